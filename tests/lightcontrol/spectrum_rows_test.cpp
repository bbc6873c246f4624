// Spectrum files read exactly as sscanf reads them: odd rows, odd files, and band power over a
// folder of them on one thread and on several. sscanf itself, called here on the same text, is the
// reference every result is compared with.
#include "envelop.h"
#include "logfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What sscanf(row, "%f,%f") gives for the row.
struct Scan {
    bool both = false;
    float x = 0, y = 0;
};

Scan bySscanf(const std::string& row) {
    Scan s;
    s.both = std::sscanf(row.c_str(), "%f,%f", &s.x, &s.y) == 2;
    return s;
}

Scan byScanRow(const std::string& row) {
    Scan s;
    s.both = logfile::scanRow(row.data(), row.data() + row.size(), &s.x, &s.y);
    return s;
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares the two readings of a row; NaNs compare by their bits.
void expectSameScan(const std::string& row) {
    const Scan want = bySscanf(row);
    const Scan got = byScanRow(row);
    ASSERT_EQ(got.both, want.both) << "row \"" << row << "\"";
    if (want.both) {
        EXPECT_TRUE(sameBits(got.x, want.x)) << "row \"" << row << "\": x " << got.x << " != " << want.x;
        EXPECT_TRUE(sameBits(got.y, want.y)) << "row \"" << row << "\": y " << got.y << " != " << want.y;
    }
}

// A spectrum file read by the rule spelled out with sscanf: the count with "%d", the rows after
// each line feed that another line feed ends, "%f,%f", the limits, at most count points.
struct Reading {
    int result = -1;
    std::vector<std::pair<double, double>> points;
};

Reading byTheRule(const std::string& text, int lower, int upper) {
    Reading r;
    int n = 0;
    if (text.size() <= 5 || std::sscanf(text.c_str(), "%d", &n) != 1) {
        return r;
    }
    r.result = 1;
    std::size_t pos = text.find('\n');
    while (pos != std::string::npos && static_cast<int>(r.points.size()) < n) {
        const std::size_t end = text.find('\n', pos + 1);
        if (end == std::string::npos) {
            break;
        }
        const std::string row = text.substr(pos + 1, end - pos - 1);
        float x = 0, y = 0;
        if (std::sscanf(row.c_str(), "%f,%f", &x, &y) == 2 && !(lower > 0 && x < lower) &&
            !(upper > 0 && x > upper)) {
            r.points.emplace_back(x, y);
        }
        pos = end;
    }
    return r;
}

Reading byTheProgram(const fs::path& path, int lower, int upper) {
    Reading r;
    double* x = nullptr;
    double* y = nullptr;
    int count = 0;
    r.result = LogFile_ReadBufToDouble(&LogWork, path.c_str(), &x, &y, &count, lower, upper);
    for (int i = 0; i < count; ++i) {
        r.points.emplace_back(x[i], y[i]);
    }
    std::free(x);
    std::free(y);
    return r;
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SpectrumRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/spectrum_rows_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        LogFile_FreeList(&LogWork);
        fs::remove_all(dir);
    }
    fs::path dir;
};

std::string withNul(const char* a, const char* b) {
    return std::string(a) + '\0' + b;
}

} // namespace

TEST(SpectrumRow, OddRowsReadAsSscanfReadsThem) {
    const std::vector<std::string> rows = {
        // what the program writes, and near it
        "450.12,0.87", "  9.50,2.50", "450.12,-0.87", "-0.00,-0.00", "+1.50,+2.25", "450,1", "450.,1.",
        ".5,.25", "-.5,-.25", "00000450.120000,0000.870000", "1.5,2\r", "1.5,2 trailing", "1.5,2,3",
        // white space: skipped before each number, never before the comma
        "\t1.5,2", "\v1.5,2", "\f1.5,2", "\r1.5,2", "1.5, 2", "1.5,\t2", "1.5 ,2", "1.5\t,2",
        // signs
        "++1,2", "--1,2", "+-1,2", "1,+", "1,-", "-,1", "+,1", "1,- 2",
        // exponents, complete and not
        "1e3,2", "1E-3,2.5e+2", "1e,2", "1e+,2", "1e-,2", "1,2e", "1,2e+", "1,2E5", "1.5e3x,2", "1e40,1",
        "-1e40,1", "1e-50,1", "1e-40,1", "1e-46,1", "1,1e39",
        // hex floats
        "0x1p3,0x10", "0x,1", "0X1.8P1,1", "0x.8,1", "1,0x", "1,0x1g", "0x1p,1", "0x1p-149,1",
        // infinities and NaNs
        "inf,nan", "-INF,+nan", "infinity,1", "infin,1", "nan(123),1", "1,nan()", "in,1", "na,1",
        // very long numbers, ties and the edges of single precision
        "12345678901234567890123,1", "1,98765432109876543210.123456789012345678901", "16777217,1",
        "16777219,16777221", "1.000000059604644775390625,1", "1.00000005960464477539062500000000001,1",
        "0.1,0.2", "3.4028235e38,1", "340282356779733661637539395458142568447,1",
        "340282356779733661637539395458142568448,1", "340282356779733661637539395458142568449,1",
        "1.17549435e-38,1", "0.0000000000000000000000000000000000000117549435,1",
        "0.000000000000000000000000000000000000011754942,1",
        "0.000000000000000000000000000000000000000000001,1",
        "0.00000000000000000000000000000000000000000000000000001,1", std::string(400, '9') + ",1",
        "1," + std::string(60, '0') + "1", "0." + std::string(60, '0') + "1,1", std::string(80, '0') + ",0",
        "123456.79,1", "9999999,0.9999999", "99999999,0.99999999", "4294967296.5,1",
        // rows that give one number or none
        "", " ", "\t", ",", "1.5", "1.5,", ",2", ".,1", "1,.", "1;2", "1,5;2,5", "x,1", "1,x", "450.12 0.87",
        // a NUL ends the row
        withNul("1.5,2", " 3"), withNul("1.5,", "2"), withNul("", "1,2"), withNul("1.5", ",2"),
        // bytes outside ASCII
        "\xd9\xa1,\xd9\xa2", "1,2\xff",
        std::string("\xff") + "1,2", // one string: "\xff1" would be one escape
    };
    for (const std::string& row : rows) {
        expectSameScan(row);
    }
    // A few readings spelled out, so that the table cannot agree with a broken sscanf by accident.
    EXPECT_FLOAT_EQ(byScanRow("  9.50,2.50").x, 9.5f);
    EXPECT_EQ(byScanRow("123456.79,1").x, 123456.7890625f);
    EXPECT_TRUE(std::signbit(byScanRow("-0.00,-0.00").y));
    EXPECT_EQ(byScanRow("16777217,1").x, 16777216.0f);
    EXPECT_FALSE(byScanRow("1.5 ,2").both);
    EXPECT_TRUE(byScanRow("1.5,2junk").both);
}

TEST(SpectrumRow, GeneratedRowsReadAsSscanfReadsThem) {
    // Every row the writer makes for a sweep of values, then random rows from the characters that
    // matter to "%f", and random long digit strings.
    char row[64];
    for (int i = -200000; i <= 200000; i += 7) {
        std::snprintf(row, sizeof row, "%5.2f,%1.2f", i / 100.0 + 250, i / 1000.0);
        expectSameScan(row);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    std::mt19937 random(20261216);
    const std::string alphabet = "0123456789012345678901234567890123456789.,.,+- \teExXpPinfatyINF\r";
    for (int i = 0; i < 200000; ++i) {
        std::string text(random() % 16, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        expectSameScan(text);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    for (int i = 0; i < 50000; ++i) {
        std::string text;
        for (int part = 0; part < 2; ++part) {
            if (random() % 4 == 0) {
                text += "-";
            }
            const int digits = 1 + static_cast<int>(random() % 30);
            const int point = static_cast<int>(random() % (digits + 1));
            for (int d = 0; d < digits; ++d) {
                if (d == point) {
                    text += '.';
                }
                text += static_cast<char>('0' + random() % 10);
            }
            text += part == 0 ? "," : "";
        }
        expectSameScan(text);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

TEST(SpectrumCount, ReadAsPercentDReadsIt) {
    for (const char* text : {"2000\n", "  +12\n", "-3\n", "0\n", "\n\n7\n", "12abc", "2x\n", "1.5\n",
                             "99999999999\n", "4294967297\n", "-4294967297\n", "99999999999999999999999\n",
                             "-99999999999999999999999\n", "x\n", "-\n", "+\n", "- 1\n", "", "\t\v\f\r 5"}) {
        int want = 0;
        const bool wantOk = std::sscanf(text, "%d", &want) == 1;
        int got = 0;
        ASSERT_EQ(logfile::scanCount(text, &got), wantOk) << "\"" << text << "\"";
        if (wantOk) {
            EXPECT_EQ(got, want) << "\"" << text << "\"";
        }
    }
}

TEST_F(SpectrumRowsTest, OddFilesReadAsTheRuleReadsThem) {
    const std::vector<std::string> files = {
        "3\n250.00,1.00\n450.50,2.25\n700.00,3.00\n",
        "3\n1.00,2.00\n3.00,4.00\n5.00,6.00", // the last row has no line feed
        "3\n1.00,2.00\n3.00,4.00\n5.00,6.00\n",
        "4\n\n1.00,2.00\n\n\n3.00,4.00\n\n",    // blank rows
        "2\r\n1.00,2.00\r\n3.00,4.00\r\n",      // CR LF
        "2\n1.00,2.00\n3.00,4.00\n5.00,6.00\n", // the count bounds the points
        "0\n1.00,2.00\n3.00,4.00\n",            // a count of 0
        "-3\n1.00,2.00\n3.00,4.00\n",           // a negative count
        "99999999999\n1.00,2.00\n",             // a count beyond an int
        "4294967297\n1.00,2.00\n3.00,4.00\n",   // ... that wraps to 1
        "2000000000\n1.00,2.00\n",              // far above the rows
        "x\n1.00,2.00\n",                       // no count
        "2x\n1.00,2.00\n3.00,4.00\n",           // a count followed by garbage
        "\n\n2\n1.00,2.00\n3.00,4.00\n",        // blank lines before the count
        "  +2\n1.00,2.00\n3.00,4.00\n",         // white space and a sign
        std::string("\0"
                    "2\n1.00,2.00\n",
                    13), // a NUL before the count
        std::string("3\n1.00,2.00\n3.0\0"
                    "0,4.00\n5.00,6.00\n",
                    31),                                            // a NUL inside a row
        "3\n249.99,1\n250.00,2\n700.00,3\n700.01,4\n-1,5\n1e3,6\n", // the limits
        "5\n1e2,1\n0x1p8,2\ninf,3\nnan,4\n300,nan\n",               // exponent, hex, inf and NaN
        "3\n 1,2\n1 ,2\n1, 2\n1,2 junk\n",
        "1\n1,2",   // 5 bytes
        "1\n1,2\n", // 6 bytes
        "",
        "3\n12345678901234567890123,1\n300.000000059604644775390625,1\n1,2\n",
    };
    int i = 0;
    for (const std::string& text : files) {
        const fs::path path = dir / ("odd" + std::to_string(i++) + ".csv");
        writeFile(path, text);
        for (const auto& [lower, upper] : {std::pair{250, 700}, std::pair{0, 0}}) {
            SCOPED_TRACE("file \"" + text + "\" limits " + std::to_string(lower) + " " +
                         std::to_string(upper));
            const Reading want = byTheRule(text, lower, upper);
            const Reading got = byTheProgram(path, lower, upper);
            ASSERT_EQ(got.result, want.result);
            ASSERT_EQ(got.points.size(), want.points.size());
            for (std::size_t k = 0; k < want.points.size(); ++k) {
                // memcmp: a NaN equals itself here
                EXPECT_EQ(std::memcmp(&got.points[k], &want.points[k], sizeof want.points[k]), 0)
                    << "point " << k;
            }
        }
    }
}

TEST_F(SpectrumRowsTest, BandPowersOverAFolderAreTheRulesOnOneThreadAndOnSeveral) {
    // Many written spectra with odd files among them: unreadable ones, odd rows, negative values.
    std::vector<std::string> names;
    std::mt19937 random(7);
    for (int f = 0; f < 600; ++f) {
        const fs::path path = dir / ("s" + std::to_string(f) + ".csv");
        std::string text;
        if (f % 97 == 5) {
            text = "none\n1,2\n";
        } else if (f % 89 == 3) {
            text = "1\n";
        } else {
            text = "2000\n";
            char row[64];
            for (int i = 0; i < 1200; ++i) {
                const double x = 248 + i * 0.4 + (f % 10) * 0.01;
                const double y = (static_cast<int>(random() % 20000) - 1000) / 100.0;
                std::snprintf(row, sizeof row, "%5.2f,%1.2f\n", x, y);
                text += row;
            }
            if (f % 13 == 0) {
                text += "450.5e0,1e1\n449,0x1p4\n 451.25 , 7\n710,inf\n";
            }
        }
        writeFile(path, text);
        names.push_back(path.string());
    }
    LogWork.chosenFiles = static_cast<char**>(std::calloc(names.size(), sizeof(char*)));
    for (const auto& n : names) {
        LogWork.chosenFiles[LogWork.chosenCount++] = strdup(n.c_str());
    }

    // Each file as the reading rule reads it, once for all the bands.
    std::vector<Reading> readings;
    for (const auto& name : names) {
        std::ifstream in(name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        readings.push_back(byTheRule(text, 250, 700));
    }
    for (const auto& [centre, width] : {std::pair{450, 10}, std::pair{500, 11}, std::pair{251, 5}}) {
        const int half = width / 2;
        std::vector<double> want;
        double max = 0;
        for (const Reading& r : readings) {
            if (r.result < 0) {
                continue;
            }
            double sum = 0;
            for (const auto& [x, y] : r.points) {
                if (x < centre - half) {
                    continue;
                }
                if (x > centre + half) {
                    break;
                }
                sum += y;
            }
            want.push_back(sum);
            max = sum > max ? sum : max;
        }
        for (double& v : want) {
            v /= max;
        }
        for (unsigned threads : {1u, 3u, 8u, 0u}) {
            SCOPED_TRACE("centre " + std::to_string(centre) + " threads " + std::to_string(threads));
            const std::vector<double> got = Envelop_BandPowers(&SpectrumParam, centre, width, 0, 0, threads);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof got[i]), 0)
                    << i << ": " << got[i] << " " << want[i];
            }
        }
    }
}
