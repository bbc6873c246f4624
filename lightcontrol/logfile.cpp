#include "logfile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

struct LogWork LogWork;

void LogFile_INIT_POINTERS(void) {
    std::lock_guard<std::mutex> guard(LogWork.lock);
    LogWork.file = nullptr;
    LogWork.open.store(0);
    LogWork.timeColumn.store(1);
    LogWork.startTime = 0;
    LogWork.columnCount = 0;
    std::free(LogWork.columns);
    LogWork.columns = nullptr;
    LogWork.chosenCount = 0;
    LogWork.chosenFiles = nullptr;
    LogWork.Init = LogFile_Init;
}

void LogFile_Init(struct LogWork* record, int /*panel*/, int /*unused*/, const char* name) {
    if (record == nullptr) {
        return;
    }
    ParseBuf parsed{};
    HelpParseBuf(&parsed, name);
    std::lock_guard<std::mutex> guard(record->lock);
    std::free(record->columns);
    record->columns = parsed.entries;
    record->columnCount = parsed.entries != nullptr ? parsed.count : 0;
}

// Starting and stopping the log (the file popup, opening the file, LogFile_BeginWork and
// LogFile_StopWork) is not built yet: the switch changes nothing until then.
int CVICALLBACK MainWorking_BrowseCB(int /*panel*/, int /*control*/, int /*event*/, void* /*callbackData*/,
                                     int /*eventData1*/, int /*eventData2*/) {
    return 0;
}

// Minimal spectrum-file writer and reader; the full version comes with the data log's file work.
int LogFile_OpenWriteDouble(struct LogWork* /*record*/, const double* x, const double* y, int count,
                            const char* fileName, int lower, int upper) {
    std::FILE* file = fileName != nullptr ? std::fopen(fileName, "wb") : nullptr;
    if (file == nullptr) {
        return -1;
    }
    std::fprintf(file, "%d\n", count);
    for (int i = 0; i < count; ++i) {
        if ((lower > 0 && x[i] < lower) || (upper > 0 && x[i] > upper)) {
            continue;
        }
        std::fprintf(file, "%5.2f,%1.2f\n", x[i], y[i]);
    }
    std::fclose(file);
    return 1;
}

int LogFile_ReadBufToDouble(struct LogWork* /*record*/, const char* fileName, double** x, double** y,
                            int* count, int lower, int upper) {
    std::FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (file == nullptr) {
        return -1;
    }
    std::string text;
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, got);
    }
    std::fclose(file);
    int n = 0;
    if (text.size() <= 5 || std::sscanf(text.c_str(), "%d", &n) != 1 || n < 0) {
        return -1;
    }
    auto* xs = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<std::size_t>(n) + 2)));
    auto* ys = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<std::size_t>(n) + 2)));
    if (xs == nullptr || ys == nullptr) {
        std::free(xs);
        std::free(ys);
        return -1;
    }
    int taken = 0;
    std::size_t row = text.find('\n');
    while (row != std::string::npos && taken < n) {
        const std::size_t end = text.find('\n', row + 1);
        if (end == std::string::npos) {
            break;
        }
        float px = 0;
        float py = 0;
        if (std::sscanf(text.c_str() + row + 1, "%f,%f", &px, &py) == 2 && !(lower > 0 && px < lower) &&
            !(upper > 0 && px > upper)) {
            xs[taken] = px;
            ys[taken] = py;
            ++taken;
        }
        row = end;
    }
    *x = xs;
    *y = ys;
    *count = taken;
    return 1;
}

void LogFile_FreeList(struct LogWork* record) {
    if (record == nullptr) {
        return;
    }
    for (int i = 0; i < record->chosenCount; ++i) {
        std::free(record->chosenFiles[i]);
    }
    std::free(static_cast<void*>(record->chosenFiles));
    record->chosenFiles = nullptr;
    record->chosenCount = 0;
}
