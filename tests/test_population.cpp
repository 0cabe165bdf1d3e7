// The population and its generation cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "support.hpp"
#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// Each test names just the fields it cares about, and make() copies them into the engine's
// settings. The default 0 for maxTreeSize means no size limit.
struct Options {
    int populationSize = 10;
    int adultSelection = 2;
    bool rejectWorse = true;
    int maxTreeSize = 0;
    std::string plotFile = "";
};

class PopulationTest : public testing::Test {
protected:
    // Declaration order matters: rows and scope are initialised from data, so data has to stay
    // above them.
    ARBO_Data data{std::string(ARBO_SHIPPED_DIR) + "/monks-2.data", ',', {}, -1, {}};
    // A population keeps a pointer to the rows it is given. As a fixture member, this copy
    // outlives the populations that the test bodies hold in local variables.
    DataRows rows = data.instances;
    AttributeScope scope = data.getNewFullAttributeScope();

    // Construction already draws from testStream to make the initial individuals, so a test that
    // needs a repeatable run must assign the seed before calling this, not after.
    std::unique_ptr<ARBO_Population> make(const Options& o) {
        ARBO_PopulationSettings run;
        run.maxTreeSize = o.maxTreeSize;
        run.populationSize = o.populationSize;
        run.rejectWorseGeneration = o.rejectWorse;
        run.adultSelection = o.adultSelection;
        // Plot output is switched on by naming a file; tests that leave plotFile empty write none.
        run.writePlotData = !o.plotFile.empty();
        run.plotFile = o.plotFile;
        run.tournamentSize = 4;
        return std::make_unique<ARBO_Population>(scope, rows, run, testStream);
    }
};

// The first cycle turns the initial individuals into adults and breeds from them; adult selection
// among bred offspring is seen only after the second cycle. With size 5 and mode 0, 5 adults breed
// 6 offspring, and all 6 are adults one cycle later. Mode 1 breeds 10 and keeps 5.
TEST_F(PopulationTest, BreedsTheTargetNumberOfOffspring) {
    struct Case {
        int size, adultSelection;
        std::size_t offspring, adults;
    };
    // An odd target gives one more offspring; over-production breeds twice and keeps the best.
    const Case cases[] = {{5, 0, 6, 6}, {5, 1, 10, 5}, {2, 1, 4, 2}, {5, 2, 6, 6}};
    for (const Case& c : cases) {
        testStream = arbo::rng::Generator(1);
        // Rejection is off because a rejected second generation would keep the first adults, and
        // their number would say nothing about the selection mode.
        auto p = make({.populationSize = c.size, .adultSelection = c.adultSelection, .rejectWorse = false});
        EXPECT_EQ(p->offspring.size(), static_cast<std::size_t>(c.size));
        p->do_evolution_cycle();
        EXPECT_EQ(p->adults.size(), static_cast<std::size_t>(c.size)) << "first adults are the initial individuals";
        EXPECT_EQ(p->offspring.size(), c.offspring);
        p->do_evolution_cycle();
        EXPECT_EQ(p->adults.size(), c.adults);
    }
    // A size below 2 still makes two individuals.
    auto tiny = make({.populationSize = 1});
    // The raised size is stored in the settings too, so later cycles work with 2 and not with the
    // 1 that was asked for.
    EXPECT_EQ(tiny->settings().populationSize, 2);
    EXPECT_EQ(tiny->offspring.size(), 2u);
}

TEST_F(PopulationTest, AWorseGenerationIsRejectedWhole) {
    testStream = arbo::rng::Generator(4);
    auto p = make({});
    p->do_evolution_cycle();
    ARBO_TreeCreature* best = p->bestAdult;
    // Addresses are collected instead of tree texts: a rejected generation must leave the very
    // same individuals in place and in order, not equal copies.
    std::vector<const ARBO_TreeCreature*> adultsBefore;
    for (const auto& a : p->adults) adultsBefore.push_back(a.get());
    // After a cycle bestOfGeneration belongs to the offspring just bred. Putting its fitness 0.5
    // below the best adult's makes the next cycle's rejection test fail, whatever the seed
    // produced.
    p->bestOfGeneration->fitness = best->fitness - 0.5f;  // pretend the new offspring are worse
    p->do_evolution_cycle();
    EXPECT_EQ(p->bestAdult, best);
    std::vector<const ARBO_TreeCreature*> adultsAfter;
    for (const auto& a : p->adults) adultsAfter.push_back(a.get());
    EXPECT_EQ(adultsAfter, adultsBefore);
    // A rejected generation still counts and still gets its report; only the adults stay as they
    // were.
    EXPECT_EQ(p->generation, 2);
    EXPECT_NE(p->report.find("Generation number 2\n"), std::string::npos);
}

TEST_F(PopulationTest, SizeLimitReplacesLargeOffspringByStumps) {
    testStream = arbo::rng::Generator(6);
    auto p = make({.populationSize = 30, .maxTreeSize = 10});
    for (int g = 0; g < 15; ++g) {
        p->do_evolution_cycle();
        // A bred child may have no tree until it is built, so the sizes below can be read only
        // after this call.
        p->buildDeferredOffspring();
        for (const auto& child : p->offspring) EXPECT_LE(child->tree->size, 10);
    }
}

TEST_F(PopulationTest, ReportsStatisticsAndPlotLines) {
    const std::string plot = (arbo::test::scratchFolder() / "population-plot.dat").string();
    // The test counts the lines in the plot file, so one left by an earlier run must be gone
    // before the first cycle.
    std::remove(plot.c_str());
    testStream = arbo::rng::Generator(2);
    auto p = make({.plotFile = plot});
    // Settings are changed by editing a copy and handing it back through setSettings; here
    // printing starts only after construction.
    ARBO_PopulationSettings printing = p->settings();
    printing.printToConsole = true;
    p->setSettings(printing);
    testing::internal::CaptureStdout();
    p->do_evolution_cycle();
    const std::string console = testing::internal::GetCapturedStdout();
    // rfind with position 0 is a "starts with" test. The console text has a leading newline that
    // the stored report lacks.
    EXPECT_EQ(console.rfind("\nGeneration number 1\nAverage fitness=", 0), 0u) << console;
    EXPECT_EQ(p->report.rfind("Generation number 1\n", 0), 0u);
    EXPECT_NE(p->report.find("/432 SD="), std::string::npos);
    EXPECT_NE(p->report.find("Best phenotype: [0x"), std::string::npos);
    // The report must end with the best adult's text and one newline, hence the extra 1: for a
    // text of 20 characters the last 21 are compared.
    EXPECT_EQ(p->report.substr(p->report.size() - p->bestAdult->to_string().size() - 1), p->bestAdult->to_string() + "\n");
    p->do_evolution_cycle();
    std::ifstream in(plot);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("0 ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("1 ", 0), 0u);
    std::istringstream fields(lines[1]);
    int count = 0;
    for (std::string f; fields >> f;) ++count;
    EXPECT_EQ(count, 11);
}

TEST_F(PopulationTest, MutationsAreCountedPerGenerationAndEqualFitnessGivesTheFloor) {
    testStream = arbo::rng::Generator(3);
    auto p = make({});
    p->do_evolution_cycle();
    const int first = p->mutationsPerformed;
    EXPECT_EQ(first, 0);  // reset by every report
    const auto at = p->report.find("Mutations performed=");
    ASSERT_NE(at, std::string::npos);
    // Equal fitness for all adults gives a spread of zero, the case in which the reported
    // deviation falls back to its floor of 0.001.
    for (auto& a : p->adults) a->fitness = 0.5f;
    const double before = p->sdFitness;
    p->giveGenerationInfoOutput(false, false, false);
    EXPECT_EQ(p->sdFitness, before);  // formatting computes nothing
    EXPECT_EQ(ARBO_generationStatistics(p->adults).sdFitness, 0.001);
    // The new fitness values reach the stored statistics only here; the report has to be formatted
    // again afterwards to show them.
    p->refreshStatistics();
    p->giveGenerationInfoOutput(false, false, false);
    EXPECT_EQ(p->sdFitness, 0.001);
    EXPECT_NE(p->report.find("Average fitness=0.5 SD=0.001\n"), std::string::npos);
}

TEST_F(PopulationTest, EndNodeOptimisationRelabelsOnlyUnreachedLeaves) {
    testStream = arbo::rng::Generator(5);
    auto p = make({});
    for (int g = 0; g < 20; ++g) p->do_evolution_cycle();
    ARBO_TreeCreature& best = *p->bestAdult;
    // The copy is taken before the optimisation and measured on the same rows, so it keeps the old
    // labels along with the traffic of each node.
    ARBO_TreeCreature probe(best);
    probe.determineEndNodeAccuraciesAndTreeTraffic(rows);
    testing::internal::CaptureStdout();
    p->doPostCycleEndNodeOptimizations(3, true);
    const std::string verbose = testing::internal::GetCapturedStdout();
    // The nodes are compared by index below, which makes sense only while both trees have the same
    // size.
    ASSERT_EQ(best.tree->size, probe.tree->size);
    int unreached = 0;
    for (std::size_t i = 0; i < probe.tree->nodeList.size(); ++i) {
        const ARBO_TreeNode* before = probe.tree->nodeList[i];
        if (!before->isEndNode) continue;
        // A leaf that some row reaches must keep its label. An unreached one is only counted,
        // since its new label may happen to equal the old one.
        if (before->traffic > 0) EXPECT_EQ(best.tree->nodeList[i]->value, before->value);
        else ++unreached;
    }
    EXPECT_NE(verbose.find("postOptimizations: looked at " + std::to_string(unreached) + " end nodes in total.\n"),
              std::string::npos)
        << verbose;
}

TEST_F(PopulationTest, ThreadedScoringGivesTheSameRun) {
    // Large enough that scoring takes several threads.
    DataRows big;
    for (int copy = 0; copy < 20; ++copy) big.insert(big.end(), rows.begin(), rows.end());
    const AttributeScope& bigScope = scope;
    std::string reports[2];
    for (int threads : {1, 4}) {
        ARBO_PopulationSettings run;
        run.populationSize = 40;
        run.tournamentSize = 4;
        run.scoringThreads = threads;
        // Seeding inside the loop gives both runs the same draws, which leaves the thread count as
        // the only difference.
        testStream = arbo::rng::Generator(11);
        ARBO_Population p(bigScope, big, run, testStream);
        for (int g = 0; g < 8; ++g) p.do_evolution_cycle();
        // The report is cut before "Best phenotype" because that part prints an address, which can
        // differ between two equal runs. The best tree's text is compared in its place.
        reports[threads == 1 ? 0 : 1] = p.report.substr(0, p.report.find("Best phenotype")) + p.bestAdult->tree->to_string();
    }
    EXPECT_EQ(reports[0], reports[1]);
}

TEST_F(PopulationTest, TrainingSetPartWrapsAround) {
    auto p = make({});
    DataRows twelve(rows.begin(), rows.begin() + 12);
    // This call is part of the setup: it takes rows 0 to 9 and moves the offset to 10. The second
    // call takes rows 10 and 11, then 0 to 7, so the offset ends at (10 + 10) % 12 = 8.
    EXPECT_EQ(p->getTrainingSetPart(twelve).size(), 10u);
    DataRows wrapped = p->getTrainingSetPart(twelve);
    ASSERT_EQ(wrapped.size(), 10u);
    EXPECT_EQ(wrapped[0], twelve[10]);
    EXPECT_EQ(wrapped[2], twelve[0]);
    EXPECT_EQ(p->partOffset, 8);
}

}  // namespace

namespace {
// Catches a positional forwarder that swaps two same-typed arguments (the selection codes, the
// rates, the print flags): every argument gets a value no other one has.
TEST(PopulationSettings, PositionalArgumentsLandInTheirFields) {
    const ARBO_PopulationSettings s =
        ARBO_positionalSettings(7, 11, 13, 0.25f, 0.5f, false, 1, 3, true, false, true, "plot.dat", 17, 0.125f, 0.375f);
    EXPECT_EQ(s.maxTreeSize, 7);
    EXPECT_EQ(s.populationSize, 11);
    EXPECT_EQ(s.sizeWeight, 13);
    // The rates and ratios are sums of powers of two, which a float holds exactly, so plain
    // equality is enough.
    EXPECT_EQ(s.mutationRate, 0.25f);
    EXPECT_EQ(s.crossoverRate, 0.5f);
    EXPECT_FALSE(s.rejectWorseGeneration);
    EXPECT_EQ(s.parentSelection, ARBO_ParentSelectionCode::tournament);
    EXPECT_EQ(s.adultSelection, ARBO_AdultSelectionCode::mixingWithSpice);
    EXPECT_TRUE(s.printToConsole);
    EXPECT_FALSE(s.printPopulation);
    EXPECT_TRUE(s.writePlotData);
    EXPECT_EQ(s.plotFile, "plot.dat");
    EXPECT_EQ(s.tournamentSize, 17);
    EXPECT_EQ(s.epsilon, 0.125f);
    EXPECT_EQ(s.spiceRatio, 0.375f);

    // Each value in a row must be below the scope's number for its column: the 2 in the second row
    // fits because that column allows 3 values.
    const AttributeScope scope = {2, 3, 2};
    const DataRows rows = {{0, 1, 0}, {1, 2, 1}, {1, 0, 1}};
    testStream = arbo::rng::Generator(5);
    ARBO_Population p(scope, rows, s, testStream);
    EXPECT_EQ(p.settings().parentSelection, 1);
    EXPECT_EQ(p.settings().adultSelection, 3);
    EXPECT_EQ(p.settings().maxTreeSize, 7);
    EXPECT_EQ(p.settings().tournamentSize, 17);
}
}  // namespace

// What keeps a pointer to caller's rows refuses a temporary, which would dangle at once.
static_assert(std::is_constructible_v<ARBO_Population, const AttributeScope&, const DataRows&,
                                      const ARBO_PopulationSettings&, arbo::rng::Generator&>);
// A const reference parameter would accept a temporary, so this holds only while the rvalue case
// is refused explicitly.
static_assert(!std::is_constructible_v<ARBO_Population, const AttributeScope&, DataRows&&,
                                       const ARBO_PopulationSettings&, arbo::rng::Generator&>);
// A population draws from the generator it is handed: none, no population.
static_assert(!std::is_constructible_v<ARBO_Population, const AttributeScope&, const DataRows&,
                                       const ARBO_PopulationSettings&>);
static_assert(!std::is_constructible_v<ARBO_RowBitsets, DataRows&&>);
static_assert(!std::is_constructible_v<ARBO_ID3Classifier, DataRows&&, const AttributeScope&>);
static_assert(!std::is_constructible_v<ARBO_KNearestClassifier, DataRows&&>);
// The counterpart to the line above: rows that have a name are still accepted.
static_assert(std::is_constructible_v<ARBO_KNearestClassifier, const DataRows&>);

// Children not yet built refer to their parents as they were bred: a parent edited from outside
// without building them first stops the next generation with its reason, the population as it
// was; built first, the run goes on.
TEST_F(PopulationTest, AParentEditedBeforeItsChildrenAreBuiltStopsTheGenerationWithItsReason) {
    testStream = arbo::rng::Generator(9);
    auto p = make({.populationSize = 30, .rejectWorse = false});
    for (int g = 0; g < 5; ++g) p->do_evolution_cycle();
    // Both lambdas capture p by reference, so after p is reassigned further down they work on the
    // new population.
    const auto unbuilt = [&p] {
        return std::count_if(p->offspring.begin(), p->offspring.end(), [](const auto& c) { return c->deferred != nullptr; });
    };
    // Without at least one unbuilt child the edit would disturb nothing, and the next cycle would
    // have no reason to stop.
    ASSERT_GT(unbuilt(), 0);
    const auto editAll = [&p] {
        // The root's own value is written back, so the refusal must come from the edit itself and
        // not from a different label. Editing every adult is sure to reach the parents of the
        // unbuilt children.
        for (auto& adult : p->adults) adult->tree->changeNodeValue(adult->tree->root->value, 0);  // an edit all the same
    };
    editAll();
    const std::int32_t generation = p->generation;
    const arbo::Outcome stopped = p->tryEvolutionCycle();
    ASSERT_FALSE(stopped);
    EXPECT_NE(stopped.error().find("a parent's tree changed before its child was built"), std::string::npos)
        << stopped.error();
    // Unlike a rejected generation, which still counts, a stopped one leaves the generation number
    // alone.
    EXPECT_EQ(p->generation, generation);

    // The same edit after building: every child is built, and the next generation runs.
    testStream = arbo::rng::Generator(9);
    // The same seed and settings repeat the first run up to the edit, so building the children
    // first is what makes the difference.
    p = make({.populationSize = 30, .rejectWorse = false});
    for (int g = 0; g < 5; ++g) p->do_evolution_cycle();
    p->buildDeferredOffspring();
    EXPECT_EQ(unbuilt(), 0);
    for (const auto& child : p->offspring) EXPECT_NE(child->tree, nullptr);
    editAll();
    EXPECT_TRUE(p->tryEvolutionCycle());
}
