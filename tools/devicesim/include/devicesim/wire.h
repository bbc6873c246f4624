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

struct WireOptions {
    LineEnd lineEnd = LineEnd::LfCr;
    bool setBit7 = false; // bit 7 set on every byte of the text (not on the line end)
    int padTo = 0;        // lines shorter than this are padded with '.' to this length; 0 = off
};

// The bytes of one reply line on the wire.
std::string encodeLine(std::string_view text, const WireOptions& wire);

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
