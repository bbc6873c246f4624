/*
 * Turns the model's colours, pixel sizes and labels into Qt values. It also sets the
 * application-wide style, palette and font.
 */
#include "qt/front/look.h"

#include "cvi/userint.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace cviqt {

QColor toColor(int rgb) {
    // Any VAL_TRANSPARENT bit gives fully transparent black, whatever the RGB bits hold.
    if (rgb & VAL_TRANSPARENT) {
        return QColor(0, 0, 0, 0);
    }
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QFont panelFont(int pixelSize, bool bold) {
    QFont f = QApplication::font();
    // A zero or negative size falls back to 13 pixels, the size applyApplicationLook gives the
    // application font.
    f.setPixelSize(pixelSize > 0 ? pixelSize : 13);
    f.setBold(bold);
    return f;
}

QString mnemonicText(const std::string& label) {
    QString out;
    // Latin-1 maps each byte to one character, so indexes match the label's bytes.
    const QString in = QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '&') {
            out += QStringLiteral("&&");
        } else if (in[i] == '_' && i + 2 < in.size() && in[i + 1] == '_') {
            out += '&';
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

QString plainText(const std::string& label) {
    QString out;
    const QString in = QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Uses the same rule as mnemonicText, but the pair is dropped and "&" stays single.
        if (in[i] == '_' && i + 2 < in.size() && in[i + 1] == '_') {
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

void setEnabledColor(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
}

QString cssColor(int rgb) {
    // Masking drops the transparency flag, so the result is always an opaque "#rrggbb".
    return toColor(rgb & 0xFFFFFF).name(QColor::HexRgb);
}

void applyApplicationLook() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, toColor(panelBackground));
    p.setColor(QPalette::Button, QColor(0xF2, 0xF3, 0xF5));
    // Field backgrounds are white only when enabled. The disabled Base is set just below.
    setEnabledColor(p, QPalette::Base, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xB7));
    // A dimmed control: grey text on the panel's grey, whatever the platform theme's palette says.
    p.setColor(QPalette::Disabled, QPalette::Base, toColor(panelBackground));
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, toColor(dimmedText));
    }
    QApplication::setPalette(p);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    QApplication::setFont(f);
}

} // namespace cviqt
