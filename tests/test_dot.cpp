// DOT export: exact text of the four styles, colour and pen-width arithmetic, label fallbacks,
// escaping, file handling, and that Graphviz accepts every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/export/ARBO_DotTreeWrapper.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"

namespace fs = std::filesystem;
using Maps = std::vector<std::map<std::int32_t, std::string>>;

namespace {

// The new node goes one level below its parent, and its position is the number of children already
// there. That position is also the value code of the edge leading to it, so the order of calls
// decides the edge labels. The parent owns the node. The returned pointer stays valid while the
// parent keeps it, because growing the vector moves the unique_ptrs and not the nodes.
ARBO_TreeNode* addChild(ARBO_TreeNode* parent, std::int32_t value, bool isEnd, std::int32_t traffic = 0,
                        std::vector<std::int32_t> tallies = {0, 0}) {
    auto node = std::make_unique<ARBO_TreeNode>(parent, parent->depth + 1, 2, value,
                                                static_cast<std::int32_t>(parent->children.size()), isEnd);
    node->traffic = traffic;
    node->endNodeAccuracies = std::move(tallies);
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}

// For an end node the value is a class code, otherwise the index of the attribute it tests.
// Traffic is left as the constructor sets it, and the root has position -1 because no edge leads
// to it.
std::unique_ptr<ARBO_DecisionTree> singleNode(bool isEnd, std::int32_t value) {
    auto tree = std::make_unique<ARBO_DecisionTree>(2);
    tree->root = std::make_unique<ARBO_TreeNode>(nullptr, 0, 2, value, -1, isEnd);
    // Has to follow the last change to the structure, since nodes are attached by hand without the
    // tree object taking part.
    tree->updateNodeCountAndList();
    return tree;
}

// root tests attribute 1 (low, med, high)
//   low:  tests attribute 0 (a, b)
//           a: yes
//           b: tests attribute 2 (t, f) -> no, yes
//   med:  no
//   high: unassigned (-1)
// Traffic and tallies are chosen so that every colour and width rule shows up once.
std::unique_ptr<ARBO_DecisionTree> sampleTree() {
    // The largest traffic among the root's children is 6, and every edge width is a share of it.
    // The edge to a0 has 6/6 and gets width 8, the one to a2 has 4/6 and gets 6, and the med leaf
    // has 3/6 and gets 5.
    auto tree = std::make_unique<ARBO_DecisionTree>(2);
    tree->root = std::make_unique<ARBO_TreeNode>(nullptr, 0, 2, 1, -1, false);
    ARBO_TreeNode* root = tree->root.get();
    root->traffic = 10;
    // The largest tally over the traffic is 7/10, which gives colour 7.
    root->endNodeAccuracies = {7, 1};
    ARBO_TreeNode* a0 = addChild(root, 0, false, 6, {5, 0});
    addChild(a0, 0, true, 2, {2, 0});
    ARBO_TreeNode* a2 = addChild(a0, 2, false, 4, {3, 0});
    // Without traffic the node takes the neutral colour 6, and its edge gets width 1 and the extra
    // gray86.
    addChild(a2, 1, true, 0, {0, 0});
    // One correct out of 4 gives colour 2, while the edge is still wide: traffic 4 of 6 gives
    // width 6.
    addChild(a2, 0, true, 4, {1, 0});
    addChild(root, 1, true, 3, {0, 0});
    // The single hit sits in slot 1, so the colour is 11 only if the largest tally counts and not
    // the first. The value -1 is drawn as "X" in the readable style.
    addChild(root, -1, true, 1, {0, 1});
    tree->updateNodeCountAndList();
    return tree;
}

// One map per column, with the class column last. Attribute 1 has the codes 0, 1 and 2 for low,
// med and high, matching the positions of the root's three children in sampleTree().
Maps sampleMaps() {
    return {{{0, "a"}, {1, "b"}}, {{0, "low"}, {1, "med"}, {2, "high"}}, {{0, "t"}, {1, "f"}}, {{0, "yes"}, {1, "no"}}};
}

// Addresses change from run to run: number them by first appearance.
std::string maskIds(const std::string& text) {
    // std::isxdigit is undefined for negative values other than EOF, hence the cast for platforms
    // where char is signed.
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::map<std::string, int> ids;
    std::string out;
    // There is no increment here because each branch moves i forward itself: past a whole address,
    // or by one character.
    for (std::size_t i = 0; i < text.size();) {
        // At least one hex digit must follow, so a lone "0x" is copied unchanged. The size check
        // comes before text[i + 2] is read.
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && isHex(text[i + 2])) {
            std::size_t j = i + 2;
            while (j < text.size() && isHex(text[j])) ++j;
            // emplace keeps the existing entry when the address was seen before, so a node has the
            // same number in its own statement and in its edges. The first address becomes #1, the
            // next new one #2. Node statements come first in the file, so the numbers follow their
            // order.
            const auto [pos, fresh] = ids.emplace(text.substr(i, j - i), static_cast<int>(ids.size()) + 1);
            out += '#';
            out += std::to_string(pos->second);
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

using arbo::test::readFile;

// The numeric values index kHeaders, kExpected and the node lines of SingleNodeTree, and are also
// the parameters of DotStyles. The order here must match all of them.
enum class Style { readable, small, treelike, traffic };

bool exportAs(const ARBO_DotTreeWrapper& w, Style style, const fs::path& path) {
    switch (style) {
        case Style::readable: return w.exportToDot(path.string());
        case Style::small: return w.exportToDotSmall(path.string());
        case Style::treelike: return w.exportToDotTreelike(path.string());
        case Style::traffic: return w.exportToDotTrafficAndAccu(path.string());
    }
    // Reached only when an integer outside the four enumerators has been cast to Style.
    return false;
}

// In the order of Style. The comparison is byte for byte, so even uneven spacing such as
// "style=filled,color" counts. Every style except the readable one sets an empty default label,
// because Graphviz would otherwise print the node's name, which here is an address.
const char* const kHeaders[] = {
    "digraph G {\n"
    "  graph [pad=0.1, nodesep=0.05, ranksep=1];\n"
    "  edge [arrowhead=none];\n"
    "  node [margin=0.05 fontcolor=black fontsize=20 width=0.5, shape=plaintext];\n",
    "digraph G {\n"
    "  graph [pad=0.025, nodesep=0.025, ranksep=0.1];\n"
    "  edge [arrowhead=none, style=filled, color=tan4];\n"
    "  node [label=\"\", margin=0.05 fontcolor=black fontsize=20 width=0.1, height=0.1 shape=plaintext];\n",
    "digraph G {\n"
    "  graph [pad=0.05, nodesep=0.01, ranksep=2.0, bgcolor=transparent];\n"
    "  edge [arrowhead=none, style=filled, color=tan4, penwidth=10];\n"
    "  node [label=\"\", margin=0.03 fontcolor=black fontsize=20 width=0.7, height=0.7 shape=plaintext];\n",
    "digraph G {\n"
    "  graph [pad=0.025, nodesep=0.12, ranksep=0.25];\n"
    "  edge [arrowhead=none, style=filled,color=gray37, len = 0.01];\n"
    "  node [margin=0.05, width=0.17, height=0.17 shape=plaintext, label=\"\"];\n",
};

// Shared by the small and treelike styles, whose edges carry no attributes. The indent is four
// spaces per level of the child: 4 for #2, 8 for #4, 12 for #6. A child's own edges follow
// directly after the edge leading to it, before its next sibling.
const char* const kSmallEdges =
    "    \"#1\" -> \"#2\"\n"
    "        \"#2\" -> \"#3\"\n"
    "        \"#2\" -> \"#4\"\n"
    "            \"#4\" -> \"#5\"\n"
    "            \"#4\" -> \"#6\"\n"
    "    \"#1\" -> \"#7\"\n"
    "    \"#1\" -> \"#8\"\n";

// The sample tree in each style, after maskIds(). The readable text labels test nodes with the
// attribute index and leaves with the class text. The small style colours test nodes by attribute
// index and gives leaves only a size. The treelike style also colours leaves by class code, so
// both "yes" leaves are darkgreen. The traffic style ignores the values and works from tallies and
// traffic alone.
const std::string kExpected[] = {
    std::string(kHeaders[0]) +
        "    \"#1\" [label=\"1\", shape=box]\n"
        "    \"#2\" [label=\"0\", shape=box]\n"
        "    \"#3\" [label=\"yes\"]\n"
        "    \"#4\" [label=\"2\", shape=box]\n"
        "    \"#5\" [label=\"no\"]\n"
        "    \"#6\" [label=\"yes\"]\n"
        "    \"#7\" [label=\"no\"]\n"
        "    \"#8\" [label=\"X\"]\n"
        "\n"
        "    \"#1\" -> \"#2\"[label = \" low \"]\n"
        "        \"#2\" -> \"#3\"[label = \" a \"]\n"
        "        \"#2\" -> \"#4\"[label = \" b \"]\n"
        "            \"#4\" -> \"#5\"[label = \" t \"]\n"
        "            \"#4\" -> \"#6\"[label = \" f \"]\n"
        "    \"#1\" -> \"#7\"[label = \" med \"]\n"
        "    \"#1\" -> \"#8\"[label = \" high \"]\n"
        "}\n",
    std::string(kHeaders[1]) +
        "    \"#1\" [style=filled, color=\"darkorange2\", shape=circle]\n"
        "    \"#2\" [style=filled, color=\"firebrick\", shape=circle]\n"
        "    \"#3\"[width=0.05, height=0.05]\n"
        "    \"#4\" [style=filled, color=\"chocolate3\", shape=circle]\n"
        "    \"#5\"[width=0.05, height=0.05]\n"
        "    \"#6\"[width=0.05, height=0.05]\n"
        "    \"#7\"[width=0.05, height=0.05]\n"
        "    \"#8\"[width=0.05, height=0.05]\n"
        "\n" +
        kSmallEdges + "}\n",
    std::string(kHeaders[2]) +
        "    \"#1\" [style=filled, color=\"tan4\", shape=circle]\n"
        "    \"#2\" [style=filled, color=\"sienna4\", shape=circle]\n"
        "    \"#3\" [style=filled, color=\"darkgreen\", shape=diamond, width=1.0, height=1.0]\n"
        "    \"#4\" [style=filled, color=\"saddlebrown\", shape=circle]\n"
        "    \"#5\" [style=filled, color=\"forestgreen\", shape=diamond, width=1.0, height=1.0]\n"
        "    \"#6\" [style=filled, color=\"darkgreen\", shape=diamond, width=1.0, height=1.0]\n"
        "    \"#7\" [style=filled, color=\"forestgreen\", shape=diamond, width=1.0, height=1.0]\n"
        "    \"#8\" [style=filled, color=\"forestgreen\", shape=diamond, width=1.0, height=1.0]\n"
        "\n" +
        kSmallEdges + "}\n",
    std::string(kHeaders[3]) +
        "    \"#1\" [style=filled, color=7, colorscheme = rdbu11, shape=circle]\n"
        "    \"#2\" [style=filled, color=9, colorscheme = rdbu11, shape=circle]\n"
        "    \"#3\"[style=filled, color=11, colorscheme = rdbu11, shape=diamond, width=0.07, height=0.07]\n"
        "    \"#4\" [style=filled, color=8, colorscheme = rdbu11, shape=circle]\n"
        "    \"#5\"[style=filled, color=6, colorscheme = rdbu11, shape=diamond, width=0.07, height=0.07]\n"
        "    \"#6\"[style=filled, color=2, colorscheme = rdbu11, shape=diamond, width=0.07, height=0.07]\n"
        "    \"#7\"[style=filled, color=1, colorscheme = rdbu11, shape=diamond, width=0.07, height=0.07]\n"
        "    \"#8\"[style=filled, color=11, colorscheme = rdbu11, shape=diamond, width=0.07, height=0.07]\n"
        "\n"
        "    \"#1\" -> \"#2\" [penwidth = 8]\n"
        "        \"#2\" -> \"#3\" [penwidth = 2]\n"
        "        \"#2\" -> \"#4\" [penwidth = 6]\n"
        "            \"#4\" -> \"#5\" [penwidth = 1, color = gray86]\n"
        "            \"#4\" -> \"#6\" [penwidth = 6]\n"
        "    \"#1\" -> \"#7\" [penwidth = 5]\n"
        "    \"#1\" -> \"#8\" [penwidth = 1]\n"
        "}\n",
};

// Every test gets its folder before its body runs, so fixed file names can be reused from test to
// test.
class DotFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override { dir = arbo::test::scratchFolder(); }
};

// The parameter is an int and not a Style, because the same number is used both as an index into
// the text tables and, after a cast, to select the export method.
class DotStyles : public DotFiles, public ::testing::WithParamInterface<int> {};

}  // namespace

// ---- colour and width arithmetic -------------------------------------------------------------

struct AccuracyCase {
    std::int32_t traffic;
    // Only the largest entry matters: {1, 4, 0} with traffic 5 counts as 4/5.
    std::vector<std::int32_t> tallies;
    int expected;
    const char* why;
};

TEST(DotArithmetic, AccuracyColor) {
    // Several rows depend on the ratio being a float compared with a double threshold. As a float,
    // 4/5 is slightly above 0.8 and 7/10 slightly below 0.7, so a switch to double arithmetic can
    // move such ratios into a neighbouring colour. Colour 6 is kept for nodes without traffic, so
    // the scale jumps from 5 to 7 around the middle.
    const AccuracyCase cases[] = {
        {0, {3, 0}, 6, "no traffic is the neutral middle, whatever the tallies"},
        {7, {7, 0}, 11, "all correct"},
        {5, {0, 0}, 1, "none correct"},
        {4, {2, 0}, 4, "exactly half must not take 5 (6 is reserved)"},
        {100000, {99999, 0}, 10, "float rounding puts 0.99999 below the double threshold"},
        {5, {4, 0}, 9, "4/5 in float lies above 0.8"},
        {5, {3, 0}, 7, "3/5 in float lies above 0.6"},
        {9, {2, 0}, 2, "2/9 in float lies above the double two ninths"},
        {10, {7, 0}, 7, "7/10 in float lies below 0.7"},
        {5, {1, 4, 0}, 9, "largest tally, not slot 0"},
        {3, {}, 1, "no tallies count as 0 correct"},
    };
    for (const auto& c : cases) {
        // The node stands alone without a tree: the colour depends only on the traffic and tallies
        // set below.
        ARBO_TreeNode node(nullptr, 0, 0, 0, -1, true);
        node.traffic = c.traffic;
        node.endNodeAccuracies = c.tallies;
        EXPECT_EQ(ARBO_DotTreeWrapper::getAccuracyColor(&node), c.expected) << c.why;
    }
}

struct PenCase {
    // In the argument order of getPenWidth: the maximum comes first.
    int maxTraffic, traffic, expected;
    const char* why;
};

TEST(DotArithmetic, PenWidth) {
    // Traffic 1 and 2 have fixed widths, so {2, 2} gives 2 although its share is 1. Otherwise the
    // rows pin down a ladder with limits at 0.05, 0.2, 0.375, 0.575, 0.8 and 0.9375, each of which
    // must be exceeded to gain one step from width 2 up to 8. For example, 24/40 passes 0.575 but
    // not 0.8 and gets 6. Shares equal to a limit on paper depend on float rounding: 3/15 passes
    // 0.2, while 3/8 is exact and does not pass 0.375.
    const PenCase cases[] = {
        {1000, 1, 1, "traffic 1 is width 1 whatever the maximum"},
        {1, 1, 1, "traffic 1 at the maximum still 1"},
        {2, 2, 2, "traffic 2 is width 2 even at the maximum"},
        {1000, 2, 2, "traffic 2 is width 2 for a tiny share"},
        {5, 4, 7, "exactly 0.8 in float lies above 0.8"},
        {100, 94, 8, "above 0.9375"},
        {16, 15, 7, "exactly 0.9375 is not above it (float comparison)"},
        {40, 24, 6, "0.6 above 0.575"},
        {40, 23, 5, "23/40 in float lies below 0.575"},
        {8, 3, 4, "exactly 0.375 is not above it (float comparison)"},
        {100, 38, 5, "just above 0.375"},
        {15, 3, 4, "1/5 in float lies above 0.2"},
        {100, 5, 3, "0.05 in float lies above 0.05"},
        {100, 4, 2, "below 0.05"},
        {5, 9, 8, "a share above 1 is the widest"},
        {0, 9, 8, "no maximum: an unbounded share, no division by zero"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ARBO_DotTreeWrapper::getPenWidth(c.maxTraffic, c.traffic), c.expected) << c.why;
}

TEST(DotArithmetic, FindMaxTrafficLooksAtTheRootsChildrenOnly) {
    const auto tree = sampleTree();  // root 10, children 6, 3, 1
    // No value maps are needed, because only traffic is read.
    EXPECT_EQ(ARBO_DotTreeWrapper(*tree, {}).findMaxTraffic(), 6);
    // A lone root has no children: 0, not its own traffic.
    auto lone = singleNode(true, 0);
    lone->root->traffic = 5;
    EXPECT_EQ(ARBO_DotTreeWrapper(*lone, {}).findMaxTraffic(), 0);
}

// ---- exact file texts ------------------------------------------------------------------------

// Whole text per style: header bytes, pre-order node statements, indents, edge endings.
TEST_P(DotStyles, SampleTreeText) {
    const auto tree = sampleTree();
    const ARBO_DotTreeWrapper w(*tree, sampleMaps());
    const fs::path file = dir / "tree.dot";
    ASSERT_TRUE(exportAs(w, static_cast<Style>(GetParam()), file));
    // The raw text contains node addresses, so it can be compared only after masking.
    EXPECT_EQ(maskIds(readFile(file)), kExpected[GetParam()]);
}

// Header, one node statement, the empty line and the closing line; no edges.
TEST_P(DotStyles, SingleNodeTree) {
    // Indexed by Style. The leaf has class code 1, which gives the label "no" and the second leaf
    // colour. Its traffic was not set by the test, and colour 6 shows that it counts as having
    // none.
    const char* const nodeLines[] = {
        "    \"#1\" [label=\"no\"]\n",
        "    \"#1\"[width=0.05, height=0.05]\n",
        "    \"#1\" [style=filled, color=\"forestgreen\", shape=diamond, width=1.0, height=1.0]\n",
        "    \"#1\"[style=filled, color=6, colorscheme = rdbu11, shape=diamond, width=0.07, height=0.07]\n",
    };
    const auto tree = singleNode(true, 1);
    const ARBO_DotTreeWrapper w(*tree, sampleMaps());
    const fs::path file = dir / "one.dot";
    ASSERT_TRUE(exportAs(w, static_cast<Style>(GetParam()), file));
    // With no edges, the empty line after the node statements is directly followed by the closing
    // brace.
    EXPECT_EQ(maskIds(readFile(file)), std::string(kHeaders[GetParam()]) + nodeLines[GetParam()] + "\n}\n");
}

// An existing longer file is replaced, not appended to or partly overwritten.
TEST_P(DotStyles, OverwritesExistingFile) {
    const fs::path file = dir / "old.dot";
    // The temporary stream is destroyed at the end of this statement, so the old content is
    // flushed and the file closed before the export opens it.
    std::ofstream(file) << std::string(5000, 'z');
    const auto tree = sampleTree();
    ASSERT_TRUE(exportAs(ARBO_DotTreeWrapper(*tree, sampleMaps()), static_cast<Style>(GetParam()), file));
    EXPECT_EQ(maskIds(readFile(file)), kExpected[GetParam()]);
}

// A path that cannot be opened reports false and writes nothing.
TEST_P(DotStyles, UnwritablePath) {
    const auto tree = sampleTree();
    // The folder "missing" is not created, so opening the file fails, and the export must not
    // create the folder itself.
    const fs::path file = dir / "missing" / "tree.dot";
    EXPECT_FALSE(exportAs(ARBO_DotTreeWrapper(*tree, sampleMaps()), static_cast<Style>(GetParam()), file));
    EXPECT_FALSE(fs::exists(file));
}

// The numbers are the values of Style. A new style needs its number here, a case in exportAs() and
// an entry in kHeaders, kExpected and the node lines of SingleNodeTree.
INSTANTIATE_TEST_SUITE_P(AllStyles, DotStyles, ::testing::Values(0, 1, 2, 3));

// ---- colour fallbacks and labels -------------------------------------------------------------

struct NodeLineCase {
    Style style;
    bool isEnd;
    // A class code when isEnd is true, otherwise an attribute index.
    std::int32_t value;
    // The node statement alone. The loop adds the header before it and the empty line and closing
    // brace after it.
    const char* expected;
    const char* why;
};

TEST_F(DotFiles, NodeColourFallbacks) {
    // The rows sit at the edges of the colour lists: index 6 is the last listed colour in the
    // small style, and 5 the last leaf colour in the treelike style. Negative indices must take
    // the same fallback as those past the end. The treelike fallbacks tan4 and forestgreen are
    // also the listed colours of index 1, as the sample tree shows. In the readable style an
    // unknown class becomes "X", but a test node prints its number without any lookup.
    const NodeLineCase cases[] = {
        {Style::small, false, 6, "    \"#1\" [style=filled, color=\"deeppink4\", shape=circle]\n", "last listed colour"},
        {Style::small, false, 7, "    \"#1\" [style=filled, color=\"cornsilk4\", shape=circle]\n", "past the list"},
        {Style::small, false, -1, "    \"#1\" [style=filled, color=\"cornsilk4\", shape=circle]\n", "negative index"},
        {Style::treelike, false, 0, "    \"#1\" [style=filled, color=\"sienna4\", shape=circle]\n", "first trunk colour"},
        {Style::treelike, false, 4, "    \"#1\" [style=filled, color=\"chocolate4\", shape=circle]\n", "index 4"},
        {Style::treelike, false, 6, "    \"#1\" [style=filled, color=\"tan4\", shape=circle]\n", "past the trunk list"},
        {Style::treelike, false, -3, "    \"#1\" [style=filled, color=\"tan4\", shape=circle]\n", "negative index"},
        {Style::treelike, true, 5,
         "    \"#1\" [style=filled, color=\"yellowgreen\", shape=diamond, width=1.0, height=1.0]\n", "last leaf colour"},
        {Style::treelike, true, 6,
         "    \"#1\" [style=filled, color=\"forestgreen\", shape=diamond, width=1.0, height=1.0]\n", "past the leaf list"},
        {Style::readable, true, -1, "    \"#1\" [label=\"X\"]\n", "unassigned class has no text"},
        {Style::readable, true, 9, "    \"#1\" [label=\"X\"]\n", "class code missing from the map"},
        {Style::readable, false, 12, "    \"#1\" [label=\"12\", shape=box]\n", "test node label is the index itself"},
    };
    for (const auto& c : cases) {
        const auto tree = singleNode(c.isEnd, c.value);
        // All rows write to the same file, so each one relies on the export replacing the previous
        // text.
        const fs::path file = dir / "node.dot";
        ASSERT_TRUE(exportAs(ARBO_DotTreeWrapper(*tree, sampleMaps()), c.style, file));
        const std::string header = kHeaders[static_cast<int>(c.style)];
        EXPECT_EQ(maskIds(readFile(file)), header + c.expected + "\n}\n") << c.why;
    }
}

// Codes and columns without text are "X"; quotes and backslashes in value texts are escaped.
TEST_F(DotFiles, LabelFallbacksAndEscaping) {
    auto tree = std::make_unique<ARBO_DecisionTree>(2);
    tree->root = std::make_unique<ARBO_TreeNode>(nullptr, 0, 2, 0, -1, false);
    ARBO_TreeNode* root = tree->root.get();
    addChild(root, 0, true);                      // edge code 0 has a quoted text
    ARBO_TreeNode* deep = addChild(root, 5, false);  // edge code 1 missing; attribute 5 has no map
    addChild(deep, 1, true);
    tree->updateNodeCountAndList();
    // The last map belongs to the class and the first to attribute 0, so attribute 5 has no map at
    // all. The first class text ends in a backslash, which without escaping would swallow the
    // closing quote of its label.
    const Maps maps = {{{0, "say \"hi\""}}, {{0, "back\\slash\\"}, {1, "plain"}}};
    const fs::path file = dir / "esc.dot";
    ASSERT_TRUE(ARBO_DotTreeWrapper(*tree, maps).exportToDot(file.string()));
    EXPECT_EQ(maskIds(readFile(file)), std::string(kHeaders[0]) +
                                           "    \"#1\" [label=\"0\", shape=box]\n"
                                           "    \"#2\" [label=\"back\\\\slash\\\\\"]\n"
                                           "    \"#3\" [label=\"5\", shape=box]\n"
                                           "    \"#4\" [label=\"plain\"]\n"
                                           "\n"
                                           "    \"#1\" -> \"#2\"[label = \" say \\\"hi\\\" \"]\n"
                                           "    \"#1\" -> \"#3\"[label = \" X \"]\n"
                                           "        \"#3\" -> \"#4\"[label = \" X \"]\n"
                                           "}\n");
    // Looking up must not have added entries to the wrapper's maps.
    const ARBO_DotTreeWrapper w(*tree, maps);
    ASSERT_TRUE(w.exportToDot(file.string()));
    // std::map::operator[] would insert an empty text for the missing edge code 1, and the
    // comparison would then fail.
    EXPECT_EQ(w.intToStringMaps, maps);
}

// The wrapper draws its own copy: later changes to the source tree do not reach the file.
TEST_F(DotFiles, DrawsItsOwnCopy) {
    auto tree = sampleTree();
    const ARBO_DotTreeWrapper w(*tree, sampleMaps());
    // If the wrapper shared the tree, these two edits would show in the file: node #2 would turn
    // to the neutral colour 6, leaf #8 would be missing, and the largest traffic would fall from 6
    // to 3, changing the other edge widths.
    tree->root->children.front()->traffic = 0;
    tree->root->children.pop_back();
    ASSERT_TRUE(w.exportToDotTrafficAndAccu((dir / "t.dot").string()));
    EXPECT_EQ(maskIds(readFile(dir / "t.dot")), kExpected[3]);
}

// ---- population constructor ------------------------------------------------------------------

TEST_F(DotFiles, PopulationWritesOneCompactFilePerIndividual) {
    ARBO_TreeCreature first;
    first.tree = sampleTree();
    ARBO_TreeCreature second;
    second.tree = singleNode(false, 8);
    // The pointers do not own the creatures, which live on the stack of this test and outlast the
    // wrapper.
    const std::vector<const ARBO_TreeCreature*> individuals = {&first, &second};
    // The constructor writes the files itself. The name is the prefix joined directly with "gen",
    // the generation, "individ" and the position in the vector, so any separator must already be
    // part of the prefix.
    const ARBO_DotTreeWrapper w(individuals, 12, (dir / "run_").string());

    // The text is that of the small style.
    EXPECT_EQ(maskIds(readFile(dir / "run_gen12individ0.dot")), kExpected[1]);
    EXPECT_EQ(maskIds(readFile(dir / "run_gen12individ1.dot")),
              std::string(kHeaders[1]) + "    \"#1\" [style=filled, color=\"cornsilk4\", shape=circle]\n\n}\n");
    // Counts everything in the folder, so an extra file would be noticed as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2);
    // Afterwards: a separate copy of the first tree, no maps.
    ASSERT_NE(w.tree, nullptr);
    // Different addresses but equal text below: the wrapper holds a copy and the creature keeps
    // its own tree.
    EXPECT_NE(w.tree.get(), first.tree.get());
    EXPECT_EQ(w.tree->to_string(), first.tree->to_string());
    EXPECT_TRUE(w.intToStringMaps.empty());
    // The colours are set by this constructor too. Seven entries agree with index 6 being the last
    // listed colour in NodeColourFallbacks.
    EXPECT_EQ(w.attributeColors.size(), 7u);
}

// No individuals: no file, no tree, and exporting still writes a valid empty graph.
TEST_F(DotFiles, PopulationWithoutIndividuals) {
    const ARBO_DotTreeWrapper w(std::vector<const ARBO_TreeCreature*>{}, 0, (dir / "x").string());
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(w.tree, nullptr);
    // With a null tree this must return 0 without looking for a root.
    EXPECT_EQ(w.findMaxTraffic(), 0);
    ASSERT_TRUE(w.exportToDotSmall((dir / "empty.dot").string()));
    // No masking is needed, as a graph without nodes contains no addresses.
    EXPECT_EQ(readFile(dir / "empty.dot"), std::string(kHeaders[1]) + "\n}\n");
}

// ---- Graphviz accepts what we write ----------------------------------------------------------

TEST_F(DotFiles, GraphvizAcceptsEveryStyle) {
    // The test runs the external dot program, so where that is absent it is skipped and not
    // failed.
    if (!arbo::test::graphvizInstalled()) GTEST_SKIP() << "Graphviz dot not installed";

    Maps awkward = sampleMaps();
    // Attribute 1 is tested at the root, so these texts appear on its three edges: one with a
    // space, one with quotes, and one ending in a backslash.
    awkward[1] = {{0, "two words"}, {1, "say \"hi\""}, {2, "C:\\dir\\"}};
    awkward[3] = {{0, "\"yes\""}, {1, "n\\o"}};
    auto unassigned = std::make_unique<ARBO_DecisionTree>(3, 3, 2);  // stump with -1 leaves
    // Owns its tree through a unique_ptr, so an Input can only be moved, and the entries are
    // pushed as temporaries.
    struct Input {
        std::unique_ptr<ARBO_DecisionTree> tree;
        Maps maps;
    };
    std::vector<Input> inputs;
    inputs.push_back({sampleTree(), awkward});
    inputs.push_back({singleNode(true, 0), awkward});
    inputs.push_back({std::move(unassigned), sampleMaps()});

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const ARBO_DotTreeWrapper w(*inputs[i].tree, inputs[i].maps);
        for (int style = 0; style < 4; ++style) {
            // The name is "g", the input index, an underscore and the style number. The check
            // after the loops relies on this: g0_0 is the sample tree in the readable style.
            std::string name = "g";
            name += std::to_string(i);
            name += '_';
            name += std::to_string(style);
            const fs::path file = dir / (name + ".dot");
            // replace_extension changes the path it is called on, so it works on a copy of file.
            const fs::path svg = fs::path(file).replace_extension(".svg");
            const fs::path err = fs::path(file).replace_extension(".err");
            ASSERT_TRUE(exportAs(w, static_cast<Style>(style), file));
            // The quotes keep paths with spaces together in the shell. Error output goes to its
            // own file so that it can be checked and shown on failure.
            const std::string cmd = "dot -Tsvg '" + file.string() + "' -o '" + svg.string() + "' 2>'" + err.string() + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << file << ":\n" << readFile(file) << readFile(err);
            // dot can print warnings and still exit with 0, so the exit code alone would not
            // reveal them.
            EXPECT_EQ(readFile(err), "") << file;
        }
    }
    // The escaped texts arrive in the picture as written in the data.
    const std::string picture = readFile(dir / "g0_0.svg");
    // SVG is XML, where a quote inside text is written as &quot;. Backslashes need no such form
    // and appear singly below, which shows that Graphviz has undone the escaping in the DOT file.
    EXPECT_NE(picture.find("say &quot;hi&quot;"), std::string::npos);
    EXPECT_NE(picture.find("C:\\dir\\"), std::string::npos);
    EXPECT_NE(picture.find("n\\o"), std::string::npos);
    EXPECT_NE(picture.find("&quot;yes&quot;"), std::string::npos);
}
