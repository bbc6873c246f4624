// The configuration file's writers.
#include "mainworking.h"

// Rewriting the "SAVE" entries is not built yet: the file keeps its values.
int MainWorking_SaveToIni(void) {
    return 1;
}
