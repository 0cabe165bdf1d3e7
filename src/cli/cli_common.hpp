#pragma once
// Pieces shared by the subcommands of `arbo`.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "facade/ARBO_Engine_Wrapper.hpp"

namespace arbo::cli {

// A failure that is not a usage error: exit status 1 with a one-line message.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reading options every subcommand that takes DATA accepts.
struct ReadArguments {
    std::string separator = ",";
    std::optional<std::int32_t> classColumn;
    std::vector<std::int32_t> ignoreColumns;

    void addTo(CLI::App& command);
    ARBO_ReadOptions options() const;
};

// Loads DATA into the facade; a file that cannot be read, holds no instances or has fewer than
// two columns is a Failure naming it.
void loadData(ARBO_Engine_Wrapper& engine, const std::string& path, const ReadArguments& reading);

// Makes the output folder if needed and checks that it can be written.
void prepareOutputFolder(const std::string& folder);

// The seed: the given one, or the current time in seconds.
unsigned seedOrClock(const std::optional<unsigned>& seed);

// A progress bar on standard error, drawn when it is a terminal or when forced.
class ProgressBar {
public:
    ProgressBar(std::string label, long total, bool force);
    ~ProgressBar();
    void update(long done, const std::string& detail = "");
    // Erases the bar before results are written to the same screen; the next update redraws it.
    void clear();
    void finish();

private:
    std::string label_;
    long total_;
    bool enabled_;
    bool finished_ = false;
    double startSeconds_;
    double lastDraw_ = -1.0;
};

// Graphviz: whether `dot` is on the PATH, and rendering one file beside itself (file.svg,
// file.png). The program is started directly, without a shell, so no path is ever interpreted
// as a command. A failed rendering is a Failure naming the file.
bool graphvizAvailable();
void renderDot(const std::string& dotFile, const std::string& format);

// Validators for run parameters.
CLI::Validator nonNegativeNumber();
CLI::Validator shareInUnitRange();

}  // namespace arbo::cli
