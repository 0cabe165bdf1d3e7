/*
 * Sets each suite's defaults, builds the result blocks that suites share and picks the way a
 * finished plan is run. A block carries its report labels and a `run` callable, which takes one
 * fold's rows from a TaskInput and returns a LearnerResult per form, so a runner can drive any
 * learner the same way. The callables hold copies of what they need and do not refer back to the
 * plan. Where blocks see the same folds, FoldMemo lets them share one computation per key.
 */
#include "experiments/ExperimentPlan.hpp"

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

// Suites 1 and 6 have no case of their own and take the default of 300.
int defaultGenerations(int suite) {
    switch (suite) {
        case 2: return 600;
        case 3:
        case 4:
        case 5: return 1000;
        case 7: return 500;
        default: return 300;
    }
}

// Numbers other than 3 and 4, kAnySuite among them, get the shared values unchanged. writeParams
// prints some settings only where they differ from these, so a new default here also changes what
// the report shows.
ARBO_PopulationSettings suiteDefaults(int suite, int generations) {
    // What every suite starts from.
    ARBO_PopulationSettings s;
    s.generations = generations;
    s.populationSize = 100;
    s.sizeWeight = 1000;
    s.mutationRate = 1.0f;
    s.crossoverRate = 1.0f;
    s.rejectWorseGeneration = true;
    s.parentSelection = ARBO_ParentSelectionCode::sigmaScaling;
    s.adultSelection = ARBO_AdultSelectionCode::generationalMixing;
    s.tournamentSize = 20;  // unused with sigma scaling
    s.epsilon = 0.8f;       // unused with sigma scaling
    s.spiceRatio = 0.1f;    // unused with generational mixing
    s.writePlotData = false;
    // Each suite's own.
    if (suite == 3) {
        s.rejectWorseGeneration = false;
        s.writePlotData = true;
    }
    if (suite == 4) s.crossoverRate = 0.0f;
    return s;
}

BlockSpec id3Block() {
    BlockSpec block;
    block.name = "ID3";
    block.labels = {"ID3: "};
    // The cycle count is left untouched, as ID3 runs no generations.
    block.run = [](TaskInput& in, int&) {
        ARBO_ID3Classifier id3(in.fold.training, in.fold.scope);
        id3.makeTree();
        LearnerResult r;
        r.learner = "ID3";
        r.correct = countCorrect(*id3.tree, in.fold.test);
        r.total = static_cast<std::int32_t>(in.fold.test.size());
        r.treeSize = id3.tree->size;
        r.trainingRows = static_cast<std::int64_t>(in.fold.training.size());
        return std::vector<LearnerResult>{r};
    };
    return block;
}

// The first asker for a key registers a shared future under the lock and computes with the lock
// released, so other keys are not held up. Later askers wait on that future. A failure is kept
// like an answer: everyone asking for the key gets the same exception and it is not computed
// again. `compute` must not ask for its own key in the same map, as it would wait for itself.
template <typename T>
T FoldMemo::once(std::map<int, std::shared_future<T>>& answers, int key, const std::function<T()>& compute) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = answers.find(key);
    if (found != answers.end()) {
        const std::shared_future<T> answer = found->second;
        lock.unlock();
        return answer.get();
    }
    std::promise<T> promise;
    // Registered before the lock is released, so no second thread can find the key absent and
    // start the same work.
    answers.emplace(key, promise.get_future().share());
    lock.unlock();
    try {
        T value = compute();
        promise.set_value(value);
        return value;
    } catch (...) {
        // Without this the waiting threads would see only a broken promise instead of the real
        // reason.
        promise.set_exception(std::current_exception());
        throw;
    }
}

// The key holds no k, so `compute` must return the counts for every k at once.
std::vector<std::int32_t> FoldMemo::nearestNeighbours(int run,
                                                     const std::function<std::vector<std::int32_t>()>& compute) {
    return once(nearest_, run, compute);
}

std::shared_ptr<const ARBO_Data> FoldMemo::partition(int repetition,
                                                     const std::function<std::shared_ptr<const ARBO_Data>()>& compute) {
    return once(partitions_, repetition, compute);
}

// Adds ten blocks, for k = 1, 3, ... 19. Each asks for the counts of all k up to 19 and picks its
// own; without a memo each block repeats the whole pass.
void addNearestNeighbourBlocks(ExperimentPlan& plan, bool fixed) {
    constexpr int kLargest = 19;
    for (int k = 1; k <= kLargest; k += 2) {
        BlockSpec block;
        block.name = std::to_string(k) + "NN";
        block.labels = {block.name + ": "};
        block.showSize = false;
        block.run = [k, fixed, name = block.name](TaskInput& in, int&) {
            const Fold& fold = in.fold;
            // Every k from one pass; the fixed-file suites' test rows keep their class codes,
            // which the classifier leaves out of the comparison.
            const auto eachK = [&] {
                // Here 0 threads means one, not a choice by the size of the work as for
                // populations.
                const unsigned threads = in.scoringThreads > 0 ? static_cast<unsigned>(in.scoringThreads) : 1;
                return fixed ? countNearestNeighboursEachK(fold.training, fold.test, fold.test, kLargest, true, threads)
                             : countNearestNeighboursEachK(fold.training, fold.test, withoutClass(fold.test), kLargest,
                                                           false, threads);
            };
            // fold.run is the key, so with a memo it must be set to tell apart runs with different
            // rows; cutFold does not set it.
            const std::vector<std::int32_t> correct = in.memo ? in.memo->nearestNeighbours(fold.run, eachK) : eachK();
            LearnerResult r;
            r.learner = name;
            // Counts start at k = 1, so 1NN reads index 0 and 19NN index 18.
            r.correct = correct[static_cast<std::size_t>(k - 1)];
            r.total = static_cast<std::int32_t>(fold.test.size());
            r.trainingRows = static_cast<std::int64_t>(fold.training.size());
            return std::vector<LearnerResult>{r};
        };
        plan.blocks.push_back(std::move(block));
    }
}

// Reads the suite number and settings from the plan now, so both must be set before the call;
// later changes to plan.used do not reach this block.
BlockSpec basicEvolutionBlock(const ExperimentPlan& plan, int k) {
    BlockSpec block;
    block.name = "ARBO_Basic";
    block.labels = {"ARBO_Basic_PRE: ", "ARBO_Basic_OPT: ", "ARBO_Basic_Min-Err-pruned: "};
    block.evolved = true;
    block.cycles = plan.used.generations;
    block.used = plan.used;
    block.defaults = suiteDefaults(plan.suite, plan.used.generations);
    block.k = k;
    block.run = [used = plan.used, k, labels = block.labels](TaskInput& in, int& cycles) {
        EvolvedForms forms(labels);
        auto population = newPopulation(in.fold.scope, in.fold.training, in.plotPath, used, in.scoringThreads, in.generator);
        evolve(*population, used.generations, in.onGeneration);
        cycles = population->generation;
        // Comes last because measuring alters the best adult's tree and then replaces it.
        measureBasicForms(*population, in.fold.training, in.fold.test, k, forms);
        return forms.results();
    };
    return block;
}

// Tasks are numbered block by block, and within a block repetition by repetition. With 20 tasks
// per block and 10 folds, index 57 is block 2, run 17, hence repetition 1, fold 7. tasksPerBlock()
// must not be 0.
Coordinates coordinatesOf(const ExperimentPlan& plan, int index) {
    const int per = plan.tasksPerBlock();
    Coordinates c{index / per, 0, 0, index % per};
    if (plan.shape.folds > 0) {
        c.repetition = c.run / plan.shape.folds;
        c.fold = c.run % plan.shape.folds;
    } else {
        c.repetition = c.run;
    }
    return c;
}

// The fold gets its own copy of the rows. The scope comes from the training set alone.
Fold fixedFold(const ExperimentPlan& plan) {
    Fold fold;
    fold.training = plan.training->instances;
    fold.test = plan.test->instances;
    fold.scope = plan.training->getNewFullAttributeScope();
    return fold;
}

bool cancelled(const ExecutionOptions& options) { return options.cancel != nullptr && options.cancel->load(); }

// Either option is enough to select task streams. The two ways draw from differently seeded
// generators, so the same seed need not give the same results in both.
void executePlan(ExperimentPlan& plan, const ExperimentSuite& suite) {
    if (suite.execution.jobs || suite.execution.shard) runTaskStreams(plan, suite);
    else runSerial(plan, suite);
}

}  // namespace arbo::experiments

#include "experiments/ExperimentSuite1.hpp"
#include "experiments/ExperimentSuite2.hpp"
#include "experiments/ExperimentSuite3.hpp"
#include "experiments/ExperimentSuite4.hpp"
#include "experiments/ExperimentSuite5_pruning.hpp"
#include "experiments/ExperimentSuite6_pruning.hpp"
#include "experiments/ExperimentSuite7.hpp"

namespace arbo::experiments {

// Any number outside 1 to 6 yields suite 7's plan, so an invalid number is not reported here.
ExperimentPlan planOf(int suite, RunShape shape, const ARBO_PopulationSettings& used) {
    switch (suite) {
        case 1: return Experiment1::plan(shape, used);
        case 2: return Experiment2::plan(shape, used);
        case 3: return Experiment3::plan(shape, used);
        case 4: return Experiment4::plan(shape, used);
        case 5: return Experiment5::plan(shape, used);
        case 6: return Experiment6::plan(shape, used);
        default: return Experiment7::plan(shape, used);
    }
}

}  // namespace arbo::experiments
