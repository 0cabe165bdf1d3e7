/*
 * Turns trees into flat records and back, so that individuals leaving the population can drop
 * their trees and still regain them. Packing encodes each tree into its own slot, on the pool's
 * threads where there are several, and only then frees the trees whose slots got an owner. That
 * owner pointer is the state everything turns on: freeing, unpacking and counting skip slots
 * without one. Successive packs append after the slots in use until an unpack or a clear starts
 * again from the first.
 */
#include "engine/evolution/ARBO_CompactIndividuals.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/evolution/ARBO_ScoringPool.hpp"

// ---- ARBO_CompactTree ------------------------------------------------------------------------

namespace {
// Whether a node is as made: no traffic, `Tallies` zero tallies (a fixed count, so that the
// compiler checks them in one go; 0 for the count `tallies`), and a root flag only on the root.
template <std::size_t Tallies>
bool fresh(const ARBO_TreeNode& node, bool root, std::size_t tallies) {
    const ARBO_Tallies& t = node.endNodeAccuracies;
    const std::size_t n = Tallies != 0 ? Tallies : tallies;
    // The size is compared before any tally is read, since the loop below reads n of them whatever
    // the vector holds.
    if (t.size() != n || node.isRoot != root) return false;
    const std::int32_t* const d = t.data();
    // Or-ing keeps every set bit, so values that would cancel in a sum, such as 2 and -2, still
    // leave it nonzero.
    std::int32_t any = node.traffic;
    for (std::size_t k = 0; k < n; ++k) any |= d[k];
    return any == 0;
}
}  // namespace

template <std::size_t Tallies>
bool ARBO_CompactTree::encodeNodes(ARBO_TreeNode* const* list, std::size_t n, std::size_t tallies) {
    Node* const out = nodes_.data();
    std::size_t links = 0;  // children over all nodes: n - 1 in a list that holds every node once
    for (std::size_t i = 0; i < n; ++i) {
        const ARBO_TreeNode& node = *list[i];
        const std::size_t children = node.children.size();
        links += children;
        // A larger child count would lose its top bits in the shift by 2 below.
        if (children > kMaxChildren || (node.isEndNode && children != 0)) return false;
        const bool asMade = fresh<Tallies>(node, i == 0, tallies);
        // A fresh inner node with 2 children gets shape 2 << 2 = 8; an end node with traffic gets
        // 1 | 2 = 3 and a side entry in others_.
        out[i] = {node.value,
                  static_cast<std::uint32_t>(children) << 2 | (node.isEndNode ? kEnd : 0u) | (asMade ? 0u : kOther),
                  node.scoredCorrect()};
        if (!asMade) {
            // decode walks others_ with one running pointer, so this order and the stored length
            // must match its reads. With 3 tallies the entry takes 6 integers.
            const ARBO_Tallies& t = node.endNodeAccuracies;
            others_.push_back(node.traffic);
            others_.push_back(node.isRoot ? 1 : 0);
            others_.push_back(static_cast<std::int32_t>(t.size()));
            others_.insert(others_.end(), t.begin(), t.end());
        }
    }
    // Each node but the root is the child of one other, so a full list of 5 nodes has 4 links; any
    // other sum means that list and tree disagree.
    return links + 1 == n;
}

bool ARBO_CompactTree::encode(const ARBO_DecisionTree& tree) {
    nodes_.clear();
    others_.clear();
    // The root has to come first, because decode takes record 0 as the root.
    if (!tree.root || !tree.listsEveryNode() || tree.nodeList.empty() || tree.nodeList.front() != tree.root.get())
        return false;
    const std::size_t n = tree.nodeList.size();
    const std::size_t tallies = tree.classCount > 0 ? static_cast<std::size_t>(tree.classCount) : 0;
    nodes_.resize(n);
    ARBO_TreeNode* const* const list = tree.nodeList.data();
    bool fits = false;
    // The cases differ only in how the tally loop is compiled; other counts, 0 included, go
    // through the runtime length.
    switch (tallies) {
        case 2: fits = encodeNodes<2>(list, n, tallies); break;
        case 3: fits = encodeNodes<3>(list, n, tallies); break;
        case 4: fits = encodeNodes<4>(list, n, tallies); break;
        case 5: fits = encodeNodes<5>(list, n, tallies); break;
        default: fits = encodeNodes<0>(list, n, tallies); break;
    }
    // A refusal can come halfway through the list, and leftover records would make empty() false
    // and let decode build from them.
    if (!fits) {
        nodes_.clear();
        others_.clear();
        return false;
    }
    classCount_ = tree.classCount;
    rootBranch_ = tree.root->branchIndex;
    stamp_ = tree.scoringStamp();
    revision_ = tree.revision();
    return true;
}

std::unique_ptr<ARBO_DecisionTree> ARBO_CompactTree::decode() const {
    if (nodes_.empty()) return nullptr;
    ARBO_DecisionTree built(classCount_);
    // The nodes still waiting for children, innermost last, with how many they wait for.
    struct Open {
        ARBO_TreeNode* node;
        std::uint32_t left;
    };
    // Works as a stack: in pre-order, the next record belongs to the innermost node still short of
    // children.
    std::vector<Open> open;
    const std::int32_t* other = others_.data();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& r = nodes_[i];
        ARBO_TreeNode* const parent = open.empty() ? nullptr : open.back().node;
        if (parent == nullptr && i != 0) break;  // not from encode
        // Children arrive in their original order, so the number already attached is the index of
        // this one.
        const auto branch = parent != nullptr ? static_cast<std::int32_t>(parent->children.size()) : rootBranch_;
        auto node = std::make_unique<ARBO_TreeNode>(parent, static_cast<std::int32_t>(open.size()), classCount_,
                                                    r.value, branch, (r.shape & kEnd) != 0);
        node->setScoredCorrect(r.scored);
        node->isRoot = i == 0;
        if ((r.shape & kOther) != 0) {
            node->traffic = other[0];
            node->isRoot = other[1] != 0;
            const auto length = static_cast<std::size_t>(other[2]);
            other += 3;
            node->endNodeAccuracies.assign(length, 0);
            std::copy(other, other + length, node->endNodeAccuracies.data());
            other += length;
        }
        // Taken before the move below empties `node`, as the node may still have to be opened for
        // its own children.
        ARBO_TreeNode* const made = node.get();
        if (parent != nullptr) {
            parent->children.push_back(std::move(node));
            // A parent leaves the stack as its last child arrives, before that child is opened, so
            // later records go to the right node.
            if (--open.back().left == 0) open.pop_back();
        } else {
            built.root = std::move(node);
        }
        if (const std::uint32_t children = r.shape >> 2; children != 0) {
            made->children.reserve(children);
            open.push_back({made, children});
        }
    }
    built.updateNodeCountAndListKeepingScoring();
    // Copied, so that the nodes sit in one block as a bred tree's do.
    auto tree = std::make_unique<ARBO_DecisionTree>(built);
    tree->root->branchIndex = rootBranch_;
    // Stamp and revision are set last and on the returned tree, so neither the list update nor the
    // copy above decides them.
    tree->setScoringStamp(stamp_);
    tree->takeRevision(revision_);
    return tree;
}

std::size_t ARBO_CompactTree::bytes() const {
    return nodes_.capacity() * sizeof(Node) + others_.capacity() * sizeof(std::int32_t);
}

// ---- ARBO_CompactIndividuals -----------------------------------------------------------------

void ARBO_CompactIndividuals::pack(const Individuals& individuals, ARBO_ScoringPool* pool) {
    const std::size_t first = count_;
    // Grows only, which keeps the buffers of old slots, and does so before any encoding, as
    // packOne holds references into the vector.
    if (packed_.size() < first + individuals.size()) packed_.resize(first + individuals.size());
    // clear and unpack only reset the count, so a reused slot may still name an owner from an
    // earlier round.
    for (std::size_t i = 0; i < individuals.size(); ++i) packed_[first + i].owner = nullptr;
    count_ = first + individuals.size();
    // Each call writes to slot first + i alone, so calls on different threads share no record.
    const std::function<void(std::size_t)> packOne = [&](std::size_t i) {
        ARBO_TreeCreature* const individual = individuals[i].get();
        if (individual == nullptr || !individual->tree) return;
        Packed& slot = packed_[first + i];
        try {
            if (!slot.tree.encode(*individual->tree)) return;
        } catch (...) {  // no memory for the record: the tree stays
            return;
        }
        // Set only once the record is complete: this is what lets the loop below free the tree.
        slot.owner = individual;
    };
    if (pool != nullptr && pool->threads() > 1 && individuals.size() > 1) pool->run(individuals.size(), packOne);
    else
        for (std::size_t i = 0; i < individuals.size(); ++i) packOne(i);
    // The packed trees are freed here, on the thread that allocated them: frees spread over the
    // pool only meet in the allocator.
    for (std::size_t i = first; i < count_; ++i)
        if (ARBO_TreeCreature* const individual = packed_[i].owner) {
            individual->tree.reset();
            individual->keptShape = ARBO_KeptShape();  // it described the tree just freed
        }
}

void ARBO_CompactIndividuals::unpack() {
    // All trees first, then all handed out: a failure gives none back and leaves the records.
    std::vector<std::unique_ptr<ARBO_DecisionTree>> trees(count_);
    for (std::size_t i = 0; i < count_; ++i)
        if (packed_[i].owner != nullptr) trees[i] = packed_[i].tree.decode();
    // Only pointers move here; whatever can run out of memory happened in the decoding above.
    for (std::size_t i = 0; i < count_; ++i)
        if (packed_[i].owner != nullptr) packed_[i].owner->tree = std::move(trees[i]);
    count_ = 0;
}

std::size_t ARBO_CompactIndividuals::size() const {
    return static_cast<std::size_t>(std::count_if(packed_.begin(), packed_.begin() + static_cast<std::ptrdiff_t>(count_),
                                                  [](const Packed& p) { return p.owner != nullptr; }));
}

// Goes over all slots, not just the first count_, because those out of use keep their buffers too.
std::size_t ARBO_CompactIndividuals::bytes() const {
    std::size_t total = 0;
    for (const Packed& p : packed_) total += p.tree.bytes();
    return total;
}
