#pragma once
// One individual of the evolving population: a decision tree with the attribute scope it may
// test, its class count, and its fitness on the training rows.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/evolution/ARBO_TreeShape.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_RowBitsets;
struct ARBO_MutationLog;

// The value count of every attribute an individual may test (class excluded), read-only and
// shared by all the individuals made from one scope: a wide data set holds one copy, not one
// per individual.
class ARBO_SharedScope {
public:
    ARBO_SharedScope();
    explicit ARBO_SharedScope(AttributeScope values)
        : values_(std::make_shared<const AttributeScope>(std::move(values))) {}
    std::size_t size() const { return values_->size(); }
    bool empty() const { return values_->empty(); }
    std::int32_t operator[](std::size_t i) const { return (*values_)[i]; }
    AttributeScope::const_iterator begin() const { return values_->begin(); }
    AttributeScope::const_iterator end() const { return values_->end(); }
    const AttributeScope& values() const { return *values_; }
    friend bool operator==(const ARBO_SharedScope& a, const AttributeScope& b) { return *a.values_ == b; }

private:
    std::shared_ptr<const AttributeScope> values_;
};

class ARBO_TreeCreature;

// A child bred and scored but not yet built (ARBO_breed): the plan to build it from its parents'
// trees as they were when it was bred, which they must still be when it is built
// (ARBO_buildDeferred). Most children of a generation are dropped at the next selection
// without ever being built.
struct ARBO_DeferredChild {
    const ARBO_TreeCreature* base = nullptr;
    const ARBO_TreeCreature* donor = nullptr;  // none: a copy of the base
    std::pair<std::uint64_t, std::uint64_t> baseRevision{}, donorRevision{};
    std::int32_t position = 0, donorPosition = 0;
    ARBO_MutationLog log;  // mutation's edits (none: copied as crossed)
    ARBO_TreeShape shape;  // the edited child's plan, kept with it once built (unedited: room for its shape)
    std::int32_t size = 0;
    std::int32_t accuracy = 0;  // as scored from the plan: the built child must score the same
    bool keepScoring = true;    // the parents' memos serve the built child's scoring
};

class ARBO_TreeCreature {
public:
    // None while the individual is a deferred child.
    std::unique_ptr<ARBO_DecisionTree> tree;
    ARBO_SharedScope attributeScope;  // without the class column; shared by the copies
    std::int32_t classCount = 0;
    std::int32_t accuracy = 0;      // training rows classified correctly at the last scoring
    float fitness = 0.0f;
    // What breeding read of the tree, for the next breeding (copies start without it).
    ARBO_KeptShape keptShape;
    // Set while the tree is not yet built (then `tree` is none; accuracy and fitness are set),
    // and beside the tree built in a generation that may still be undone.
    std::unique_ptr<ARBO_DeferredChild> deferred;

    ARBO_TreeCreature() = default;
    // From a full scope (class column last): the last entry becomes classCount.
    explicit ARBO_TreeCreature(const AttributeScope& fullScope);
    // From a scope without the class column and a class count.
    ARBO_TreeCreature(const AttributeScope& scopeWithoutClass, std::int32_t classCount);
    // The same, sharing the scope.
    ARBO_TreeCreature(ARBO_SharedScope scopeWithoutClass, std::int32_t classCount);
    // A fresh individual (no tree) for `fullScope`: it shares `model`'s scope when that is the
    // same scope (every individual of one population), otherwise it gets its own copy.
    static std::unique_ptr<ARBO_TreeCreature> fresh(const ARBO_TreeCreature* model, const AttributeScope& fullScope);
    ARBO_TreeCreature(const ARBO_TreeCreature& other);
    ARBO_TreeCreature& operator=(const ARBO_TreeCreature&) = delete;

    // Gives a fresh individual a random stump (one draw: the attribute).
    void createRandomTree(arbo::rng::Generator& generator);
    // A random one-test subtree for `parent`'s child position `branch`, not yet linked.
    std::unique_ptr<ARBO_TreeNode> createRandomSubTree(ARBO_TreeNode* parent, std::int32_t branch,
                                                       arbo::rng::Generator& generator);
    // The stump testing attribute `a` for `parent`'s child position `branch`, not yet linked.
    std::unique_ptr<ARBO_TreeNode> createSubTree(ARBO_TreeNode* parent, std::int32_t branch, std::int32_t a) const;
    // Mutates the tree in place; returns the number of mutations.
    int mutate(float rate, arbo::rng::Generator& generator);
    // Makes the edits a mutation of this tree's shape logged (ARBO_TreeShape::mutate); no draws.
    void applyMutations(const ARBO_MutationLog& log);
    // Two new children (the caller owns both) from copies of the parents, with a subtree swap
    // at random positions with probability `rate`. The parents are not changed.
    static std::pair<std::unique_ptr<ARBO_TreeCreature>, std::unique_ptr<ARBO_TreeCreature>> crossover(
        std::pair<const ARBO_TreeCreature*, const ARBO_TreeCreature*> parents, float rate,
        const AttributeScope& fullScope, arbo::rng::Generator& generator);

    // Routes every row, gives each reached end node its majority class, sets accuracy and the
    // size-weighted fitness (never below 0.0001). Rows that reach no end node are skipped.
    void assignFitness(const DataRows& rows, std::int32_t sizeWeight);
    // The same result from the rows' bitsets, in one pass over the tree.
    void assignFitness(const ARBO_RowBitsets& rows, std::int32_t sizeWeight);
    // Fills traffic and tally slot 0 (rows classified correctly) of every node; fitness becomes 0.
    void determineEndNodeAccuraciesAndTreeTraffic(const DataRows& rows);
    // Adds an end node's largest tally and its traffic to all its ancestors.
    static void assignAccuracyUpToRoot(ARBO_TreeNode* endNode);

    float getFitness() const { return fitness; }
    void setFitness(float f) { fitness = f; }
    // "Fitness: 0.795000 Accuracy: 8 Size: 5"
    std::string to_string() const;

    static int random_number(int a, int b, arbo::rng::Generator& generator);
    static double random_double(double a, double b, arbo::rng::Generator& generator);

private:
    // The edits of ARBO_MutationEdit, at the node they name.
    void collapse(ARBO_TreeNode& node, std::int32_t position);
    void grow(ARBO_TreeNode& node, std::int32_t position, std::int32_t child, std::int32_t attribute);
    void hoist(ARBO_TreeNode& node, std::int32_t position, std::int32_t testChild);
    void changeAttribute(ARBO_TreeNode& node, std::int32_t position, std::int32_t next,
                         std::span<const std::int32_t> extras);
    template <typename Visit>
    std::vector<ARBO_TreeNode*> routeRows(const DataRows& rows, Visit visit) const;
    void finishFitness(std::int32_t rowCount, std::int32_t sizeWeight);
};

// The size-weighted fitness of a tree of `size` nodes that classifies `accuracy` of `rowCount`
// rows correctly (never below 0.0001).
float ARBO_sizeWeightedFitness(std::int32_t accuracy, std::int32_t size, std::int32_t rowCount,
                               std::int32_t sizeWeight);
