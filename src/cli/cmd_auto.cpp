/*
 * Adds the `auto` subcommand to the parser and returns the closure that carries it out. Parsing
 * fills one AutoArgs, which the option bindings refer to and the closure keeps alive. The closure
 * loads the data, seeds the engine, checks the output targets and then starts the evolution, whose
 * generation callback feeds a counter on standard error. The result goes to standard output first
 * and then, if asked for, to a CSV file and a tree file. Problems leave the closure as Failure
 * exceptions.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"

namespace arbo::cli {

namespace {
struct AutoArgs {
    std::string data;
    ReadArguments reading;
    bool explore = false;
    std::optional<unsigned> seed;
    ARBO_PopulationSettings run;  // the training share; the automatic run sets the rest itself
    RunOptionArguments options;
    std::string out = ".";
    bool progress = false;
    std::string results;
    std::string saveTree;
};

// The run's length is not known in advance: a running count stands in for a bar.
class GenerationCounter {
public:
    explicit GenerationCounter(bool force) : enabled_(force || ::isatty(STDERR_FILENO)) {}
    // Draws once more because update() may have skipped the last count, and ends the line so that
    // later output does not continue on it. A run that reported no generation leaves the screen
    // untouched.
    ~GenerationCounter() {
        if (!enabled_ || generations_ == 0) return;
        draw();
        std::fprintf(stderr, "\n");
    }
    // Stores the count before the time check, so a call that falls within 100 ms of the last
    // drawing is not lost: the next drawing or the destructor shows it.
    void update(int generations) {
        generations_ = generations;
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = now;
        draw();
    }

private:
    void draw() const {
        // The carriage return goes back to the start of the line and the escape sequence erases
        // what follows the new text, so the count is overwritten in place.
        std::fprintf(stderr, "\rgenerations run: %d\x1b[K", generations_);
        std::fflush(stderr);
    }
    bool enabled_;
    int generations_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};
}  // namespace

Runner addAuto(CLI::App& app) {
    // The options are bound to fields of this object by reference, so it must outlive this
    // function; the returned closure holds a share of it.
    auto a = std::make_shared<AutoArgs>();
    CLI::App* cmd = app.add_subcommand(
        "auto", "Evolve on the training part of DATA until the best fitness stops improving, then test the best tree");
    cmd->add_option("DATA", a->data, "data file")->required();
    a->reading.addTo(*cmd);
    cmd->add_flag("--explore", a->explore, "on a plateau, explore with a wider population before stopping");
    cmd->add_option("--seed", a->seed, "seed of the random generator (default: the current time in seconds)")->check(seedNumber());
    a->options.addSingleRun(*cmd, "training-share", a->run);
    cmd->add_option("--out", a->out, "folder that gets plotdata/plotData.dat")->capture_default_str();
    cmd->add_flag("--progress", a->progress, "show the generation count even when standard error is not a terminal");
    cmd->add_option("--results", a->results, "also write the tree's test result as a row of this CSV file");
    cmd->add_option("--save-tree", a->saveTree, "save the returned tree for arbo predict and show");

    return [a]() {
        ARBO_Engine_Wrapper engine;
        engine.setOutputDirectory(a->out);
        loadData(engine, a->data, a->reading);
        const unsigned seed = seedOrClock(a->seed);
        engine.setSeed(seed);
        prepareOutputFolder(a->out);
        lockOutputFolder(a->out);
        checkSaveTarget(a->saveTree);  // before the run, which may be long; the tree may go into --out
        checkOutput(a->results);
        const auto started = std::chrono::steady_clock::now();
        ARBO_AutoRunResult run;
        {
            // The inner scope ends the counter's line before anything is printed below, also when
            // autoRun throws.
            GenerationCounter counter(a->progress);
            run = engine.autoRun(a->run.trainingShare, a->explore, [&counter](int g) { counter.update(g); });
        }
        if (!engine.writeError.get().empty()) throw Failure(engine.writeError.get());
        if (!run.tree) throw Failure("the automatic run on '" + a->data + "' found no tree");
        // Share of the test instances classified correctly; 0 without test instances.
        const double accuracy =
            run.testRows == 0 ? 0.0 : static_cast<double>(run.testCorrect) / static_cast<double>(run.testRows);
        // Built as one string and flushed, so the result is already out if writing the CSV file or
        // the tree fails below.
        std::ostringstream text;
        text << "Generations: " << run.generations << "\n"
             << "Tree: " << run.tree->to_string() << "\n"
             << "Test accuracy=" << accuracy << "\n";
        std::cout << text.str() << std::flush;
        if (!a->results.empty()) {
            // The automatic run ends with the end-node optimisation, as suite 7 names its tree.
            ARBO_LearnerResult r;
            r.learner = "ARBO_Basic_OPT";
            r.correct = run.testCorrect;
            r.total = static_cast<std::int32_t>(run.testRows);
            r.treeSize = run.tree->size;
            r.trainingCorrect = run.trainingCorrect;
            r.trainingRows = static_cast<std::int64_t>(run.trainingRows);
            // Measured from just before the run, so loading the data and checking the outputs are
            // not counted.
            const auto microseconds =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
            const arbo::Outcome written =
                ARBO_Engine_Wrapper::writeSingleRunCsv(a->results, "auto", a->data, seed, microseconds, {r});
            if (!written) throw Failure(written.error());
        }
        if (!a->saveTree.empty()) saveTree(*run.tree, *engine.data, static_cast<std::int64_t>(run.trainingRows), a->saveTree);
        return 0;
    };
}

}  // namespace arbo::cli
