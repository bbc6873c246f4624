#include "orrispath.h"

#include "win/module.h"

namespace orrispath {

std::string folder() {
    char buffer[600] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) {
        return ".";
    }
    std::string path(buffer, n);
    // The separator in the first position stays: "/x" is a file in the root folder.
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0) {
        return cut == 0 ? std::string("/") : std::string(".");
    }
    path.resize(cut);
    return path;
}

std::string configFile() {
    return folder() + "/VQJ_Config.ini";
}

} // namespace orrispath
