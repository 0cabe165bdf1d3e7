// Task streams: every fold run of every block an independent seeded task on worker threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_Cores.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "experiments/PlanInternals.hpp"
#include "experiments/TaskRunner.hpp"

namespace arbo::experiments {

namespace {

std::int64_t epochMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Both generators are seeded from the seed and the task's coordinates alone, so the random draws
// depend neither on the thread nor on the order in which tasks run, and a shard draws the same
// numbers as a full run.
TaskResult runTask(const ExperimentPlan& plan, const AttributeScope& scope, unsigned seed, int index, int threads,
                   FoldMemo& memo) {
    const Coordinates c = coordinatesOf(plan, index);
    TaskResult task;
    task.index = index;
    task.block = c.block;
    task.repetition = c.repetition;
    task.fold = c.fold;
    task.startedAt = epochMicroseconds();
    // Started before the fold is cut, so the measured time includes the cutting, and the shuffling
    // too for the task that has to do it.
    const Stopwatch watch;
    Fold fold;
    if (plan.shape.folds > 0) {
        // The repetition's partition, the same for every block: shuffled once.
        const std::shared_ptr<const ARBO_Data> shuffled = memo.partition(c.repetition, [&] {
            // Fold and block are left out of this seed on purpose: all tasks of a repetition must
            // cut their folds from the same row order, or blocks would not be compared on the same
            // rows.
            arbo::rng::Generator partition(arbo::rng::mixSeed(seed, c.repetition));
            auto rows = std::make_shared<ARBO_Data>();
            // The plan's data is shared by the workers, so a separate object is shuffled. It
            // receives only the rows and their count, which is why the fold gets its scope
            // separately below.
            rows->instances = plan.data->instances;
            rows->instanceCount = plan.data->instanceCount;
            rows->randomizeDataOrder(partition);
            return std::shared_ptr<const ARBO_Data>(std::move(rows));
        });
        fold = cutFold(*shuffled, c.fold, plan.shape.folds);
        fold.scope = scope;
    } else {
        fold = fixedFold(plan);
    }
    fold.run = c.run;
    // Mixing in fold and block as well gives each task a stream of its own, apart from the one
    // that shuffled the rows.
    arbo::rng::Generator stream(arbo::rng::mixSeed(seed, c.repetition, c.fold, c.block));
    const std::string noPlotFile;
    const std::function<void()> noCall;
    // Populations score on the task's own thread unless told otherwise: the tasks already fill
    // the workers. The tasks of one fold run share its rows in every block, so they share the
    // memo too.
    TaskInput input{fold, stream, noPlotFile, noCall, threads, &memo};
    task.learners = plan.blocks[static_cast<std::size_t>(c.block)].run(input, task.cycles);
    task.microseconds = watch.microseconds();
    task.endedAt = epochMicroseconds();
    return task;
}

int workerCount(int jobs) {
    // Zero or less means one worker for each usable core.
    if (jobs > 0) return jobs;
    return static_cast<int>(arbo::usableCores());
}

// Runs the given tasks on `workers` threads, the evolutionary blocks' first (they take longest);
// onDone hears every finished task, on the thread that ran it. Tasks not started once the
// cancel flag is set stay empty.
std::vector<std::optional<TaskResult>> runTasks(const ExperimentPlan& plan, unsigned seed,
                                                const std::vector<int>& indices, int workers,
                                                const ExecutionOptions& options,
                                                const std::function<void(const TaskResult&)>& onDone) {
    // Only this copy is sorted. The sort is stable, so if 1 and 3 of the tasks 0, 1, 2, 3 are
    // evolutionary, they run as 1, 3, 0, 2.
    std::vector<int> order = indices;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return plan.blocks[static_cast<std::size_t>(coordinatesOf(plan, a).block)].evolved &&
               !plan.blocks[static_cast<std::size_t>(coordinatesOf(plan, b).block)].evolved;
    });
    std::vector<std::optional<TaskResult>> results(indices.size());
    // Maps a task index to its place in the given list, so the results come back in that order
    // whatever order they ran in. The indices must be distinct, or two tasks would share a slot.
    std::map<int, std::size_t> slot;
    for (std::size_t i = 0; i < indices.size(); ++i) slot[indices[i]] = i;
    AttributeScope scope;
    if (plan.data != nullptr) scope = plan.data->getNewFullAttributeScope();
    FoldMemo memo;
    const auto runOne = [&](std::size_t i) {
        // Checked only before a task begins; one that has passed this point is carried through and
        // reported.
        if (cancelled(options)) return;
        TaskResult task = runTask(plan, scope, seed, order[i], options.threads.value_or(1), memo);
        if (onDone) onDone(task);
        // Needs no lock: the map is only read here, and each task writes its own element. The move
        // comes after onDone, which still needs the task's contents.
        results[slot.at(order[i])] = std::move(task);
    };
    runInParallel(order.size(), workers, runOne);
    return results;
}

}  // namespace

void runTaskStreams(ExperimentPlan& plan, const ExperimentSuite& suite) {
    const ExecutionOptions& options = suite.execution;
    // Settled once, since the tasks, the settings line and the report must all use the same seed.
    const unsigned seed = suite.seed ? *suite.seed : static_cast<unsigned>(std::time(nullptr));
    const int count = plan.taskCount();
    const int workers = workerCount(options.jobs.value_or(1));
    std::vector<int> indices;
    const ExperimentShard shard = options.shard.value_or(ExperimentShard{});
    // Deals the tasks out in turn: of 8 tasks, shard 1 of 3 takes 1, 4 and 7.
    for (int i = shard.index; i < count; i += shard.count) indices.push_back(i);

    std::mutex progressLock;
    int done = 0;
    const std::string settings = settingsLine(plan, seed, options.dataName);
    std::string writeError;
    // Runs on the worker threads. The file is written before the lock is taken, so slow writes do
    // not hold each other up; the counter, the first error and the progress call are kept under
    // the lock.
    const auto onDone = [&](const TaskResult& task) {
        std::string error;
        if (options.shard) error = ARBO_writeFileAtomically(
                               std::filesystem::path(options.resultsDir) / taskFileName(task.index),
                               taskFileText(task, settings, count));
        const std::lock_guard<std::mutex> lock(progressLock);
        if (!error.empty() && writeError.empty()) writeError = error;
        ++done;
        if (suite.progress) suite.progress("tasks", done, static_cast<int>(indices.size()));
    };
    const Stopwatch wall;
    const std::vector<std::optional<TaskResult>> results = runTasks(plan, seed, indices, workers, options, onDone);
    const std::int64_t wallMicroseconds = wall.microseconds();
    // A failed write does not stop the other tasks; the first such error is thrown once they have
    // finished.
    if (!writeError.empty()) throw std::runtime_error(writeError);
    if (options.shard) return;

    ReportStream out(*suite.out, suite.echo);
    std::vector<const TaskResult*> complete;
    for (const auto& result : results)
        if (result) complete.push_back(&*result);
    // Empty slots mean that the run was cancelled. Then only a header and the counts are reported,
    // and no CSV is written.
    if (complete.size() != results.size()) {
        std::ostringstream text;
        ReportStream partial(text, nullptr);
        writeHeader(partial, plan.shape);
        partial << "-- task streams, seed " << seed << ", paired folds --\n"
                << "-- cancelled after " << complete.size() << " of " << results.size() << " fold runs --\n"
                << "      (Wall time=" << wallMicroseconds << " microseconds)\n";
        out << text.str();
        out.flush();
        return;
    }
    out << taskReport(plan, seed, complete, wallMicroseconds);
    out.flush();
    if (!options.resultsCsv.empty()) writeCsv(options.resultsCsv, plan, options.dataName, seed, true, complete);
}

}  // namespace arbo::experiments
