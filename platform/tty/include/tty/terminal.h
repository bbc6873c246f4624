#pragma once
// A serial device as a terminal device: opening it for exclusive use, raw mode and line settings
// at a speed from one table, the modem lines, the driver's queues and line-error counters, and
// single non-blocking reads and writes. The RS-232 library (cvi/rs232.h) and the comm files
// (win/comm.h) both stand on this; each keeps its own queues, threads and events above it.
//
// Threads: nothing here keeps state; every function works on the descriptor it is given and may be
// called from any thread. A change of the line settings reads them and writes them back, so two
// threads changing one device's settings at once must be kept apart by their caller.
//
// Errors: a function that returns int returns 0, or the errno value of the system call that
// failed. Nothing here traces or reports: each caller names the failure in its own terms.
// A pseudo-terminal is a terminal device without modem lines; the calls on the lines succeed there
// without doing anything (the kernel answers ENOTTY or EINVAL, which is taken as "no such lines").

#include <cstddef>
#include <optional>
#include <string>

namespace platform::tty {

// In the order of both layers' parity numbers (0 none ... 4 space).
enum class Parity { None, Odd, Even, Mark, Space };

// The line settings a terminal device keeps. Reading them and writing them back changes nothing.
struct LineSettings {
    long baud = 0;    // bits per second; 0 when read: a speed outside the table; 0 to write: keep the speed
    int dataBits = 8; // 5 to 8
    Parity parity = Parity::None;
    int stopBits = 1;          // 1 or 2
    bool rtsCtsFlow = false;   // hardware flow control on RTS and CTS
    bool parityCheck = false;  // the driver checks the parity of received bytes
    bool xonOutput = false;    // XOFF from the device stops our output until XON
    bool xonInput = false;     // the driver sends XOFF and XON as its input queue fills and drains
    bool xonAny = false;       // with xonOutput: any byte from the device restarts the output
    unsigned char xonChar = 0; // the XON and XOFF characters (0x11 and 0x13 after setXonXoff)
    unsigned char xoffChar = 0;
};

// True for a speed of the table: the standard ones from 50 to 4000000 bits per second.
bool isSupportedBaud(long baud);

// How openExclusive went.
struct OpenResult {
    enum class Step { Done, Open, Terminal, Lock };
    int fd = -1;            // the open, locked device when step is Done
    Step step = Step::Done; // otherwise the step that failed: open(), isatty() or flock()
    int error = 0;          // that step's errno (ENOTTY for a file that is no terminal device)

    // Another handle or program holds the device's lock.
    bool inUse() const;
};

// Opens path for reading and writing, non-blocking, not as the controlling terminal and closed on
// exec, checks that it is a terminal device and takes its exclusive lock (flock: it holds against
// every other open that asks for it, also by a privileged program). The descriptor is closed again
// when a later step fails. The lock goes with the descriptor's close.
OpenResult openExclusive(const std::string& path);

// TIOCEXCL: further opens of the device fail with EBUSY, also by programs that take no lock.
int holdExclusive(int fd);
// Lifts holdExclusive before the device is closed.
void releaseExclusive(int fd);
void closeDevice(int fd);

// Raw mode: no echo, no line editing, no translation, no signals, receiver on, modem status lines
// ignored, 8 data bits without parity; a read of an empty input queue gives EAGAIN, so that only a
// hung-up device reads as end of file. With settings, those are applied in the same change;
// without, the speed, stop bits and flow control stay as the driver has them.
int makeRaw(int fd, const LineSettings* settings = nullptr);

// makeRaw with settings and setLine: EINVAL, without a change, for a speed outside the table or
// data bits outside 5 to 8.
int getLine(int fd, LineSettings& out);
int setLine(int fd, const LineSettings& settings);
// XON/XOFF flow control in both directions, with the standard characters, or none.
int setXonXoff(int fd, bool on);

enum ModemLine : unsigned { kDtr = 1u, kRts = 2u };
// Raises (on) or lowers the lines given.
int setModemLines(int fd, unsigned lines, bool on);
// The lines now raised; nullopt where the device has none or does not tell.
std::optional<unsigned> modemLines(int fd);

// Bytes written to the driver and not yet sent; nullopt where it does not tell.
std::optional<int> pendingOutput(int fd);
// Discards what the driver has received and not yet delivered, or not yet sent.
int discardInput(int fd);
int discardOutput(int fd);

// The sum of the framing, parity, overrun, buffer-overrun and break counts of a real UART;
// nullopt where the driver keeps none (pseudo-terminals, many USB adapters).
std::optional<unsigned long> lineErrorCount(int fd);

// One read of at most size bytes; an interrupted call is repeated.
struct ReadResult {
    std::size_t bytes = 0; // > 0: bytes read; 0 with error 0: the input queue is empty now
    int error = 0;         // the read failed; EIO with hungUp
    bool hungUp = false;   // end of file: the device has gone away or the other side closed
};
ReadResult readSome(int fd, void* buffer, std::size_t size);

// One write of at most size bytes; an interrupted call is repeated.
struct WriteResult {
    std::size_t bytes = 0; // may be fewer than size; 0 with error 0: no room in the driver now
    int error = 0;
};
WriteResult writeSome(int fd, const void* data, std::size_t size);

} // namespace platform::tty
