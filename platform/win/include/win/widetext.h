#pragma once
// Widening the programs' 8-bit texts (port names, messages) for the UTF-16 calls they are handed to.
// Threads: any.

#include <string>
#include <string_view>

namespace platform {

// Each byte as the UTF-16 code unit of the same value: ASCII text keeps its characters, and a byte
// above 0x7F stands for the Latin-1 character of its value.
std::u16string widenAscii(std::string_view text);

} // namespace platform
