#pragma once
// Pieces shared by the subcommands of `arbo`.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <list>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"
#include "facade/ARBO_RunOptions.hpp"
#include "stats/ARBO_ResultsTable.hpp"

namespace arbo::cli {

// A failure that is not a usage error: exit status 1 with a one-line message.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A usage error found after parsing (a reading option that does not fit the file): exit
// status 2 with a one-line message.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reading options every subcommand that takes DATA accepts.
struct ReadArguments {
    std::string separator = ",";
    std::optional<std::int32_t> classColumn;
    std::vector<std::int32_t> ignoreColumns;
    bool header = false;
    std::string format;  // "csv", "arff", or empty: by the file name's extension

    void addTo(CLI::App& command);
    ARBO_ReadOptions options(const std::string& path) const;
    // Names the reading option that does not fit the data read (a column outside the file, the
    // class column ignored, a delimited-text option on an ARFF file): a UsageError.
    void check(const ARBO_Data& data, const std::string& path) const;

private:
    CLI::Option* separatorOption_ = nullptr;
};

// The run options of ARBO_RunOptions on a command line. A single run binds each to its field of
// a settings value, with that default shown; the experiment binds each to an unset value, since
// every suite has defaults of its own.
class RunOptionArguments {
public:
    // Adds option `name` of the table, bound to `settings`, which must outlive the parsing.
    void addSingleRun(CLI::App& command, const std::string& name, ARBO_PopulationSettings& settings);
    // Adds every experiment option of the table, each unset until given.
    void addSuiteOptions(CLI::App& command);
    // Puts what was given into `settings`: the values not bound to a field directly (flags and
    // choices), or the experiment's given options.
    void applyTo(ARBO_PopulationSettings& settings) const;
    bool anyGiven() const;

private:
    struct Bound {
        const ARBO_RunOption* row = nullptr;
        ARBO_PopulationSettings* settings = nullptr;  // single run: where the value goes
        std::int32_t flag = 0;                        // single run, flags
        std::string choice;                           // single run, choices
        std::optional<std::int32_t> integer;          // experiment
        std::optional<float> real;                    // experiment
    };
    std::list<Bound> bound_;  // the options keep pointers into it
};

// The options of the commands that compare learners over result files: --baseline, --alpha,
// --learners and --exclude (the last two with the command's own help).
struct ComparisonArguments {
    std::string baseline = "ARBO_Basic_OPT";
    double alpha = 0.05;
    std::vector<std::string> learners, exclude;

    void addTo(CLI::App& command, const std::string& learnersHelp, const std::string& excludeHelp);
    // The baseline when none was given (ARBO_Comparison::defaultBaseline), then the rows of the
    // learners asked for; throws ARBO_StatsError as ARBO_Comparison does.
    std::vector<ARBO_ResultRow> select(std::vector<ARBO_ResultRow> rows);

private:
    CLI::Option* baselineOption_ = nullptr;
};

// Loads DATA into the facade; a file that cannot be read, holds no instances or has fewer than
// two columns is a Failure naming it; a reading option that does not fit it is a UsageError.
void loadData(ARBO_Engine_Wrapper& engine, const std::string& path, const ReadArguments& reading);
// One line on standard error when the class looks like the wrong column: about one value per row,
// or far more values than any attribute (an id column, a forgotten --class-column).
void warnAboutTheClass(const ARBO_Data& data, const ReadArguments& reading);
// "class: column 0 'class', 3 values: L 288, B 49, R 288" (at most 20 values named).
std::string classSummary(const ARBO_Data& data, const ReadArguments& reading);

// Reads DATA as loadData does, for a command that needs no engine; only an unreadable file or one
// that cannot be read as asked is a Failure.
void readData(ARBO_Engine_Wrapper& engine, const std::string& path, const ReadArguments& reading);

// --save-tree: checks before a run that the file can be made, and writes the tree whole or not
// at all with the value texts and names of `data`. Problems are Failures naming the file.
void checkSaveTarget(const std::string& path);
void saveTree(const ARBO_DecisionTree& tree, const ARBO_Data& data, std::int64_t trainingRows,
              const std::string& path);

// Refuses, before a run, an output file that could not be written at its end: a Failure
// "cannot write PATH: reason". Empty paths and "-" (standard output) pass.
void checkOutput(const std::string& path);

// The whole text of an input file within the readers' bounds (ARBO_readBounded): a Failure
// "cannot read KIND 'PATH': reason" or "KIND 'PATH' refused: reason" otherwise.
std::string readInput(const std::string& kind, const std::string& path);

// Takes an exclusive lock (flock) on the output folder for the rest of the process, so that a
// second run into the same folder is refused in one line instead of mixing its files with the
// first's. A file system without locks is used unlocked.
void lockOutputFolder(const std::string& folder);

// Makes the output folder if needed and checks that it can be written; a Failure says why not.
void prepareOutputFolder(const std::string& folder);

// The seed: the given one, or the current time in seconds. Says on standard error which, so that
// any run can be repeated.
unsigned seedOrClock(const std::optional<unsigned>& seed);

// Seconds as "m:ss", or "h:mm:ss" from an hour on, rounded to the second.
std::string clockText(double seconds);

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
// file.png). The program is started directly, without a shell, and given the absolute path, so
// no path is ever read as a command or an option. The picture is written whole or not at all;
// a failed rendering or write is a Failure naming the file.
bool graphvizAvailable();
void renderDot(const std::string& dotFile, const std::string& format);

// Refuses (a Failure naming --population) a population whose individuals would not fit in
// this machine's memory, before anything is written.
void checkPopulationFits(const ARBO_Engine_Wrapper& engine, std::int64_t populationSize);

// Validators for run parameters; the messages say what a value must be ("must be at least 2").
CLI::Validator nonNegativeNumber();
CLI::Validator shareInUnitRange();
CLI::Validator atLeast(std::int64_t low);
CLI::Validator oneOf(std::int64_t low, std::int64_t high);
CLI::Validator between(std::int64_t low, std::int64_t high);
// A seed: a whole number in [0, 4294967295]. An empty one (an unset shell variable) is refused,
// not taken as "no seed", which would make the run unrepeatable.
CLI::Validator seedNumber();

}  // namespace arbo::cli
