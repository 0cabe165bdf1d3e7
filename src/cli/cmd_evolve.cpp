/*
 * Adds the `evolve` subcommand and returns the closure that runs it. The parser writes into a
 * shared EvolveArgs, whose complete() merges and validates the run settings while errors still
 * count as usage errors. The closure then works in a fixed order: refuse whatever can be refused,
 * set up the population, breed generation by generation with periodic reports, finish the run and
 * print the comparison. The CSV file, the saved tree, the DOT files and their pictures follow,
 * each only when asked for, and the first failure ends the command.
 */
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"

namespace arbo::cli {

namespace {
struct EvolveArgs {
    std::string data;
    ReadArguments reading;
    ARBO_PopulationSettings run;
    RunOptionArguments options;
    std::optional<unsigned> seed;
    std::int32_t every = 0;
    std::string results;
    std::string out = ".";
    bool dot = false;
    std::string render;
    bool progress = false;

    // The settings as given; throws a usage error with validate()'s sentence.
    void complete() {
        // Must come before validation: flags and choices are not bound to a field directly and
        // reach `run` only through this call.
        options.applyTo(run);
        // Zero generations compares the initial stumps alone here (the window refuses it).
        ARBO_PopulationSettings checked = run;
        // Only the copy is raised to 1. With --generations 0 validate() judges the other settings
        // as for one generation, while `run` keeps 0 and the loop in the closure is skipped.
        checked.generations = std::max(1, run.generations);
        if (const std::string why = checked.validate(); !why.empty()) throw CLI::ValidationError(why);
    }
    std::string saveTree;
};

// Used twice, to check the targets before the run and to render the files after exportTreeToDot(),
// so a name listed here needs a file of that name from the export.
const char* const kDotFiles[] = {"treeLarge.dot", "treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot",
                                 "treeTrafficTest.dot"};
}  // namespace

Runner addEvolve(CLI::App& app) {
    auto a = std::make_shared<EvolveArgs>();
    CLI::App* cmd = app.add_subcommand(
        "evolve", "Evolve decision trees on DATA, then compare the best with pruning, ID3 and k-NN");
    cmd->add_option("DATA", a->data, "data file")->required();
    a->reading.addTo(*cmd);
    for (const char* name : {"generations", "population", "size-weight", "mutation", "crossover", "parent-selection",
                             "adult-selection", "reject-worse", "spice", "tournament", "epsilon", "training-share"})
        a->options.addSingleRun(*cmd, name, a->run);
    cmd->add_option("--seed", a->seed, "seed of the random generator (default: the current time in seconds)")->check(seedNumber());
    a->options.addSingleRun(*cmd, "threads", a->run);
    cmd->add_option("--every", a->every, "also print the report after every Nth generation (0: only the last)")->capture_default_str()->check(atLeast(0));
    cmd->add_option("--out", a->out, "folder for plotData.dat and the DOT files")->capture_default_str();
    cmd->add_flag("--dot", a->dot, "write treeLarge.dot, treeSmall.dot, treeVisual.dot, treeTrafficTrain.dot and treeTrafficTest.dot");
    cmd->add_option("--render", a->render, "also render the DOT files with Graphviz dot, as svg or png (implies --dot)")
        ->check(CLI::IsMember({"svg", "png"}));
    a->options.addSingleRun(*cmd, "population-kind", a->run);
    cmd->add_flag("--progress", a->progress, "draw the progress bar even when standard error is not a terminal");
    cmd->add_option("--results", a->results, "also write the comparison, one row per learner, to this CSV file");
    // Runs once the command's options have been parsed, so it also sees those added after this
    // line.
    cmd->callback([a] { a->complete(); });
    cmd->add_option("--save-tree", a->saveTree,
                    "save the best tree after the comparison (the one the DOT files draw) for arbo predict and show");

    return [a]() {
        ARBO_Engine_Wrapper engine;
        // Asked before the data are loaded, so a missing program is reported at once and not after
        // the whole evolution.
        if (!a->render.empty() && !graphvizAvailable())
            throw Failure("--render needs the Graphviz program 'dot', which is not on the PATH");
        engine.setOutputDirectory(a->out);
        loadData(engine, a->data, a->reading);
        const unsigned seed = seedOrClock(a->seed);
        engine.setSeed(seed);
        // Everything that can refuse the run does so before the first file is touched.
        checkPopulationFits(engine, a->run.populationSize);
        prepareOutputFolder(a->out);
        lockOutputFolder(a->out);
        checkSaveTarget(a->saveTree);  // before the run, which may be long; the tree may go into --out
        checkOutput(a->results);
        checkOutput(engine.plotDataPath());
        if (a->dot || !a->render.empty())
            for (const char* name : kDotFiles) {
                checkOutput(engine.dotPath(name));
                if (!a->render.empty()) {
                    const std::string dot = engine.dotPath(name);
                    // Swaps the extension to get the picture's path: a file ending in
                    // treeLarge.dot with --render svg gives one ending in treeLarge.svg.
                    checkOutput(dot.substr(0, dot.rfind('.')) + "." + a->render);
                }
            }
        const auto started = std::chrono::steady_clock::now();
        engine.undoFailedGenerations = false;  // the run stops at a failed generation
        if (const arbo::Outcome setUp = engine.populationInit(a->run); !setUp) {
            // The engine's own reason is preferred; when it gives none, the message below at least
            // names the data file.
            if (!setUp.error().empty()) throw Failure(setUp.error());
            throw Failure("no population could be set up on '" + a->data + "'");
        }
        std::ostream& results = std::cout;
        ProgressBar bar("generations", a->run.generations, a->progress);
        // Counting from 1 makes g the number of generations done, which the bar and the test for a
        // report both use.
        for (std::int32_t g = 1; g <= a->run.generations; ++g) {
            if (!engine.doEvolutionCycle()) throw Failure(engine.writeError.get());
            bar.update(g);
            // With --every 10 and 25 generations the report comes after 10, 20 and 25. The test
            // for every > 0 stands before the remainder because the default 0 would divide by
            // zero.
            if (g == a->run.generations || (a->every > 0 && g % a->every == 0)) {
                bar.clear();
                std::ostringstream block;
                block << engine.currentGenerationInfoText.get() << "Test accuracy=" << engine.TESTvalidationAccuracy.get()
                      << "\n\n";
                results << block.str() << std::flush;
            }
        }
        bar.clear();
        bar.finish();
        if (!engine.finishRun()) throw Failure(engine.writeError.get());
        engine.performanceFeedbackOutput();
        results << engine.resultsInfoText.get() << std::flush;
        if (!a->results.empty()) {
            // Covers setting up the population, the evolution and the comparison, but not loading
            // the data.
            const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count();
            const arbo::Outcome written = ARBO_Engine_Wrapper::writeSingleRunCsv(a->results, "evolve", a->data, seed,
                                                                                 microseconds, engine.comparison);
            if (!written) throw Failure(written.error());
        }
        // The saved tree carries the size of the training part as its row count, or 0 when the
        // engine holds no training data.
        if (const ARBO_DecisionTree* best = engine.bestTree(); !a->saveTree.empty() && best != nullptr)
            saveTree(*best, *engine.data,
                     engine.trainingData ? static_cast<std::int64_t>(engine.trainingData->size()) : 0, a->saveTree);
        if (a->dot || !a->render.empty())
            if (const arbo::Outcome written = engine.exportTreeToDot(); !written && !written.error().empty())
                throw Failure(written.error());
        // Comes last because it reads the DOT files written just above. A rendering that fails
        // throws, so the names after it are not rendered.
        if (!a->render.empty())
            for (const char* name : kDotFiles) renderDot(engine.dotPath(name), a->render);
        return 0;
    };
}

}  // namespace arbo::cli
