#pragma once
// Bytes on the line: splitting what the program sends into lines, escaping text for the transcript
// and the state file, and encoding the device's reply lines with their line end and the wire faults.
// Threads: plain values; a LineSplitter belongs to one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim {

// The device ends its lines with LF CR; the other forms are faults the program must survive.
enum class LineEnd { LfCr, CrLf, Lf };

// Noise on the line: what takes the place of a spoilt line's text from its middle on.
enum class Garbage {
    None,
    Controls, // a run of control bytes other than LF, CR, XON and XOFF
    Lf,       // a bare line feed
    Cr,       // a bare carriage return
    Xoff,     // an XOFF (DC3, 0x13)
};

struct WireOptions {
    LineEnd lineEnd = LineEnd::LfCr;
    bool setBit7 = false; // bit 7 set on every byte of the text (not on the line end)
    int padTo = 0;        // lines shorter than this are padded with '.' to this length; 0 = off
    Garbage garbage = Garbage::None;
    int garbagePercent = 2; // the share of lines garbled, 1..100, spread evenly
};

// The bytes of one reply line on the wire; garbled: spoilt by the wire's garbage, same length.
std::string encodeLine(std::string_view text, const WireOptions& wire, bool garbled = false);

// Whether line number lineNumber (1, 2, ...) of the lines sent is garbled: percent of every 100
// lines, evenly spread (2 %: lines 50, 100, 150, ...).
bool garbageDue(long lineNumber, int percent);

// Cuts a byte stream into lines at each line feed; the line feed is not part of the line, a carriage
// return before it is. A run of maxLength bytes without a line feed is handed out as a line of its own.
class LineSplitter {
public:
    static constexpr std::size_t maxLength = 4096;

    std::vector<std::string> feed(std::string_view bytes);
    // Bytes received after the last line feed.
    const std::string& pending() const { return partial_; }

private:
    std::string partial_;
};

// Printable ASCII stays as it is, except the backslash (\\); CR, LF and tab become \r, \n, \t, every
// other byte \xNN (two lower-case hex digits). The result is one line of printable ASCII.
std::string escapeText(std::string_view bytes);

// The received line without the one carriage return that may end it.
std::string_view withoutCarriageReturn(std::string_view line);

} // namespace devicesim
