#pragma once
// What the tests that draw share: the font caches freed at the end, and the command runners.
// Included by one file of each test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support.hpp"
#include "plot/ARBO_Figure.hpp"

namespace {

// Tests that draw in this process leave Cairo's and fontconfig's caches behind; they are freed
// once every test has run, so that the leak checker sees only real leaks.
class FontCaches : public testing::Environment {
public:
    void TearDown() override { ARBO_Figure::releaseFontCaches(); }
};
// Google Test owns its environments.
[[maybe_unused]] testing::Environment* const kFontCaches = testing::AddGlobalTestEnvironment(new FontCaches);

using Outcome = arbo::test::CommandResult;
using arbo::test::readFile;
constexpr auto shell = [](const std::string& line, const std::filesystem::path& dir) {
    return arbo::test::runShellIn(line, dir);
};
constexpr auto arbo = [](const std::string& args, const std::filesystem::path& dir) {
    return arbo::test::runArboIn(args, dir);
};

}  // namespace
