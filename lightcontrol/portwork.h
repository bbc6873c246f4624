#pragma once
// The serial port of the control program (`PortWork`), the reply-pacing variable `StatusWrite`
// and the serial event callback that moves the device's lines into the receive ring.
//
// Every byte the program sends goes through PortWork_Write. A paced write (pacing other than 0)
// waits until the device has answered the previous paced command, or until more than one second has
// passed since that command was admitted; the poll (pacing -2) is refused while an answer is
// outstanding. ComCallback clears the outstanding answer whenever it has read from the port.
//
// Threads:
//  - PortWork_Init, PortWork_Close and ComCallback run on the user-interface thread; PortWork_Write
//    is called from the user-interface, send and receive threads. Writes from the user-interface
//    thread pass pacing 0: a paced wait there would block the thread whose callback ends the wait.
//  - port is atomic: writers read it without a lock, only the user-interface thread changes it.
//  - lineBuffer and capacity are guarded by lineLock, which a write holds only while it prepares
//    its line, never during a paced wait or the port write.
//  - StatusWrite is a thread-safe variable of the run-time: its lock is held only for one
//    test-and-set of its two fields, never during a sleep or a port write.
//  - PortWork_CheckBrokenLine runs on the send thread, with a BrokenLineWatch of that thread's own;
//    the discard it asks for runs on the user-interface thread, like ComCallback.

#include <atomic>
#include <mutex>

constexpr int PORTWORK_INITIAL_BUFFER = 15;   // bytes of the line buffer at start
constexpr int PORTWORK_INITIAL_CAPACITY = 14; // its capacity at start
constexpr int PORTWORK_READ_MAX = 100;        // bytes the serial callback reads per line

// Pacing arguments of PortWork_Write and SetWaitCom.
constexpr int PORTWORK_NO_PACING = 0; // the write ignores StatusWrite
constexpr int PORTWORK_PACED = 1;     // waits for the answer to the previous paced command
constexpr int PORTWORK_POLL = -2;     // sent only while no answer is outstanding

// A connection of PortWork_WriteOn: PORTWORK_ANY_CONNECTION, or a value of PortWork_Connection.
constexpr unsigned long PORTWORK_ANY_CONNECTION = 0;

struct PortWork {
    std::atomic<int> port; // open COM port, -1 = none
    char* lineBuffer;      // where a command gets its line feed; null after a close
    int capacity;          // 14 at start, the new size after each growth, 0 after a close
    int (*Init)(struct PortWork* record, int port);
    int (*Write)(struct PortWork* record, const char* text, int pacing);
    int (*Close)(struct PortWork* record);
    std::mutex lineLock; // protects lineBuffer and capacity between writers on different threads
    // Set by the shutdown sequence before its last writes: from then on no port is opened again and
    // no connect starts the threads again. Atomic: the engine reads it on any thread.
    std::atomic<unsigned char> closing;
};

extern struct PortWork PortWork;

// The value that StatusWrite holds.
struct StatusWriteState {
    int waiting;         // 1 while an answer to a paced command is outstanding
    double lastAdmitted; // clock seconds at which the last paced command was admitted
};

// Program start, once: no port, not closing, the three operations, StatusWrite created (both fields 0), a
// line buffer of 15 bytes with capacity 14.
void PortWork_INIT_POINTERS(void);

// Closes a port the record holds, opens port at 57600 8N1 with 512-byte queues, no XON/XOFF, both
// queues flushed, and installs ComCallback. 1 = open; 0 = failed (port field -1).
int PortWork_Init(struct PortWork* record, int port);

// Sends text followed by one line feed (a text that already ends in a line feed goes unchanged).
// -1: refused by the pacing step, nothing sent; 1: no port open, nothing sent (the pacing step has
// still been taken); otherwise the result of ComWrt: bytes queued, or a negative RS-232 code.
int PortWork_Write(struct PortWork* record, const char* text, int pacing);

// Closes the port if one is open and frees the line buffer (capacity 0). Always 1.
int PortWork_Close(struct PortWork* record);

// The connection now: changes at every PortWork_Init and PortWork_Close, never
// PORTWORK_ANY_CONNECTION. A thread that talks to one device keeps the value it started with.
unsigned long PortWork_Connection(void);

// PortWork_Write for one connection: a command built for the device of connection goes to no other.
// When the port has been closed or changed since, nothing is sent and the result is 1, as without
// a port; a paced wait under way ends then too, without marking an answer as outstanding.
// PORTWORK_ANY_CONNECTION sends on whatever port is open, as PortWork_Write does. wentOut (may be
// null) is set true only when the whole line was handed to the port.
int PortWork_WriteOn(struct PortWork* record, unsigned long connection, const char* text, int pacing,
                     bool* wentOut);

// The pacing step. 1 = admitted (an answer is now outstanding); 0 = refused (a poll while an answer
// is outstanding, or StatusWrite no longer exists). Any other pacing than -2 waits, polling every
// 10 ms, until the answer has come or more than 1 second has passed since the last admission.
// An answer outstanding for longer than that holds the poll back no more than a paced command:
// the poll is then admitted at once (an answer that never comes would stop the poll for good).
int SetWaitCom(int pacing);

// Shutdown: waits for an outstanding answer as a paced command would, then discards StatusWrite;
// from then on every paced write is refused.
void StatusWriteFinish(void);

// Clears the waiting flag under the lock.
void FinishWaitCom(void);

// The serial event callback that PortWork_Init installs (user-interface thread); callbackData is
// not used. A device that has gone away (unplugged, hung up) closes the port, as the firmware update
// does, so that choosing it again in the port list opens it anew, and the port panel shows its
// failure status; the engine's flags and threads stay as they are (with no port open, their writes
// send nothing).
void ComCallback(int port, int eventMask, void* callbackData);

// What the send thread has seen of the input queue, kept by that thread for PortWork_CheckBrokenLine
// (port -1: nothing waits there).
struct BrokenLineWatch {
    int port;           // the port whose input queue held bytes
    unsigned long turn; // how often the queue had been read or discarded when they were first seen
    double since;       // clock seconds at which they were first seen
};

// Send thread, once a cycle: a line taken at its line feed may still have a carriage return on its
// way (a device that ends its lines LF CR, behind an adapter that hands the CR on a few
// milliseconds later). Such line-end bytes are taken, on the user-interface thread, as the end of
// that line, so that they do not keep the port busy as the begin of another.
// Then bytes that have waited in the input queue without a line end for longer
// than the reply limit (1 s) are a broken line (a glitch byte, a CR alone, a reply cut short). No
// serial event comes for them, and while they wait the port never counts as idle, so the poll would
// never go out again. They are discarded as a line error discards the queue, which also ends the wait
// for an answer. The discard runs on the user-interface thread, after every serial event raised
// before it: lines that only wait for that thread to read them are never taken for broken ones.
void PortWork_CheckBrokenLine(struct PortWork* record, struct BrokenLineWatch* watch);

// Clears bit 7 of the first n bytes of text and puts a terminating zero behind them.
void DelBit8(char* text, int n);

// The variable's accessors. InitializeStatusWrite creates it (0 or a negative UTIL_ERR_ code);
// UninitializeStatusWrite discards it; GetPointerToStatusWrite locks it for the calling thread and
// returns its value's address (null when it does not exist), ReleasePointerToStatusWrite unlocks
// it; SetStatusWrite replaces and GetStatusWrite copies out the whole value (0, or a negative
// UTIL_ERR_ code and nothing changed).
int InitializeStatusWrite(void);
void UninitializeStatusWrite(void);
StatusWriteState* GetPointerToStatusWrite(void);
void ReleasePointerToStatusWrite(void);
int SetStatusWrite(StatusWriteState value);
int GetStatusWrite(StatusWriteState* value);
