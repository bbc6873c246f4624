/*
 * A byte queue filled by one thread and emptied by others, guarded by one critical section. The
 * AddData overloads do not lock, so a writer must call Lock and Unlock around them, while every
 * Read_ method locks for itself. m_readPos marks where the next read starts, and m_unread always
 * equals the bytes from there to the end. When a read leaves nothing unread, the buffer is emptied
 * and the caller's event is reset, so the next wait blocks until new bytes arrive.
 */
#include "serialtest/serialbuffer.h"

#include "serialtest/debugdump.h"
#include "win/debugtrace.h"
#include "win/thread.h"

#include <algorithm>

namespace {
int Tid() {
    return static_cast<int>(GetCurrentThreadId());
}
} // namespace

CSerialBuffer::CSerialBuffer() : m_lock{}, m_readPos(0), m_unread(0) {
    InitLock();
}

CSerialBuffer::~CSerialBuffer() {
    DeleteCriticalSection(&m_lock);
}

// Besides creating the lock, this empties the buffer and both counters.
void CSerialBuffer::InitLock() {
    InitializeCriticalSection(&m_lock);
    m_readPos = 0;
    m_unread = 0;
    m_data.clear();
}

void CSerialBuffer::Lock() {
    EnterCriticalSection(&m_lock);
}

void CSerialBuffer::Unlock() {
    LeaveCriticalSection(&m_lock);
}

// Raising m_unread by the appended count keeps it equal to the bytes after m_readPos.
void CSerialBuffer::AppendLocked(const char* bytes, size_t count) {
    m_data.append(bytes, count);
    m_unread += static_cast<int>(count);
}

void CSerialBuffer::AddData(const std::string& data) {
    g_DebugDump.Log("CSerialBuffer : (tid:%d) AddData(%s) called ", Tid(), data.c_str());
    AppendLocked(data.data(), data.size());
}

// The count is clamped to between 0 and the string's length: "abc" with 5 appends 3 bytes, and
// with -2 appends none.
void CSerialBuffer::AddData(const std::string& data, int count) {
    g_DebugDump.Log("CSerialBuffer : (tid:%d) AddData(%s,%d) called ", Tid(), data.c_str(), count);
    const size_t n = std::min(data.size(), static_cast<size_t>(std::max(count, 0)));
    AppendLocked(data.data(), n);
}

void CSerialBuffer::AddData(char byte) {
    g_DebugDump.Log("CSerialBuffer : (tid:%d) AddData(char) called ", Tid());
    AppendLocked(&byte, 1);
}

void CSerialBuffer::AddData(const char* block, int count) {
    g_DebugDump.Log("CSerialBuffer : (tid:%d) AddData(char*,%d) called ", Tid(), count);
    if (block == nullptr) {
        DEBUG_ASSERT_FAILED();
        return;
    }
    if (count > 0) {
        AppendLocked(block, static_cast<size_t>(count));
    }
}

// This overload takes the lock itself. The one below expects the caller to hold it already, and
// also resets the event.
void CSerialBuffer::Reset() {
    Lock();
    m_data.clear();
    m_unread = 0;
    m_readPos = 0;
    Unlock();
}

void CSerialBuffer::Reset(HANDLE& event) {
    m_data.clear();
    m_unread = 0;
    m_readPos = 0;
    ResetEvent(event);
}

// The size includes bytes already taken by reads that have not yet emptied the buffer. It is read
// without the lock.
int CSerialBuffer::GetSize() {
    return static_cast<int>(m_data.size());
}

std::string CSerialBuffer::CopyContents() {
    return m_data;
}

bool CSerialBuffer::Read_Available(std::string& out, HANDLE& event) {
    Lock();
    // Only the bytes no read has taken yet: the others were delivered already.
    out.append(m_data, static_cast<size_t>(m_readPos), std::string::npos);
    Reset(event);
    Unlock();
    g_DebugDump.Log("CSerialBuffer : (tid:%d) Read_Available returned (data:%s)  ", Tid(), out.c_str());
    // The result looks at all of out, so text that out already held counts too.
    return !out.empty();
}

int CSerialBuffer::Read_N(std::string& out, int count, HANDLE& event) {
    g_DebugDump.Log("CSerialBuffer : (tid:%d) Read_N() called ", Tid());
    if (event == INVALID_HANDLE_VALUE) {
        DEBUG_ASSERT_FAILED();
    }
    Lock();
    // The count is clamped to between 0 and m_unread: with 5 unread, a count of 3 takes 3 and
    // leaves 2; a count of 8 takes all 5 and empties the buffer.
    const int taken = std::max(0, std::min(count, m_unread));
    out.append(m_data, static_cast<size_t>(m_readPos), static_cast<size_t>(taken));
    m_readPos += taken;
    m_unread -= taken;
    if (m_unread == 0) {
        Reset(event);
    }
    Unlock();
    g_DebugDump.Log("CSerialBuffer : (tid:%d) Read_N returned %d bytes (data:%s)  ", Tid(), taken,
                    out.c_str());
    return taken;
}

// Bytes are copied one at a time, up to and including the terminator. Without one, every unread
// byte is still moved to out and false is returned, so the caller must keep out and call again.
// For example, "ab\ncd" with '\n' gives "ab\n", leaves 2 unread and returns true.
bool CSerialBuffer::Read_Upto(std::string& out, char terminator, HANDLE& event) {
    g_DebugDump.Log("CSerialBuffer : (tid:%d) Read_Upto called ", Tid());
    Lock();
    bool found = false;
    if (m_unread > 0) {
        int appended = 0;
        for (size_t i = static_cast<size_t>(m_readPos); i < m_data.size(); ++i) {
            out.push_back(m_data[i]);
            --m_unread;
            ++appended;
            if (m_data[i] == terminator) {
                found = true;
                break;
            }
        }
        m_readPos += appended;
        if (m_unread == 0) {
            Reset(event);
        }
    }
    Unlock();
    return found;
}
