// Class tallies on both sides of the inline/heap boundary (four tallies live in the node), on
// their own and inside copied trees.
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
                         ::testing::Values(ClassCount{0}, ClassCount{4}, ClassCount{5}, ClassCount{24}),
                         [](const auto& info) { return std::to_string(info.param.classes) + "Classes"; });

}  // namespace
