// The simulator's command line.

#include "devicesim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using devicesim::LineEnd;
using devicesim::parseOptions;

// With no arguments parsing must succeed; the fields checked here are the defaults that the run
// tests depend on when they pass no options.
TEST(DeviceSimOptions, DefaultsAreAHealthyDeviceOnANewPseudoTerminal) {
    auto p = parseOptions({});
    // ASSERT stops the test before *p.options is dereferenced when parsing failed, and it prints
    // the reason in p.error.
    ASSERT_TRUE(p.options) << p.error;
    const auto& o = *p.options;
    EXPECT_EQ(o.device.ledCount, 4);
    EXPECT_TRUE(o.device.photoSensor);
    EXPECT_FALSE(o.device.silent);
    EXPECT_EQ(o.wire.lineEnd, LineEnd::LfCr);
    // An empty devicePath is the pseudo-terminal case the test names. comNumber 0 can only mean no
    // --com was given, because "--com 0" is refused below.
    EXPECT_TRUE(o.devicePath.empty());
    EXPECT_EQ(o.comNumber, 0);
    // -1 is the value when --close-after is absent; the run test passes positive times.
    EXPECT_EQ(o.closeAfterMs, -1);
}

TEST(DeviceSimOptions, EveryOptionReachesItsSetting) {
    // Values come either as the next argument or joined by "=" (--junk-ms=700). Plain flags take
    // none, and "--silent=1" is refused below. Each vector element is one argument, so "Dolmarin
    // pulse" arrives whole.
    auto p = parseOptions({"--leds",
                           "8",
                           "--no-photosensor",
                           "--silent",
                           "--junk",
                           "3",
                           "--junk-ms=700",
                           "--flood",
                           "12.5",
                           "--bit7",
                           "--long-lines",
                           "150",
                           "--eol",
                           "crlf",
                           "--close-after",
                           "2000",
                           "--reply-delay",
                           "300",
                           "--com",
                           "7",
                           "--transcript",
                           "/tmp/t",
                           "--sent",
                           "/tmp/o",
                           "--state",
                           "/tmp/s",
                           "--device",
                           "/dev/ttyS9",
                           "--firmware",
                           "4.2",
                           "--revision",
                           "B",
                           "--product",
                           "Dolmarin pulse",
                           "--garbage",
                           "xoff",
                           "--garbage-percent",
                           "5",
                           "--baud",
                           "57600"});
    ASSERT_TRUE(p.options) << p.error;
    const auto& o = *p.options;
    EXPECT_EQ(o.device.ledCount, 8);
    EXPECT_FALSE(o.device.photoSensor);
    EXPECT_TRUE(o.device.silent);
    EXPECT_EQ(o.device.junkReplies, 3);
    EXPECT_EQ(o.device.junkMs, 700);
    // --flood takes a fractional rate, 12.5 lines a second, hence the double comparison.
    EXPECT_DOUBLE_EQ(o.device.floodPerSecond, 12.5);
    EXPECT_TRUE(o.wire.setBit7);
    EXPECT_EQ(o.wire.padTo, 150);
    EXPECT_EQ(o.wire.lineEnd, LineEnd::CrLf);
    EXPECT_EQ(o.closeAfterMs, 2000);
    EXPECT_EQ(o.replyDelayMs, 300);
    EXPECT_EQ(o.comNumber, 7);
    EXPECT_EQ(o.transcriptPath, "/tmp/t");
    EXPECT_EQ(o.sentPath, "/tmp/o");
    EXPECT_EQ(o.statePath, "/tmp/s");
    EXPECT_EQ(o.devicePath, "/dev/ttyS9");
    EXPECT_EQ(o.device.firmware, "4.2");
    EXPECT_EQ(o.device.hardwareRevision, "B");
    EXPECT_EQ(o.device.product, "Dolmarin pulse");
    EXPECT_EQ(o.wire.garbage, devicesim::Garbage::Xoff);
    EXPECT_EQ(o.wire.garbagePercent, 5);
    EXPECT_EQ(o.baud, 57600);
    // Baud is 0 when --baud is absent; a given 299 is refused.
    EXPECT_EQ(parseOptions({}).options->baud, 0);
    EXPECT_EQ(parseOptions({"--garbage", "controls"}).options->wire.garbage, devicesim::Garbage::Controls);
    // Choosing a garbage kind without --garbage-percent gives a share of 2 percent.
    EXPECT_EQ(parseOptions({"--garbage", "lf"}).options->wire.garbagePercent, 2);
    EXPECT_EQ(parseOptions({"--eol", "lf"}).options->wire.lineEnd, LineEnd::Lf);
    // --help yields options with help set rather than an error.
    EXPECT_TRUE(parseOptions({"--help"}).options->help);
}

TEST(DeviceSimOptions, WrongCommandLinesAreRefusedWithAReason) {
    // The refused cases are an unknown option, a missing value, out-of-range, zero or non-numeric
    // numbers, an empty revision, a value on a flag, a bare word and a product containing a
    // newline.
    const std::vector<std::vector<std::string>> wrong = {
        {"--bogus"},
        {"--leds"},
        {"--leds", "33"},
        {"--leds", "-1"},
        {"--leds", "4x"},
        {"--eol", "cr"},
        {"--firmware", "3_1"},
        {"--revision", ""},
        {"--long-lines", "100"},
        {"--flood", "0"},
        {"--flood", "fast"},
        {"--com", "0"},
        {"--junk", "0"},
        {"--garbage", "noise"},
        {"--garbage-percent", "0"},
        {"--garbage-percent", "101"},
        {"--baud", "299"},
        {"--baud", "fast"},
        {"--silent=1"},
        {"--product", "a\nb"},
        {"leds"},
    };
    // Every refusal must both leave options empty and give a non-empty reason; args[0] labels the
    // failing case.
    for (const auto& args : wrong) {
        auto p = parseOptions(args);
        EXPECT_FALSE(p.options) << args[0];
        EXPECT_FALSE(p.error.empty()) << args[0];
    }
}
