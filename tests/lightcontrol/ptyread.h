#pragma once
// Reading, as the device would, what the program wrote to its end of a pseudo-terminal.

#include <chrono>
#include <cstddef>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace ptyread {

// What arrives on fd within the given time; with lines >= 0 it stops as soon as the text holds
// that many line ends.
inline std::string readFor(int fd, std::chrono::milliseconds within, int lines = -1) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
            }
        }
        if (lines >= 0) {
            int count = 0;
            for (char c : got) {
                count += c == '\n';
            }
            if (count >= lines) {
                break;
            }
        }
    }
    return got;
}

} // namespace ptyread
