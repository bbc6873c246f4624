// The send cycle.
#include "mainworking.h"

// Building the command lines and writing them to the port is not built yet: a cycle sends
// nothing and leaves the records as they are.
void MainWorking_SendInComands(struct MainWork* /*engine*/) {}
