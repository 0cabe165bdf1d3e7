#include <gtest/gtest.h>
#include "uci_data.hpp"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// Hand trees in a compact notation: "t3[...]" tests attribute 3 with the listed children,
// a number is an end node of that class, "X" an unassigned end node.
std::unique_ptr<ARBO_TreeNode> parseNode(const std::string& s, std::size_t& i, ARBO_TreeNode* parent,
                                         std::int32_t classCount) {
    const std::int32_t depth = parent ? parent->depth + 1 : 0;
    const auto branch = parent ? static_cast<std::int32_t>(parent->children.size()) : -1;
    auto number = [&] {
        std::int32_t v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
        return v;
    };
    if (s[i] == 'X') {
        ++i;
        return std::make_unique<ARBO_TreeNode>(parent, depth, classCount, -1, branch, true);
    }
    if (s[i] != 't') return std::make_unique<ARBO_TreeNode>(parent, depth, classCount, number(), branch, true);
    ++i;
    auto node = std::make_unique<ARBO_TreeNode>(parent, depth, classCount, number(), branch, false);
    ++i;  // '['
    while (s[i] != ']') {
        node->children.push_back(parseNode(s, i, node.get(), classCount));
        if (s[i] == ',') ++i;
    }
    ++i;  // ']'
    return node;
}

std::unique_ptr<ARBO_DecisionTree> makeTree(const std::string& text, std::int32_t classCount = 2) {
    auto tree = std::make_unique<ARBO_DecisionTree>(classCount);
    std::size_t i = 0;
    tree->root = parseNode(text, i, nullptr, classCount);
    tree->updateNodeCountAndList();
    return tree;
}

// Shape plus every node's tallies and traffic: what pruning may write into a copy, and must
// never write into its input.
std::string snapshot(const ARBO_DecisionTree& tree) {
    std::string text = tree.to_string();
    for (const ARBO_TreeNode* node : tree.nodeList) {
        text += " [" + std::to_string(node->traffic) + ":";
        for (std::int32_t t : node->endNodeAccuracies) text += std::to_string(t) + ",";
        text += "]";
    }
    return text;
}

std::vector<std::string> shapes(const std::vector<std::unique_ptr<ARBO_DecisionTree>>& trees) {
    std::vector<std::string> out;
    for (const auto& t : trees) out.push_back(t->to_string());
    return out;
}

// Candidate selection as plainly stated: every candidate held as a copy, every pruning row
// classified by every candidate.
std::unique_ptr<ARBO_DecisionTree> plainErrorComplexity(const ARBO_DecisionTree& tree, const DataRows& growing,
                                                        const DataRows& pruning) {
    const auto candidates = ARBO_TreePruner::getPrunedCandidates(tree, growing);
    const auto n = static_cast<double>(pruning.size());
    double bestRate = 1.0;
    double standardError = 0.0;
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::int64_t errors = 0;
        for (const Instance& row : pruning) {
            const std::int32_t d = candidates[i]->decide(row);
            if (row.empty() || static_cast<std::int64_t>(d) != static_cast<std::int64_t>(row.back())) ++errors;
        }
        const double rate = static_cast<double>(errors) / n;
        if (rate <= bestRate) {
            bestRate = rate;
            standardError = std::sqrt((1.0 - rate) * rate / n);
            chosen = i;
        } else if (rate < bestRate + standardError) {
            chosen = i;
        }
    }
    return std::make_unique<ARBO_DecisionTree>(*candidates[chosen]);
}

// ---- minimum-error pruning ----------------------------------------------------------------

struct MinErrCase {
    const char* name;
    std::string tree;
    DataRows rows;
    std::string expected;
};

void PrintTo(const MinErrCase& c, std::ostream* os) { *os << c.name; }
class MinimumError : public ::testing::TestWithParam<MinErrCase> {};

TEST_P(MinimumError, Prunes) {
    const MinErrCase& c = GetParam();
    const auto tree = makeTree(c.tree);
    const std::string before = snapshot(*tree);
    const auto pruned = ARBO_TreePruner::minimum_error_prune(*tree, c.rows);
    EXPECT_EQ(pruned->to_string(), c.expected);
    EXPECT_EQ(snapshot(*tree), before);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, MinimumError,
    ::testing::Values(
        // A single end node has nothing to collapse.
        MinErrCase{"SingleNodeUnchanged", "1", {{0, 1}, {0, 0}}, "root(d0:1) }"},
        // Both rows reach one pure leaf: static error 1/4 equals backed-up error 1/4 at the
        // inner node and at the root; a <= test would collapse them.
        MinErrCase{"EqualErrorKeepsNode",
                   "t1[t0[0,1],1]",
                   {{0, 0, 0}, {0, 0, 0}},
                   "root(d0:1) {node(d1:0) {end(d2:0),end(d2:1)},end(d1:1)}"},
        // The inner test node is never reached: backed-up 0.0 beats its static 0.5, it stays.
        MinErrCase{"UnreachedTestNodeKept",
                   "t0[t1[0,1],0]",
                   {{1, 0, 0}, {1, 0, 0}},
                   "root(d0:0) {node(d1:1) {end(d2:0),end(d2:1)},end(d1:0)}"},
        // No rows: E = (k-1)/k = 0.5 against B = 3 children; no tallies anywhere, so -1.
        MinErrCase{"EmptyRowsCollapseRoot", "t0[0,1,1]", {}, "root(d0:-1) }"},
        // Two single-row leaves (1/3 each) against a pure root (1/4): collapse to class 0.
        MinErrCase{"RootCollapsesToMajority", "t0[0,1]", {{0, 0}, {1, 0}}, "root(d0:0) }"},
        // The inner node collapses to its own majority 0; the root keeps its split.
        MinErrCase{"InnerNodeCollapses",
                   "t0[t1[1,0],1]",
                   {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {1, 0, 1}},
                   "root(d0:0) {end(d1:0),end(d1:1)}"}),
    [](const ::testing::TestParamInfo<MinErrCase>& info) { return std::string(info.param.name); });

TEST(MinimumErrorTallies, CollapsedNodeKeepsTrafficAndTallies) {
    const auto tree = makeTree("t0[t1[1,0],1]");
    const DataRows rows{{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {1, 0, 1}, {1, 0}};  // last row skipped
    const auto pruned = ARBO_TreePruner::minimum_error_prune(*tree, rows);
    const ARBO_TreeNode* inner = pruned->root->children[0].get();
    EXPECT_EQ(inner->traffic, 2);
    EXPECT_EQ(inner->endNodeAccuracies, (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(pruned->root->traffic, 5);  // catches tallying rows of another length
    EXPECT_EQ(pruned->root->endNodeAccuracies, (std::vector<std::int32_t>{2, 3}));
}

// ---- error-complexity pruning: the candidate sequence -------------------------------------

struct SequenceCase {
    const char* name;
    std::string tree;
    DataRows rows;
    std::vector<std::string> expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }
class WeakestLink : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(WeakestLink, CollapsesInOrder) {
    const SequenceCase& c = GetParam();
    const auto tree = makeTree(c.tree);
    testing::internal::CaptureStdout();  // rows the tree cannot place are reported
    const auto candidates = ARBO_TreePruner::getPrunedCandidates(*tree, c.rows);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(shapes(candidates), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, WeakestLink,
    ::testing::Values(
        // No rows: every ratio is -1. The depth-2 node goes first, then of the two depth-1
        // nodes the earlier in pre-order, then the other, then the root.
        SequenceCase{"DeeperFirstThenPreOrder",
                     "t0[t1[X,X],t1[t2[X,X],X]]",
                     {},
                     {"root(d0:0) {node(d1:1) {end(d2:X),end(d2:X)},node(d1:1) {node(d2:2) {end(d3:X),end(d3:X)},end(d2:X)}}",
                      "root(d0:0) {node(d1:1) {end(d2:X),end(d2:X)},node(d1:1) {end(d2:X),end(d2:X)}}",
                      "root(d0:0) {end(d1:X),node(d1:1) {end(d2:X),end(d2:X)}}",
                      "root(d0:0) {end(d1:X),end(d1:X)}", "root(d0:-1) }"}},
        // The unreached test node (ratio -1) goes before everything reached. It takes the
        // majority of its parent (class 1), the nearest node with tallies, not the root's (0)
        // nor its own attribute index (2).
        SequenceCase{"UnreachedFirstTakesNearestMajority",
                     "t0[t1[1,t2[0,0]],0]",
                     {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},
                     {"root(d0:0) {node(d1:1) {end(d2:1),node(d2:2) {end(d3:0),end(d3:0)}},end(d1:0)}",
                      "root(d0:0) {node(d1:1) {end(d2:1),end(d2:1)},end(d1:0)}",
                      "root(d0:0) {end(d1:1),end(d1:0)}", "root(d0:0) }"}},
        // A test node over a single leaf has no divisor (L - 1 = 0) and is never chosen: the
        // root goes first and the sequence has two members. Its tie 1:1 goes to class 0.
        SequenceCase{"SingleLeafNodeSkipped", "t0[t1[0],1]", {{0, 0, 0}, {1, 0, 1}},
                     {"root(d0:0) {node(d1:1) {end(d2:0)},end(d1:1)}", "root(d0:0) }"}},
        // A childless test node (L - 1 = -1) has ratio -R = -1 and goes first; collapsing it
        // removes no node. The row it would take is not placed and not tallied.
        SequenceCase{"ChildlessTestNode", "t0[t1[],1]", {{1, 0, 1}, {0, 0, 0}},
                     {"root(d0:0) {node(d1:1) },end(d1:1)}", "root(d0:0) {end(d1:1),end(d1:1)}", "root(d0:1) }"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// ---- error-complexity pruning: the choice -------------------------------------------------

struct ChoiceCase {
    const char* name;
    DataRows pruning;
    std::string expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
class OneStandardError : public ::testing::TestWithParam<ChoiceCase> {};

// Stump on attribute 0 (leaf classes 0 and 1); the growing rows make the collapsed root 0.
TEST_P(OneStandardError, Chooses) {
    const ChoiceCase& c = GetParam();
    const auto tree = makeTree("t0[0,1]");
    const std::string before = snapshot(*tree);
    const DataRows growing{{0, 0}, {0, 0}, {1, 1}};
    testing::internal::CaptureStdout();  // an empty row draws the tree's warning
    const auto pruned = ARBO_TreePruner::error_complexity_prune(*tree, growing, c.pruning);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(pruned, nullptr);
    EXPECT_EQ(pruned->to_string(), c.expected);
    EXPECT_EQ(pruned->root->traffic, 3);  // the growing rows' tallies come with the result
    EXPECT_EQ(snapshot(*tree), before);
}

const char* const kStump = "root(d0:0) {end(d1:0),end(d1:1)}";
const char* const kLeaf = "root(d0:0) }";

INSTANTIATE_TEST_SUITE_P(
    HandMade, OneStandardError,
    ::testing::Values(
        // Stump 0.5, leaf 0.75 = 0.5 + 0.25 exactly: the bound is strict, the stump stays.
        ChoiceCase{"AtBoundNotChosen", {{1, 0}, {0, 1}, {1, 1}, {1, 1}}, kStump},
        // Stump 0.25, leaf 0.375 < 0.25 + 0.153: within one standard error, the leaf.
        ChoiceCase{"WithinOneStandardError", {{1, 0}, {0, 1}, {1, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, kLeaf},
        // Equal rates: the smaller tree replaces the chosen one.
        ChoiceCase{"EqualRateReplaces", {{0, 1}}, kLeaf},
        // Leaf strictly better.
        ChoiceCase{"BetterRate", {{1, 0}}, kLeaf},
        // Stump perfect (standard error 0), leaf wrong: stump.
        ChoiceCase{"WorseRate", {{1, 1}}, kStump},
        // A row no candidate can place counts as an error for all: the rates tie, the leaf.
        ChoiceCase{"EmptyRowIsAnError", {{}}, kLeaf}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(ErrorComplexity, EmptyPruningRowsGiveNone) {
    const auto tree = makeTree("t0[0,1]");
    EXPECT_EQ(ARBO_TreePruner::error_complexity_prune(*tree, {{0, 0}}, {}), nullptr);
}

TEST(ErrorComplexity, FirstCandidateChosenIsStillACopy) {
    const auto tree = makeTree("t0[0,1]");
    const auto pruned = ARBO_TreePruner::error_complexity_prune(*tree, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}});
    ASSERT_NE(pruned, nullptr);
    EXPECT_NE(pruned.get(), tree.get());
    EXPECT_EQ(pruned->to_string(), kStump);
}

// ---- properties over random trees ---------------------------------------------------------

// Stumps merged onto random end nodes; now and then a test node gets fewer children than its
// attribute has values, so some rows cannot be placed.
std::unique_ptr<ARBO_DecisionTree> randomTree(const AttributeScope& scope, std::int32_t classCount) {
    const auto attributes = static_cast<std::int32_t>(scope.size());
    auto childCount = [&](std::int32_t a) {
        const std::int32_t m = scope[static_cast<std::size_t>(a)];
        return testStream.indexBelow(8) == 0 ? testStream.indexBelow(m) : m;
    };
    const std::int32_t first = testStream.indexBelow(attributes);
    auto tree = std::make_unique<ARBO_DecisionTree>(first, childCount(first), classCount);
    const int grow = testStream.indexBelow(14);
    for (int step = 0; step < grow; ++step) {
        std::vector<std::int32_t> ends;
        for (std::size_t p = 0; p < tree->nodeList.size(); ++p)
            if (tree->nodeList[p]->isEndNode && tree->nodeList[p]->depth < 5) ends.push_back(static_cast<std::int32_t>(p));
        if (ends.empty()) break;
        const std::int32_t a = testStream.indexBelow(attributes);
        const ARBO_DecisionTree stump(a, childCount(a), classCount);
        tree->mergeSubTree(stump.root.get(), ends[static_cast<std::size_t>(testStream.indexBelow(static_cast<int>(ends.size())))]);
    }
    for (std::size_t p = 0; p < tree->nodeList.size(); ++p)
        if (tree->nodeList[p]->isEndNode)
            tree->changeNodeValue(testStream.indexBelow(classCount + 1) - 1, static_cast<std::int32_t>(p));
    return tree;
}

DataRows randomRows(const AttributeScope& scope, std::int32_t classCount, int most) {
    DataRows rows(static_cast<std::size_t>(testStream.indexBelow(most)));
    for (Instance& row : rows) {
        for (std::int32_t m : scope) row.push_back(static_cast<std::uint32_t>(testStream.indexBelow(m)));
        row.push_back(static_cast<std::uint32_t>(testStream.indexBelow(classCount)));
        if (testStream.indexBelow(25) == 0) row.pop_back();  // another length: skipped by the tallying
    }
    return rows;
}

TEST(PruningProperties, RandomTrees) {
    testStream = arbo::rng::Generator(2024);
    for (int round = 0; round < 400; ++round) {
        const AttributeScope scope{2, 3, 2, 4};
        const std::int32_t classCount = 2 + testStream.indexBelow(2);
        const auto tree = randomTree(scope, classCount);
        const DataRows growing = randomRows(scope, classCount, 60);
        const DataRows pruning = randomRows(scope, classCount, 30);
        const std::string before = snapshot(*tree);

        testing::internal::CaptureStdout();  // unplaceable rows are reported by the tree
        const auto minErr = ARBO_TreePruner::minimum_error_prune(*tree, growing);
        const auto errComp = ARBO_TreePruner::error_complexity_prune(*tree, growing, pruning);
        const auto plain = pruning.empty() ? nullptr : plainErrorComplexity(*tree, growing, pruning);
        testing::internal::GetCapturedStdout();

        ASSERT_LE(minErr->size, tree->size) << "round " << round;
        if (pruning.empty()) {
            ASSERT_EQ(errComp, nullptr);
        } else {
            ASSERT_NE(errComp, nullptr);
            ASSERT_LE(errComp->size, tree->size) << "round " << round;
            // Same chosen candidate, same tallies and traffic as with one copy per candidate.
            ASSERT_EQ(snapshot(*errComp), snapshot(*plain)) << "round " << round << "\n" << before;
        }
        ASSERT_EQ(snapshot(*tree), before) << "round " << round;
    }
}

TEST(PruningProperties, Id3TreesOnUciData) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    for (const char* file : {"tic-tac-toe.data", "car.data", "breast-cancer.data"}) {
        testing::internal::CaptureStdout();
        ARBO_Data data(std::string(ARBO_UCI_DIR) + "/" + file, ',', {}, std::string(file) == "breast-cancer.data" ? 0 : -1, {});
        testing::internal::GetCapturedStdout();
        ASSERT_GT(data.instanceCount, 0) << file;
        const auto cut = data.instances.size() * 3 / 4;
        const DataRows growing(data.instances.begin(), data.instances.begin() + static_cast<std::ptrdiff_t>(cut));
        const DataRows pruning(data.instances.begin() + static_cast<std::ptrdiff_t>(cut), data.instances.end());
        ARBO_ID3Classifier id3(growing, data.getNewFullAttributeScope());
        id3.makeTree();
        const auto pruned = ARBO_TreePruner::error_complexity_prune(*id3.tree, growing, pruning);
        ASSERT_NE(pruned, nullptr);
        EXPECT_EQ(snapshot(*pruned), snapshot(*plainErrorComplexity(*id3.tree, growing, pruning))) << file;
        EXPECT_LE(ARBO_TreePruner::minimum_error_prune(*id3.tree, growing)->size, id3.tree->size) << file;
    }
}

}  // namespace
