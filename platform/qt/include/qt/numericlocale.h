#pragma once
// Numbers in files, on the serial line and in the configuration are written and read with the
// point as the decimal separator and no grouping, whatever the user's locale. The Qt application
// object takes the user's locale for the C library, so that printf, scanf and strtod would use a
// decimal comma under, for example, a German locale; and Qt's own widgets format and read numbers
// by the system locale.
//
// useCNumbers puts both back to the C rules for numbers: the C library's LC_NUMERIC category, and
// Qt's default locale, which the widgets created afterwards take (spin boxes show and read "12.34",
// graph axes label with the point). The rest of the user's locale (character set, messages) stays.
// Call it right after the application object is made, before any other thread of the program
// starts: setlocale is not safe while other threads format numbers.

#include <QLocale>

#include <clocale>

namespace qtlocale {

inline void useCNumbers() {
    std::setlocale(LC_NUMERIC, "C");
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(numbers);
}

} // namespace qtlocale
