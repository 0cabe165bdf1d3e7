// Tree individuals: random growth, mutation, crossover, scoring, traffic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "uci_data.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// An individual with a stump on attribute `attribute` of a scope {3, 2, 4} and 2 classes.
std::unique_ptr<ARBO_TreeCreature> stumpIndividual(int attribute) {
    auto c = std::make_unique<ARBO_TreeCreature>(AttributeScope{3, 2, 4, 2});
    c->tree = std::make_unique<ARBO_DecisionTree>(attribute, c->attributeScope[static_cast<std::size_t>(attribute)], 2);
    return c;
}

// Counts the draws an operation makes by replaying the generator.
int drawsMadeBy(unsigned seed, const std::function<void()>& operation) {
    testStream = arbo::rng::Generator(seed);
    operation();
    const int next = testStream.draw();
    std::srand(seed);
    for (int n = 0; n < 100000; ++n)
        if (std::rand() == next) return n;
    return -1;
}

TEST(TreeCreature, ConstructorsSplitTheClassOffTheScope) {
    ARBO_TreeCreature full(AttributeScope{3, 2, 4, 5});
    EXPECT_EQ(full.attributeScope, (AttributeScope{3, 2, 4}));
    EXPECT_EQ(full.classCount, 5);
    ARBO_TreeCreature given(AttributeScope{3, 2}, 7);
    EXPECT_EQ(given.attributeScope, (AttributeScope{3, 2}));
    EXPECT_EQ(given.classCount, 7);
}

TEST(TreeCreature, FitnessIsComputedInSinglePrecisionWithItsFloor) {
    // 10 rows, 8 correct, 5 nodes, size weight 100: (8 - 0.05) / 10.
    ARBO_TreeCreature c(AttributeScope{2, 2, 2});
    c.tree = std::make_unique<ARBO_DecisionTree>(0, 2, 2);
    c.tree->mergeSubTree(ARBO_DecisionTree(1, 2, 2).root.get(), 1);
    ASSERT_EQ(c.tree->size, 5);
    // Attribute 0 = 0 -> test attribute 1; attribute 0 = 1 -> leaf.
    DataRows rows = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 1},
                     {1, 0, 1}, {1, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 0, 1}};
    c.assignFitness(rows, 100);
    EXPECT_EQ(c.accuracy, 8);
    EXPECT_FLOAT_EQ(c.fitness, (8.0f - 5.0f / 100.0f) / 10.0f);
    EXPECT_EQ(c.to_string(), "Fitness: 0.795000 Accuracy: 8 Size: 5");
    EXPECT_EQ(c.tree->to_string(), "root(d0:0) {node(d1:1) {end(d2:0),end(d2:1)},end(d1:1)}");

    // A single node scores the floor whatever its accuracy.
    ARBO_TreeCreature leaf(AttributeScope{2, 2, 2});
    leaf.tree = std::make_unique<ARBO_DecisionTree>(2);
    leaf.tree->root = std::make_unique<ARBO_TreeNode>(nullptr, 0, 2, -1, -1, true);
    leaf.tree->updateNodeCountAndList();
    leaf.assignFitness(rows, 100);
    EXPECT_EQ(leaf.accuracy, 7);
    EXPECT_EQ(leaf.fitness, 0.0001f);
}

TEST(TreeCreature, TiedTalliesGoToTheLowerClassAndUnreachedLeavesKeepTheirClass) {
    auto c = stumpIndividual(0);
    c->tree->nodeList[3]->value = 1;  // code 2: no row reaches it
    DataRows rows = {{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 1}};
    c->assignFitness(rows, 1000);
    EXPECT_EQ(c->tree->nodeList[1]->value, 0);
    EXPECT_EQ(c->tree->nodeList[2]->value, 1);
    EXPECT_EQ(c->tree->nodeList[3]->value, 1);
    EXPECT_EQ(c->accuracy, 2);
}

TEST(TreeCreature, RowsReachingNoEndNodeAreSkippedAndNeverCorrect) {
    auto c = stumpIndividual(1);  // attribute 1 has 2 values
    DataRows rows = {{0, 0, 0, 1}, {0, 5, 0, 1}, {}, {0, 1, 0, 0}};
    testing::internal::CaptureStdout();
    c->assignFitness(rows, 1000);
    const std::string perRow = testing::internal::GetCapturedStdout();
    const int accuracy = c->accuracy;
    const float fitness = c->fitness;
    EXPECT_EQ(accuracy, 2);
    ARBO_RowBitsets bits(rows);
    testing::internal::CaptureStdout();
    c->assignFitness(bits, 1000);
    // Both scorings report the stray row the same way and agree on the result.
    const std::string withBits = testing::internal::GetCapturedStdout();
    EXPECT_NE(perRow.find("not finding entry in tree"), std::string::npos);
    EXPECT_EQ(perRow, withBits);
    EXPECT_EQ(c->accuracy, accuracy);
    EXPECT_EQ(c->fitness, fitness);
    EXPECT_FLOAT_EQ(fitness, (2.0f - 3.0f / 1000.0f) / 4.0f);  // all four rows in the divisor
}

TEST(TreeCreature, MutationRateZeroDrawsNothing) {
    auto c = stumpIndividual(0);
    EXPECT_EQ(drawsMadeBy(5, [&] { EXPECT_EQ(c->mutate(0.0f, testStream), 0); }), 0);
    EXPECT_EQ(c->tree->to_string(), "root(d0:0) {end(d1:X),end(d1:X),end(d1:X)}");
}

TEST(TreeCreature, AStumpCanOnlyChangeItsAttribute) {
    // Rate above 1 gives k = 0: the root is selected at every call, and the root is never
    // collapsed or hoisted, so each call is one attribute change.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        testStream = arbo::rng::Generator(seed);
        auto c = stumpIndividual(0);
        ASSERT_EQ(c->mutate(5.0f, testStream), 1);
        EXPECT_NE(c->tree->root->value, 0);
        EXPECT_EQ(c->tree->size, 1 + c->attributeScope[static_cast<std::size_t>(c->tree->root->value)]);
    }
    // With a single attribute the change draws nothing more, keeps the attribute, and counts.
    auto single = std::make_unique<ARBO_TreeCreature>(AttributeScope{3, 2});
    single->tree = std::make_unique<ARBO_DecisionTree>(0, 3, 2);
    EXPECT_EQ(drawsMadeBy(3, [&] { EXPECT_EQ(single->mutate(2.0f, testStream), 1); }), 1);
    EXPECT_EQ(single->tree->root->value, 0);
}

TEST(TreeCreature, AttributeChangeDropsOrAddsChildrenInOrder) {
    // From 3 values to 2: one random child goes, the others keep their order.
    bool sawDrop = false, sawGrow = false;
    for (unsigned seed = 1; seed <= 60 && !(sawDrop && sawGrow); ++seed) {
        testStream = arbo::rng::Generator(seed);
        auto c = stumpIndividual(0);
        for (int i = 0; i < 3; ++i) c->tree->nodeList[static_cast<std::size_t>(i + 1)]->value = 10 + i;
        c->mutate(5.0f, testStream);
        const ARBO_TreeNode& root = *c->tree->root;
        std::vector<int> classes;
        for (const auto& child : root.children) classes.push_back(child->value);
        for (std::size_t i = 0; i < root.children.size(); ++i) EXPECT_EQ(root.children[i]->branchIndex, (int)i);
        if (root.value == 1) {
            sawDrop = true;
            ASSERT_EQ(classes.size(), 2u);
            EXPECT_LT(classes[0], classes[1]);
            EXPECT_GE(classes[0], 10);
        } else {
            sawGrow = true;  // 4 values: one new end node with a random class 0 or 1
            ASSERT_EQ(classes.size(), 4u);
            EXPECT_EQ((std::vector<int>{classes[0], classes[1], classes[2]}), (std::vector<int>{10, 11, 12}));
            EXPECT_TRUE(classes[3] == 0 || classes[3] == 1);
        }
    }
    EXPECT_TRUE(sawDrop && sawGrow);
}

TEST(TreeCreature, ATinyRateSaturatesInsteadOfMutatingEverything) {
    auto c = stumpIndividual(0);
    testStream = arbo::rng::Generator(9);
    int total = 0;
    for (int i = 0; i < 200; ++i) total += c->mutate(1e-30f, testStream);
    EXPECT_LE(total, 1);
}

// Pins the order of draws: a fixed seed on a fixed tree gives exactly this tree and count.
TEST(TreeCreature, SeededMutationAndCrossoverAreReproducible) {
    testStream = arbo::rng::Generator(99);
    auto a = stumpIndividual(2);
    auto b = stumpIndividual(1);
    int mutations = 0;
    for (int round = 0; round < 12; ++round) {
        auto [c1, c2] = ARBO_TreeCreature::crossover({a.get(), b.get()}, 1.0f, AttributeScope{3, 2, 4, 2}, testStream);
        mutations += c1->mutate(1.0f, testStream);
        mutations += c2->mutate(1.0f, testStream);
        a = std::move(c1);
        b = std::move(c2);
    }
    EXPECT_EQ(mutations, 11);
    EXPECT_EQ(a->tree->to_string(), "root(d0:-1) }");
    EXPECT_EQ(b->tree->to_string(), "root(d0:0) {node(d1:2) {node(d2:2) {end(d3:X),end(d3:X),node(d3:0) {end(d4:X),end(d4:X),end(d4:X)},end(d3:X)},end(d2:1),end(d2:1),end(d2:1)},end(d1:1),end(d1:0)}");
}

TEST(TreeCreature, CrossoverLeavesParentsUnchanged) {
    auto a = stumpIndividual(0);
    auto b = stumpIndividual(2);
    const std::string ta = a->tree->to_string(), tb = b->tree->to_string();
    // Rate 0 never swaps: the draw r is never below 0.
    auto copies = ARBO_TreeCreature::crossover({a.get(), b.get()}, 0.0f, AttributeScope{3, 2, 4, 2}, testStream);
    EXPECT_EQ(copies.first->tree->to_string(), ta);
    EXPECT_EQ(copies.second->tree->to_string(), tb);
    EXPECT_EQ(copies.first->fitness, 0.0f);
    for (unsigned seed = 1; seed < 30; ++seed) {
        testStream = arbo::rng::Generator(seed);
        auto children = ARBO_TreeCreature::crossover({a.get(), b.get()}, 1.5f, AttributeScope{3, 2, 4, 2}, testStream);
        EXPECT_EQ(children.first->tree->size + children.second->tree->size, a->tree->size + b->tree->size);
    }
    EXPECT_EQ(a->tree->to_string(), ta);
    EXPECT_EQ(b->tree->to_string(), tb);
}

TEST(TreeCreature, TrafficPassCountsRowsAndCorrectOnesUpToTheRoot) {
    auto c = stumpIndividual(0);
    DataRows rows = {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 0}, {2, 0, 0, 1}, {2, 0, 0, 0}, {2, 1, 1, 0}};
    c->assignFitness(rows, 1000);
    ASSERT_GT(c->fitness, 0.0f);
    c->determineEndNodeAccuraciesAndTreeTraffic(rows);
    EXPECT_EQ(c->fitness, 0.0f);
    EXPECT_EQ(c->tree->root->traffic, 6);
    EXPECT_EQ(c->tree->root->endNodeAccuracies[0], 5);
    EXPECT_EQ(c->tree->root->endNodeAccuracies[1], 0);
    EXPECT_EQ(c->tree->nodeList[3]->traffic, 3);
    EXPECT_EQ(c->tree->nodeList[3]->endNodeAccuracies[0], 2);
}

// Bitset scoring must equal the per-row walk on evolved trees of real data.
TEST(TreeCreature, BitsetScoringEqualsThePerRowWalk) {
    for (const char* name : {"monks-1.data", "monks-2.data", "monks-3.data"}) {
        ARBO_Data data(std::string(ARBO_SHIPPED_DIR) + "/" + name, ',', {}, -1, {});
        ASSERT_GT(data.instanceCount, 0) << name;
        const AttributeScope scope = data.getNewFullAttributeScope();
        ARBO_RowBitsets bits(data.instances);
        testStream = arbo::rng::Generator(77);
        std::vector<std::unique_ptr<ARBO_TreeCreature>> pool;
        for (int i = 0; i < 20; ++i) {
            pool.push_back(std::make_unique<ARBO_TreeCreature>(scope));
            pool.back()->createRandomTree(testStream);
        }
        for (int round = 0; round < 200; ++round) {
            const auto i = static_cast<std::size_t>(testStream.indexBelow(20));
            const auto j = static_cast<std::size_t>(testStream.indexBelow(20));
            auto [c1, c2] = ARBO_TreeCreature::crossover({pool[i].get(), pool[j].get()}, 1.0f, scope, testStream);
            c1->mutate(1.0f, testStream);
            ARBO_TreeCreature twin(*c1);
            c1->assignFitness(bits, 100);
            twin.assignFitness(data.instances, 100);
            ASSERT_EQ(c1->accuracy, twin.accuracy) << name << " round " << round;
            ASSERT_EQ(c1->fitness, twin.fitness);
            ASSERT_EQ(c1->tree->to_string(), twin.tree->to_string());
            pool[i] = std::move(c1);
        }
    }
}

// The same on the large trees that runs on car and nursery breed (hundreds of nodes, rows in
// 22 and 203 words): deep nodes take the sparse paths, shallow ones the sweeps.
struct LargeTreeCase {
    const char* name;
    int rounds;
};
void PrintTo(const LargeTreeCase& c, std::ostream* os) { *os << c.name; }
class BitsetScoringOnLargeTrees : public testing::TestWithParam<LargeTreeCase> {};

TEST_P(BitsetScoringOnLargeTrees, EqualsThePerRowWalk) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    ARBO_Data data(std::string(ARBO_UCI_DIR) + "/" + GetParam().name + ".data", ',', {}, -1, {});
    ASSERT_GT(data.instanceCount, 0) << GetParam().name;
    const AttributeScope scope = data.getNewFullAttributeScope();
    ARBO_RowBitsets bits(data.instances);
    testStream = arbo::rng::Generator(99);
    std::vector<std::unique_ptr<ARBO_TreeCreature>> pool;
    for (int i = 0; i < 12; ++i) {
        pool.push_back(std::make_unique<ARBO_TreeCreature>(scope));
        pool.back()->createRandomTree(testStream);
    }
    std::int32_t largest = 0;
    for (int round = 0; round < GetParam().rounds; ++round) {
        const auto i = static_cast<std::size_t>(testStream.indexBelow(12));
        const auto j = static_cast<std::size_t>(testStream.indexBelow(12));
        auto [c1, c2] = ARBO_TreeCreature::crossover({pool[i].get(), pool[j].get()}, 1.0f, scope, testStream);
        c1->mutate(1.0f, testStream);
        ARBO_TreeCreature twin(*c1);
        c1->assignFitness(bits, 1000);
        twin.assignFitness(data.instances, 1000);
        ASSERT_EQ(c1->accuracy, twin.accuracy) << GetParam().name << " round " << round;
        ASSERT_EQ(c1->fitness, twin.fitness);
        ASSERT_EQ(c1->tree->to_string(), twin.tree->to_string());
        largest = std::max(largest, c1->tree->size);
        // Growth is favoured, so that the trees get large.
        if (c1->tree->size >= pool[i]->tree->size || round % 8 == 0) pool[i] = std::move(c1);
    }
    EXPECT_GE(largest, 300) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(UciData, BitsetScoringOnLargeTrees,
                         testing::Values(LargeTreeCase{"car", 1500}, LargeTreeCase{"nursery", 1200}),
                         [](const testing::TestParamInfo<LargeTreeCase>& info) { return std::string(info.param.name); });

}  // namespace
