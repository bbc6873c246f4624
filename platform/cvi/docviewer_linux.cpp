// The default viewer through the desktop's opener.
#include "cvi/docviewer.h"

#include "spawn.h"

#include <cstdlib>
#include <string>

namespace {

// Checks ASCII letters only, so the result does not depend on the locale the way isalpha can.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A URI scheme; one letter would be a drive letter, which is not an address.
bool isWebAddress(const std::string& target) {
    if (target.empty() || !isLetter(target[0])) {
        return false;
    }
    std::size_t i = 1;
    while (i < target.size() && (isLetter(target[i]) || (target[i] >= '0' && target[i] <= '9') ||
                                 target[i] == '+' || target[i] == '-' || target[i] == '.')) {
        ++i;
    }
    return i >= 2 && i < target.size() && target[i] == ':';
}

} // namespace

int OpenDocumentInDefaultViewer(const char* path, int /*mode*/) {
    if (path == nullptr || *path == '\0') {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    std::string target = path;
    // A target that is not an address is mapped to a host path and must exist, so a missing file
    // fails here instead of in the opener.
    if (!isWebAddress(target)) {
        target = cvi::detail::hostPath(target);
        if (!cvi::detail::pathExists(target)) {
            return UTIL_ERR_FILE_NOT_FOUND;
        }
    }
    // A non-empty ORRIS_OPENER replaces xdg-open; an opener that cannot be found is reported as a
    // missing file.
    const char* configured = std::getenv("ORRIS_OPENER");
    const std::string opener = cvi::detail::findProgram(configured && *configured ? configured : "xdg-open");
    if (opener.empty()) {
        return UTIL_ERR_FILE_NOT_FOUND;
    }
    // The mode argument is ignored; a spawn error number is turned into the matching utility
    // error.
    const int err = cvi::detail::spawnDetached({opener, target});
    return err == 0 ? 0 : cvi::detail::utilErrorFromErrno(err);
}
