#include "parsebuf.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi over text[begin, end) only, so a field never reads past its separator (a separator that is
// a digit, a sign or a blank must not become part of the number). Out-of-range values saturate.
int fieldToInt(const char* text, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
        ++i;
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace

int HelpParseBufMore(ParseBuf* record, const char* text, char separator, int mode) {
    if (record == nullptr) {
        return 0;
    }
    if (text == nullptr) {
        text = "";
    }
    const std::size_t length = std::strlen(text);
    std::size_t separators = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == separator) {
            ++separators;
        }
    }
    record->count = 0;
    record->entries = static_cast<int*>(std::malloc((separators + 3) * sizeof(int)));
    if (record->entries == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < separators + 3; ++i) {
        record->entries[i] = -1;
    }
    if (length == 0) {
        return 0;
    }

    int count = 0;
    if (mode == 1) {
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == separator) {
                record->entries[count++] = static_cast<int>(i + 1);
            }
        }
    } else {
        // The first field, before the first separator, is never converted.
        std::size_t fieldStart = 0;
        bool first = true;
        for (std::size_t i = 0; i <= length; ++i) {
            const bool atSeparator = i < length && text[i] == separator;
            if (!atSeparator && i < length) {
                continue;
            }
            if (!first && (atSeparator || i > fieldStart)) {
                record->entries[count++] = fieldToInt(text, fieldStart, i);
            }
            if (!atSeparator) {
                break;
            }
            first = false;
            fieldStart = i + 1;
        }
    }
    record->count = count;
    return count;
}

int HelpParseBuf(ParseBuf* record, const char* text) {
    return HelpParseBufMore(record, text, '_', 0);
}

void FreeHelpParseBuf(ParseBuf* record) {
    if (record != nullptr) {
        std::free(record->entries);
    }
}
