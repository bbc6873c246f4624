// Band power: each stored spectrum's sum over a band, normalised by the largest sum and plotted
// against the file's position in its set. The files are read by a few worker threads when there are
// enough of them to pay for the threads; all of them have ended before the calculation returns.
#include "envelop.h"

#include "ctrlaccess.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"

#include "cvi/utility.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

int controlOf(PanelWork* record, const char* stem, int channel) {
    char name[MAINWORKING_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s_%d", stem, channel);
    return MainWorking_GetIdCtrlFromName(record, name);
}

} // namespace

int CVICALLBACK Envelop_CalCulateEvent(int panel, int control, int event, void* callbackData,
                                       int /*eventData1*/, int /*eventData2*/) {
    auto* record = static_cast<PanelWork*>(callbackData);
    if (event != EVENT_COMMIT || record == nullptr) {
        return 0;
    }
    char name[MAINWORKING_NAME_SIZE];
    ctrlaccess::constantName(panel, control, name);
    const int channel = std::strncmp(name, "SPC_CALCULATE_0", 15) == 0 ? 0 : 1;
    const int centre = ctrlaccess::intValue(panel, controlOf(record, "SPC_WAVELENGTH", channel));
    const int width = ctrlaccess::intValue(panel, controlOf(record, "SPC_WIDTHW", channel));
    const int source = ctrlaccess::intValue(panel, controlOf(record, "SPC_WORKON", channel));
    Envelop_CalculatePower(0, &SpectrumParam, centre, width, source, channel);
    return 0;
}

std::string Envelop_GetNextFile(struct SpectrumParam* record, int index, int source) {
    if (index < 0) {
        return {};
    }
    if (source == 1) {
        std::lock_guard<std::mutex> guard(record->filesLock);
        return index < record->runFiles.count ? std::string(record->runFiles.names[index]) : std::string();
    }
    return index < LogWork.chosenCount ? std::string(LogWork.chosenFiles[index]) : std::string();
}

double Envelop_CalculateSumYFromTo(const double* x, const double* y, int centre, int halfWidth, int count) {
    const double lower = centre - halfWidth;
    const double upper = centre + halfWidth;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        if (x[i] < lower) {
            continue;
        }
        if (x[i] > upper) {
            break;
        }
        sum += y[i];
    }
    return sum;
}

namespace {

// Below this many files per worker, starting a thread costs more than it gives.
constexpr std::size_t kFilesPerWorker = 128;
// Files a worker takes at a time.
constexpr std::size_t kBatch = 8;

struct FileSum {
    bool readable = false;
    double sum = 0;
};

// The files of the set, in order: the last run's files of the channel, or the chosen files.
std::vector<std::string> filesOf(struct SpectrumParam* record, int source, int channel) {
    std::vector<std::string> files;
    if (source == 1) {
        std::lock_guard<std::mutex> guard(record->filesLock);
        for (int i = 0; i < record->runFiles.count; ++i) {
            const char* name = record->runFiles.names[i];
            if ((channel == 1 && std::strstr(name, "_0.csv") != nullptr) ||
                (channel == 0 && std::strstr(name, "_1.csv") != nullptr)) {
                continue;
            }
            files.emplace_back(name);
        }
    } else {
        files.reserve(static_cast<std::size_t>(LogWork.chosenCount > 0 ? LogWork.chosenCount : 0));
        for (int i = 0; i < LogWork.chosenCount; ++i) {
            files.emplace_back(LogWork.chosenFiles[i]);
        }
    }
    return files;
}

// The file's points as LogFile_ReadBufToDouble reads them, summed as Envelop_CalculateSumYFromTo
// sums them; the rows after the band are not read.
FileSum bandSumOf(const std::string& file, int centre, int half) {
    FileSum r;
    r.readable = logfile::readBandSum(file.c_str(), SPECTRUM_LOWER_NM, SPECTRUM_UPPER_NM, centre - half,
                                      centre + half, &r.sum) > 0;
    return r;
}

unsigned workersFor(std::size_t files, unsigned threads) {
    if (threads > 0) {
        return threads;
    }
    const unsigned cores = cvi::usableProcessorCount();
    const std::size_t byWork = files / kFilesPerWorker;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(cores, byWork)));
}

} // namespace

std::vector<double> Envelop_BandPowers(struct SpectrumParam* record, int centre, int width, int source,
                                       int channel, unsigned threads) {
    if (record == nullptr) {
        return {};
    }
    const std::vector<std::string> files = filesOf(record, source, channel);
    const int half = width / 2;
    std::vector<FileSum> results(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t from = next.fetch_add(kBatch);
            if (from >= files.size()) {
                return;
            }
            const std::size_t to = std::min(files.size(), from + kBatch);
            for (std::size_t i = from; i < to; ++i) {
                results[i] = bandSumOf(files[i], centre, half);
            }
        }
    };
    // The calling thread works too; a thread that cannot be started leaves its share to the others.
    std::vector<std::thread> helpers;
    const unsigned workers = workersFor(files.size(), threads);
    try {
        for (unsigned w = 1; w < workers; ++w) {
            helpers.emplace_back(work);
        }
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }

    std::vector<double> sums;
    sums.reserve(files.size());
    double max = 0;
    for (const FileSum& r : results) {
        if (!r.readable) {
            continue; // the later files move up one position
        }
        sums.push_back(r.sum);
        if (r.sum > max) {
            max = r.sum;
        }
    }
    // With no positive sum there is nothing to normalise by; the sums are shown as they are.
    if (max > 0) {
        for (double& sum : sums) {
            sum /= max;
        }
    }
    return sums;
}

void Envelop_CalculatePower(int /*unused*/, struct SpectrumParam* record, int centre, int width, int source,
                            int channel) {
    if (record == nullptr) {
        return;
    }
    std::vector<double> sums = Envelop_BandPowers(record, centre, width, source, channel, 0);
    std::vector<double> positions(sums.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = static_cast<double>(i + 1);
    }
    GraphWorking_AddXYArrayDouble(&GraphWork, positions.data(), sums.data(), static_cast<int>(sums.size()),
                                  channel, channel + 2, 0, 0);
}
