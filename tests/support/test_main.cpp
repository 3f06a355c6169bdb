// Entry point of every test program: the start-up of tests/support/test_start.h
// (a cache folder and settings key of its own, so that ctest -j can run the
// programs side by side), then GoogleTest.
#include <gtest/gtest.h>
#include "tests/support/test_start.h"

int main(int argc, char** argv)
{
    StartTestProgram();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
