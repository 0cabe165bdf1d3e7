// Class tallies on both sides of the inline/heap boundary (five tallies live in the node) and
// beyond a count a byte holds, on their own and inside copied trees; the node fields that share
// the tallies' and the child list's last bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"

namespace {

// Distinct values, so that a copy from the wrong buffer or of the wrong length shows.
ARBO_Tallies counting(std::size_t n, std::int32_t start) {
    ARBO_Tallies t(n, 0);
    for (std::size_t i = 0; i < n; ++i) t[i] = start + static_cast<std::int32_t>(i);
    return t;
}

std::vector<std::int32_t> values(const ARBO_Tallies& t) { return {t.begin(), t.end()}; }

struct ClassCount {
    std::size_t classes;
};
void PrintTo(const ClassCount& c, std::ostream* os) { *os << c.classes << " classes"; }

class Tallies : public ::testing::TestWithParam<ClassCount> {};

// Catches a copy that shares the heap buffer, reads the inline one of a heap-sized source, or
// keeps the target's old length.
TEST_P(Tallies, CopiesAreEqualAndIndependent) {
    const std::size_t n = GetParam().classes;
    const ARBO_Tallies source = counting(n, 10);
    ARBO_Tallies copy(source);
    EXPECT_EQ(copy, source);
    EXPECT_EQ(values(copy), values(source));
    if (n > 0) {
        EXPECT_NE(copy.data(), source.data());
        copy[n - 1] = -7;
        EXPECT_EQ(source[n - 1], 10 + static_cast<std::int32_t>(n) - 1);
    }
}

// Both ways across the boundary: into an inline-sized and a heap-sized target, and from them.
TEST_P(Tallies, CopyAssignmentBothWays) {
    const std::size_t n = GetParam().classes;
    const ARBO_Tallies source = counting(n, 100);
    for (std::size_t other : {std::size_t{0}, std::size_t{2}, std::size_t{4}, std::size_t{5}, std::size_t{9}}) {
        SCOPED_TRACE("other length " + std::to_string(other));
        ARBO_Tallies target = counting(other, 1);
        target = source;
        EXPECT_EQ(target.size(), n);
        EXPECT_EQ(values(target), values(source));
        if (n > 0) {
            target[0] = -1;
            EXPECT_EQ(source[0], 100);
        }

        const ARBO_Tallies back = counting(other, 50);
        ARBO_Tallies mine = counting(n, 3);
        mine = back;
        EXPECT_EQ(mine.size(), other);
        EXPECT_EQ(values(mine), values(back));
    }
}

// Catches a self-assignment that frees its own buffer before copying from it.
TEST_P(Tallies, SelfAssignmentKeepsTheValues) {
    const std::size_t n = GetParam().classes;
    ARBO_Tallies t = counting(n, 20);
    const std::vector<std::int32_t> before = values(t);
    ARBO_Tallies& same = t;
    t = same;
    EXPECT_EQ(values(t), before);
}

// Catches a tree or individual copy that drops or shares the tallies of nodes with more classes
// than fit inline.
TEST_P(Tallies, TreeAndIndividualCopiesCarryEveryTally) {
    const auto n = static_cast<std::int32_t>(GetParam().classes);
    ARBO_TreeCreature original(AttributeScope{3, 2}, n);
    original.tree = std::make_unique<ARBO_DecisionTree>(0, 3, n);
    for (std::size_t i = 0; i < original.tree->nodeList.size(); ++i)
        original.tree->nodeList[i]->endNodeAccuracies = counting(static_cast<std::size_t>(n), 10 * static_cast<std::int32_t>(i));

    const ARBO_TreeCreature copy(original);
    const ARBO_DecisionTree treeCopy(*original.tree);
    for (const ARBO_DecisionTree* tree : {static_cast<const ARBO_DecisionTree*>(copy.tree.get()), &treeCopy}) {
        ASSERT_EQ(tree->nodeList.size(), original.tree->nodeList.size());
        for (std::size_t i = 0; i < tree->nodeList.size(); ++i) {
            const ARBO_Tallies& mine = tree->nodeList[i]->endNodeAccuracies;
            const ARBO_Tallies& theirs = original.tree->nodeList[i]->endNodeAccuracies;
            EXPECT_EQ(values(mine), values(theirs)) << "node " << i;
            if (n > 0) {
                EXPECT_NE(mine.data(), theirs.data()) << "node " << i;
            }
        }
    }
    if (n > 0) {
        original.tree->nodeList[1]->endNodeAccuracies[static_cast<std::size_t>(n) - 1] = -5;
        EXPECT_EQ(copy.tree->nodeList[1]->endNodeAccuracies[static_cast<std::size_t>(n) - 1], 10 + n - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(AcrossTheInlineLimit, Tallies,
                         ::testing::Values(ClassCount{0}, ClassCount{4}, ClassCount{5}, ClassCount{24}, ClassCount{300}),
                         [](const auto& info) { return std::to_string(info.param.classes) + "Classes"; });

// The child list and the tallies end in bytes that hold other fields of the node: catches a
// write to either that reaches past its own fields.
TEST(TreeNodeLayout, FieldsBesideTheTalliesAndTheChildrenKeepTheirValues) {
    ARBO_TreeNode node(nullptr, 3, 2, 7, 4, true);
    node.traffic = 123456;
    node.isRoot = true;
    node.setScoredCorrect(99);
    const auto unchanged = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(node.traffic, 123456);
        EXPECT_TRUE(node.isEndNode);
        EXPECT_TRUE(node.isRoot);
        EXPECT_EQ(node.depth, 3);
        EXPECT_EQ(node.value, 7);
        EXPECT_EQ(node.branchIndex, 4);
        EXPECT_EQ(node.scoredCorrect(), 99);
    };
    for (std::size_t n : {std::size_t{5}, std::size_t{300}, std::size_t{0}, std::size_t{6}, std::size_t{255}}) {
        node.endNodeAccuracies = counting(n, 1);
        EXPECT_EQ(node.endNodeAccuracies.size(), n);
        unchanged("tallies assigned");
        node.endNodeAccuracies.assign(n, -1);
        unchanged("tallies filled");
    }
    for (int i = 0; i < 40; ++i)
        node.children.push_back(std::make_unique<ARBO_TreeNode>(&node, 4, 2, -1, i, true));
    EXPECT_EQ(node.children.size(), 40u);
    EXPECT_EQ(node.children.back()->branchIndex, 39);
    unchanged("children added");
    node.children.erase(node.children.begin() + 3);
    node.children.pop_back();
    EXPECT_EQ(node.children.size(), 38u);
    EXPECT_EQ(node.children[3]->branchIndex, 4);
    unchanged("children taken away");
    node.children.clear();
    EXPECT_TRUE(node.children.empty());
    unchanged("children cleared");
}

}  // namespace
