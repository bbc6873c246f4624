/*
 * Moves length-prefixed lines through BufWork's 400-byte array. CYCLIC_Write stores a length byte
 * and the characters, wrapping them to offset 0, then publishes writePos. CYCLIC_Read copies a
 * line out the same way and publishes readPos. The stored, removed and firstOfThisPort counts let
 * the consumer tell whether a removed line came before the last CYCLIC_StartOfPort.
 */
#include "cyclic.h"

#include <cstring>

struct BufWork BufWork;

namespace {

// One subtraction suffices because callers pass at most 399 + 1 = 400.
int wrap(int position) {
    return position >= CYCLIC_BUF_SIZE ? position - CYCLIC_BUF_SIZE : position;
}

} // namespace

int CYCLIC_Write(struct BufWork* ring, const char* text, unsigned len) {
    if (ring == nullptr) {
        return -1;
    }
    // A len of 300 counts as 44, its low 8 bits, which is also the most a length byte can hold.
    const int length = static_cast<int>(len & 0xFFu);
    if (length > 0 && text == nullptr) {
        return -1;
    }
    const int write = ring->writePos.load(std::memory_order_relaxed);
    const int read = ring->readPos.load(std::memory_order_acquire);
    // With read 10 and write 395: (10 - 395 - 1) % 400 is -386, plus 400 gives 14 free bytes. The
    // second modulo maps an empty ring's 400 back to 399.
    const int freeSpace = ((read - write - 1) % CYCLIC_BUF_SIZE + CYCLIC_BUF_SIZE) % CYCLIC_BUF_SIZE;
    if (length + 1 > freeSpace) {
        return -1;
    }
    ring->data[write] = static_cast<unsigned char>(length);
    const int start = wrap(write + 1);
    // firstPart is what fits before offset 400; the second copy takes the rest from offset 0 and
    // copies zero bytes when nothing wraps.
    const int firstPart = length < CYCLIC_BUF_SIZE - start ? length : CYCLIC_BUF_SIZE - start;
    std::memcpy(ring->data + start, text, static_cast<std::size_t>(firstPart));
    std::memcpy(ring->data, text + firstPart, static_cast<std::size_t>(length - firstPart));
    ring->writePos.store((write + 1 + length) % CYCLIC_BUF_SIZE, std::memory_order_release);
    ring->stored.fetch_add(1);
    return 1;
}

int CYCLIC_Read(struct BufWork* ring, char* dst, unsigned max) {
    if (ring == nullptr) {
        return 0;
    }
    const int read = ring->readPos.load(std::memory_order_relaxed);
    const int write = ring->writePos.load(std::memory_order_acquire);
    if (read == write) {
        return 0;
    }
    const int length = ring->data[read];
    // The line stays in place, so the caller can read it again with a buffer of at least L + 1
    // bytes.
    if (dst == nullptr || length > static_cast<int>(max & 0xFFu)) {
        return -length;
    }
    const int start = wrap(read + 1);
    const int firstPart = length < CYCLIC_BUF_SIZE - start ? length : CYCLIC_BUF_SIZE - start;
    std::memcpy(dst, ring->data + start, static_cast<std::size_t>(firstPart));
    std::memcpy(dst + firstPart, ring->data, static_cast<std::size_t>(length - firstPart));
    dst[length] = '\0';
    ring->readPos.store((read + 1 + length) % CYCLIC_BUF_SIZE, std::memory_order_release);
    ring->removed.fetch_add(1);
    return length;
}

void CYCLICK_BUF_INIT_POINTERS(void) {
    BufWork.readPos.store(0, std::memory_order_relaxed);
    BufWork.writePos.store(0, std::memory_order_relaxed);
    BufWork.Read = CYCLIC_Read;
    BufWork.Write = CYCLIC_Write;
    BufWork.stored.store(0);
    BufWork.removed.store(0);
    BufWork.firstOfThisPort.store(0);
}

void CYCLIC_StartOfPort(struct BufWork* ring) {
    if (ring != nullptr) {
        ring->firstOfThisPort.store(ring->stored.load());
    }
}

bool CYCLIC_RemovedIsOfOldPort(const struct BufWork* ring) {
    // The line just removed is number removed - 1.
    return ring != nullptr && ring->removed.load() <= ring->firstOfThisPort.load();
}
