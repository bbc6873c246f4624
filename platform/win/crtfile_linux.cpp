/*
 * Maps the C run-time's _fileno and _chsize_s onto POSIX fileno and ftruncate.
 */
#include "win/crtfile.h"

#include <cerrno>
#include <unistd.h>

int _fileno(std::FILE* stream) {
    return stream == nullptr ? -1 : ::fileno(stream);
}

int _chsize_s(int fd, long long size) {
    if (size < 0) {
        return EINVAL;
    }
    // Retries when a signal interrupts ftruncate (EINTR).
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}
