/*
 * Widens each byte of a narrow string to the UTF-16 unit of equal value.
 */
#include "win/widetext.h"

namespace platform {

std::u16string widenAscii(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (unsigned char c : text) {
        wide.push_back(c);
    }
    return wide;
}

} // namespace platform
