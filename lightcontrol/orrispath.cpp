/*
 * Gets the executable's full path from the system and cuts it at the last separator; folder and
 * configFile build on that result and give empty text on any failure.
 */
#include "orrispath.h"

#include "win/module.h"

char* GetThisPath(char* buffer, unsigned size) {
    if (buffer == nullptr || size < ORRISDECK_PATH_MIN) {
        return nullptr;
    }
    const DWORD n = GetModuleFileNameA(nullptr, buffer, size);
    // A result equal to size means the path was cut short, so it is rejected rather than used.
    if (n == 0 || n >= size) {
        buffer[0] = '\0';
        return nullptr;
    }
    // The scan stops at index 1, so a separator in the first character is never cut.
    for (DWORD i = n - 1; i >= 1; --i) {
        if (buffer[i] == '\\' || buffer[i] == '/') {
            buffer[i] = '\0';
            break;
        }
    }
    return buffer;
}

namespace orrispath {

std::string folder() {
    char buffer[600];
    // Without the executable's own folder no name is built that would point elsewhere.
    return GetThisPath(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string configFile() {
    const std::string base = folder();
    return base.empty() ? std::string() : base + ORRISDECK_CONFIG_NAME;
}

} // namespace orrispath
