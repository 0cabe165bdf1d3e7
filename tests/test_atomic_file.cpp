// Files are written whole or not at all: a failed write names the file and keeps what was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/util/ARBO_AtomicFile.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {
using arbo::test::readFile;

fs::path scratch(const std::string& name) { return arbo::test::scratchFolder(name); }

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
}  // namespace

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporary) {
    const fs::path dir = scratch("replace");
    EXPECT_EQ(ARBO_writeFileAtomically(dir / "a.txt", "old\n"), "");
    EXPECT_EQ(ARBO_writeFileAtomically(dir / "a.txt", "new\n"), "");
    EXPECT_EQ(readFile(dir / "a.txt"), "new\n");
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(AtomicFile, AFolderInTheWayIsReportedByNameAndKept) {
    // A folder where the file should go once made writes vanish with exit 0.
    const fs::path dir = scratch("folder");
    fs::create_directory(dir / "plotData.dat");
    const std::string error = ARBO_writeFileAtomically(dir / "plotData.dat", "1 2 3\n");
    EXPECT_NE(error.find("cannot write " + (dir / "plotData.dat").string()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir / "plotData.dat"));
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(AtomicFile, AMissingFolderFailsAndAnUncommittedFileLeavesNothing) {
    const fs::path dir = scratch("missing");
    EXPECT_NE(ARBO_writeFileAtomically(dir / "no" / "such" / "x.txt", "x"), "");
    {
        ARBO_AtomicFile file(dir / "kept.txt");
        file.stream() << "never committed";
    }
    EXPECT_EQ(entries(dir), 0u);
    fs::remove_all(dir);
}
