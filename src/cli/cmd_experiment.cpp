#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "experiments/ExperimentSuite1.hpp"
#include "experiments/ExperimentSuite2.hpp"
#include "experiments/ExperimentSuite3.hpp"
#include "experiments/ExperimentSuite4.hpp"
#include "experiments/ExperimentSuite5_pruning.hpp"
#include "experiments/ExperimentSuite6_pruning.hpp"
#include "experiments/ExperimentSuite7.hpp"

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
};

bool onFixedFiles(int suite) { return suite == 3 || suite == 5; }

// One bar per block, so that the estimate of the time left follows the block's own pace. On a
// terminal the report's own progress dots already show the pace, and a bar on the same screen
// would overwrite them: then the bar is drawn only when asked for.
class BlockProgress {
public:
    BlockProgress(int suite, bool force)
        : suite_(suite), enabled_(force || (::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO))) {}
    void operator()(const std::string& block, int done, int total) {
        if (!enabled_) return;
        if (!bar_ || block != block_) {
            bar_.reset();
            block_ = block;
            bar_ = std::make_unique<ProgressBar>("experiment " + std::to_string(suite_), total, true);
        }
        bar_->update(done, block + (onFixedFiles(suite_) ? " runs" : " fold runs"));
    }

private:
    int suite_;
    bool enabled_;
    std::string block_;
    std::unique_ptr<ProgressBar> bar_;
};

// Names the file when it cannot be read or holds nothing to learn from.
void checkFixedFile(const std::string& role, const std::string& path, const ARBO_Data& data) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Failure(role + " file '" + path + "' is a directory");
    if (!std::ifstream(path, std::ios::binary)) throw Failure("cannot read " + role + " file '" + path + "'");
    if (data.instanceCount == 0) throw Failure(role + " file '" + path + "' holds no instances");
    if (data.attributeCount < 2)
        throw Failure(role + " file '" + path + "' has fewer than two columns: nothing to learn from");
}

template <class Suite>
void configure(Suite& suite, const ExperimentArgs& a, const std::string& plotPath,
               const std::shared_ptr<BlockProgress>& bar) {
    suite.seed = a.seed;
    suite.plotDataPath = plotPath;
    if constexpr (requires { suite.autoRunPlotDataPath; }) suite.autoRunPlotDataPath = plotPath;
    suite.progress = [bar](const std::string& block, int done, int total) { (*bar)(block, done, total); };
}

template <class Suite>
int runOnData(const ExperimentArgs& a, const std::string& plotPath, const std::shared_ptr<BlockProgress>& bar) {
    ARBO_Engine_Wrapper engine;
    loadData(engine, a.data, a.reading);
    if (a.folds > engine.data->instanceCount) {
        // A fold without test rows would make every average of its block undefined.
        std::fprintf(stderr, "arbo: --folds %d is more than the %lld instances of '%s'\n", a.folds,
                     static_cast<long long>(engine.data->instanceCount), a.data.c_str());
        return 2;
    }
    Suite suite(engine.data.get());
    configure(suite, a, plotPath, bar);
    suite.runCrossvalidation(a.times, a.folds);
    return 0;
}

template <class Suite>
int runOnFixedFiles(const ExperimentArgs& a, const std::string& plotPath, const std::shared_ptr<BlockProgress>& bar,
                     const std::string& defaultTraining, const std::string& defaultTest) {
    const std::string training = a.train.empty() ? defaultTraining : a.train;
    const std::string test = a.test.empty() ? defaultTest : a.test;
    Suite suite(training, test);
    checkFixedFile("training", training, *suite.trainingData);
    checkFixedFile("test", test, *suite.testData);
    configure(suite, a, plotPath, bar);
    suite.run(a.times);
    return 0;
}

// The combinations the parser cannot rule out alone; thrown during parsing, so they exit 2.
void checkCombination(const ExperimentArgs& a, const CLI::App& cmd) {
    const auto given = [&](const char* option) { return cmd.count(option) > 0; };
    if (onFixedFiles(a.suite)) {
        if (!a.data.empty())
            throw CLI::ValidationError("experiment " + std::to_string(a.suite) +
                                       " works on its fixed files and takes no DATA (use --train and --test)");
        for (const char* option : {"--folds", "--separator", "--class-column", "--ignore-columns"})
            if (given(option))
                throw CLI::ValidationError(std::string(option) + " does not apply to experiment " +
                                           std::to_string(a.suite) +
                                           ", which runs on fixed training and test files read in its own format");
    } else {
        if (a.data.empty())
            throw CLI::ValidationError("experiment " + std::to_string(a.suite) + " needs a DATA file");
        for (const char* option : {"--train", "--test"})
            if (given(option))
                throw CLI::ValidationError(std::string(option) + " applies to experiments 3 and 5 only");
    }
}
}  // namespace

Runner addExperiment(CLI::App& app) {
    auto a = std::make_shared<ExperimentArgs>();
    CLI::App* cmd = app.add_subcommand(
        "experiment",
        "Run experiment suite N and write its report: 1, 2, 4, 6, 7 cross-validate on DATA; 3 and 5 use their fixed "
        "training and test files");
    cmd->add_option("N", a->suite, "experiment suite, 1 to 7")->required()->check(CLI::Range(1, 7));
    cmd->add_option("DATA", a->data, "data file (suites 1, 2, 4, 6 and 7)");
    a->reading.addTo(*cmd);
    cmd->add_option("--times", a->times, "repetitions")->capture_default_str()->check(CLI::Range(1, INT32_MAX));
    cmd->add_option("--folds", a->folds, "folds of the cross-validation (at least 2)")
        ->capture_default_str()
        ->check(CLI::Range(2, INT32_MAX));
    cmd->add_option("--seed", a->seed,
                    "seed of the random generator (default: the current time in seconds at the start of the run)");
    cmd->add_option("--out", a->out, "folder whose plotdata/plotData.dat the populations use")->capture_default_str();
    cmd->add_option("--train", a->train, "training file of suites 3 and 5 (default: the installed one)");
    cmd->add_option("--test", a->test, "test file of suites 3 and 5 (default: the installed one)");
    cmd->add_flag("--progress", a->progress, "draw the progress bar even when standard error is not a terminal");
    cmd->callback([a, cmd] { checkCombination(*a, *cmd); });

    return [a]() {
        prepareOutputFolder(a->out);
        const std::string plotFolder = a->out + "/plotdata";
        prepareOutputFolder(plotFolder);
        const std::string plotPath = plotFolder + "/plotData.dat";
        const auto bar = std::make_shared<BlockProgress>(a->suite, a->progress);
        int status = 2;
        switch (a->suite) {
            case 1: status = runOnData<Experiment1>(*a, plotPath, bar); break;
            case 2: status = runOnData<Experiment2>(*a, plotPath, bar); break;
            case 3:
                status = runOnFixedFiles<Experiment3>(*a, plotPath, bar, Experiment3::mofnTrainingPath(),
                                                      Experiment3::mofnTestPath());
                break;
            case 4: status = runOnData<Experiment4>(*a, plotPath, bar); break;
            case 5:
                status = runOnFixedFiles<Experiment5>(*a, plotPath, bar, Experiment5::monksTrainingPath(),
                                                      Experiment5::monksTestPath());
                break;
            case 6: status = runOnData<Experiment6>(*a, plotPath, bar); break;
            case 7: status = runOnData<Experiment7>(*a, plotPath, bar); break;
            default: break;
        }
        std::cout.flush();
        return status;
    };
}

}  // namespace arbo::cli
