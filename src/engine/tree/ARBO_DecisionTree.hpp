#pragma once
// The tree model shared by every learner: nodes, trees, pre-order iteration, classification,
// addressing and replacing subtrees, and the text form.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Per-class tallies of a node. Class counts are small, so up to five tallies live inside the
// node and copying a tree allocates nothing for them; longer ones go to the heap, their address
// kept in the inline room and their count ahead of them there. 21 bytes: a node keeps its flags
// in the three that round them up to the alignment, and fits in 64.
class ARBO_Tallies {
public:
    using value_type = std::int32_t;
    using iterator = std::int32_t*;
    using const_iterator = const std::int32_t*;

    ARBO_Tallies() = default;
    ARBO_Tallies(std::size_t n, std::int32_t value) { assign(n, value); }
    ARBO_Tallies(std::initializer_list<std::int32_t> values) { assignRange(values.begin(), values.size()); }
    ARBO_Tallies(const std::vector<std::int32_t>& values) { assignRange(values.data(), values.size()); }
    // Inline tallies are copied whole, in a fixed number of bytes: no call, no loop.
    ARBO_Tallies(const ARBO_Tallies& other) {
        if (other.onHeap()) assignRange(other.heap(), other.size());
        else {
            std::memcpy(inline_, other.inline_, sizeof inline_);
            size_ = other.size_;
        }
    }
    ARBO_Tallies& operator=(const ARBO_Tallies& other) {
        if (this != &other) assignRange(other.data(), other.size());
        return *this;
    }
    ~ARBO_Tallies() { release(); }

    void assign(std::size_t n, std::int32_t value) {
        reserveExactly(n);
        std::fill(data(), data() + n, value);
    }
    std::size_t size() const { return onHeap() ? heapCount() : size_; }
    bool empty() const { return size_ == 0; }
    std::int32_t* data() { return onHeap() ? heap() : inline_; }
    const std::int32_t* data() const { return onHeap() ? heap() : inline_; }
    std::int32_t& operator[](std::size_t i) { return data()[i]; }
    std::int32_t operator[](std::size_t i) const { return data()[i]; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }

    // Storage of its own, beyond the inline tallies.
    bool onHeap() const { return size_ == kOnHeap; }

    friend bool operator==(const ARBO_Tallies& a, const ARBO_Tallies& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    friend class ARBO_DecisionTree;  // gives byte copies of nodes tallies of their own
    static constexpr std::size_t kInline = 5;
    static constexpr std::uint8_t kOnHeap = 0xff;  // size_ of heap tallies: the count is on the heap
    // The heap tallies' address, in the inline room (bytes, so that no alignment is assumed);
    // their count is the entry before them.
    std::int32_t* heap() const {
        std::int32_t* p;
        std::memcpy(&p, inline_, sizeof p);
        return p;
    }
    std::size_t heapCount() const { return static_cast<std::uint32_t>(heap()[-1]); }
    void release() {
        if (onHeap()) std::unique_ptr<std::int32_t[]>{heap() - 1};  // frees the count and the tallies
        size_ = 0;
    }
    void reserveExactly(std::size_t n) {
        if (n == size()) return;
        release();
        if (n > kInline) {
            auto storage = std::make_unique<std::int32_t[]>(n + 1);
            storage[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
            std::int32_t* p = storage.release() + 1;  // owned through heap()
            std::memcpy(inline_, &p, sizeof p);
            size_ = kOnHeap;
        } else {
            size_ = static_cast<std::uint8_t>(n);
        }
    }
    void assignRange(const std::int32_t* values, std::size_t n) {
        reserveExactly(n);
        std::copy(values, values + n, data());
    }
    // Bytes of `source` copied in (they share its heap tallies, if any): tallies of their own,
    // without letting go of the source's.
    void ownAfterBytes(const ARBO_Tallies& source) {
        if (!onHeap()) return;
        size_ = 0;
        assignRange(source.heap(), source.size());
    }

    std::int32_t inline_[kInline] = {};
    std::uint8_t size_ = 0;  // up to kInline, or kOnHeap
};
static_assert(sizeof(ARBO_Tallies) == 24 && alignof(ARBO_Tallies) == 4);

class ARBO_TreeNode;

// Storage for `capacity` objects built in place one after another (`built` of them so far).
// They are destroyed with it only while `destroy` is set: a block whose objects hold nothing of
// their own is freed without touching them.
template <typename T>
struct ARBO_BlockRelease {
    std::size_t capacity = 0;
    std::size_t built = 0;
    bool destroy = true;
    bool ownsStorage = true;  // false: the storage is another block's, freed with it (after this one)
    void operator()(T* objects) const {
        if (destroy) std::destroy_n(objects, built);
        if (ownsStorage) std::allocator<T>{}.deallocate(objects, capacity);
    }
};
template <typename T>
using ARBO_Block = std::unique_ptr<T, ARBO_BlockRelease<T>>;

// Ownership of a link to a node: a node made on its own (std::make_unique) is owned and freed
// with its link; a node stored in its tree's block is only referred to, the block frees it. The
// node itself says which it is, so that a link is one pointer.
struct ARBO_NodeRelease {
    ARBO_NodeRelease() = default;
    ARBO_NodeRelease(std::default_delete<ARBO_TreeNode>) {}  // a std::unique_ptr's node is owned
    void operator()(ARBO_TreeNode* node) const;
};
using ARBO_NodePtr = std::unique_ptr<ARBO_TreeNode, ARBO_NodeRelease>;

// A node's children. In a copied tree the list is a run of the tree's child slots; the first
// edit gives the node a list of its own (the next copy stores everything in one block again),
// which keeps its capacity ahead of its entries. 12 bytes: a node keeps a field in the four
// that round them up to the alignment.
class ARBO_ChildList {
public:
    using value_type = ARBO_NodePtr;
    using iterator = ARBO_NodePtr*;
    using const_iterator = const ARBO_NodePtr*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ARBO_ChildList() = default;
    ARBO_ChildList(const ARBO_ChildList&) = delete;
    ARBO_ChildList& operator=(const ARBO_ChildList&) = delete;
    ~ARBO_ChildList() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ARBO_NodePtr* data() { return data_; }
    const ARBO_NodePtr* data() const { return data_; }
    ARBO_NodePtr& operator[](std::size_t i) { return data_[i]; }
    const ARBO_NodePtr& operator[](std::size_t i) const { return data_[i]; }
    ARBO_NodePtr& front() { return data_[0]; }
    const ARBO_NodePtr& front() const { return data_[0]; }
    ARBO_NodePtr& back() { return data_[size_ - 1]; }
    const ARBO_NodePtr& back() const { return data_[size_ - 1]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    void push_back(ARBO_NodePtr child);
    void reserve(std::size_t n) { own(n); }
    void pop_back();
    iterator erase(const_iterator at);
    // Children in the block stay there, unreachable, until the tree is copied.
    void clear();

private:
    friend class ARBO_DecisionTree;
    // Moves a view into a list of its own with room for `room` children.
    void own(std::size_t room);
    // A view on `n` of the tree's slots; whatever list the node had must be let go first.
    void view(ARBO_NodePtr* run, std::uint32_t n) {
        data_ = n != 0 ? run : nullptr;
        size_ = n;
        owned_ = 0;
    }
    // Frees a list of its own with its entries (the nodes they own go with them).
    void release();
    // A list of its own: `capacity` empty entries after the slot that keeps the capacity.
    static ARBO_NodePtr* allocateList(std::size_t capacity);
    std::size_t capacity() const;  // of a list of its own (every entry made)

    ARBO_NodePtr* data_ = nullptr;  // the tree's slots (a view), or a list of its own
    std::uint32_t size_ : 31 = 0;
    std::uint32_t owned_ : 1 = 0;  // a list of its own; clear while a view
};
static_assert(sizeof(ARBO_ChildList) == 16 && sizeof(std::size_t) == sizeof(ARBO_NodePtr));

// 64 bytes: the child list and the tallies share their last bytes with the fields after them.
class ARBO_TreeNode {
public:
    ARBO_TreeNode* parent = nullptr;                       // not owned; none for the root
    [[no_unique_address]] ARBO_ChildList children;         // child i answers value code i
    std::int32_t traffic = 0;
    [[no_unique_address]] ARBO_Tallies endNodeAccuracies;  // one tally per class code
    bool isEndNode = false;
    bool isRoot = false;

private:
    bool inBlock_ = false;  // its tree's block frees it, not its link (here: the node fits in 64)

public:
    std::int32_t depth = 0;
    std::int32_t value = -1;        // tested attribute, or class code of an end node (-1: none)
    std::int32_t branchIndex = -1;  // position in the parent's children

    ARBO_TreeNode() = default;
    // The node is not linked into the parent's children: the caller appends it.
    ARBO_TreeNode(ARBO_TreeNode* parent, std::int32_t depth, std::int32_t tallyLength, std::int32_t value,
                  std::int32_t branchIndex, bool isEndNode);
    // Deep copy into nodes of their own; the copy is unlinked (no parent, branchIndex -1) until
    // the caller links it.
    ARBO_TreeNode(const ARBO_TreeNode& other);
    ARBO_TreeNode& operator=(const ARBO_TreeNode&) = delete;
    ~ARBO_TreeNode();

    void setDepth(std::int32_t d);
    void clearEndNodeAccuracies();

    // A block node: `other`'s values and tallies, linked to `parent`, without children yet.
    struct InBlock {};
    ARBO_TreeNode(InBlock, const ARBO_TreeNode& other, ARBO_TreeNode* parent, std::int32_t depth,
                  std::int32_t branchIndex, bool isRoot);
    // A block node with `other`'s fields, unlinked: the caller sets parent and links.
    ARBO_TreeNode(InBlock, const ARBO_TreeNode& other);

    // Scoring's memo: the rows of this subtree that its end nodes classify correctly, as the
    // tree's last bitset scoring left it, or one of the marks below. It is trusted only while
    // the tree carries that scoring's stamp (ARBO_DecisionTree::scoringStamp).
    static constexpr std::int32_t kRescoreBelow = -1;  // something below changed: visit it again
    static constexpr std::int32_t kRescoreAll = -2;    // the rows reaching it changed: score all of it
    std::int32_t scoredCorrect() const { return scored_; }
    void setScoredCorrect(std::int32_t correct) { scored_ = correct; }

private:
    friend struct ARBO_NodeRelease;
    friend class ARBO_DecisionTree;  // copies nodes as bytes and marks them as its block's
    std::int32_t scored_ = kRescoreAll;
};
static_assert(sizeof(ARBO_TreeNode) == 64);

inline void ARBO_NodeRelease::operator()(ARBO_TreeNode* node) const {
    if (!node->inBlock_) delete node;
}

// A node of a child planned before it is built (ARBO_DecisionTree::buildPlanned): what it tests
// or decides, its child count, whether it is an end node, and where it comes from: a node of the
// crossed tree (the base with the donor's subtree in place), by its position there, or a new one.
struct ARBO_PlannedNode {
    static constexpr std::uint8_t kRescored = 1;  // an edit's node: scored whole, its ancestors visited
    static constexpr std::uint8_t kValueSet = 2;  // `value` replaces the source node's
    static constexpr std::int32_t kNew = -1;

    std::int32_t value;
    std::int32_t children;
    bool end;
    std::uint8_t marks = 0;
    std::int32_t origin = kNew;
};

// The node that follows the subtree of `x` in pre-order, by the links: the next sibling of `x` or
// of its nearest ancestor that has one; none at the end of the tree. A node's place among its
// siblings is its branch index, checked; the siblings are searched only where it is wrong.
inline const ARBO_TreeNode* ARBO_nodeAfterSubtree(const ARBO_TreeNode* x) {
    for (const ARBO_TreeNode* y = x; y->parent != nullptr && !y->isRoot; y = y->parent) {
        const ARBO_ChildList& siblings = y->parent->children;
        auto k = static_cast<std::size_t>(y->branchIndex);
        if (y->branchIndex < 0 || k >= siblings.size() || siblings[k].get() != y)
            k = static_cast<std::size_t>(
                std::find_if(siblings.begin(), siblings.end(), [y](const ARBO_NodePtr& s) { return s.get() == y; }) -
                siblings.begin());
        if (k + 1 < siblings.size()) return siblings[k + 1].get();
    }
    return nullptr;
}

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

// A copied tree keeps its nodes in one block in pre-order, their child links in a second one:
// a copy is two allocations whatever the size, and reads run through memory in order. Nodes
// made on their own (builders, mutation) are linked in as owned nodes and stay where they are
// until the tree is copied. Copying and mergeSubTree build fresh blocks; mergeSubTree thereby
// moves every node of the tree.
class ARBO_DecisionTree {
public:
    ARBO_NodePtr root;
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
    // Takes the nodes as they are (they do not move); `other` is left an empty tree.
    ARBO_DecisionTree(ARBO_DecisionTree&& other) noexcept;
    // A copy of `base` with a copy of `donorTree`'s subtree at `donorPosition` in place of the
    // one at `position`, in one pass: as copying and then mergeSubTree. A bad position gives a
    // plain copy (with the error line).
    ARBO_DecisionTree(const ARBO_DecisionTree& base, std::int32_t position, const ARBO_DecisionTree& donorTree,
                      std::int32_t donorPosition);
    ARBO_DecisionTree& operator=(const ARBO_DecisionTree&) = delete;
    ~ARBO_DecisionTree();

    ARBO_TreeIterator begin() const { return ARBO_TreeIterator(root.get()); }
    ARBO_TreeIterator end() const { return ARBO_TreeIterator(nullptr); }

    // Rebuilds nodeList, the counters, depths, branch indices and the root flag. Every edit of
    // the links ends with it: it also marks the blocks to destroy their nodes when freed, since
    // an edited node may hold a children list of its own.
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
    // another tree, or to this one, and is not changed). A bad position leaves the tree as it
    // was; returns false. Node pointers into this tree are invalid afterwards.
    bool mergeSubTree(const ARBO_TreeNode* node, std::int32_t position);
    bool changeNodeValue(std::int32_t newValue, std::int32_t position);

    // The bitset scoring (ARBO_RowBitsets::stamp) whose memos the nodes hold, 0 for none. A
    // scoring under the same stamp visits only what changed since. Copies start without one,
    // and so does a tree after updateNodeCountAndList, changeNodeValue or mergeSubTree: a tree
    // edited in place by anything but the evolution operators is scored whole again.
    std::uint64_t scoringStamp() const { return scoringStamp_; }
    void setScoringStamp(std::uint64_t stamp) { scoringStamp_ = stamp; }
    void forgetScoring() {
        scoringStamp_ = 0;
        ++edits_;
    }
    // Whether nodeList holds every node (no end node has children).
    bool listsEveryNode() const { return listedWhole_; }
    // Whether the nodes sit in the tree's block in list order, as a copy leaves them (an edit
    // of the links ends that): such a tree is copied by relocation.
    bool sitsInItsBlock() const;
    // Copies an edited tree's nodes into fresh blocks of its own (as a KeepScoring copy would),
    // keeping the tree, its list's storage and its stamp: afterwards it sits in its block.
    void repack();
    // An operator's edit at `node`, which the scoring memos follow: the node is scored whole,
    // its ancestors are visited again. `updateNodeCountAndList` keeps the stamp here.
    void markRescore(ARBO_TreeNode* node);
    void updateNodeCountAndListKeepingScoring();
    // The subtree at a position of nodeList as it stands: how many nodes, how many test nodes.
    struct ListedSpan {
        std::int32_t length = 0;
        std::int32_t tests = 0;
    };
    ListedSpan listedSpan(std::int32_t position) const;
    // updateNodeCountAndListKeepingScoring after an edit inside one subtree: the one listed as
    // `before` at `position`, whose top is now `top`. Only that subtree is walked again; the
    // rest of the list moves up or down as one piece. The whole update serves where the list
    // did not hold every node.
    void relistSubtree(std::int32_t position, ListedSpan before, ARBO_TreeNode* top);
    // Which tree this is (every tree made, copies too, is a new one) and how often it was
    // edited since (the edits that drop the stamp, and the operators' own): what is kept beside
    // a tree about it holds while this is unchanged.
    std::pair<std::uint64_t, std::uint64_t> revision() const { return {id_, edits_}; }
    // An equal tree rebuilt from a record of another takes that tree's revision: it stands in
    // for it (what was kept or planned for it holds for this one).
    void takeRevision(std::pair<std::uint64_t, std::uint64_t> revision) {
        id_ = revision.first;
        edits_ = revision.second;
    }
    // A copy that keeps the stamp (for a crossover without a swap): the copy's memos are the
    // original's.
    struct KeepScoring {};
    ARBO_DecisionTree(KeepScoring, const ARBO_DecisionTree& other);
    // The copy and the crossover copy node by node from the lists, never by relocation: the
    // checked counterparts of the fast forms above, which give the same trees.
    struct PlainCopy {};
    ARBO_DecisionTree(PlainCopy, const ARBO_DecisionTree& other);
    ARBO_DecisionTree(PlainCopy, const ARBO_DecisionTree& base, std::int32_t position,
                      const ARBO_DecisionTree& donorTree, std::int32_t donorPosition);

    // Storage for a tree of n nodes, allocated now: the next copy, crossover copy or planned
    // build of that size into this empty tree takes it, the list too. So a tree can be made
    // ready on one thread and built on another, whose allocator then keeps nothing of it.
    void reserveStorage(std::size_t n);
    // This empty tree made the copy (KeepScoring: keeping the stamp) or the crossover copy that
    // the constructors below make.
    void takeCopy(const ARBO_DecisionTree& other, bool keepScoring);
    void takeCrossover(const ARBO_DecisionTree& base, std::int32_t position, const ARBO_DecisionTree& donorTree,
                       std::int32_t donorPosition);
    // The child that `planned` describes, built straight into fresh blocks from its sources:
    // `base` with `donorTree`'s subtree at `donorPosition` in place of its own at `position` (no
    // donor: `base` alone), then edited as `planned` says; new nodes get `classCount` tallies.
    // The same tree as that crossover copy (or KeepScoring copy) with the edits made and then
    // repacked. False, with this tree unchanged, where a source does not sit in its block or the
    // plan does not fit the sources: then the caller takes the long way.
    bool buildPlanned(const ARBO_DecisionTree& base, std::int32_t position, const ARBO_DecisionTree* donorTree,
                      std::int32_t donorPosition, std::span<const ARBO_PlannedNode> planned,
                      std::int32_t classCount);

    std::string to_string() const;
    static std::string to_stringRecursive(const ARBO_TreeNode* node);

private:
    ARBO_TreeNode* getPointerOfPosition(std::int32_t position) const;
    struct Source {
        const ARBO_TreeNode* node;
        std::int32_t parent;  // index in the new block, -1 for the root
        std::int32_t branch;  // position among the parent's children
        bool listed;          // in nodeList and the counters: not below an end node
    };
    // The new tree in pre-order, gathered before anything is allocated.
    static std::vector<Source>& gathered();
    // By the links, with `donor`'s subtree in place of `target`'s.
    static void gatherWalk(std::vector<Source>& order, const ARBO_TreeNode* top, const ARBO_TreeNode* target,
                           const ARBO_TreeNode* donor);
    // Nodes in the subtree at `position` (nodeList holds every node): from the sibling after it
    // where the tree sits in its block, else by the depths in nodeList (subtreeLengthByDepths,
    // the plain form, which the plain copies take).
    std::int32_t subtreeLength(std::int32_t position) const;
    std::int32_t subtreeLengthByDepths(std::int32_t position) const;
    // A run of another tree's nodeList, its depths shifted by `depthShift`.
    struct Run {
        ARBO_TreeNode* const* nodes;
        std::int32_t count;
        std::int32_t depthShift;
    };
    // Stores the runs' nodes, in that order, in fresh blocks straight from the lists: each
    // node's parent is the last one stored a level up. Only for lists that hold every node.
    // ByBytes: nodes that follow each other in memory are copied as bytes first, then linked;
    // otherwise each is built field by field (the plain form, which the tests compare with).
    template <bool ByBytes>
    void storeRuns(std::initializer_list<Run> runs, std::int32_t donorBranch);
    void copyPlain(const ARBO_DecisionTree& other, bool byBytes);
    void crossPlain(const ARBO_DecisionTree& base, std::int32_t position, const ARBO_DecisionTree& donorTree,
                    std::int32_t donorPosition, bool byBytes);
    // storeRuns for a copy (no donor, position = size) or a crossover, by relocation: each run
    // of nodes that sits in its tree's block in list order is copied as bytes and its links are
    // moved by the distance between the blocks. For an empty tree (as the copies call it).
    // False, with the tree still empty, where a run does not sit so (then storeRuns serves).
    bool relocateRuns(const ARBO_DecisionTree& base, std::int32_t position, std::int32_t removed,
                      const ARBO_DecisionTree* donorTree, std::int32_t donorPosition, std::int32_t donorCount,
                      std::int32_t depthShift, std::int32_t donorBranch);
    // Stores the gathered nodes in fresh blocks, with the root's branch index `rootBranch`.
    void storeGathered(const std::vector<Source>& order, const ARBO_TreeNode* donor, std::int32_t rootBranch);

    // Fresh blocks of n nodes (none built yet) and n - 1 empty child slots, in one allocation:
    // the slots sit after the nodes and their block frees no storage (it goes first: the node
    // block is declared, and kept, before it).
    // Relocation fills every slot itself (`emptySlots` false): they are left unmade, and the slot
    // block counts as built only once the caller says so.
    // Blocks for n nodes come from the storage reserved for them, when there is.
    std::pair<ARBO_Block<ARBO_TreeNode>, ARBO_Block<ARBO_NodePtr>> newBlocks(std::size_t n, bool emptySlots = true);
    // Takes the built blocks, which are freed without destroying their nodes unless some node
    // owns storage (`own`) or the tree is edited; frees the old ones only now, since the donor
    // may have been among them.
    void keepBlocks(ARBO_Block<ARBO_TreeNode> block, ARBO_Block<ARBO_NodePtr> slots, bool own);
    // keepBlocks for blocks whose n nodes, `ends` of them end nodes, nodeList lists in block order.
    void keepListedBlocks(ARBO_Block<ARBO_TreeNode> block, ARBO_Block<ARBO_NodePtr> slots, bool own, std::size_t n,
                          std::int32_t ends);

    ARBO_Block<ARBO_TreeNode> reserved_;  // storage for the next blocks of reservedFor_ nodes
    std::size_t reservedFor_ = 0;
    ARBO_Block<ARBO_TreeNode> block_;  // built once: its nodes never move
    ARBO_Block<ARBO_NodePtr> slots_;
    bool listedWhole_ = false;  // nodeList holds every node: no end node has children
    bool listInBlock_ = false;  // nodeList[i] is block_ + i (as the block builders leave it)
    std::uint64_t scoringStamp_ = 0;
    static std::uint64_t newId();
    std::uint64_t id_ = newId();
    std::uint64_t edits_ = 0;
};

inline std::pair<std::int32_t, std::int32_t> operator+(std::pair<std::int32_t, std::int32_t> a,
                                                       std::pair<std::int32_t, std::int32_t> b) {
    return {a.first + b.first, a.second + b.second};
}
