#pragma once
// The synthetic spectrometer: a 2048-pixel detector over 200..1000 nm that sees two LEDs of the
// light source (LED 0 near 450 nm, LED 1 near 630 nm) as Gaussian peaks whose heights follow their
// drive values, on top of a dark level, with read and shot noise and a 16-bit full scale.
// Threads: plain functions; the caller owns the random generator.

#include <random>
#include <vector>

namespace heliobank {

inline constexpr int pixelCount = 2048;
inline constexpr double firstNm = 200.0;
inline constexpr double lastNm = 1000.0;
inline constexpr double fullScale = 65535.0;
inline constexpr int fullPower = 4095; // LED drive value at full power

struct Settings {
    bool darkCorrection = false;
    int scansToAverage = 1;
    bool nonLinearityCorrection = false;
    int integrationUs = 10000;
    int boxWidth = 0;
};

struct LedLine {
    double centreNm;
    double fwhmNm;
};
inline constexpr LedLine ledLines[] = {{450.0, 20.0}, {630.0, 16.0}};

// Counts per millisecond of integration at a peak of an LED at full power.
inline constexpr double peakCountsPerMs = 300.0;

// Settings brought into the ranges the detector supports.
Settings clamped(Settings s);

// Wavelength of every pixel, ascending.
std::vector<double> wavelengths();

// Mean dark reading for an integration time; what dark correction removes.
double darkLevel(int integrationUs);

// Noise-free light reaching each pixel during one scan (counts, before dark and full scale).
std::vector<double> lightCounts(const Settings& s, const std::vector<int>& ledPowers);

// One acquisition: scansToAverage noisy scans, averaged, then dark correction and box smoothing.
std::vector<double> acquire(const Settings& s, const std::vector<int>& ledPowers, std::mt19937& rng);

} // namespace heliobank
