/*
 * Adds two subcommands: `experiment`, which runs one of seven suites, and `merge`, which joins the
 * task results of its shards into one report. For `experiment`, checkCombination() refuses options
 * that do not fit together while parsing, and the closure then turns the arguments into a request
 * for the engine, loads DATA where the suite takes it, prepares the folders and starts the suite.
 * Progress comes back through a callback that draws one bar per block. Usage problems that show
 * only after parsing return status 2 directly, and other failures are thrown as Failure.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "facade/ARBO_ExperimentRequest.hpp"

namespace arbo::cli {

namespace {
struct ExperimentArgs {
    int suite = 0;
    std::string data;
    ReadArguments reading;
    int times = 10;
    int folds = 10;
    std::optional<unsigned> seed;
    std::string out = ".";
    std::string train;
    std::string test;
    bool progress = false;
    // Unset and 0 differ: unset runs one serial stream, while 0 asks for task streams on every
    // core.
    std::optional<int> jobs;
    std::optional<int> threads;
    std::string shard;
    std::string resultsDir;
    std::string results;
    // Run options; unset: the suite's own.
    RunOptionArguments options;
};

// "i/n" with 0 <= i < n.
std::optional<ExperimentShard> parseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    try {
        std::size_t used = 0;
        const int i = std::stoi(text.substr(0, slash), &used);
        // stoi stops at the first character that is not part of the number, so the count it used
        // must reach the slash: in "2x/4" it stops after 1 character, the slash is at 2, and the
        // text is refused.
        if (used != slash) return std::nullopt;
        const std::string rest = text.substr(slash + 1);
        const int n = std::stoi(rest, &used);
        // "3/4" passes as shard 3 of 4; "4/4" is refused because shards count from 0, and "0/0"
        // because n must be at least 1.
        if (used != rest.size() || n < 1 || i < 0 || i >= n) return std::nullopt;
        return ExperimentShard{i, n};
    } catch (...) {
        // stoi throws when there are no digits, as in "/4" or "1/", and when the number does not
        // fit an int; both count as a malformed shard.
        return std::nullopt;
    }
}

// The suite's run settings with the given options in place of its values.
std::optional<ARBO_PopulationSettings> runSettings(const ExperimentArgs& a) {
    // Without run options the request carries no settings. Otherwise the suite's defaults are the
    // base, so options that were not given keep the suite's values.
    if (!a.options.anyGiven()) return std::nullopt;
    ARBO_PopulationSettings s = ARBO_Engine_Wrapper::suiteDefaults(a.suite);
    a.options.applyTo(s);
    return s;
}

// True for the suites that read a training and a test file instead of cross-validating on DATA.
// The option checks, the loading of DATA and the wording of the progress bar all depend on it.
bool onFixedFiles(int suite) { return suite == 3 || suite == 5; }

// One bar per block, so that the estimate of the time left follows the block's own pace. On a
// terminal the report's own progress dots already show the pace, and a bar on the same screen
// would overwrite them: then the bar is drawn only when asked for.
class BlockProgress {
public:
    // Task streams write their report at the end: then the bar may share the screen.
    BlockProgress(int suite, bool force, bool taskStreams)
        : suite_(suite),
          enabled_(force || (::isatty(STDERR_FILENO) && (taskStreams || !::isatty(STDOUT_FILENO)))) {}
    // Called by the engine with the block's name and its counts. A new name starts a new bar; the
    // same name moves the current one, which keeps the total it was created with.
    void operator()(const std::string& block, int done, int total) {
        if (!enabled_) return;
        if (!bar_ || block != block_) {
            // Destroys the old bar before the new one is built; the assignment below alone would
            // construct the new bar while the old one still existed.
            bar_.reset();
            block_ = block;
            // Forced, because enabled_ has already settled whether to draw and the bar must not
            // decide again by the terminal.
            bar_ = std::make_unique<ProgressBar>("experiment " + std::to_string(suite_), total, true);
        }
        if (block == "tasks") bar_->update(done, "fold runs");
        else bar_->update(done, block + (onFixedFiles(suite_) ? " runs" : " fold runs"));
    }

private:
    int suite_;
    bool enabled_;
    std::string block_;
    std::unique_ptr<ProgressBar> bar_;
};

// The combinations the parser cannot rule out alone; thrown during parsing, so they exit 2.
void checkCombination(const ExperimentArgs& a, const CLI::App& cmd) {
    // Looks at whether the option was typed, not at its value, so --folds 10 is refused for suite
    // 3 although 10 is the default.
    const auto given = [&](const char* option) { return cmd.count(option) > 0; };
    if (onFixedFiles(a.suite)) {
        if (!a.data.empty())
            throw CLI::ValidationError("experiment " + std::to_string(a.suite) +
                                       " works on its fixed files and takes no DATA (use --train and --test)");
        for (const char* option : {"--folds", "--separator", "--class-column", "--ignore-columns", "--header", "--format"})
            if (given(option))
                throw CLI::ValidationError(std::string(option) + " does not apply to experiment " +
                                           std::to_string(a.suite) +
                                           ", which runs on fixed training and test files read in its own format");
    } else {
        // DATA cannot be marked as required in the parser, since suites 3 and 5 take none, so its
        // absence is caught here.
        if (a.data.empty())
            throw CLI::ValidationError("experiment " + std::to_string(a.suite) + " needs a DATA file");
        for (const char* option : {"--train", "--test"})
            if (given(option))
                throw CLI::ValidationError(std::string(option) + " applies to experiments 3 and 5 only");
    }
    if (given("--shard")) {
        // The closure parses the text again without reporting an error, so a malformed shard has
        // to be stopped here. An empty text after --shard is refused too, because given() sees the
        // option.
        if (!parseShard(a.shard))
            throw CLI::ValidationError("--shard " + a.shard + " is not i/n with 0 <= i < n (e.g. 0/4 ... 3/4)");
        if (a.resultsDir.empty()) throw CLI::ValidationError("--shard needs --results-dir DIR for its result files");
        if (given("--results"))
            throw CLI::ValidationError("--results does not apply to a shard: give it to 'arbo merge'");
    } else if (given("--results-dir")) {
        throw CLI::ValidationError("--results-dir applies to --shard only");
    }
    // Suites 3 and 5 pass 0 for the folds, so the default of 10 folds, which they do not use,
    // plays no part in the check.
    if (const std::string why = ARBO_Engine_Wrapper::foldRunsProblem(a.times, onFixedFiles(a.suite) ? 0 : a.folds);
        !why.empty())
        throw CLI::ValidationError(why);
    // Goes through the option table instead of a list of names, so an option later marked for
    // experiments is covered as well. The mark is tested first because count() throws for an
    // option that was never added to this command.
    if (a.suite == 7)
        for (const ARBO_RunOption& row : ARBO_RunOptions::all()) {
            const std::string option = std::string("--") + row.name;
            if ((row.uses & ARBO_RunOptionUse::experiment) != 0 && given(option.c_str()))
                throw CLI::ValidationError(option + " does not apply to experiment 7, whose automatic run sets its own");
        }
}
}  // namespace

Runner addExperiment(CLI::App& app) {
    auto a = std::make_shared<ExperimentArgs>();
    CLI::App* cmd = app.add_subcommand(
        "experiment",
        "Run experiment suite N and write its report: 1, 2, 4, 6, 7 cross-validate on DATA; 3 and 5 use their fixed "
        "training and test files");
    cmd->add_option("N", a->suite, "experiment suite, 1 to 7")->required()->check(oneOf(1, 7));
    cmd->add_option("DATA", a->data, "data file (suites 1, 2, 4, 6 and 7)");
    a->reading.addTo(*cmd);
    cmd->add_option("--times", a->times, "repetitions")->capture_default_str()->check(atLeast(1));
    cmd->add_option("--folds", a->folds, "folds of the cross-validation (at least 2)")
        ->capture_default_str()
        ->check(atLeast(2));
    cmd->add_option("--seed", a->seed,
                    "seed of the random generator (default: the current time in seconds at the start of the run)")->check(seedNumber());
    cmd->add_option("--out", a->out, "folder whose plotdata/plotData.dat the populations use")->capture_default_str();
    cmd->add_option("--train", a->train, "training file of suites 3 and 5 (default: the installed one)");
    cmd->add_option("--test", a->test, "test file of suites 3 and 5 (default: the installed one)");
    cmd->add_flag("--progress", a->progress, "draw the progress bar even when standard error is not a terminal");
    cmd->add_option("--jobs", a->jobs,
                    "task streams on N workers (0: every core): independent seeded fold runs, the same report for "
                    "every N, paired folds (default: one serial stream)")
        ->check(between(0, 4096));
    cmd->add_option("--threads", a->threads,
                    "threads per fold run that breed and score (default 1; 0: by the size of the work, at most 8); "
                    "the results are the same")
        ->check(between(0, 4096));
    cmd->add_option("--shard", a->shard, "run only the tasks i, i+n, i+2n ... of the task streams (0 <= i < n)");
    cmd->add_option("--results-dir", a->resultsDir, "folder for the result file of every task of a shard");
    cmd->add_option("--results", a->results, "also write one row per learner per fold run to this CSV file");
    a->options.addSuiteOptions(*cmd);
    // Makes the checks part of parsing. `cmd` is a plain pointer to the subcommand, which the app
    // owns.
    cmd->callback([a, cmd] { checkCombination(*a, *cmd); });

    return [a]() {
        // An optional counts as true once it is set, so --jobs 0 also selects task streams. The
        // object is shared because the progress callback may be copied, and the copies must move
        // the same bar.
        const auto bar = std::make_shared<BlockProgress>(a->suite, a->progress, a->jobs || !a->shard.empty());
        ARBO_Engine_Wrapper engine;
        ARBO_ExperimentRequest request;
        request.suite = a->suite;
        request.times = a->times;
        request.folds = a->folds;
        request.jobs = a->jobs;
        request.threads = a->threads;
        request.seed = a->seed;
        request.run = runSettings(*a);
        request.resultsCsv = a->results;
        request.progress = [bar](const std::string& block, int done, int total) { (*bar)(block, done, total); };
        request.shard = parseShard(a->shard);
        // A shard runs as task streams even without --jobs, on one worker. An unset value would
        // mean the serial stream, which has no tasks to divide.
        if (request.shard && !request.jobs) request.jobs = 1;
        request.resultsDir = a->resultsDir;
        // Set before the plot data path is asked for, since that path lies below the output
        // folder.
        engine.setOutputDirectory(a->out);  // the populations' plot data goes there
        request.plotDataPath = engine.experimentPlotDataPath();
        const std::string plotFolder = std::filesystem::path(request.plotDataPath).parent_path().string();
        request.trainingFile = a->train;
        request.testFile = a->test;
        if (!onFixedFiles(a->suite)) {
            loadData(engine, a->data, a->reading);
            // With the default of 10 folds, a file of 8 instances is refused. This can only be
            // judged once the data are loaded, so it is not part of checkCombination().
            if (a->folds > engine.data->instanceCount) {
                // A fold without test rows would make every average of its block undefined.
                std::fprintf(stderr, "arbo: --folds %d is more than the %lld instances of '%s'\n", a->folds,
                             static_cast<long long>(engine.data->instanceCount), a->data.c_str());
                // The same status as a usage error found by the parser.
                return 2;
            }
        }
        // From here on the request has a definite seed, the given one or the clock's, and it is
        // the one printed for repeating the run.
        request.seed = seedOrClock(a->seed);  // said once, before the run that it seeds
        // The folders are made once the data are known to be usable.
        prepareOutputFolder(a->out);
        // Prepared after the output folder because it lies inside it, and before the lock, which
        // needs the folder to exist.
        prepareOutputFolder(plotFolder);
        // Task streams and shards write no plot data; a serial run does, into this one folder.
        if (!a->jobs && a->shard.empty()) lockOutputFolder(plotFolder);
        if (!a->resultsDir.empty()) prepareOutputFolder(a->resultsDir);
        checkOutput(a->results);  // an hours-long study must not lose its rows to a typo
        checkOutput(request.plotDataPath);
        // The engine can still find a usage error; that one returns 2 with its message, and other
        // errors become a Failure with status 1.
        if (const arbo::Result<std::string> report = engine.conductExperiment(request); !report) {
            if (!report.usageError()) throw Failure(report.error());
            std::fprintf(stderr, "arbo: %s\n", report.error().c_str());
            return 2;
        }
        // The text held in `report` is not printed here; the call only pushes out what has already
        // gone to standard output.
        std::cout.flush();
        return 0;
    };
}

Runner addMerge(CLI::App& app) {
    struct MergeArgs {
        std::string folder;
        std::string results;
        std::string output;
    };
    auto a = std::make_shared<MergeArgs>();
    CLI::App* cmd = app.add_subcommand(
        "merge", "Check that the shards of a task-streams experiment are complete and agree, and write its report");
    cmd->add_option("DIR", a->folder, "folder the shards wrote their task results into (--results-dir)")->required();
    cmd->add_option("--results", a->results, "also write one row per learner per fold run to this CSV file");
    cmd->add_option("--output", a->output, "write the report to this file (whole or not at all) instead of standard output");
    return [a]() {
        // Both targets are checked before the merge, so a path that cannot be written is refused
        // before the shards are read. An option left out is an empty path and passes.
        checkOutput(a->output);
        checkOutput(a->results);
        // Also writes the CSV file when --results names one, so that happens before the report is
        // printed or saved.
        const arbo::Result<std::string> merged = ARBO_Engine_Wrapper::mergeShards(a->folder, a->results);
        if (!merged) throw Failure(merged.error());
        const std::string& report = merged.value();
        if (a->output.empty()) {
            std::cout << report << std::flush;
            return 0;
        }
        // Returns an empty string on success and the reason otherwise, so a non-empty text is the
        // failure.
        const std::string error = ARBO_writeFileAtomically(a->output, report);
        if (!error.empty()) throw Failure(error);
        return 0;
    };
}

}  // namespace arbo::cli
