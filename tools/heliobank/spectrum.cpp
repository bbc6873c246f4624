/*
 * Computes synthetic spectra from settings and LED drive values. acquire clamps the settings,
 * takes noise-free light from lightCounts and the dark level from darkLevel, and adds noise to
 * each scan, clips it and sags it. It then averages the scans and applies dark correction and box
 * smoothing.
 */
#include "spectrum.h"

#include <algorithm>
#include <cmath>

namespace heliobank {

namespace {

constexpr double darkBase = 500.0;    // counts
constexpr double darkPerMs = 0.5;     // dark current, counts per millisecond
constexpr double readNoise = 6.0;     // counts rms per scan
constexpr double nonLinearity = 0.05; // reading falls short by this fraction at full scale

double integrationMs(int us) {
    return us / 1000.0;
}

} // namespace

Settings clamped(Settings s) {
    s.scansToAverage = std::clamp(s.scansToAverage, 1, 1000);
    s.integrationUs = std::clamp(s.integrationUs, 1000, 60000000);
    s.boxWidth = std::clamp(s.boxWidth, 0, 100);
    return s;
}

std::vector<double> wavelengths() {
    std::vector<double> nm(pixelCount);
    for (int i = 0; i < pixelCount; ++i) {
        // Pixel 0 sits at 200 nm and pixel 2047 at 1000 nm, a step of 800/2047, about 0.39 nm.
        nm[i] = firstNm + (lastNm - firstNm) * i / (pixelCount - 1);
    }
    return nm;
}

double darkLevel(int integrationUs) {
    // Only the integration time is set, so clamping acts on it alone; 10000 us gives 500 + 0.5 x
    // 10 = 505 counts.
    return darkBase + darkPerMs * integrationMs(clamped({.integrationUs = integrationUs}).integrationUs);
}

std::vector<double> lightCounts(const Settings& settings, const std::vector<int>& ledPowers) {
    const Settings s = clamped(settings);
    const auto nm = wavelengths();
    std::vector<double> counts(pixelCount, 0.0);
    // Powers beyond the known LEDs are ignored, and LEDs without a power give no light.
    for (std::size_t led = 0; led < std::size(ledLines) && led < ledPowers.size(); ++led) {
        const double drive = std::clamp(ledPowers[led], 0, fullPower) / static_cast<double>(fullPower);
        // Example: LED 0 at 4095 with 10 ms integration peaks at 300 x 1 x 10 = 3000 counts at 450
        // nm.
        const double height = peakCountsPerMs * drive * integrationMs(s.integrationUs);
        // A Gaussian's full width at half maximum is 2.3548 sigma.
        const double sigma = ledLines[led].fwhmNm / 2.3548;
        for (int i = 0; i < pixelCount; ++i) {
            const double d = (nm[i] - ledLines[led].centreNm) / sigma;
            counts[i] += height * std::exp(-0.5 * d * d);
        }
    }
    return counts;
}

std::vector<double> acquire(const Settings& settings, const std::vector<int>& ledPowers, std::mt19937& rng) {
    const Settings s = clamped(settings);
    const auto light = lightCounts(s, ledPowers);
    const double dark = darkLevel(s.integrationUs);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<double> sum(pixelCount, 0.0);
    for (int scan = 0; scan < s.scansToAverage; ++scan) {
        for (int i = 0; i < pixelCount; ++i) {
            const double mean = light[i] + dark;
            // Read noise and shot noise add in variance, with the shot part equal to the mean
            // count.
            double v = mean + unit(rng) * std::sqrt(readNoise * readNoise + mean);
            v = std::clamp(v, 0.0, fullScale);
            // The detector reads high signals short; the correction gives the linear reading back.
            if (!s.nonLinearityCorrection) {
                // At full scale this removes 5 percent, so 65535 reads 62258.25.
                v -= nonLinearity * v * v / fullScale;
            }
            sum[i] += v;
        }
    }
    for (auto& v : sum) {
        v /= s.scansToAverage;
        if (s.darkCorrection) {
            // Dark subtraction follows averaging, so pixels without light can end slightly below
            // zero.
            v -= dark;
        }
    }
    if (s.boxWidth == 0) {
        return sum;
    }
    std::vector<double> smooth(pixelCount);
    for (int i = 0; i < pixelCount; ++i) {
        // The window shrinks at the edges: with box width 2, pixel 0 averages pixels 0 to 2.
        const int lo = std::max(0, i - s.boxWidth);
        const int hi = std::min(pixelCount - 1, i + s.boxWidth);
        double total = 0.0;
        for (int k = lo; k <= hi; ++k) {
            total += sum[k];
        }
        smooth[i] = total / (hi - lo + 1);
    }
    return smooth;
}

} // namespace heliobank
