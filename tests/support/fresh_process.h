// For a case about the state the program starts with: the statements run in
// a fresh copy of the test program (a death test's child, which runs only
// this case), so earlier cases of the process cannot have changed that
// state; the case fails when any check in the child failed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define EXPECT_IN_FRESH_PROCESS(...)                                         \
    EXPECT_EXIT(                                                             \
        {                                                                    \
            __VA_ARGS__;                                                     \
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);               \
        },                                                                   \
        ::testing::ExitedWithCode(0), "")
