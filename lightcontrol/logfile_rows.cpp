// Reading the rows and the count of a spectrum file exactly as sscanf reads them, fast.
//
// sscanf is the reference: a row is read as sscanf(row, "%f,%f") reads it, the count as
// sscanf(text, "%d"). Most rows are plain "  ddd.dd,d.dd": for those the numbers are converted here
// (a correctly rounded single-precision division, or std::from_chars, which rounds correctly as
// strtof does); every row whose reading cannot be proven the same goes to sscanf itself.
#include "logfile.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// 10^k is exact in single precision up to k = 10.
constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int kMaxExactPow = 10;
// Integers up to 2^24 are exact in single precision.
constexpr std::uint64_t kMaxExactInt = std::uint64_t{1} << 24;
// More digits than this could overflow the 64-bit accumulator.
constexpr int kMaxAccumulatedDigits = 19;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads [+-]digits[.digits] (at least one digit, no exponent) from p, as strtof would convert the
// same text. False when the text is not of that form or the value is not a normal finite float
// (zero apart): the caller then leaves the row to sscanf.
inline bool plainNumber(const char*& p, const char* end, float* out) {
    const char* s = p;
    bool negative = false;
    if (s != end && (*s == '-' || *s == '+')) {
        negative = *s == '-';
        ++s;
    }
    const char* digits = s;
    std::uint64_t mantissa = 0;
    int count = 0; // digits, leading zeros included
    int fraction = 0;
    while (s != end && isDigit(*s)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*s++ - '0');
        ++count;
    }
    if (s != end && *s == '.') {
        const char* point = ++s;
        while (s != end && isDigit(*s)) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*s++ - '0');
        }
        fraction = static_cast<int>(s - point);
        count += fraction;
    }
    if (count == 0) {
        return false;
    }
    // Beyond 19 digits the mantissa may have wrapped; from_chars reads such text whole.
    const bool tooLong = count > kMaxAccumulatedDigits;
    float value = 0;
    if (!tooLong && mantissa == 0) {
        value = 0;
    } else if (!tooLong && mantissa <= kMaxExactInt && fraction <= kMaxExactPow) {
        // Both operands are exact, so the one rounding of the division is strtof's rounding.
        value = static_cast<float>(mantissa) / kPow10[fraction];
    } else {
        const auto [ptr, ec] = std::from_chars(digits, s, value, std::chars_format::fixed);
        if (ec != std::errc() || ptr != s || !std::isfinite(value) || std::fabs(value) < FLT_MIN) {
            return false; // overflow, underflow and subnormals: sscanf says what they give
        }
    }
    *out = negative ? -value : value;
    p = s;
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// What may follow y without being part of its text.
bool endsNumber(char c) {
    return isBlank(c) || c == '\r' || c == ',';
}

// The plain form of a row: blanks, x, a comma, blanks, y. Leaves p after y. Never moves past a
// line feed or a NUL, which are not part of that form.
inline bool plainRow(const char*& p, const char* end, float* x, float* y) {
    while (p != end && isBlank(*p)) {
        ++p;
    }
    if (!plainNumber(p, end, x) || p == end || *p != ',') {
        return false;
    }
    ++p;
    while (p != end && isBlank(*p)) {
        ++p;
    }
    return plainNumber(p, end, y);
}

bool scanRowWithSscanf(const char* begin, const char* end, float* x, float* y) {
    const std::string row(begin, end); // a C string: a NUL inside the row ends it, as in sscanf
    return std::sscanf(row.c_str(), "%f,%f", x, y) == 2;
}

bool outsideLimits(float x, int lowerLimit, int upperLimit) {
    const double v = x;
    return (lowerLimit > 0 && v < lowerLimit) || (upperLimit > 0 && v > upperLimit);
}

// Hands each point of a spectrum file's rows to keep (x, y), in file order: the rows that follow
// each line feed and end with another, that give both numbers, and whose x lies within the limits;
// at most wanted of them, and none after keep returns false. Returns the number handed over.
template <typename Keep>
std::size_t forEachPoint(const char* text, std::size_t size, std::size_t wanted, int lowerLimit,
                         int upperLimit, Keep keep) {
    const char* const stop = text + size;
    std::size_t taken = 0;
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', size));
    while (lf != nullptr && taken < wanted) {
        const char* begin = lf + 1;
        const char* p = begin;
        float x = 0, y = 0;
        bool both = false;
        if (plainRow(p, stop, &x, &y) && p != stop && (*p == '\n' || endsNumber(*p))) {
            lf = *p == '\n'
                     ? p
                     : static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
            both = true;
        } else {
            lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(stop - begin)));
            both = lf != nullptr && begin != lf && scanRowWithSscanf(begin, lf, &x, &y);
        }
        if (lf == nullptr) {
            break; // a last row without its own line feed is not read
        }
        if (both && !outsideLimits(x, lowerLimit, upperLimit)) {
            ++taken;
            if (!keep(static_cast<double>(x), static_cast<double>(y))) {
                break;
            }
        }
    }
    return taken;
}

} // namespace

namespace logfile {

bool scanCount(const char* text, int* count) {
    // "%d" converts the digits as strtol does and stores the long in an int.
    char* end = nullptr;
    const int saved = errno;
    const long value = std::strtol(text, &end, 10);
    errno = saved;
    if (end == text) {
        return false;
    }
    *count = static_cast<int>(value);
    return true;
}

bool scanRow(const char* begin, const char* end, float* x, float* y) {
    if (begin == end) {
        return false; // sscanf finds no input at all
    }
    const char* p = begin;
    float fx = 0, fy = 0;
    if (!plainRow(p, end, &fx, &fy) || (p != end && !endsNumber(*p))) {
        return scanRowWithSscanf(begin, end, x, y);
    }
    *x = fx;
    *y = fy;
    return true;
}

std::size_t scanRows(const char* text, std::size_t size, std::size_t wanted, int lowerLimit, int upperLimit,
                     double* xs, double* ys) {
    std::size_t taken = 0;
    forEachPoint(text, size, wanted, lowerLimit, upperLimit, [&](double x, double y) {
        xs[taken] = x;
        ys[taken] = y;
        ++taken;
        return true;
    });
    return taken;
}

double sumRows(const char* text, std::size_t size, std::size_t wanted, int lowerLimit, int upperLimit,
               double from, double to) {
    double sum = 0;
    forEachPoint(text, size, wanted, lowerLimit, upperLimit, [&](double x, double y) {
        if (x > to) {
            return false; // the first point above the band ends the sum
        }
        if (!(x < from)) {
            sum += y;
        }
        return true;
    });
    return sum;
}

} // namespace logfile
