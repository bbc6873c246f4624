// The id the utility library gives the main thread: the process id, as the thread that starts the
// process has it.
#include "cvi/utility.h"

#include <unistd.h>

unsigned int CmtGetMainThreadID() {
    return static_cast<unsigned int>(::getpid());
}
