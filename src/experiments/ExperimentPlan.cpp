#include "experiments/ExperimentPlan.hpp"

#if ARBO_WITH_TBB
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/util/ARBO_Cores.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace arbo::experiments {

const char* const kResultsCsvHeader =
    "suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,training_accuracy,microseconds,"
    "training_rows";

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

ARBO_PopulationSettings suiteDefaults(int suite, int generations) {
    ARBO_PopulationSettings s = suiteSettings(generations);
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
    answers.emplace(key, promise.get_future().share());
    lock.unlock();
    try {
        T value = compute();
        promise.set_value(value);
        return value;
    } catch (...) {
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::vector<std::int32_t> FoldMemo::nearestNeighbours(int run,
                                                     const std::function<std::vector<std::int32_t>()>& compute) {
    return once(nearest_, run, compute);
}

std::shared_ptr<const ARBO_Data> FoldMemo::partition(int repetition,
                                                     const std::function<std::shared_ptr<const ARBO_Data>()>& compute) {
    return once(partitions_, repetition, compute);
}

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
                const unsigned threads = in.scoringThreads > 0 ? static_cast<unsigned>(in.scoringThreads) : 1;
                return fixed ? countNearestNeighboursEachK(fold.training, fold.test, fold.test, kLargest, true, threads)
                             : countNearestNeighboursEachK(fold.training, fold.test, withoutClass(fold.test), kLargest,
                                                           false, threads);
            };
            const std::vector<std::int32_t> correct = in.memo ? in.memo->nearestNeighbours(fold.run, eachK) : eachK();
            LearnerResult r;
            r.learner = name;
            r.correct = correct[static_cast<std::size_t>(k - 1)];
            r.total = static_cast<std::int32_t>(fold.test.size());
            r.trainingRows = static_cast<std::int64_t>(fold.training.size());
            return std::vector<LearnerResult>{r};
        };
        plan.blocks.push_back(std::move(block));
    }
}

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
        auto population = newPopulation(in.fold.scope, in.fold.training, in.plotPath, used, in.scoringThreads);
        evolve(*population, used.generations, in.onGeneration);
        cycles = population->generation;
        measureBasicForms(*population, in.fold.training, in.fold.test, k, forms);
        return forms.results();
    };
    return block;
}

namespace {

std::int64_t epochMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Coordinates {
    int block;
    int repetition;
    int fold;
    int run;  // repetition * folds + fold, or the run of a fixed-file suite
};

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

Fold fixedFold(const ExperimentPlan& plan) {
    Fold fold;
    fold.training = plan.training->instances;
    fold.test = plan.test->instances;
    fold.scope = plan.training->getNewFullAttributeScope();
    return fold;
}

// Accumulates a block's task results into its report lines.
struct BlockTotals {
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
            for (std::size_t i = 0; i < task->learners.size() && i < tallies.size(); ++i) {
                const LearnerResult& r = task->learners[i];
                tallies[i].add(r.correct, static_cast<std::size_t>(r.total), r.treeSize ? *r.treeSize : 0.0);
                if (r.trainingCorrect) trainingCorrect[i] += *r.trainingCorrect;
            }
            if (!task->learners.empty()) trainingRows += task->learners.front().trainingRows;
        }
    }
};

void writeBlockHead(ReportStream& out, const BlockSpec& block) {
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

// The fixed-file suites' bar: a "-" whenever a counter raised after every generation reaches
// (times * generations) / 60.
class GenerationBar {
public:
    GenerationBar(int times, int generations) : step_((times * generations) / 60) {}
    bool generationDone() {
        if (++counter_ != step_) return false;
        counter_ = 0;
        return true;
    }
    int dashesFor(std::int64_t generations) const { return step_ > 0 ? static_cast<int>(generations / step_) : 0; }

private:
    int step_;
    int counter_ = 0;
};

bool cancelled(const ExecutionOptions& options) { return options.cancel != nullptr && options.cancel->load(); }

std::string mode(bool taskStreams) { return taskStreams ? "task streams" : "serial"; }

void writeCsv(const std::string& path, const ExperimentPlan& plan, const std::string& dataName, unsigned seed,
              bool taskStreams, const std::vector<const TaskResult*>& results) {
    std::ostringstream text;
    text << kResultsCsvHeader << "\n";
    for (const TaskResult* task : results)
        appendCsvRows(text, std::to_string(plan.suite), dataName, seed, taskStreams, task->repetition, task->fold,
                      task->microseconds, task->learners);
    const std::string error = ARBO_writeFileAtomically(path, text.str());
    if (!error.empty()) throw std::runtime_error(error);
}

// ---- the serial run ----

void runSerial(ExperimentPlan& plan, const ExperimentSuite& suite) {
    const ExecutionOptions& options = suite.execution;
    ReportStream out(*suite.out, suite.echo);
    const unsigned seed = suite.seed ? *suite.seed : static_cast<unsigned>(std::time(nullptr));
    arbo::rng::seed(seed);
    writeHeader(out, plan.shape);
    std::vector<TaskResult> all;
    all.reserve(static_cast<std::size_t>(plan.taskCount()));
    bool stopped = false;
    const bool crossValidated = plan.shape.folds > 0;
    for (std::size_t b = 0; b < plan.blocks.size() && !stopped; ++b) {
        const BlockSpec& block = plan.blocks[b];
        const Stopwatch watch;
        writeBlockHead(out, block);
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
            if (crossValidated) plan.data->randomizeDataOrder();
            for (int f = 0; f < std::max(1, plan.shape.folds); ++f) {
                if (cancelled(options)) {
                    stopped = true;
                    break;
                }
                Fold fold = crossValidated ? cutFold(*plan.data, f, plan.shape.folds) : fixedFold(plan);
                fold.run = crossValidated ? repetition * plan.shape.folds + f : repetition;
                TaskResult task;
                task.index = static_cast<int>(b) * plan.tasksPerBlock() + fold.run;
                task.block = static_cast<int>(b);
                task.repetition = repetition;
                task.fold = crossValidated ? f : 0;
                TaskInput input{fold, plotPath, onGeneration, options.threads.value_or(1)};
                const Stopwatch taskWatch;
                task.learners = block.run(input, task.cycles);
                task.microseconds = taskWatch.microseconds();
                all.push_back(std::move(task));
                writeAfterRun(out, block, fold.run, all.back().cycles);
                if (block.dots) out.flush();
                if (suite.progress) suite.progress(block.name, ++done, plan.shape.runs());
            }
        }
        if (stopped) break;
        out << "\n";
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

// ---- task streams ----

TaskResult runTask(const ExperimentPlan& plan, const AttributeScope& scope, unsigned seed, int index, int threads,
                   FoldMemo& memo) {
    const Coordinates c = coordinatesOf(plan, index);
    TaskResult task;
    task.index = index;
    task.block = c.block;
    task.repetition = c.repetition;
    task.fold = c.fold;
    task.startedAt = epochMicroseconds();
    const Stopwatch watch;
    Fold fold;
    if (plan.shape.folds > 0) {
        // The repetition's partition, the same for every block: shuffled once.
        const std::shared_ptr<const ARBO_Data> shuffled = memo.partition(c.repetition, [&] {
            const arbo::rng::TaskStream partition(arbo::rng::mixSeed(seed, c.repetition));
            auto rows = std::make_shared<ARBO_Data>();
            rows->instances = plan.data->instances;
            rows->instanceCount = plan.data->instanceCount;
            rows->randomizeDataOrder();
            return std::shared_ptr<const ARBO_Data>(std::move(rows));
        });
        fold = cutFold(*shuffled, c.fold, plan.shape.folds);
        fold.scope = scope;
    } else {
        fold = fixedFold(plan);
    }
    fold.run = c.run;
    const arbo::rng::TaskStream stream(arbo::rng::mixSeed(seed, c.repetition, c.fold, c.block));
    const std::string noPlotFile;
    const std::function<void()> noCall;
    // Populations score on the task's own thread unless told otherwise: the tasks already fill
    // the workers. The tasks of one fold run share its rows in every block, so they share the
    // memo too.
    TaskInput input{fold, noPlotFile, noCall, threads, &memo};
    task.learners = plan.blocks[static_cast<std::size_t>(c.block)].run(input, task.cycles);
    task.microseconds = watch.microseconds();
    task.endedAt = epochMicroseconds();
    return task;
}

int workerCount(int jobs) {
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
    std::vector<int> order = indices;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return plan.blocks[static_cast<std::size_t>(coordinatesOf(plan, a).block)].evolved &&
               !plan.blocks[static_cast<std::size_t>(coordinatesOf(plan, b).block)].evolved;
    });
    std::vector<std::optional<TaskResult>> results(indices.size());
    std::map<int, std::size_t> slot;
    for (std::size_t i = 0; i < indices.size(); ++i) slot[indices[i]] = i;
    AttributeScope scope;
    if (plan.data != nullptr) scope = plan.data->getNewFullAttributeScope();
    FoldMemo memo;
    const auto runOne = [&](std::size_t i) {
        if (cancelled(options)) return;
        TaskResult task = runTask(plan, scope, seed, order[i], options.threads.value_or(1), memo);
        if (onDone) onDone(task);
        results[slot.at(order[i])] = std::move(task);
    };
#if ARBO_WITH_TBB
    tbb::task_arena arena(workers);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, order.size(), 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) runOne(i);
            },
            tbb::simple_partitioner());
    });
#else
    // The plain pool: each worker takes the next task in order until none is left.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, workers)), order.size());
    for (std::size_t w = 0; w < threads; ++w)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < order.size();) runOne(i);
        });
    for (std::thread& t : pool) t.join();
#endif
    return results;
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
        const std::vector<const TaskResult*> slice(results.begin() + static_cast<std::ptrdiff_t>(b * per),
                                                   results.begin() + static_cast<std::ptrdiff_t>((b + 1) * per));
        std::int64_t microseconds = 0;
        std::int64_t generations = 0;
        for (std::size_t i = 0; i < slice.size(); ++i) {
            writeAfterRun(out, block, static_cast<int>(i), slice[i]->cycles);
            microseconds += slice[i]->microseconds;
            generations += slice[i]->cycles;
        }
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

std::string taskFileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "task-%06d.txt", index);
    return name;
}

std::string optionalNumber(const std::optional<std::int32_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

std::string taskFileText(const TaskResult& task, const std::string& settings, int count) {
    std::ostringstream text;
    text << "arbo task result 1\n"
         << "settings " << settings << "\n"
         << "task " << task.index << " of " << count << "\n"
         << "block " << task.block << " repetition " << task.repetition << " fold " << task.fold << "\n"
         << "microseconds " << task.microseconds << " cycles " << task.cycles << " started " << task.startedAt
         << " ended " << task.endedAt << "\n";
    for (const LearnerResult& r : task.learners)
        text << "learner " << r.correct << " " << r.total << " " << optionalNumber(r.treeSize) << " "
             << optionalNumber(r.trainingCorrect) << " " << r.trainingRows << " " << r.learner << "\n";
    text << "end\n";
    return text.str();
}

void runTaskStreams(ExperimentPlan& plan, const ExperimentSuite& suite) {
    const ExecutionOptions& options = suite.execution;
    const unsigned seed = suite.seed ? *suite.seed : static_cast<unsigned>(std::time(nullptr));
    const int count = plan.taskCount();
    const int workers = workerCount(options.jobs.value_or(1));
    std::vector<int> indices;
    const ExperimentShard shard = options.shard.value_or(ExperimentShard{});
    for (int i = shard.index; i < count; i += shard.count) indices.push_back(i);

    std::mutex progressLock;
    int done = 0;
    const std::string settings = settingsLine(plan, seed, options.dataName);
    std::string writeError;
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
    if (!writeError.empty()) throw std::runtime_error(writeError);
    if (options.shard) return;

    ReportStream out(*suite.out, suite.echo);
    std::vector<const TaskResult*> complete;
    for (const auto& result : results)
        if (result) complete.push_back(&*result);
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

// ---- settings lines ----

std::string floatText(float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

bool parseInt(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool parseFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

struct ParsedSettings {
    int suite = 0;
    RunShape shape;
    unsigned seed = 0;
    ARBO_PopulationSettings used;
    std::string data;
};

ParsedSettings parseSettings(const std::string& line, const std::string& file) {
    ParsedSettings p;
    const std::size_t dataAt = line.find(" data=");
    if (dataAt == std::string::npos) throw std::runtime_error(file + ": settings without data=");
    p.data = line.substr(dataAt + 6);
    std::istringstream in(line.substr(0, dataAt));
    std::map<std::string, std::string> values;
    for (std::string item; in >> item;) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) throw std::runtime_error(file + ": unreadable setting '" + item + "'");
        values[item.substr(0, eq)] = item.substr(eq + 1);
    }
    const auto integer = [&](const char* key) {
        long long v = 0;
        if (!values.count(key) || !parseInt(values[key], v)) throw std::runtime_error(file + ": no setting " + key);
        return v;
    };
    const auto real = [&](const char* key) {
        float v = 0;
        if (!values.count(key) || !parseFloat(values[key], v)) throw std::runtime_error(file + ": no setting " + key);
        return v;
    };
    p.suite = static_cast<int>(integer("suite"));
    if (p.suite < 1 || p.suite > 7) throw std::runtime_error(file + ": no suite " + values["suite"]);
    p.shape.times = static_cast<int>(integer("times"));
    p.shape.folds = static_cast<int>(integer("folds"));
    if (p.shape.times < 1 || p.shape.folds < 0) throw std::runtime_error(file + ": impossible repetitions or folds");
    p.seed = static_cast<unsigned>(integer("seed"));
    p.used = suiteDefaults(p.suite, static_cast<int>(integer("generations")));
    p.used.populationSize = static_cast<std::int32_t>(integer("popSize"));
    p.used.sizeWeight = static_cast<std::int32_t>(integer("sizeWeight"));
    p.used.mutationRate = real("mutation");
    p.used.crossoverRate = real("crossover");
    p.used.parentSelection = static_cast<std::int32_t>(integer("parentSelection"));
    p.used.adultSelection = static_cast<std::int32_t>(integer("adultSelection"));
    p.used.rejectWorseGeneration = integer("rejectWorse") != 0;
    p.used.spiceRatio = real("spice");
    p.used.tournamentSize = static_cast<std::int32_t>(integer("tournament"));
    p.used.epsilon = real("epsilon");
    const std::string invalid = p.used.validate();
    if (!invalid.empty()) throw std::runtime_error(file + ": " + invalid);
    return p;
}

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "3, 5-9, 12"
std::string ranges(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(values[i]);
        if (j > i) text += "-" + std::to_string(values[j]);
        i = j + 1;
    }
    return text;
}

TaskResult parseTaskFile(const std::filesystem::path& path, const std::string& text, std::string& settings,
                         int& count) {
    const std::string file = path.string();
    std::istringstream in(text);
    std::string line;
    const auto fail = [&](const std::string& what) { throw std::runtime_error(file + ": " + what); };
    if (!std::getline(in, line) || line != "arbo task result 1") fail("not a task result file of arbo");
    if (!std::getline(in, line) || line.rfind("settings ", 0) != 0) fail("no settings line");
    settings = line.substr(9);
    TaskResult task;
    std::string word1, word2;
    if (!std::getline(in, line)) fail("no task line");
    {
        std::istringstream l(line);
        if (!(l >> word1 >> task.index >> word2 >> count) || word1 != "task" || word2 != "of") fail("bad task line");
    }
    if (!std::getline(in, line)) fail("no block line");
    {
        std::istringstream l(line);
        std::string w3;
        if (!(l >> word1 >> task.block >> word2 >> task.repetition >> w3 >> task.fold) || word1 != "block")
            fail("bad block line");
    }
    if (!std::getline(in, line)) fail("no time line");
    {
        std::istringstream l(line);
        std::string w3, w4;
        if (!(l >> word1 >> task.microseconds >> word2 >> task.cycles >> w3 >> task.startedAt >> w4 >>
              task.endedAt) ||
            word1 != "microseconds")
            fail("bad time line");
    }
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        std::istringstream l(line);
        LearnerResult r;
        std::string size, trained;
        if (!(l >> word1 >> r.correct >> r.total >> size >> trained >> r.trainingRows) || word1 != "learner")
            fail("bad learner line '" + line + "'");
        long long v = 0;
        if (size != "-") {
            if (!parseInt(size, v)) fail("bad tree size '" + size + "'");
            r.treeSize = static_cast<std::int32_t>(v);
        }
        if (trained != "-") {
            if (!parseInt(trained, v)) fail("bad training count '" + trained + "'");
            r.trainingCorrect = static_cast<std::int32_t>(v);
        }
        std::getline(l >> std::ws, r.learner);
        task.learners.push_back(std::move(r));
    }
    if (!ended) fail("cut short (no end line)");
    return task;
}

}  // namespace

void appendCsvRows(std::ostream& out, const std::string& suite, const std::string& data, std::optional<unsigned> seed,
                   bool taskStreams, int repetition, int fold, std::int64_t microseconds,
                   const std::vector<LearnerResult>& learners) {
    for (const LearnerResult& r : learners) {
        out << csvField(suite) << "," << csvField(data) << ",";
        if (seed) out << *seed;
        out << "," << mode(taskStreams) << ","
            << repetition << "," << fold << "," << csvField(r.learner) << "," << r.correct << "," << r.total << ","
            << shortestNumber(static_cast<double>(r.correct) / static_cast<double>(r.total)) << ",";
        if (r.treeSize) out << *r.treeSize;
        out << ",";
        if (r.trainingCorrect)
            out << shortestNumber(static_cast<double>(*r.trainingCorrect) / static_cast<double>(r.trainingRows));
        out << "," << microseconds << "," << r.trainingRows << "\n";
    }
}

std::string writeSingleRunCsv(const std::string& path, const std::string& suite, const std::string& data,
                              std::optional<unsigned> seed, std::int64_t microseconds,
                              const std::vector<LearnerResult>& learners) {
    std::ostringstream text;
    text << kResultsCsvHeader << "\n";
    appendCsvRows(text, suite, data, seed, false, 0, 0, microseconds, learners);
    return ARBO_writeFileAtomically(path, text.str());
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string shortestNumber(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string settingsLine(const ExperimentPlan& plan, unsigned seed, const std::string& dataName) {
    const ARBO_PopulationSettings& s = plan.used;
    std::ostringstream line;
    line << "suite=" << plan.suite << " times=" << plan.shape.times << " folds=" << plan.shape.folds
         << " seed=" << seed << " generations=" << s.generations << " popSize=" << s.populationSize
         << " sizeWeight=" << s.sizeWeight << " mutation=" << floatText(s.mutationRate)
         << " crossover=" << floatText(s.crossoverRate) << " parentSelection=" << s.parentSelection
         << " adultSelection=" << s.adultSelection << " rejectWorse=" << (s.rejectWorseGeneration ? 1 : 0)
         << " spice=" << floatText(s.spiceRatio) << " tournament=" << s.tournamentSize
         << " epsilon=" << floatText(s.epsilon) << " data=" << dataName;
    return line.str();
}

void executePlan(ExperimentPlan& plan, const ExperimentSuite& suite) {
    if (suite.execution.jobs || suite.execution.shard) runTaskStreams(plan, suite);
    else runSerial(plan, suite);
}

std::string mergeShards(const std::string& folder, const std::string& resultsCsv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw std::runtime_error("results folder '" + folder + "' is not a folder");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("task-", 0) == 0 && entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    if (ec) throw std::runtime_error("cannot list results folder '" + folder + "'");
    std::sort(files.begin(), files.end());
    if (files.empty()) throw std::runtime_error("results folder '" + folder + "' holds no task result files");

    std::string settings;
    fs::path settingsFile;
    int count = -1;
    std::map<int, TaskResult> byIndex;
    std::vector<std::string> conflicts;
    for (const fs::path& file : files) {
        std::string fileSettings;
        int fileCount = 0;
        TaskResult task = parseTaskFile(file, readWhole(file), fileSettings, fileCount);
        if (settingsFile.empty()) {
            settings = fileSettings;
            settingsFile = file;
            count = fileCount;
        } else if (fileSettings != settings || fileCount != count) {
            conflicts.push_back(file.filename().string() + " has '" + fileSettings + "', " +
                                settingsFile.filename().string() + " has '" + settings + "'");
            continue;
        }
        if (file.filename().string() != taskFileName(task.index))
            conflicts.push_back(file.filename().string() + " holds task " + std::to_string(task.index));
        else byIndex.emplace(task.index, std::move(task));
    }
    if (!conflicts.empty()) {
        std::string text = "conflicting task results in '" + folder + "': " + conflicts.front();
        if (conflicts.size() > 1) text += " (and " + std::to_string(conflicts.size() - 1) + " more)";
        throw std::runtime_error(text);
    }
    const ParsedSettings p = parseSettings(settings, settingsFile.string());
    ExperimentPlan plan = planOf(p.suite, p.shape, p.used);
    if (plan.taskCount() != count)
        throw std::runtime_error(settingsFile.string() + ": " + std::to_string(count) + " tasks, but the settings make " +
                                 std::to_string(plan.taskCount()));
    std::vector<int> missing;
    for (int i = 0; i < count; ++i)
        if (!byIndex.count(i)) missing.push_back(i);
    for (const auto& [index, task] : byIndex) {
        (void)task;
        if (index < 0 || index >= count)
            throw std::runtime_error("task " + std::to_string(index) + " lies outside the run's " +
                                     std::to_string(count) + " tasks");
    }
    if (!missing.empty())
        throw std::runtime_error("results folder '" + folder + "' misses " + std::to_string(missing.size()) + " of " +
                                 std::to_string(count) + " tasks: " + ranges(missing));
    std::vector<const TaskResult*> results;
    std::int64_t started = INT64_MAX;
    std::int64_t ended = 0;
    for (const auto& [index, task] : byIndex) {
        (void)index;
        const Coordinates c = coordinatesOf(plan, task.index);
        if (task.block != c.block || task.repetition != c.repetition || task.fold != c.fold ||
            task.learners.size() != plan.blocks[static_cast<std::size_t>(c.block)].labels.size())
            throw std::runtime_error(taskFileName(task.index) + " does not fit task " + std::to_string(task.index) +
                                     " of the run");
        results.push_back(&task);
        started = std::min(started, task.startedAt);
        ended = std::max(ended, task.endedAt);
    }
    if (!resultsCsv.empty()) writeCsv(resultsCsv, plan, p.data, p.seed, true, results);
    return taskReport(plan, p.seed, results, std::max<std::int64_t>(0, ended - started));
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
