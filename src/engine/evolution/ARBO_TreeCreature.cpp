#include "engine/evolution/ARBO_TreeCreature.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "engine/evolution/ARBO_BitsetScorer.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_TreeShape.hpp"
#include "engine/util/ARBO_Random.hpp"

ARBO_SharedScope::ARBO_SharedScope() {
    static const auto none = std::make_shared<const AttributeScope>();
    values_ = none;
}

namespace {
AttributeScope withoutClass(const AttributeScope& fullScope) {
    return fullScope.empty() ? AttributeScope{} : AttributeScope(fullScope.begin(), fullScope.end() - 1);
}
}  // namespace

ARBO_TreeCreature::ARBO_TreeCreature(const AttributeScope& fullScope)
    : attributeScope(withoutClass(fullScope)), classCount(fullScope.empty() ? 0 : fullScope.back()) {}

ARBO_TreeCreature::ARBO_TreeCreature(const AttributeScope& scopeWithoutClass, std::int32_t classCount_)
    : attributeScope(scopeWithoutClass), classCount(classCount_) {}

ARBO_TreeCreature::ARBO_TreeCreature(ARBO_SharedScope scopeWithoutClass, std::int32_t classCount_)
    : attributeScope(std::move(scopeWithoutClass)), classCount(classCount_) {}

std::unique_ptr<ARBO_TreeCreature> ARBO_TreeCreature::fresh(const ARBO_TreeCreature* model,
                                                            const AttributeScope& fullScope) {
    // Same length and class count is taken as the same scope: within a population every
    // individual descends from the one scope it was built with.
    if (model != nullptr && !fullScope.empty() && model->attributeScope.size() + 1 == fullScope.size() &&
        model->classCount == fullScope.back())
        return std::make_unique<ARBO_TreeCreature>(model->attributeScope, model->classCount);
    return std::make_unique<ARBO_TreeCreature>(fullScope);
}

ARBO_TreeCreature::ARBO_TreeCreature(const ARBO_TreeCreature& other)
    : tree(other.tree ? std::make_unique<ARBO_DecisionTree>(*other.tree) : nullptr),
      attributeScope(other.attributeScope),
      classCount(other.classCount),
      accuracy(other.accuracy),
      fitness(other.fitness),
      deferred(other.deferred ? std::make_unique<ARBO_DeferredChild>(*other.deferred) : nullptr) {}

int ARBO_TreeCreature::random_number(int a, int b, arbo::rng::Generator& generator) {
    return generator.numberBetween(a, b);
}
double ARBO_TreeCreature::random_double(double a, double b, arbo::rng::Generator& generator) {
    return generator.doubleBetween(a, b);
}

void ARBO_TreeCreature::createRandomTree(arbo::rng::Generator& generator) {
    const int m = static_cast<int>(attributeScope.size());
    if (m == 0) {
        // Nothing to test: a single unassigned end node.
        tree = std::make_unique<ARBO_DecisionTree>(classCount);
        tree->root = std::make_unique<ARBO_TreeNode>(nullptr, 0, classCount, -1, -1, true);
        tree->updateNodeCountAndList();
        return;
    }
    const int a = generator.indexBelow(m);
    tree = std::make_unique<ARBO_DecisionTree>(a, attributeScope[static_cast<std::size_t>(a)], classCount);
}

std::unique_ptr<ARBO_TreeNode> ARBO_TreeCreature::createRandomSubTree(ARBO_TreeNode* parent, std::int32_t branch,
                                                                      arbo::rng::Generator& generator) {
    return createSubTree(parent, branch, generator.indexBelow(static_cast<int>(attributeScope.size())));
}

std::unique_ptr<ARBO_TreeNode> ARBO_TreeCreature::createSubTree(ARBO_TreeNode* parent, std::int32_t branch,
                                                                std::int32_t a) const {
    const std::int32_t depth = parent->depth + 1;
    auto node = std::make_unique<ARBO_TreeNode>(parent, depth, classCount, a, branch, false);
    const std::int32_t values = attributeScope.empty() ? 0 : attributeScope[static_cast<std::size_t>(a)];
    for (std::int32_t i = 0; i < values; ++i)
        node->children.push_back(std::make_unique<ARBO_TreeNode>(node.get(), depth + 1, classCount, -1, i, true));
    return node;
}

// The draws are the shape's (ARBO_TreeShape::mutate lists them); the tree takes its edits.
int ARBO_TreeCreature::mutate(float rate, arbo::rng::Generator& generator) {
    if (!tree || !tree->root) return 0;
    ARBO_TreeShape shape(*tree);
    thread_local ARBO_MutationLog log;
    log.clear();
    const int count = shape.mutate(rate, attributeScope.values(), classCount, generator, log);
    applyMutations(log);
    return count;
}

void ARBO_TreeCreature::applyMutations(const ARBO_MutationLog& log) {
    using Kind = ARBO_MutationEdit::Kind;
    try {
        for (const ARBO_MutationEdit& edit : log.edits) {
            ARBO_TreeNode& c = *tree->nodeList[static_cast<std::size_t>(edit.position)];
            switch (edit.kind) {
                case Kind::collapse: collapse(c, edit.position); break;
                case Kind::grow: grow(c, edit.position, edit.a, edit.b); break;
                case Kind::hoist: hoist(c, edit.position, edit.a); break;
                case Kind::changeAttribute:
                    changeAttribute(c, edit.position, edit.a, std::span(log.extras).subspan(edit.first, edit.count));
                    break;
            }
        }
    } catch (...) {
        // An edit cut short (no memory) may have given block nodes storage of their own: the
        // bookkeeping of a finished edit frees it with the tree.
        tree->updateNodeCountAndListKeepingScoring();
        throw;
    }
}

void ARBO_TreeCreature::collapse(ARBO_TreeNode& c, std::int32_t position) {
    const auto before = tree->listedSpan(position);
    c.children.clear();
    c.isEndNode = true;
    c.value = 0;
    tree->markRescore(&c);
    tree->relistSubtree(position, before, &c);
}

void ARBO_TreeCreature::grow(ARBO_TreeNode& c, std::int32_t position, std::int32_t child, std::int32_t attribute) {
    const auto before = tree->listedSpan(position);
    if (child < 0) {
        // A childless test node (not made by this engine) grows its first child.
        c.children.push_back(createSubTree(&c, 0, attribute));
        tree->markRescore(c.children.back().get());
    } else {
        const auto j = static_cast<std::size_t>(child);
        // Made before the old child goes: no memory for it leaves the tree whole.
        ARBO_NodePtr grown = createSubTree(&c, child, attribute);
        c.children[j] = std::move(grown);
        tree->markRescore(c.children[j].get());
    }
    tree->relistSubtree(position, before, &c);
}

void ARBO_TreeCreature::hoist(ARBO_TreeNode& c, std::int32_t position, std::int32_t testChild) {
    const auto before = tree->listedSpan(position);
    std::int32_t seen = -1;
    std::size_t hPos = 0;
    for (std::size_t i = 0; i < c.children.size() && seen < testChild; ++i)
        if (!c.children[i]->isEndNode && ++seen == testChild) hPos = static_cast<std::size_t>(c.children[i]->branchIndex);
    ARBO_TreeNode* p = c.parent;
    const std::int32_t place = c.branchIndex;
    c.children.reserve(c.children.size());  // a list of its own first, so that erase needs no memory
    ARBO_NodePtr h = std::move(c.children[hPos]);
    c.children.erase(c.children.begin() + static_cast<std::ptrdiff_t>(hPos));
    h->parent = p;
    h->branchIndex = place;
    ARBO_TreeNode* lifted = h.get();
    p->children[static_cast<std::size_t>(place)] = std::move(h);  // frees c and its other children
    tree->markRescore(lifted);
    tree->relistSubtree(position, before, lifted);
}

void ARBO_TreeCreature::changeAttribute(ARBO_TreeNode& c, std::int32_t position, std::int32_t next,
                                        std::span<const std::int32_t> extras) {
    const auto before = tree->listedSpan(position);
    const std::int32_t wanted = attributeScope[static_cast<std::size_t>(next)];
    bool changed = false;
    for (const std::int32_t extra : extras) {
        if (static_cast<std::int32_t>(c.children.size()) > wanted) {
            c.children.erase(c.children.begin() + extra);
        } else {
            const auto branch = static_cast<std::int32_t>(c.children.size());
            c.children.push_back(std::make_unique<ARBO_TreeNode>(&c, c.depth + 1, classCount, extra, branch, true));
        }
        changed = true;
    }
    if (changed) tree->relistSubtree(position, before, &c);
    c.value = next;
    tree->markRescore(&c);
}

std::pair<std::unique_ptr<ARBO_TreeCreature>, std::unique_ptr<ARBO_TreeCreature>> ARBO_TreeCreature::crossover(
    std::pair<const ARBO_TreeCreature*, const ARBO_TreeCreature*> parents, float rate,
    const AttributeScope& fullScope, arbo::rng::Generator& generator) {
    // Draws: r uniform in [0, 1]; on a swap, the position in parent 1, then in parent 2. Each
    // child is built in one pass: a copy of its parent with the other parent's subtree in place.
    const ARBO_DecisionTree& t1 = *parents.first->tree;
    const ARBO_DecisionTree& t2 = *parents.second->tree;
    auto child1 = fresh(parents.first, fullScope);
    auto child2 = fresh(parents.second, fullScope);
    const double r = generator.uniform01();
    if (static_cast<double>(rate) > r) {
        const int pos1 = generator.indexBelow(t1.size);
        const ARBO_TreeNode* sub1 = t1.getSubTree(pos1);
        const int pos2 = generator.indexBelow(t2.size);
        const ARBO_TreeNode* sub2 = t2.getSubTree(pos2);
        if (sub1 != nullptr && sub2 != nullptr) {
            child1->tree = std::make_unique<ARBO_DecisionTree>(t1, pos1, t2, pos2);
            child2->tree = std::make_unique<ARBO_DecisionTree>(t2, pos2, t1, pos1);
        } else {
            child1->tree = std::make_unique<ARBO_DecisionTree>(t1);
            child2->tree = std::make_unique<ARBO_DecisionTree>(t2);
            child1->tree->mergeSubTree(sub2, pos1);
            child2->tree->mergeSubTree(sub1, pos2);
        }
    }
    if (!child1->tree) child1->tree = std::make_unique<ARBO_DecisionTree>(ARBO_DecisionTree::KeepScoring{}, t1);
    if (!child2->tree) child2->tree = std::make_unique<ARBO_DecisionTree>(ARBO_DecisionTree::KeepScoring{}, t2);
    return {std::move(child1), std::move(child2)};
}

namespace {
// Majority class of an end node's tallies: the first largest, class 0 when all are 0.
std::pair<std::int32_t, std::int32_t> majority(const ARBO_Tallies& tallies) {
    std::int32_t best = 0, slot = 0;
    for (std::size_t s = 0; s < tallies.size(); ++s)
        if (tallies[s] > best) {
            best = tallies[s];
            slot = static_cast<std::int32_t>(s);
        }
    return {slot, best};
}
}  // namespace

float ARBO_sizeWeightedFitness(std::int32_t accuracy, std::int32_t size, std::int32_t rowCount,
                               std::int32_t sizeWeight) {
    const float penalty = static_cast<float>(size) / static_cast<float>(sizeWeight);
    const float share = (static_cast<float>(accuracy) - penalty) / static_cast<float>(rowCount);
    const float f = share - static_cast<float>(size == 1 ? 1 : 0);
    return static_cast<double>(f) >= 0.0001 ? f : 0.0001f;
}

void ARBO_TreeCreature::finishFitness(std::int32_t rowCount, std::int32_t sizeWeight) {
    fitness = ARBO_sizeWeightedFitness(accuracy, tree->size, rowCount, sizeWeight);
}

// Walks every non-empty row to its end node and calls visit(row, end node, first time reached);
// rows that reach none are skipped. Returns the reached end nodes in the order first reached.
template <typename Visit>
std::vector<ARBO_TreeNode*> ARBO_TreeCreature::routeRows(const DataRows& rows, Visit visit) const {
    std::unordered_set<ARBO_TreeNode*> reached;
    std::vector<ARBO_TreeNode*> order;
    for (const Instance& row : rows) {
        if (row.empty()) continue;
        ARBO_TreeNode* e = tree->getEndNode(row);
        if (e == nullptr) continue;
        const bool first = reached.insert(e).second;
        if (first) order.push_back(e);
        visit(row, e, first);
    }
    return order;
}

// Each reached end node is tallied afresh: tallies left by a traffic pass or by pruning must not
// count as rows of this scoring.
void ARBO_TreeCreature::assignFitness(const DataRows& rows, std::int32_t sizeWeight) {
    accuracy = 0;
    fitness = 0.0f;
    if (!tree || !tree->root) return;
    tree->forgetScoring();
    const std::vector<ARBO_TreeNode*> order = routeRows(rows, [](const Instance& row, ARBO_TreeNode* e, bool first) {
        if (first) e->clearEndNodeAccuracies();
        const std::uint32_t cls = row.back();
        if (cls < e->endNodeAccuracies.size()) ++e->endNodeAccuracies[cls];
    });
    for (ARBO_TreeNode* e : order) {
        const auto [slot, best] = majority(e->endNodeAccuracies);
        e->value = slot;
        accuracy += best;
        e->clearEndNodeAccuracies();
    }
    finishFitness(static_cast<std::int32_t>(rows.size()), sizeWeight);
}


void ARBO_TreeCreature::assignFitness(const ARBO_RowBitsets& rows, std::int32_t sizeWeight) {
    accuracy = 0;
    fitness = 0.0f;
    if (!tree || !tree->root) return;
    thread_local std::vector<std::size_t> strayRows;
    // Under the stamp of these bitsets only what changed since the last scoring is visited.
    const bool whole = tree->scoringStamp() == 0 || tree->scoringStamp() != rows.stamp();
    const ARBO_BitsetScore score = ARBO_scoreOnBitsets(*tree->root, rows, whole, strayRows);
    accuracy = score.accuracy;
    // Stray rows are reported at every scoring, so their trees are always scored whole.
    if (score.anyRows && strayRows.empty() && tree->listsEveryNode()) tree->setScoringStamp(rows.stamp());
    else tree->forgetScoring();
    // Rows that reach no end node: the per-row walk reports them, in row order.
    if (!strayRows.empty()) {
        std::sort(strayRows.begin(), strayRows.end());
        for (std::size_t r : strayRows) tree->getEndNode(rows.rows()[r]);
    }
    finishFitness(static_cast<std::int32_t>(rows.rowCount()), sizeWeight);
}

void ARBO_TreeCreature::determineEndNodeAccuraciesAndTreeTraffic(const DataRows& rows) {
    if (!tree || !tree->root) return;
    tree->forgetScoring();  // the tallies it leaves are not the scoring's
    for (ARBO_TreeIterator it = tree->begin(); it != tree->end(); ++it) {
        it.current->traffic = 0;
        it.current->clearEndNodeAccuracies();
    }
    fitness = 0.0f;
    const std::vector<ARBO_TreeNode*> order = routeRows(rows, [](const Instance& row, ARBO_TreeNode* e, bool) {
        if (static_cast<std::int64_t>(row.back()) == e->value && !e->endNodeAccuracies.empty())
            ++e->endNodeAccuracies[0];
        ++e->traffic;
    });
    for (ARBO_TreeNode* e : order) assignAccuracyUpToRoot(e);
}

void ARBO_TreeCreature::assignAccuracyUpToRoot(ARBO_TreeNode* endNode) {
    std::int32_t best = 0;
    for (std::int32_t tally : endNode->endNodeAccuracies) best = std::max(best, tally);
    const std::int32_t traffic = endNode->traffic;
    for (ARBO_TreeNode* node = endNode->parent; node != nullptr; node = node->parent) {
        if (!node->endNodeAccuracies.empty()) node->endNodeAccuracies[0] += best;
        node->traffic += traffic;
        if (node->isRoot) break;
    }
}

std::string ARBO_TreeCreature::to_string() const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(fitness));
    return "Fitness: " + std::string(buffer) + " Accuracy: " + std::to_string(accuracy) +
           " Size: " + std::to_string(tree ? tree->size : deferred ? deferred->size : 0);
}
