#pragma once

#include <cstdio>
#include <cstdlib>

// For test bodies that run in a child process of their own (EXPECT_EXIT): a failed check names itself on
// standard error and ends the child with status 1, which the parent's exit-code matcher reports.
#define CVN_CHILD_CHECK(condition)                                                             \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "child check failed at line %d: %s\n", __LINE__, #condition); \
            std::fflush(stderr);                                                               \
            std::_Exit(1);                                                                     \
        }                                                                                      \
    } while (0)
