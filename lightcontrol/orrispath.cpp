#include "orrispath.h"

#include "orrisdeck_main.h"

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
