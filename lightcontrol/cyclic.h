#pragma once
// The receive ring: a fixed 400-byte circular buffer of length-prefixed lines that carries the
// device's reply lines from the serial event callback to the receive thread.
//
// Stored line: one length byte L (0..255), then the L characters without a terminating zero. The
// length byte always lies below offset 400; the characters wrap to offset 0. readPos == writePos
// means empty; one byte always stays free, so the free space is (readPos - writePos - 1) mod 400.
// The ring is emptied only by CYCLICK_BUF_INIT_POINTERS.
//
// Threads: one producer (the serial event callback on the user-interface thread) calls
// CYCLIC_Write, one consumer (the receive thread) calls CYCLIC_Read; no lock. Only the producer
// stores writePos and only the consumer stores readPos. Each side publishes its position with a
// release store after the bytes are in place (producer) or copied out (consumer), and reads the
// other's position with an acquire load, so a line is seen whole or not at all. A position is
// never left at 400.

#include <atomic>

constexpr int CYCLIC_BUF_SIZE = 400;

struct BufWork {
    std::atomic<int> readPos;  // offset of the next line to read, 0..399
    std::atomic<int> writePos; // offset where the next line is stored, 0..399
    unsigned char data[CYCLIC_BUF_SIZE];
    int (*Read)(BufWork* ring, char* dst, unsigned max);
    int (*Write)(BufWork* ring, const char* text, unsigned len);
    // Lines stored (counted by the producer) and lines removed (by the consumer), so that a line
    // can be told by its number; and the number of the first line of the port open now: the lines
    // before it came from a port that has been closed since (set by the producer's thread).
    std::atomic<unsigned long> stored;
    std::atomic<unsigned long> removed;
    std::atomic<unsigned long> firstOfThisPort;
};

// Stores the first len characters of text as one line; only the low 8 bits of len count.
// 1 = stored; -1 = no room (L + 1 bytes are needed): nothing is written.
int CYCLIC_Write(BufWork* ring, const char* text, unsigned len);

// Takes the oldest line.
// 0: the ring is empty (dst untouched), or the oldest line is empty (it is removed);
// -L: the oldest line has L characters and L > (max mod 256), or dst is null: the line stays;
// L > 0: the characters were copied to dst followed by a zero (dst needs L + 1 bytes) and the line
// was removed.
int CYCLIC_Read(BufWork* ring, char* dst, unsigned max);

// The program's one ring. Its type is written `struct BufWork` from here on, because the record
// carries the type's name.
extern struct BufWork BufWork;

// Both positions := 0, the counts 0; the two operations are set. Called once at program start.
void CYCLICK_BUF_INIT_POINTERS(void);

// Producer's thread, when another port is opened: the lines stored so far belong to the old one.
void CYCLIC_StartOfPort(struct BufWork* ring);

// Consumer, after a CYCLIC_Read that removed a line: true when that line came from a port that
// has been closed since.
bool CYCLIC_RemovedIsOfOldPort(const struct BufWork* ring);
