/*
 * Maps a Qt key press to the run-time's key code. Editing, navigation and F1-F12 keys become
 * virtual-key codes, and any other key becomes its printed character. Shift, Ctrl and Alt become
 * the run-time's modifier bits.
 */
#include "qt/front/keycodes.h"

#include "cvi/userint.h"

#include <QString>

namespace cviqt {

namespace {

int virtualKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Backspace:
        return VAL_BACKSPACE_VKEY;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; it is still Tab, and the Shift bit is added by the caller.
    case Qt::Key_Backtab:
        return VAL_TAB_VKEY;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VAL_ENTER_VKEY;
    case Qt::Key_Escape:
        return VAL_ESC_VKEY;
    case Qt::Key_Up:
        return VAL_UP_ARROW_VKEY;
    case Qt::Key_Down:
        return VAL_DOWN_ARROW_VKEY;
    case Qt::Key_Left:
        return VAL_LEFT_ARROW_VKEY;
    case Qt::Key_Right:
        return VAL_RIGHT_ARROW_VKEY;
    case Qt::Key_Insert:
        return VAL_INSERT_VKEY;
    case Qt::Key_Home:
        return VAL_HOME_VKEY;
    case Qt::Key_End:
        return VAL_END_VKEY;
    case Qt::Key_Delete:
        return VAL_DELETE_VKEY;
    case Qt::Key_PageUp:
        return VAL_PAGE_UP_VKEY;
    case Qt::Key_PageDown:
        return VAL_PAGE_DOWN_VKEY;
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        // Each F key is one step of 0x100 above F1: F3 gives VAL_F1_VKEY + 0x200.
        return VAL_F1_VKEY + ((qtKey - Qt::Key_F1) << 8);
    }
    return 0;
}

} // namespace

int cviKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    int mods = 0;
    if (modifiers & Qt::ShiftModifier) {
        mods |= VAL_SHIFT_MODIFIER;
    }
    if (modifiers & Qt::ControlModifier) {
        mods |= VAL_MENUKEY_MODIFIER;
    }
    if (modifiers & Qt::AltModifier) {
        mods |= VAL_UNDERLINE_MODIFIER;
    }
    // A virtual key keeps Shift: Shift+Tab gives VAL_TAB_VKEY | VAL_SHIFT_MODIFIER.
    if (int vkey = virtualKey(qtKey)) {
        return vkey | mods;
    }
    // A printable key carries its character; Shift is already in it.
    mods &= ~VAL_SHIFT_MODIFIER;
    // With Ctrl or Alt the letter is built from the key, not the text: Ctrl+Shift+C gives 'C' |
    // VAL_MENUKEY_MODIFIER.
    if (mods && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        const int base = (modifiers & Qt::ShiftModifier) ? 'A' : 'a';
        return (base + (qtKey - Qt::Key_A)) | mods;
    }
    if (!text.isEmpty()) {
        const char16_t ch = text.at(0).unicode();
        // Only printable ASCII and the upper Latin-1 range count; other characters fall through.
        if ((ch >= 0x20 && ch < 0x7F) || (ch >= 0xA0 && ch <= 0xFF)) {
            return static_cast<int>(ch) | mods;
        }
    }
    if (qtKey >= 0x20 && qtKey < 0x7F) {
        return qtKey | mods;
    }
    // A modifier key alone, or any unmapped key, gives 0.
    return 0;
}

} // namespace cviqt
