/*
 * Turns a decision tree and its column texts into a line-based text and back. text() writes a
 * fixed header, one TAB-separated line per column with the class last, then the nodes in pre-order
 * with their child counts, and parse() reads the same order back and rebuilds the links from those
 * counts alone. Value codes are not written: a value's position in its line is its code, so the
 * order of valueTexts must never change under an existing tree. codes_ is the reverse lookup and
 * has to be rebuilt by indexCodes() whenever valueTexts is filled, as the constructor and parse()
 * both do.
 */
#include "engine/tree/ARBO_SavedTree.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <utility>

#include "engine/data/ARBO_Data.hpp"

namespace {

// parse() compares the whole line with this text, so changing it makes every file written before
// unreadable.
constexpr const char* kMagic = "ARBO saved tree 1";

// Bounds of what a file may ask for: a path deeper than any useful tree, and nodes times class
// values (each node keeps a tally per class) of at most 64 MiB.
constexpr std::int32_t kMostDepth = ARBO_SavedTree::kMostDepth;
// 2^24 tallies of 4 bytes make the 64 MiB. With 3 class values, 5,592,405 nodes (16,777,215
// tallies) still pass and one more is refused.
constexpr std::int64_t kMostTallies = std::int64_t{1} << 24;

// Past this many levels the indented text gives the depth as a number instead of more bars, so
// the text grows with the tree, not with its depth squared.
constexpr std::int32_t kMostBars = 32;

// Texts are fields of a TAB-separated line: backslash, TAB, LF and CR are written as escapes.
std::string escaped(const std::string& text) {
    // The backslash is escaped too, otherwise a text that really holds a backslash followed by 't'
    // would come back from unescaped() as a TAB.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Inverse of escaped(). It accepts only the four escapes written there; on false, `out` holds the
// part decoded so far and must not be used.
bool unescaped(const std::string& field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the field has none
        // and is refused.
        if (++i >= field.size()) return false;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return false;
        }
    }
    return true;
}

// Keeps empty fields and returns at least one field, even for an empty line: "a", TAB, TAB, "b"
// gives "a", "" and "b". Column lines rely on this, since a column without a name has an empty
// second field.
std::vector<std::string> fields(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = line.find(separator, begin);
        out.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return out;
        begin = end + 1;
    }
}

// The whole text has to be the number: from_chars takes no leading blank or '+', `p == end`
// refuses "12x", and a value too large for 64 bits comes back as an error. `value` may already be
// overwritten when the range test fails, so use it only after true.
bool number(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && value >= low && value <= high;
}

// Lines without their CR, blank lines and "#" comments skipped; each with its line number.
class Lines {
public:
    explicit Lines(const std::string& text) : text_(text) {}
    bool next(std::string& line) {
        // After a last line without LF, begin_ is one past the size, which ends the loop just as
        // the size itself does.
        while (begin_ < text_.size()) {
            std::size_t end = text_.find('\n', begin_);
            if (end == std::string::npos) end = text_.size();
            line.assign(text_, begin_, end - begin_);
            begin_ = end + 1;
            ++number_;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only looks past the indentation; the line is handed out with its leading spaces, and
            // parse() strips them where they are allowed. A '#' counts as a comment only as the
            // first character that is not a space, so one inside a value is kept.
            const std::size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos || line[first] == '#') continue;
            return true;
        }
        return false;
    }
    // Names the line read last, counting skipped ones, so the number matches what an editor shows.
    std::string at() const { return "line " + std::to_string(number_); }

private:
    // A reference, not a copy: the text must outlive this object.
    const std::string& text_;
    std::size_t begin_ = 0;
    std::size_t number_ = 0;
};

}  // namespace

ARBO_SavedTree::ARBO_SavedTree(const ARBO_DecisionTree& t, const ARBO_Data& data, std::int64_t trainingRows_)
    : tree(std::make_unique<ARBO_DecisionTree>(t)), names(data.attributeNames), trainingRows(trainingRows_) {
    valueTexts.reserve(data.intToStringMaps.size());
    for (const auto& map : data.intToStringMaps) {
        std::vector<std::string> texts;
        texts.reserve(map.size());
        // From here on the position replaces the code, so a gap in the codes would shift all later
        // texts.
        for (const auto& [code, text] : map) texts.push_back(text);  // codes run 0, 1, ... k-1
        valueTexts.push_back(std::move(texts));
    }
    tree->updateNodeCountAndList();
    indexCodes();
}

// Starts from empty maps, so it can be run again after valueTexts changes. emplace keeps the first
// entry: if a column held the texts "a", "b", "a", "a" would map to 0.
void ARBO_SavedTree::indexCodes() {
    codes_.assign(valueTexts.size(), {});
    for (std::size_t a = 0; a < valueTexts.size(); ++a)
        for (std::size_t v = 0; v < valueTexts[a].size(); ++v)
            codes_[a].emplace(valueTexts[a][v], static_cast<std::int32_t>(v));
}

// When names is not empty it must hold one name per entry of valueTexts, as it is indexed by the
// same column number.
std::string ARBO_SavedTree::text() const {
    std::ostringstream out;
    out << kMagic << "\n"
        << "attributes " << attributeCount() << "\n"
        << "names " << (names.empty() ? 0 : 1) << "\n"
        << "training rows " << trainingRows << "\n";
    for (std::size_t a = 0; a < valueTexts.size(); ++a) {
        out << (a + 1 == valueTexts.size() ? "class" : "attribute") << '\t'
            << (names.empty() ? std::string() : escaped(names[a]));
        for (const std::string& value : valueTexts[a]) out << '\t' << escaped(value);
        out << "\n";
    }
    // The nodes go to a stream of their own because their count has to stand in front of them and
    // is known only after the walk.
    std::ostringstream nodes;
    std::size_t count = 0;
    if (tree && tree->root) {
        // Pre-order; a test node's children follow it in branch order.
        std::vector<const ARBO_TreeNode*> stack{tree->root.get()};
        // An explicit stack instead of recursion, so that a deep tree cannot exhaust the call
        // stack.
        while (!stack.empty()) {
            const ARBO_TreeNode* node = stack.back();
            stack.pop_back();
            ++count;
            // The indentation is for human readers; parse() ignores it and finds each parent from
            // the child counts.
            nodes << std::string(2 * static_cast<std::size_t>(node->depth), ' ');
            if (node->isEndNode) {
                nodes << "end " << node->value << "\n";
                continue;
            }
            // A node testing attribute 2 with three branches is written "test 2 3", and its three
            // subtrees follow.
            nodes << "test " << node->value << ' ' << node->children.size() << "\n";
            // Pushed last to first, so the first child is popped next and the file keeps the
            // branch order. parse() numbers the branches by that order.
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
        }
    }
    out << "nodes " << count << "\n" << nodes.str();
    return out.str();
}

// The lines must come in the order text() writes them. Every check returns at once with `error`
// set; nothing half built reaches the caller, and `error` is cleared only on success.
std::optional<ARBO_SavedTree> ARBO_SavedTree::parse(const std::string& text, std::string& error) {
    Lines lines(text);
    std::string line;
    const auto fail = [&](const std::string& what) {
        error = lines.at() + ": " + what;
        return std::nullopt;
    };
    if (!lines.next(line) || line != kMagic) {
        error = "not a saved tree: the first line is not '" + std::string(kMagic) + "'";
        return std::nullopt;
    }
    std::int64_t attributes = 0;
    std::int64_t named = 0;
    // rfind(..., 0) tests only position 0, so it means "starts with"; 11 is the length of
    // "attributes " with its space. The other header lines are read the same way with their own
    // lengths.
    if (!lines.next(line) || line.rfind("attributes ", 0) != 0 || !number(line.substr(11), 1, 1 << 20, attributes))
        return fail("expected 'attributes N' with N at least 1");
    if (!lines.next(line) || line.rfind("names ", 0) != 0 || !number(line.substr(6), 0, 1, named))
        return fail("expected 'names 0' or 'names 1'");
    std::int64_t trainingRows = 0;
    if (!lines.next(line) || line.rfind("training rows ", 0) != 0 ||
        !number(line.substr(14), 0, INT64_MAX, trainingRows))
        return fail("expected 'training rows N' with N at least 0");

    ARBO_SavedTree saved;
    saved.trainingRows = trainingRows;
    // Runs one step past the attributes, and that last step reads the class: "attributes 4" asks
    // for five lines.
    for (std::int64_t a = 0; a <= attributes; ++a) {
        const char* kind = a == attributes ? "class" : "attribute";
        if (!lines.next(line)) return fail(std::string("expected a line '") + kind + "'");
        const std::vector<std::string> parts = fields(line, '\t');
        // A column has at least one value, so the class count below is at least 1 and classTexts()
        // has something to return.
        if (parts.front() != kind || parts.size() < 3)
            return fail(std::string("expected '") + kind + "', a name and at least one value, separated by TABs");
        std::string name;
        if (!unescaped(parts[1], name)) return fail("a bad escape in the name");
        // With "names 0" the name field is still checked but dropped; names stays empty and
        // nameOf() falls back to numbers.
        if (named == 1) saved.names.push_back(name);
        std::vector<std::string> values;
        for (std::size_t i = 2; i < parts.size(); ++i) {
            std::string value;
            if (!unescaped(parts[i], value)) return fail("a bad escape in a value");
            values.push_back(std::move(value));
        }
        saved.valueTexts.push_back(std::move(values));
    }
    const auto classCount = static_cast<std::int64_t>(saved.valueTexts.back().size());

    std::int64_t nodeCount = 0;
    if (!lines.next(line) || line.rfind("nodes ", 0) != 0 || !number(line.substr(6), 1, 1 << 24, nodeCount))
        return fail("expected 'nodes N' with N at least 1");
    // Every node holds one tally per class value: the pair is bounded before anything is made.
    if (nodeCount * classCount > kMostTallies)
        return fail(std::to_string(nodeCount) + " nodes with " + std::to_string(classCount) +
                    " class values each would need more than " + std::to_string(kMostTallies / (1 << 20) * 4) +
                    " MiB of tallies");
    auto tree = std::make_unique<ARBO_DecisionTree>(static_cast<std::int32_t>(classCount));
    // Test nodes still waiting for children, with how many they still take.
    std::vector<std::pair<ARBO_TreeNode*, std::int64_t>> open;
    for (std::int64_t n = 0; n < nodeCount; ++n) {
        if (!lines.next(line)) return fail("the tree ends after " + std::to_string(n) + " of its nodes");
        // The first node finds the stack empty because it is the root; for a later one, an empty
        // stack means that every announced child has been read.
        if (n > 0 && open.empty()) return fail("a node after the tree is complete");
        // The search for a non-space always succeeds, since Lines never hands out a blank line.
        const std::vector<std::string> parts = fields(line.substr(line.find_first_not_of(' ')), ' ');
        ARBO_TreeNode* parent = open.empty() ? nullptr : open.back().first;
        const std::int32_t depth = parent == nullptr ? 0 : parent->depth + 1;
        // The root has depth 0, so depth 4096 is still accepted and 4097 is refused.
        if (depth > kMostDepth)
            return fail("the tree is deeper than " + std::to_string(kMostDepth) + " levels, the most a saved tree may have");
        // The number of children already placed is this node's branch, which is also the code of
        // the value leading to it; the root has no branch and gets -1.
        const auto branch = parent == nullptr ? -1 : static_cast<std::int32_t>(parent->children.size());
        std::int64_t value = 0;
        std::unique_ptr<ARBO_TreeNode> node;
        std::int64_t children = 0;
        if (parts.size() == 2 && parts[0] == "end") {
            // -1 is allowed for an end node without a class, which indentedText() shows as "(no
            // class)".
            if (!number(parts[1], -1, classCount - 1, value))
                return fail("an end node's class must lie in [-1, " + std::to_string(classCount - 1) + "]");
            node = std::make_unique<ARBO_TreeNode>(parent, depth, static_cast<std::int32_t>(classCount),
                                                   static_cast<std::int32_t>(value), branch, true);
        } else if (parts.size() == 3 && parts[0] == "test") {
            if (!number(parts[1], 0, attributes - 1, value))
                return fail("a test node's attribute must lie in [0, " + std::to_string(attributes - 1) + "]");
            const auto values = static_cast<std::int64_t>(saved.valueTexts[static_cast<std::size_t>(value)].size());
            // At most one child per value of the tested attribute, so each branch index has a text
            // in valueTexts.
            if (!number(parts[2], 0, values, children))
                return fail("a test node on attribute " + parts[1] + " has at most " + std::to_string(values) +
                            " children");
            node = std::make_unique<ARBO_TreeNode>(parent, depth, static_cast<std::int32_t>(classCount),
                                                   static_cast<std::int32_t>(value), branch, false);
        } else {
            return fail("expected 'end CLASS' or 'test ATTRIBUTE CHILDREN'");
        }
        // Taken before the move below empties `node`.
        ARBO_TreeNode* placed = node.get();
        if (parent == nullptr) {
            tree->root = std::move(node);
        } else {
            parent->children.push_back(std::move(node));
            // The parent is counted down before the new node is pushed, while it is still on top.
            // For a root with two end nodes the entry goes 2, 1, 0 and is removed, leaving the
            // stack empty and the tree complete.
            if (--open.back().second == 0) open.pop_back();
        }
        // A test node with no children never waits, so it must not be pushed: its count would
        // never reach 0 by counting down.
        if (children > 0) open.emplace_back(placed, children);
    }
    if (!open.empty()) return fail("the tree lacks " + std::to_string(open.back().second) + " children");
    if (lines.next(line)) return fail("text after the last node");
    tree->updateNodeCountAndList();
    saved.tree = std::move(tree);
    // Without this codeOf() would answer -1 for every text of a tree that was read from a file.
    saved.indexCodes();
    error.clear();
    return saved;
}

std::string ARBO_SavedTree::nameOf(std::size_t column) const {
    if (column < names.size()) return names[column];
    return "attribute " + std::to_string(column);
}

// A child's line is made from two nodes: the parent gives the tested attribute, the child its
// branch and, at a leaf, its class.
std::string ARBO_SavedTree::indentedText() const {
    if (!tree || !tree->root) return "";
    const auto classText = [&](std::int32_t code) {
        return code >= 0 && static_cast<std::size_t>(code) < classTexts().size()
                   ? classTexts()[static_cast<std::size_t>(code)]
                   : std::string("(no class)");
    };
    const ARBO_TreeNode* root = tree->root.get();
    // A root that is a leaf has no branch to name, so the text is only the class, such as ": yes".
    if (root->isEndNode) {
        std::string leaf = ": ";
        leaf += classText(root->value);
        leaf += '\n';
        return leaf;
    }
    std::string out;
    // Pre-order over the branches: a branch line for every child, its subtree below it.
    std::vector<const ARBO_TreeNode*> stack;
    for (auto it = root->children.rbegin(); it != root->children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const ARBO_TreeNode* node = stack.back();
        stack.pop_back();
        const ARBO_TreeNode* parent = node->parent;
        // One bar for each level below the first, at most 32: depth 1 has none, depth 3 has two,
        // and depth 33 has all 32. From depth 34 on the number follows the bars, so depth 40 shows
        // 32 bars and "[depth 40] ".
        for (std::int32_t d = 1; d < std::min(node->depth, kMostBars + 1); ++d) out += "|   ";
        if (node->depth > kMostBars + 1) {
            out += "[depth ";
            out += std::to_string(node->depth);
            out += "] ";
        }
        const auto attribute = static_cast<std::size_t>(parent->value);
        const auto branch = static_cast<std::size_t>(node->branchIndex);
        out += nameOf(attribute);
        out += " = ";
        // A branch without a text is shown by its number, for example "#3", instead of reading
        // past the end of the list.
        if (attribute < valueTexts.size() && branch < valueTexts[attribute].size()) {
            out += valueTexts[attribute][branch];
        } else {
            out += '#';
            out += std::to_string(branch);
        }
        if (node->isEndNode) {
            out += ": ";
            out += classText(node->value);
            out += '\n';
            continue;
        }
        out += "\n";
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
    }
    return out;
}

// Built from valueTexts rather than codes_, so texts that occur twice in a column keep both their
// codes.
std::vector<std::map<std::int32_t, std::string>> ARBO_SavedTree::valueMaps() const {
    std::vector<std::map<std::int32_t, std::string>> maps(valueTexts.size());
    for (std::size_t a = 0; a < valueTexts.size(); ++a)
        for (std::size_t v = 0; v < valueTexts[a].size(); ++v)
            maps[a].emplace(static_cast<std::int32_t>(v), valueTexts[a][v]);
    return maps;
}

// Answers from codes_, so it reflects valueTexts as it was at the last indexCodes(). A column out
// of range gives -1 as well.
std::int32_t ARBO_SavedTree::codeOf(std::size_t column, const std::string& text) const {
    if (column >= codes_.size()) return -1;
    const auto it = codes_[column].find(text);
    return it == codes_[column].end() ? -1 : it->second;
}
