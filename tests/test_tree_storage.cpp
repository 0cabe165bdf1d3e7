// Trees in one block: the one-pass crossover copy against copying and merging, the links and
// counters after long seeded runs of crossover and mutation, and the scoring threads.
#include <array>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "uci_data.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_ScoringPool.hpp"
#include "engine/evolution/ARBO_TreeShape.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// Everything a node carries, in pre-order, so that two trees compare field by field.
std::string dump(const ARBO_DecisionTree& tree) {
    std::string text;
    for (const ARBO_TreeNode* n : tree.nodeList) {
        text += std::to_string(n->value) + (n->isEndNode ? "e" : "t") + (n->isRoot ? "r" : "") + "d" +
                std::to_string(n->depth) + "b" + std::to_string(n->branchIndex) + "c" +
                std::to_string(n->children.size()) + "f" + std::to_string(n->traffic) + "[";
        for (std::int32_t tally : n->endNodeAccuracies) text += std::to_string(tally) + ",";
        text += "] ";
    }
    return text;
}

// The links, depths, list and counters agree with one another.
void expectInvariants(const ARBO_DecisionTree& tree, const std::string& where) {
    ASSERT_TRUE(tree.root) << where;
    EXPECT_TRUE(tree.root->isRoot) << where;
    EXPECT_EQ(tree.root->depth, 0) << where;
    EXPECT_EQ(tree.root->parent, nullptr) << where;
    std::vector<ARBO_TreeNode*> walked;
    for (ARBO_TreeIterator it = tree.begin(); it != tree.end(); ++it) walked.push_back(*it);
    ASSERT_EQ(walked, tree.nodeList) << where;
    std::int32_t tests = 0, ends = 0;
    for (const ARBO_TreeNode* node : tree.nodeList) {
        if (node->isEndNode) {
            ++ends;
            EXPECT_TRUE(node->children.empty()) << where;
            continue;
        }
        ++tests;
        for (std::size_t i = 0; i < node->children.size(); ++i) {
            const ARBO_TreeNode* child = node->children[i].get();
            ASSERT_NE(child, nullptr) << where;
            EXPECT_EQ(child->branchIndex, static_cast<std::int32_t>(i)) << where;
            EXPECT_EQ(child->parent, node) << where;
            EXPECT_EQ(child->depth, node->depth + 1) << where;
            EXPECT_FALSE(child->isRoot) << where;
        }
    }
    EXPECT_EQ(tree.testNodeCount, tests) << where;
    EXPECT_EQ(tree.endNodeCount, ends) << where;
    EXPECT_EQ(tree.size, tests + ends) << where;
}

// A copy made node by node along the links (owned nodes, no block).
ARBO_DecisionTree byLinks(const ARBO_DecisionTree& tree) {
    ARBO_DecisionTree copy(tree.classCount);
    if (tree.root) copy.root = std::make_unique<ARBO_TreeNode>(*tree.root);
    copy.updateNodeCountAndList();
    return copy;
}

struct Run {
    const char* name;
    std::string path;
};

void PrintTo(const Run& run, std::ostream* os) { *os << run.name; }

class TreeStorage : public testing::TestWithParam<Run> {};

// Trees bred for size reach hundreds of nodes; every child is checked against the
// plain way of making it (a copy, then mergeSubTree), before and after mutation.
TEST_P(TreeStorage, CrossoverCopiesEqualCopyAndMergeAndKeepTheInvariants) {
    if (GetParam().path.rfind(ARBO_UCI_DIR, 0) == 0) ARBO_SKIP_WITHOUT_UCI_DATA();
    ARBO_Data data(GetParam().path, ',', {}, -1, {});
    ASSERT_GT(data.instanceCount, 0) << GetParam().path;
    const AttributeScope scope = data.getNewFullAttributeScope();
    testStream = arbo::rng::Generator(2024);
    std::vector<std::unique_ptr<ARBO_TreeCreature>> pool;
    for (int i = 0; i < 16; ++i) {
        pool.push_back(std::make_unique<ARBO_TreeCreature>(scope));
        pool.back()->createRandomTree(testStream);
    }
    std::size_t largest = 0;
    for (int round = 0; round < 1500; ++round) {
        const auto i = static_cast<std::size_t>(testStream.indexBelow(16));
        const auto j = static_cast<std::size_t>(testStream.indexBelow(16));
        const ARBO_DecisionTree& a = *pool[i]->tree;
        const ARBO_DecisionTree& b = *pool[j]->tree;
        const int p = testStream.indexBelow(a.size);
        const int q = testStream.indexBelow(b.size);
        const std::string where = std::string(GetParam().name) + " round " + std::to_string(round);

        ARBO_DecisionTree onePass(a, p, b, q);
        ARBO_DecisionTree plain(a);
        ASSERT_TRUE(plain.mergeSubTree(b.getSubTree(q), p));
        expectInvariants(onePass, where);
        ASSERT_EQ(dump(onePass), dump(plain)) << where;
        ASSERT_EQ(onePass.to_string(), plain.to_string()) << where;

        // Mutation edits in place; copies of the edited tree (taken by the links) agree too.
        auto child = std::make_unique<ARBO_TreeCreature>(scope);
        child->tree = std::make_unique<ARBO_DecisionTree>(std::move(onePass));
        child->mutate(1.0f, testStream);
        expectInvariants(*child->tree, where + " mutated");
        const ARBO_DecisionTree copy(*child->tree);
        expectInvariants(copy, where + " copy");
        ASSERT_EQ(dump(copy), dump(*child->tree)) << where;
        const ARBO_DecisionTree again(copy);
        ASSERT_EQ(dump(again), dump(copy)) << where;
        // The plain counterparts of the copy from the list: node by node along the links.
        ASSERT_EQ(dump(copy), dump(byLinks(*child->tree))) << where;
        // A crossover child of the edited tree (its list partly owned nodes) against a copy by
        // the links merged the plain way.
        const int p2 = testStream.indexBelow(child->tree->size);
        const int q2 = testStream.indexBelow(b.size);
        const ARBO_DecisionTree spliced(*child->tree, p2, b, q2);
        ARBO_DecisionTree merged = byLinks(*child->tree);
        ASSERT_TRUE(merged.mergeSubTree(b.getSubTree(q2), p2));
        expectInvariants(spliced, where + " spliced");
        ASSERT_EQ(dump(spliced), dump(merged)) << where;
        largest = std::max(largest, copy.nodeList.size());
        // Growth is favoured, so that the trees get as large as the ones real runs breed.
        if (child->tree->size >= pool[i]->tree->size || round % 8 == 0) pool[i] = std::move(child);
    }
    // Large trees, as real runs breed.
    EXPECT_GE(largest, 150u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Data, TreeStorage,
                         testing::Values(Run{"monks1", std::string(ARBO_SHIPPED_DIR) + "/monks-1.data"},
                                         Run{"car", std::string(ARBO_UCI_DIR) + "/car.data"}),
                         [](const testing::TestParamInfo<Run>& info) { return std::string(info.param.name); });

// Beyond dump: each node's parent by position, its scoring memo, and where it sits (in list
// order, one block).
std::string layout(const ARBO_DecisionTree& tree) {
    std::string text = dump(tree) + "| " + std::to_string(tree.scoringStamp()) + " ";
    for (std::size_t i = 0; i < tree.nodeList.size(); ++i) {
        const ARBO_TreeNode* n = tree.nodeList[i];
        const auto parent = std::find(tree.nodeList.begin(), tree.nodeList.end(), n->parent);
        text += std::to_string(parent - tree.nodeList.begin()) + "/" + std::to_string(n->scoredCorrect()) +
                (n == tree.nodeList.front() + i ? " " : "! ");
    }
    return text;
}

class TreeRelocation : public testing::TestWithParam<Run> {};

// Copies and crossover copies moved as bytes against the same copies made node by node, on bred
// trees, on mutated ones (partly owned nodes), with donors from the tree itself and at the root.
// Zoo's seven classes put the tallies on the heap: the plain path serves, with the same trees.
TEST_P(TreeRelocation, EqualsThePlainCopy) {
    if (GetParam().path.rfind(ARBO_UCI_DIR, 0) == 0) ARBO_SKIP_WITHOUT_UCI_DATA();
    const bool zoo = std::string(GetParam().name) == "zoo";
    ARBO_Data data(GetParam().path, ',', zoo ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{}, -1, {});
    ASSERT_GT(data.instanceCount, 0) << GetParam().path;
    const AttributeScope scope = data.getNewFullAttributeScope();
    testStream = arbo::rng::Generator(99);
    std::vector<std::unique_ptr<ARBO_TreeCreature>> pool;
    for (int i = 0; i < 12; ++i) {
        pool.push_back(std::make_unique<ARBO_TreeCreature>(scope));
        pool.back()->createRandomTree(testStream);
    }
    for (int round = 0; round < 800; ++round) {
        const auto i = static_cast<std::size_t>(testStream.indexBelow(12));
        const auto j = round % 5 == 0 ? i : static_cast<std::size_t>(testStream.indexBelow(12));
        ARBO_DecisionTree& a = *pool[i]->tree;
        const ARBO_DecisionTree& b = *pool[j]->tree;
        a.setScoringStamp(static_cast<std::uint64_t>(round + 1));
        const int p = round % 7 == 0 ? 0 : testStream.indexBelow(a.size);
        const int q = round % 11 == 0 ? 0 : testStream.indexBelow(b.size);
        const std::string where = std::string(GetParam().name) + " round " + std::to_string(round);

        const ARBO_DecisionTree moved(a);
        const ARBO_DecisionTree plain(ARBO_DecisionTree::PlainCopy{}, a);
        ASSERT_EQ(layout(moved), layout(plain)) << where;
        const ARBO_DecisionTree kept(ARBO_DecisionTree::KeepScoring{}, a);
        EXPECT_EQ(kept.scoringStamp(), a.scoringStamp()) << where;
        ASSERT_EQ(layout(kept), layout(moved).replace(layout(moved).find("| 0 "), 4,
                                                       "| " + std::to_string(a.scoringStamp()) + " "))
            << where;

        auto child = std::make_unique<ARBO_TreeCreature>(scope);
        child->tree = std::make_unique<ARBO_DecisionTree>(a, p, b, q);
        const ARBO_DecisionTree crossedPlain(ARBO_DecisionTree::PlainCopy{}, a, p, b, q);
        expectInvariants(*child->tree, where);
        ASSERT_EQ(layout(*child->tree), layout(crossedPlain)) << where;
        ASSERT_EQ(child->tree->to_string(), crossedPlain.to_string()) << where;

        child->mutate(1.0f, testStream);
        {
            // Each edit relisted only its subtree: the whole update finds nothing to change.
            const std::string relisted = layout(*child->tree);
            const std::array<std::int32_t, 3> counts{child->tree->size, child->tree->testNodeCount,
                                                     child->tree->endNodeCount};
            child->tree->updateNodeCountAndListKeepingScoring();
            ASSERT_EQ(layout(*child->tree), relisted) << where << " relisted";
            ASSERT_EQ((std::array<std::int32_t, 3>{child->tree->size, child->tree->testNodeCount,
                                                   child->tree->endNodeCount}),
                      counts)
                << where << " relisted";
        }
        const ARBO_DecisionTree movedEdited(*child->tree);
        const ARBO_DecisionTree plainEdited(ARBO_DecisionTree::PlainCopy{}, *child->tree);
        ASSERT_EQ(layout(movedEdited), layout(plainEdited)) << where << " mutated";
        const ARBO_DecisionTree crossEdited(*child->tree, 0, b, q);
        const ARBO_DecisionTree crossEditedPlain(ARBO_DecisionTree::PlainCopy{}, *child->tree, 0, b, q);
        ASSERT_EQ(layout(crossEdited), layout(crossEditedPlain)) << where << " mutated";
        if (round % 2 == 0) {
            // Back into one block, in place: the same nodes and memos, the stamp kept.
            const std::uint64_t stamp = child->tree->scoringStamp();
            child->tree->repack();
            std::string expected = layout(plainEdited);
            expected.replace(expected.find("| 0 "), 4, "| " + std::to_string(stamp) + " ");
            ASSERT_EQ(layout(*child->tree), expected) << where << " repacked";
            EXPECT_TRUE(child->tree->sitsInItsBlock()) << where << " repacked";
            expectInvariants(*child->tree, where + " repacked");
        }
        if (child->tree->size >= pool[i]->tree->size || round % 6 == 0) pool[i] = std::move(child);
    }
}

INSTANTIATE_TEST_SUITE_P(Data, TreeRelocation,
                         testing::Values(Run{"monks2", std::string(ARBO_SHIPPED_DIR) + "/monks-2.data"},
                                         Run{"car", std::string(ARBO_UCI_DIR) + "/car.data"},
                                         Run{"nursery", std::string(ARBO_UCI_DIR) + "/nursery.data"},
                                         Run{"zoo", std::string(ARBO_UCI_DIR) + "/zoo.data"}),
                         [](const testing::TestParamInfo<Run>& info) { return std::string(info.param.name); });

// A donor from the tree itself, its root included, is copied as it was before the merge.
class PlannedChild : public testing::TestWithParam<Run> {};

// A mutated child built in one pass from its parents and its mutated shape against the long way:
// the crossover copy (or a plain copy), the logged edits, the repack. Parents are scored, so the
// memos show which nodes the edits mark; high rates pile edits on edits (hoists of grown
// stumps, collapses above earlier edits). Zoo's heap tallies and donors at the root included.
TEST_P(PlannedChild, EqualsTheCopyEditedAndRepacked) {
    if (GetParam().path.rfind(ARBO_UCI_DIR, 0) == 0) ARBO_SKIP_WITHOUT_UCI_DATA();
    const bool zoo = std::string(GetParam().name) == "zoo";
    ARBO_Data data(GetParam().path, ',', zoo ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{}, -1, {});
    ASSERT_GT(data.instanceCount, 0) << GetParam().path;
    const AttributeScope scope = data.getNewFullAttributeScope();
    const ARBO_RowBitsets rows(data.instances);
    testStream = arbo::rng::Generator(7);
    std::vector<std::unique_ptr<ARBO_TreeCreature>> pool;
    for (int i = 0; i < 12; ++i) {
        pool.push_back(std::make_unique<ARBO_TreeCreature>(scope));
        pool.back()->createRandomTree(testStream);
        pool.back()->tree = std::make_unique<ARBO_DecisionTree>(*pool.back()->tree);  // into a block
        pool.back()->assignFitness(rows, 1000);
    }
    int built = 0;
    for (int round = 0; round < 600; ++round) {
        const auto i = static_cast<std::size_t>(testStream.indexBelow(12));
        const auto j = round % 5 == 0 ? i : static_cast<std::size_t>(testStream.indexBelow(12));
        const ARBO_DecisionTree& a = *pool[i]->tree;
        const ARBO_DecisionTree& b = *pool[j]->tree;
        const bool crossed = round % 4 != 0;
        const int p = !crossed ? 0 : round % 7 == 0 ? 0 : testStream.indexBelow(a.size);
        const int q = !crossed ? 0 : round % 11 == 0 ? 0 : testStream.indexBelow(b.size);
        const float rate = round % 3 == 0 ? 6.0f : 1.0f;
        const std::string where = std::string(GetParam().name) + " round " + std::to_string(round);

        ARBO_TreeShape shape = crossed ? ARBO_TreeShape(ARBO_TreeShape(a), p, ARBO_TreeShape(b), q) : ARBO_TreeShape(a);
        ARBO_MutationLog log;
        const ARBO_TreeCreature& model = *pool[i];
        shape.mutate(rate, model.attributeScope.values(), model.classCount, testStream, log);

        auto longWay = std::make_unique<ARBO_TreeCreature>(scope);
        longWay->tree = crossed ? std::make_unique<ARBO_DecisionTree>(a, p, b, q)
                                : std::make_unique<ARBO_DecisionTree>(ARBO_DecisionTree::KeepScoring{}, a);
        longWay->applyMutations(log);
        longWay->tree->repack();

        if (log.edits.empty()) continue;  // an unedited child is a copy: relocation's test covers it
        ARBO_DecisionTree planned(a.classCount);
        ASSERT_TRUE(planned.buildPlanned(a, p, crossed ? &b : nullptr, q, shape.nodes(), model.classCount)) << where;
        ++built;
        expectInvariants(planned, where);
        EXPECT_TRUE(planned.sitsInItsBlock()) << where;
        ASSERT_EQ(layout(planned), layout(*longWay->tree)) << where;
        ASSERT_EQ(planned.to_string(), longWay->tree->to_string()) << where;

        longWay->assignFitness(rows, 1000);
        if (longWay->tree->size >= pool[i]->tree->size || round % 6 == 0) pool[i] = std::move(longWay);
    }
    EXPECT_GT(built, 300);

    // Where a parent does not sit in its block, or the plan does not fit it, the long way serves
    // and the tree is left as it was.
    ARBO_TreeCreature stump(scope);
    stump.createRandomTree(testStream);
    ARBO_DecisionTree untouched(stump.tree->classCount);
    const ARBO_TreeShape stumpShape(*stump.tree);
    EXPECT_FALSE(untouched.buildPlanned(*stump.tree, 0, nullptr, 0, stumpShape.nodes(), stump.classCount));
    const ARBO_DecisionTree& parent = *pool[0]->tree;
    std::vector<ARBO_PlannedNode> wrong = ARBO_TreeShape(parent).nodes();
    for (std::size_t k = 0; k < wrong.size(); ++k) wrong[k].origin = static_cast<std::int32_t>(k);
    EXPECT_TRUE(ARBO_DecisionTree(parent.classCount).buildPlanned(parent, 0, nullptr, 0, wrong, parent.classCount));
    wrong.back().origin = parent.size;  // past the crossed tree
    EXPECT_FALSE(untouched.buildPlanned(parent, 0, nullptr, 0, wrong, parent.classCount));
    wrong.pop_back();  // a child short
    EXPECT_FALSE(untouched.buildPlanned(parent, 0, nullptr, 0, wrong, parent.classCount));
    EXPECT_FALSE(untouched.root);
    EXPECT_TRUE(untouched.nodeList.empty());
}

INSTANTIATE_TEST_SUITE_P(Data, PlannedChild,
                         testing::Values(Run{"monks2", std::string(ARBO_SHIPPED_DIR) + "/monks-2.data"},
                                         Run{"car", std::string(ARBO_UCI_DIR) + "/car.data"},
                                         Run{"nursery", std::string(ARBO_UCI_DIR) + "/nursery.data"},
                                         Run{"zoo", std::string(ARBO_UCI_DIR) + "/zoo.data"}),
                         [](const testing::TestParamInfo<Run>& info) { return std::string(info.param.name); });

TEST(TreeStorageMerge, ATreeTakesItsOwnSubtrees) {
    ARBO_DecisionTree tree(0, 2, 2);
    ASSERT_TRUE(tree.mergeSubTree(ARBO_DecisionTree(1, 3, 2).root.get(), 2));
    ASSERT_TRUE(tree.mergeSubTree(tree.root.get(), 3));
    EXPECT_EQ(tree.to_string(),
              "root(d0:0) {end(d1:X),node(d1:1) {node(d2:0) {end(d3:X),node(d3:1) {end(d4:X),end(d4:X),end(d4:X)}},"
              "end(d2:X),end(d2:X)}}");
    expectInvariants(tree, "self merge");
    EXPECT_EQ(tree.size, 11);
    ARBO_DecisionTree copy(tree, 1, tree, 2);
    expectInvariants(copy, "self crossover");
    ARBO_DecisionTree plain(tree);
    ASSERT_TRUE(plain.mergeSubTree(tree.getSubTree(2), 1));
    EXPECT_EQ(dump(copy), dump(plain));
}

// The nodes stay where they are; what is left behind copies as an empty tree.
TEST(TreeStorageMove, TakesTheNodesAndLeavesAnEmptyTree) {
    ARBO_DecisionTree copied(ARBO_DecisionTree(0, 3, 2));  // a copy: in one block
    const ARBO_TreeNode* root = copied.root.get();
    ARBO_DecisionTree moved(std::move(copied));
    EXPECT_EQ(moved.root.get(), root);
    EXPECT_EQ(moved.nodeList.front(), root);
    expectInvariants(moved, "moved");
    EXPECT_EQ(copied.size, 0);  // what the move left behind
    const ARBO_DecisionTree fromEmpty(copied);
    EXPECT_FALSE(fromEmpty.root);
    EXPECT_EQ(fromEmpty.size, 0);
    EXPECT_TRUE(fromEmpty.nodeList.empty());
}

// Every index once per round, whatever the thread count, round after round.
TEST(ScoringPool, RunsEveryIndexOnceRoundAfterRound) {
    for (int threads : {1, 2, 3}) {
        ARBO_ScoringPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (std::size_t n : {0u, 1u, 2u, 7u, 100u, 3u}) {
            std::vector<std::atomic<int>> calls(n);
            pool.run(n, [&](std::size_t i) { calls[i].fetch_add(1); });
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i].load(), 1) << threads << " threads, index " << i;
        }
    }
}

}  // namespace
