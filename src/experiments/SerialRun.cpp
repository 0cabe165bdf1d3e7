// The serial run: one C library stream in the suites' own order of draws, the report written as it goes.
#include <ctime>

#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

// One generator serves the shuffles and the learners of all blocks in turn, so an added, dropped
// or reordered draw changes every result after it.
void runSerial(ExperimentPlan& plan, const ExperimentSuite& suite) {
    const ExecutionOptions& options = suite.execution;
    ReportStream out(*suite.out, suite.echo);
    // A seed taken from the clock also goes into the CSV rows.
    const unsigned seed = suite.seed ? *suite.seed : static_cast<unsigned>(std::time(nullptr));
    arbo::rng::Generator generator(seed);  // the serial stream of the whole run
    writeHeader(out, plan.shape);
    std::vector<TaskResult> all;
    all.reserve(static_cast<std::size_t>(plan.taskCount()));
    bool stopped = false;
    const bool crossValidated = plan.shape.folds > 0;
    for (std::size_t b = 0; b < plan.blocks.size() && !stopped; ++b) {
        const BlockSpec& block = plan.blocks[b];
        const Stopwatch watch;
        writeBlockHead(out, block);
        // Made once per block, so its count runs on across repetitions and folds. Without
        // barGenerations the step is 0 and the callback below stays empty.
        GenerationBar bar(plan.shape.times, block.barGenerations.value_or(0));
        std::function<void()> onGeneration;
        if (block.barGenerations)
            onGeneration = [&] {
                if (bar.generationDone()) {
                    out << "-";
                    out.flush();
                }
            };
        const std::string& plotPath = block.plotPath.empty() ? suite.plotDataPath : block.plotPath;
        std::vector<const TaskResult*> results;
        const std::size_t first = all.size();
        int done = 0;
        for (int repetition = 0; repetition < plan.shape.times && !stopped; ++repetition) {
            // Shuffled once per repetition, before any of its folds is cut. A shuffle between
            // folds would let a row be tested twice in one repetition and another not at all.
            if (crossValidated) plan.data->randomizeDataOrder(generator);
            // A fixed-file suite has 0 folds, yet runs the body once per repetition.
            for (int f = 0; f < std::max(1, plan.shape.folds); ++f) {
                // Cancelling takes effect between fold runs; one that has begun is finished and
                // kept.
                if (cancelled(options)) {
                    stopped = true;
                    break;
                }
                Fold fold = crossValidated ? cutFold(*plan.data, f, plan.shape.folds) : fixedFold(plan);
                fold.run = crossValidated ? repetition * plan.shape.folds + f : repetition;
                TaskResult task;
                // With 10 folds, repetition 2 and fold 3 make run 23; in block 1 of 100 tasks per
                // block that is task 123.
                task.index = static_cast<int>(b) * plan.tasksPerBlock() + fold.run;
                task.block = static_cast<int>(b);
                task.repetition = repetition;
                task.fold = crossValidated ? f : 0;
                TaskInput input{fold, generator, plotPath, onGeneration, options.threads.value_or(1)};
                const Stopwatch taskWatch;
                task.learners = block.run(input, task.cycles);
                task.microseconds = taskWatch.microseconds();
                all.push_back(std::move(task));
                writeAfterRun(out, block, fold.run, all.back().cycles);
                if (block.dots) out.flush();
                if (suite.progress) suite.progress(block.name, ++done, plan.shape.runs());
            }
        }
        // A cancelled block gets no averages, but its finished fold runs are in all and still
        // reach the CSV.
        if (stopped) break;
        out << "\n";
        // The pointers are taken after the block's last push_back and used before the next block
        // adds more, so no growth of all can invalidate them.
        for (std::size_t i = first; i < all.size(); ++i) results.push_back(&all[i]);
        writeBlockTail(out, block, results, watch.microseconds(), plan.shape);
    }
    if (stopped) out << "\n-- cancelled --\n";
    out.flush();
    if (!options.resultsCsv.empty()) {
        std::vector<const TaskResult*> rows;
        for (const TaskResult& task : all) rows.push_back(&task);
        writeCsv(options.resultsCsv, plan, options.dataName, seed, false, rows);
    }
}

}  // namespace arbo::experiments
