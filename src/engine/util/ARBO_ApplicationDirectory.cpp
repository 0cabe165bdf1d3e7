/*
 * Reads the Linux link /proc/self/exe, so the result does not depend on the working directory.
 */
#include "engine/util/ARBO_ApplicationDirectory.hpp"

#include <filesystem>
#include <system_error>

std::string ARBO_applicationDirectory() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return ".";
    return self.parent_path().string();
}
