#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/evolution/ARBO_autoRun.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace arbo::cli {

namespace {
struct AutoArgs {
    std::string data;
    ReadArguments reading;
    bool explore = false;
    std::optional<unsigned> seed;
    float trainingShare = 0.8f;
    std::string out = ".";
    bool progress = false;
};

// Share of the test instances the tree classifies correctly; 0 without test instances.
double testAccuracy(const ARBO_DecisionTree& tree, const DataRows& noClass, const DataRows& withClass) {
    if (withClass.empty()) return 0.0;
    long hits = 0;
    for (std::size_t i = 0; i < withClass.size(); ++i)
        hits += !withClass[i].empty() && tree.decide(noClass[i]) == static_cast<std::int64_t>(withClass[i].back());
    return static_cast<double>(hits) / static_cast<double>(withClass.size());
}

// The run's length is not known in advance: a running count stands in for a bar.
class GenerationCounter {
public:
    explicit GenerationCounter(bool force) : enabled_(force || ::isatty(STDERR_FILENO)) {}
    ~GenerationCounter() {
        if (!enabled_ || generations_ == 0) return;
        draw();
        std::fprintf(stderr, "\n");
    }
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
        std::fprintf(stderr, "\rgenerations run: %d\x1b[K", generations_);
        std::fflush(stderr);
    }
    bool enabled_;
    int generations_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};
}  // namespace

Runner addAuto(CLI::App& app) {
    auto a = std::make_shared<AutoArgs>();
    CLI::App* cmd = app.add_subcommand(
        "auto", "Evolve on the training part of DATA until the best fitness stops improving, then test the best tree");
    cmd->add_option("DATA", a->data, "data file")->required();
    a->reading.addTo(*cmd);
    cmd->add_flag("--explore", a->explore, "on a plateau, explore with a wider population before stopping");
    cmd->add_option("--seed", a->seed, "seed of the random generator (default: the current time in seconds)");
    cmd->add_option("--training-share", a->trainingShare, "share of instances used for training, in [0, 1]")
        ->capture_default_str()
        ->check(shareInUnitRange());
    cmd->add_option("--out", a->out, "folder that gets plotdata/plotData.dat")->capture_default_str();
    cmd->add_flag("--progress", a->progress, "show the generation count even when standard error is not a terminal");

    return [a]() {
        ARBO_Engine_Wrapper engine;
        prepareOutputFolder(a->out);
        loadData(engine, a->data, a->reading);
        arbo::rng::seed(seedOrClock(a->seed));
        ARBO_Data& data = *engine.data;
        data.randomizeDataOrder();
        const auto share = static_cast<double>(a->trainingShare);
        const DataRows training = data.getNewTrainingSubset(0.0, share);
        const DataRows test = data.getNewTrainingSubset(share, 1.0);
        const DataRows testNoClass = data.getNewTestSubset(share, 1.0);

        int generations = 0;
        std::unique_ptr<ARBO_DecisionTree> tree;
        {
            GenerationCounter counter(a->progress);
            tree = ARBO_autoRun::autoARBO(training, data.getNewFullAttributeScope(), a->explore,
                                          a->out + "/plotdata/plotData.dat", &generations,
                                          [&counter](int g) { counter.update(g); });
        }
        if (!tree) throw Failure("the automatic run on '" + a->data + "' found no tree");
        std::ostringstream text;
        text << "Generations: " << generations << "\n"
             << "Tree: " << tree->to_string() << "\n"
             << "Test accuracy=" << testAccuracy(*tree, testNoClass, test) << "\n";
        std::cout << text.str() << std::flush;
        return 0;
    };
}

}  // namespace arbo::cli
