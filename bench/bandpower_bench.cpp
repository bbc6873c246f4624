// Band power over stored spectra.
//
// Without --folder: Google Benchmark cases over 1,000 spectrum files of 2,000 points written into a
// temporary folder, each read back within 250..700 nm and summed over 495..505 nm; each iteration is
// one press of "Calculate" on the chosen files.
//
// With --folder DIR: "Calculate" over the files of an existing folder (its entries sorted by name,
// byte order), the chosen-file source, channel 0. Prints the normalised sums as "i value" lines on
// standard output, values in the shortest text that reads back to the same double (the form of
// Python's repr), and the time of each press of "Calculate" on standard error, so that the output
// can be diffed against another implementation of the same rule on the same folder.
#include "envelop.h"
#include "logfile.h"
#include "spectrumparamters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kPoints = 2000;

// Replaces the chosen-file list in LogWork with copies of the given names. Slots are filled from
// whatever chosenCount holds after LogFile_FreeList, so the list starts at slot 0 only if that
// call leaves the count at zero.
void chooseFiles(const std::vector<std::string>& names) {
    LogFile_FreeList(&LogWork);
    // calloc zero-fills one slot more than there are names, so a null pointer always follows the
    // last name.
    LogWork.chosenFiles = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
    for (const std::string& name : names) {
        LogWork.chosenFiles[LogWork.chosenCount++] = strdup(name.c_str());
    }
}

struct Files {
    Files() {
        // The process id in the folder name keeps two benchmark processes running at the same time
        // from writing into one folder.
        folder = fs::temp_directory_path() / ("bandpower_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::vector<double> x(kPoints), y(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            // The points run from 200.0 to 999.6 nm in steps of 0.4, so 250 nm falls on point 125
            // and 700 nm on point 1250.
            x[i] = 200.0 + 0.4 * i;
        }
        std::vector<std::string> names;
        for (int f = 0; f < kFiles; ++f) {
            for (int i = 0; i < kPoints; ++i) {
                // The ripple i % 97 repeats every 97 points and the offset f shifts each file by
                // one, so neighbouring files give different sums; for example, file 3 at point 100
                // holds 1000 + 3 + 3 = 1006.
                y[i] = 1000.0 + f + (i % 97);
            }
            const std::string name = (folder / ("s_" + std::to_string(f) + "_0.csv")).string();
            LogFile_OpenWriteDouble(&LogWork, x.data(), y.data(), kPoints, name.c_str(), 250, 700);
            names.push_back(name);
        }
        chooseFiles(names);
    }
    // The list is freed before the folder is removed. Because the object is a function-local
    // static, this runs at program exit, not after each case.
    ~Files() {
        LogFile_FreeList(&LogWork);
        fs::remove_all(folder);
    }
    fs::path folder;
};

void BM_BandPowerOverChosenFiles(benchmark::State& state) {
    // Static, so the 1,000 files are written once, on the first run of this case and before the
    // timed loop; later runs reuse them.
    static Files files;
    for (auto _ : state) {
        // Each iteration is one full "Calculate" over every chosen file. The result is not kept.
        Envelop_CalculatePower(0, &SpectrumParam, 500, 10, 0, 0);
    }
    // Items are iterations times files, so the report's rate is files per second.
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BandPowerOverChosenFiles)->Unit(benchmark::kMillisecond);

void BM_BandSumOfOneSpectrum(benchmark::State& state) {
    std::vector<double> x(kPoints), y(kPoints, 1.0);
    for (int i = 0; i < kPoints; ++i) {
        x[i] = 200.0 + 0.4 * i;
    }
    for (auto _ : state) {
        // DoNotOptimize keeps the result observed, so the compiler cannot drop the call as unused.
        benchmark::DoNotOptimize(Envelop_CalculateSumYFromTo(x.data(), y.data(), 500, 5, kPoints));
    }
}
BENCHMARK(BM_BandSumOfOneSpectrum);

// The shortest text that reads back to v, laid out as Python's repr lays out a float: positional
// with at least one decimal for decimal exponents -4 to 15, else d.ddde+XX.
std::string roundTrip(double v) {
    // A negative NaN also prints as "nan", because its sign is not checked.
    if (std::isnan(v)) {
        return "nan";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-inf" : "inf";
    }
    char buf[64];
    // With no precision given, to_chars writes the shortest digits that read back to v; for
    // example, 1234.5 becomes "1.2345e+03". 64 bytes exceeds the longest such text.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, end);
    const std::size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    // Reads the signed exponent after 'e', so "+03" gives 3.
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const bool negative = mantissa[0] == '-';
    if (negative) {
        mantissa.erase(0, 1);
    }
    // Keeps only the significant digits, without sign or point: "12345" for 1234.5.
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string out = negative ? "-" : "";
    // Exponents -4 to 15 cover magnitudes from 1e-4 up to, but not including, 1e16, the range
    // Python prints positionally.
    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1; // digits before the decimal point
        // Example: 0.00012 has digits "12" and exponent -4, so point is -3 and the text is "0." +
        // "000" + "12" = "0.00012".
        if (point <= 0) {
            out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            // Example: 1200 has digits "12" and exponent 3, so point is 4 and the text is "12" +
            // "00" + ".0" = "1200.0".
            out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
        } else {
            // Example: 1234.5 has point 4, giving "1234" + "." + "5".
            out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    // A single digit gets no point, so 1e20 prints "1e+20" and 1.5e20 prints "1.5e+20".
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += "." + digits.substr(1);
    }
    char exp[16];
    // The exponent is padded to at least two digits, as in "1e-05", while "1e+300" keeps all
    // three.
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp;
}

void usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: bench_bandpower [Google Benchmark options]\n"
                 "       bench_bandpower --folder DIR [--centre NM] [--width NM] [--repeat R] [--threads T]\n"
                 "\n"
                 "--folder DIR   run \"Calculate\" over the spectrum files in DIR (its entries sorted by\n"
                 "               name) as the chosen files of channel 0; print the normalised sums as\n"
                 "               \"i value\" lines (round-trip values) on standard output and the time\n"
                 "               of each run on standard error\n"
                 "-c, --centre NM  centre wavelength (default 450)\n"
                 "-w, --width NM   band width (default 10): the band is centre +- width/2\n"
                 "--repeat R     run \"Calculate\" R times (default 1); the sums printed are the last run's\n"
                 "--threads T    threads that read the files (default 0: chosen by the number of files)\n"
                 "\n"
                 "Without --folder the Google Benchmark cases run; --help lists their options too.\n");
}

// Consumes the next argument as a whole decimal int and advances *i past it. It fails on a missing
// value, trailing characters, a leading '+' or space (which from_chars rejects), or out-of-range
// text.
bool intArgument(int argc, char** argv, int* i, int* value) {
    if (*i + 1 >= argc) {
        std::fprintf(stderr, "bench_bandpower: %s needs a value\n", argv[*i]);
        return false;
    }
    const char* text = argv[++*i];
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), *value);
    if (ec != std::errc() || *end != '\0') {
        std::fprintf(stderr, "bench_bandpower: %s is not a number: %s\n", argv[*i - 1], text);
        return false;
    }
    return true;
}

int runOverFolder(const std::string& folder, int centre, int width, int repeat, int threads) {
    std::error_code error;
    std::vector<std::string> names;
    // The error_code overloads keep the listing from throwing; the first error ends the loop, and
    // the check below then returns 1.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().string());
    }
    if (error) {
        std::fprintf(stderr, "bench_bandpower: cannot list %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    std::sort(names.begin(), names.end()); // byte order of the whole path, the same folder for all
    chooseFiles(names);
    std::vector<double> times;
    std::vector<double> sums;
    for (int r = 0; r < repeat; ++r) {
        const auto start = std::chrono::steady_clock::now();
        // With threads 0, the timing covers only the button's call. Otherwise each timed run calls
        // Envelop_BandPowers with the given thread count, and its result is what gets printed.
        if (threads == 0) {
            Envelop_CalculatePower(0, &SpectrumParam, centre, width, 0, 0); // the button's own call
        } else {
            sums = Envelop_BandPowers(&SpectrumParam, centre, width, 0, 0, static_cast<unsigned>(threads));
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (threads == 0) {
        // Runs once more, after and outside the timed runs, only to obtain the sums that are
        // printed.
        sums = Envelop_BandPowers(&SpectrumParam, centre, width, 0, 0, 0); // what the last run plotted
    }
    std::string out;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // The printed index counts from 1.
        out += std::to_string(i + 1) + " " + roundTrip(sums[i]) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The median is element size/2 of the sorted times, the upper middle value for an even count;
    // with 4 runs it is index 2. times is never empty here, because main accepts only repeat > 0.
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::fprintf(stderr,
                 "files %zu, sums %zu, threads %s; calculate ms: median %.2f min %.2f of %d:", names.size(),
                 sums.size(), threads == 0 ? "auto" : std::to_string(threads).c_str(),
                 sorted[sorted.size() / 2], sorted.front(), repeat);
    for (double t : times) {
        std::fprintf(stderr, " %.2f", t);
    }
    std::fprintf(stderr, "\n");
    // The list is freed only on success; the listing-error return above exits before chooseFiles
    // was called.
    LogFile_FreeList(&LogWork);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    int centre = 450;
    int width = 10;
    int repeat = 1;
    int threads = 0;
    bool help = false;
    // rest collects argv[0] and every argument not recognised here, for benchmark::Initialize to
    // parse as its own options.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = true;
        if (arg == "--folder") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_bandpower: --folder needs a folder\n");
                return 2;
            }
            folder = argv[++i];
        } else if (arg == "-c" || arg == "--centre") {
            ok = intArgument(argc, argv, &i, &centre);
        } else if (arg == "-w" || arg == "--width") {
            ok = intArgument(argc, argv, &i, &width);
        } else if (arg == "--repeat") {
            // A repeat of zero or below fails like a malformed number: usage goes to stderr and
            // the exit code is 2.
            ok = intArgument(argc, argv, &i, &repeat) && repeat > 0;
        } else if (arg == "--threads") {
            ok = intArgument(argc, argv, &i, &threads) && threads >= 0;
        } else {
            // --help is both remembered and passed on, so our usage prints first and then Google
            // Benchmark's own option list.
            help = help || arg == "--help" || arg == "-h";
            rest.push_back(argv[i]);
        }
        if (!ok) {
            usage(stderr);
            return 2;
        }
    }
    if (help) {
        usage(stdout);
        // Flushed so that this usage text is already out before Google Benchmark writes its help.
        std::fflush(stdout);
    }
    // --help wins over --folder: the folder is not run, and control falls through to the benchmark
    // path.
    if (!folder.empty() && !help) {
        return runOverFolder(folder, centre, width, repeat, threads);
    }
    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
