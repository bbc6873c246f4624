// The menus test binary. Started by the restart under test (ORRIS_RESTART_PROBE names a file), it
// is the "new instance": it records how it was started, its process id and the configuration it
// finds; then, when ORRIS_RESTART_EXEC names the control program, it becomes that program (same
// process, same argument count), which reads the configuration from the same folder ("main": this
// binary runs the program's main itself).

#include "orrisdeck_main.h"
#include "orrispath.h"
#include "ownfolder.h"

#include "win/atomicfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

int newInstance(const char* probe, int argc, char** argv) {
    std::string config;
    platform::readWholeFile(orrispath::configFile(), config);
    const std::string report = "argc=" + std::to_string(argc) + "\n" + config;
    platform::writeFileAtomically(std::string(probe) + ".pid", std::to_string(::getpid()) + "\n");
    if (platform::writeFileAtomically(probe, report) != 0) {
        return 1;
    }
    const char* program = std::getenv("ORRIS_RESTART_EXEC");
    if (program == nullptr || program[0] == '\0') {
        return 0;
    }
    ::unsetenv("ORRIS_RESTART_PROBE");
    if (std::string(program) == "main") {
        // A build without the executable: the same main, run by this binary.
        std::string name = argv[0];
        name = name.substr(name.find_last_of('/') + 1);
        char* args[] = {name.data(), nullptr};
        return OrrisdeckMain(1, args);
    }
    argv[0] = const_cast<char*>(program);
    ::execv(program, argv);
    return 127;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* probe = std::getenv("ORRIS_RESTART_PROBE"); probe != nullptr && probe[0] != '\0') {
        return newInstance(probe, argc, argv);
    }
    // The configuration file beside the binary belongs to one case at a time.
    if (const int status = ownfolder::enter(argc, argv); status >= 0) {
        return status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
