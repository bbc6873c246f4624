// The spectrometer library stand-in, loaded the way the control program loads it: dlopen, then the
// seven functions looked up by name.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Fn = int (*)();
using InitFn = int (*)(int, int, int, int, int);
using GraphFn = int (*)(double**, double**, int*);

// Wavelengths and counts copied out of one acquisition, so they outlive the library's arrays;
// nm[i] and counts[i] belong to the same pixel.
struct Spectrum {
    std::vector<double> nm, counts;

    // Highest count among pixels less than 3 nm from centre; when no pixel lies that close, the
    // -1e9 starting value comes back.
    double maxNear(double centre) const {
        double m = -1e9;
        for (std::size_t i = 0; i < nm.size(); ++i) {
            if (std::abs(nm[i] - centre) < 3) {
                m = std::max(m, counts[i]);
            }
        }
        return m;
    }
    // Mean and spread over 800..1000 nm, where no LED shines.
    double mean() const { return stats().first; }
    double spread() const { return stats().second; }
    // One pass gives the mean and the population standard deviation, as the root of the mean
    // square minus the squared mean; the max with zero keeps rounding from handing sqrt a tiny
    // negative value.
    std::pair<double, double> stats() const {
        double sum = 0, sq = 0;
        int n = 0;
        for (std::size_t i = 0; i < nm.size(); ++i) {
            if (nm[i] > 800) {
                sum += counts[i];
                sq += counts[i] * counts[i];
                ++n;
            }
        }
        const double m = sum / n;
        return {m, std::sqrt(std::max(0.0, sq / n - m * m))};
    }
};

class Heliobank : public ::testing::Test {
protected:
    // Loads the library once per suite from the folder in ORRIS_APP_DIR, and RTLD_NOW resolves
    // every symbol at load. A failed ASSERT only returns from this function, which leaves lib
    // null, so every test then stops in SetUp.
    static void SetUpTestSuite() {
        const char* appDir = std::getenv("ORRIS_APP_DIR");
        ASSERT_NE(appDir, nullptr);
        lib = ::dlopen((std::string(appDir) + "/libHeliobank.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
    }
    static void TearDownTestSuite() {
        if (lib) {
            ::dlclose(lib);
        }
        lib = nullptr;
    }
    // Looks the name up at each call; a name that the library does not export yields a null
    // pointer.
    template <typename F> static F fn(const char* name) { return reinterpret_cast<F>(::dlsym(lib, name)); }

    // Each test starts with INIT and Open both returning 1 and with a new empty state file; the
    // library is pointed at that file only once setPowers sets ORRIS_SIM_STATE.
    void SetUp() override {
        ASSERT_NE(lib, nullptr);
        char tmpl[] = "/tmp/heliobank_state_XXXXXX";
        int fd = ::mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ::close(fd);
        statePath_ = tmpl;
        ASSERT_EQ(fn<Fn>("Tarnwell_INIT")(), 1);
        ASSERT_EQ(fn<Fn>("Tarnwell_Open")(), 1);
    }
    // Releases any arrays a test left behind, closes the device and unsets ORRIS_SIM_STATE, so the
    // next test starts with no state file.
    void TearDown() override {
        fn<Fn>("Tarnwell_FreeGraph")();
        fn<Fn>("Tarnwell_Close")();
        ::unsetenv("ORRIS_SIM_STATE");
        ::unlink(statePath_.c_str());
    }

    void setPowers(const std::string& powers) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // variable names the file. powers is a comma list with one value per LED, such as
        // 2047,4095.
        std::ofstream(statePath_) << "leds=2\npower=" << powers << "\npulse.running=0\n";
        ::setenv("ORRIS_SIM_STATE", statePath_.c_str(), 1);
    }

    // SpectrumInit takes, in this order, dark correction, scan count, non-linearity correction,
    // integration time in microseconds and box width. The arrays are copied before FreeGraph
    // releases them.
    static Spectrum take(int dark, int scans, int nonLinear, int integrationUs, int box) {
        fn<InitFn>("Tarnwell_SpectrumInit")(dark, scans, nonLinear, integrationUs, box);
        EXPECT_EQ(fn<Fn>("Tarnwell_GetSpectrum")(), 1);
        double* nm = nullptr;
        double* counts = nullptr;
        int n = 0;
        EXPECT_EQ(fn<GraphFn>("Tarnwell_GetScannedGraph")(&nm, &counts, &n), 1);
        Spectrum s{std::vector<double>(nm, nm + n), std::vector<double>(counts, counts + n)};
        fn<Fn>("Tarnwell_FreeGraph")();
        return s;
    }

    static void* lib;
    std::string statePath_;
};

void* Heliobank::lib = nullptr;

} // namespace

TEST_F(Heliobank, ExportsTheSevenFunctions) {
    for (const char* name : {"Tarnwell_INIT", "Tarnwell_Open", "Tarnwell_Close", "Tarnwell_SpectrumInit",
                             "Tarnwell_GetSpectrum", "Tarnwell_GetScannedGraph", "Tarnwell_FreeGraph"}) {
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    }
    // Nothing of the inside is exported.
    EXPECT_EQ(::dlsym(lib, "_ZN9heliobank9darkLevelEi"), nullptr);
}

TEST_F(Heliobank, WavelengthsAscendOverTheDetectorRange) {
    const Spectrum s = take(1, 1, 1, 10000, 0);
    ASSERT_EQ(s.nm.size(), 2048U);
    EXPECT_NEAR(s.nm.front(), 200.0, 1e-9);
    EXPECT_NEAR(s.nm.back(), 1000.0, 1e-9);
    // With less_equal as the order, two equal neighbours count as out of order, so this check
    // demands strictly rising wavelengths.
    EXPECT_TRUE(std::is_sorted(s.nm.begin(), s.nm.end(), std::less_equal<>()));
}

TEST_F(Heliobank, PeaksFollowTheLedPowersInTheStateFile) {
    struct Case {
        const char* powers;
        double at450, at630; // expected peak heights, dark corrected, 100 ms
    };
    // Heights scale with power: 4095 gives 30000 counts, so 2047 gives about 15000 and 1024 about
    // 7500. The tolerance of 5% plus 60 counts is ±1560 at 30000 and ±60 at zero.
    const Case cases[] = {
        {"4095,0", 30000, 0},
        {"0,4095", 0, 30000},
        {"2047,4095", 15000, 30000},
        {"1024,0,4095,4095", 7500, 0}, // LEDs beyond the first two shine outside the detector's view
        {"0,0", 0, 0},
    };
    for (const auto& c : cases) {
        setPowers(c.powers);
        const Spectrum s = take(1, 4, 1, 100000, 0);
        EXPECT_NEAR(s.maxNear(450), c.at450, 0.05 * c.at450 + 60) << c.powers;
        EXPECT_NEAR(s.maxNear(630), c.at630, 0.05 * c.at630 + 60) << c.powers;
    }
}

TEST_F(Heliobank, WithoutTheStateFileNoLedGivesLight) {
    // The first pass runs with ORRIS_SIM_STATE unset, as TearDown leaves it; the second names a
    // file that does not exist.
    for (bool missingFile : {false, true}) {
        if (missingFile) {
            ::setenv("ORRIS_SIM_STATE", "/nonexistent/state.txt", 1);
        }
        const Spectrum s = take(1, 1, 1, 100000, 0);
        EXPECT_LT(s.maxNear(450), 100);
        EXPECT_LT(s.maxNear(630), 100);
    }
}

TEST_F(Heliobank, DarkCorrectionRemovesTheOffset) {
    const Spectrum raw = take(0, 4, 1, 10000, 0);
    const Spectrum corrected = take(1, 4, 1, 10000, 0);
    EXPECT_NEAR(raw.mean(), 505, 5);
    EXPECT_NEAR(corrected.mean(), 0, 5);
}

TEST_F(Heliobank, IntegrationScalesAndAveragingAndBoxWidthSmooth) {
    setPowers("4095,0");
    EXPECT_NEAR(take(1, 4, 1, 40000, 0).maxNear(450) / take(1, 4, 1, 20000, 0).maxNear(450), 2.0, 0.1);
    const double oneScan = take(1, 1, 1, 10000, 0).spread();
    // Averaging 16 scans, or a box width of 5, must each bring the dark-region spread below half
    // that of one plain scan.
    EXPECT_LT(take(1, 16, 1, 10000, 0).spread(), 0.5 * oneScan);
    EXPECT_LT(take(1, 1, 1, 10000, 5).spread(), 0.5 * oneScan);
    // Uncorrected, the detector reads high signals short.
    EXPECT_LT(take(1, 4, 0, 200000, 0).maxNear(450), 0.98 * take(1, 4, 1, 200000, 0).maxNear(450));
}

// The arrays of one call stay valid and unchanged through a later acquisition until FreeGraph.
TEST_F(Heliobank, ArraysBelongToTheLibraryUntilFree) {
    setPowers("4095,0");
    fn<InitFn>("Tarnwell_SpectrumInit")(1, 1, 1, 10000, 0);
    fn<Fn>("Tarnwell_GetSpectrum")();
    double *nm1 = nullptr, *v1 = nullptr;
    int n1 = 0;
    ASSERT_EQ(fn<GraphFn>("Tarnwell_GetScannedGraph")(&nm1, &v1, &n1), 1);
    v1[0] = -1.0; // the program subtracts its background in place
    // Copied after the write, so the check below also shows that the library left the -1 in place.
    const std::vector<double> kept(v1, v1 + n1);
    setPowers("0,4095");
    fn<Fn>("Tarnwell_GetSpectrum")();
    double *nm2 = nullptr, *v2 = nullptr;
    int n2 = 0;
    ASSERT_EQ(fn<GraphFn>("Tarnwell_GetScannedGraph")(&nm2, &v2, &n2), 1);
    // A second acquisition with the other LED leaves the first arrays as they were and delivers
    // its counts in a new buffer.
    EXPECT_EQ(std::vector<double>(v1, v1 + n1), kept);
    EXPECT_NE(v1, v2);
    EXPECT_EQ(fn<Fn>("Tarnwell_FreeGraph")(), 1);
    EXPECT_EQ(fn<GraphFn>("Tarnwell_GetScannedGraph")(nullptr, &v2, &n2), 0);
}

TEST_F(Heliobank, AcquiresOnlyWhileOpen) {
    fn<Fn>("Tarnwell_Close")();
    EXPECT_EQ(fn<Fn>("Tarnwell_GetSpectrum")(), 0);
    EXPECT_EQ(fn<Fn>("Tarnwell_Open")(), 1);
    EXPECT_EQ(fn<Fn>("Tarnwell_Open")(), 1); // opening twice is harmless
    EXPECT_EQ(fn<Fn>("Tarnwell_GetSpectrum")(), 1);
}

// The program opens and closes the spectrometer on its user-interface thread while the spectrum
// thread acquires.
TEST_F(Heliobank, OpenAndCloseMayComeFromAnotherThreadDuringAcquisitions) {
    setPowers("4095,4095");
    // Forty acquisitions at 1 ms. A GetScannedGraph that fails because the device was just closed
    // skips the array checks, and FreeGraph runs either way.
    std::thread spectrum([] {
        for (int i = 0; i < 40; ++i) {
            fn<InitFn>("Tarnwell_SpectrumInit")(1, 1, 1, 1000, 1);
            fn<Fn>("Tarnwell_GetSpectrum")();
            double *nm = nullptr, *v = nullptr;
            int n = 0;
            if (fn<GraphFn>("Tarnwell_GetScannedGraph")(&nm, &v, &n) == 1) {
                EXPECT_EQ(n, 2048);
                v[0] = nm[n - 1]; // the arrays are usable
            }
            fn<Fn>("Tarnwell_FreeGraph")();
        }
    });
    // Forty rounds of INIT, Open, about 1 ms open and Close race the acquisitions. Both threads
    // must finish, and every graph delivered must hold 2048 pixels.
    for (int i = 0; i < 40; ++i) {
        fn<Fn>("Tarnwell_INIT")();
        fn<Fn>("Tarnwell_Open")();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fn<Fn>("Tarnwell_Close")();
    }
    spectrum.join();
}
