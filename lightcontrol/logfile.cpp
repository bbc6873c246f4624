#include "logfile.h"

#include <cstdlib>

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

// Rows are not written yet: no log runs before starting the log is built.
void LogFile_AddPoints(struct LogWork* /*record*/, const char* /*line*/, int /*length*/) {}
