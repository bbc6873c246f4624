#include "mainworking_product.h"

// The product selection (saving the configuration, the restart, refreshing the COM_POWER list) is
// not built yet: these controls do nothing.

int CVICALLBACK MainWorking_COMSELECT_ONLY(int /*panel*/, int /*control*/, int /*event*/,
                                           void* /*callbackData*/, int /*eventData1*/, int /*eventData2*/) {
    return 0;
}

int CVICALLBACK MainWorking_SaveAndReload(int /*panel*/, int /*control*/, int /*event*/,
                                          void* /*callbackData*/, int /*eventData1*/, int /*eventData2*/) {
    return 0;
}

int CVICALLBACK MainWorking_SaveAndReload2(int /*panel*/, int /*control*/, int /*event*/,
                                           void* /*callbackData*/, int /*eventData1*/, int /*eventData2*/) {
    return 0;
}
