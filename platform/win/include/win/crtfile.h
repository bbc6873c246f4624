#pragma once
// File functions of the C run-time that the programs call and the C library here lacks.
// Threads: any thread; a stream is used by one thread at a time, as with the C library's own.

#include <cstdio>

// The file descriptor behind an open stream; -1 for a null stream.
int _fileno(std::FILE* stream);

// Makes the file behind fd size bytes long: cut, or extended with zero bytes. 0 on success, else
// the system's errno value (EINVAL for a negative size, EBADF for a descriptor that is not open
// for writing). The descriptor's position does not move: a stream on it must seek before its next
// write.
int _chsize_s(int fd, long long size);
