// Menu bars: loading onto a panel, walking menus and items, item callbacks.
#include "cvi/panelstore.h"
#include "model.h"

#include <cstring>

namespace cvi::detail {

// A handle that names no bar does nothing. The panel is read before erase, because erase
// invalidates it. The panel's menuBar is cleared only if it still names this bar. The change is
// recorded against that panel.
void discardMenuBarLocked(Transaction& t, int handle) {
    auto it = t.m.menuBars.find(handle);
    if (it == t.m.menuBars.end()) {
        return;
    }
    int panel = it->second.s.panel;
    if (Panel* p = t.panel(panel); p && p->s.menuBar == handle) {
        p->s.menuBar = 0;
    }
    t.m.menuBars.erase(it);
    ModelChange ch = change(ChangeKind::MenuBarDiscarded, panel);
    ch.menuBar = handle;
    t.record(std::move(ch));
}

} // namespace cvi::detail

using namespace cvi;
using cvi::detail::MenuBar;
using cvi::detail::Transaction;

namespace {

MenuState* findMenu(MenuBar& bar, int id) {
    for (auto& m : bar.s.menus) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

// The item with that id, and the menu that holds it.
MenuItemState* findItem(MenuBar& bar, int id, MenuState** owner = nullptr) {
    // Menus and items draw ids from the same nextId counter, so an id names at most one item in
    // the whole bar and never also a menu.
    for (auto& m : bar.s.menus) {
        for (auto& item : m.items) {
            if (item.id == id) {
                if (owner) {
                    *owner = &m;
                }
                return &item;
            }
        }
    }
    return nullptr;
}

MenuBar* menuBar(Transaction& t, int handle) {
    auto it = t.m.menuBars.find(handle);
    return it == t.m.menuBars.end() ? nullptr : &it->second;
}

// Runs op(t, bar) under the model's lock; a handle that names no menu bar gives UIEMenuBarInvalid.
template <class Op> int withMenuBar(int handle, Op op) {
    // The Transaction holds the model's lock for the lookup and for all of op.
    Transaction t;
    MenuBar* bar = menuBar(t, handle);
    if (!bar) {
        return UIEMenuBarInvalid;
    }
    return op(t, *bar);
}

// The same for an item of the bar; an id that names no item of it gives UIEMenuItemInvalid.
template <class Op> int withMenuItem(int handle, int id, Op op) {
    // The item lookup and op run inside the bar's Transaction, under the same lock.
    return withMenuBar(handle, [&](Transaction&, MenuBar& bar) {
        MenuItemState* item = findItem(bar, id);
        return item ? op(bar, *item) : UIEMenuItemInvalid;
    });
}

int writeText(const std::string& s, void* out) {
    // The text is copied with its terminating NUL, so the caller's buffer must hold the matching
    // _LENGTH attribute plus one byte.
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

} // namespace

int LoadMenuBar(int panel, const char* fileName, int menuBarNumber) {
    if (!fileName) {
        return UIENullPointer;
    }
    auto file = findPanelFile(fileName);
    if (!file) {
        return UIEFileNotFound;
    }
    // A panel file holds at most one menu bar, and it is number 1.
    if (menuBarNumber != 1 || !file->menuBar) {
        return UIEResourceNotFound;
    }
    Transaction t;
    detail::Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    // Any bar already on the panel is discarded first, so a panel carries one bar at most.
    if (p->s.menuBar) {
        detail::discardMenuBarLocked(t, p->s.menuBar);
    }
    int handle = t.m.nextMenuBar++;
    MenuBar& bar = t.m.menuBars[handle];
    bar.s.handle = handle;
    bar.s.panel = panel;
    bar.s.constantName = file->menuBar->constantName;
    for (const auto& fm : file->menuBar->menus) {
        MenuState m;
        // Ids are given in file order, each menu before its items. For example, two menus with two
        // items each get menu 1, items 2 and 3, menu 4, items 5 and 6.
        m.id = bar.nextId++;
        m.constantName = fm.constantName;
        m.text = fm.text;
        for (const auto& fi : fm.items) {
            MenuItemState item;
            item.id = bar.nextId++;
            item.constantName = fi.constantName;
            item.text = fi.text;
            m.items.push_back(std::move(item));
        }
        bar.s.menus.push_back(std::move(m));
    }
    p->s.menuBar = handle;
    ModelChange ch = detail::change(ChangeKind::MenuBarLoaded, panel);
    ch.menuBar = handle;
    t.record(std::move(ch));
    return handle;
}

int DiscardMenuBar(int menuBarHandle) {
    // withMenuBar has already checked the handle, so the discard always finds the bar and the
    // result is 0.
    return withMenuBar(menuBarHandle, [&](Transaction& t, MenuBar&) {
        detail::discardMenuBarLocked(t, menuBarHandle);
        return 0;
    });
}

namespace {

// An attribute of the bar itself (menuOrItem 0), of one of its menus or of one of its items.
int menuBarAttribute(MenuBar& bar, int menuOrItem, int attribute, void* value) {
    // out is written only for integer attributes. Text attributes are written through value as
    // bytes.
    int* out = static_cast<int*>(value);
    auto& menus = bar.s.menus;
    // Menu and item ids start at 1, so 0 can only mean the bar itself.
    if (menuOrItem == 0) {
        switch (attribute) {
        case ATTR_FIRST_MENU_ID:
            *out = menus.empty() ? 0 : menus.front().id;
            return 0;
        case ATTR_NUM_MENUS:
            *out = static_cast<int>(menus.size());
            return 0;
        case ATTR_CONSTANT_NAME:
            return writeText(bar.s.constantName, value);
        case ATTR_CONSTANT_NAME_LENGTH:
            *out = static_cast<int>(bar.s.constantName.size());
            return 0;
        default:
            return UIEAttributeInvalid;
        }
    }
    if (MenuState* m = findMenu(bar, menuOrItem)) {
        switch (attribute) {
        case ATTR_NEXT_MENU_ID: {
            // menus is a vector, so the pointer difference gives the menu's index. The last menu
            // reports 0 as its next id.
            size_t i = static_cast<size_t>(m - menus.data());
            *out = i + 1 < menus.size() ? menus[i + 1].id : 0;
            return 0;
        }
        case ATTR_FIRST_ITEM_ID:
            *out = m->items.empty() ? 0 : m->items.front().id;
            return 0;
        case ATTR_MENU_NAME:
            return writeText(m->text, value);
        case ATTR_MENU_NAME_LENGTH:
            *out = static_cast<int>(m->text.size());
            return 0;
        case ATTR_CONSTANT_NAME:
            return writeText(m->constantName, value);
        case ATTR_CONSTANT_NAME_LENGTH:
            *out = static_cast<int>(m->constantName.size());
            return 0;
        default:
            return UIEAttributeInvalid;
        }
    }
    // Because menu and item ids never overlap, an id that is not a menu is looked up as an item.
    // An id that is neither gives UIEMenuItemInvalid.
    MenuState* owner = nullptr;
    MenuItemState* item = findItem(bar, menuOrItem, &owner);
    if (!item) {
        return UIEMenuItemInvalid;
    }
    switch (attribute) {
    case ATTR_NEXT_ITEM_ID: {
        size_t i = static_cast<size_t>(item - owner->items.data());
        *out = i + 1 < owner->items.size() ? owner->items[i + 1].id : 0;
        return 0;
    }
    case ATTR_ITEM_NAME:
        return writeText(item->text, value);
    case ATTR_ITEM_NAME_LENGTH:
        *out = static_cast<int>(item->text.size());
        return 0;
    case ATTR_CONSTANT_NAME:
        return writeText(item->constantName, value);
    case ATTR_CONSTANT_NAME_LENGTH:
        *out = static_cast<int>(item->constantName.size());
        return 0;
    default:
        return UIEAttributeInvalid;
    }
}

} // namespace

int GetMenuBarAttribute(int menuBarHandle, int menuOrItem, int attribute, void* value) {
    // A null value is rejected before the model's lock is taken.
    if (!value) {
        return UIENullPointer;
    }
    return withMenuBar(menuBarHandle, [&](Transaction&, MenuBar& bar) {
        return menuBarAttribute(bar, menuOrItem, attribute, value);
    });
}

int InstallMenuCallback(int menuBarHandle, int menuItem, MenuCallbackPtr callback, void* callbackData) {
    return withMenuItem(menuBarHandle, menuItem, [&](MenuBar&, MenuItemState& item) {
        // This replaces any earlier callback and data of the item. The pair is read back by
        // menuItemCallback.
        item.callback = callback;
        item.callbackData = callbackData;
        return 0;
    });
}

namespace cvi::detail {

// The callback of a menu item and the panel its bar sits on (events.cpp).
bool menuItemCallback(int menuBarHandle, int item, MenuCallbackPtr& callback, void*& data, int& panel) {
    // The callback, data and panel are copied out under the lock, so the caller can call the
    // callback after the Transaction has ended. The result is false when the bar or the item does
    // not exist.
    return ::withMenuItem(menuBarHandle, item, [&](MenuBar& bar, MenuItemState& it) {
               callback = it.callback;
               data = it.callbackData;
               panel = bar.s.panel;
               return 0;
           }) == 0;
}

} // namespace cvi::detail
