// The orrisdeck executable. The program's own start-up is OrrisdeckMain; this entry only hands it
// the command line the way the run-time's start-up does, with the executable's file name in
// argv[0] without its folder, after the Qt front end, which InitCVIRTEEx starts, has been installed.
#include "orrisdeck_main.h"

#include "qt/front/cviqt.h"

#include <cstring>
#include <vector>

int main(int argc, char* argv[]) {
    // The windows' front end takes its own options (-platform ...) off the command line first.
    cviqt::install(argc, argv);
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    if (argc > 0 && args[0] != nullptr) {
        if (char* slash = std::strrchr(args[0], '/')) {
            args[0] = slash + 1;
        }
    }
    return OrrisdeckMain(argc, args.data());
}
