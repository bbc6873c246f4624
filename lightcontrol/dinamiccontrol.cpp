#include "dinamiccontrol.h"

struct DinamicUI DinamicUI;

// The operations that build the LED rows are not built yet: only the table is cleared.
struct DinamicUI* DinamicControl_INIT_POINTERS(struct DinamicUI* record) {
    struct DinamicUI* r = record != nullptr ? record : &DinamicUI;
    r->count = 0;
    for (int& id : r->ids) {
        id = 0;
    }
    return r;
}
