#pragma once
// A file that a program creates for itself alone, in a folder others may write to as well ($TMPDIR):
// it is always a new file, never one that exists already and never the target of a symbolic link
// planted under its name, and only its owner may read or write it (mode 0600).
// Threads: one object is used by one thread at a time; its owner serialises the writes.

#include <string>
#include <string_view>

namespace platform {

class PrivateFile {
public:
    PrivateFile() = default;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    // Creates path. Returns 0, or the errno of the failure: EEXIST when anything (a file, a
    // folder, a symbolic link, also a dangling one) already has that name. A file open already is
    // closed first.
    int create(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Writes all of bytes, straight to the file (no buffer of its own). False (errno set) when the
    // file is not open or the system refuses the write.
    bool write(std::string_view bytes);
    void close();

private:
    int fd_ = -1;
};

} // namespace platform
