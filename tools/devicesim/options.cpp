/*
 * Turns the simulator's command-line words into a SimOptions value or an error message, and holds
 * the usage text. parseOptions builds two tables: one for options that take a value and one for
 * bare flags. Each table maps a name to a lambda that checks the value and stores it. Whole-number
 * options write into int64_t locals, which are copied into the options only after every word has
 * parsed. The first unknown name, missing value or rejected value ends parsing with a message and
 * no options; a repeated option keeps its last value.
 */
#include "devicesim/options.h"

#include <charconv>
#include <functional>
#include <map>

namespace devicesim {

namespace {

// Accepts only when from_chars consumes the whole text and the number lies in [lo, hi]. "12abc", "
// 12", "+5" and "" all give nullopt, as does a number too large for int64_t, which from_chars
// reports as out of range.
std::optional<int64_t> parseWhole(const std::string& text, int64_t lo, int64_t hi) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

// Same whole-text rule for a decimal rate. The test is written as !(v > 0.0) so that a NaN read
// from "nan" fails along with zero and negatives. "0.5" passes; "1e5" is above 10000 and fails.
std::optional<double> parseRate(const std::string& text) {
    double v = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(v > 0.0) || v > 10000.0) {
        return std::nullopt;
    }
    return v;
}

// True when every byte is printable ASCII, 0x20 to 0x7e. Bytes are compared unsigned, so those of
// 0x80 and above fail rather than reading as negative. An empty string passes.
bool isLineText(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            return false;
        }
    }
    return true;
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    SimOptions o;
    using Setter = std::function<std::string(const std::string&)>; // returns an error, empty when fine
    // Builds a setter that parses into a local held by reference; the locals live as long as the
    // tables holding these setters. With the loop's additions a rejection reads: --com expects a
    // whole number from 1 to 255 (got "0").
    auto whole = [](int64_t& target, int64_t lo, int64_t hi) -> Setter {
        return [&target, lo, hi](const std::string& v) {
            auto n = parseWhole(v, lo, hi);
            if (!n) {
                return "expects a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            }
            target = *n;
            return std::string();
        };
    };
    // After the loop each local is copied into its field whether or not its option appeared, so
    // its starting value is the default. leds and garbagePercent start from the SimOptions values,
    // closeAfter from -1 (no close time), and the rest from 0.
    int64_t leds = o.device.ledCount, junk = 0, junkMs = 0, padTo = 0, com = 0, closeAfter = -1, delay = 0,
            garbagePercent = o.wire.garbagePercent, baud = 0;
    const std::map<std::string, Setter> withValue = {
        {"--leds", whole(leds, 0, maxLeds)},
        {"--junk", whole(junk, 1, 1000000)},
        {"--junk-ms", whole(junkMs, 1, 3600000)},
        {"--long-lines", whole(padTo, 101, 100000)},
        {"--com", whole(com, 1, 255)},
        {"--close-after", whole(closeAfter, 0, 86400000)},
        {"--reply-delay", whole(delay, 1, 60000)},
        {"--baud", whole(baud, 300, 4000000)},
        {"--flood",
         [&o](const std::string& v) {
             auto r = parseRate(v);
             if (!r) {
                 return std::string("expects lines per second, above 0 and at most 10000");
             }
             o.device.floodPerSecond = *r;
             return std::string();
         }},
        {"--garbage-percent", whole(garbagePercent, 1, 100)},
        {"--garbage",
         [&o](const std::string& v) {
             // Static, so the table is built once on first use. An unlisted kind, including a
             // different case such as "LF", is rejected.
             static const std::map<std::string, Garbage> kinds = {{"controls", Garbage::Controls},
                                                                  {"lf", Garbage::Lf},
                                                                  {"cr", Garbage::Cr},
                                                                  {"xoff", Garbage::Xoff}};
             auto k = kinds.find(v);
             if (k == kinds.end()) {
                 return std::string("expects controls, lf, cr or xoff");
             }
             o.wire.garbage = k->second;
             return std::string();
         }},
        {"--eol",
         [&o](const std::string& v) {
             if (v == "lfcr") {
                 o.wire.lineEnd = LineEnd::LfCr;
             } else if (v == "crlf") {
                 o.wire.lineEnd = LineEnd::CrLf;
             } else if (v == "lf") {
                 o.wire.lineEnd = LineEnd::Lf;
             } else {
                 return std::string("expects lfcr, crlf or lf");
             }
             return std::string();
         }},
        {"--firmware",
         [&o](const std::string& v) {
             // Firmware and revision refuse an empty value and any "_", besides needing printable
             // ASCII.
             if (v.empty() || v.find('_') != std::string::npos || !isLineText(v)) {
                 return std::string("expects printable text without \"_\"");
             }
             o.device.firmware = v;
             return std::string();
         }},
        {"--revision",
         [&o](const std::string& v) {
             if (v.empty() || v.find('_') != std::string::npos || !isLineText(v)) {
                 return std::string("expects printable text without \"_\"");
             }
             o.device.hardwareRevision = v;
             return std::string();
         }},
        {"--product",
         [&o](const std::string& v) {
             // Only the printable check applies here, so an empty product name is accepted.
             if (!isLineText(v)) {
                 return std::string("expects printable text");
             }
             o.device.product = v;
             return std::string();
         }},
        {"--device",
         [&o](const std::string& v) { return (o.devicePath = v).empty() ? "expects a path" : ""; }},
        {"--transcript",
         [&o](const std::string& v) { return (o.transcriptPath = v).empty() ? "expects a path" : ""; }},
        {"--sent", [&o](const std::string& v) { return (o.sentPath = v).empty() ? "expects a path" : ""; }},
        {"--state", [&o](const std::string& v) { return (o.statePath = v).empty() ? "expects a path" : ""; }},
    };
    // Flags take no value. A flag written with "=value" is not run here; it is looked up among the
    // value options, where it is not found and is reported as unknown.
    const std::map<std::string, std::function<void()>> flags = {
        {"--no-photosensor", [&o] { o.device.photoSensor = false; }},
        {"--silent", [&o] { o.device.silent = true; }},
        {"--bit7", [&o] { o.wire.setBit7 = true; }},
        {"--help", [&o] { o.help = true; }},
        {"-h", [&o] { o.help = true; }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only words starting with "--" are split at their first '='. "--leds=3" gives name
        // "--leds" and value "3", while "-h=1" stays whole and is unknown. An empty text after '='
        // still counts as a value and goes to the setter.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (auto f = flags.find(name); f != flags.end() && !inlineValue) {
            f->second();
            continue;
        }
        auto s = withValue.find(name);
        if (s == withValue.end()) {
            return {std::nullopt, "unknown option " + args[i]};
        }
        if (!inlineValue && i + 1 >= args.size()) {
            return {std::nullopt, name + " needs a value"};
        }
        // The next word is taken as the value whatever it looks like. "--leds --silent" hands
        // "--silent" to the --leds setter, which rejects it, so --silent is never run as a flag.
        const std::string value = inlineValue ? *inlineValue : args[++i];
        if (auto err = s->second(value); !err.empty()) {
            return {std::nullopt, name + " " + err + " (got \"" + value + "\")"};
        }
    }
    // Only closeAfter and junkMs stay 64-bit; the other table bounds, up to 4000000 for --baud,
    // fit in int.
    o.device.ledCount = static_cast<int>(leds);
    o.device.junkReplies = static_cast<int>(junk);
    o.device.junkMs = junkMs;
    o.wire.padTo = static_cast<int>(padTo);
    o.wire.garbagePercent = static_cast<int>(garbagePercent);
    o.comNumber = static_cast<int>(com);
    o.closeAfterMs = closeAfter;
    o.replyDelayMs = static_cast<int>(delay);
    o.baud = static_cast<int>(baud);
    return {o, {}};
}

// One raw string literal, so its line breaks and quotes print exactly as written; it ends with a
// newline.
std::string usageText() {
    return R"(Usage: devicesim [options]
Plays the LED light source on a new pseudo-terminal (or on --device) until SIGTERM or SIGINT.
Standard output: the device path on the first line; with --com N the ORRISDECK_PORTS entry
"COMN=<path>" on the second.

  --device PATH       open this serial device instead of creating a pseudo-terminal
  --com N             also print the ORRISDECK_PORTS entry for COM N (1..255)
  --transcript FILE   write every received line with its time stamp to FILE
  --sent FILE         write every line sent with its time stamp to FILE
  --state FILE        keep the device state in FILE (key=value, rewritten on each change)
  --leds N            number of LEDs reported by the identification (0..32, default 4)
  --no-photosensor    report no photo sensor (V2 answers 0, the light sensor reads 0)
  --firmware TEXT     firmware version in the identification (default 3.1, no "_")
  --revision TEXT     hardware revision in the identification (default 0, no "_")
  --product TEXT      product name answered to V:1
Faults:
  --silent            answer nothing
  --junk N            send "ERR" in place of the first N lines
  --junk-ms T         send "ERR" in place of every line within T ms of the first received line
  --flood RATE        send data lines by itself, RATE lines per second, once it has answered
                      V:0 (until I:)
  --bit7              set bit 7 on every byte of the text of each line
  --long-lines LEN    pad every line with '.' to LEN characters (101 or more)
  --eol lfcr|crlf|lf  line end of the lines sent (default lfcr: LF then CR)
  --garbage KIND      spoil some lines sent: controls (a run of control bytes), lf (a bare LF),
                      cr (a bare CR) or xoff (an XOFF byte) in place of text from the line's middle on
  --garbage-percent P the share of lines spoilt, 1..100 (default 2: every 50th line)
  --reply-delay MS    send every line MS milliseconds late
  --close-after MS    close the line and end MS milliseconds after start
  --baud RATE         send no faster than a serial line at RATE baud carries bytes (10 bits each,
                      300..4000000), a millisecond's worth at a time, as a serial adapter hands
                      them on (default: as fast as the program takes them)
Sources the control program's main panels are made for (scripts/run.sh --panel NAME plays them):
  Morrowick.uir, Morrowick-QELD.UIR  --leds 1 (one LED, photo sensor)
  DINAMIC_LEDS.uir                   --no-photosensor, any number of LEDs
  Sindervale.UIR                     --leds 3 (its three channels)
  MAINUISPECTRA.UIR                  --leds 2 (its two LEDs, a peak each in the spectrum)
  DOLMARIN.UIR, TESTOPTIONS.UIR      any (run.sh: --leds 1 and --leds 2, --no-photosensor)
)";
}

} // namespace devicesim
