#pragma once
// The RS-232 library: serial ports by COM number, with input and output queues and a serial event
// callback.
//
// A port number n stands for the device that the port map gives COMn (win/portmap.h). An open port
// has one reader thread of its own (owned by the port, joined by CloseCom) that moves the device's
// bytes into the input queue and writes what the output queue holds.
//
// Threads: every function may be called from any thread. The callback installed with
// InstallComCallback runs on the user-interface thread (cvi/mainqueue.h), never on the reader thread.
//
// Results: 0 or a count on success, one of the negative codes below on failure.

#include <cstddef>

// Negative results of the RS-232 functions.
constexpr int RS232_ERR_SYSTEM = -1;             // a system call failed for a reason not listed here
constexpr int RS232_ERR_INVALID_PORT = -2;       // the port number is below 1
constexpr int RS232_ERR_PORT_NOT_OPEN = -3;      // the port is not open (or was closed meanwhile)
constexpr int RS232_ERR_IO = -4;                 // the device failed or has gone away (unplugged, hung up)
constexpr int RS232_ERR_NO_SUCH_PORT = -6;       // the port map has no device for the number or name
constexpr int RS232_ERR_CANNOT_OPEN = -7;        // the device exists in the map but cannot be opened
constexpr int RS232_ERR_PORT_IN_USE = -8;        // the port is open already, here or in another program
constexpr int RS232_ERR_NOT_A_SERIAL_PORT = -9;  // the device is no terminal device
constexpr int RS232_ERR_INVALID_PARAMETER = -13; // a count, size, mask or time-out is out of range
constexpr int RS232_ERR_INVALID_BAUD = -14;      // the baud rate is not one the system supports
constexpr int RS232_ERR_INVALID_PARITY = -15;    // parity other than 0..4
constexpr int RS232_ERR_INVALID_DATA_BITS = -16; // data bits other than 5..8
constexpr int RS232_ERR_INVALID_STOP_BITS = -17; // stop bits other than 1 or 2
constexpr int RS232_ERR_TIMEOUT = -99;           // the port's time-out passed with nothing read or written

// Serial events of InstallComCallback.
constexpr int LWRS_RXFLAG = 0x0002;  // the event character has arrived
constexpr int LWRS_ERR = 0x0080;     // a line error: framing, parity, overrun, input queue overflow,
                                     // or the device has gone away
constexpr int LWRS_RECEIVE = 0x8000; // at least the notify count of bytes waits in the input queue

// The time-out of reads and writes of a newly opened port, in seconds.
constexpr double RS232_DEFAULT_TIMEOUT = 5.0;

using ComCallbackPtr = void (*)(int portNumber, int eventMask, void* callbackData);

// Opens port portNumber. deviceName "" (or NULL) is the port's device from the port map; otherwise
// it names the device ("COMn" or a device path). parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
// data bits 5..8; stop bits 1 or 2. Queue sizes in bytes; 0 or less means 512. The port is in raw
// mode, without flow control, with DTR and RTS raised (where the device has modem lines), and held
// exclusively: a second open, here or in another program, fails with RS232_ERR_PORT_IN_USE. A port
// number without a device in the port map (deviceName "") fails with RS232_ERR_NO_SUCH_PORT and says
// so in one line on standard error, with the ports there are (win/openreport.h).
int OpenComConfig(int portNumber, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);

// Closes the port: what the output queue still holds is given up to a second to go out, then the
// reader thread ends and the device is released. A callback not yet run is dropped.
int CloseCom(int portNumber);

// mode 1: XON/XOFF flow control in both directions; 0: none.
int SetXMode(int portNumber, int mode);

// The port's time-out for reads and writes, in seconds (0: do not wait).
int SetComTime(int portNumber, double timeoutSeconds);

// Discards the input queue (and what the device has received but not yet delivered). Events raised
// for the discarded bytes are dropped with them. RS232_ERR_IO when the device has gone away (the
// queue is discarded all the same): the line error that a hang-up raises is told from others so.
int FlushInQ(int portNumber);

// Discards what the output queue still holds.
int FlushOutQ(int portNumber);

// Queues count bytes for sending; what the device takes at once goes straight to it. When the
// output queue is full, waits for room up to the port's time-out. Returns the bytes queued (fewer
// than count when the time-out passed), RS232_ERR_TIMEOUT when none could be queued, or
// RS232_ERR_IO when the device has gone away.
int ComWrt(int portNumber, const char* buffer, int count);

// Reads up to count bytes, ending early at terminationByte, which is taken out of the queue and not
// stored. Waits for bytes up to the port's time-out. Returns the bytes stored (without a NUL);
// when the time-out passes, what had arrived by then; RS232_ERR_TIMEOUT when nothing had.
// A device that has gone away gives what is still queued, then RS232_ERR_IO.
int ComRdTerm(int portNumber, char* buffer, int count, int terminationByte);

// Bytes waiting in the input queue.
int GetInQLen(int portNumber);

// Bytes not yet sent: the output queue and what the device driver still holds.
int GetOutQLen(int portNumber);

// Installs the port's serial event callback (eventMask 0 removes it). eventMask: LWRS_RXFLAG,
// LWRS_ERR, LWRS_RECEIVE. notifyCount (1..input queue size) is the byte count of LWRS_RECEIVE,
// eventCharacter (0..255) the byte of LWRS_RXFLAG.
// The callback runs on the user-interface thread with the events that occurred since its last
// call: at most one call per port waits in that thread's queue at a time, and events that occur
// meanwhile join it. LWRS_RECEIVE is passed only while the input queue still holds the notify
// count when the callback runs.
int InstallComCallback(int portNumber, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackPtr callback, void* callbackData);
