#pragma once
// Individuals that left the population during a generation, with their trees in a compact form
// (12 bytes a node instead of the node itself) until the generation has succeeded: should it
// fail, they are given back their trees exactly as they were.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/evolution/ARBO_Individuals.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"

class ARBO_ScoringPool;

// A tree as a pre-order list of nodes, from which an equal tree is rebuilt: the same shape,
// values, traffic, tallies, root flags, scoring memos, stamp and revision. Depths, branch
// indices, parents and the counters follow from the shape.
class ARBO_CompactTree {
public:
    // Takes `tree` in (the buffers of an earlier tree are reused). False, holding nothing, for a
    // tree whose list misses nodes (an end node with children) or a node of 2^30 children.
    bool encode(const ARBO_DecisionTree& tree);
    // An equal tree, its nodes in one block; none when nothing is held.
    std::unique_ptr<ARBO_DecisionTree> decode() const;
    bool empty() const { return nodes_.empty(); }
    std::size_t nodeCount() const { return nodes_.size(); }
    // Bytes held for trees, capacity included.
    std::size_t bytes() const;

private:
    struct Node {
        std::int32_t value;
        std::uint32_t shape;  // children << 2 | kEnd | kOther
        std::int32_t scored;
    };
    static constexpr std::uint32_t kEnd = 1;
    // Traffic, tallies or root flag other than a fresh node's (0, classCount zeros, only the
    // root): traffic, root flag, tally count and tallies follow in others_.
    static constexpr std::uint32_t kOther = 2;
    static constexpr std::uint32_t kMaxChildren = (1u << 30) - 1;
    // The nodes of the list into nodes_ (sized n) and others_; false where they do not fit.
    template <std::size_t Tallies>
    bool encodeNodes(ARBO_TreeNode* const* list, std::size_t n, std::size_t tallies);

    std::vector<Node> nodes_;
    std::vector<std::int32_t> others_;
    std::int32_t classCount_ = 0;
    std::int32_t rootBranch_ = -1;
    std::uint64_t stamp_ = 0;
    std::pair<std::uint64_t, std::uint64_t> revision_{};  // the rebuilt tree stands in for the recorded one
};

// The individuals adult selection dropped, kept as shells (creature fields, scope) whose trees
// are packed: freed at once, rebuilt by unpack.
class ARBO_CompactIndividuals {
public:
    // Packs the trees of `individuals` (on the pool's threads, when given) and frees them. A tree
    // that cannot be packed (see encode, or no memory for its record) stays as it is.
    void pack(const Individuals& individuals, ARBO_ScoringPool* pool);
    // Forgets the packed tree of every individual `gone(individual)` says is about to be freed.
    template <typename Gone>
    void forget(Gone gone) {
        for (std::size_t i = 0; i < count_; ++i)
            if (packed_[i].owner != nullptr && gone(packed_[i].owner)) packed_[i].owner = nullptr;
    }
    // Gives every packed individual its tree back; then none is held. On a failure (memory) no
    // individual has been given its tree.
    void unpack();
    // Holds none; the buffers stay for the next pack.
    void clear() { count_ = 0; }
    // Individuals whose trees are packed.
    std::size_t size() const;
    // Bytes held for the packed trees, capacity included.
    std::size_t bytes() const;

private:
    struct Packed {
        ARBO_TreeCreature* owner = nullptr;  // not owned; none once forgotten or not packed
        ARBO_CompactTree tree;
    };
    std::vector<Packed> packed_;  // the first count_ in use
    std::size_t count_ = 0;
};
