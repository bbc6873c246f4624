#include "portwork.h"

struct PortWork PortWork = {-1, nullptr, 0, PortWork_Init, PortWork_Write, PortWork_Close};

void PortWork_INIT_POINTERS(void) {
    PortWork.port = -1;
    PortWork.Init = PortWork_Init;
    PortWork.Write = PortWork_Write;
    PortWork.Close = PortWork_Close;
}

// Opening the port is not built yet: no port opens.
int PortWork_Init(struct PortWork* record, int /*port*/) {
    if (record != nullptr) {
        record->port = -1;
    }
    return 0;
}

// Writing is not built yet: nothing is sent, as with no port open.
int PortWork_Write(struct PortWork* /*record*/, const char* /*text*/, int /*pacing*/) {
    return 1;
}

int PortWork_Close(struct PortWork* record) {
    if (record != nullptr) {
        record->port = -1;
    }
    return 1;
}
