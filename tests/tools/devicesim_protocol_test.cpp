// The device's answers and state, through the pure logic: a line in, reply lines out.

#include "devicesim/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using devicesim::Device;
using devicesim::DeviceOptions;
using Lines = std::vector<std::string>;

namespace {

// The LED count as the control program reads it: the third "_"-separated field, by atoi.
int ledCountAsTheProgramReadsIt(const std::string& line) {
    std::size_t first = line.find('_');
    std::size_t second = first == std::string::npos ? first : line.find('_', first + 1);
    if (second == std::string::npos) {
        return -1;
    }
    return std::atoi(line.c_str() + second + 1);
}

} // namespace

// One reply form serves both readers: before identification the program takes the LED count from
// the third "_" field; afterwards the about box shows the text after "V0".
TEST(DeviceSimIdentification, OneReplyServesIdentificationAndTheAboutBox) {
    struct Case {
        DeviceOptions options;
        std::string v0, v1, v2;
        int leds;
    };
    DeviceOptions eight;
    eight.ledCount = 8;
    eight.firmware = "2.0b";
    eight.hardwareRevision = "C";
    eight.product = "Morrowick";
    DeviceOptions none;
    none.ledCount = 0;
    none.photoSensor = false;
    const Case cases[] = {
        {DeviceOptions{}, "V03.1_0_4", "V1Tavenholt LED Light Source", "V21", 4},
        {eight, "V02.0b_C_8", "V1Morrowick", "V21", 8},
        {none, "V03.1_0_0", "V1Tavenholt LED Light Source", "V20", 0},
    };
    for (const auto& c : cases) {
        Device d(c.options);
        EXPECT_EQ(d.receive("V:0", 0), Lines{c.v0});
        EXPECT_EQ(d.receive("V:1", 0), Lines{c.v1});
        EXPECT_EQ(d.receive("V:2", 0), Lines{c.v2});
        EXPECT_EQ(ledCountAsTheProgramReadsIt(c.v0), c.leds);
        EXPECT_TRUE(c.v0[0] == 'V' && c.v0[1] == '0');
        EXPECT_EQ(c.v0.substr(2),
                  c.options.firmware + "_" + c.options.hardwareRevision + "_" + std::to_string(c.leds));
        // The first-run panel's check box reads the text after "V2" as a number.
        EXPECT_EQ(std::atoi(c.v2.c_str() + 2), c.options.photoSensor ? 1 : 0);
    }
}

TEST(DeviceSimProtocol, RepliesToEveryCommand) {
    struct Case {
        const char* line;
        Lines replies;
        bool unknown;
    };
    const Case cases[] = {
        {"V:0", {"V03.1_0_4"}, false},
        {"V:1", {"V1Tavenholt LED Light Source"}, false},
        {"V:2", {"V21"}, false},
        {"V:3", {}, true},
        {"V", {}, true},
        {"D\r", {"D00000,00000,00001,"}, false}, // the poll as sent: D CR LF
        {"D", {"D00000,00000,00001,"}, false},
        {"E:15", {}, false},
        {"E:1", {}, true},
        {"E:7", {}, true},
        {"P:2047,0", {"P02047,00000,00000,00000,"}, false},
        {"P", {"P00000,00000,00000,00000,"}, false},
        {"P:", {}, true},
        {"P:12,x", {}, true},
        {"P:1,,2", {}, true},
        {"I:511", {"I00511,00000,00000,00000,"}, false},
        {"I", {"I00000,00000,00000,00000,"}, false},
        {"I:", {}, false},
        {"G:1,5", {"G00001,00005,"}, false},
        {"G", {"G00001,"}, false},
        {"O:40,996,-1,0,0,0,0", {"B0,1"}, false},
        {"O:0", {"B0,0"}, false},
        {"O", {"B0,0"}, false},
        {"M:1020", {}, false},
        {"J:4,0,5,1", {}, false},
        {"J:", {}, false},
        {"W", {}, false},
        {"Y:0", {"Y00001,"}, false},
        {"Y:1", {"Y00000,"}, false},
        {"Y", {"Y00001,"}, false},
        {"Z:1", {"Z00001,"}, false},
        {"Z", {"Z00000,"}, false},
        {"", {}, false},
        {"hello world", {}, true},
        {"X:1", {}, true},
        {"Q", {}, true},
    };
    for (const auto& c : cases) {
        Device d{DeviceOptions{}};
        EXPECT_EQ(d.receive(c.line, 0), c.replies) << "line \"" << c.line << "\"";
        EXPECT_EQ(d.state().unknown, c.unknown ? 1 : 0) << "line \"" << c.line << "\"";
        if (c.unknown) {
            EXPECT_EQ(d.state().lastUnknown, c.line);
        }
    }
}

// A session as the program and a user produce it, then the whole state file.
TEST(DeviceSimProtocol, StateAfterASession) {
    Device d{DeviceOptions{}};
    const char* session[] = {"V:0",      "E:15", "J:4,0,5,0",           "P:4095,40", "G:1,5",
                             "Y:0",      "Z:0",  "O:40,996,-1,0,0,0,0", "W",         "W",
                             "M:0",      "M:20", "I:511,1023,0,0,7",    "D\r",       "junk text",
                             "P:5000,-3"};
    for (const char* line : session) {
        d.receive(line, 100);
    }
    EXPECT_EQ(d.stateText(), "leds=4\n"
                             "photosensor=1\n"
                             "power=4095,0,0,0\n"
                             "intensity=511,1023,0,0\n"
                             "dac=4095\n"
                             "sensor=65534\n"
                             "gain=1,5\n"
                             "pulse.running=1\n"
                             "pulse=40,996,-1,0,0,0,0\n"
                             "expose=5\n"
                             "m=20\n"
                             "y=0\n"
                             "z=0\n"
                             "j.4=0\n"
                             "j.5=0\n"
                             "watchdog=2\n"
                             "lines=16\n"
                             "unknown=1\n"
                             "unknown.last=junk text\n");

    // Shutdown: the pulse generator stops and "I:" turns every output off.
    EXPECT_EQ(d.receive("O:0", 200), Lines{"B0,0"});
    EXPECT_EQ(d.receive("I:", 400), Lines{});
    EXPECT_FALSE(d.state().pulseRunning);
    EXPECT_EQ(d.state().power, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(d.state().intensity, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(d.dataLine(), "D00000,00000,00005,");
}

// The light sensor follows the LED drive through the selected gain and saturates; without a
// photo sensor it reads 0. Values beyond the LED count are ignored.
TEST(DeviceSimProtocol, LightSensorFollowsTheLedPowers) {
    struct Case {
        int leds;
        bool sensor;
        std::vector<const char*> lines;
        std::string data;
    };
    const Case cases[] = {
        {4, true, {"P:4095"}, "D04095,01024,00001,"},
        {4, true, {"P:4095", "G:1,2"}, "D04095,02048,00002,"},
        {4, true, {"P:2047,2047"}, "D02047,01024,00001,"},
        {4, true, {"P:4095", "G:1,5"}, "D04095,49140,00005,"},
        {4, true, {"P:4095,4095", "G:1,6"}, "D04095,65534,00006,"},
        {4, true, {"I:1023"}, "D00000,01023,00001,"},
        {4, true, {"P:100", "G:1,9"}, "D00100,00025,00009,"}, // an unknown gain code works as X1
        {4, false, {"P:4095", "G:1,5"}, "D04095,00000,00005,"},
        {1, true, {"P:400,4095,4095"}, "D00400,00100,00001,"},
        {0, true, {"P:4095"}, "D00000,00000,00001,"},
    };
    for (const auto& c : cases) {
        DeviceOptions o;
        o.ledCount = c.leds;
        o.photoSensor = c.sensor;
        Device d(o);
        for (const char* line : c.lines) {
            d.receive(line, 0);
        }
        EXPECT_EQ(d.receive("D\r", 0), Lines{c.data}) << c.lines.front();
    }
}

// A pulse train with a number of pulses ends by itself and says so; an endless one waits for "O:0".
TEST(DeviceSimProtocol, FinitePulseTrainEndsByItself) {
    Device d{DeviceOptions{}};
    EXPECT_EQ(d.receive("O:40,1000,500,0,0,0,0", 1000), Lines{"B0,1"});
    ASSERT_TRUE(d.nextEventMs().has_value());
    EXPECT_EQ(*d.nextEventMs(), 1500);
    EXPECT_EQ(d.tick(1499), Lines{});
    EXPECT_EQ(d.tick(1500), Lines{"B0,0"});
    EXPECT_FALSE(d.state().pulseRunning);
    EXPECT_FALSE(d.nextEventMs().has_value());

    EXPECT_EQ(d.receive("O:40,996,-1,0,0,0,0", 2000), Lines{"B0,1"});
    EXPECT_FALSE(d.nextEventMs().has_value());
    EXPECT_EQ(d.tick(1000000), Lines{});
    EXPECT_TRUE(d.state().pulseRunning);
}

TEST(DeviceSimProtocol, FieldsAndNumbers) {
    EXPECT_EQ(devicesim::field5(0), "00000");
    EXPECT_EQ(devicesim::field5(4095), "04095");
    EXPECT_EQ(devicesim::field5(123456), "99999");
    EXPECT_EQ(devicesim::field5(-4), "00000");
    EXPECT_EQ(devicesim::parseInt("-12"), -12);
    EXPECT_EQ(devicesim::parseInt("+7"), 7);
    EXPECT_FALSE(devicesim::parseInt(""));
    EXPECT_FALSE(devicesim::parseInt("1.5"));
    EXPECT_FALSE(devicesim::parseInt(" 1"));
    EXPECT_FALSE(devicesim::parseInt("99999999999"));
}
