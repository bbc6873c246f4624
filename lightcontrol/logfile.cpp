#include "logfile.h"

#include "ctrlaccess.h"
#include "dateclock.h"
#include "parsebuf.h"

#include "cvi/utility.h"
#include "win/crtfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct LogWork LogWork;

namespace {

constexpr const char* kFileTypes = "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)";

// The switch's on value and current value, whatever its data type.
bool readSwitch(int panel, int control, double* on, double* value) {
    return ctrlaccess::readValueAttribute(panel, control, ATTR_ON_VALUE, on) >= 0 &&
           ctrlaccess::readNumber(panel, control, value) >= 0;
}

// Puts the switch to its on value with the lowest bit inverted: the off position of a 0/1 switch.
void setSwitchOff(int panel, int control, double on) {
    ctrlaccess::setInt(panel, control, static_cast<int>(static_cast<long long>(on) ^ 1));
}

// Writes a row at the stream's position, whole or not at all. A write that comes up short (a full
// disk, a file-size limit) leaves a piece of the row in the file: it is cut off again, so that the
// file holds no torn row and the next row starts where this one would have, not glued to the piece.
void writeWholeRow(std::FILE* file, const std::string& row) {
    const long start = std::ftell(file);
    if (std::fwrite(row.data(), 1, row.size(), file) == row.size() && std::fflush(file) == 0) {
        return;
    }
    // What the stream could not write it has dropped: the row is lost and logging goes on.
    std::clearerr(file);
    if (start >= 0) {
        _chsize_s(_fileno(file), start);
        std::fseek(file, start, SEEK_SET);
    }
}

bool outsideLimits(double x, int lowerLimit, int upperLimit) {
    return (lowerLimit > 0 && x < lowerLimit) || (upperLimit > 0 && x > upperLimit);
}

// A file's text, in a buffer that each thread keeps for the next file: reading many spectra then
// allocates and clears no memory per file. A buffer grown past kKeptBuffer is released after use.
class FileText {
public:
    FileText() : buffer(buffers()) {}
    ~FileText() {
        if (buffer.size() > kKeptBuffer) {
            std::string().swap(buffer);
        }
    }
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    // Reads the whole file, NUL-terminated; false when it cannot be opened or read.
    bool read(const char* fileName) {
        std::FILE* f = std::fopen(fileName, "rb");
        if (f == nullptr) {
            return false;
        }
        std::setvbuf(f, nullptr, _IONBF, 0); // straight into the buffer
        length = 0;
        bool ok = true;
        for (;;) {
            if (buffer.size() - length < kChunk / 2 + 1) {
                buffer.resize(buffer.size() < kChunk ? kChunk : buffer.size() * 2);
            }
            const std::size_t room = buffer.size() - length - 1;
            const std::size_t got = std::fread(buffer.data() + length, 1, room, f);
            length += got;
            if (got < room) {
                ok = std::ferror(f) == 0;
                break;
            }
        }
        buffer[length] = '\0';
        std::fclose(f);
        return ok;
    }
    const char* data() const { return buffer.data(); }
    std::size_t size() const { return length; }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kKeptBuffer = 1024 * 1024;
    static std::string& buffers() {
        thread_local std::string kept;
        return kept;
    }
    std::string& buffer;
    std::size_t length = 0;
};

// Reads a spectrum file's text and the number of points its count asks for (none for a count of 0
// or below). False when the file is missing, unreadable, 5 bytes or shorter, or has no count.
bool readSpectrum(const char* fileName, FileText& text, std::size_t* wanted) {
    int n = 0;
    if (fileName == nullptr || !text.read(fileName) || text.size() <= 5 ||
        !logfile::scanCount(text.data(), &n)) {
        return false;
    }
    *wanted = n > 0 ? static_cast<std::size_t>(n) : 0;
    return true;
}

} // namespace

namespace logfile {

int readBandSum(const char* fileName, int lowerLimit, int upperLimit, double from, double to, double* sum) {
    FileText text;
    std::size_t wanted = 0;
    if (sum == nullptr || !readSpectrum(fileName, text, &wanted)) {
        return -1;
    }
    *sum = sumRows(text.data(), text.size(), wanted, lowerLimit, upperLimit, from, to);
    return 1;
}

void replyField(long long n, long long k, long long* start, long long* length) {
    const long long from = 1 + 6 * k;
    if (k < 0 || from >= n) {
        *start = n < 0 ? 0 : n;
        *length = 0;
    } else if (6 * k + 6 < n) {
        *start = from;
        *length = 5;
    } else {
        *start = from;
        *length = n - from;
    }
}

} // namespace logfile

void LogFile_INIT_POINTERS(void) {
    {
        std::lock_guard<std::mutex> guard(LogWork.lock);
        if (LogWork.file != nullptr) {
            std::fclose(LogWork.file);
        }
        LogWork.file = nullptr;
        LogWork.open.store(0);
        LogWork.timeColumn.store(1);
        LogWork.startTime = 0;
        LogWork.columnCount = 0;
        std::free(LogWork.columns);
        LogWork.columns = nullptr;
    }
    LogFile_FreeList(&LogWork);
    LogWork.operations.Close = LogFile_Close;
    LogWork.operations.BeginWork = LogFile_BeginWork;
    LogWork.operations.StopWork = LogFile_StopWork;
    LogWork.operations.AddPoints = LogFile_AddPoints;
    LogWork.operations.Init = LogFile_Init;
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

int CVICALLBACK MainWorking_BrowseCB(int panel, int control, int event, void* callbackData,
                                     int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int style = 0;
    if (GetCtrlAttribute(panel, control, ATTR_CTRL_STYLE, &style) < 0 || style != CTRL_BINARY_SWITCH) {
        return 0;
    }
    auto* record = static_cast<struct LogWork*>(callbackData);
    if (record == nullptr) {
        return 0;
    }
    double on = 0, value = 0;
    if (!readSwitch(panel, control, &on, &value)) {
        return 0;
    }
    if (value == on) {
        if (record->operations.BeginWork(record) < 0) {
            setSwitchOff(panel, control, on);
        }
    } else {
        record->operations.StopWork(record);
    }
    return 0;
}

int LogFile_BeginWork(struct LogWork* record) {
    if (record == nullptr) {
        return -1;
    }
    char path[MAX_PATHNAME_LEN] = "";
    if (FileSelectPopupEx("", "*.csv", kFileTypes, "New log file", VAL_OK_BUTTON, 0, 0, path) <= 0) {
        return -1;
    }
    std::FILE* file = LogFile_OpenFile(path);
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) {
        if (file != nullptr) {
            std::fclose(file);
        }
        return -1;
    }
    std::lock_guard<std::mutex> guard(record->lock);
    // A second log switch may start while a log runs: the new file takes over.
    if (record->file != nullptr) {
        std::fclose(record->file);
    }
    record->file = file;
    record->open.store(1);
    return 1;
}

int LogFile_StopWork(struct LogWork* record) {
    if (record != nullptr) {
        record->operations.Close(record);
    }
    return 1;
}

int LogFile_Close(struct LogWork* record) {
    if (record == nullptr) {
        return 1;
    }
    std::lock_guard<std::mutex> guard(record->lock);
    if (record->open.load() != 0 && record->file != nullptr) {
        record->open.store(0);
        std::fclose(record->file);
        record->file = nullptr;
    }
    return 1;
}

void LogFile_AddPoints(struct LogWork* record, const char* line, int length) {
    if (record == nullptr || line == nullptr || length < 1 || line[0] != 'D' || record->open.load() == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(record->lock);
    if (record->open.load() == 0 || record->file == nullptr) {
        return;
    }
    const double now = dateclock::now();
    if (record->startTime == 0) {
        record->startTime = now;
    }
    std::string row;
    if (record->timeColumn.load() != 0) {
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.0f,", now - record->startTime);
        row += seconds;
    }
    for (int i = 0; i < record->columnCount; ++i) {
        const int c = record->columns[i];
        if (c < 0) {
            continue;
        }
        long long start = 0, size = 0;
        logfile::replyField(length, c, &start, &size);
        row.append(line + start, static_cast<std::size_t>(size));
        if (i != record->columnCount - 1) {
            row += ',';
        }
    }
    row += "\r\n";
    // A failed write loses this row only; the next one is tried again.
    writeWholeRow(record->file, row);
}

int LogFile_OpenWriteDouble(struct LogWork* /*record*/, const double* x, const double* y, int n,
                            const char* fileName, int lowerLimit, int upperLimit) {
    if (fileName == nullptr || (n > 0 && (x == nullptr || y == nullptr))) {
        return -1;
    }
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        return -1;
    }
    std::fprintf(file, "%d\n", n);
    for (int i = 0; i < n; ++i) {
        if (outsideLimits(x[i], lowerLimit, upperLimit)) {
            continue;
        }
        std::fprintf(file, "%5.2f,%1.2f\n", x[i], y[i]);
    }
    // A full disk shows only here: a file that did not reach it is no success.
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) != 0 || failed ? -1 : 1;
}

int LogFile_ReadBufToDouble(struct LogWork* /*record*/, const char* fileName, double** x, double** y,
                            int* count, int lowerLimit, int upperLimit) {
    if (x == nullptr || y == nullptr || count == nullptr) {
        return -1;
    }
    *x = nullptr;
    *y = nullptr;
    *count = 0;
    FileText text;
    std::size_t wanted = 0;
    if (!readSpectrum(fileName, text, &wanted)) {
        return -1;
    }
    // A row that gives a point holds at least "1,2" and its line feed, so the file's size bounds
    // the points: a count far above them does not make the arrays larger.
    const std::size_t most = text.size() / 4;
    const std::size_t room = (most < wanted ? most : wanted) + 2;
    auto* xs = static_cast<double*>(std::malloc(room * sizeof(double)));
    auto* ys = static_cast<double*>(std::malloc(room * sizeof(double)));
    if (xs == nullptr || ys == nullptr) {
        std::free(xs);
        std::free(ys);
        return -1;
    }
    const std::size_t taken =
        logfile::scanRows(text.data(), text.size(), wanted, lowerLimit, upperLimit, xs, ys);
    *x = xs;
    *y = ys;
    *count = static_cast<int>(taken);
    return 1;
}

std::FILE* LogFile_OpenFile(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        return nullptr;
    }
    std::FILE* file = std::fopen(fileName, "r+b");
    if (file == nullptr && errno == ENOENT) {
        // Create it without truncating a file that another writer made in the meantime.
        file = std::fopen(fileName, "w+bx");
        if (file == nullptr && errno == EEXIST) {
            file = std::fopen(fileName, "r+b");
        }
    }
    return file;
}

int LogFile_OpenMUltipleFiles(struct LogWork* record) {
    if (record == nullptr) {
        return VAL_NO_FILE_SELECTED;
    }
    LogFile_FreeList(record);
    int count = 0;
    char** list = nullptr;
    const int result = MultiFileSelectPopupEx("", "*.csv", kFileTypes, "Select Files", 0, 0, &count, &list);
    if (result > 0 && list != nullptr && count > 0) {
        record->chosenFiles = list;
        record->chosenCount = count;
    } else if (list != nullptr) {
        for (int i = 0; i < count; ++i) {
            std::free(list[i]);
        }
        std::free(list);
    }
    return result;
}

void LogFile_FreeList(struct LogWork* record) {
    if (record == nullptr) {
        return;
    }
    if (record->chosenFiles != nullptr) {
        for (int i = 0; i < record->chosenCount; ++i) {
            std::free(record->chosenFiles[i]);
        }
        std::free(record->chosenFiles);
    }
    record->chosenFiles = nullptr;
    record->chosenCount = 0;
}
