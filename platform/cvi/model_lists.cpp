// The items of rings.
#include "model.h"

#include <cstdarg>

using namespace cvi;
using cvi::detail::Control;
using cvi::detail::Transaction;

namespace {

// Every ring entry point goes through here: op receives the transaction and the control that
// detail::withControlOfKind finds for CTRL_RING, with UIEValueInvalid handed to it as the error
// code for that kind check.
template <class Op> int withRing(int panel, int control, Op op) {
    return detail::withControlOfKind(panel, control, CTRL_RING, UIEValueInvalid, op);
}

// Observers get the whole item list and the selected index in one ListChanged change rather than a
// delta, so callers record only after the list and selection are final.
void recordList(Transaction& t, int panel, const ControlState& s) {
    ModelChange ch = detail::change(ChangeKind::ListChanged, panel, s.id);
    ch.items = s.items;
    ch.index = s.selectedIndex;
    t.record(std::move(ch));
}

} // namespace

int ClearListCtrl(int panel, int control) {
    return withRing(panel, control, [&](Transaction& t, Control& c) -> int {
        c.s.items.clear();
        // -1 is the "no selection" value, and it is the only valid index once the list is empty.
        c.s.selectedIndex = -1;
        recordList(t, panel, c.s);
        return 0;
    });
}

int InsertListItem(int panel, int control, int index, const char* label, ...) {
    va_list ap;
    va_start(ap, label);
    const int result = withRing(panel, control, [&](Transaction& t, Control& c) -> int {
        ControlState& s = c.s;
        int count = static_cast<int>(s.items.size());
        // Valid positions run from -1 to count. With 3 items, 0 to 3 insert before that slot, 3
        // and -1 both append, and 4 is rejected.
        if (index < -1 || index > count) {
            return UIEIndexOutOfRange;
        }
        ListItem item;
        item.label = label ? label : "";
        // The variadic value must match the ring's data type, because the type read from the list
        // is chosen here. A null string becomes empty.
        if (s.dataType == VAL_STRING) {
            const char* text = va_arg(ap, const char*);
            item.text = text ? text : "";
        } else if (s.dataType == VAL_INTEGER || s.dataType == VAL_UNSIGNED_SHORT_INTEGER) {
            item.number = detail::coerceToType(s.dataType, va_arg(ap, int));
        } else if (s.dataType == VAL_UNSIGNED_INTEGER) {
            item.number = va_arg(ap, unsigned);
        } else {
            // Float arguments are promoted to double through the ellipsis, so every remaining type
            // is read as double.
            item.number = detail::coerceToType(s.dataType, va_arg(ap, double));
        }
        int at = index == -1 ? count : index;
        s.items.insert(s.items.begin() + at, std::move(item));
        // The first item put into an unselected ring becomes selected. With item 2 selected,
        // inserting at 1 moves the selection to 3.
        if (s.selectedIndex < 0) {
            s.selectedIndex = 0;
        } else if (at <= s.selectedIndex) {
            ++s.selectedIndex; // the selected item stays selected
        }
        recordList(t, panel, s);
        return 0;
    });
    // va_end comes only after withRing has returned, once the lambda is done reading ap.
    va_end(ap);
    return result;
}

int GetNumListItems(int panel, int control, int* count) {
    // A null output is rejected before the model lock is taken.
    if (!count) {
        return UIENullPointer;
    }
    return withRing(panel, control, [&](Transaction&, Control& c) -> int {
        *count = static_cast<int>(c.s.items.size());
        return 0;
    });
}

int GetCtrlIndex(int panel, int control, int* index) {
    if (!index) {
        return UIENullPointer;
    }
    return withRing(panel, control, [&](Transaction&, Control& c) -> int {
        *index = c.s.selectedIndex;
        return 0;
    });
}

int SetCtrlIndex(int panel, int control, int index) {
    return withRing(panel, control, [&](Transaction& t, Control& c) -> int {
        return detail::selectIndexLocked(t, panel, c, index);
    });
}

int GetValueLengthFromIndex(int panel, int control, int index, int* length) {
    if (!length) {
        return UIENullPointer;
    }
    return withRing(panel, control, [&](Transaction&, Control& c) -> int {
        if (index < 0 || index >= static_cast<int>(c.s.items.size())) {
            return UIEIndexOutOfRange;
        }
        *length = c.s.dataType == VAL_STRING ? static_cast<int>(c.s.items[index].text.size()) : 0;
        return 0;
    });
}
