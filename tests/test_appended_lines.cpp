// Plot data appended line by line: what is written grows with the lines, a failed write leaves
// only whole lines, and a file that is gone or not as written is written whole again.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/util/ARBO_AppendedLines.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {

std::string numberedLine(int i) {
    std::string line = std::to_string(i) + " ";
    line.resize(63, 'x');
    return line + "\n";
}

// Bytes this process has handed to write() so far (the kernel's count).
long long bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

}  // namespace

// Catches a file rewritten whole at every line: 3000 lines of 64 bytes would write 288 MB.
TEST(AppendedLines, WritesGrowWithTheLines) {
    const fs::path file = arbo::test::scratchFolder() / "plot.dat";
    ARBO_AppendedLines lines;
    std::string expected;
    const long long before = bytesWritten();
    if (before < 0) GTEST_SKIP() << "no /proc/self/io";
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(lines.append(file, numberedLine(i)), "");
        expected += numberedLine(i);
    }
    const long long written = bytesWritten() - before;
    EXPECT_LT(written, static_cast<long long>(expected.size()) * 2) << written << " bytes written";
    EXPECT_EQ(arbo::test::readFile(file), expected);
    EXPECT_EQ(lines.sync(), "");
}

// Catches a file that loses lines when someone removes it, replaces it by a folder or cuts it:
// the failure is one line naming the file and keeps nothing of the failed line, and the next
// append writes every line kept.
TEST(AppendedLines, AFileNotAsWrittenIsWrittenWholeAgain) {
    const fs::path dir = arbo::test::scratchFolder();
    const fs::path file = dir / "plot.dat";
    ARBO_AppendedLines lines;
    ASSERT_EQ(lines.append(file, numberedLine(0)), "");  // made when missing
    ASSERT_EQ(lines.append(file, numberedLine(1)), "");
    fs::remove(file);
    fs::create_directories(file);
    const std::string error = lines.append(file, numberedLine(2));
    EXPECT_NE(error.find("cannot write " + file.string() + ": it is a folder"), std::string::npos) << error;
    fs::remove(file);
    ASSERT_EQ(lines.append(file, numberedLine(3)), "");
    EXPECT_EQ(arbo::test::readFile(file), numberedLine(0) + numberedLine(1) + numberedLine(3));
    // Cut by someone else, or grown by someone else: written whole from the kept lines.
    fs::resize_file(file, 70);
    ASSERT_EQ(lines.append(file, numberedLine(4)), "");
    std::ofstream(file, std::ios::app) << "stray\n";
    ASSERT_EQ(lines.append(file, numberedLine(5)), "");
    std::string all;
    for (int i : {0, 1, 3, 4, 5}) all += numberedLine(i);
    EXPECT_EQ(arbo::test::readFile(file), all);
    // Another file starts over with the next line.
    const fs::path other = dir / "other.dat";
    ASSERT_EQ(lines.append(other, numberedLine(6)), "");
    EXPECT_EQ(arbo::test::readFile(other), numberedLine(6));
    EXPECT_EQ(lines.sync(), "");
}

// Catches a write that stops halfway and leaves the cut line in the file: with a file size limit
// the line that crosses it is written in part, then cut back; the lines before stay whole.
TEST(AppendedLines, AFailedWriteIsCutBackToTheLastWholeLine) {
    const fs::path file = arbo::test::scratchFolder() / "plot.dat";
    ARBO_AppendedLines lines;
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;  // 15 lines and a part of the 16th
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    int i = 0;
    for (; i < 100 && error.empty(); ++i) error = lines.append(file, numberedLine(i));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(i, 16);
    EXPECT_NE(error.find("cannot write " + file.string() + ": File too large"), std::string::npos) << error;
    std::string whole;
    for (int k = 0; k < 15; ++k) whole += numberedLine(k);
    EXPECT_EQ(arbo::test::readFile(file), whole);
    // Once there is room again, the line that failed can be appended again.
    ASSERT_EQ(lines.append(file, numberedLine(15)), "");
    EXPECT_EQ(arbo::test::readFile(file), whole + numberedLine(15));
}
