// The fault options the control program must survive, through the pure logic and the wire encoding.

#include "devicesim/device.h"
#include "devicesim/wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using devicesim::Device;
using devicesim::DeviceOptions;
using devicesim::LineEnd;
using devicesim::WireOptions;
using Lines = std::vector<std::string>;

TEST(DeviceSimFaults, SilentDeviceAnswersNothingButKeepsItsState) {
    DeviceOptions o;
    o.silent = true;
    o.floodPerSecond = 50;
    Device d(o);
    for (const char* line : {"V:0", "V:2", "D\r", "P:4095", "O:40,996,-1,0,0,0,0", "O:0"}) {
        EXPECT_EQ(d.receive(line, 0), Lines{}) << line;
    }
    EXPECT_EQ(d.tick(5000), Lines{});
    EXPECT_EQ(d.state().power[0], 4095);
    EXPECT_EQ(d.state().lines, 6);
}

TEST(DeviceSimFaults, JunkBeforeIdentificationByCount) {
    DeviceOptions o;
    o.junkReplies = 3;
    Device d(o);
    Lines got;
    for (int i = 0; i < 5; ++i) {
        for (auto& l : d.receive("V:0", i * 1000)) {
            got.push_back(l);
        }
    }
    EXPECT_EQ(got, (Lines{"ERR", "ERR", "ERR", "V03.1_0_4", "V03.1_0_4"}));
}

// The time counts from the first line received, not from the start of the device.
TEST(DeviceSimFaults, JunkBeforeIdentificationByTime) {
    DeviceOptions o;
    o.junkMs = 500;
    Device d(o);
    EXPECT_EQ(d.receive("V:0", 10000), Lines{"ERR"});
    EXPECT_EQ(d.receive("V:0", 10499), Lines{"ERR"});
    EXPECT_EQ(d.receive("V:0", 10500), Lines{"V03.1_0_4"});
    EXPECT_EQ(d.receive("D", 20000), Lines{"D00000,00000,00001,"});
}

TEST(DeviceSimFaults, FloodSendsDataLinesAtItsRateWithoutABacklog) {
    DeviceOptions o;
    o.floodPerSecond = 10;
    Device d(o);
    d.receive("V:0", 0);
    EXPECT_EQ(*d.nextEventMs(), 100);
    EXPECT_EQ(d.tick(50), Lines{});
    EXPECT_EQ(d.tick(100), Lines{"D00000,00000,00001,"});
    EXPECT_EQ(d.tick(1000).size(), 9U);
    EXPECT_EQ(*d.nextEventMs(), 1100);
    d.receive("P:4095", 1001);
    EXPECT_EQ(d.tick(1100), Lines{"D04095,01024,00001,"});
    // After a stall of many seconds the flood goes on from now.
    EXPECT_EQ(d.tick(60000).size(), 1U);
}

// The program identifies the device by the first line it gets: the flood must not come first, nor
// before the identification of the next program that opens the line.
TEST(DeviceSimFaults, FloodRunsFromTheIdentificationUntilTheProgramLetsGo) {
    DeviceOptions o;
    o.floodPerSecond = 20;
    o.junkReplies = 1;
    Device d(o);
    EXPECT_EQ(d.tick(5000), Lines{});
    EXPECT_FALSE(d.nextEventMs());
    EXPECT_EQ(d.receive("V:0", 5000), Lines{"ERR"});
    EXPECT_EQ(d.tick(6000), Lines{}) << "the identification went out as junk";

    EXPECT_EQ(d.receive("V:0", 6000), Lines{"V03.1_0_4"});
    EXPECT_EQ(d.tick(6049), Lines{});
    EXPECT_EQ(d.tick(6050), Lines{"D00000,00000,00001,"});
    d.receive("V:0", 6060); // a repeated request keeps the pace
    EXPECT_EQ(d.tick(6100).size(), 1U);

    EXPECT_EQ(d.receive("I:", 6200), Lines{});
    EXPECT_EQ(d.tick(9000), Lines{});
    EXPECT_FALSE(d.nextEventMs());
    EXPECT_EQ(d.receive("V:0", 9000), Lines{"V03.1_0_4"});
    EXPECT_EQ(d.tick(9050), Lines{"D00000,00000,00001,"});
}

TEST(DeviceSimFaults, WireEncoding) {
    struct Case {
        WireOptions wire;
        std::string text, bytes;
    };
    const Case cases[] = {
        {{LineEnd::LfCr, false, 0}, "V21", "V21\n\r"},
        {{LineEnd::CrLf, false, 0}, "V21", "V21\r\n"},
        {{LineEnd::Lf, false, 0}, "V21", "V21\n"},
        {{LineEnd::LfCr, true, 0}, "D1", "\xC4\xB1\n\r"}, // bit 7 on the text, not on the line end
        {{LineEnd::Lf, true, 0}, "", "\n"},
        {{LineEnd::LfCr, false, 8}, "V21", "V21.....\n\r"},
        {{LineEnd::LfCr, false, 3}, "V0123", "V0123\n\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(devicesim::encodeLine(c.text, c.wire), c.bytes) << c.text;
    }
}

// Noise spoils bytes and adds none: the garbage takes the place of text from the middle of the
// line on, before the padding and the line end, and the line keeps its length.
TEST(DeviceSimFaults, GarbageTakesThePlaceOfTextInAShareOfTheLines) {
    using devicesim::Garbage;
    struct Case {
        Garbage kind;
        std::string text, bytes;
    };
    const Case cases[] = {
        {Garbage::Controls, "D02047,00512,00001,",
         std::string("D02047,00\x00\x01\x02\x03\x04\x07\x08\x1b"
                     "1,\n\r",
                     21)},
        {Garbage::Controls, "D0012,", std::string("D00\x00\x01\x02\n\r", 8)}, // cut at the line's end
        {Garbage::Lf, "D0012,", "D00\n2,\n\r"},
        {Garbage::Cr, "D0012,", "D00\r2,\n\r"},
        {Garbage::Xoff, "D0012,",
         "D00\x13"
         "2,\n\r"},
        {Garbage::Xoff, "", "\n\r"},
        {Garbage::None, "D0012,", "D0012,\n\r"},
    };
    for (const auto& c : cases) {
        WireOptions wire;
        wire.garbage = c.kind;
        EXPECT_EQ(devicesim::encodeLine(c.text, wire, true), c.bytes) << static_cast<int>(c.kind);
        EXPECT_EQ(devicesim::encodeLine(c.text, wire, false), c.text + "\n\r");
    }
    std::vector<long> due;
    for (long i = 1; i <= 200; ++i) {
        if (devicesim::garbageDue(i, 2)) {
            due.push_back(i);
        }
    }
    EXPECT_EQ(due, (std::vector<long>{50, 100, 150, 200}));
    EXPECT_TRUE(devicesim::garbageDue(1, 100));
    EXPECT_FALSE(devicesim::garbageDue(0, 100));
}

// A padded identification line is longer than the program reads at once, yet its LED count still
// reads right from the first 100 characters.
TEST(DeviceSimFaults, LongLinesKeepTheirNumbersReadable) {
    DeviceOptions o;
    o.ledCount = 6;
    Device d(o);
    const std::string bytes = devicesim::encodeLine(d.receive("V:0", 0).at(0), {LineEnd::LfCr, false, 150});
    ASSERT_EQ(bytes.size(), 152U);
    const std::string first100 = bytes.substr(0, 100);
    EXPECT_EQ(std::atoi(first100.c_str() + first100.rfind('_') + 1), 6);
    EXPECT_EQ(bytes.substr(100, 50), std::string(50, '.'));
}

TEST(DeviceSimWire, SplitsReceivedBytesIntoLines) {
    devicesim::LineSplitter s;
    EXPECT_EQ(s.feed("V:"), Lines{});
    EXPECT_EQ(s.feed("0\nD\r"), Lines{"V:0"});
    EXPECT_EQ(s.feed("\n\nP:1"), (Lines{"D\r", ""}));
    EXPECT_EQ(s.pending(), "P:1");

    devicesim::LineSplitter big;
    auto lines = big.feed(std::string(5000, 'x'));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].size(), devicesim::LineSplitter::maxLength);
    EXPECT_EQ(big.pending().size(), 5000 - devicesim::LineSplitter::maxLength);
}

TEST(DeviceSimWire, EscapesTextForTheTranscript) {
    EXPECT_EQ(devicesim::escapeText("V:0"), "V:0");
    EXPECT_EQ(devicesim::escapeText("D\r"), "D\\r");
    EXPECT_EQ(devicesim::escapeText(std::string("a\\b\t\n\x01\xC4 ", 8)), "a\\\\b\\t\\n\\x01\\xc4 ");
    EXPECT_EQ(devicesim::withoutCarriageReturn("D\r"), "D");
    EXPECT_EQ(devicesim::withoutCarriageReturn("D\r\r"), "D\r");
}
