// The tree's structural invariants after long seeded runs of crossover and mutation on the
// shipped data. Classification scans the children when branchIndex is wrong, and the bitset
// scoring walks the same tree as the per-row scoring, so neither shows a broken structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/util/ARBO_Messages.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// Checks the subtree below `node` and appends it to `preorder`.
void checkNode(const ARBO_TreeNode* node, const ARBO_TreeCreature& creature, std::vector<const ARBO_TreeNode*>& preorder,
               std::int32_t& testNodes) {
    preorder.push_back(node);
    const auto attributes = static_cast<std::int32_t>(creature.attributeScope.size());
    EXPECT_EQ(node->endNodeAccuracies.size(), static_cast<std::size_t>(creature.classCount));
    if (node->isEndNode) {
        EXPECT_TRUE(node->children.empty());
        EXPECT_GE(node->value, -1);
        EXPECT_LT(node->value, creature.classCount);
        return;
    }
    ++testNodes;
    ASSERT_GE(node->value, 0);
    ASSERT_LT(node->value, attributes);
    // One child per value of the tested attribute, child i answering value i.
    EXPECT_EQ(static_cast<std::int32_t>(node->children.size()),
              creature.attributeScope[static_cast<std::size_t>(node->value)]);
    for (std::size_t i = 0; i < node->children.size(); ++i) {
        const ARBO_TreeNode* child = node->children[i].get();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->branchIndex, static_cast<std::int32_t>(i));
        EXPECT_EQ(child->parent, node);
        EXPECT_EQ(child->depth, node->depth + 1);
        EXPECT_FALSE(child->isRoot);
        checkNode(child, creature, preorder, testNodes);
    }
}

void expectInvariants(const ARBO_TreeCreature& creature) {
    ASSERT_TRUE(creature.tree);
    const ARBO_DecisionTree& tree = *creature.tree;
    ASSERT_TRUE(tree.root);
    EXPECT_TRUE(tree.root->isRoot);
    EXPECT_EQ(tree.root->parent, nullptr);
    EXPECT_EQ(tree.root->depth, 0);
    std::vector<const ARBO_TreeNode*> preorder;
    std::int32_t testNodes = 0;
    checkNode(tree.root.get(), creature, preorder, testNodes);
    EXPECT_EQ(std::vector<const ARBO_TreeNode*>(tree.nodeList.begin(), tree.nodeList.end()), preorder);
    EXPECT_EQ(tree.size, static_cast<std::int32_t>(preorder.size()));
    EXPECT_EQ(tree.testNodeCount, testNodes);
    EXPECT_EQ(tree.endNodeCount, tree.size - testNodes);
    EXPECT_EQ(tree.classCount, creature.classCount);
}

struct ShippedFile {
    const char* file;
    unsigned seed;
};
void PrintTo(const ShippedFile& c, std::ostream* os) { *os << c.file; }

class TreeInvariants : public ::testing::TestWithParam<ShippedFile> {};

// Catches an operator that leaves a stale branchIndex, parent link or depth, a nodeList out of
// pre-order, counters that disagree, or a test node whose children do not match its attribute.
TEST_P(TreeInvariants, HoldAfterLongRunsOfCrossoverAndMutation) {
    std::ostringstream messages;
    const arbo::messages::ScopedSink quiet(messages);
    const ARBO_Data data(std::string(ARBO_SHIPPED_DIR) + "/" + GetParam().file, ',', {}, -1, {});
    ASSERT_GT(data.instanceCount, 0);
    const DataRows rows = data.instances;
    const AttributeScope scope = data.getNewFullAttributeScope();
    const ARBO_RowBitsets bits(rows);
    testStream = arbo::rng::Generator(GetParam().seed);

    constexpr int kPool = 24, kSteps = 4000, kLargest = 400;
    std::vector<std::unique_ptr<ARBO_TreeCreature>> pool;
    for (int i = 0; i < kPool; ++i) {
        pool.push_back(std::make_unique<ARBO_TreeCreature>(scope));
        pool.back()->createRandomTree(testStream);
    }
    long mutations = 0, swaps = 0;
    std::int32_t largest = 0;
    for (int step = 0; step < kSteps; ++step) {
        // The larger of two picks: without selection the trees would stay small.
        const auto pick = [&pool] {
            const auto x = static_cast<std::size_t>(testStream.indexBelow(kPool));
            const auto y = static_cast<std::size_t>(testStream.indexBelow(kPool));
            return pool[x]->tree->size >= pool[y]->tree->size ? x : y;
        };
        const std::size_t a = pick(), b = pick();
        const std::string before = pool[a]->tree->to_string() + pool[b]->tree->to_string();
        auto [first, second] = ARBO_TreeCreature::crossover({pool[a].get(), pool[b].get()}, 0.9f, scope, testStream);
        ASSERT_EQ(pool[a]->tree->to_string() + pool[b]->tree->to_string(), before) << "parents changed";
        if (first->tree->to_string() != pool[a]->tree->to_string()) ++swaps;
        for (auto* child : {&first, &second}) {
            SCOPED_TRACE("step " + std::to_string(step));
            expectInvariants(**child);
            mutations += (*child)->mutate(step % 3 == 0 ? 4.0f : 1.0f, testStream);
            expectInvariants(**child);
            (*child)->assignFitness(bits, 1000);
            expectInvariants(**child);
            largest = std::max(largest, (*child)->tree->size);
            // A lone leaf has nothing left to mutate: start it again, as a too large tree.
            if ((*child)->tree->size > kLargest || (*child)->tree->size == 1) (*child)->createRandomTree(testStream);
        }
        if (HasFailure()) return;
        pool[a] = std::move(first);
        pool[b] = std::move(second);
    }
    // The run did exercise the operators.
    EXPECT_GT(mutations, kSteps);
    EXPECT_GT(swaps, kSteps / 10);
    EXPECT_GT(largest, 20);
}

INSTANTIATE_TEST_SUITE_P(Shipped, TreeInvariants,
                         ::testing::Values(ShippedFile{"monks-1.data", 1}, ShippedFile{"monks-2.data", 2},
                                           ShippedFile{"monks-3.data", 3}, ShippedFile{"c45testing/mofn.data", 4}),
                         [](const auto& info) { return "file" + std::to_string(info.index); });

}  // namespace
