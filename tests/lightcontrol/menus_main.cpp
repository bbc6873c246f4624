// The menus test binary. Started by the restart under test (ORRIS_RESTART_PROBE names a file), it
// is the "new instance": it records how it was started and the configuration it finds, then ends.

#include "orrispath.h"

#include "win/atomicfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const char* probe = std::getenv("ORRIS_RESTART_PROBE"); probe != nullptr && probe[0] != '\0') {
        std::string config;
        platform::readWholeFile(orrispath::configFile(), config);
        const std::string report = "argc=" + std::to_string(argc) + "\n" + config;
        return platform::writeFileAtomically(probe, report) == 0 ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
