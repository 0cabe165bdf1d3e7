// Task streams: the project's generator against the C library's, reports that do not depend on
// the worker count (every suite, against expected reports), shards and their merge, the results
// CSV read back by Python, cancelling, the run options and the stream of rejected-line messages.
//
// The expected reports under tests/golden/task-streams/ have the header date and the durations
// masked; ARBO_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_PlainPool.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "facade/ARBO_ExperimentRequest.hpp"
#include "experiments/ExperimentSuite1.hpp"
#include "experiments/ExperimentSuite2.hpp"
#include "experiments/ExperimentSuite3.hpp"
#include "experiments/ExperimentSuite4.hpp"
#include "experiments/ExperimentSuite5_pruning.hpp"
#include "experiments/ExperimentSuite6_pruning.hpp"
#include "experiments/ExperimentSuite7.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"
#include "support.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace fs = std::filesystem;

namespace {

using arbo::test::CommandResult;
using arbo::test::lines;
using arbo::test::readFile;
using arbo::test::runArbo;
constexpr auto masked = [](const std::string& report) { return arbo::test::maskExperimentReport(report); };

// This run's own folder, shared by the tests of this program.
const fs::path& scratch() { return arbo::test::runFolder(); }

std::string testFile(const std::string& name) { return std::string(ARBO_TEST_DIR) + "/data/" + name; }

ARBO_Data readCommaFile(const std::string& name) { return ARBO_Data(testFile(name), ',', {}, -1, {}); }

}  // namespace

// ---- the generator ----

// Catches a generator that parts from the C library's: seeded alike they must draw alike (this
// platform's rand() is glibc's), seed 0 included.
TEST(AdditiveFeedback, DrawsWhatTheCLibraryDraws) {
    for (unsigned seed : {0u, 1u, 7u, 103u, 4294967295u}) {
        arbo::rng::AdditiveFeedback own(seed);
        std::srand(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(own.next(), std::rand()) << "seed " << seed << ", draw " << i;
    }
}

// Catches a serial stream that parts from rand() for some seed: small ones, every power of two
// and its neighbours (the signed-word and the 16807 steps overflow there), and a spread of large
// ones; the seeds a run takes from the clock are of that size.
TEST(AdditiveFeedback, SerialStreamIsRandDrawForDrawForManySeeds) {
    std::vector<unsigned> seeds;
    for (unsigned s = 0; s < 300; ++s) seeds.push_back(s);
    for (int bit = 0; bit < 32; ++bit)
        for (unsigned delta : {0u, 1u, 4294967295u}) seeds.push_back((1u << bit) + delta);
    for (unsigned s = 12345u; s < 4294000000u; s += 97654321u) seeds.push_back(s);
    seeds.push_back(4294967295u);
    for (unsigned seed : seeds) {
        arbo::rng::Generator serial(seed);
        std::srand(seed);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(serial.draw(), std::rand()) << "seed " << seed << ", draw " << i;
    }
}

// Catches a mix that gives neighbouring tasks the same stream, and helpers that part from the
// raw draws they are defined by.
TEST(AdditiveFeedback, TaskSeedsDifferAndHelpersFollowTheRawDraws) {
    arbo::rng::Generator stream(11);
    arbo::rng::AdditiveFeedback expected(11);
    EXPECT_EQ(stream.draw(), expected.next());
    EXPECT_EQ(stream.indexBelow(1000), expected.next() % 1000);
    EXPECT_EQ(stream.indexBelow(1), 0);  // no draw
    EXPECT_EQ(stream.numberBetween(3, 9), 3 + expected.next() % 7);
    EXPECT_EQ(stream.uniform01(), expected.next() * (1.0 / 2147483647.0));
    EXPECT_EQ(stream.drawDivisibleBy(arbo::rng::Divisor(3)), expected.next() % 3 == 0);
    EXPECT_NE(arbo::rng::mixSeed(7, 0), arbo::rng::mixSeed(7, 1));
    EXPECT_NE(arbo::rng::mixSeed(7, 0, 0, 1), arbo::rng::mixSeed(7, 0, 1, 0));
}

// The divisibility test against the remainder, for the moduli mutation's odds take (1 to 2^31)
// and the numbers a draw gives (0 to 2^31 - 1): edges, multiples and their neighbours, and draws.
TEST(AdditiveFeedback, DivisibilityByMultiplicationIsTheRemainder) {
    std::vector<std::uint64_t> moduli{1, 2, 3, 7, 64, 100, 255, 256, 257, 65535, 65536, 65537, 1000003,
                                      2147483647, 2147483648};
    arbo::rng::AdditiveFeedback draws(5);
    for (int i = 0; i < 200; ++i) moduli.push_back(1 + static_cast<std::uint64_t>(draws.next()) % (i % 2 ? 300 : 2147483648));
    for (const std::uint64_t m : moduli) {
        const arbo::rng::Divisor d(m);
        std::vector<std::uint32_t> numbers{0, 1, 2147483646, 2147483647};
        for (std::uint64_t k : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{5}, 2147483647 / m})
            for (std::int64_t by : {-1, 0, 1})
                if (const std::int64_t n = static_cast<std::int64_t>(k * m) + by; n >= 0 && n <= 2147483647)
                    numbers.push_back(static_cast<std::uint32_t>(n));
        for (int i = 0; i < 300; ++i) numbers.push_back(static_cast<std::uint32_t>(draws.next()));
        for (const std::uint32_t n : numbers) ASSERT_EQ(d.divides(n), n % m == 0) << n << " by " << m;
    }
}

// ---- every suite: the same report for every worker count ----

namespace {
struct StreamCase {
    const char* golden;  // file under tests/golden/task-streams/
    std::function<std::string(int jobs)> run;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.golden; }

template <class Suite>
std::string streams(Suite& suite, int jobs, const std::function<void()>& run) {
    std::ostringstream report;
    suite.out = &report;
    suite.seed = 7;
    suite.plotDataPath = (scratch() / "plotData.dat").string();
    suite.execution.jobs = jobs;
    run();
    return report.str();
}

template <class Suite>
std::string onData(const char* file, int generations, int times, int jobs) {
    ARBO_Data data = readCommaFile(file);
    Suite e(&data);
    if constexpr (requires { e.generations; }) e.generations = generations;
    return streams(e, jobs, [&] { e.runCrossvalidation(times, 3); });
}

template <class Suite>
std::string onFiles(const char* training, const char* test, int jobs) {
    Suite e(testFile(training), testFile(test));
    e.generations = 30;
    if constexpr (requires { e.autoRunPlotDataPath; }) e.autoRunPlotDataPath = (scratch() / "auto.dat").string();
    return streams(e, jobs, [&] { e.run(2); });
}
}  // namespace

class TaskStreamReport : public testing::TestWithParam<StreamCase> {};

// Catches results that depend on the worker count or on the order tasks finish in (shared
// state, a generator shared between threads), and any change of a task-streams report.
TEST_P(TaskStreamReport, SameForEveryWorkerCountAndAsExpected) {
    const StreamCase& c = GetParam();
    const std::string one = masked(c.run(1));
    EXPECT_EQ(masked(c.run(4)), one);
    EXPECT_EQ(masked(c.run(0)), one);
    ASSERT_EQ(lines(one).at(1), "-- task streams, seed 7, paired folds --");
    const fs::path golden = fs::path(ARBO_TEST_DIR) / "golden" / "task-streams" / c.golden;
    if (std::getenv("ARBO_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << one;
    EXPECT_EQ(one, readFile(golden)) << "against " << golden;
}

INSTANTIATE_TEST_SUITE_P(
    TinyData, TaskStreamReport,
    testing::Values(StreamCase{"experiment1-tiny.txt", [](int j) { return onData<Experiment1>("tiny.data", 15, 2, j); }},
                    StreamCase{"experiment2-tiny.txt", [](int j) { return onData<Experiment2>("tiny.data", 15, 2, j); }},
                    StreamCase{"experiment3-tiny.txt",
                               [](int j) { return onFiles<Experiment3>("tiny-train.data", "tiny-test.data", j); }},
                    StreamCase{"experiment4-tiny.txt",
                               [](int j) { return onData<Experiment4>("conjunction.data", 15, 2, j); }},
                    StreamCase{"experiment5-tiny.txt",
                               [](int j) { return onFiles<Experiment5>("tiny-monks.train", "tiny-monks.test", j); }},
                    StreamCase{"experiment6-tiny.txt", [](int j) { return onData<Experiment6>("tiny.data", 15, 2, j); }},
                    StreamCase{"experiment7-tiny.txt", [](int j) { return onData<Experiment7>("tiny.data", 0, 1, j); }}));

// Catches blocks that shuffle on their own: with paired folds every block of a repetition tests
// on the same partition, so two ID3 blocks of one run give the same tree and count fold by fold.
TEST(TaskStreams, EveryBlockOfARepetitionUsesTheSamePartition) {
    using namespace arbo::experiments;
    ARBO_Data data = readCommaFile("tiny.data");
    ExperimentPlan plan;
    plan.suite = 1;
    plan.shape = RunShape{3, 3};
    plan.used = suiteDefaults(1, 3);
    plan.blocks = {id3Block(), id3Block()};
    plan.data = &data;
    ExperimentSuite suite;
    std::ostringstream report;
    suite.out = &report;
    suite.seed = 9;
    suite.execution.jobs = 2;
    suite.execution.resultsCsv = (scratch() / "paired.csv").string();
    executePlan(plan, suite);
    const std::vector<std::string> rows = lines(readFile(suite.execution.resultsCsv));
    ASSERT_EQ(rows.size(), 1u + 2u * 9u);
    // suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,...
    const auto key = [](const std::string& row) {
        std::vector<std::string> f;
        std::istringstream in(row);
        for (std::string field; std::getline(in, field, ',');) f.push_back(field);
        return f.at(4) + " " + f.at(5) + " " + f.at(7) + " " + f.at(10);
    };
    std::set<std::string> distinct;
    for (std::size_t i = 1; i <= 9; ++i) {
        EXPECT_EQ(key(rows[i]), key(rows[i + 9])) << "fold run " << i - 1;
        distinct.insert(key(rows[i]).substr(4));
    }
    EXPECT_GT(distinct.size(), 1u);  // the folds do differ
}

// ---- cancelling ----

namespace {
struct CancelCase {
    const char* name;
    std::optional<int> jobs;
    const char* says;
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class Cancelling : public testing::TestWithParam<CancelCase> {};

// Catches a flag that is only looked at once, or a cancelled run that still writes results.
TEST_P(Cancelling, StopsBetweenFoldRunsAndSaysSo) {
    const CancelCase& c = GetParam();
    ARBO_Engine_Wrapper engine;
    engine.data_init(testFile("tiny.data"));
    std::atomic<bool> cancel{false};
    ARBO_ExperimentRequest request;
    request.times = 2;
    request.folds = 3;
    request.seed = 7;
    request.jobs = c.jobs;
    ARBO_PopulationSettings run = arbo::experiments::suiteDefaults(1, 5);
    request.run = run;
    request.cancel = &cancel;
    int runs = 0;
    request.progress = [&](const std::string&, int, int) {
        if (++runs == 2) cancel = true;
    };
    std::ostringstream sink;
    request.report = &sink;
    const arbo::Result<std::string> done = engine.conductExperiment(request);
    ASSERT_TRUE(done) << done.error();
    const std::string& report = done.value();
    EXPECT_EQ(runs, 2);
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    EXPECT_EQ(report.find("ARBO_Basic_PRE"), std::string::npos) << report;
    EXPECT_EQ(sink.str(), report);
}

INSTANTIATE_TEST_SUITE_P(BothModes, Cancelling,
                         testing::Values(CancelCase{"serial", std::nullopt, "-- cancelled --"},
                                         CancelCase{"taskStreams", 1, "-- cancelled after 2 of 72 fold runs --"}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// ---- the command line: shards, merge, CSV, run options, messages ----

namespace {
const std::string kTiny = testFile("tiny.data");
const std::string kSmallRun = "experiment 1 " + kTiny + " --times 2 --folds 3 --generations 10 --seed 5";

std::string shardInto(const fs::path& folder, int i, int n, const std::string& run = kSmallRun) {
    const CommandResult r = runArbo(run + " --shard " + std::to_string(i) + "/" + std::to_string(n) +
                                    " --results-dir " + folder.string() + " --out " + scratch().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return r.err;
}
}  // namespace

// Catches a merge that differs from --jobs, accepts a run with a task missing or mixes two runs,
// and shards that leave anything but whole task files.
TEST(ShardAndMerge, CompleteMissingAndConflicting) {
    const CommandResult jobs = runArbo(kSmallRun + " --jobs 3 --out " + scratch().string());
    ASSERT_EQ(jobs.status, 0) << jobs.err;

    const fs::path folder = scratch() / "shards";
    for (int i = 0; i < 4; ++i) shardInto(folder, i, 4);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 12 * 6);  // ID3, ten k-NN blocks and the evolved trees
    const CommandResult merged = runArbo("merge " + folder.string());
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(masked(merged.out), masked(jobs.out));

    const fs::path report = scratch() / "merged.txt";
    ASSERT_EQ(runArbo("merge " + folder.string() + " --output " + report.string()).status, 0);
    EXPECT_EQ(masked(readFile(report)), masked(jobs.out));

    fs::remove(folder / "task-000007.txt");
    fs::remove(folder / "task-000008.txt");
    fs::remove(folder / "task-000040.txt");
    const CommandResult missing = runArbo("merge " + folder.string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("misses 3 of 72 tasks: 7-8, 40"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    // A shard of another seed into the same folder.
    shardInto(folder, 0, 4, "experiment 1 " + kTiny + " --times 2 --folds 3 --generations 10 --seed 6");
    const CommandResult conflicting = runArbo("merge " + folder.string());
    EXPECT_EQ(conflicting.status, 1);
    EXPECT_NE(conflicting.err.find("conflicting"), std::string::npos) << conflicting.err;
    EXPECT_NE(conflicting.err.find("seed=6"), std::string::npos) << conflicting.err;

    const CommandResult empty = runArbo("merge " + (scratch() / "nothing-here").string());
    EXPECT_EQ(empty.status, 1);
    const CommandResult usage = runArbo(kSmallRun + " --shard 4/4 --results-dir " + folder.string());
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--shard"), std::string::npos);
    EXPECT_EQ(runArbo(kSmallRun + " --shard 0/4").status, 2);
}

namespace {
struct CsvCase {
    const char* name;
    std::string arguments;
    const char* mode;
};
void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

// "LABEL: C/N avg=..." lines of a report, as "LABEL C N".
std::vector<std::string> reportTotals(const std::string& report) {
    std::vector<std::string> totals;
    for (const std::string& line : lines(report)) {
        const std::size_t avg = line.find(" avg=");
        const std::size_t colon = line.rfind(": ", avg);
        if (avg == std::string::npos || colon == std::string::npos) continue;
        const std::string counts = line.substr(colon + 2, avg - colon - 2);
        const std::size_t slash = counts.find('/');
        if (slash == std::string::npos) continue;
        totals.push_back(line.substr(0, colon) + " " + counts.substr(0, slash) + " " + counts.substr(slash + 1));
    }
    return totals;
}
}  // namespace

class ResultsCsv : public testing::TestWithParam<CsvCase> {};

// Catches a CSV that Python cannot read, a wrong header, rows missing or counted twice, and a
// mode column that does not say how the run was made.
TEST_P(ResultsCsv, PythonReadsItBackToTheReportsTotals) {
    const CsvCase& c = GetParam();
    const fs::path csv = scratch() / (std::string(c.name) + ".csv");
    std::string arguments = c.arguments;
    std::string dataName;
    if (const std::size_t at = arguments.find("QUOTED"); at != std::string::npos) {
        // A data file whose name needs quoting in the CSV.
        dataName = (scratch() / "tiny, \"quoted\".data").string();
        fs::copy_file(kTiny, dataName, fs::copy_options::overwrite_existing);
        arguments.replace(at, 6, "'" + dataName + "'");
    }
    const CommandResult r = runArbo(arguments + " --results " + csv.string() + " --out " + scratch().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path script = scratch() / (std::string(c.name) + ".py");
    std::ofstream(script) << "import csv, sys\n"
                             "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
                             "assert rows, 'no rows'\n"
                             "header = 'suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,"
                             "tree_size,training_accuracy,microseconds,training_rows'\n"
                             "assert open(sys.argv[1]).readline().strip() == header\n"
                             "order, sums = [], {}\n"
                             "for row in rows:\n"
                             "    assert row['mode'] == sys.argv[2], row['mode']\n"
                             "    assert len(sys.argv) < 4 or row['data'] == sys.argv[3], row['data']\n"
                             "    assert abs(float(row['accuracy']) - int(row['correct']) / int(row['total'])) < 1e-15\n"
                             "    if row['learner'] not in sums: order.append(row['learner']); sums[row['learner']] = [0, 0]\n"
                             "    sums[row['learner']][0] += int(row['correct'])\n"
                             "    sums[row['learner']][1] += int(row['total'])\n"
                             "for name in order: print(name, sums[name][0], sums[name][1])\n";
    const fs::path printed = scratch() / (std::string(c.name) + ".totals");
    std::string command = "python3 " + script.string() + " " + csv.string() + " '" + c.mode + "'";
    if (!dataName.empty()) command += " '" + dataName + "'";
    command += " >" + printed.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(csv);
    EXPECT_EQ(lines(readFile(printed)), reportTotals(r.out));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ResultsCsv,
    testing::Values(CsvCase{"serial", kSmallRun, "serial"}, CsvCase{"taskStreams", kSmallRun + " --jobs 2", "task streams"},
                    CsvCase{"quotedDataName", "experiment 1 QUOTED --times 1 --folds 2 --generations 3 --seed 5 --jobs 2",
                            "task streams"},
                    CsvCase{"fixedFiles",
                            "experiment 5 --train " + testFile("tiny-monks.train") + " --test " +
                                testFile("tiny-monks.test") + " --times 2 --generations 12 --seed 3 --jobs 2",
                            "task streams"}),
    [](const testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

// Catches run options that do not reach the populations or a parameter line that shows the
// suite's values instead of those used.
TEST(ExperimentRunOptions, ParameterLineShowsTheValuesUsed) {
    const CommandResult r = runArbo("experiment 1 " + kTiny +
                                    " --times 1 --folds 3 --seed 2 --generations 4 --population 12 --size-weight 500 "
                                    "--mutation 0.5 --parent-selection 1 --tournament 3 --out " +
                                    scratch().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(Params: cycles=4 popSize=12 mutation=0.5 crossover=1 \nparentSelection=1 adultSelection=2 "
                         "spice=0.1 k=5 sizeWeight=500 tournament=3)"),
              std::string::npos)
        << r.out;
    const CommandResult base = runArbo("experiment 1 " + kTiny + " --times 1 --folds 3 --seed 2 --generations 4 --out " +
                                       scratch().string());
    EXPECT_NE(masked(base.out), masked(r.out));
    EXPECT_EQ(runArbo("experiment 7 " + kTiny + " --population 12").status, 2);
}

namespace {
struct MessageCase {
    const char* name;
    std::string arguments;  // BAD stands for the file with a bad line
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class RejectedLines : public testing::TestWithParam<MessageCase> {};

// Catches a subcommand that writes a rejected-line message into its results.
TEST_P(RejectedLines, GoToStandardErrorOnly) {
    const MessageCase& c = GetParam();
    const bool monks = std::string(c.name).find("5") != std::string::npos;
    const fs::path bad = scratch() / (std::string(c.name) + ".data");
    {
        std::ofstream out(bad);
        if (monks) {
            out << readFile(testFile("tiny-monks.train")) << " 1 2 data_x\n";
        } else {
            out << readFile(testFile("tiny.data")) << "a,b\n";
        }
    }
    std::string arguments = c.arguments;
    arguments.replace(arguments.find("BAD"), 3, bad.string());
    if (arguments.rfind("info", 0) != 0) arguments += " --out " + scratch().string();
    const CommandResult r = runArbo(arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Rejected entry"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Rejected"), std::string::npos) << r.out;
    EXPECT_FALSE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Subcommands, RejectedLines,
    testing::Values(MessageCase{"info", "info BAD"}, MessageCase{"evolve", "evolve BAD --generations 3 --seed 1"},
                    MessageCase{"auto", "auto BAD --seed 1"},
                    MessageCase{"experiment1", "experiment 1 BAD --times 1 --folds 2 --generations 3 --seed 1"},
                    MessageCase{"experiment5", "experiment 5 --train BAD --test " + testFile("tiny-monks.test") +
                                                   " --times 1 --generations 3 --seed 1"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

namespace {
// Python's csv module reads FILE; prints "learner correct total accuracy tree_size" per row.
std::vector<std::string> csvRowsByPython(const fs::path& csv, const std::string& suite) {
    const fs::path script = scratch() / (suite + "-rows.py");
    std::ofstream(script) << "import csv, sys\n"
                             "for row in csv.DictReader(open(sys.argv[1], newline='')):\n"
                             "    assert row['suite'] == sys.argv[2] and row['mode'] == 'serial', row\n"
                             "    assert row['repetition'] == '0' and row['fold'] == '0', row\n"
                             "    print(row['learner'], row['correct'], row['total'], float(row['accuracy']), "
                             "row['tree_size'])\n";
    const fs::path printed = scratch() / (suite + "-rows.txt");
    const std::string command = "python3 " + script.string() + " " + csv.string() + " " + suite + " >" + printed.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(csv);
    return lines(readFile(printed));
}
}  // namespace

// Catches evolve and auto rows that do not hold what their reports say.
TEST(ResultsCsv, EvolveAndAutoRowsMatchTheirReports) {
    const std::string weather = testFile("weather.data");
    const fs::path evolveCsv = scratch() / "evolve.csv";
    const CommandResult evolve = runArbo("evolve " + weather + " --generations 5 --seed 3 --results " +
                                         evolveCsv.string() + " --out " + scratch().string());
    ASSERT_EQ(evolve.status, 0) << evolve.err;
    // "ARBO OPT: 3/4 (75%) (size=5)  Pruned: ...", then ID3, then "1-Nearest: 2/4 (50%) ..."
    std::vector<std::string> reported;
    const std::string text = evolve.out.substr(evolve.out.rfind("ARBO OPT: "));
    for (std::size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 2)) {
        const std::size_t slash = text.find('/', at);
        const std::size_t end = text.find(' ', slash);
        reported.push_back(text.substr(at + 2, slash - at - 2) + " " + text.substr(slash + 1, end - slash - 1));
    }
    const std::vector<std::string> rows = csvRowsByPython(evolveCsv, "evolve");
    ASSERT_EQ(rows.size(), 14u);
    ASSERT_EQ(reported.size(), rows.size());
    const char* learners[] = {"ARBO_Basic_OPT", "ARBO_Basic_Min-Err-pruned", "ID3", "ID3_Min-Err-pruned", "1NN"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].substr(rows[i].find(' ') + 1, reported[i].size()), reported[i]) << rows[i];
        if (i < 5) {
            EXPECT_EQ(rows[i].substr(0, rows[i].find(' ')), learners[i]);
        }
    }

    const fs::path autoCsv = scratch() / "auto.csv";
    const CommandResult automatic =
        runArbo("auto " + weather + " --seed 3 --results " + autoCsv.string() + " --out " + scratch().string());
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    const std::vector<std::string> autoRows = csvRowsByPython(autoCsv, "auto");
    ASSERT_EQ(autoRows.size(), 1u);
    std::istringstream row(autoRows[0]);
    std::string learner;
    int correct = 0, total = 0;
    double accuracy = 0;
    row >> learner >> correct >> total >> accuracy;
    EXPECT_EQ(learner, "ARBO_Basic_OPT");
    const std::size_t at = automatic.out.find("Test accuracy=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(automatic.out.substr(at + 14)), accuracy, 1e-5);
    EXPECT_DOUBLE_EQ(accuracy, static_cast<double>(correct) / total);
}

// ---- the plain pool (task streams without oneTBB) ----

// Catches a pool thread without a try, which ended the program at the first task that threw,
// and a pool that runs an index twice or skips one.
TEST(PlainPool, RunsEveryIndexOnceAndHandsBackTheFirstFailure) {
    std::vector<std::atomic<int>> runs(200);
    ARBO_runOnPlainPool(runs.size(), 3, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;

    std::vector<std::atomic<int>> tried(200);
    try {
        ARBO_runOnPlainPool(tried.size(), 3, [&](std::size_t i) {
            ++tried[i];
            if (i == 17) throw std::runtime_error("task 17 failed");
        });
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 17 failed");
    }
    for (std::size_t i = 0; i < tried.size(); ++i) EXPECT_LE(tried[i].load(), 1) << i;
    EXPECT_EQ(tried[17].load(), 1);
}
