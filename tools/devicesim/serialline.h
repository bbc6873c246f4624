#pragma once
// The simulator's end of the serial line: a new pseudo-terminal, or a device that already exists.
//
// For a pseudo-terminal the simulator keeps the master and also holds the slave open itself, so
// the master never sees a hang-up when the program closes the port and opens it again; the slave is
// set to raw 57600 8N1, as the program sets it. The descriptor handed out is non-blocking.
// Threads: one owner thread.

#include <optional>
#include <string>

namespace devicesim {

class SerialLine {
public:
    // nullopt with *error filled when the line cannot be set up.
    static std::optional<SerialLine> createPseudoTerminal(std::string* error);
    static std::optional<SerialLine> openDevice(const std::string& path, std::string* error);

    SerialLine(SerialLine&& other) noexcept;
    SerialLine& operator=(SerialLine&& other) noexcept;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine();

    int fd() const { return fd_; }
    // The path the program opens: the pseudo-terminal's slave, or the device given.
    const std::string& path() const { return path_; }
    void close();

private:
    SerialLine(int fd, int heldSlave, std::string path)
        : fd_(fd), heldSlave_(heldSlave), path_(std::move(path)) {}

    int fd_ = -1;
    int heldSlave_ = -1;
    std::string path_;
};

} // namespace devicesim
