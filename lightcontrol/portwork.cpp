#include "portwork.h"

#include "cyclic.h"
#include "dateclock.h"
#include "portcombo.h"

#include "cvi/rs232.h"
#include "cvi/userint.h"
#include "cvi/utility.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

struct PortWork PortWork;

namespace {

// Written by INIT_POINTERS only; read by every writer and the serial callback.
std::atomic<CmtTSVHandle> statusWriteHandle{0};

constexpr double kPacingTimeLimit = 1.0; // seconds after an admission before the next goes anyway
constexpr double kPacingPoll = 0.010;
// Bytes without a line end that have waited this long are a broken line: no answer takes longer.
constexpr double kBrokenLineAge = kPacingTimeLimit;

// Counts every read and every discard of the input queue (each serial callback, each open, each
// discard of a broken line): bytes the send thread sees again with the same count are the same bytes.
std::atomic<unsigned long> inputTurns{0};

// One discard of a broken line at a time waits for the user-interface thread; what it is for.
std::atomic<bool> discardScheduled{false};
std::atomic<int> discardPort{-1};
std::atomic<unsigned long> discardTurn{0};

// Changes at every open and close of a port: a write for one connection goes to no other.
std::atomic<unsigned long> connectionNow{1};

// The port whose last line was taken at its line feed, its carriage return perhaps still to come
// (-1: none); set and cleared on the user-interface thread, read by the send thread. One taking of
// those line-end bytes at a time waits for the user-interface thread.
std::atomic<int> lineEndAwaited{-1};
std::atomic<bool> lineEndScheduled{false};

void newConnection() {
    unsigned long next = connectionNow.load() + 1;
    if (next == PORTWORK_ANY_CONNECTION) {
        ++next;
    }
    connectionNow.store(next);
}

bool otherConnection(unsigned long connection) {
    return connection != PORTWORK_ANY_CONNECTION && connection != connectionNow.load();
}

// Locks the variable; null (and nothing locked) when it does not exist.
StatusWriteState* lockStatus() {
    StatusWriteState* state = nullptr;
    if (CmtGetTSVPtr(statusWriteHandle.load(), &state) < 0) {
        return nullptr;
    }
    return state;
}

void unlockStatus() {
    CmtReleaseTSVPtr(statusWriteHandle.load());
}

// The variable locked for one scope, so every way out of it unlocks; false (nothing locked) when
// the variable does not exist.
class StatusLock {
public:
    StatusLock() : state_(lockStatus()) {}
    ~StatusLock() {
        if (state_ != nullptr) {
            unlockStatus();
        }
    }
    StatusLock(const StatusLock&) = delete;
    StatusLock& operator=(const StatusLock&) = delete;
    explicit operator bool() const { return state_ != nullptr; }
    StatusWriteState* operator->() const { return state_; }

private:
    StatusWriteState* state_;
};

// Hands the locked variable to use; the lock's error code when it cannot be had.
template <typename Use> int withStatus(Use use) {
    StatusWriteState* state = nullptr;
    const int result = CmtGetTSVPtr(statusWriteHandle.load(), &state);
    if (result < 0) {
        return result;
    }
    use(*state);
    unlockStatus();
    return 0;
}

// Any line of the device ends a wait, not only the answer to the waiting command.
void clearWaiting() {
    if (StatusLock state{}) {
        state->waiting = 0;
    }
}

// The line the serial callback is reading: what has arrived of it since the last line end. Used on
// the user-interface thread only (the serial callback, the port's open, the broken-line discard).
struct LineInProgress {
    char text[PORTWORK_READ_MAX + 1] = {};
    int length = 0;
    double since = 0; // when its first bytes were read
};
LineInProgress lineInProgress;

void forgetLineInProgress() {
    lineInProgress.length = 0;
}

// The device has gone away: the port is closed and the port panel shows its failure status.
void portGone(int port) {
    if (PortWork.port.load() != port) {
        return;
    }
    PortWork_Close(&PortWork);
    if (PortComboWork.SetColorPort != nullptr) {
        PortComboWork.SetColorPort(&PortComboWork, PORTCOMBO_RED);
    }
}

// FlushInQ, which also tells a hang-up from other line errors; true when the device has gone away.
bool flushInput(int port) {
    return FlushInQ(port) == RS232_ERR_IO;
}

int CVICALLBACK brokenLineHop(void* /*data*/) {
    return 0;
}

// Runs on the user-interface thread once the serial events raised before it have been served: if
// the queue has not been read since the send thread found the bytes too old, they are a broken line.
void CVICALLBACK discardBrokenLine(CmtThreadPoolHandle /*pool*/, CmtThreadFunctionID /*id*/,
                                   unsigned int /*event*/, int /*value*/, void* data) {
    auto* record = static_cast<struct PortWork*>(data);
    const int port = discardPort.load();
    const unsigned long turn = discardTurn.load();
    discardScheduled.store(false);
    if (record->port.load() != port || inputTurns.load() != turn || GetInQLen(port) <= 0) {
        return;
    }
    forgetLineInProgress();
    lineEndAwaited.store(-1);
    const bool gone = flushInput(port);
    ++inputTurns;
    clearWaiting();
    if (gone) {
        portGone(port);
    }
}

// Runs on the user-interface thread: the bytes behind a line taken at its line feed, up to its
// carriage return, end that line. A byte of another kind begins the next line, which the next
// serial event goes on with.
void CVICALLBACK takeLineEnd(CmtThreadPoolHandle /*pool*/, CmtThreadFunctionID /*id*/, unsigned int /*event*/,
                             int /*value*/, void* data) {
    auto* record = static_cast<struct PortWork*>(data);
    lineEndScheduled.store(false);
    const int port = lineEndAwaited.load();
    if (port < 1 || record->port.load() != port) {
        return;
    }
    lineEndAwaited.store(-1);
    LineInProgress& line = lineInProgress;
    while (GetInQLen(port) > 0) {
        char c = 0;
        const int n = ComRdTerm(port, &c, 1, 13); // the queue holds a byte: this never waits
        if (n == 0) {
            break; // the carriage return: the line is whole
        }
        if (n < 0) {
            break;
        }
        if (c != '\n') {
            line.text[0] = c;
            line.length = 1;
            line.since = dateclock::now();
            break;
        }
    }
    ++inputTurns;
}

void pushLine(char* buffer, int n) {
    if (n < 0) {
        return;
    }
    DelBit8(buffer, n);
    CYCLIC_Write(&BufWork, buffer, static_cast<unsigned>(n));
}

// Pushes the line read so far, without the LF of a CR LF line end that leads it. A carriage return
// alone carries nothing: it pushes no line, which would only take a place in the ring and a turn
// of the receive thread.
void pushLineInProgress() {
    LineInProgress& line = lineInProgress;
    int start = line.length > 0 && line.text[0] == '\n' ? 1 : 0;
    if (line.length > start) {
        pushLine(line.text + start, line.length - start);
    }
    line.length = 0;
}

// Reads the lines queued after a line-feed event, each up to its carriage return. The bytes behind
// the last carriage return wait for the rest of their line (reading them as a line of their own
// would cut it in two), unless a line feed ends them: that line is whole, and the carriage return
// that a device puts behind its line feed may still be on its way.
void readQueuedLines(int port) {
    LineInProgress& line = lineInProgress;
    if (line.length > 0 && dateclock::now() - line.since > kBrokenLineAge) {
        forgetLineInProgress(); // its end never came: a broken line
    }
    int queued = 0;
    while ((queued = GetInQLen(port)) > 0) {
        // Never ask for more than is queued: a read that waited for the next carriage return would
        // hold this thread.
        const int want = std::min(queued, PORTWORK_READ_MAX - line.length);
        const int n = ComRdTerm(port, line.text + line.length, want, 13);
        if (n < 0) {
            break;
        }
        if (line.length == 0) {
            line.since = dateclock::now();
        }
        line.length += n;
        if (n < want || line.length >= PORTWORK_READ_MAX) {
            pushLineInProgress(); // ended by its carriage return, or as long as a line can be
        }
    }
    if (line.length > 0 && line.text[line.length - 1] == '\n') {
        pushLineInProgress();
        lineEndAwaited.store(port);
    }
}

// Builds the line of text in the record's buffer, growing it as the record's rule says, and hands
// back a copy: the buffer keeps its documented size, and the write itself runs on the copy so that
// no paced wait or slow port holds lineLock.
std::string prepareLine(struct PortWork* record, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') {
        return std::string(text, length);
    }
    std::lock_guard<std::mutex> guard(record->lineLock);
    if (record->lineBuffer == nullptr ||
        static_cast<long>(length) >= static_cast<long>(record->capacity) - 6) {
        const std::size_t size = length + 8;
        char* grown = static_cast<char*>(std::malloc(size));
        if (grown == nullptr) {
            return std::string(text, length) + "\n";
        }
        std::free(record->lineBuffer);
        record->lineBuffer = grown;
        record->capacity = static_cast<int>(size);
    }
    std::memcpy(record->lineBuffer, text, length);
    record->lineBuffer[length] = '\n';
    record->lineBuffer[length + 1] = '\0';
    return std::string(record->lineBuffer, length + 1);
}

enum class Turn { Admitted, Refused, OtherConnection };

// One check of a paced wait, made under the lock: the turn, or none while the answer is still
// outstanding. settle: the answer came during the wait, and the device is given one more step.
std::optional<Turn> checkTurn(unsigned long connection, bool* settle) {
    StatusLock state;
    if (!state) {
        return Turn::Refused;
    }
    if (otherConnection(connection)) {
        return Turn::OtherConnection;
    }
    const double t = dateclock::now();
    if (t - state->lastAdmitted > kPacingTimeLimit) {
        state->lastAdmitted = t;
        return Turn::Admitted;
    }
    if (state->waiting == 0) {
        state->waiting = 1;
        state->lastAdmitted = t;
        *settle = true;
        return Turn::Admitted;
    }
    return std::nullopt;
}

// The pacing step of a write for connection: a wait for an answer that the port of another
// connection would give ends without an admission. The lock is taken for each check and released
// before each sleep, so the serial callback can clear the flag in between.
Turn waitForTurn(int pacing, unsigned long connection) {
    {
        StatusLock state;
        if (!state) {
            return Turn::Refused;
        }
        if (state->waiting == 0) {
            state->lastAdmitted = dateclock::now();
            state->waiting = 1;
            return Turn::Admitted;
        }
        if (pacing == PORTWORK_POLL) {
            const double t = dateclock::now();
            if (t - state->lastAdmitted <= kPacingTimeLimit) {
                return Turn::Refused;
            }
            state->lastAdmitted = t;
            return Turn::Admitted;
        }
    }
    for (;;) {
        bool settle = false;
        if (const std::optional<Turn> turn = checkTurn(connection, &settle)) {
            if (settle) {
                Delay(kPacingPoll);
            }
            return *turn;
        }
        Delay(kPacingPoll);
    }
}

} // namespace

void PortWork_INIT_POINTERS(void) {
    PortWork.port.store(-1);
    PortWork.closing.store(0);
    PortWork.Init = PortWork_Init;
    PortWork.Write = PortWork_Write;
    PortWork.Close = PortWork_Close;
    discardScheduled.store(false);
    lineEndScheduled.store(false);
    lineEndAwaited.store(-1);
    InitializeStatusWrite();
    std::lock_guard<std::mutex> guard(PortWork.lineLock);
    std::free(PortWork.lineBuffer);
    PortWork.lineBuffer = static_cast<char*>(std::calloc(PORTWORK_INITIAL_BUFFER, 1));
    PortWork.capacity = PortWork.lineBuffer != nullptr ? PORTWORK_INITIAL_CAPACITY : 0;
}

int PortWork_Init(struct PortWork* record, int port) {
    // After the shutdown sequence has begun, no port is opened again (see InitAllControlsBegin).
    if (record == nullptr || record->closing.load() != 0) {
        return 0;
    }
    const int old = record->port.load();
    newConnection();
    if (old > 0) {
        CloseCom(old);
        record->port.store(-1);
    }
    // The old port's lines that still wait in the ring are not this port's.
    CYCLIC_StartOfPort(&BufWork);
    lineEndAwaited.store(-1);
    {
        std::lock_guard<std::mutex> guard(record->lineLock);
        if (record->lineBuffer == nullptr) {
            record->lineBuffer = static_cast<char*>(std::calloc(PORTWORK_INITIAL_BUFFER, 1));
            record->capacity = record->lineBuffer != nullptr ? PORTWORK_INITIAL_CAPACITY : 0;
        }
    }
    if (OpenComConfig(port, "", 57600, 0, 8, 1, 512, 512) < 0) {
        record->port.store(-1);
        return 0;
    }
    SetXMode(port, 0);
    FlushInQ(port);
    forgetLineInProgress();
    FlushOutQ(port);
    ++inputTurns;
    record->port.store(port);
    InstallComCallback(port, LWRS_RXFLAG | LWRS_ERR | LWRS_RECEIVE, 200, 10, ComCallback, record);
    return 1;
}

int PortWork_Write(struct PortWork* record, const char* text, int pacing) {
    return PortWork_WriteOn(record, PORTWORK_ANY_CONNECTION, text, pacing, nullptr);
}

int PortWork_WriteOn(struct PortWork* record, unsigned long connection, const char* text, int pacing,
                     bool* wentOut) {
    if (wentOut != nullptr) {
        *wentOut = false;
    }
    if (record == nullptr) {
        return 1;
    }
    const std::string line = prepareLine(record, text != nullptr ? text : "");
    if (otherConnection(connection)) {
        return 1;
    }
    if (pacing != PORTWORK_NO_PACING) {
        switch (waitForTurn(pacing, connection)) {
        case Turn::Refused:
            return -1;
        case Turn::OtherConnection:
            return 1;
        case Turn::Admitted:
            break;
        }
    }
    const int port = record->port.load();
    if (port < 1 || otherConnection(connection)) {
        return 1;
    }
    const int result = ComWrt(port, line.data(), static_cast<int>(line.size()));
    if (wentOut != nullptr) {
        *wentOut = result == static_cast<int>(line.size());
    }
    ProcessSystemEvents();
    return result;
}

unsigned long PortWork_Connection(void) {
    return connectionNow.load();
}

int PortWork_Close(struct PortWork* record) {
    if (record == nullptr) {
        return 1;
    }
    const int old = record->port.load();
    if (old >= 0) {
        newConnection();
        record->port.store(-1);
        CloseCom(old);
    }
    std::lock_guard<std::mutex> guard(record->lineLock);
    std::free(record->lineBuffer);
    record->lineBuffer = nullptr;
    record->capacity = 0;
    return 1;
}

int SetWaitCom(int pacing) {
    return waitForTurn(pacing, PORTWORK_ANY_CONNECTION) == Turn::Admitted ? 1 : 0;
}

void StatusWriteFinish(void) {
    SetWaitCom(PORTWORK_NO_PACING);
    UninitializeStatusWrite();
}

void FinishWaitCom(void) {
    clearWaiting();
}

void ComCallback(int port, int eventMask, void* /*callbackData*/) {
    char buffer[PORTWORK_READ_MAX + 1];
    // Counted when the call ends: bytes the send thread finds after that are new ones.
    struct CountTurn {
        ~CountTurn() { ++inputTurns; }
    } countTurn;
    // A carriage return still awaited is read now, at the head of the queue, like any line end.
    lineEndAwaited.store(-1);
    if ((eventMask & LWRS_RXFLAG) != 0) {
        readQueuedLines(port);
        clearWaiting();
        // The other events of this call are not looked at, but a hang-up among them is not lost:
        // the flush tells it as well.
        if (flushInput(port)) {
            portGone(port);
        }
        return;
    }
    if ((eventMask & LWRS_RECEIVE) != 0) {
        pushLineInProgress(); // a long run without a line feed: what came before it is a line of its own
        pushLine(buffer, ComRdTerm(port, buffer, PORTWORK_READ_MAX, 10));
        clearWaiting();
    }
    if ((eventMask & LWRS_ERR) != 0) {
        forgetLineInProgress();
        const bool gone = flushInput(port);
        clearWaiting();
        if (gone) {
            portGone(port);
        }
    }
}

void PortWork_CheckBrokenLine(struct PortWork* record, struct BrokenLineWatch* watch) {
    const int port = record != nullptr ? record->port.load() : -1;
    if (port < 1 || GetInQLen(port) <= 0) {
        watch->port = -1;
        return;
    }
    if (lineEndAwaited.load() == port && !lineEndScheduled.exchange(true)) {
        // Behind the serial events queued there, like the discard below.
        if (CmtScheduleThreadPoolFunctionAdv(
                DEFAULT_THREAD_POOL_HANDLE, brokenLineHop, nullptr, THREAD_PRIORITY_NORMAL, takeLineEnd,
                EVENT_TP_THREAD_FUNCTION_END, record, CmtGetMainThreadID(), nullptr) < 0) {
            lineEndScheduled.store(false);
        }
    }
    const unsigned long turn = inputTurns.load();
    const double t = dateclock::now();
    if (watch->port != port || watch->turn != turn) {
        *watch = BrokenLineWatch{port, turn, t};
        return;
    }
    if (t - watch->since <= kBrokenLineAge || discardScheduled.exchange(true)) {
        return;
    }
    discardPort.store(port);
    discardTurn.store(turn);
    // The completion runs on the user-interface thread, behind the serial events queued there.
    if (CmtScheduleThreadPoolFunctionAdv(
            DEFAULT_THREAD_POOL_HANDLE, brokenLineHop, nullptr, THREAD_PRIORITY_NORMAL, discardBrokenLine,
            EVENT_TP_THREAD_FUNCTION_END, record, CmtGetMainThreadID(), nullptr) < 0) {
        discardScheduled.store(false);
    }
}

void DelBit8(char* text, int n) {
    if (text == nullptr || n < 0) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        text[i] = static_cast<char>(text[i] & 0x7F);
    }
    text[n] = '\0';
}

int InitializeStatusWrite(void) {
    CmtTSVHandle handle = 0;
    const int result = CmtNewTSV(sizeof(StatusWriteState), &handle);
    if (result >= 0) {
        statusWriteHandle.store(handle);
    }
    return result;
}

void UninitializeStatusWrite(void) {
    CmtDiscardTSV(statusWriteHandle.load());
}

StatusWriteState* GetPointerToStatusWrite(void) {
    return lockStatus();
}

void ReleasePointerToStatusWrite(void) {
    unlockStatus();
}

int SetStatusWrite(StatusWriteState value) {
    return withStatus([&](StatusWriteState& state) { state = value; });
}

int GetStatusWrite(StatusWriteState* value) {
    if (value == nullptr) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    return withStatus([&](const StatusWriteState& state) { *value = state; });
}
