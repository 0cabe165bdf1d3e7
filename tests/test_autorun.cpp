// The automatic run: stop rules, the exploration refill, sampling, and `arbo auto` end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/evolution/ARBO_autoRun.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_ApplicationDirectory.hpp"
#include "support.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

namespace fs = std::filesystem;

// The test's own folder; paths in it as strings.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag) : path_(arbo::test::scratchFolder(tag)) {}
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

private:
    fs::path path_;
};

using arbo::test::readFile;

// One attribute whose value is the class: the first generation's stumps already are the best
// tree there is, so no later generation can improve on them.
DataRows solvedAtOnce() {
    DataRows rows;
    for (std::uint32_t i = 0; i < 20; ++i) rows.push_back({i % 2, i % 2});
    return rows;
}

// A noisy rule over three attributes, for populations that do evolve.
DataRows noisyRows(std::size_t n) {
    DataRows rows;
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<std::uint32_t>(i % 3), b = static_cast<std::uint32_t>(i / 3 % 2),
                   c = static_cast<std::uint32_t>(i / 7 % 4);
        std::uint32_t cls = (c >= 2) != (a == 1) ? 1u : 0u;
        if (i % 6 == 0) cls ^= 1u;
        rows.push_back({a, b, c, cls});
    }
    return rows;
}

struct PlateauCase {
    bool exploration;
    int generations;
    const char* name;
};

void PrintTo(const PlateauCase& c, std::ostream* os) { *os << c.name; }
class AutoRunPlateau : public ::testing::TestWithParam<PlateauCase> {};

// Catches: an off-by-one in the plateau count, an exploration phase that is skipped, cut short or
// run again, a plot file not emptied first or its folder not made.
TEST_P(AutoRunPlateau, StopsAfterFiftyGenerationsWithoutImprovement) {
    ScratchFolder folder(std::string("plateau-") + GetParam().name);
    const std::string plot = folder / "made/plotdata/plotData.dat";
    fs::create_directories(fs::path(plot).parent_path());
    std::ofstream(plot) << "left from an earlier run\n";
    const DataRows rows = solvedAtOnce();
    testStream = arbo::rng::Generator(31);
    int generations = 0;
    auto made = ARBO_autoRun::autoARBO(rows, AttributeScope{2, 2}, GetParam().exploration, plot, &generations, {}, testStream);
    ASSERT_TRUE(made) << made.error();
    const auto& tree = made.value();
    EXPECT_EQ(generations, GetParam().generations);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->to_string(), "root(d0:0) {end(d1:0),end(d1:1)}");
    EXPECT_EQ(tree->decide(Instance{0, 0}), 0);
    EXPECT_EQ(tree->decide(Instance{1, 1}), 1);
    const std::string lines = readFile(plot);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), GetParam().generations);
    EXPECT_EQ(lines.rfind("0 ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, AutoRunPlateau,
                         ::testing::Values(PlateauCase{false, 51, "normal"}, PlateauCase{true, 101, "exploration"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches: a missing folder breaking the run instead of being made.
TEST(AutoRun, MakesTheFolderOfThePlotFile) {
    ScratchFolder folder("folder");
    const std::string plot = folder / "new/plotdata/plotData.dat";
    testStream = arbo::rng::Generator(32);
    int generations = 0;
    auto made = ARBO_autoRun::autoARBO(solvedAtOnce(), AttributeScope{2, 2}, false, plot, &generations, {}, testStream);
    ASSERT_TRUE(made) << made.error();
    ASSERT_NE(made.value(), nullptr);
    EXPECT_TRUE(fs::exists(plot));
    EXPECT_EQ(ARBO_defaultAutoRunPlotDataPath(), ARBO_applicationDirectory() + "/plotdata/plotData.dat");
}

// Catches: a plot file that cannot be written lost, or thrown out of the run instead of handed
// back naming the file.
TEST(AutoRun, APlotFileThatCannotBeWrittenIsAFailureNamingIt) {
    ScratchFolder folder("unwritable");
    fs::create_directories(folder / "isFolder/plotData.dat");
    std::ofstream(folder / "isFile") << "a file, not a folder\n";
    struct Case {
        std::string plot;
        std::string says;
    } cases[] = {
        {folder / "isFolder/plotData.dat", "plotData.dat: it is a folder"},
        {folder / "isFile/plotdata/plotData.dat", "cannot write " + folder / "isFile/plotdata/plotData.dat"},
    };
    for (const Case& c : cases) {
        testStream = arbo::rng::Generator(33);
        int generations = 0;
        const auto made = ARBO_autoRun::autoARBO(solvedAtOnce(), AttributeScope{2, 2}, false, c.plot, &generations, {},
                                                 testStream);
        ASSERT_FALSE(made) << c.plot;
        EXPECT_NE(made.error().find(c.says), std::string::npos) << made.error();
        EXPECT_EQ(generations, 0) << c.plot;
    }
}

// Catches: adults kept in place, the wrong 50 kept or in the wrong order, refill draws out of
// order, a best of generation that makes the next cycle reject the refilled population.
TEST(AutoRun, ExplorationRefillsToOneHundredFifty) {
    const DataRows rows = noisyRows(120);
    const AttributeScope scope = {3, 2, 4, 2};
    testStream = arbo::rng::Generator(33);
    ARBO_PopulationSettings run;
    run.tournamentSize = 1;
    run.epsilon = 1.0f;
    ARBO_Population population(scope, rows, run, testStream);
    population.do_evolution_cycle();
    population.do_evolution_cycle();
    ASSERT_EQ(population.adults.size(), 100u);
    std::vector<const ARBO_TreeCreature*> fittestFirst;
    for (const auto& a : population.adults) fittestFirst.push_back(a.get());
    std::stable_sort(fittestFirst.begin(), fittestFirst.end(), ARBO_autoRun::compareFitness);

    const unsigned refillSeed = 34;
    testStream = arbo::rng::Generator(refillSeed);
    ARBO_autoRun::explorationMode_adjustPopulation(population);
    EXPECT_TRUE(population.adults.empty());
    ASSERT_EQ(population.offspring.size(), 150u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(population.offspring[i].get(), fittestFirst[i]) << i;
    EXPECT_EQ(population.bestOfGeneration, population.bestAdult);
    EXPECT_EQ(population.bestAdult, population.offspring.front().get());

    // Replay: 50 ID3 trees on samples of 0.85, then 50 random stumps.
    testStream = arbo::rng::Generator(refillSeed);
    for (std::size_t i = 50; i < 150; ++i) {
        ARBO_TreeCreature expected(scope);
        if (i < 100) {
            const DataRows sample = ARBO_autoRun::getNewRandomSubset(rows, 0.85f, testStream);
            ARBO_ID3Classifier id3(sample, scope);
            id3.makeTree();
            expected.tree = std::make_unique<ARBO_DecisionTree>(*id3.tree);
        } else {
            expected.createRandomTree(testStream);
        }
        expected.assignFitness(rows, 1000);
        EXPECT_EQ(population.offspring[i]->tree->to_string(), expected.tree->to_string()) << i;
        EXPECT_EQ(population.offspring[i]->fitness, expected.fitness) << i;
    }

    ARBO_PopulationSettings wider = population.settings();
    wider.populationSize = 150;
    population.setSettings(wider);
    population.do_evolution_cycle();
    EXPECT_EQ(population.adults.size(), 150u);  // accepted: rejected offspring would leave no adults
}

struct SampleCase {
    std::size_t rows;
    float fraction;
    std::size_t expected;
    const char* fault;
};

// Catches: rounding the target down, a draw made for a single row, an empty source looping.
TEST(AutoRun, RandomSubsetSizes) {
    const SampleCase cases[] = {
        {1, 0.85f, 1, "a single row comes back once"},
        {432, 0.85f, 368, "the first count not below 367.2"},
        {0, 0.85f, 0, "an empty source gives an empty sample"},
        {20, 1.0f, 20, "a full share draws as many as there are rows"},
    };
    for (const SampleCase& c : cases) {
        DataRows source;
        for (std::size_t i = 0; i < c.rows; ++i) source.push_back({static_cast<std::uint32_t>(i), 7});
        testStream = arbo::rng::Generator(35);
        const DataRows sample = ARBO_autoRun::getNewRandomSubset(source, c.fraction, testStream);
        EXPECT_EQ(sample.size(), c.expected) << c.fault;
        for (const Instance& row : sample) EXPECT_LT(row[0], c.rows) << c.fault;
    }
    DataRows single = {{4, 2, 1}};
    std::srand(36);
    const int first = std::rand();
    testStream = arbo::rng::Generator(36);
    EXPECT_EQ(ARBO_autoRun::getNewRandomSubset(single, 0.85f, testStream), single);
    EXPECT_EQ(testStream.draw(), first);  // no draw for a single row
}

// Catches: a non-strict comparison, which breaks the sort's ordering contract.
TEST(AutoRun, CompareFitnessIsStrict) {
    ARBO_TreeCreature a(AttributeScope{2, 2}), b(AttributeScope{2, 2});
    a.fitness = b.fitness = 0.5f;
    EXPECT_FALSE(ARBO_autoRun::compareFitness(&a, &b));
    EXPECT_FALSE(ARBO_autoRun::compareFitness(&b, &a));
    a.fitness = 0.6f;
    EXPECT_TRUE(ARBO_autoRun::compareFitness(&a, &b));
    EXPECT_FALSE(ARBO_autoRun::compareFitness(&b, &a));
}

struct GoldenCase {
    std::string data;
    const char* arguments;
    const char* golden;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.golden; }
class AutoCommand : public ::testing::TestWithParam<GoldenCase> {};

// Catches: any change in the draw order of the shuffle, the cut or the run, in the stop rules, or
// in what `arbo auto` writes to standard output.
TEST_P(AutoCommand, SeededRunMatchesTheCheckedInOutput) {
    const std::string& data = GetParam().data;
    if (!fs::exists(data)) GTEST_SKIP() << "no " << data;
    ScratchFolder folder(std::string("golden-") + GetParam().golden);
    const std::string stdoutPath = folder / "stdout.txt";
    const std::string command = std::string("'") + ARBO_CLI_PATH + "' auto '" + data + "' " + GetParam().arguments +
                                " --out '" + (folder / "out") + "' > '" + stdoutPath + "' 2> '" + (folder / "err") +
                                "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(folder / "err");
    EXPECT_EQ(readFile(stdoutPath), readFile(std::string(ARBO_TEST_DIR) + "/golden/" + GetParam().golden));
    // Standard error holds only the seed, so that the run can be repeated.
    const std::string arguments = GetParam().arguments;
    const std::size_t seed = arguments.find("--seed ");
    ASSERT_NE(seed, std::string::npos);
    EXPECT_EQ(readFile(folder / "err"),
              "seed " + arguments.substr(seed + 7, arguments.find(' ', seed + 7) - seed - 7) + "\n");
    // One plot line per generation, as many as the output reports.
    const std::string plot = readFile(folder / "out/plotdata/plotData.dat");
    const std::string out = readFile(stdoutPath);
    const std::string count = out.substr(13, out.find('\n') - 13);
    EXPECT_EQ(std::to_string(std::count(plot.begin(), plot.end(), '\n')), count);
}

INSTANTIATE_TEST_SUITE_P(Seeded, AutoCommand,
                         ::testing::Values(GoldenCase{std::string(ARBO_SHIPPED_DIR) + "/monks-3.data", "--seed 7",
                                                      "auto-monks3-seed7.txt"},
                                           GoldenCase{std::string(ARBO_UCI_DIR) + "/house-votes-84.data",
                                                      "--class-column 0 --seed 8 --explore",
                                                      "auto-votes-explore-seed8.txt"}),
                         [](const auto& info) { return std::string(info.index == 0 ? "plain" : "explore"); });

}  // namespace
