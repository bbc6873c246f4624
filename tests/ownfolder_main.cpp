// The main of a test binary whose every test process runs from a folder of its own.

#include "ownfolder.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (const int status = ownfolder::enter(argc, argv); status >= 0) {
        return status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
