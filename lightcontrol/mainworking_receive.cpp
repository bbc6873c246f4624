// The receive side: identification of the device.
#include "mainworking.h"

// Identification (status colour, LED count, the expose-time command and the completion on the
// user-interface thread) is not built yet: no line identifies the device.
void MainWorking_CheckVersionStatus(struct MainWork* /*engine*/, const char* /*line*/, int /*length*/) {}
