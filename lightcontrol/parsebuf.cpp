/*
 * Splits in two passes. The first counts separators to size entries at s + 3 and fill it with -1.
 * The second records either each position after a separator or the converted fields after the
 * first one.
 */
#include "parsebuf.h"

#include "ctrlaccess.h"

#include <cstdlib>
#include <cstring>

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
    // The s + 3 size is what lets callers read a couple of elements past count and find -1.
    record->entries = static_cast<int*>(std::malloc((separators + 3) * sizeof(int)));
    if (record->entries == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < separators + 3; ++i) {
        record->entries[i] = -1;
    }
    // An empty text still leaves the allocated array, all -1, for the caller to free.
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
            // For "LGFILD_1_2_0" the "LGFILD" field is skipped, the next two separators give 1 and
            // 2, and the end gives 0, so count is 3. For "A_1_" the last field is empty and not
            // taken, so count is 1.
            if (!first && (atSeparator || i > fieldStart)) {
                record->entries[count++] = ctrlaccess::decimalIn(text + fieldStart, i - fieldStart);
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
        // Only the array is released; count and entries are left as they were.
        std::free(record->entries);
    }
}
