/*
 * Turns the command line into checked settings and gives commands shared steps for reading data,
 * testing and writing output, and showing progress. The argument classes work in two phases:
 * options are registered first and bound to members, and after CLI11 has parsed, other methods
 * turn those members into reader options, selected result rows or population settings. Validators
 * reject a bad value during parsing, whereas checks that need the data or the file system run
 * later and throw UsageError or Failure. Messages and the progress bar go to stderr, which leaves
 * stdout to the callers.
 */
#include "cli/cli_common.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include "engine/tree/ARBO_SavedTree.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_BoundedRead.hpp"
#include "report/ARBO_Graphviz.hpp"
#include "stats/ARBO_Comparison.hpp"

namespace arbo::cli {

// CLI11 keeps references to the members bound here and writes to them while parsing, so this
// object must stay alive and at the same address until then.
void ReadArguments::addTo(CLI::App& command) {
    // The option is kept because check() must know whether --separator was typed. The length is
    // counted in bytes, so a backslash followed by t, or a character of several bytes, is refused.
    separatorOption_ = command.add_option("--separator", separator, "field separator character")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& s) { return s.size() == 1 ? std::string() : "must be one character, not '" + s + "'"; },
            "CHAR"));
    command.add_option("--class-column", classColumn,
                       "column of the class, counted from 0 after ignored columns (default: the last column)")
        ->check(atLeast(0));
    command.add_option("--ignore-columns", ignoreColumns, "columns to leave out, counted from 0, as N,M,...")
        ->delimiter(',')
        ->check(atLeast(0));
    command.add_flag("--header", header, "the first line names the columns");
    command.add_option("--format", format, "csv (delimited text) or arff (default: arff for a .arff file, else csv)")
        ->check(CLI::IsMember({"csv", "arff"}));
}

ARBO_ReadOptions ReadArguments::options(const std::string& path) const {
    ARBO_ReadOptions o;
    // An empty separator falls back to the comma, as separator[0] would not give a usable
    // character.
    o.separator = separator.empty() ? ',' : separator[0];
    o.ignoredColumns = ignoreColumns;
    // -1 stands for "not given". A given index counts the columns left after the ignored ones.
    o.classIndex = classColumn ? *classColumn : -1;
    o.header = header;
    // A typed --format wins over the file name. The validator lets only "csv" and "arff" through,
    // so whatever is not "arff" here is delimited text.
    o.format = format.empty() ? ARBO_Data::formatOf(path)
                              : (format == "arff" ? ARBO_Data::Format::arff : ARBO_Data::Format::delimited);
    return o;
}

// Needs the data already read, because the column numbers can be held only against the counts
// found in the file. The ARFF rules come first and apply even when there are no instances.
void ReadArguments::check(const ARBO_Data& data, const std::string& path) const {
    const bool arff = options(path).format == ARBO_Data::Format::arff;
    // Looks at whether the option was typed, not at its value: an explicit comma equals the usual
    // separator, yet it is still refused for ARFF.
    if (arff && separatorOption_ != nullptr && separatorOption_->count() > 0)
        throw UsageError("--separator does not apply to the ARFF file '" + path + "', whose values are comma-separated");
    if (arff && header) throw UsageError("--header does not apply to the ARFF file '" + path + "', which names its attributes");
    if (data.instances.empty()) return;  // nothing to hold the options against
    const std::int64_t columns = data.columnCount;
    // Ignored columns are counted in the whole file, so they are compared with columnCount: in a
    // file of 5 columns, 4 passes and 5 is refused.
    for (const std::int32_t column : ignoreColumns)
        if (column >= columns)
            throw UsageError("--ignore-columns " + std::to_string(column) + " is outside the " + std::to_string(columns) +
                             " columns of '" + path + "' (counted from 0)");
    // The class is counted after the ignored columns, hence the other count: with 5 columns and 2
    // of them ignored, 2 passes and 3 is refused.
    if (classColumn && *classColumn >= data.attributeCount)
        throw UsageError("--class-column " + std::to_string(*classColumn) + " is outside the " +
                         std::to_string(data.attributeCount) + " columns of '" + path +
                         "' that remain after the ignored ones (counted from 0)");
    // Without --class-column the last column is the class. Ignoring it would quietly turn another
    // column into the class, so with 5 columns an ignored column 4 is an error unless the class is
    // named.
    if (!classColumn && columns > 0)
        for (const std::int32_t column : ignoreColumns)
            if (column == columns - 1)
                throw UsageError("--ignore-columns " + std::to_string(column) + " leaves out the class, the last column of '" +
                                 path + "'; name the class column with --class-column");
}

namespace {
// Value counts of the class (the last code of every instance), by code.
std::vector<std::int64_t> classCounts(const ARBO_Data& data) {
    std::vector<std::int64_t> counts(data.intToStringMaps.empty() ? 0 : data.intToStringMaps.back().size(), 0);
    // Empty rows and codes beyond the table are skipped, which keeps the index within counts.
    for (const Instance& row : data.instances)
        if (!row.empty() && row.back() < counts.size()) ++counts[row.back()];
    return counts;
}

std::string classColumnText(const ARBO_Data& data, const ReadArguments& reading) {
    // attributeCount includes the class, so the last column is one less: 5 columns give "column 4
    // (the last)".
    std::string text = reading.classColumn ? "column " + std::to_string(*reading.classColumn)
                                           : "column " + std::to_string(data.attributeCount - 1) + " (the last)";
    if (!data.attributeNames.empty()) text += " '" + data.attributeNames.back() + "'";
    return text;
}
}  // namespace

// Only warns and never stops the command, because the tests are rules of thumb that an unusual but
// correct class can also meet.
void warnAboutTheClass(const ARBO_Data& data, const ReadArguments& reading) {
    if (data.instances.empty() || data.intToStringMaps.size() < 2) return;
    const auto values = static_cast<std::int64_t>(data.intToStringMaps.back().size());
    std::size_t widest = 0;
    // The bound a + 1 leaves out the last map, which is the class itself, so widest covers the
    // other columns only.
    for (std::size_t a = 0; a + 1 < data.intToStringMaps.size(); ++a)
        widest = std::max(widest, data.intToStringMaps[a].size());
    const std::int64_t rows = data.instanceCount;
    std::string why;
    // The first test needs at least 20 rows and values in at least half of them: 150 rows warn
    // from 75 values on. Otherwise the class must have 10 or more values and over four times the
    // widest attribute: with a widest of 10, 41 values warn and 40 do not.
    if (rows >= 20 && 2 * values >= rows)
        why = std::to_string(values) + " values in " + std::to_string(rows) + " rows, about one per row";
    else if (values >= 10 && values > 4 * static_cast<std::int64_t>(widest))
        why = std::to_string(values) + " values, far more than any attribute (at most " + std::to_string(widest) + ")";
    if (why.empty()) return;
    std::fprintf(stderr, "arbo: warning: the class, %s, has %s; is --class-column right?\n",
                 classColumnText(data, reading).c_str(), why.c_str());
    std::fflush(stderr);
}

std::string classSummary(const ARBO_Data& data, const ReadArguments& reading) {
    if (data.instances.empty() || data.intToStringMaps.empty()) return {};
    const std::vector<std::int64_t> counts = classCounts(data);
    std::string text = "class: " + classColumnText(data, reading) + ", " + std::to_string(counts.size()) + " values:";
    std::size_t shown = 0;
    for (const auto& [code, value] : data.intToStringMaps.back()) {
        // The counter reaches 21 only when there is a twenty-first value, so exactly 20 values are
        // listed without the dots.
        if (++shown > 20) {
            text += " ...";
            break;
        }
        // A value that is in the map but has no place in the counts is shown with 0.
        text += (shown == 1 ? " " : ", ") + value + " " +
                std::to_string(static_cast<std::size_t>(code) < counts.size() ? counts[static_cast<std::size_t>(code)] : 0);
    }
    return text;
}

void readData(ARBO_Engine_Wrapper& engine, const std::string& path, const ReadArguments& reading) {
    std::error_code ec;
    // Tested first because opening a directory as a stream can succeed on POSIX systems, and the
    // probe below would not notice. A path that does not exist gives false here and is reported by
    // the probe.
    if (std::filesystem::is_directory(path, ec)) throw Failure("data file '" + path + "' is a directory");
    {
        // The inner block closes the probe before the engine opens the file itself.
        std::ifstream probe(path, std::ios::binary);
        if (!probe) throw Failure("cannot read data file '" + path + "'");
    }
    engine.data_init(path, reading.options(path));
    // Comes before the reader's own error, so a wrong column option is reported as a usage error
    // even if the reader also complained about the file.
    reading.check(*engine.data, path);
    if (!engine.data->readError.empty()) throw Failure(engine.data->readError);
    warnAboutTheClass(*engine.data, reading);
}

// Stricter than readData(), which accepts a file without instances. Learning needs at least one
// row and, besides the class, one more column.
void loadData(ARBO_Engine_Wrapper& engine, const std::string& path, const ReadArguments& reading) {
    readData(engine, path, reading);
    if (engine.data->instanceCount == 0) throw Failure("data file '" + path + "' holds no instances");
    if (engine.data->attributeCount < 2)
        throw Failure("data file '" + path + "' has fewer than two columns: nothing to learn from");
}

void checkSaveTarget(const std::string& path) {
    if (path.empty()) return;
    const std::filesystem::path target(path);
    // A bare name such as "tree.txt" has no parent path, so the current folder is tested in its
    // place.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) throw Failure("cannot save the tree as '" + path + "': it is a folder");
    // is_directory() with an error code returns false for a missing folder instead of throwing, so
    // missing and read-only folders end in the same message.
    if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0)
        throw Failure("cannot save the tree as '" + path + "': folder '" + folder.string() + "' cannot be written");
    if (const std::string problem = ARBO_outputProblem(target); !problem.empty())
        throw Failure("cannot save the tree as '" + path + "': " + problem);
}

void checkOutput(const std::string& path) {
    if (path.empty() || path == "-") return;
    if (const std::string problem = ARBO_outputProblem(path); !problem.empty())
        throw Failure("cannot write " + path + ": " + problem);
}

void saveTree(const ARBO_DecisionTree& tree, const ARBO_Data& data, std::int64_t trainingRows,
              const std::string& path) {
    // The writer reports by text: an empty string means success, and anything else becomes the
    // Failure message.
    const std::string problem = ARBO_writeFileAtomically(path, ARBO_SavedTree(tree, data, trainingRows).text());
    if (!problem.empty()) throw Failure(problem);
}

std::string readInput(const std::string& kind, const std::string& path) {
    std::string text, reason;
    // Both outcomes with their own case leave the function. A refusal, and any value outside the
    // enumeration, ends at the throw below the switch, so no path runs off the end without a
    // result.
    switch (ARBO_readBounded(path, text, reason)) {
        case ARBO_ReadOutcome::read: return text;
        case ARBO_ReadOutcome::cannotOpen: throw Failure("cannot read " + kind + " '" + path + "': " + reason);
        case ARBO_ReadOutcome::refused: break;
    }
    throw Failure(kind + " '" + path + "' refused: " + reason);
}

void lockOutputFolder(const std::string& folder) {
    // The lock lives as long as some copy of this descriptor is open. O_CLOEXEC keeps it from
    // programs started with exec, which could otherwise hold the folder after this process has
    // ended.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // prepareOutputFolder has said what is wrong with it
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;  // held, with fd, until the process ends
    // Saved at once, since close() may overwrite errno.
    const int reason = errno;
    ::close(fd);
    // Only a lock held elsewhere stops the run. With any other error, for example a file system
    // that does not support locking, the run goes on unlocked.
    if (reason == EWOULDBLOCK)
        throw Failure("output folder '" + folder + "' is in use by another run of arbo; wait for it or give another --out");
}

void prepareOutputFolder(const std::string& folder) {
    std::error_code ec;
    // create_directories() also returns false when the folder already exists, so the error code
    // decides whether it failed.
    if (!std::filesystem::create_directories(folder, ec) && ec)
        throw Failure("cannot create output folder '" + folder + "': " + ec.message());
    if (!std::filesystem::is_directory(folder, ec))
        throw Failure("cannot create output folder '" + folder + "': it is not a folder");
    if (::access(folder.c_str(), W_OK) != 0)
        throw Failure("cannot write to output folder '" + folder + "': " + std::strerror(errno));
}

// Searches PATH by hand for an executable called dot, without starting anything. Empty entries,
// which a shell would take as the current folder, are skipped.
bool graphvizAvailable() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        // For the last entry find() returns npos, which is cut to the length. "/usr/bin:/bin"
        // gives the ranges 0 to 8 and 9 to 13, then start becomes 14 and the loop ends.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/dot").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void renderDot(const std::string& dotFile, const std::string& format) {
    // Replaces the ending: "out/tree.dot" with format "svg" becomes "out/tree.svg", next to its
    // source.
    const std::string output = dotFile.substr(0, dotFile.rfind('.')) + "." + format;
    // An absolute path cannot read as an option, whatever --out began with.
    std::error_code ec;
    const std::string input = std::filesystem::absolute(dotFile, ec).string();
    if (ec) throw Failure("cannot render '" + dotFile + "': " + ec.message());
    // The picture comes back on a pipe and is written whole by us; dot's own messages are
    // dropped, its exit status says whether it drew.
    const ARBO_DotRun run = ARBO_runDot(format, input);
    if (run.step == ARBO_DotRun::Step::NoPipe)
        throw Failure("cannot render '" + dotFile + "': " + std::strerror(run.error));
    if (run.step == ARBO_DotRun::Step::NotStarted) throw Failure("cannot start Graphviz 'dot' to render '" + dotFile + "'");
    const std::string& picture = run.picture;
    // An empty picture counts as a failure even when dot reported success, so no empty file is
    // written.
    if (run.step != ARBO_DotRun::Step::Drew || picture.empty())
        throw Failure("Graphviz 'dot' could not render '" + dotFile + "'");
    if (std::string error = ARBO_writeFileAtomically(output, picture, true); !error.empty()) throw Failure(error);
}

void ComparisonArguments::addTo(CLI::App& command, const std::string& learnersHelp, const std::string& excludeHelp) {
    // Kept so that select() can tell a typed baseline from the default one.
    baselineOption_ =
        command
            .add_option("--baseline", baseline,
                        "learner the others are tested against (a study's results.csv without it: its first learner)")
            ->capture_default_str();
    command.add_option("--alpha", alpha, "significance level of the marks and the critical difference")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& s) {
                // Text that is not a number reads as 0 and fails the lower bound, and NaN fails
                // both comparisons.
                const double v = std::strtod(s.c_str(), nullptr);
                return v > 0.0 && v < 1.0 ? std::string() : "must lie strictly between 0 and 1";
            },
            "ALPHA in (0,1)"));
    // allow_extra_args(false) limits the list to the one argument split at commas; otherwise a
    // file name following it would be taken as another learner.
    command.add_option("--learners", learners, learnersHelp)->delimiter(',')->allow_extra_args(false);
    command.add_option("--exclude", exclude, excludeHelp)->delimiter(',')->allow_extra_args(false);
}

// Call it after addTo() and parsing, as baselineOption_ is used without a null test. It also
// stores the baseline it settles on, which later steps can then read.
std::vector<ARBO_ResultRow> ComparisonArguments::select(std::vector<ARBO_ResultRow> rows) {
    // The default is worked out from all rows, before the selection below takes any away.
    if (!baselineOption_->count()) baseline = ARBO_Comparison::defaultBaseline(rows, baseline);
    if (!learners.empty() || !exclude.empty()) rows = ARBO_Comparison::selectLearners(rows, learners, exclude, baseline);
    return rows;
}

void checkPopulationFits(const ARBO_Engine_Wrapper& engine, std::int64_t populationSize) {
    if (const arbo::Outcome fits = engine.checkPopulationFits(populationSize); !fits) throw Failure(fits.error());
}

unsigned seedOrClock(const std::optional<unsigned>& seed) {
    // The clock counts whole seconds, so two runs started within the same second without --seed
    // get the same seed. The number is printed in either case, which makes a clock run repeatable.
    const unsigned used = seed ? *seed : static_cast<unsigned>(std::time(nullptr));
    std::fprintf(stderr, "seed %u%s\n", used, seed ? "" : " (from the clock; --seed repeats the run)");
    std::fflush(stderr);
    return used;
}

namespace {
double nowSeconds() {
    // The steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // only differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

std::string clockText(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60"; 3725
    // gives "1:02:05".
    const long s = static_cast<long>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600) std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
    return buffer;
}

// Unless forced, the bar is silent when stderr is not a terminal, which keeps control codes out of
// log files. Elapsed time counts from construction, so create it when the work starts.
ProgressBar::ProgressBar(std::string label, long total, bool force)
    : label_(std::move(label)), total_(total), enabled_(force || ::isatty(STDERR_FILENO)), startSeconds_(nowSeconds()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(long done, const std::string& detail) {
    // A total of 0 or less is refused because the share below divides by it.
    if (!enabled_ || finished_ || total_ <= 0) return;
    const double now = nowSeconds();
    // Draws at most about ten times a second, but lets the last step through so that the bar ends
    // full.
    if (done < total_ && now - lastDraw_ < 0.1) return;
    lastDraw_ = now;
    const int width = 30;
    // Capped at 1 because a larger share would make width - filled negative, and the cast would
    // turn that into a huge length. For 7 of 20 the bar has 10 marks and 20 dashes.
    const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
    const int filled = static_cast<int>(share * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '-');
    const double elapsed = now - startSeconds_;
    std::string eta = "--:--";
    // Assumes that the remaining steps take the average time so far: 5 of 25 done in 20 seconds
    // leaves 20 steps of 4 seconds, shown as "1:20".
    if (done > 0) eta = clockText(elapsed / static_cast<double>(done) * static_cast<double>(total_ - done));
    // The carriage return redraws on the same line, and the closing escape code erases what a
    // longer earlier text left behind.
    std::fprintf(stderr, "\r%s [%s] %ld/%ld %s elapsed %s, left %s \x1b[K", label_.c_str(), bar.c_str(), done,
                 total_, detail.c_str(), clockText(elapsed).c_str(), eta.c_str());
    std::fflush(stderr);
}

void ProgressBar::clear() {
    if (!enabled_ || finished_ || lastDraw_ < 0.0) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    // A negative time means that no bar is on the screen: finish() then writes no line break, and
    // the next update() draws without waiting.
    lastDraw_ = -1.0;
}

void ProgressBar::finish() {
    if (!enabled_ || finished_) return;
    // Makes a second call do nothing, so the destructor can follow an explicit finish() without
    // another line break.
    finished_ = true;
    if (lastDraw_ >= 0.0) std::fprintf(stderr, "\n");
}

namespace {
// A single-precision number within [low, high]; the message says what is wrong.
CLI::Validator floatIn(float low, float high, const std::string& outside, const std::string& name) {
    return CLI::Validator(
        [=](std::string& s) {
            try {
                std::size_t used = 0;
                const float v = std::stof(s, &used);
                // stof() stops at the first character it cannot use, so "0.5x" is caught by the
                // length. NaN needs its own test because it would pass both range comparisons
                // below.
                if (used != s.size() || std::isnan(v)) return std::string("is not a number");
                if (v < low || v > high) return outside;
            } catch (...) {
                return std::string("is not a number");
            }
            return std::string();
        },
        name);
}
}  // namespace

CLI::Validator nonNegativeNumber() {
    // The infinite upper bound means there is no upper limit.
    return floatIn(0.0f, std::numeric_limits<float>::infinity(), "must be at least 0", "NUMBER>=0");
}

CLI::Validator shareInUnitRange() { return floatIn(0.0f, 1.0f, "must lie in [0, 1]", "SHARE in [0,1]"); }

namespace {
// A whole number within [low, high]; the message names the bound it misses.
CLI::Validator integerIn(std::int64_t low, std::int64_t high, std::string tooSmall, std::string tooLarge,
                         const std::string& name) {
    // Captures by value, since CLI11 runs the check long after this function has returned.
    return CLI::Validator(
        [=](std::string& s) {
            long long v = 0;
            std::size_t used = 0;
            try {
                v = std::stoll(s, &used);
            } catch (...) {
                return std::string("must be a whole number, not '" + s + "'");
            }
            // "3.5" is read as 3 with one of three characters used, and is refused here instead of
            // being cut short.
            if (used != s.size()) return std::string("must be a whole number, not '" + s + "'");
            if (v < low) return tooSmall + ", not " + s;
            if (v > high) return tooLarge + ", not " + s;
            return std::string();
        },
        name);
}
}  // namespace

CLI::Validator atLeast(std::int64_t low) {
    const std::string bound = "must be at least " + std::to_string(low);
    // The upper bound is the 32-bit limit, so 3000000000 gets a clear message instead of
    // overflowing a 32-bit setting.
    return integerIn(low, INT32_MAX, bound, "must be at most " + std::to_string(INT32_MAX), "N>=" + std::to_string(low));
}

CLI::Validator between(std::int64_t low, std::int64_t high) {
    const std::string range = "must lie in [" + std::to_string(low) + ", " + std::to_string(high) + "]";
    return integerIn(low, high, range, range, "[" + std::to_string(low) + ", " + std::to_string(high) + "]");
}

namespace {
CLI::Validator boundsOf(const ARBO_RunOption& row, bool singleRun) {
    switch (row.bounds) {
        // A single run may have a different lower limit from a suite for the same option.
        case ARBO_RunOptionBounds::atLeast: return atLeast(singleRun ? row.evolveLow : row.low);
        case ARBO_RunOptionBounds::oneOf: return oneOf(row.low, row.high);
        case ARBO_RunOptionBounds::nonNegative: return nonNegativeNumber();
        case ARBO_RunOptionBounds::share: return shareInUnitRange();
        case ARBO_RunOptionBounds::choice: break;
    }
    return CLI::IsMember(std::vector<std::string>(row.choices.begin(), row.choices.end()));
}
}  // namespace

void RunOptionArguments::addSingleRun(CLI::App& command, const std::string& name, ARBO_PopulationSettings& settings) {
    const ARBO_RunOption* row = ARBO_RunOptions::find(name);
    // An unknown name is a mistake in the calling code, not in the user's input, hence
    // logic_error.
    if (row == nullptr) throw std::logic_error("no run option " + name);
    // CLI11 holds references into this entry until parsing is over, so elements of bound_ must not
    // move when further options are added.
    Bound& b = bound_.emplace_back();
    b.row = row;
    b.settings = &settings;
    const std::string option = "--" + name;
    CLI::Option* added = nullptr;
    if (row->bounds == ARBO_RunOptionBounds::choice) {
        b.choice = row->text(settings);
        added = command.add_option(option, b.choice, row->help);
    } else if (row->flag()) {
        b.flag = static_cast<std::int32_t>(row->get(settings));
        added = command.add_option(option, b.flag, row->help);
    } else if (const auto* f = std::get_if<std::int32_t ARBO_PopulationSettings::*>(&row->field)) {
        // Plain numbers are parsed straight into settings, which must therefore outlive the parse.
        // Choices and flags go through the entry and reach the settings in applyTo().
        added = command.add_option(option, settings.**f, row->help);
    } else {
        added = command.add_option(option, settings.*std::get<float ARBO_PopulationSettings::*>(row->field), row->help);
    }
    added->capture_default_str()->check(boundsOf(*row, true));
}

void RunOptionArguments::addSuiteOptions(CLI::App& command) {
    for (const ARBO_RunOption& row : ARBO_RunOptions::all()) {
        // uses is a set of bits; rows without the experiment bit are not offered to a suite.
        if ((row.uses & ARBO_RunOptionUse::experiment) == 0) continue;
        Bound& b = bound_.emplace_back();
        // The address is kept after the loop, so the table behind all() must last as long as this
        // object.
        b.row = &row;
        const std::string option = std::string("--") + row.name;
        CLI::Option* added = row.integral() ? command.add_option(option, b.integer, row.suiteHelp)
                                            : command.add_option(option, b.real, row.suiteHelp);
        added->check(boundsOf(row, false));
    }
}

// Call after parsing. Suite options overwrite a setting only if they were typed, so the others
// keep the value they came with.
void RunOptionArguments::applyTo(ARBO_PopulationSettings& settings) const {
    for (const Bound& b : bound_) {
        if (b.settings != nullptr) {
            if (b.row->bounds == ARBO_RunOptionBounds::choice) {
                double index = 0;
                // A choice that does not parse leaves the setting unchanged.
                if (b.row->parse(b.choice, index)) b.row->set(settings, index);
            } else if (b.row->flag()) {
                b.row->set(settings, b.flag);
            }
        } else if (b.integer) {
            b.row->set(settings, *b.integer);
        } else if (b.real) {
            b.row->set(settings, *b.real);
        }
    }
}

// Sees suite options only, as single-run entries fill neither field. It tests presence and not
// value, so a typed 0 counts as given.
bool RunOptionArguments::anyGiven() const {
    for (const Bound& b : bound_)
        if (b.integer || b.real) return true;
    return false;
}

CLI::Validator seedNumber() {
    const std::string range = "must be a whole number in [0, 4294967295]";
    return integerIn(0, UINT32_MAX, range, range, "SEED");
}

CLI::Validator oneOf(std::int64_t low, std::int64_t high) {
    std::string choices;
    std::string set = "{";
    for (std::int64_t v = low; v <= high; ++v) {
        // Builds the wording for the message: 0 to 2 gives "0, 1 or 2", and the set reads
        // "{0,1,2}". Testing for low first keeps a range of one value free of " or ".
        choices += (v == low ? "" : v == high ? " or " : ", ") + std::to_string(v);
        set += (v == low ? "" : ",") + std::to_string(v);
    }
    return integerIn(low, high, "must be " + choices, "must be " + choices, set + "}");
}

}  // namespace arbo::cli
