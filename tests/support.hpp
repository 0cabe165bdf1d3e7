#pragma once
// What the test programs share: reading a file whole, an empty folder per test under a folder
// of this run, running the arbo program, masking addresses, and whether Graphviz is installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace arbo::test {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the text byte for byte and returns the path.
inline std::string writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// This run's own folder in the system temp folder, made on first use under a fresh name (so
// that runs from several build folders at once never share a file) and removed at exit.
inline const std::filesystem::path& runFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "arbo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
        return std::filesystem::path(pattern);
    }();
    // Registered after `folder` is made, so it runs before `folder` is destroyed.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(runFolder(), ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

// An empty folder for the running test, named after it (and `tag`, for a test that needs more
// than one).
inline std::filesystem::path scratchFolder(const std::string& tag = "") {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    if (!tag.empty()) name += "-" + tag;
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold slashes
    const std::filesystem::path folder = runFolder() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

struct CommandResult {
    int status = -1;  // the exit status; -1 when the program did not exit normally
    std::string out, err;
};

// Runs a shell command whose standard error goes to errFile; returns status, output and errors.
inline CommandResult runCapturing(const std::string& command, const std::filesystem::path& errFile) {
    CommandResult r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readFile(errFile);
    return r;
}

// Runs the arbo program through the shell: the caller quotes what needs quoting.
inline CommandResult runArbo(const std::string& arguments) {
    static std::atomic<int> calls{0};
    const std::filesystem::path err = runFolder() / ("stderr-" + std::to_string(calls++));
    return runCapturing(std::string(ARBO_CLI_PATH) + " " + arguments + " 2>'" + err.string() + "'", err);
}

// Runs a shell line inside dir, its standard error kept in dir/stderr.txt.
inline CommandResult runShellIn(const std::string& line, const std::filesystem::path& dir) {
    return runCapturing("cd '" + dir.string() + "' && " + line + " 2>stderr.txt", dir / "stderr.txt");
}

// The arbo program run inside dir, so that relative file names land there.
inline CommandResult runArboIn(const std::string& arguments, const std::filesystem::path& dir) {
    std::string line(1, '\'');  // built in steps: GCC 12 warns wrongly (-Wrestrict) on "'" + string
    line.append(ARBO_CLI_PATH).append("' ").append(arguments);
    return runShellIn(line, dir);
}

// Node and individual addresses differ from run to run.
inline std::string maskAddresses(const std::string& text) {
    return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0xADDR");
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// An experiment report with what differs from run to run masked: the header date, the block
// durations and the wall time.
inline std::string maskExperimentReport(const std::string& report) {
    std::string text;
    for (std::string line : lines(report)) {
        if (line.rfind("-- ARBO experiment run ", 0) == 0) {
            const std::size_t on = line.rfind(", on ");
            const std::size_t end = line.rfind(" : --");
            if (on != std::string::npos && end != std::string::npos && end > on)
                line = line.substr(0, on + 5) + "DATE" + line.substr(end);
        }
        for (const char* key : {"(Duration=", "(Wall time="}) {
            const std::size_t d = line.find(key);
            if (d == std::string::npos) continue;
            const std::size_t from = d + std::string(key).size();
            const std::size_t to = std::min(line.size(), line.find_first_not_of("0123456789", from));
            line = line.substr(0, from) + "X" + line.substr(to);
        }
        text += line + "\n";
    }
    return text;
}

inline bool graphvizInstalled() {
    static const bool installed = std::system("command -v dot >/dev/null 2>&1") == 0;
    return installed;
}

}  // namespace arbo::test
