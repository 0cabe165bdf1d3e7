// Experiment suites: fold cut, statistics and report lines, seeded reports of every suite on
// tiny data sets, the suites' own rules, and the `arbo experiment` command line.
//
// The expected reports under tests/golden/ have the header date and the durations masked. After
// a deliberate change of the engine's results, rewrite them with ARBO_UPDATE_GOLDEN=1 and read
// the difference before checking it in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "experiments/ExperimentReport.hpp"
#include "experiments/ExperimentSuite1.hpp"
#include "experiments/ExperimentSuite2.hpp"
#include "experiments/ExperimentSuite3.hpp"
#include "experiments/ExperimentSuite4.hpp"
#include "experiments/ExperimentSuite5_pruning.hpp"
#include "experiments/ExperimentSuite6_pruning.hpp"
#include "experiments/ExperimentSuite7.hpp"

namespace fs = std::filesystem;
using namespace arbo::experiments;

namespace {

// The folder of this run (ctest runs the cases in parallel processes).
const fs::path& scratch() { return arbo::test::runFolder(); }

std::string testFile(const std::string& name) { return std::string(ARBO_TEST_DIR) + "/data/" + name; }

using arbo::test::lines;
using arbo::test::readFile;
constexpr auto masked = [](const std::string& report) { return arbo::test::maskExperimentReport(report); };

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The label of every result block ("<label>: C/N avg=..."), in report order.
std::vector<std::string> blockLabels(const std::string& report) {
    std::vector<std::string> labels;
    for (const std::string& line : lines(report)) {
        const std::size_t avg = line.find(" avg=");
        if (avg == std::string::npos) continue;
        const std::size_t colon = line.rfind(": ", avg);
        const std::size_t slash = line.find('/', colon);
        if (colon == std::string::npos || slash == std::string::npos || slash > avg) continue;
        if (!allDigits(line.substr(colon + 2, slash - colon - 2)) || !allDigits(line.substr(slash + 1, avg - slash - 1)))
            continue;
        labels.push_back(line.substr(0, colon + 1));
    }
    return labels;
}

ARBO_Data readCommaFile(const std::string& name) { return ARBO_Data(testFile(name), ',', {}, -1, {}); }

// A data set whose instance i is (i, class i % 2), for tracing rows through a cut.
ARBO_Data numberedData(std::size_t n) {
    ARBO_Data data;
    for (std::size_t i = 0; i < n; ++i) data.instances.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i % 2)});
    data.instanceCount = static_cast<std::int64_t>(n);
    return data;
}

// Runs a suite with its report captured from standard output and from `echo`; both must agree.
std::string report(ExperimentSuite& suite, const std::function<void()>& run) {
    std::ostringstream copy;
    suite.echo = &copy;
    suite.seed = 7;
    suite.plotDataPath = (scratch() / "plotData.dat").string();
    testing::internal::CaptureStdout();
    run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, copy.str());
    return copy.str();
}

const std::vector<std::string> kNeighbourLabels = {"1NN:",  "3NN:",  "5NN:",  "7NN:",  "9NN:",
                                                   "11NN:", "13NN:", "15NN:", "17NN:", "19NN:"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

// ---- fold cut ----

struct FoldCase {
    std::size_t rows;
    int folds;
};
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.rows << " rows in " << c.folds << " folds"; }
class FoldCut : public testing::TestWithParam<FoldCase> {};

// Catches folds that overlap, leave rows out, mix test rows into training, or differ in size by
// more than one row (432 rows in 10 folds: 43 or 44 each).
TEST_P(FoldCut, EveryRowIsTestedOnceAndNeverTrainedOnInItsFold) {
    const FoldCase c = GetParam();
    const ARBO_Data data = numberedData(c.rows);
    std::multiset<std::uint32_t> tested;
    for (int f = 0; f < c.folds; ++f) {
        const Fold fold = cutFold(data, f, c.folds);
        EXPECT_GE(fold.test.size(), c.rows / c.folds);
        EXPECT_LE(fold.test.size(), c.rows / c.folds + 1);
        EXPECT_EQ(fold.training.size() + fold.test.size(), c.rows);
        std::set<std::uint32_t> trainingIds;
        for (const Instance& row : fold.training) trainingIds.insert(row[0]);
        for (const Instance& row : fold.test) {
            EXPECT_EQ(trainingIds.count(row[0]), 0u) << "row " << row[0] << " in both parts of fold " << f;
            EXPECT_EQ(row.size(), 2u);  // test rows keep their class
            tested.insert(row[0]);
        }
    }
    ASSERT_EQ(tested.size(), c.rows);
    for (std::uint32_t id = 0; id < c.rows; ++id) EXPECT_EQ(tested.count(id), 1u) << "row " << id;
}
// 49 folds: 49 * (1 / 49) lies just below 1, yet the last instance is tested too.
INSTANTIATE_TEST_SUITE_P(Shapes, FoldCut,
                         testing::Values(FoldCase{432, 10}, FoldCase{30, 4}, FoldCase{132, 3}, FoldCase{100, 49}));

// Catches a first fold that trains on rows below it or a last fold that trains above it.
TEST(FoldCut, FirstFoldTrainsAboveLastBelow) {
    const ARBO_Data data = numberedData(432);
    const Fold first = cutFold(data, 0, 10);
    const Fold last = cutFold(data, 9, 10);
    EXPECT_EQ(first.test.front()[0], 0u);
    EXPECT_EQ(first.training.front()[0], first.test.size());
    EXPECT_EQ(last.test.back()[0], 431u);
    EXPECT_EQ(last.training.back()[0], 431u - last.test.size());
}

// ---- statistics and report lines ----

// Catches a sample SD (divisor n - 1) or a square root taken before dividing.
TEST(Statistics, PopulationStandardDeviation) {
    struct Case {
        std::vector<double> values;
        double mean;
        double sd;
    };
    const Case cases[] = {{{0.5, 1.0}, 0.75, 0.25}, {{0.3, 0.3, 0.3}, 0.3, 0.0}, {{0.0, 0.0, 1.0, 1.0}, 0.5, 0.5}};
    for (const Case& c : cases) {
        const MeanAndSD s = meanAndSD(c.values);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_NEAR(s.sd, c.sd, 1e-15);
    }
}

// Catches a wrong piece of a block's three lines: the percentage from the integer totals, the
// SD in percent, the mean tree size, "N/A" for k-NN blocks.
TEST(ReportLines, BlockDurationAndParameterLines) {
    std::ostringstream report, copy;
    ReportStream out(report, &copy);
    BlockTally tally;
    tally.add(1, 2, 4.0);
    tally.add(2, 2, 6.0);
    writeBlock(out, "ID3: ", tally, true);
    writeBlock(out, "3NN: ", tally, false);
    writeDuration(out, 12, RunShape{10, 3});
    writeDuration(out, 5, RunShape{10, 0});
    writeParams(out, 300, 1.0f, 5);
    writeParams(out, std::nullopt, 0.0f, 5);
    EXPECT_EQ(report.str(), copy.str());
    EXPECT_EQ(copy.str(),
              "ID3: 3/4 avg=0.75 SD=0.25\n"
              "      (75% SD=25%)\n"
              "      (avg.size=5)\n"
              "3NN: 3/4 avg=0.75 SD=0.25\n"
              "      (75% SD=25%)\n"
              "      (avg.size=N/A)\n"
              "      (Duration=12 microseconds 3 folds 10 times)\n"
              "      (Duration=5 microseconds 10 times)\n"
              "      (Params: cycles=300 popSize=100 mutation=1 crossover=1 \n"
              "parentSelection=2 adultSelection=2 spice=0.1 k=5)\n"
              " popSize=100 mutation=1 crossover=0 \n"
              "parentSelection=2 adultSelection=2 spice=0.1 k=5)\n");
}

// ---- seeded reports of every suite ----

struct SuiteCase {
    const char* golden;  // file under tests/golden/
    std::function<std::string()> run;
    std::vector<std::string> labels;
};
void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.golden; }

class SuiteReport : public testing::TestWithParam<SuiteCase> {};

// Catches any change of a report line, of the order of the blocks or of their labels, and of the
// order of random draws (a different shuffle or evolution changes the numbers).
TEST_P(SuiteReport, MatchesExpectedReport) {
    const SuiteCase& c = GetParam();
    const std::string text = masked(c.run());
    EXPECT_EQ(blockLabels(text), c.labels);
    const std::string goldenPath = std::string(ARBO_TEST_DIR) + "/golden/" + c.golden;
    if (std::getenv("ARBO_UPDATE_GOLDEN") != nullptr) std::ofstream(goldenPath, std::ios::binary) << text;
    EXPECT_EQ(text, readFile(goldenPath)) << "against " << goldenPath;
}

INSTANTIATE_TEST_SUITE_P(
    TinyData, SuiteReport,
    testing::Values(
        SuiteCase{"experiment1-tiny.txt",
                  [] {
                      ARBO_Data data = readCommaFile("tiny.data");
                      Experiment1 e(&data);
                      e.generations = 15;
                      return report(e, [&] { e.runCrossvalidation(2, 3); });
                  },
                  join({{"ID3:"},
                        kNeighbourLabels,
                        {"ARBO_Basic_PRE:", "ARBO_Basic_OPT:", "ARBO_Basic_Min-Err-pruned:"}})},
        SuiteCase{"experiment2-tiny.txt",
                  [] {
                      ARBO_Data data = readCommaFile("tiny.data");
                      Experiment2 e(&data);
                      e.generations = 15;
                      return report(e, [&] { e.runCrossvalidation(2, 3); });
                  },
                  join({{"ID3:"},
                        kNeighbourLabels,
                        {"ARBO_Basic_PRE:", "ARBO_Basic_OPT:", "ARBO_Basic_Min-Err-pruned:",
                         "ARBO_Valset_OPT_Norollback:", "ARBO_Basic_Comp-err-pruned:", "ARBO_Valset_OPT_Rollback:",
                         "ARBO_Valset_OPT_MTSize_norollback:", "ARBO_Valset_OPT_MTSize_rollback:"}})},
        SuiteCase{"experiment3-tiny.txt",
                  [] {
                      Experiment3 e(testFile("tiny-train.data"), testFile("tiny-test.data"));
                      e.generations = 30;
                      e.autoRunPlotDataPath = (scratch() / "auto.dat").string();
                      return report(e, [&] { e.run(2); });
                  },
                  join({kNeighbourLabels,
                        {"ID3:", "ARBO_Basic_PRE:", "ARBO_Basic_OPT:", "ARBO_Basic_Min-Err-pruned:"}})},
        SuiteCase{"experiment4-tiny.txt",
                  [] {
                      // Some fold runs stop at once, the others run all their generations.
                      ARBO_Data data = readCommaFile("conjunction.data");
                      Experiment4 e(&data);
                      e.generations = 15;
                      return report(e, [&] { e.runCrossvalidation(2, 3); });
                  },
                  {"ARBO_Basic_PRE:", "ARBO_Basic_OPT:"}},
        SuiteCase{"experiment5-tiny.txt",
                  [] {
                      Experiment5 e(testFile("tiny-monks.train"), testFile("tiny-monks.test"));
                      e.generations = 30;
                      return report(e, [&] { e.run(2); });
                  },
                  join({kNeighbourLabels, {"ID3:", "ARBO_Basic_PRE:", "ARBO_Basic_OPT:"}})},
        SuiteCase{"experiment6-tiny.txt",
                  [] {
                      ARBO_Data data = readCommaFile("tiny.data");
                      Experiment6 e(&data);
                      e.generations = 15;
                      return report(e, [&] { e.runCrossvalidation(2, 3); });
                  },
                  join({{"ID3:"},
                        kNeighbourLabels,
                        {"ARBO_Basic_PRE:", "ARBO_Basic_OPT:", "ARBO_Basic_Min-Err-pruned:", "ARBO_Valset_no-pruning:",
                         "ARBO_Valset_ARBO Err-Comp-pruned:"}})},
        SuiteCase{"experiment7-tiny.txt",
                  [] {
                      ARBO_Data data = readCommaFile("tiny.data");
                      Experiment7 e(&data);
                      return report(e, [&] { e.runCrossvalidation(1, 3); });
                  },
                  join({{"ID3:"}, kNeighbourLabels, {"ARBO_Basic_OPT:", "ARBO_Basic_Min-Err-pruned:"}})}));

// ---- rules of single suites ----

// Catches a stop test made after the cycle, or on fitness: random stumps that already classify
// every training row need no generation.
TEST(Experiment4, PerfectStumpsRunNoGeneration) {
    ARBO_Data data = readCommaFile("onecolumn.data");
    Experiment4 e(&data);
    const std::vector<std::string> text = lines(report(e, [&] { e.runCrossvalidation(1, 2); }));
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text[1], "0: cycleCount = 0");
    EXPECT_EQ(text[2], "1: cycleCount = 0");
    EXPECT_EQ(text[3], "");
    EXPECT_EQ(text[4], "Average cycle count = 0 SD = 0");
}

// Catches a signed stop threshold: with fewer than 9 training rows the stop never fires, so
// every fold run takes all its generations.
TEST(Experiment4, FewerThanNineTrainingRowsNeverStop) {
    ARBO_Data data = readCommaFile("onecolumn.data");
    data.instances.resize(10);
    data.instanceCount = 10;
    Experiment4 e(&data);
    e.generations = 4;
    const std::vector<std::string> text = lines(report(e, [&] { e.runCrossvalidation(1, 2); }));
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text[1], "0: cycleCount = 4");
    EXPECT_EQ(text[2], "1: cycleCount = 4");
    EXPECT_EQ(text[4], "Average cycle count = 4 SD = 0");
}

// Catches a split by rounding or at another share: 387 training rows grow on 290, validate on 97.
TEST(Experiment6, GrowAndValidationSplit) {
    const ARBO_Data data = numberedData(387);
    const DataRows grow = Experiment6::getNewDataSubset(data.instances, 0.0, 0.75);
    const DataRows validation = Experiment6::getNewDataSubset(data.instances, 0.75, 1.0);
    ASSERT_EQ(grow.size(), 290u);
    ASSERT_EQ(validation.size(), 97u);
    EXPECT_EQ(grow.back()[0], 289u);
    EXPECT_EQ(validation.front()[0], 290u);
    EXPECT_TRUE(Experiment6::getNewDataSubset(data.instances, 0.0, 0.0).empty());
}

// Catches a bar of another width or step: 10 runs of 12 generations give step 2 and 60 dashes
// inside a 60-character frame.
TEST(Experiment3, ProgressBarOfSixtyCharacters) {
    Experiment3 e(testFile("tiny-train.data"), testFile("tiny-test.data"));
    e.generations = 12;
    e.autoRunPlotDataPath = (scratch() / "auto.dat").string();
    const std::vector<std::string> text = lines(report(e, [&] { e.run(10); }));
    const std::string frame = "|" + std::string(58, ' ') + "|";
    const auto at = std::find(text.begin(), text.end(), frame);
    ASSERT_NE(at, text.end());
    ASSERT_NE(at + 1, text.end());
    EXPECT_EQ(*(at + 1), std::string(60, '-'));
    EXPECT_EQ(frame.size(), 60u);
}

// Catches a test file coded on its own: its class "0" comes first there but must keep the
// training file's code, and every test value must read back as its own text.
TEST(Experiment5, TestFileSharesTheTrainingCoding) {
    const Experiment5 e(testFile("tiny-monks.train"), testFile("tiny-monks.test"));
    const ARBO_Data& training = *e.trainingData;
    const ARBO_Data& test = *e.testData;
    ASSERT_EQ(training.instanceCount, 24);
    ASSERT_EQ(test.instanceCount, 30);
    ASSERT_EQ(test.attributeCount, 7);
    EXPECT_EQ(test.stringToIntMaps.back().at("0"), training.stringToIntMaps.back().at("0"));
    EXPECT_EQ(test.instances.front().back(), static_cast<std::uint32_t>(training.stringToIntMaps.back().at("0")));
    for (std::size_t a = 0; a < training.intToStringMaps.size(); ++a)
        for (const auto& [code, text] : training.intToStringMaps[a]) EXPECT_EQ(test.stringToIntMaps[a].at(text), code);
}

// Catches settings that point outside the installation's data folder or at the wrong files.
TEST(FixedFileSuites, DefaultFilesAreTheInstalledOnes) {
    EXPECT_EQ(Experiment3::mofnTrainingPath(), std::string(ARBO_SHIPPED_DIR) + "/c45testing/mofn.data");
    EXPECT_EQ(Experiment5::monksTestPath(), std::string(ARBO_SHIPPED_DIR) + "/monks/monks-3.test.txt");
    const Experiment3 mofn;
    const Experiment5 monks;
    EXPECT_GT(mofn.testData->instanceCount, mofn.trainingData->instanceCount);
    EXPECT_EQ(monks.trainingData->attributeCount, 7);
    EXPECT_EQ(monks.testData->instanceCount, 432);
}

// ---- command line ----

namespace {
struct CommandResult {
    int status;
    std::string out;
    std::string err;
};
CommandResult runArbo(const std::string& arguments) {
    const fs::path& dir = scratch();
    const std::string out = (dir / "stdout").string();
    const std::string err = (dir / "stderr").string();
    const std::string command =
        std::string(ARBO_CLI_PATH) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
}
}  // namespace

// Catches a wrong exit status or a missing one-line reason for a bad command line or file.
TEST(ExperimentCommand, RejectsBadInvocations) {
    const std::string tiny = testFile("tiny.data");
    struct Case {
        std::string arguments;
        int status;
        std::string named;  // text the message must hold
    };
    const Case cases[] = {
        {"experiment 0 " + tiny, 2, "N"},
        {"experiment 8 " + tiny, 2, "N"},
        {"experiment 1", 2, "needs a DATA file"},
        {"experiment 3 " + tiny, 2, "takes no DATA"},
        {"experiment 5 --folds 3", 2, "--folds"},
        {"experiment 1 " + tiny + " --train x", 2, "--train"},
        {"experiment 1 " + tiny + " --folds 1", 2, "--folds"},
        {"experiment 1 " + tiny + " --times 0", 2, "--times"},
        {"experiment 4 " + tiny + " --folds 31", 2, "--folds 31"},
        {"experiment 1 /nonexistent/none.data", 1, "/nonexistent/none.data"},
        {"experiment 3 --train /nonexistent/train.data", 1, "/nonexistent/train.data"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runArbo(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.arguments << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.arguments;
    }
}

// Catches any difference from the shared reference report of the cross-validation (the
// command line, the data reading, every block and the seeding from --seed).
TEST(ExperimentCommand, HayesRothReference) {
    const std::string reference = std::string(ARBO_UCI_DIR) + "/../golden/experiment1-hayesroth-seed103.txt";
    const std::string data = std::string(ARBO_UCI_DIR) + "/hayes-roth.data";
    if (!fs::exists(reference) || !fs::exists(data)) GTEST_SKIP() << "no shared reference data";
    const fs::path out = scratch() / "hayes";
    const CommandResult r = runArbo("experiment 1 " + data + " --seed 103 --times 1 --folds 3 --out " + out.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(masked(r.out), masked(readFile(reference)));
    EXPECT_TRUE(fs::exists(out / "plotdata" / "plotData.dat"));
    // Threads per fold run change nothing but the durations; a count below 0 is a usage error.
    for (const char* threads : {"0", "2"}) {
        const CommandResult t = runArbo("experiment 1 " + data + " --seed 103 --times 1 --folds 3 --threads " +
                                        threads + " --out " + out.string());
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(masked(t.out), masked(readFile(reference))) << "--threads " << threads;
    }
    const CommandResult bad = runArbo("experiment 1 " + data + " --threads -1 --out " + out.string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--threads"), std::string::npos) << bad.err;
}
