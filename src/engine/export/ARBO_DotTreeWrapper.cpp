/*
 * Renders a decision tree as Graphviz DOT text in one of four styles and writes it to a file. The
 * export methods and the population constructor all lead to writeTree, which builds the text in
 * memory: the style's header, one statement per node, then one per edge. Both parts name a node by
 * its memory address, so they have to be produced from the same tree object. walkEdges drives both
 * passes, and the traffic and tallies stored in the nodes decide colors and line widths in the
 * trafficAndAccu style.
 */
#include "engine/export/ARBO_DotTreeWrapper.hpp"

#include <algorithm>
#include <array>

#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"

namespace {

constexpr std::array<const char*, 7> kAttributeColors = {
    "firebrick", "darkorange2", "chocolate3", "darkgoldenrod2", "brown3", "burlywood3", "deeppink4"};
constexpr std::array<const char*, 6> kLeafColors = {
    "darkgreen", "forestgreen", "darkolivegreen4", "green4", "olivedrab4", "yellowgreen"};
constexpr std::array<const char*, 6> kTrunkColors = {
    "sienna4", "tan4", "saddlebrown", "darkorange4", "chocolate4", "tan4"};

// A code without text (the -1 of an unassigned leaf, a map that lacks the code or the column)
// is drawn as the tree's text form writes it.
const std::string* lookupText(const std::vector<std::map<std::int32_t, std::string>>& maps, std::size_t column,
                              std::int32_t code) {
    if (column >= maps.size()) return nullptr;
    const auto it = maps[column].find(code);
    // The pointer leads into the maps, so it is valid only while they live and keep this entry.
    return it == maps[column].end() ? nullptr : &it->second;
}

// Value texts come from data files; a quote or backslash would otherwise end or bend the
// quoted DOT string.
void writeEscaped(std::ostream& out, const std::string* text) {
    // Null prints X, while a text that is present but empty prints nothing.
    if (text == nullptr) {
        out << 'X';
        return;
    }
    for (const char ch : *text) {
        if (ch == '"' || ch == '\\') out << '\\';
        out << ch;
    }
}

// An address is unique among living nodes, so the tree needs no numbering; equal trees may still
// give different file texts. The quotes are needed because a hex address is neither a plain DOT
// identifier nor a DOT number.
void writeId(std::ostream& out, const ARBO_TreeNode* node) { out << '"' << static_cast<const void*>(node) << '"'; }

void writeIndent(std::ostream& out, int depth) {
    // Edges leaving the root, at depth 0, get 4 spaces like the node statements; those at depth 2
    // get 12.
    const int width = 4 * (depth + 1);
    for (int i = 0; i < width; ++i) out << ' ';
}

template <std::size_t N>
const char* pickColor(const std::array<const char*, N>& table, std::int32_t index, const char* fallback) {
    // With the 6 leaf colors, class 5 gives yellowgreen, while class 6 and the -1 of an unassigned
    // leaf give the fallback.
    if (index < 0 || static_cast<std::size_t>(index) >= N) return fallback;
    return table[static_cast<std::size_t>(index)];
}

// One edge step of a walk: the edge parent -> child, written at the parent's depth.
struct Edge {
    // Both pointers are borrowed from the tree and are not null: walkEdges returns early on a null
    // node, and pushChildren skips empty child links.
    const ARBO_TreeNode* parent;
    const ARBO_TreeNode* child;
    int depth;
};

// Pushes the node's children so that they pop in branch order.
void pushChildren(std::vector<Edge>& stack, const ARBO_TreeNode* node, int depth) {
    // End nodes get no special treatment: children hanging below one would be drawn too.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        if (*it) stack.push_back({node, it->get(), depth});
}

// Pre-order over the edges of a subtree: each edge, then the edges below its child. An explicit
// stack keeps deep trees off the call stack.
template <typename WriteEdge>
void walkEdges(const ARBO_TreeNode* node, int depth, WriteEdge&& writeEdge) {
    if (node == nullptr) return;
    std::vector<Edge> stack;
    pushChildren(stack, node, depth);
    // For a root with children A and B, and C below A, the edges come as root-A, A-C, root-B.
    while (!stack.empty()) {
        // A copy, since the pop and the pushes below would invalidate a reference into the stack.
        const Edge e = stack.back();
        stack.pop_back();
        writeEdge(e);
        pushChildren(stack, e.child, e.depth + 1);
    }
}

// Leaves the line open: the caller adds its attributes, if it has some, and the line break.
void writeEdgeStart(std::ostream& out, const Edge& e) {
    writeIndent(out, e.depth);
    writeId(out, e.parent);
    out << " -> ";
    writeId(out, e.child);
}

}  // namespace

ARBO_DotTreeWrapper::ARBO_DotTreeWrapper(const ARBO_DecisionTree& tree_, const ValueMaps& maps)
    : tree(std::make_unique<ARBO_DecisionTree>(tree_)),
      intToStringMaps(maps),
      attributeColors(kAttributeColors.begin(), kAttributeColors.end()) {}

// The number in a file name is the position in the list, so skipped individuals leave gaps: with
// base "out/", generation 3 and no tree at position 1, the files are out/gen3individ0.dot,
// out/gen3individ2.dot and so on.
ARBO_DotTreeWrapper::ARBO_DotTreeWrapper(const std::vector<const ARBO_TreeCreature*>& individuals, int generation,
                                         const std::string& basePath)
    : attributeColors(kAttributeColors.begin(), kAttributeColors.end()) {
    // The small style writes no value texts, so empty maps are enough.
    const ValueMaps noMaps;
    for (std::size_t i = 0; i < individuals.size(); ++i) {
        const ARBO_TreeCreature* individual = individuals[i];
        if (individual == nullptr || !individual->tree) continue;
        const std::string path =
            basePath + "gen" + std::to_string(generation) + "individ" + std::to_string(i) + ".dot";
        writeTree(Style::small, individual->tree.get(), noMaps, attributeColors, path);
    }
    // Only the first individual's tree is kept for later exports. If that one is null or has no
    // tree, the member stays null and an export writes a graph without nodes.
    if (!individuals.empty() && individuals.front() != nullptr && individuals.front()->tree)
        tree = std::make_unique<ARBO_DecisionTree>(*individuals.front()->tree);
}

bool ARBO_DotTreeWrapper::exportToDot(const std::string& path, std::string* error) const {
    return writeTree(Style::readable, tree.get(), intToStringMaps, attributeColors, path, attributeNames, error);
}

bool ARBO_DotTreeWrapper::exportToDotSmall(const std::string& path, std::string* error) const {
    return writeTree(Style::small, tree.get(), intToStringMaps, attributeColors, path, attributeNames, error);
}

bool ARBO_DotTreeWrapper::exportToDotTreelike(const std::string& path, std::string* error) const {
    return writeTree(Style::treelike, tree.get(), intToStringMaps, attributeColors, path, attributeNames, error);
}

bool ARBO_DotTreeWrapper::exportToDotTrafficAndAccu(const std::string& path, std::string* error) const {
    return writeTree(Style::trafficAndAccu, tree.get(), intToStringMaps, attributeColors, path, attributeNames, error);
}

// The ratio is rounded to single precision before it meets the double thresholds, so a ratio
// lying on a threshold (4/5, 3/5, 2/9) lands above it.
int ARBO_DotTreeWrapper::getAccuracyColor(const ARBO_TreeNode* node) {
    // 6 is the middle of the 11-step rdbu11 scale, so a node without traffic looks neutral. The
    // early return also keeps the division below from dividing by zero.
    if (node == nullptr || node->traffic == 0) return 6;
    const auto& tallies = node->endNodeAccuracies;
    // The largest tally counts, whichever class the node itself decides for. Tallies 6, 3 and 1
    // with traffic 10 give 0.6, which as a float lies just above the double 0.6 and so yields 7.
    const std::int32_t m = tallies.empty() ? 0 : *std::max_element(tallies.begin(), tallies.end());
    const float a = static_cast<float>(m) / static_cast<float>(node->traffic);
    const double w = static_cast<double>(a);
    if (w > 0.99999) return 11;
    if (w > 0.9) return 10;
    if (w > 0.8) return 9;
    if (w > 0.7) return 8;
    if (w > 0.6) return 7;
    // An even split is exactly 0.5, not above it, and falls through to 4.
    if (w > 0.5) return 5;  // 6 is kept for nodes without traffic
    if (w > 0.4444444444444444) return 4;
    if (w > 0.3333333333333333) return 3;
    if (w > 0.2222222222222222) return 2;
    return 1;
}

int ARBO_DotTreeWrapper::getPenWidth(int maxTraffic, int traffic) {
    // One or two rows get a fixed width whatever the maximum is, so an edge with a single row
    // stays thin even when no branch has more.
    if (traffic == 1) return 1;
    if (traffic == 2) return 2;
    float r;
    if (maxTraffic != 0) {
        r = static_cast<float>(traffic) / static_cast<float>(maxTraffic);
    } else {
        // What IEEE division by zero would give, without dividing by zero.
        if (traffic <= 0) return 2;
        // Traffic is positive here, so the quotient would be infinite; 2.0 passes the first
        // threshold just the same and gives 8. For zero or negative traffic the NaN or negative
        // infinity would fail every threshold, hence the 2 above.
        r = 2.0f;
    }
    const double w = static_cast<double>(r);
    // With a maximum of 200, traffic 60 gives 0.3 and width 4. The limits 0.9375 and 0.375 are
    // exact in binary, so they can be compared as floats without changing the outcome.
    if (r > 0.9375f) return 8;
    if (w > 0.8) return 7;
    if (w > 0.575) return 6;
    if (r > 0.375f) return 5;
    if (w > 0.2) return 4;
    if (w > 0.05) return 3;
    return 2;
}

int ARBO_DotTreeWrapper::findMaxTraffic() const { return maxTrafficOf(tree.get()); }

// Looks only at the root's direct children, so widths are relative to the busiest first branch:
// traffic 30, 70 and 50 gives 70. The flag lets the first child set the value whatever its
// traffic; without children the result is 0.
int ARBO_DotTreeWrapper::maxTrafficOf(const ARBO_DecisionTree* t) {
    if (t == nullptr || !t->root) return 0;
    bool any = false;
    int best = 0;
    for (const auto& child : t->root->children) {
        if (!child) continue;
        if (!any || child->traffic > best) best = child->traffic;
        any = true;
    }
    return best;
}

const char* ARBO_DotTreeWrapper::header(Style style) {
    switch (style) {
        case Style::readable:
            return "digraph G {\n"
                   "  graph [pad=0.1, nodesep=0.05, ranksep=1];\n"
                   "  edge [arrowhead=none];\n"
                   "  node [margin=0.05 fontcolor=black fontsize=20 width=0.5, shape=plaintext];\n";
        // The empty default label matters here and in the styles below: without it Graphviz would
        // print each node's id, which is its address. The readable style sets a label in every
        // node statement instead.
        case Style::small:
            return "digraph G {\n"
                   "  graph [pad=0.025, nodesep=0.025, ranksep=0.1];\n"
                   "  edge [arrowhead=none, style=filled, color=tan4];\n"
                   "  node [label=\"\", margin=0.05 fontcolor=black fontsize=20 width=0.1, height=0.1 "
                   "shape=plaintext];\n";
        case Style::treelike:
            return "digraph G {\n"
                   "  graph [pad=0.05, nodesep=0.01, ranksep=2.0, bgcolor=transparent];\n"
                   "  edge [arrowhead=none, style=filled, color=tan4, penwidth=10];\n"
                   "  node [label=\"\", margin=0.03 fontcolor=black fontsize=20 width=0.7, height=0.7 "
                   "shape=plaintext];\n";
        // Breaks out to the return after the switch, so that control cannot run off the end of the
        // function without a value.
        case Style::trafficAndAccu: break;
    }
    return "digraph G {\n"
           "  graph [pad=0.025, nodesep=0.12, ranksep=0.25];\n"
           "  edge [arrowhead=none, style=filled,color=gray37, len = 0.01];\n"
           "  node [margin=0.05, width=0.17, height=0.17 shape=plaintext, label=\"\"];\n";
}

bool ARBO_DotTreeWrapper::writeTree(Style style, const ARBO_DecisionTree* t, const ValueMaps& maps,
                                    const std::vector<std::string>& colors, const std::string& path,
                                    const std::vector<std::string>& names, std::string* error) {
    std::ostringstream text;
    text << header(style);
    // A missing tree or root still yields a valid, empty graph, since walkEdges accepts null.
    const ARBO_TreeNode* root = t != nullptr ? t->root.get() : nullptr;
    if (root != nullptr) {
        // The root is no edge's child, so it is written on its own; the walk then meets each other
        // node once, as the child of its one incoming edge.
        writeNodeStatement(text, style, root, maps, colors, names);
        walkEdges(root, 0, [&](const Edge& e) { writeNodeStatement(text, style, e.child, maps, colors, names); });
    }
    text << "\n";
    switch (style) {
        case Style::readable:
            getTreeConnectionString(text, root, 0, maps);
            break;
        case Style::small:
        case Style::treelike:
            getTreeConnectionStringSmall(text, root, 0);
            break;
        case Style::trafficAndAccu:
            // The maximum is found once per file and passed down, not searched again for each
            // edge.
            getTreeConnectionStringTrafficAndAccu(text, root, 0, maxTrafficOf(t));
            break;
    }
    text << "}\n";

    // An empty string means success; otherwise it holds the reason, handed on only if the caller
    // gave a place for it.
    std::string failure = ARBO_writeFileAtomically(path, text.str(), true);
    if (failure.empty()) return true;
    if (error != nullptr) *error = std::move(failure);
    return false;
}

void ARBO_DotTreeWrapper::writeNodeStatement(std::ostream& out, Style style, const ARBO_TreeNode* node,
                                             const ValueMaps& maps, const std::vector<std::string>& colors,
                                             const std::vector<std::string>& names) {
    out << "    ";
    writeId(out, node);
    switch (style) {
        case Style::readable:
            out << " [label=\"";
            if (node->isEndNode) {
                // The class is the last column, so a leaf's value is looked up in the last map:
                // with 5 maps, value 2 is code 2 of map 4. The empty check keeps size() - 1 from
                // wrapping around.
                writeEscaped(out, maps.empty() ? nullptr : lookupText(maps, maps.size() - 1, node->value));
                out << "\"]\n";
            } else {
                // An attribute number outside the names, or any when no names were given, is
                // printed as the plain number.
                if (node->value >= 0 && static_cast<std::size_t>(node->value) < names.size())
                    writeEscaped(out, &names[static_cast<std::size_t>(node->value)]);
                else
                    out << node->value;
                out << "\", shape=box]\n";
            }
            break;
        case Style::small:
            if (node->isEndNode) {
                out << "[width=0.05, height=0.05]\n";
            } else {
                // The colors come from a public member that may have been changed, so its current
                // size is the limit. With the 7 defaults, attribute 6 is deeppink4 and attribute 7
                // is cornsilk4.
                const bool known = node->value >= 0 && static_cast<std::size_t>(node->value) < colors.size();
                out << " [style=filled, color=\""
                    << (known ? colors[static_cast<std::size_t>(node->value)] : std::string("cornsilk4"))
                    << "\", shape=circle]\n";
            }
            break;
        case Style::treelike:
            // This style ignores the colors passed in and uses the fixed leaf and trunk tables,
            // indexed by class and by attribute.
            if (node->isEndNode)
                out << " [style=filled, color=\""
                    << pickColor(kLeafColors, node->value, "forestgreen")
                    << "\", shape=diamond, width=1.0, height=1.0]\n";
            else
                out << " [style=filled, color=\""
                    << pickColor(kTrunkColors, node->value, "tan4")
                    << "\", shape=circle]\n";
            break;
        case Style::trafficAndAccu:
            // The color number has its meaning only within rdbu11, so the scheme has to be named
            // in the same statement.
            if (node->isEndNode)
                out << "[style=filled, color=" << getAccuracyColor(node)
                    << ", colorscheme = rdbu11, shape=diamond, width=0.07, height=0.07]\n";
            else
                out << " [style=filled, color=" << getAccuracyColor(node) << ", colorscheme = rdbu11, shape=circle]\n";
            break;
    }
}

void ARBO_DotTreeWrapper::getTreeConnectionString(std::ostream& out, const ARBO_TreeNode* node, int depth,
                                                  const ValueMaps& maps) {
    walkEdges(node, depth, [&](const Edge& e) {
        writeEdgeStart(out, e);
        out << "[label = \" ";
        // An edge is labelled with the value its branch stands for: the parent's attribute picks
        // the map and the child's branchIndex is the code. Below a test of attribute 2, child 1
        // shows the text of code 1 in map 2. A negative attribute prints X.
        const std::int32_t attribute = e.parent->value;
        writeEscaped(out, attribute < 0 ? nullptr
                                        : lookupText(maps, static_cast<std::size_t>(attribute), e.child->branchIndex));
        out << " \"]\n";
    });
}

void ARBO_DotTreeWrapper::getTreeConnectionStringSmall(std::ostream& out, const ARBO_TreeNode* node, int depth) {
    // Edges carry no attributes of their own here; the small and treelike styles set their look in
    // the header.
    walkEdges(node, depth, [&](const Edge& e) {
        writeEdgeStart(out, e);
        out << "\n";
    });
}

void ARBO_DotTreeWrapper::getTreeConnectionStringTrafficAndAccu(std::ostream& out, const ARBO_TreeNode* node,
                                                                int depth, int maxTraffic) {
    walkEdges(node, depth, [&](const Edge& e) {
        writeEdgeStart(out, e);
        // Handled apart because getPenWidth gives 2 for zero traffic, the same as for two rows;
        // thin gray keeps unused branches distinct.
        if (e.child->traffic < 1)
            out << " [penwidth = 1, color = gray86]\n";
        else
            out << " [penwidth = " << getPenWidth(maxTraffic, e.child->traffic) << "]\n";
    });
}
