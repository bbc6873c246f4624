#pragma once
// The look the front end gives the panels: colours, fonts and label texts in Qt terms.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <string>

namespace cviqt {

// A model colour (0xRRGGBB, or VAL_TRANSPARENT) as a Qt colour.
QColor toColor(int rgb);
// The panel font at a pixel size (the panel files give text sizes in pixels).
QFont panelFont(int pixelSize, bool bold = false);
// A label as Qt shows it: "__X" marks X as the keyboard shortcut ("&X"), a literal "&" is doubled.
QString mnemonicText(const std::string& label);
// The same label without the shortcut mark, for places that show no shortcut.
QString plainText(const std::string& label);
// Gives a palette role a colour for an enabled widget (in active and inactive windows) only: a
// dimmed widget keeps the application's disabled colour, so that it looks dimmed whatever its own
// colour is.
void setEnabledColor(QPalette& palette, QPalette::ColorRole role, const QColor& color);
// Style sheet colour "#rrggbb".
QString cssColor(int rgb);
// The application's style and palette; called once when the QApplication is made.
void applyApplicationLook();

// Background of every panel.
inline constexpr int panelBackground = 0xE4E6EA;
// Text of a dimmed control.
inline constexpr int dimmedText = 0x8A9099;

} // namespace cviqt
