#include <gtest/gtest.h>
#include "uci_data.hpp"

#include <cctype>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// The textbook ID3 on copied row sets, built from the classifier's reference forms; the fast
// builder must give the very same tree.
std::unique_ptr<ARBO_TreeNode> copyingID3(const ARBO_ID3Classifier& id3, std::set<std::int32_t> attributes,
                                          const DataRows& rows, ARBO_TreeNode* parent) {
    auto make = [&](std::int32_t value, bool isEnd) {
        if (parent == nullptr) return std::make_unique<ARBO_TreeNode>(nullptr, 0, id3.classCount, value, -1, isEnd);
        return std::make_unique<ARBO_TreeNode>(parent, parent->depth + 1, id3.classCount, value,
                                               static_cast<std::int32_t>(parent->children.size()), isEnd);
    };
    if (rows.empty()) return make(-1, true);
    const auto first = static_cast<std::int32_t>(rows.front().back());
    if (ARBO_ID3Classifier::isPure(rows) || attributes.empty()) return make(first, true);
    std::int32_t best = -1;
    double bestGain = std::numeric_limits<double>::lowest();
    for (std::int32_t a : attributes) {
        const double g = id3.gain(a, rows);
        if (bestGain <= g) {
            best = a;
            bestGain = std::max(bestGain, g);
        }
    }
    attributes.erase(best);
    auto node = make(best, false);
    for (std::int32_t v = 0; v < id3.attributeScope[static_cast<std::size_t>(best)]; ++v) {
        const DataRows subset = ARBO_ID3Classifier::newSubset(rows, best, static_cast<std::uint32_t>(v));
        node->children.push_back(copyingID3(id3, attributes, subset, node.get()));
    }
    return node;
}

std::string copyingTree(const DataRows& rows, const AttributeScope& scope) {
    ARBO_ID3Classifier id3(rows, scope);
    std::set<std::int32_t> attributes;
    for (std::int32_t a = 0; a + 1 < static_cast<std::int32_t>(scope.size()); ++a) attributes.insert(a);
    ARBO_DecisionTree tree(id3.classCount);
    tree.root = copyingID3(id3, attributes, rows, nullptr);
    tree.updateNodeCountAndList();
    return tree.to_string();
}

std::string fastTree(const DataRows& rows, const AttributeScope& scope) {
    ARBO_ID3Classifier id3(rows, scope);
    id3.makeTree();
    return id3.tree->to_string();
}

// Every root-to-leaf path tests each attribute at most once.
bool retestsAttribute(const ARBO_TreeNode* node, std::vector<bool>& onPath) {
    if (node->isEndNode) return false;
    const auto a = static_cast<std::size_t>(node->value);
    if (onPath[a]) return true;
    onPath[a] = true;
    for (const auto& child : node->children)
        if (retestsAttribute(child.get(), onPath)) return true;
    onPath[a] = false;
    return false;
}

struct TreeCase {
    const char* name;
    DataRows rows;
    AttributeScope scope;
    std::string expected;
};
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class ID3Trees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ID3Trees, BuildsTheExpectedTree) {
    const TreeCase& c = GetParam();
    EXPECT_EQ(fastTree(c.rows, c.scope), c.expected);
    EXPECT_EQ(copyingTree(c.rows, c.scope), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, ID3Trees,
    ::testing::Values(
        // Equal gains (two copies of one attribute): a strict > would pick attribute 0.
        TreeCase{"EqualGainGoesToHigherIndex", {{0, 0, 0}, {1, 1, 1}}, {2, 2, 2}, "root(d0:1) {end(d1:0),end(d1:1)}"},
        // All gains 0: the highest open attribute, then the other one; mixed leaves with no
        // attribute left take the first row's class (1 on the left, 0 on the right).
        TreeCase{"AllGainsZero",
                 {{0, 0, 1}, {0, 0, 0}, {1, 1, 0}, {1, 1, 1}},
                 {2, 2, 2},
                 "root(d0:1) {node(d1:0) {end(d2:1),end(d2:X)},node(d1:0) {end(d2:X),end(d2:0)}}"},
        // First row's class, not the majority: catches a majority vote at exhausted leaves.
        TreeCase{"ExhaustedTakesFirstRow", {{0, 1}, {0, 0}, {0, 0}}, {1, 2}, "root(d0:0) {end(d1:1)}"},
        // One class: a single end node, no split.
        TreeCase{"PureSetIsOneEndNode", {{0, 1, 2}, {1, 0, 2}}, {2, 2, 3}, "root(d0:2) }"},
        // No rows: one unassigned end node.
        TreeCase{"EmptyRowsIsUnassignedLeaf", {}, {2, 2}, "root(d0:-1) }"},
        // Value 2 of attribute 0 never occurs: its branch is an unassigned end node.
        TreeCase{"UnseenValueGivesUnassignedLeaf", {{0, 0}, {1, 1}}, {3, 2}, "root(d0:0) {end(d1:0),end(d1:1),end(d1:X)}"},
        // No attributes at all (scope of the class only): first row's class.
        TreeCase{"NoAttributes", {{1}, {0}}, {2}, "root(d0:1) }"}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(ID3Classify, UnseenValueClassifiesAsUnassigned) {
    const DataRows rows{{0, 0}, {1, 1}};
    ARBO_ID3Classifier id3(rows, {3, 2});
    EXPECT_EQ(id3.classify(std::vector<std::uint32_t>{2}), -1);  // catches a fallback to some class
    id3.makeTree();
    EXPECT_EQ(id3.classify(std::vector<std::uint32_t>{2}), -1);  // the unseen value's leaf
    EXPECT_EQ(id3.classify(std::vector<std::uint32_t>{1}), 1);
    EXPECT_EQ(id3.classify(std::vector<std::uint32_t>{0, 1}), 0);  // a trailing class code is not read
}

struct EntropyCase {
    DataRows rows;
    std::int32_t classCount;
    double expected;
};

TEST(ID3Entropy, ReferenceValues) {
    const EntropyCase cases[] = {
        {{{0, 1}, {1, 1}, {0, 1}}, 2, 0.0},         // one class: catches a missing skip of p = 0
        {{{0, 0}, {1, 1}}, 2, 1.0},                 // two equal classes: one bit
        {{{0, 0}, {0, 1}, {0, 2}, {0, 3}}, 4, 2.0}, // four equal classes: log base 2
        {{}, 2, 0.0},                               // no rows
    };
    const ARBO_ID3Classifier id3(cases[0].rows, {2, 2});
    for (const EntropyCase& c : cases) EXPECT_EQ(id3.entropy(c.classCount, c.rows), c.expected);
}

TEST(ID3Gain, PerfectSplitGainsTheWholeEntropy) {
    const DataRows rows{{0, 1, 0}, {1, 1, 1}, {0, 0, 0}, {1, 0, 1}};
    const ARBO_ID3Classifier id3(rows, {2, 2, 2});
    EXPECT_EQ(id3.gain(0, rows), 1.0);  // attribute 0 decides the class
    EXPECT_EQ(id3.gain(1, rows), 0.0);  // attribute 1 tells nothing
}

TEST(ID3Subset, KeepsMatchingRowsInOrder) {
    const DataRows rows{{0, 1, 0}, {1, 1, 1}, {0, 0, 2}};
    const DataRows expected{{0, 1, 0}, {0, 0, 2}};
    EXPECT_EQ(ARBO_ID3Classifier::newSubset(rows, 0, 0), expected);
}

// Random tables with few values and classes force many equal gains; every one must break the
// same way as in the copying version.
TEST(ID3Equivalence, RandomTablesMatchCopyingVersion) {
    testStream = arbo::rng::Generator(7);
    for (int round = 0; round < 200; ++round) {
        const int attributes = 1 + testStream.indexBelow(6);
        AttributeScope scope;
        for (int a = 0; a < attributes; ++a) scope.push_back(1 + testStream.indexBelow(4));
        scope.push_back(1 + testStream.indexBelow(3));
        DataRows rows(static_cast<std::size_t>(testStream.indexBelow(40)));
        for (Instance& row : rows)
            for (std::int32_t m : scope) row.push_back(static_cast<std::uint32_t>(testStream.indexBelow(m)));
        ASSERT_EQ(fastTree(rows, scope), copyingTree(rows, scope)) << "round " << round;
    }
}

struct UciSet {
    const char* file;
    char separator;
    std::vector<std::int32_t> ignored;
    std::int32_t classIndex;
};
void PrintTo(const UciSet& c, std::ostream* os) { *os << c.file; }

class ID3OnUci : public ::testing::TestWithParam<UciSet> {};

TEST_P(ID3OnUci, MatchesCopyingVersionAndNeverRetests) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    const UciSet& set = GetParam();
    testing::internal::CaptureStdout();  // the reader reports the trailing empty lines
    ARBO_Data data(std::string(ARBO_UCI_DIR) + "/" + set.file, set.separator, set.ignored, set.classIndex, {});
    testing::internal::GetCapturedStdout();
    ASSERT_GT(data.instanceCount, 0);
    const AttributeScope scope = data.getNewFullAttributeScope();
    ARBO_ID3Classifier id3(data.instances, scope);
    id3.makeTree();
    EXPECT_EQ(id3.tree->to_string(), copyingTree(data.instances, scope));
    std::vector<bool> onPath(scope.size(), false);
    EXPECT_FALSE(retestsAttribute(id3.tree->root.get(), onPath));
    // Consistent data: ID3 reproduces every training class.
    if (std::string(set.file) == "agaricus-lepiota.data" || std::string(set.file) == "car.data") {
        for (const Instance& row : data.instances) ASSERT_EQ(id3.classify(row), static_cast<std::int32_t>(row.back()));
    }
}

INSTANTIATE_TEST_SUITE_P(Datasets, ID3OnUci,
                         ::testing::Values(UciSet{"car.data", ',', {}, -1}, UciSet{"tic-tac-toe.data", ',', {}, -1},
                                           UciSet{"kr-vs-kp.data", ',', {}, -1},
                                           UciSet{"agaricus-lepiota.data", ',', {}, 0},
                                           UciSet{"house-votes-84.data", ',', {}, 0},
                                           UciSet{"monks-2.train", ' ', {7}, 0}, UciSet{"zoo.data", ',', {0}, -1},
                                           UciSet{"audiology.standardized.data", ',', {69}, -1},
                                           UciSet{"breast-cancer.data", ',', {}, 0}),
                         [](const ::testing::TestParamInfo<UciSet>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
