#pragma once
// The tree model shared by every learner: nodes, trees, pre-order iteration, classification,
// addressing and replacing subtrees, and the text form.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Per-class tallies of a node. Class counts are small, so up to four tallies live inside the
// node and copying a tree allocates nothing for them; longer ones go to the heap.
class ARBO_Tallies {
public:
    using value_type = std::int32_t;
    using iterator = std::int32_t*;
    using const_iterator = const std::int32_t*;

    ARBO_Tallies() = default;
    ARBO_Tallies(std::size_t n, std::int32_t value) { assign(n, value); }
    ARBO_Tallies(std::initializer_list<std::int32_t> values) { assignRange(values.begin(), values.size()); }
    ARBO_Tallies(const std::vector<std::int32_t>& values) { assignRange(values.data(), values.size()); }
    ARBO_Tallies(const ARBO_Tallies& other) { assignRange(other.data(), other.size()); }
    ARBO_Tallies& operator=(const ARBO_Tallies& other) {
        if (this != &other) assignRange(other.data(), other.size());
        return *this;
    }

    void assign(std::size_t n, std::int32_t value) {
        reserveExactly(n);
        std::fill(data(), data() + n, value);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::int32_t* data() { return heap_ ? heap_.get() : inline_; }
    const std::int32_t* data() const { return heap_ ? heap_.get() : inline_; }
    std::int32_t& operator[](std::size_t i) { return data()[i]; }
    std::int32_t operator[](std::size_t i) const { return data()[i]; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }

    friend bool operator==(const ARBO_Tallies& a, const ARBO_Tallies& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static constexpr std::size_t kInline = 4;
    void reserveExactly(std::size_t n) {
        if (n > kInline) heap_ = std::make_unique<std::int32_t[]>(n);
        else heap_.reset();
        size_ = n;
    }
    void assignRange(const std::int32_t* values, std::size_t n) {
        reserveExactly(n);
        std::copy(values, values + n, data());
    }

    std::int32_t inline_[kInline] = {};
    std::unique_ptr<std::int32_t[]> heap_;
    std::size_t size_ = 0;
};

class ARBO_TreeNode {
public:
    ARBO_TreeNode* parent = nullptr;                       // not owned; none for the root
    std::vector<std::unique_ptr<ARBO_TreeNode>> children;  // child i answers value code i
    bool isEndNode = false;
    ARBO_Tallies endNodeAccuracies;                        // one tally per class code
    bool isRoot = false;
    std::int32_t traffic = 0;
    std::int32_t depth = 0;
    std::int32_t value = -1;        // tested attribute, or class code of an end node (-1: none)
    std::int32_t branchIndex = -1;  // position in the parent's children

    // The node is not linked into the parent's children: the caller appends it.
    ARBO_TreeNode(ARBO_TreeNode* parent, std::int32_t depth, std::int32_t tallyLength, std::int32_t value,
                  std::int32_t branchIndex, bool isEndNode);
    // Deep copy; the copy is unlinked (no parent, branchIndex -1) until the caller links it.
    ARBO_TreeNode(const ARBO_TreeNode& other);
    ARBO_TreeNode& operator=(const ARBO_TreeNode&) = delete;
    ~ARBO_TreeNode();

    void setDepth(std::int32_t d);
    void clearEndNodeAccuracies();
};

// Pre-order walk without a stack, over parent links and branch indices. A caller may edit the
// tree mid-walk, restoring the invariants (updateNodeCountAndList) before the next ++, and may
// move `current` to another node.
class ARBO_TreeIterator {
public:
    ARBO_TreeNode* current = nullptr;

    explicit ARBO_TreeIterator(ARBO_TreeNode* node) : current(node) {}
    ARBO_TreeIterator& operator++();
    bool operator!=(const ARBO_TreeIterator& other) const { return current != other.current; }
    bool operator==(const ARBO_TreeIterator& other) const { return current == other.current; }
    ARBO_TreeNode* operator*() const { return current; }
};

class ARBO_DecisionTree {
public:
    std::unique_ptr<ARBO_TreeNode> root;
    std::int32_t endNodeCount = 0;
    std::int32_t testNodeCount = 0;
    std::int32_t size = 0;
    std::int32_t classCount = 0;
    std::vector<ARBO_TreeNode*> nodeList;  // every node in pre-order; index = position

    // A stump: a root testing `attribute` with `childCount` unassigned end nodes.
    ARBO_DecisionTree(std::int32_t attribute, std::int32_t childCount, std::int32_t classCount);
    // An empty tree: the builder sets `root` and calls updateNodeCountAndList.
    explicit ARBO_DecisionTree(std::int32_t classCount);
    ARBO_DecisionTree(const ARBO_DecisionTree& other);
    ARBO_DecisionTree& operator=(const ARBO_DecisionTree&) = delete;
    ~ARBO_DecisionTree();

    ARBO_TreeIterator begin() const { return ARBO_TreeIterator(root.get()); }
    ARBO_TreeIterator end() const { return ARBO_TreeIterator(nullptr); }

    // Rebuilds nodeList, the counters, depths, branch indices and the root flag.
    void updateNodeCountAndList();
    // Returns (test nodes, end nodes) of the subtree.
    std::pair<std::int32_t, std::int32_t> countNodes_andUpdateTree(ARBO_TreeNode* node, std::int32_t depth);

    // Class code of the end node the instance reaches, or -1.
    std::int32_t decide(std::span<const std::uint32_t> instance) const;
    // The end node the instance reaches from `start` (the root when none), or none; prints the
    // warning or error line when there is no such node.
    ARBO_TreeNode* getEndNode(std::span<const std::uint32_t> instance, ARBO_TreeNode* start = nullptr) const;

    // Node at a pre-order position, or none (with the error line) for a position outside the tree.
    ARBO_TreeNode* getSubTree(std::int32_t position) const;
    // Replaces the subtree at `position` by a deep copy of `node`'s subtree (which may belong to
    // another tree and is not changed). A bad position leaves the tree as it was; returns false.
    bool mergeSubTree(const ARBO_TreeNode* node, std::int32_t position);
    bool changeNodeValue(std::int32_t newValue, std::int32_t position);

    std::string to_string() const;
    static std::string to_stringRecursive(const ARBO_TreeNode* node);

private:
    ARBO_TreeNode* getPointerOfPosition(std::int32_t position) const;
};

inline std::pair<std::int32_t, std::int32_t> operator+(std::pair<std::int32_t, std::int32_t> a,
                                                       std::pair<std::int32_t, std::int32_t> b) {
    return {a.first + b.first, a.second + b.second};
}
