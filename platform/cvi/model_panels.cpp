// Panels: loading from the stored panel files, showing, discarding, position, size and attributes.
#include "cvi/panelstore.h"
#include "model.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace cvi::detail {

namespace {

// The kind's defaults are the base, and file fields override them. The data type is settled before
// the range, the range before the value so that coerceNumber clamps against it, and the items
// before the ring selection.
ControlState controlFromFile(const PanelFileControl& f) {
    ControlState c;
    initControlDefaults(c, f.style);
    c.constantName = f.constantName;
    c.top = f.top;
    c.left = f.left;
    c.height = f.height;
    c.width = f.width;
    // A type differing from the kind's default resets precision, for example to 2 for VAL_DOUBLE.
    // An explicit file precision still overrides it below.
    if (f.dataType != c.dataType) {
        c.dataType = f.dataType;
        c.precision = f.dataType == VAL_FLOAT || f.dataType == VAL_DOUBLE ? 2 : 0;
    }
    // Only numeric kinds take a range from the file. A missing bound falls back to the full range
    // of the data type.
    if (f.style == CTRL_NUMERIC || f.style == CTRL_NUMERIC_SLIDE) {
        c.minValue = f.min.value_or(typeMin(c.dataType));
        c.maxValue = f.max.value_or(typeMax(c.dataType));
    }
    if (f.step) {
        c.increment = *f.step;
    }
    if (f.precision) {
        c.precision = *f.precision;
    }
    if (f.textSize) {
        c.textPointSize = *f.textSize;
    }
    if (f.label) {
        c.label = *f.label;
        c.labelVisible = true;
    }
    c.visible = !f.hidden;
    c.dimmed = f.dimmed;
    if (f.onText) {
        c.onText = *f.onText;
    }
    if (f.offText) {
        c.offText = *f.offText;
    }
    c.items = f.items;
    c.callbackName = f.callback;
    c.shortcutKey = f.shortcutKey;
    if (c.dataType == VAL_STRING) {
        c.text = f.text.value_or("");
        c.defaultText = c.text;
    } else {
        double v = f.number.value_or(0);
        // When the file gives no number and 0 lies outside the range, the value starts at the
        // minimum: min 5 and max 10 give 5. A number given in the file is left for coerceNumber to
        // clamp.
        if (!f.number && (v < c.minValue || v > c.maxValue)) {
            v = c.minValue;
        }
        c.number = coerceNumber(c, v);
        c.defaultValue = c.number;
    }
    if (c.style == CTRL_RING) {
        // The selection is the first item whose text or number equals the file's value, else item
        // 0, or -1 when the ring has no items. For rings, defaultValue holds that index.
        c.selectedIndex = c.items.empty() ? -1 : 0;
        for (size_t i = 0; i < c.items.size(); ++i) {
            bool match = c.dataType == VAL_STRING ? f.text && c.items[i].text == *f.text
                                                  : f.number && c.items[i].number == *f.number;
            if (match) {
                c.selectedIndex = static_cast<int>(i);
                break;
            }
        }
        c.defaultValue = c.selectedIndex;
    }
    if (c.style == CTRL_GRAPH) {
        // Graph axes default to the range 0 to 100 unless the file gives bounds.
        c.graph.axes[VAL_XAXIS].min = f.xMin.value_or(0);
        c.graph.axes[VAL_XAXIS].max = f.xMax.value_or(100);
        c.graph.axes[VAL_LEFT_YAXIS].min = f.yMin.value_or(0);
        c.graph.axes[VAL_LEFT_YAXIS].max = f.yMax.value_or(100);
        if (f.xAutoscale) {
            c.graph.axes[VAL_XAXIS].mode = VAL_AUTOSCALE;
        }
        if (f.yAutoscale) {
            c.graph.axes[VAL_LEFT_YAXIS].mode = VAL_AUTOSCALE;
        }
    }
    // Placement runs last because it reads the final position, size and style.
    placeDefaultLabel(c);
    return c;
}

// Every control's rectangle may change when a panel that scales its contents is resized.
void resizePanel(Transaction& t, Panel& p, int height, int width) {
    if (p.s.scaleContentsOnResize) {
        // The states before scaling are kept so that only the fields that actually moved are
        // recorded, one ControlAttribute change each, holding the new absolute value.
        std::vector<ControlState> before;
        for (int id : p.s.controlOrder) {
            before.push_back(p.controls.at(id).s);
        }
        resizePanelContents(p, height, width);
        for (auto& old : before) {
            const ControlState& now = p.controls.at(old.id).s;
            const std::pair<int, int> fields[] = {{ATTR_TOP, now.top - old.top},
                                                  {ATTR_LEFT, now.left - old.left},
                                                  {ATTR_HEIGHT, now.height - old.height},
                                                  {ATTR_WIDTH, now.width - old.width}};
            for (auto [attr, delta] : fields) {
                if (delta == 0) {
                    continue;
                }
                ModelChange c = change(ChangeKind::ControlAttribute, p.s.handle, now.id);
                c.attribute = attr;
                c.value = static_cast<double>(attr == ATTR_TOP      ? now.top
                                              : attr == ATTR_LEFT   ? now.left
                                              : attr == ATTR_HEIGHT ? now.height
                                                                    : now.width);
                t.record(std::move(c));
            }
        }
    }
    // The panel size is written only after scaling, because resizePanelContents takes its factors
    // from the old size: height 100 to 150 gives 1.5.
    p.s.height = height;
    p.s.width = width;
}

void recordPanelInt(Transaction& t, int panel, int attribute, int value) {
    ModelChange c = change(ChangeKind::PanelAttribute, panel);
    c.attribute = attribute;
    c.value = static_cast<double>(value);
    t.record(std::move(c));
}

// This covers the integer panel attributes. SetPanelAttribute sends every other attribute here,
// and unknown ones get UIEAttributeInvalid.
int setPanelInt(Transaction& t, Panel& p, int attribute, int v) {
    switch (attribute) {
    case ATTR_TOP:
        // VAL_AUTO_CENTER is resolved against the parent or the screen, and the recorded value is
        // the resolved position, not the request.
        p.s.top = v == VAL_AUTO_CENTER ? centredTop(t.m, p) : v;
        recordPanelInt(t, p.s.handle, ATTR_TOP, p.s.top);
        return 0;
    case ATTR_LEFT:
        p.s.left = v == VAL_AUTO_CENTER ? centredLeft(t.m, p) : v;
        recordPanelInt(t, p.s.handle, ATTR_LEFT, p.s.left);
        return 0;
    case ATTR_HEIGHT:
    case ATTR_WIDTH:
        if (v < 0) {
            return UIEValueInvalid;
        }
        // Each call changes one dimension and passes the other unchanged, so SetPanelSize resizes
        // in two steps.
        resizePanel(t, p, attribute == ATTR_HEIGHT ? v : p.s.height, attribute == ATTR_WIDTH ? v : p.s.width);
        recordPanelInt(t, p.s.handle, attribute, v);
        return 0;
    case ATTR_SCALE_CONTENTS_ON_RESIZE:
        p.s.scaleContentsOnResize = v ? 1 : 0;
        recordPanelInt(t, p.s.handle, attribute, p.s.scaleContentsOnResize);
        return 0;
    case ATTR_CLOSE_CTRL:
        // 0 clears the close control. Any other value must be an id of a control on this panel.
        if (v != 0 && p.controls.count(v) == 0) {
            return UIEValueInvalid;
        }
        p.s.closeControl = v;
        recordPanelInt(t, p.s.handle, attribute, v);
        return 0;
    default:
        return UIEAttributeInvalid;
    }
}

// A child panel that is displayed, also again while it shows, lies above its sibling panels.
void bringChildToFront(Transaction& t, Panel& p) {
    // The parent's children list runs from bottom to top, so moving the handle to its end raises
    // the child.
    Panel* parent = t.panel(p.s.parent);
    if (!parent) {
        return;
    }
    auto& ch = parent->s.children;
    ch.erase(std::remove(ch.begin(), ch.end(), p.s.handle), ch.end());
    ch.push_back(p.s.handle);
}

void show(Transaction& t, Panel& p, bool visible) {
    if (visible && p.s.parent) {
        bringChildToFront(t, p);
    }
    // Showing an already shown child records PanelDisplayed again so that front ends restack it.
    // An already shown top-level panel records nothing.
    if (p.s.visible == visible) {
        if (visible && p.s.parent) {
            t.record(change(ChangeKind::PanelDisplayed, p.s.handle));
        }
        return;
    }
    p.s.visible = visible;
    t.record(change(visible ? ChangeKind::PanelDisplayed : ChangeKind::PanelHidden, p.s.handle));
    // Only top-level panels enter displayOrder, once each, and become active when shown.
    if (visible && !p.s.parent) {
        auto& order = t.m.displayOrder;
        if (std::find(order.begin(), order.end(), p.s.handle) == order.end()) {
            order.push_back(p.s.handle);
        }
        if (t.m.activePanel != p.s.handle) {
            t.m.activePanel = p.s.handle;
            t.record(change(ChangeKind::PanelActivated, p.s.handle));
        }
    }
    // Hiding the active panel leaves no panel active (0).
    if (!visible && t.m.activePanel == p.s.handle) {
        t.m.activePanel = 0;
    }
}

int copyText(const std::string& s, void* out) {
    // The terminator is copied too, so the caller's buffer needs size + 1 bytes. The ..._LENGTH
    // attributes report the size to allocate from.
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

} // namespace

int addControlLocked(Transaction& t, Panel& p, ControlState state) {
    Control c;
    // Control ids are counted per panel. The exact doubles start the unrounded geometry that
    // resizePanelContents scales, so repeated resizes don't pile up rounding.
    state.id = p.nextControlId++;
    c.s = std::move(state);
    c.exactTop = c.s.top;
    c.exactLeft = c.s.left;
    c.exactHeight = c.s.height;
    c.exactWidth = c.s.width;
    int id = c.s.id;
    // controlOrder holds creation order, which snapshots and ATTR_PANEL_FIRST_CTRL rely on.
    p.s.controlOrder.push_back(id);
    p.controls.emplace(id, std::move(c));
    t.record(change(ChangeKind::ControlCreated, p.s.handle, id));
    return id;
}

void discardPanelLocked(Transaction& t, int handle) {
    Panel* p = t.panel(handle);
    if (!p) {
        return;
    }
    // The children are copied because each recursive discard removes its handle from this parent's
    // list while the loop runs. Children are discarded first, so their PanelDiscarded changes come
    // before the parent's.
    std::vector<int> children = p->s.children;
    for (int child : children) {
        discardPanelLocked(t, child);
    }
    p = t.panel(handle);
    if (p->s.menuBar) {
        discardMenuBarLocked(t, p->s.menuBar);
    }
    if (Panel* parent = t.panel(p->s.parent)) {
        auto& ch = parent->s.children;
        ch.erase(std::remove(ch.begin(), ch.end(), handle), ch.end());
    }
    // The panel leaves the load order, and the active slot is cleared if it held this panel,
    // before the map entry itself goes.
    auto& order = t.m.panelOrder;
    order.erase(std::remove(order.begin(), order.end(), handle), order.end());
    if (t.m.activePanel == handle) {
        t.m.activePanel = 0;
    }
    t.m.panels.erase(handle);
    t.record(change(ChangeKind::PanelDiscarded, handle));
}

} // namespace cvi::detail

using namespace cvi;
using cvi::detail::Panel;
using cvi::detail::Transaction;

int LoadPanel(int parentPanel, const char* fileName, int panelNumber) {
    // The checks run in order: name, stored file, then the 1-based panel number. The model lock is
    // taken only after the file lookup.
    if (!fileName) {
        return UIENullPointer;
    }
    auto file = findPanelFile(fileName);
    if (!file) {
        return UIEFileNotFound;
    }
    if (panelNumber < 1 || panelNumber > static_cast<int>(file->panels.size())) {
        return UIEResourceNotFound;
    }
    const PanelFilePanel& fp = file->panels[panelNumber - 1];
    Transaction t;
    if (parentPanel != 0 && !t.panel(parentPanel)) {
        return UIEPanelInvalid;
    }
    // operator[] creates the panel's entry under a fresh handle.
    int handle = t.m.nextPanel++;
    Panel& p = t.m.panels[handle];
    p.s.handle = handle;
    p.s.parent = parentPanel;
    p.s.constantName = fp.constantName;
    p.s.title = fp.title;
    p.s.height = fp.height;
    p.s.width = fp.width;
    t.m.panelOrder.push_back(handle);
    if (Panel* parent = t.panel(parentPanel)) {
        parent->s.children.push_back(handle);
    }
    // A missing position centres the panel on its parent or the screen. Height, width and parent
    // must already be set, because centredTop and centredLeft read them.
    p.s.top = fp.top ? *fp.top : detail::centredTop(t.m, p);
    p.s.left = fp.left ? *fp.left : detail::centredLeft(t.m, p);
    t.record(detail::change(ChangeKind::PanelLoaded, handle));
    for (const auto& fc : fp.controls) {
        const int id = detail::addControlLocked(t, p, detail::controlFromFile(fc));
        // The close control is matched by constant name. If several controls match, the last one
        // wins.
        if (fc.constantName == fp.closeControl) {
            p.s.closeControl = id;
        }
    }
    return handle;
}

int DisplayPanel(int panel) {
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    // A panel is displayed through show, so a child is raised and a top-level panel becomes
    // active.
    detail::show(t, *p, true);
    return 0;
}

int HidePanel(int panel) {
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    detail::show(t, *p, false);
    return 0;
}

int DiscardPanel(int panel) {
    Transaction t;
    if (!t.panel(panel)) {
        return UIEPanelInvalid;
    }
    detail::discardPanelLocked(t, panel);
    return 0;
}

int SetActivePanel(int panel) {
    Transaction t;
    if (!t.panel(panel)) {
        return UIEPanelInvalid;
    }
    // Activation is recorded only when it changes, and a hidden panel may be made active.
    if (t.m.activePanel != panel) {
        t.m.activePanel = panel;
        t.record(detail::change(ChangeKind::PanelActivated, panel));
    }
    return 0;
}

int GetActivePanel(void) {
    return cvi::activePanel();
}

int SetPanelPos(int panel, int top, int left) {
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    // ATTR_TOP and ATTR_LEFT always succeed in setPanelInt. Both moves share one transaction, so
    // observers are woken once, after both.
    detail::setPanelInt(t, *p, ATTR_TOP, top);
    detail::setPanelInt(t, *p, ATTR_LEFT, left);
    return 0;
}

int SetPanelSize(int panel, int height, int width) {
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    // Both sizes are checked first, so a negative width can't leave the height already changed.
    if (height < 0 || width < 0) {
        return UIEValueInvalid;
    }
    detail::setPanelInt(t, *p, ATTR_HEIGHT, height);
    detail::setPanelInt(t, *p, ATTR_WIDTH, width);
    return 0;
}

int SetPanelAttribute(int panel, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    Transaction t;
    Panel* p = t.panel(panel);
    int result = 0;
    if (!p) {
        result = UIEPanelInvalid;
    } else if (attribute == ATTR_TITLE) {
        const char* title = va_arg(ap, const char*);
        if (!title) {
            result = UIENullPointer;
        } else {
            p->s.title = title;
            ModelChange c = detail::change(ChangeKind::PanelAttribute, panel);
            c.attribute = ATTR_TITLE;
            c.value = p->s.title;
            t.record(std::move(c));
        }
    } else if (attribute == ATTR_CALLBACK_FUNCTION_POINTER) {
        // Callback changes are stored without a recorded change, so observers are not told of
        // them.
        p->s.callback = va_arg(ap, PanelCallbackPtr);
    } else if (attribute == ATTR_CALLBACK_DATA) {
        p->s.callbackData = va_arg(ap, void*);
    } else if (attribute == ATTR_VISIBLE) {
        // Visibility goes through show so that ordering and activation follow. Any nonzero int
        // means visible.
        detail::show(t, *p, va_arg(ap, int) != 0);
    } else {
        result = detail::setPanelInt(t, *p, attribute, va_arg(ap, int));
    }
    va_end(ap);
    return result;
}

int GetPanelAttribute(int panel, int attribute, void* value) {
    if (!value) {
        return UIENullPointer;
    }
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    // value is read according to the attribute: a char buffer for the text attributes, a pointer
    // slot for the callback ones, and an int for the rest.
    int* out = static_cast<int*>(value);
    switch (attribute) {
    case ATTR_TITLE:
        return detail::copyText(p->s.title, value);
    case ATTR_TITLE_LENGTH:
        *out = static_cast<int>(p->s.title.size());
        return 0;
    case ATTR_CONSTANT_NAME:
        return detail::copyText(p->s.constantName, value);
    case ATTR_CONSTANT_NAME_LENGTH:
        *out = static_cast<int>(p->s.constantName.size());
        return 0;
    case ATTR_TOP:
        *out = p->s.top;
        return 0;
    case ATTR_LEFT:
        *out = p->s.left;
        return 0;
    case ATTR_HEIGHT:
        *out = p->s.height;
        return 0;
    case ATTR_WIDTH:
        *out = p->s.width;
        return 0;
    case ATTR_VISIBLE:
        *out = p->s.visible ? 1 : 0;
        return 0;
    case ATTR_SCALE_CONTENTS_ON_RESIZE:
        *out = p->s.scaleContentsOnResize;
        return 0;
    case ATTR_CLOSE_CTRL:
        *out = p->s.closeControl;
        return 0;
    case ATTR_PANEL_FIRST_CTRL:
        *out = p->s.controlOrder.empty() ? 0 : p->s.controlOrder.front();
        return 0;
    case ATTR_PANEL_PARENT:
        *out = p->s.parent;
        return 0;
    case ATTR_PANEL_MENU_BAR:
        *out = p->s.menuBar;
        return 0;
    case ATTR_CALLBACK_FUNCTION_POINTER:
        *static_cast<PanelCallbackPtr*>(value) = p->s.callback;
        return 0;
    case ATTR_CALLBACK_DATA:
        *static_cast<void**>(value) = p->s.callbackData;
        return 0;
    default:
        return UIEAttributeInvalid;
    }
}

int InstallPanelCallback(int panel, PanelCallbackPtr callback, void* callbackData) {
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    // As with SetPanelAttribute, the callback is stored without recording a change.
    p->s.callback = callback;
    p->s.callbackData = callbackData;
    return 0;
}
