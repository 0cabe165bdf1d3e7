#pragma once
// The UCI data sets live beside the repository, not in it; tests that read them skip when a
// checkout has none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline bool uciDataAvailable() { return std::filesystem::exists(std::string(ARBO_UCI_DIR) + "/car.data"); }

#define ARBO_SKIP_WITHOUT_UCI_DATA()                                                            \
    do {                                                                                        \
        if (!uciDataAvailable()) GTEST_SKIP() << "no UCI data sets at " << ARBO_UCI_DIR;         \
    } while (0)
