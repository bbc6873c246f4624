#pragma once
// The light source's side of the serial protocol, free of any I/O: a received command line goes in,
// the reply lines come out, and the device keeps the state that the commands set. Times are
// milliseconds on the caller's monotonic clock; the caller decides when lines actually go out.
//
// Reply lines are returned as bare text; wire.h adds the line end and the wire faults.
// Threads: a Device belongs to one thread at a time; it has no locks.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim {

inline constexpr int maxLeds = 32;
inline constexpr int maxPower = 4095;
inline constexpr int maxIntensity = 1023;
inline constexpr int pulseParameterCount = 7;

// What the device is and the behaviour faults that change what it answers.
struct DeviceOptions {
    int ledCount = 4;
    bool photoSensor = true;
    std::string firmware = "3.1";       // no "_": the LED count must stay the third "_" field
    std::string hardwareRevision = "0"; // no "_" either
    std::string product = "Tavenholt LED Light Source";
    bool silent = false;         // answers nothing at all
    int junkReplies = 0;         // the first N lines the device would send are "ERR" instead
    int64_t junkMs = 0;          // every line sent within T ms of the first received line is "ERR"
    double floodPerSecond = 0.0; // unsolicited data lines per second, from one interval after the
                                 // answer to V:0 until I:; 0 = none
};

// Everything the commands set. Vectors of LED values always hold one entry per LED.
struct DeviceState {
    std::vector<int> power;                       // P: drive value per LED, 0..4095
    std::vector<int> intensity;                   // I: current level per LED, 0..1023
    std::vector<int> gain{1};                     // G: values as sent; the last one is the sensor gain code
    std::array<int, pulseParameterCount> pulse{}; // O: the pulse generator's seven parameters
    bool pulseRunning = false;
    int64_t pulseEndsMs = -1;                   // end of a finite pulse train, -1 while endless or stopped
    int expose = 0;                             // E: expose time
    std::vector<int> m;                         // M: values of the last M command
    int y = 0;                                  // Y: 0 = the PC has control, 1 = the local controls have it
    int z = 0;                                  // Z
    std::map<std::string, std::string> oneTime; // J: key -> value
    long watchdog = 0;                          // W letters received
    long lines = 0;                             // command lines received
    long unknown = 0;                           // lines that are no command of this device
    std::string lastUnknown;
};

class Device {
public:
    explicit Device(DeviceOptions options);

    // One received line, without its line feed (a carriage return before it is allowed). Returns the
    // reply lines in the order they go out; an unknown or malformed line is recorded and answered
    // with nothing.
    std::vector<std::string> receive(std::string_view line, int64_t nowMs);

    // Lines the device sends by itself up to nowMs: the end of a finite pulse train, the flood
    // (which runs from the identification reply on until the program lets go with "I:").
    std::vector<std::string> tick(int64_t nowMs);

    // When tick() next has something to do; nullopt when nothing is scheduled.
    std::optional<int64_t> nextEventMs() const;

    const DeviceState& state() const { return state_; }
    const DeviceOptions& options() const { return options_; }

    // The reply texts, as the device forms them.
    std::string identificationLine() const; // V0<firmware>_<revision>_<leds>
    std::string productLine() const;        // V1<product>
    std::string photoSensorLine() const;    // V2<0|1>
    std::string dataLine() const;           // D<dac>,<sensor>,<gain code>,
    int dacValue() const;
    int sensorValue() const;
    int gainCode() const;

    // The state as key=value lines (format in tools/devicesim/README.md).
    std::string stateText() const;

private:
    std::vector<std::string> handle(std::string_view line, int64_t nowMs);
    std::vector<std::string> send(std::vector<std::string> lines, int64_t nowMs);
    void recordUnknown(std::string_view line);

    DeviceOptions options_;
    DeviceState state_;
    int junkSent_ = 0;
    int64_t firstLineMs_ = -1;
    bool flooding_ = false; // the device has identified itself and the flood runs
    double nextFloodMs_ = 0.0;
};

// Five-character field as in the data replies: the value clamped to 0..99999, zero-padded.
std::string field5(int value);

// Parses a decimal integer with an optional sign; nullopt for anything else (also empty text).
std::optional<int> parseInt(std::string_view text);

} // namespace devicesim
