/*
 * Supplies _stricmp through POSIX strcasecmp, which ignores letter case.
 */
#include "win/crtstring.h"

#include <strings.h>

int _stricmp(const char* a, const char* b) {
    return ::strcasecmp(a, b);
}
