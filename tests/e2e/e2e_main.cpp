// Entry of the end-to-end tests: the programs and expected files lie beside the executable.
#include <gtest/gtest.h>

#include "e2e_files.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    SetTestFolder(argv[0]);
    return RUN_ALL_TESTS();
}
