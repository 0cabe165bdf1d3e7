#pragma once
// Mutation's draws, written once: a tree in pre-order as mutation sees it (a few bytes a node),
// the walk that draws over it and edits it, and the log of those edits. A tree takes the log's
// edits (ARBO_TreeCreature::applyMutations) without drawing, so the draws can be taken on one
// thread and the trees edited on others.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Types.hpp"

// The odds of a test node on a tree of `tests` test nodes: k = tests / rate, saturating (a tiny
// rate would overflow the 32-bit k; the draw is taken in 64 bits). It changes only with `tests`.
inline std::int64_t ARBO_mutationOdds(std::int32_t tests, float rate) {
    const double kd = static_cast<double>(tests) / static_cast<double>(rate);
    if (kd >= 2147483647.0) return 2147483647;
    if (kd > 0.0) return static_cast<std::int64_t>(kd);
    return 0;
}

// One change mutation made at the test node at `position` (pre-order, as the walk met it).
struct ARBO_MutationEdit {
    enum class Kind : std::uint8_t {
        collapse,         // the node becomes an end node of class 0
        grow,             // child `a` (-1: a childless node's first) becomes a stump testing `b`
        hoist,            // the node's `a`-th test child takes its place
        changeAttribute,  // the node tests `a`; `count` extras from `first`: children dropped
                          // (index among the children then) or classes of end nodes added
    };
    Kind kind;
    std::int32_t position;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// The edits of one mutation of one tree, in the order made.
struct ARBO_MutationLog {
    std::vector<ARBO_MutationEdit> edits;
    std::vector<std::int32_t> extras;
    int mutations = 0;  // mutated test nodes (one edit each)
    void clear() {
        edits.clear();
        extras.clear();
        mutations = 0;
    }
};

// A node as mutation sees it: the tested attribute (or class), the child count, whether it is
// an end node; once mutation edits, also where it came from and what the edits did to it, so that
// the child can be built from its sources in one pass.
using ARBO_ShapeNode = ARBO_PlannedNode;

class ARBO_TreeShape;

// The shape of a crossover child before it is copied out: `base` with `donor`'s subtree at
// `donorPosition` in place of its own at `position` (no donor: `base` itself), with the parts'
// bounds, its size and its test nodes (ARBO_TreeShape::crossed works them out).
struct ARBO_CrossedShape {
    const ARBO_TreeShape* base = nullptr;
    std::size_t position = 0, baseRest = 0;  // base [0, position), then base [baseRest, end)
    const ARBO_TreeShape* donor = nullptr;
    std::size_t donorPosition = 0, donorEnd = 0;  // donor [donorPosition, donorEnd) between them
    std::int32_t size = 0, tests = 0;
};

// A tree in pre-order as mutation sees it: per node the tested attribute (or class), the child
// count and whether it is an end node.
class ARBO_TreeShape {
public:
    using Node = ARBO_ShapeNode;

    ARBO_TreeShape() = default;
    // The nodes of the tree's nodeList, in its order (the positions mutation walks).
    explicit ARBO_TreeShape(const ARBO_DecisionTree& tree);
    explicit ARBO_TreeShape(std::vector<Node> nodes);
    // `base` with `donor`'s subtree at `donorPosition` in place of its own at `position`: the
    // shape of the tree crossover builds from them.
    ARBO_TreeShape(const ARBO_TreeShape& base, std::int32_t position, const ARBO_TreeShape& donor,
                   std::int32_t donorPosition);
    explicit ARBO_TreeShape(const ARBO_CrossedShape& crossed);
    // The crossed shape of `base` and `donor` (none: `base` alone), not yet copied.
    static ARBO_CrossedShape crossed(const ARBO_TreeShape& base, std::int32_t position, const ARBO_TreeShape* donor,
                                     std::int32_t donorPosition);

    // Room for n nodes, so that a later read (on another thread) allocates nothing.
    void reserve(std::size_t n) { nodes_.reserve(n); }
    // The shape of `tree`, as the constructor reads it, into this shape's storage.
    void read(const ARBO_DecisionTree& tree);

    std::int32_t size() const { return static_cast<std::int32_t>(nodes_.size()); }
    std::int32_t tests() const { return tests_; }
    const std::vector<Node>& nodes() const { return nodes_; }

    // Mutation (every draw it takes, listed above ARBO_TreeCreature::mutate): walks the test
    // nodes in pre-order, edits this shape and logs each edit; returns the number of mutations.
    // Before the log's first edit each node takes its position as its origin: afterwards the
    // nodes are the plan of the edited tree (ARBO_DecisionTree::buildPlanned).
    // The draws between two edits are taken in a row, one per test node until one mutates; the
    // node is then found by counting test nodes.
    int mutate(float rate, const std::vector<std::int32_t>& scope, std::int32_t classCount,
               arbo::rng::Generator& generator, ARBO_MutationLog& log);
    // The same mutation node by node, drawing as each test node is met: the plain form the tests
    // hold mutate to.
    int mutateNodeByNode(float rate, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                         arbo::rng::Generator& generator, ARBO_MutationLog& log);
    // The same mutation of `crossed`, read where it lies until its first edit: this shape then
    // becomes the crossed one, edited; without an edit it is left empty (the child's shape is
    // copied out later, where that costs less). Draws and edits are mutate's.
    int mutateCrossed(const ARBO_CrossedShape& crossed, float rate, const std::vector<std::int32_t>& scope,
                      std::int32_t classCount, arbo::rng::Generator& generator, ARBO_MutationLog& log);

private:
    // mutate's walk from `start`, before which lie `testsBefore` test nodes; `startMutates`: the
    // test node there has passed its draw.
    int walk(std::size_t start, bool startMutates, std::int32_t testsBefore, float rate,
             const std::vector<std::int32_t>& scope, std::int32_t classCount, arbo::rng::Generator& generator,
             ARBO_MutationLog& log);
    int walkNodeByNode(float rate, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                       arbo::rng::Generator& generator, ARBO_MutationLog& log);
    // One mutation at the test node at `at` (its draw passed): the choice and the edit.
    void mutateAt(std::size_t at, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                  arbo::rng::Generator& generator, ARBO_MutationLog& log);
    // One past the last node of the subtree at `position`; `tests`, when given, takes the
    // subtree's test nodes.
    std::size_t subtreeEnd(std::size_t position, std::int32_t* tests = nullptr) const;
    // Positions of the children of the node at `position`.
    void childStarts(std::size_t position, std::vector<std::size_t>& starts) const;
    // Replaces nodes [from, to) by `with`, keeping the test count.
    void splice(std::size_t from, std::size_t to, const std::vector<Node>& with);
    void erase(std::size_t from, std::size_t to);
    void collapse(std::size_t at, ARBO_MutationLog& log);
    void hoistOrGrow(std::size_t at, const std::vector<std::int32_t>& scope, arbo::rng::Generator& generator,
                     ARBO_MutationLog& log);
    void changeAttribute(std::size_t at, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                         arbo::rng::Generator& generator, ARBO_MutationLog& log);
    // A one-test subtree testing attribute `a`, as ARBO_TreeCreature::createSubTree makes it.
    static std::vector<Node> stump(const std::vector<std::int32_t>& scope, std::int32_t a);

    std::vector<Node> nodes_;
    std::int32_t tests_ = 0;
};

// A shape kept beside its tree from one breeding to the next: it describes the tree only while
// the tree's revision is the one it was kept at (no edit since, the same tree).
class ARBO_KeptShape {
public:
    void keep(ARBO_TreeShape shape, const ARBO_DecisionTree& tree) {
        shape_ = std::move(shape);
        revision_ = tree.revision();
    }
    // The shape kept for `tree` as it is now, or an empty one; nothing is kept after.
    ARBO_TreeShape take(const ARBO_DecisionTree& tree) {
        ARBO_TreeShape shape = std::exchange(shape_, {});
        if (revision_ != tree.revision()) return {};
        return shape;
    }

private:
    ARBO_TreeShape shape_;
    std::pair<std::uint64_t, std::uint64_t> revision_{};
};
