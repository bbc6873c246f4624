// The library's exported functions over one spectrometer per process.

#include "heliobank.h"

#include "ledstate.h"
#include "spectrum.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Process-wide state behind the exported functions; Tarnwell_GetScannedGraph adds to handedOut,
// and Tarnwell_FreeGraph or destruction deletes each pair of arrays once and empties the list.
struct Spectrometer {
    std::mutex lock; // protects every field below
    bool initialised = false;
    bool open = false;
    heliobank::Settings settings;
    // With a fixed seed, each process draws the same noise sequence from the same sequence of
    // calls.
    std::mt19937 rng{0x5eedU};
    std::vector<double> wavelengths = heliobank::wavelengths();
    std::vector<double> values; // the last spectrum; empty before the first
    struct Handed {
        double* wavelengths;
        double* values;
    };
    std::vector<Handed> handedOut; // arrays given out and not yet freed

    ~Spectrometer() { freeHanded(); }

    void freeHanded() {
        for (auto& h : handedOut) {
            delete[] h.wavelengths;
            delete[] h.values;
        }
        handedOut.clear();
    }
};

// A function-local static is built on first use with thread-safe initialisation and destroyed at
// process exit, which frees any arrays still handed out.
Spectrometer& spectrometer() {
    static Spectrometer s;
    return s;
}

} // namespace

extern "C" {

int Tarnwell_INIT(void) {
    auto& s = spectrometer();
    std::lock_guard guard(s.lock);
    s.initialised = true;
    return 1;
}

int Tarnwell_Open(void) {
    auto& s = spectrometer();
    std::lock_guard guard(s.lock);
    // Open succeeds only after Tarnwell_INIT; Tarnwell_Close clears open but leaves initialised
    // set.
    if (!s.initialised) {
        return 0;
    }
    s.open = true;
    return 1;
}

int Tarnwell_Close(void) {
    auto& s = spectrometer();
    std::lock_guard guard(s.lock);
    s.open = false;
    return 1;
}

int Tarnwell_SpectrumInit(int darkCorrection, int scansToAverage, int nonLinearityCorrection,
                          int integrationTimeUs, int boxWidth) {
    auto& s = spectrometer();
    std::lock_guard guard(s.lock);
    s.settings = heliobank::clamped(
        {darkCorrection != 0, scansToAverage, nonLinearityCorrection != 0, integrationTimeUs, boxWidth});
    return 1;
}

int Tarnwell_GetSpectrum(void) {
    auto& s = spectrometer();
    heliobank::Settings settings;
    {
        std::lock_guard guard(s.lock);
        if (!s.open) {
            return 0;
        }
        // The settings are copied so the lock can be released for the exposure; a
        // Tarnwell_SpectrumInit made meanwhile applies to the next acquisition.
        settings = s.settings;
    }
    // The light seen is the light at the start of the exposure; the exposure itself takes its time.
    const std::vector<int> powers = heliobank::readLedPowers();
    // Widened to 64 bits because the largest settings, 60000000 us times 1000 scans, overflow int.
    std::this_thread::sleep_for(
        std::chrono::microseconds(int64_t{settings.integrationUs} * settings.scansToAverage));
    // Relocked only to store the result, which replaces the last spectrum.
    std::lock_guard guard(s.lock);
    s.values = heliobank::acquire(settings, powers, s.rng);
    return 1;
}

int Tarnwell_GetScannedGraph(double** wavelengths, double** values, int* count) {
    if (!wavelengths || !values || !count) {
        return 0;
    }
    auto& s = spectrometer();
    std::lock_guard guard(s.lock);
    *wavelengths = nullptr;
    *values = nullptr;
    *count = 0;
    // The outputs were cleared first, so on this failure the caller sees null arrays and count 0.
    if (s.values.empty()) {
        return 0;
    }
    const std::size_t n = s.values.size();
    // Each call allocates a fresh pair, so arrays from earlier calls stay valid and unchanged
    // until Tarnwell_FreeGraph.
    Spectrometer::Handed h{new double[n], new double[n]};
    std::copy(s.wavelengths.begin(), s.wavelengths.end(), h.wavelengths);
    std::copy(s.values.begin(), s.values.end(), h.values);
    s.handedOut.push_back(h);
    *wavelengths = h.wavelengths;
    *values = h.values;
    *count = static_cast<int>(n);
    return 1;
}

int Tarnwell_FreeGraph(void) {
    auto& s = spectrometer();
    std::lock_guard guard(s.lock);
    s.freeHanded();
    return 1;
}

} // extern "C"
