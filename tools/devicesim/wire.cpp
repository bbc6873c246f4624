/*
 * Builds the byte form of simulated device lines and splits received bytes back into lines.
 * garbageDue picks which numbered lines get noise, and encodeLine overwrites part of the text with
 * it, pads with dots, optionally sets the top bit and appends the line end. LineSplitter keeps an
 * unfinished tail in partial_ between feed calls. escapeText and withoutCarriageReturn prepare
 * received lines for display and comparison.
 */
#include "devicesim/wire.h"

#include <algorithm>

namespace devicesim {

namespace {

std::string_view garbageBytes(Garbage kind) {
    using namespace std::string_view_literals;
    switch (kind) {
    case Garbage::Controls:
        return "\x00\x01\x02\x03\x04\x07\x08\x1b"sv;
    case Garbage::Lf:
        return "\n"sv;
    case Garbage::Cr:
        return "\r"sv;
    case Garbage::Xoff:
        return "\x13"sv;
    case Garbage::None:
        break;
    }
    return {};
}

} // namespace

bool garbageDue(long lineNumber, int percent) {
    if (lineNumber < 1 || percent < 1) {
        return false;
    }
    return lineNumber * percent / 100 > (lineNumber - 1) * percent / 100;
}

std::string encodeLine(std::string_view text, const WireOptions& wire, bool garbled) {
    std::string out(text);
    if (garbled) {
        // Noise corrupts bytes, it adds none: the garbage takes the place of text from the middle on.
        const std::string_view g = garbageBytes(wire.garbage);
        // Both substr and min stop at the end of the text, so short text only loses its tail and
        // empty text stays empty.
        const std::size_t at = out.size() / 2;
        out.replace(at, std::min(g.size(), out.size() - at), g.substr(0, out.size() - at));
    }
    // Dots keep the numbers of the line readable: a number followed by dots still reads as itself.
    if (wire.padTo > 0 && out.size() < static_cast<std::size_t>(wire.padTo)) {
        out.append(static_cast<std::size_t>(wire.padTo) - out.size(), '.');
    }
    if (wire.setBit7) {
        for (auto& c : out) {
            c = static_cast<char>(static_cast<unsigned char>(c) | 0x80U);
        }
    }
    switch (wire.lineEnd) {
    case LineEnd::LfCr:
        out += "\n\r";
        break;
    case LineEnd::CrLf:
        out += "\r\n";
        break;
    case LineEnd::Lf:
        out += "\n";
        break;
    }
    return out;
}

// A newline ends a line and is dropped, while a carriage return stays in the line; bytes after the
// last newline wait in partial_ for the next call.
std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char c : bytes) {
        if (c == '\n') {
            lines.push_back(std::move(partial_));
            partial_.clear();
            continue;
        }
        partial_ += c;
        // A line reaching maxLength is cut there, so input without newlines still comes out in
        // pieces.
        if (partial_.size() >= maxLength) {
            lines.push_back(std::move(partial_));
            partial_.clear();
        }
    }
    return lines;
}

std::string escapeText(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Unsigned so that bytes above 0x7f index the hex table by their value, for example 0xe9
        // giving \xe9.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

// Only one trailing carriage return goes, so a CR LF line reads like an LF line.
std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace devicesim
