#include "win/profile.h"

#include "profile_text.h"
#include "win/atomicfile.h"
#include "win/systrace.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's text for a read; a missing or unreadable file reads as empty.
std::string readProfile(LPCSTR fileName) {
    std::string text;
    if (fileName == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return text;
    }
    if (!platform::readWholeFile(fileName, text)) {
        SetLastError(platform::winErrorFromErrno(errno));
        text.clear();
    } else {
        SetLastError(ERROR_SUCCESS);
    }
    return text;
}

std::string trimmedDefault(LPCSTR defaultValue) {
    std::string d = defaultValue ? defaultValue : "";
    while (!d.empty() && d.back() == ' ') {
        d.pop_back();
    }
    return d;
}

// An exclusive lock on the profile file itself, held across one read-modify-write. The file is
// replaced by a rename, so the lock is only good while the path still names the locked file: after
// taking it the path is checked again and, if it has been replaced meanwhile, locked anew. Each
// replacement is another writer's finished write, so a writer that keeps losing to busy writers
// waits for them as it would for the lock; only a path that names another file without being
// replaced again (which no writer here does) gives up after a while.
class WriteLock {
public:
    explicit WriteLock(const char* path) {
        struct stat lastNamed {};
        bool haveLast = false;
        for (int stale = 0; stale < 100;) {
            fd_ = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd_ < 0) {
                fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
            }
            if (fd_ < 0) {
                error_ = errno;
                return;
            }
            while (::flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    error_ = errno;
                    return;
                }
            }
            struct stat held {};
            struct stat named {};
            const bool namedRead = ::stat(path, &named) == 0;
            if (::fstat(fd_, &held) == 0 && namedRead && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                return;
            }
            ::close(fd_);
            fd_ = -1;
            const bool replacedAgain = namedRead && (!haveLast || named.st_dev != lastNamed.st_dev ||
                                                     named.st_ino != lastNamed.st_ino);
            if (!replacedAgain) {
                ++stale;
            }
            if (namedRead) {
                lastNamed = named;
                haveLast = true;
            }
        }
        error_ = EAGAIN;
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::string text = readProfile(fileName);
    using namespace platform::ini;
    if (section == nullptr) {
        return copyList(sectionNames(text), buffer, size);
    }
    if (key == nullptr) {
        std::vector<std::string> names;
        for (auto& e : sectionEntries(text, section)) {
            if (e.value) {
                names.push_back(std::move(e.name));
            }
        }
        if (names.empty()) {
            return copyString(trimmedDefault(defaultValue), buffer, size);
        }
        return copyList(names, buffer, size);
    }
    std::optional<std::string> value = *key == '\0' ? std::nullopt : findValue(text, section, key);
    if (!value) {
        return copyString(trimmedDefault(defaultValue), buffer, size);
    }
    return copyString(unquote(*value), buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName) {
    char buf[64];
    if (GetPrivateProfileStringA(section, key, "", buf, sizeof buf, fileName) == 0) {
        return static_cast<UINT>(defaultValue);
    }
    const char* p = buf;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    UINT n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + static_cast<UINT>(*p++ - '0');
    }
    return negative ? 0u - n : n;
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::string text = readProfile(fileName);
    std::vector<std::string> lines;
    if (section != nullptr) {
        for (auto& e : platform::ini::sectionEntries(text, section)) {
            lines.push_back(e.value ? e.name + "=" + *e.value : e.name);
        }
    }
    return platform::ini::copyList(lines, buffer, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (section == nullptr) {
        if (key == nullptr && value == nullptr) {
            return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return FALSE;
    }
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return FALSE;
    }
    WriteLock lock(fileName);
    if (int err = lock.error(); err != 0) {
        platform::sysTrace("WritePrivateProfileStringA", "open/flock", err);
        // The file itself would have been created: what is missing is a folder on its path.
        SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : platform::winErrorFromErrno(err));
        errno = err;
        return FALSE;
    }
    std::string text;
    if (!platform::readWholeFile(fileName, text)) {
        int err = errno;
        platform::sysTrace("WritePrivateProfileStringA", "read", err);
        SetLastError(platform::winErrorFromErrno(err));
        errno = err;
        return FALSE;
    }
    std::string changed;
    if (key == nullptr) {
        changed = platform::ini::removeSection(text, section);
    } else if (value == nullptr) {
        changed = platform::ini::removeEntry(text, section, key);
    } else {
        changed = platform::ini::setValue(text, section, key, value);
    }
    if (changed == text) {
        return TRUE;
    }
    if (int err = platform::writeFileAtomically(fileName, changed); err != 0) {
        platform::sysTrace("WritePrivateProfileStringA", "write", err);
        SetLastError(platform::winErrorFromErrno(err));
        errno = err;
        return FALSE;
    }
    return TRUE;
}
