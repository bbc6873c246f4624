// Band power: each stored spectrum's sum over a band, normalised by the largest sum and plotted
// against the file's position in its set.
#include "envelop.h"

#include "ctrlaccess.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLowerNm = 250;
constexpr int kUpperNm = 700;

int intOf(int panel, int control) {
    double value = 0;
    ctrlaccess::readNumber(panel, control, &value);
    return ctrlaccess::truncToInt(value);
}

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
    const int centre = intOf(panel, controlOf(record, "SPC_WAVELENGTH", channel));
    const int width = intOf(panel, controlOf(record, "SPC_WIDTHW", channel));
    const int source = intOf(panel, controlOf(record, "SPC_WORKON", channel));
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

void Envelop_CalculatePower(int /*unused*/, struct SpectrumParam* record, int centre, int width, int source,
                            int channel) {
    if (record == nullptr) {
        return;
    }
    int total = 0;
    if (source == 1) {
        std::lock_guard<std::mutex> guard(record->filesLock);
        total = record->runFiles.count;
    } else {
        total = LogWork.chosenCount;
    }
    const int half = width / 2;
    std::vector<double> positions;
    std::vector<double> sums;
    double max = 0;
    for (int i = 0; i < total; ++i) {
        const std::string file = Envelop_GetNextFile(record, i, source);
        if (file.empty()) {
            break; // a measurement run has begun a new list meanwhile
        }
        if (source == 1 && ((channel == 1 && file.find("_0.csv") != std::string::npos) ||
                            (channel == 0 && file.find("_1.csv") != std::string::npos))) {
            continue;
        }
        double* x = nullptr;
        double* y = nullptr;
        int n = 0;
        if (LogFile_ReadBufToDouble(&LogWork, file.c_str(), &x, &y, &n, kLowerNm, kUpperNm) < 0) {
            continue;
        }
        const double sum = Envelop_CalculateSumYFromTo(x, y, centre, half, n);
        std::free(x);
        std::free(y);
        positions.push_back(static_cast<double>(positions.size() + 1));
        sums.push_back(sum);
        if (sum > max) {
            max = sum;
        }
    }
    // With no positive sum there is nothing to normalise by; the sums are shown as they are.
    if (max > 0) {
        for (double& sum : sums) {
            sum /= max;
        }
    }
    GraphWorking_AddXYArrayDouble(&GraphWork, positions.data(), sums.data(), static_cast<int>(sums.size()),
                                  channel, channel + 2, 0, 0);
}
