#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"

namespace arbo::cli {

namespace {
const std::map<std::string, ARBO_PopulationKind> kKinds = {
    {"plain", ARBO_PopulationKind::plain}, {"es", ARBO_PopulationKind::es},   {"es1", ARBO_PopulationKind::es1},
    {"es2", ARBO_PopulationKind::es2},     {"es3", ARBO_PopulationKind::es3}, {"id3", ARBO_PopulationKind::id3}};

struct EvolveArgs {
    std::string data;
    ReadArguments reading;
    ARBO_PopulationSettings run;
    std::int32_t rejectWorse = 1;  // 0 or 1 on the command line
    std::optional<unsigned> seed;
    std::int32_t every = 0;
    std::string results;
    std::string out = ".";
    bool dot = false;
    std::string render;
    bool progress = false;
    std::string kind = "plain";

    // The settings as given; throws a usage error with validate()'s sentence.
    void complete() {
        run.rejectWorseGeneration = rejectWorse != 0;
        run.kind = kKinds.at(kind);
        // Zero generations compares the initial stumps alone here (the window refuses it).
        ARBO_PopulationSettings checked = run;
        checked.generations = std::max(1, run.generations);
        if (const std::string why = checked.validate(); !why.empty()) throw CLI::ValidationError(why);
    }
    std::string saveTree;
};

const char* const kDotFiles[] = {"treeLarge.dot", "treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot",
                                 "treeTrafficTest.dot"};
}  // namespace

Runner addEvolve(CLI::App& app) {
    auto a = std::make_shared<EvolveArgs>();
    CLI::App* cmd = app.add_subcommand(
        "evolve", "Evolve decision trees on DATA, then compare the best with pruning, ID3 and k-NN");
    cmd->add_option("DATA", a->data, "data file")->required();
    a->reading.addTo(*cmd);
    cmd->add_option("--generations", a->run.generations, "cycles of the run")->capture_default_str()->check(atLeast(0));
    cmd->add_option("--population", a->run.populationSize, "population size (at least 2)")->capture_default_str()->check(atLeast(2));
    cmd->add_option("--size-weight", a->run.sizeWeight, "tree-size weight of the fitness (at least 1)")->capture_default_str()->check(atLeast(1));
    cmd->add_option("--mutation", a->run.mutationRate, "mutation rate")->capture_default_str()->check(nonNegativeNumber());
    cmd->add_option("--crossover", a->run.crossoverRate, "crossover rate")->capture_default_str()->check(nonNegativeNumber());
    cmd->add_option("--parent-selection", a->run.parentSelection, "0 fitness-proportionate, 1 tournament, 2 sigma scaling")->capture_default_str()->check(oneOf(0, 2));
    cmd->add_option("--adult-selection", a->run.adultSelection, "0 full replacement, 1 over-production, 2 mixing, 3 mixing with spice")->capture_default_str()->check(oneOf(0, 3));
    cmd->add_option("--reject-worse", a->rejectWorse, "reject generations whose best is worse (0 or 1)")->capture_default_str()->check(oneOf(0, 1));
    cmd->add_option("--spice", a->run.spiceRatio, "spice share (adult selection 3)")->capture_default_str()->check(shareInUnitRange());
    cmd->add_option("--tournament", a->run.tournamentSize, "tournament size (parent selection 1)")->capture_default_str()->check(atLeast(1));
    cmd->add_option("--epsilon", a->run.epsilon, "random-pick chance of the tournament")->capture_default_str()->check(shareInUnitRange());
    cmd->add_option("--training-share", a->run.trainingShare, "share of instances used for training, in [0, 1]")->capture_default_str()->check(shareInUnitRange());
    cmd->add_option("--seed", a->seed, "seed of the random generator (default: the current time in seconds)")->check(seedNumber());
    cmd->add_option("--threads", a->run.scoringThreads,
                    "threads that breed and score (0: by the size of the work, at most 8; 1: one); the results are the same")
        ->capture_default_str()
        ->check(atLeast(0));
    cmd->add_option("--every", a->every, "also print the report after every Nth generation (0: only the last)")->capture_default_str()->check(atLeast(0));
    cmd->add_option("--out", a->out, "folder for plotData.dat and the DOT files")->capture_default_str();
    cmd->add_flag("--dot", a->dot, "write treeLarge.dot, treeSmall.dot, treeVisual.dot, treeTrafficTrain.dot and treeTrafficTest.dot");
    cmd->add_option("--render", a->render, "also render the DOT files with Graphviz dot, as svg or png (implies --dot)")
        ->check(CLI::IsMember({"svg", "png"}));
    cmd->add_option("--population-kind", a->kind, "plain, es, es1, es2, es3 (validation-set variants) or id3 (ID3-seeded)")
        ->capture_default_str()
        ->check(CLI::IsMember({"plain", "es", "es1", "es2", "es3", "id3"}));
    cmd->add_flag("--progress", a->progress, "draw the progress bar even when standard error is not a terminal");
    cmd->add_option("--results", a->results, "also write the comparison, one row per learner, to this CSV file");
    cmd->callback([a] { a->complete(); });
    cmd->add_option("--save-tree", a->saveTree,
                    "save the best tree after the comparison (the one the DOT files draw) for arbo predict and show");

    return [a]() {
        ARBO_Engine_Wrapper engine;
        if (!a->render.empty() && !graphvizAvailable())
            throw Failure("--render needs the Graphviz program 'dot', which is not on the PATH");
        engine.settings.outputDirectory = a->out;
        loadData(engine, a->data, a->reading);
        const unsigned seed = seedOrClock(a->seed);
        engine.settings.seed = seed;
        // Everything that can refuse the run does so before the first file is touched.
        checkPopulationFits(a->run.populationSize, *engine.data);
        prepareOutputFolder(a->out);
        lockOutputFolder(a->out);
        checkSaveTarget(a->saveTree);  // before the run, which may be long; the tree may go into --out
        checkOutput(a->results);
        checkOutput(engine.settings.plotDataPath());
        if (a->dot || !a->render.empty())
            for (const char* name : kDotFiles) {
                checkOutput(engine.settings.dotPath(name));
                if (!a->render.empty()) {
                    const std::string dot = engine.settings.dotPath(name);
                    checkOutput(dot.substr(0, dot.rfind('.')) + "." + a->render);
                }
            }
        const auto started = std::chrono::steady_clock::now();
        if (!engine.populationInit(a->run)) {
            if (!engine.writeError.get().empty()) throw Failure(engine.writeError.get());
            throw Failure("no population could be set up on '" + a->data + "'");
        }
        std::ostream& results = std::cout;
        ProgressBar bar("generations", a->run.generations, a->progress);
        for (std::int32_t g = 1; g <= a->run.generations; ++g) {
            if (!engine.doEvolutionCycle()) throw Failure(engine.writeError.get());
            bar.update(g);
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
        engine.performanceFeedbackOutput();
        results << engine.resultsInfoText.get() << std::flush;
        if (!a->results.empty()) {
            const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count();
            const std::string error = arbo::experiments::writeSingleRunCsv(a->results, "evolve", a->data, seed,
                                                                           microseconds, engine.comparison);
            if (!error.empty()) throw Failure(error);
        }
        if (!a->saveTree.empty() && engine.population && engine.population->bestAdult != nullptr)
            saveTree(*engine.population->bestAdult->tree, *engine.data,
                     engine.trainingData ? static_cast<std::int64_t>(engine.trainingData->size()) : 0, a->saveTree);
        if (a->dot || !a->render.empty())
            if (!engine.exportTreeToDot() && !engine.writeError.get().empty()) throw Failure(engine.writeError.get());
        if (!a->render.empty())
            for (const char* name : kDotFiles) renderDot(engine.settings.dotPath(name), a->render);
        return 0;
    };
}

}  // namespace arbo::cli
