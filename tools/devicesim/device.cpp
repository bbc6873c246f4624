/*
 * Turns each received command line into reply lines and state changes, and forms the device's
 * data, identification and state texts from what the commands have set. receive() counts the line
 * and strips its carriage return, hands it to handle() to parse and answer, passes the replies
 * through send() for the silent and junk faults, and starts the flood once the identification has
 * gone out unspoilt. tick() sends what falls due on the clock: the end of a finite pulse train and
 * flood data lines. nextEventMs() tells the caller when tick() next has work. handle() and tick()
 * share state_, flooding_ and nextFloodMs_; send() reads firstLineMs_, which receive() sets.
 */
#include "devicesim/device.h"

#include "devicesim/wire.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace devicesim {

namespace {

// Upper bound of the sensor reading in sensorValue().
constexpr int sensorMax = 65534;
// Light-sensor counts per unit of drive at gain X1: a single LED at full power reads about 1024.
constexpr double sensorPerPower = 0.25;
// Each unit of intensity adds one count at gain X1.
constexpr double sensorPerIntensity = 1.0;

// Gain codes 1..6 of the sensor amplifier; any other code leaves it at X1.
int gainMultiplier(int code) {
    // Code 5, for example, multiplies the light by 48.
    static constexpr int table[] = {1, 2, 4, 8, 48, 96};
    return code >= 1 && code <= 6 ? table[code - 1] : 1;
}

// Empty fields are kept: "1,,2" gives "1", "", "2", and a trailing comma gives an empty last
// field, which parseInts then rejects. Empty text gives no fields at all.
std::vector<std::string_view> splitValues(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) {
        return out;
    }
    std::size_t pos = 0;
    while (true) {
        std::size_t comma = text.find(',', pos);
        out.push_back(
            text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (comma == std::string_view::npos) {
            break;
        }
        pos = comma + 1;
    }
    return out;
}

// All or nothing: one field that is no integer rejects the whole list.
std::optional<std::vector<int>> parseInts(const std::vector<std::string_view>& texts) {
    std::vector<int> out;
    for (auto t : texts) {
        auto v = parseInt(t);
        if (!v) {
            return std::nullopt;
        }
        out.push_back(*v);
    }
    return out;
}

// Each value is followed by a comma, so 'P' with {7, 4095} gives "P00007,04095,"; no values give
// the letter alone.
std::string fieldsLine(char letter, const std::vector<int>& values) {
    std::string out(1, letter);
    for (int v : values) {
        out += field5(v) + ",";
    }
    return out;
}

// {1, 2} gives "1,2"; an empty vector gives an empty string.
std::string joinInts(const std::vector<int>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? "," : "") + std::to_string(values[i]);
    }
    return out;
}

// Keys of the state file must not contain "=".
std::string escapeKey(std::string_view key) {
    // escapeText leaves '=' as it is, so it is replaced after escaping: key "a=b" becomes
    // "a\x3db".
    std::string out;
    for (char c : escapeText(key)) {
        out += c == '=' ? std::string("\\x3d") : std::string(1, c);
    }
    return out;
}

} // namespace

// The clamp keeps the digits at five or fewer: -3 gives "00000", 42 gives "00042", 123456 gives
// "99999".
std::string field5(int value) {
    value = std::clamp(value, 0, 99999);
    std::string digits = std::to_string(value);
    return std::string(5 - digits.size(), '0') + digits;
}

// from_chars accepts a leading '-' but not '+', so a '+' is stripped first; "+" alone then counts
// as empty. Trailing characters and values out of int's range give nullopt.
std::optional<int> parseInt(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

Device::Device(DeviceOptions options) : options_(std::move(options)) {
    options_.ledCount = std::clamp(options_.ledCount, 0, maxLeds);
    state_.power.assign(static_cast<std::size_t>(options_.ledCount), 0);
    state_.intensity.assign(static_cast<std::size_t>(options_.ledCount), 0);
}

// Every line counts, an empty one too. The first line's time starts the junkMs window in send().
std::vector<std::string> Device::receive(std::string_view line, int64_t nowMs) {
    ++state_.lines;
    if (firstLineMs_ < 0) {
        firstLineMs_ = nowMs;
    }
    std::vector<std::string> lines = send(handle(withoutCarriageReturn(line), nowMs), nowMs);
    // The flood waits for the identification to have gone out as itself (not as junk): a data line
    // before it would be the line the program identifies the device by, with no LED count in it.
    if (options_.floodPerSecond > 0.0 && !flooding_ &&
        std::find(lines.begin(), lines.end(), identificationLine()) != lines.end()) {
        flooding_ = true;
        nextFloodMs_ = static_cast<double>(nowMs) + 1000.0 / options_.floodPerSecond;
    }
    return lines;
}

// A single letter is a query; a letter followed by ':' carries comma-separated values. Anything
// else is recorded as unknown.
std::vector<std::string> Device::handle(std::string_view line, int64_t nowMs) {
    if (line.empty()) {
        return {};
    }
    const char letter = line[0];
    if (line.size() == 1) {
        switch (letter) {
        case 'D':
            return {dataLine()};
        case 'W':
            ++state_.watchdog;
            return {};
        case 'P':
            return {fieldsLine('P', state_.power)};
        case 'I':
            return {fieldsLine('I', state_.intensity)};
        case 'G':
            return {fieldsLine('G', state_.gain)};
        case 'Y':
            // The reply inverts the stored value: with y = 0 it reads "Y00001,".
            return {fieldsLine('Y', {state_.y == 0 ? 1 : 0})};
        case 'Z':
            return {fieldsLine('Z', {state_.z})};
        case 'O':
            return {state_.pulseRunning ? "B0,1" : "B0,0"};
        default:
            recordUnknown(line);
            return {};
        }
    }
    if (line[1] != ':') {
        recordUnknown(line);
        return {};
    }
    const auto texts = splitValues(line.substr(2));

    // Values go in key,value pairs; an odd last key is dropped and a repeated key overwrites the
    // earlier value.
    if (letter == 'J') {
        for (std::size_t k = 0; k + 1 < texts.size(); k += 2) {
            state_.oneTime[std::string(texts[k])] = std::string(texts[k + 1]);
        }
        return {};
    }
    if (letter == 'E') {
        // The expose time follows "E:1" directly.
        if (texts.size() == 1 && texts[0].size() > 1 && texts[0][0] == '1') {
            // "E:1250" sets the expose time to 250; "E:1" alone or "E:2..." is unknown.
            if (auto v = parseInt(texts[0].substr(1))) {
                state_.expose = *v;
                return {};
            }
        }
        recordUnknown(line);
        return {};
    }
    if (letter == 'I' && texts.empty()) {
        // The program lets go of the device with "I:": every LED output goes off, and the flood
        // rests until the next program has identified the device.
        std::fill(state_.power.begin(), state_.power.end(), 0);
        std::fill(state_.intensity.begin(), state_.intensity.end(), 0);
        flooding_ = false;
        return {};
    }

    // Only "X:" with no text gives an empty list here, for letters other than I, and that counts
    // as unknown.
    auto values = parseInts(texts);
    if (!values || values->empty()) {
        recordUnknown(line);
        return {};
    }
    const auto& v = *values;
    switch (letter) {
    // Any V value other than a single 0, 1 or 2 falls through to unknown.
    case 'V':
        if (v.size() == 1 && v[0] == 0) {
            return {identificationLine()};
        }
        if (v.size() == 1 && v[0] == 1) {
            return {productLine()};
        }
        if (v.size() == 1 && v[0] == 2) {
            return {photoSensorLine()};
        }
        break;
    case 'P':
        // Values past the LED count are ignored, and LEDs without a value keep theirs. The reply
        // echoes every LED.
        for (std::size_t i = 0; i < v.size() && i < state_.power.size(); ++i) {
            state_.power[i] = std::clamp(v[i], 0, maxPower);
        }
        return {fieldsLine('P', state_.power)};
    case 'I':
        for (std::size_t i = 0; i < v.size() && i < state_.intensity.size(); ++i) {
            state_.intensity[i] = std::clamp(v[i], 0, maxIntensity);
        }
        return {fieldsLine('I', state_.intensity)};
    case 'G':
        // G replaces the whole list; gainCode() reads its last value.
        state_.gain = v;
        return {fieldsLine('G', state_.gain)};
    case 'O':
        if (v.size() == 1 && v[0] == 0) {
            state_.pulseRunning = false;
            state_.pulseEndsMs = -1;
            return {"B0,0"};
        }
        // Parameters not sent keep their earlier values.
        for (std::size_t i = 0; i < v.size() && i < state_.pulse.size(); ++i) {
            state_.pulse[i] = v[i];
        }
        state_.pulseRunning = true;
        state_.pulseEndsMs = -1;
        // A train with a number of pulses ends by itself after number x interval microseconds.
        if (state_.pulse[2] > 0 && state_.pulse[1] > 0) {
            // Worked through: 10 pulses at 1500 us give 15000 us, so the train ends 15 ms on; 1001
            // us rounds up to 2 ms. The product is formed in 64 bits so that large values cannot
            // overflow int.
            const int64_t us = int64_t{state_.pulse[2]} * state_.pulse[1];
            state_.pulseEndsMs = nowMs + (us + 999) / 1000;
        }
        return {"B0,1"};
    case 'M':
        state_.m = v;
        return {};
    case 'Y':
        if (v.size() == 1) {
            state_.y = v[0];
            return {fieldsLine('Y', {state_.y == 0 ? 1 : 0})};
        }
        break;
    case 'Z':
        if (v.size() == 1) {
            state_.z = v[0];
            return {fieldsLine('Z', {state_.z})};
        }
        break;
    default:
        break;
    }
    recordUnknown(line);
    return {};
}

// The pulse end comes before the flood lines; all lines go through send(), so the silent and junk
// faults apply to them too.
std::vector<std::string> Device::tick(int64_t nowMs) {
    std::vector<std::string> lines;
    if (state_.pulseRunning && state_.pulseEndsMs >= 0 && nowMs >= state_.pulseEndsMs) {
        state_.pulseRunning = false;
        state_.pulseEndsMs = -1;
        lines.emplace_back("B0,0");
    }
    if (flooding_) {
        const double interval = 1000.0 / options_.floodPerSecond;
        // After a stall the flood goes on from now rather than sending the whole backlog at once.
        if (static_cast<double>(nowMs) - nextFloodMs_ > 1000.0) {
            nextFloodMs_ = static_cast<double>(nowMs);
        }
        // At 4 lines per second the interval is 250 ms. With nextFloodMs_ at 1000 and now 1600,
        // lines go out for 1000, 1250 and 1500, and the next is due at 1750.
        while (nextFloodMs_ <= static_cast<double>(nowMs)) {
            lines.push_back(dataLine());
            nextFloodMs_ += interval;
        }
    }
    return send(std::move(lines), nowMs);
}

std::optional<int64_t> Device::nextEventMs() const {
    std::optional<int64_t> next;
    if (state_.pulseRunning && state_.pulseEndsMs >= 0) {
        next = state_.pulseEndsMs;
    }
    if (flooding_) {
        // Rounded up, so that a tick() at this time reaches a fractional due time such as 1333.33.
        auto flood = static_cast<int64_t>(std::ceil(nextFloodMs_));
        next = next ? std::min(*next, flood) : flood;
    }
    return next;
}

// Within the time window, a line sent before any line has been received counts as junk as well.
// junkSent_ counts the lines spoilt either way, so time-spoilt lines also use up junkReplies.
std::vector<std::string> Device::send(std::vector<std::string> lines, int64_t nowMs) {
    if (options_.silent) {
        return {};
    }
    for (auto& line : lines) {
        const bool byCount = junkSent_ < options_.junkReplies;
        const bool byTime =
            options_.junkMs > 0 && (firstLineMs_ < 0 || nowMs < firstLineMs_ + options_.junkMs);
        if (byCount || byTime) {
            line = "ERR";
            ++junkSent_;
        }
    }
    return lines;
}

void Device::recordUnknown(std::string_view line) {
    ++state_.unknown;
    state_.lastUnknown = std::string(line);
}

std::string Device::identificationLine() const {
    return "V0" + options_.firmware + "_" + options_.hardwareRevision + "_" +
           std::to_string(options_.ledCount);
}

std::string Device::productLine() const {
    return "V1" + options_.product;
}

std::string Device::photoSensorLine() const {
    return options_.photoSensor ? "V21" : "V20";
}

// The G command never stores an empty list, so the default applies only to an empty list set some
// other way.
int Device::gainCode() const {
    return state_.gain.empty() ? 1 : state_.gain.back();
}

// The first LED's drive; 0 with no LEDs.
int Device::dacValue() const {
    return state_.power.empty() ? 0 : state_.power[0];
}

// Worked through: power {4095, 0, 0, 0}, no intensity and gain code 1 give 1023.75, rounded to
// 1024; code 2 gives 2048, and code 6 gives 98280, which is capped at sensorMax.
int Device::sensorValue() const {
    if (!options_.photoSensor) {
        return 0;
    }
    double light = 0.0;
    for (int p : state_.power) {
        light += p * sensorPerPower;
    }
    for (int i : state_.intensity) {
        light += i * sensorPerIntensity;
    }
    const double counts = std::round(light * gainMultiplier(gainCode()));
    return static_cast<int>(std::min(counts, static_cast<double>(sensorMax)));
}

std::string Device::dataLine() const {
    return "D" + field5(dacValue()) + "," + field5(sensorValue()) + "," + field5(gainCode()) + ",";
}

// Keys come out in a fixed order, and the J entries in the map's key order, each key prefixed with
// "j." and escaped so that no '=' in it can end the key early.
std::string Device::stateText() const {
    const auto& s = state_;
    std::string out;
    auto put = [&out](std::string_view key, const std::string& value) {
        out.append(key);
        out += '=';
        out += value;
        out += '\n';
    };
    put("leds", std::to_string(options_.ledCount));
    put("photosensor", options_.photoSensor ? "1" : "0");
    put("power", joinInts(s.power));
    put("intensity", joinInts(s.intensity));
    put("dac", std::to_string(dacValue()));
    put("sensor", std::to_string(sensorValue()));
    put("gain", joinInts(s.gain));
    put("pulse.running", s.pulseRunning ? "1" : "0");
    put("pulse", joinInts(std::vector<int>(s.pulse.begin(), s.pulse.end())));
    put("expose", std::to_string(s.expose));
    put("m", joinInts(s.m));
    put("y", std::to_string(s.y));
    put("z", std::to_string(s.z));
    for (const auto& [key, value] : s.oneTime) {
        put("j." + escapeKey(key), escapeText(value));
    }
    put("watchdog", std::to_string(s.watchdog));
    put("lines", std::to_string(s.lines));
    put("unknown", std::to_string(s.unknown));
    put("unknown.last", escapeText(s.lastUnknown));
    return out;
}

} // namespace devicesim
