#pragma once
// Key presses in the run-time's key codes: a printable key is its character code (bits 0-7), a
// virtual key sits in bits 8-15 (Enter 0x0500, F10 0x1800), modifier bits are or-ed in above.

#include <Qt>

class QString;

namespace cviqt {

// The key code of a Qt key press, or 0 for a key that has none (a modifier key alone).
int cviKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);

} // namespace cviqt
