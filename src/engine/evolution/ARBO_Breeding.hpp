#pragma once
// Breeding a generation in two steps: every draw first, on one thread, over tree shapes (a few
// bytes a node); then the copying, mutating and scoring of each child, which draw nothing new,
// on as many threads as there are. A child's mutation is simulated on its shape while its draws
// are recorded, and the real mutation replays them on the real tree: the same numbers, in the
// same order, so the run is the one bred child by child.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Types.hpp"

// A tree in pre-order as mutation sees it: per node the tested attribute (or class), the child
// count and whether it is an end node.
class ARBO_TreeShape {
public:
    using Node = ARBO_ShapeNode;

    ARBO_TreeShape() = default;
    // Only for trees whose nodeList holds every node (listsEveryNode).
    explicit ARBO_TreeShape(const ARBO_DecisionTree& tree);
    explicit ARBO_TreeShape(std::vector<Node> nodes);
    // The nodes, for keeping with the tree (ARBO_DecisionTree::keepShape); the shape is empty after.
    std::vector<Node> release() { tests_ = 0; return std::exchange(nodes_, {}); }
    // `base` with `donor`'s subtree at `donorPosition` in place of its own at `position`.
    ARBO_TreeShape(const ARBO_TreeShape& base, std::int32_t position, const ARBO_TreeShape& donor,
                   std::int32_t donorPosition);

    std::int32_t size() const { return static_cast<std::int32_t>(nodes_.size()); }
    std::int32_t tests() const { return tests_; }
    const std::vector<Node>& nodes() const { return nodes_; }

    // The draws and changes of ARBO_TreeCreature::mutate on a tree of this shape, made here;
    // returns the number of mutations.
    int mutate(float rate, const std::vector<std::int32_t>& scope, std::int32_t classCount);

private:
    // One past the last node of the subtree at `position`.
    std::size_t subtreeEnd(std::size_t position) const;
    // Positions of the children of the node at `position`.
    void childStarts(std::size_t position, std::vector<std::size_t>& starts) const;
    // Replaces nodes [from, to) by `with`, keeping the test count.
    void splice(std::size_t from, std::size_t to, const std::vector<Node>& with);
    void erase(std::size_t from, std::size_t to);
    void collapse(std::size_t at);
    void hoistOrGrow(std::size_t at, const std::vector<std::int32_t>& scope);
    void changeAttribute(std::size_t at, const std::vector<std::int32_t>& scope, std::int32_t classCount);
    // A random one-test subtree (one draw: its attribute), as createRandomSubTree makes it.
    std::vector<Node> randomSubTree(const std::vector<std::int32_t>& scope) const;

    std::vector<Node> nodes_;
    std::int32_t tests_ = 0;
};
