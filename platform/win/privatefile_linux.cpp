#include "win/privatefile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

PrivateFile::~PrivateFile() {
    close();
}

int PrivateFile::create(const std::string& path) {
    close();
    // O_EXCL refuses any name that exists, a symbolic link included (it is not followed); O_NOFOLLOW
    // says the same once more for the last component.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    fd_ = fd;
    return 0;
}

bool PrivateFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void PrivateFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

} // namespace platform
