#pragma once
// CSerialBuffer: the bytes the serial-port class receives, with a read position and a count of
// unread bytes, behind a recursive lock of its own. Every add and read writes a trace-log line.
//
// Threads: the reader thread adds under Lock()/Unlock() (AddData, CopyContents and GetSize do
// not lock: their caller holds the lock); the reads and Reset() take the lock themselves and may
// be called from any thread.

#include "win/sync.h"

#include <string>

class CSerialBuffer {
public:
    CSerialBuffer();
    virtual ~CSerialBuffer();

    void InitLock();
    void Lock();
    void Unlock();

    void AddData(const std::string& data);
    void AddData(const std::string& data, int count); // the first count bytes of data
    void AddData(char byte);
    void AddData(const char* block, int count);

    void Reset();              // takes the lock
    void Reset(HANDLE& event); // under the caller's lock; also resets the event

    int GetSize();
    std::string CopyContents();

    // The reads append to out and reset event when they leave the buffer empty.
    bool Read_Available(std::string& out, HANDLE& event);             // true when out is not empty
    int Read_N(std::string& out, int count, HANDLE& event);           // bytes taken
    bool Read_Upto(std::string& out, char terminator, HANDLE& event); // true: terminator taken

private:
    void AppendLocked(const char* bytes, size_t count);

    std::string m_data;      // every byte since the last reset, taken ones included
    CRITICAL_SECTION m_lock; // guards m_data, m_readPos and m_unread
    int m_readPos;
    int m_unread;
};
