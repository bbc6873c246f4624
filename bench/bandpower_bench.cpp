// Band power over a measurement's worth of stored spectra: 1,000 spectrum files of 2,000 points,
// each read back within 250..700 nm and summed over 495..505 nm. The files are written once into a
// temporary folder; each iteration is one press of "Calculate" on the chosen files.
#include "envelop.h"
#include "logfile.h"
#include "spectrumparamters.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kPoints = 2000;

struct Files {
    Files() {
        folder = fs::temp_directory_path() / ("bandpower_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::vector<double> x(kPoints), y(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            x[i] = 200.0 + 0.4 * i;
        }
        LogWork.chosenFiles = static_cast<char**>(std::calloc(kFiles, sizeof(char*)));
        for (int f = 0; f < kFiles; ++f) {
            for (int i = 0; i < kPoints; ++i) {
                y[i] = 1000.0 + f + (i % 97);
            }
            const std::string name = (folder / ("s_" + std::to_string(f) + "_0.csv")).string();
            LogFile_OpenWriteDouble(&LogWork, x.data(), y.data(), kPoints, name.c_str(), 250, 700);
            LogWork.chosenFiles[LogWork.chosenCount++] = strdup(name.c_str());
        }
    }
    ~Files() {
        LogFile_FreeList(&LogWork);
        fs::remove_all(folder);
    }
    fs::path folder;
};

void BM_BandPowerOverChosenFiles(benchmark::State& state) {
    static Files files;
    for (auto _ : state) {
        Envelop_CalculatePower(0, &SpectrumParam, 500, 10, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BandPowerOverChosenFiles)->Unit(benchmark::kMillisecond);

void BM_BandSumOfOneSpectrum(benchmark::State& state) {
    std::vector<double> x(kPoints), y(kPoints, 1.0);
    for (int i = 0; i < kPoints; ++i) {
        x[i] = 200.0 + 0.4 * i;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Envelop_CalculateSumYFromTo(x.data(), y.data(), 500, 5, kPoints));
    }
}
BENCHMARK(BM_BandSumOfOneSpectrum);

} // namespace

BENCHMARK_MAIN();
