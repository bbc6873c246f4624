// The orrisdeck executable. The program's own start-up is OrrisdeckMain; this entry installs the
// window front end that InitCVIRTEEx starts, and hands OrrisdeckMain the command line the way the
// run-time's start-up does, with the executable's file name in argv[0] without its folder.
#include "orrisdeck_main.h"

#include "qt/display.h"
#include "qt/front/cviqt.h"

#include <cstring>
#include <vector>

int main(int argc, char* argv[]) {
    if (!qtdisplay::available("orrisdeck")) {
        return 1;
    }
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
