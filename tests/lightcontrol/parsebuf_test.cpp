/*
 * Tests how HelpParseBufMore and HelpParseBuf split a text into numbers at a separator. Each table
 * case checks the count, the filled entries, that every later element up to the buffer's expected
 * size reads -1, and that the text comes back unchanged. Further cases check HelpParseBuf's
 * underscore splitting and that out-of-range numbers saturate at the int limits.
 */
#include "parsebuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* text;
    char separator;
    int mode;
    std::vector<int> entries; // the filled ones; every further element must read -1
};

// The loop in the test reads this many plus three elements of the result, so the entries array
// must hold at least that many.
int separators(const char* text, char separator) {
    int s = 0;
    for (const char* p = text; *p; ++p) {
        s += *p == separator;
    }
    return s;
}

} // namespace

TEST(ParseBuf, SplitExamples) {
    // In mode 1 the cases expect each entry to be the offset just past a separator: the ';' at 0,
    // 2, 12, 14 and 24 give 1, 3, 13, 15 and 25.
    const std::vector<SplitCase> cases = {
        {"LGFILD_1_2_0", '_', 0, {1, 2, 0}},
        {"GRAPHUI_0_1", '_', 0, {0, 1}},
        {"A_B_12_7", '_', 0, {0, 12, 7}},
        {"A__5", '_', 0, {0, 5}},
        {"A_5_", '_', 0, {5}},
        {"_3_4", '_', 0, {3, 4}},
        {"X_-1_2", '_', 0, {-1, 2}},
        {"TIME", '_', 0, {}},
        {"", '_', 0, {}},
        {"V3.1_0_4", '_', 0, {0, 4}},
        {"V3.1_0", '_', 0, {0}},
        {";4;O_D_IN0_6;5;O_D_IN0_4;", ';', 1, {1, 3, 13, 15, 25}},
        {"ON=a;b;", ';', 1, {5, 7}},
        // A field ends at its separator even when the separator could continue a number.
        {"x 12 -3", ' ', 0, {12, -3}},
        {"a5512", '5', 0, {0, 12}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string before = c.text;
        // A writable, terminated copy, so that any change the split makes to the bytes shows in
        // the comparison afterwards.
        std::vector<char> text(before.begin(), before.end());
        text.push_back('\0');
        ParseBuf result{};
        const int count = HelpParseBufMore(&result, text.data(), c.separator, c.mode);
        ASSERT_NE(result.entries, nullptr);
        EXPECT_EQ(count, static_cast<int>(c.entries.size()));
        EXPECT_EQ(result.count, count);
        const int size = separators(c.text, c.separator) + 3;
        for (int i = 0; i < size; ++i) {
            // For "A_5_" (two separators) five elements are read: element 0 must be 5 and elements
            // 1 to 4 must be -1.
            const int expected = i < count ? c.entries[static_cast<std::size_t>(i)] : -1;
            EXPECT_EQ(result.entries[i], expected) << "element " << i;
        }
        EXPECT_EQ(std::string(text.data()), before) << "the text must come back byte for byte";
        FreeHelpParseBuf(&result);
    }
}

TEST(ParseBuf, HelpParseBufSplitsAtUnderscoreForNumbers) {
    ParseBuf result{};
    EXPECT_EQ(HelpParseBuf(&result, "LGFILD_1_2_0"), 3);
    EXPECT_EQ(result.entries[0], 1);
    EXPECT_EQ(result.entries[2], 0);
    EXPECT_EQ(result.entries[3], -1);
    FreeHelpParseBuf(&result);

    // A reply with one "_" has no element 1: the LED count reads -1.
    EXPECT_EQ(HelpParseBuf(&result, "D12345_7"), 1);
    EXPECT_EQ(result.entries[1], -1);
    FreeHelpParseBuf(&result);
}

TEST(ParseBuf, NumbersBeyondTheIntRangeSaturate) {
    ParseBuf result{};
    ASSERT_EQ(HelpParseBuf(&result, "X_99999999999_-99999999999"), 2);
    // 99999999999 is beyond int, so the expected values are INT_MAX and INT_MIN; the minimum is
    // written as -2147483647 - 1 because 2147483648 is not an int literal.
    EXPECT_EQ(result.entries[0], 2147483647);
    EXPECT_EQ(result.entries[1], -2147483647 - 1);
    FreeHelpParseBuf(&result);
}
