// The report of a plan's blocks, written as the serial run goes or at the end of task streams.
#include <sstream>

#include "experiments/ExperimentPlan.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

namespace {

// Accumulates a block's task results into its report lines.
struct BlockTotals {
    // Indexed like the block's labels, as trainingCorrect is; entry i also takes learner i of
    // every task, so the order of a task's learners has to match the order of the labels.
    std::vector<BlockTally> tallies;
    std::vector<std::int32_t> trainingCorrect;
    std::int64_t trainingRows = 0;
    std::vector<double> cycles;
    std::int64_t cycleSum = 0;

    BlockTotals(const BlockSpec& block, const std::vector<const TaskResult*>& results)
        : tallies(block.labels.size()), trainingCorrect(block.labels.size(), 0) {
        for (const TaskResult* task : results) {
            cycles.push_back(static_cast<double>(task->cycles));
            cycleSum += task->cycles;
            // The double bound ignores learners beyond the labels, and a task with fewer learners
            // adds nothing to the later tallies.
            for (std::size_t i = 0; i < task->learners.size() && i < tallies.size(); ++i) {
                const LearnerResult& r = task->learners[i];
                // A learner without a tree size enters as 0.0, which is why the tail can leave the
                // size out through showSize.
                tallies[i].add(r.correct, static_cast<std::size_t>(r.total), r.treeSize ? *r.treeSize : 0.0);
                if (r.trainingCorrect) trainingCorrect[i] += *r.trainingCorrect;
            }
            // Added once per task, from its first learner, because this one sum divides the
            // correct counts of every learner. Ten tasks of 90 rows give 900, and 810 correct then
            // make 0.9.
            if (!task->learners.empty()) trainingRows += task->learners.front().trainingRows;
        }
    }
};

}  // namespace

void writeBlockHead(ReportStream& out, const BlockSpec& block) {
    // With its two bars the frame is 60 characters wide, as long as the row of dashes when times *
    // generations is a multiple of 60.
    if (block.barGenerations) out << "|" << std::string(58, ' ') << "|\n";
}

// What the serial run writes after each fold run (without the bar's dashes).
void writeAfterRun(ReportStream& out, const BlockSpec& block, int run, int cycles) {
    if (block.dots) out << ".";
    if (block.cycleLines) out << run << ": cycleCount = " << cycles << "\n";
}

void writeBlockTail(ReportStream& out, const BlockSpec& block, const std::vector<const TaskResult*>& results,
                    std::int64_t microseconds, const RunShape& shape) {
    const BlockTotals totals(block, results);
    if (block.cycleLines) {
        const MeanAndSD c = meanAndSD(totals.cycles);
        out << "Average cycle count = " << c.mean << " SD = " << c.sd << "\n\n";
    }
    // A block that is not evolved reports its first label alone, with neither training accuracy
    // nor run parameters.
    if (!block.evolved) {
        writeBlock(out, block.labels.front(), totals.tallies.front(), block.showSize);
        writeDuration(out, microseconds, shape);
        return;
    }
    for (std::size_t i = 0; i < block.labels.size(); ++i) {
        writeBlock(out, block.labels[i], totals.tallies[i], true);
        out << "      (trainingaccuracy reached="
            << static_cast<double>(totals.trainingCorrect[i]) / static_cast<double>(totals.trainingRows) << ")\n\n";
    }
    writeDuration(out, microseconds, shape);
    writeParams(out, block.cycles, block.used, block.defaults, block.k);
}

// The report of a complete task-streams run from its results in task order.
std::string taskReport(const ExperimentPlan& plan, unsigned seed, const std::vector<const TaskResult*>& results,
                       std::int64_t wallMicroseconds) {
    std::ostringstream text;
    ReportStream out(text, nullptr);
    writeHeader(out, plan.shape);
    out << "-- task streams, seed " << seed << ", paired folds --\n";
    const std::size_t per = static_cast<std::size_t>(plan.tasksPerBlock());
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        const BlockSpec& block = plan.blocks[b];
        writeBlockHead(out, block);
        // Cuts out one block's results by position: with 50 tasks per block, block 1 takes entries
        // 50 to 99. The results must therefore be complete and in task order, as a gap would shift
        // every later block.
        const std::vector<const TaskResult*> slice(results.begin() + static_cast<std::ptrdiff_t>(b * per),
                                                   results.begin() + static_cast<std::ptrdiff_t>((b + 1) * per));
        std::int64_t microseconds = 0;
        std::int64_t generations = 0;
        for (std::size_t i = 0; i < slice.size(); ++i) {
            writeAfterRun(out, block, static_cast<int>(i), slice[i]->cycles);
            // The tasks' own times are summed, so this can exceed the wall time written at the end
            // when tasks ran side by side.
            microseconds += slice[i]->microseconds;
            generations += slice[i]->cycles;
        }
        // The dashes come from the total at once: 10 times 30 generations make a step of 5, so 300
        // generations done give 60 dashes.
        if (block.barGenerations) {
            const GenerationBar bar(plan.shape.times, *block.barGenerations);
            out << std::string(static_cast<std::size_t>(bar.dashesFor(generations)), '-');
        }
        out << "\n";
        writeBlockTail(out, block, slice, microseconds, plan.shape);
    }
    out << "      (Wall time=" << wallMicroseconds << " microseconds)\n";
    return text.str();
}

}  // namespace arbo::experiments
