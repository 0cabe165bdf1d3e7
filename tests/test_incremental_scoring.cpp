// A child is scored only where it differs from its parent: the run must be the one in which
// every child is scored whole, generation by generation, individual by individual. A child that
// the next selection may drop is scored from its plan and built only when kept: the run must be
// the one in which every child is built as it is bred.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_PopulationFactory.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "uci_data.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

struct Case {
    std::string name;
    std::string path;  // a file under the shipped data, or under the UCI folder when `uci`
    bool uci;
    ARBO_PopulationKind kind;
    std::int32_t adultSelection;
    float trainingShare;  // small shares leave codes that no training row carries
    std::int32_t populationSize;
    std::int32_t generations;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Fitness, accuracy and size of each, and its tree with every node's value where `trees`.
std::string digest(const Individuals& individuals, bool trees) {
    std::string text;
    for (const auto& i : individuals) {
        text += i->to_string();
        if (trees) {
            text += " ";
            text += i->tree ? i->tree->to_string() : std::string("unbuilt");
        }
        text += "\n";
    }
    return text;
}

// Per generation a hash of the adults' digest and of the offspring's with their trees (`full`),
// and one without the offspring's trees (`brief`: children not yet built have none); the last
// generation's text in full, with every child built, for a readable failure.
struct Evolution {
    std::vector<std::size_t> full, brief;
    std::string last;
};

Evolution evolve(const Case& c, bool incremental, bool deferred) {
    const std::string path = std::string(c.uci ? ARBO_UCI_DIR : ARBO_SHIPPED_DIR) + "/" + c.path;
    ARBO_Data data(path, ',', {}, -1, {});
    testStream = arbo::rng::Generator(11);
    data.randomizeDataOrder(testStream);
    const DataRows training = data.getNewTrainingSubset(0.0, c.trainingShare);
    ARBO_PopulationSettings run;
    run.kind = c.kind;
    run.populationSize = c.populationSize;
    run.adultSelection = c.adultSelection;
    run.incrementalScoring = incremental;
    auto population = ARBO_makePopulation(data.getNewFullAttributeScope(), training, run, testStream);
    population->setDeferredBuilding(deferred);
    Evolution result;
    const auto hash = [](const std::string& text) { return std::hash<std::string>{}(text); };
    for (std::int32_t g = 0; g < c.generations; ++g) {
        population->do_evolution_cycle();
        const std::string adults = digest(population->adults, true);
        const auto withOffspring = [&](bool trees) {
            std::string text = adults;
            text += "--\n";
            text += digest(population->offspring, trees);
            return text;
        };
        result.full.push_back(hash(withOffspring(true)));
        result.brief.push_back(hash(withOffspring(false)));
        if (g + 1 == c.generations) {
            population->buildDeferredOffspring();
            result.last = withOffspring(true);
        }
    }
    return result;
}

void expectSameRuns(const Evolution& a, const Evolution& b, bool offspringTrees) {
    const std::vector<std::size_t>& x = offspringTrees ? a.full : a.brief;
    const std::vector<std::size_t>& y = offspringTrees ? b.full : b.brief;
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t g = 0; g < x.size(); ++g) ASSERT_EQ(x[g], y[g]) << "first difference in generation " << g + 1;
    EXPECT_EQ(a.last, b.last);
}

class IncrementalScoring : public ::testing::TestWithParam<Case> {};

TEST_P(IncrementalScoring, GivesTheRunOfScoringEveryChildWhole) {
    const Case& c = GetParam();
    if (c.uci) ARBO_SKIP_WITHOUT_UCI_DATA();
    expectSameRuns(evolve(c, true, false), evolve(c, false, false), true);
}

// Scored from its plan with the parents' memos, and built once kept (or at the end).
TEST_P(IncrementalScoring, DeferredChildrenGiveTheRunOfBuildingEveryChild) {
    const Case& c = GetParam();
    if (c.uci) ARBO_SKIP_WITHOUT_UCI_DATA();
    expectSameRuns(evolve(c, true, true), evolve(c, true, false), false);
}

using K = ARBO_PopulationKind;
INSTANTIATE_TEST_SUITE_P(
    Runs, IncrementalScoring,
    ::testing::Values(Case{"Monks2Mixing", "monks-2.data", false, K::plain, 2, 0.8f, 60, 150},
                      Case{"Monks2FewRowsSpice", "monks-2.data", false, K::plain, 3, 0.15f, 40, 120},
                      Case{"Monks3Overproduction", "monks-3.data", false, K::plain, 1, 0.5f, 30, 100},
                      Case{"Monks1FullReplacement", "monks-1.data", false, K::plain, 0, 0.3f, 30, 100},
                      Case{"Monks2Es1", "monks-2.data", false, K::es1, 2, 0.8f, 30, 80},
                      Case{"Monks3Es2", "monks-3.data", false, K::es2, 2, 0.8f, 30, 80},
                      Case{"Monks2Es3", "monks-2.data", false, K::es3, 2, 0.8f, 30, 80},
                      Case{"HayesRothMissingCodes", "hayes-roth.data", true, K::plain, 2, 0.2f, 50, 150},
                      Case{"Car", "car.data", true, K::plain, 2, 0.8f, 100, 120}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Editing a scored tree in place, as the pruner and the end-of-run optimisation do, drops the
// stamp, so that the next scoring does not trust the memos of the edit.
TEST(IncrementalScoringStamp, EditsFromOutsideTheOperatorsAreScoredWhole) {
    ARBO_Data data(std::string(ARBO_SHIPPED_DIR) + "/monks-2.data", ',', {}, -1, {});
    testStream = arbo::rng::Generator(5);
    data.randomizeDataOrder(testStream);
    const DataRows rows = data.getNewTrainingSubset(0.0, 0.8);
    ARBO_PopulationSettings run;
    ARBO_Population population(data.getNewFullAttributeScope(), rows, run, testStream);
    for (int g = 0; g < 60; ++g) population.do_evolution_cycle();
    const ARBO_RowBitsets& bits = population.trainingBitsets();
    ARBO_TreeCreature& creature = **std::max_element(
        population.adults.begin(), population.adults.end(),
        [](const auto& a, const auto& b) { return a->tree->testNodeCount < b->tree->testNodeCount; });
    ASSERT_EQ(creature.tree->scoringStamp(), bits.stamp());
    ASSERT_GT(creature.tree->testNodeCount, 1);

    // The deepest test node tests another attribute: the memos above and below it are stale.
    ARBO_DecisionTree& tree = *creature.tree;
    std::int32_t at = 0;
    for (std::int32_t i = 0; i < tree.size; ++i)
        if (!tree.nodeList[static_cast<std::size_t>(i)]->isEndNode) at = i;
    const std::int32_t attribute = tree.nodeList[static_cast<std::size_t>(at)]->value;
    ASSERT_TRUE(tree.changeNodeValue((attribute + 1) % 6, at));
    EXPECT_EQ(tree.scoringStamp(), 0u);
    creature.assignFitness(bits, 1000);
    ARBO_TreeCreature plain(creature);  // a copy carries no stamp: it is scored whole
    EXPECT_EQ(plain.tree->scoringStamp(), 0u);
    plain.assignFitness(bits, 1000);
    EXPECT_EQ(creature.accuracy, plain.accuracy);
    EXPECT_EQ(creature.tree->to_string(), plain.tree->to_string());

    // Structural edits end with updateNodeCountAndList, which drops the stamp; so does the
    // traffic pass, whose tallies scoring would clear. (The attribute goes back first: the
    // other one may leave rows without a child, and such a tree is always scored whole.)
    tree.changeNodeValue(attribute, at);
    creature.assignFitness(bits, 1000);
    ASSERT_EQ(tree.scoringStamp(), bits.stamp());
    tree.updateNodeCountAndList();
    EXPECT_EQ(tree.scoringStamp(), 0u);
    creature.assignFitness(bits, 1000);
    creature.determineEndNodeAccuraciesAndTreeTraffic(rows);
    EXPECT_EQ(tree.scoringStamp(), 0u);

    // Other bitsets over the same rows are another scoring.
    const ARBO_RowBitsets other(rows);
    EXPECT_NE(other.stamp(), bits.stamp());
    creature.assignFitness(other, 1000);
    EXPECT_EQ(tree.scoringStamp(), other.stamp());
}

}  // namespace
