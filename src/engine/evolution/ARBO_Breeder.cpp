#include "engine/evolution/ARBO_Breeder.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/evolution/ARBO_BitsetScorer.hpp"
#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_ScoringPool.hpp"
#include "engine/evolution/ARBO_TreeShape.hpp"

ARBO_ParentPicker::ARBO_ParentPicker(const ARBO_BreedingInputs& in) : in_(in) {
    const std::int32_t code = in.settings.parentSelection;
    if (code != ARBO_ParentSelectionCode::fitnessProportionate && code != ARBO_ParentSelectionCode::tournament)
        sigma_.emplace(in.adults, static_cast<float>(in.avgFitness), static_cast<float>(in.sdFitness));
}

ARBO_ParentSelection::Parents ARBO_ParentPicker::operator()(arbo::rng::Generator& generator) const {
    const ARBO_PopulationSettings& s = in_.settings;
    if (sigma_) return sigma_->parents(generator);
    if (s.parentSelection == ARBO_ParentSelectionCode::fitnessProportionate)
        return ARBO_ParentSelection::fitness_proportionate(in_.adults, generator);
    return ARBO_ParentSelection::tournament(in_.adults, s.tournamentSize, static_cast<double>(s.epsilon), generator);
}

namespace {

// A child as its plan leaves it: what to copy, the mutation's edits, the shape after them.
struct Plan {
    ARBO_TreeCreature* creature = nullptr;
    const ARBO_TreeCreature* baseParent = nullptr;
    const ARBO_TreeCreature* donorParent = nullptr;
    const ARBO_DecisionTree* base = nullptr;   // none: a fresh stump, only scored
    const ARBO_DecisionTree* donor = nullptr;  // none: a copy of the base
    std::int32_t position = 0, donorPosition = 0;
    ARBO_MutationLog log;
    ARBO_CrossedShape crossed;  // the child's shape before mutation, read from its parents' shapes
    ARBO_TreeShape shape;       // kept beside the child's tree: copied out of `crossed` when unedited and built
    // The child's tree, empty, with its storage: allocated where the plans are drawn, so that
    // the threads that make the children keep no memory of their own, and the trees are freed
    // where they were allocated. None for a child to be deferred.
    std::unique_ptr<ARBO_DecisionTree> tree;
    // Made where the plans are drawn for a child that may be deferred, for the same reason: its
    // record once it is scored from its plan.
    std::unique_ptr<ARBO_DeferredChild> deferred;
};

// The child copied from its parents, then edited (the counterpart of buildPlanned, and the way
// for parents that do not sit in their blocks, as the first stumps do).
void makeTheLongWay(Plan& c) {
    ARBO_TreeCreature& child = *c.creature;
    child.tree = c.donor != nullptr
                     ? std::make_unique<ARBO_DecisionTree>(*c.base, c.position, *c.donor, c.donorPosition)
                     : std::make_unique<ARBO_DecisionTree>(ARBO_DecisionTree::KeepScoring{}, *c.base);
    child.applyMutations(c.log);
    // An edited child is copied into one block again while it is still in the cache: its own
    // copies are then relocations, and freeing it reads none of its nodes.
    child.tree->repack();
}

// The accuracy the planned child would score once built, read from its parents, or none where
// it must be built to be scored.
std::optional<std::int32_t> scorePlanned(const Plan& c, bool incremental, const ARBO_RowBitsets& rows) {
    const ARBO_DecisionTree& base = *c.base;
    if (!base.root) return std::nullopt;
    const bool whole = !incremental || base.scoringStamp() == 0 || base.scoringStamp() != rows.stamp();
    if (c.log.edits.empty()) {
        if (c.donor == nullptr) return ARBO_scoreCrossedOnBitsets(*base.root, nullptr, nullptr, rows, whole);
        return ARBO_scoreCrossedOnBitsets(*base.root, base.nodeList[static_cast<std::size_t>(c.position)],
                                          c.donor->nodeList[static_cast<std::size_t>(c.donorPosition)], rows, whole);
    }
    const ARBO_CrossedShape& x = c.crossed;
    ARBO_CrossedSources crossed;
    crossed.base = base.nodeList.data();
    crossed.baseCount = base.nodeList.size();
    crossed.position = x.position;
    crossed.baseRest = x.baseRest;
    crossed.size = x.size;
    if (c.donor != nullptr) {
        crossed.donor = c.donor->nodeList.data();
        crossed.donorCount = c.donor->nodeList.size();
        crossed.donorPosition = x.donorPosition;
        crossed.donated = x.donorEnd - x.donorPosition;
        crossed.top = static_cast<std::int32_t>(x.position);
    }
    return ARBO_scorePlannedOnBitsets(c.shape.nodes(), crossed, base.classCount, rows, whole);
}

// Leaves the planned child unbuilt, scored from its plan; false where it must be built.
bool defer(Plan& c, const ARBO_PopulationSettings& settings, const ARBO_RowBitsets& rows) {
    const std::optional<std::int32_t> accuracy = scorePlanned(c, settings.incrementalScoring, rows);
    if (!accuracy) return false;
    ARBO_TreeCreature& child = *c.creature;
    std::unique_ptr<ARBO_DeferredChild> later = std::move(c.deferred);
    later->base = c.baseParent;
    later->donor = c.donorParent;
    later->baseRevision = c.base->revision();
    if (c.donor != nullptr) later->donorRevision = c.donor->revision();
    later->position = c.position;
    later->donorPosition = c.donorPosition;
    later->size = c.log.edits.empty() ? c.crossed.size : c.shape.size();
    later->accuracy = *accuracy;
    later->keepScoring = settings.incrementalScoring;
    later->log = std::move(c.log);
    later->shape = std::move(c.shape);
    child.accuracy = *accuracy;
    child.fitness = ARBO_sizeWeightedFitness(*accuracy, later->size, static_cast<std::int32_t>(rows.rowCount()),
                                             settings.sizeWeight);
    child.deferred = std::move(later);
    return true;
}

// Copies and edits the planned child into its tree (storage made ready, or not); the child
// takes it. Draws nothing.
void build(Plan& c) {
    ARBO_TreeCreature& child = *c.creature;
    if (!c.tree) c.tree = std::make_unique<ARBO_DecisionTree>(c.base->classCount);
    ARBO_DecisionTree& tree = *c.tree;
    bool made = true;
    if (!c.log.edits.empty()) {
        // A mutated child straight from its parents and the mutated shape: one pass, and the
        // child sits in one block.
        made = tree.buildPlanned(*c.base, c.position, c.donor, c.donorPosition, c.shape.nodes(), child.classCount);
    } else if (c.donor != nullptr) {
        tree.takeCrossover(*c.base, c.position, *c.donor, c.donorPosition);
    } else {
        tree.takeCopy(*c.base, true);
    }
    if (made) child.tree = std::move(c.tree);
    else makeTheLongWay(c);
}

// Scores one planned child, and copies and edits it unless it is deferred; draws nothing.
void make(Plan& c, const ARBO_PopulationSettings& settings, const ARBO_RowBitsets& rows) {
    ARBO_TreeCreature& child = *c.creature;
    if (c.deferred && defer(c, settings, rows)) return;
    if (c.base != nullptr) build(c);
    if (!settings.incrementalScoring) child.tree->forgetScoring();
    child.assignFitness(rows, settings.sizeWeight);
    if (c.base != nullptr) {
        if (c.log.edits.empty()) c.shape = ARBO_TreeShape(c.crossed);
        child.keptShape.keep(std::move(c.shape), *child.tree);
    }
}

}  // namespace

ARBO_Offspring ARBO_breed(const ARBO_BreedingInputs& in, arbo::rng::Generator& generator, ARBO_ScoringPool* pool) {
    const Individuals& adults = in.adults;
    const ARBO_PopulationSettings& settings = in.settings;
    ARBO_Offspring out;
    if (adults.empty() || in.count == 0) return out;
    const bool threaded = pool != nullptr && pool->threads() > 1;

    // The adults' shapes: the one kept with each tree since it was bred, or one read from the
    // tree (the first time, or after an edit from outside).
    std::vector<ARBO_TreeShape> shapes(adults.size());
    std::unordered_map<const ARBO_TreeCreature*, std::size_t> shapeOf;
    std::vector<std::size_t> unshaped;
    for (std::size_t i = 0; i < adults.size(); ++i) {
        shapeOf.emplace(adults[i].get(), i);
        const ARBO_DecisionTree& tree = *adults[i]->tree;
        shapes[i] = adults[i]->keptShape.take(tree);
        if (shapes[i].size() != tree.size || shapes[i].tests() != tree.testNodeCount) unshaped.push_back(i);
    }
    const auto readShape = [&](std::size_t k) { shapes[unshaped[k]] = ARBO_TreeShape(*adults[unshaped[k]]->tree); };
    if (threaded) pool->run(unshaped.size(), readShape);
    else
        for (std::size_t k = 0; k < unshaped.size(); ++k) readShape(k);

    const ARBO_ParentPicker pickParents(in);

    // Pairs until the count: known before the first pair is drawn.
    const std::size_t count = (in.count + 1) / 2 * 2;
    std::vector<Plan> plans(count);
    out.children.reserve(count + 1);

    // Draws, per pair: the parents; r uniform in [0, 1] and, on a swap, the position in parent
    // 1, then in parent 2; the mutation of child 1, then of child 2; then, per child over the
    // size limit, the attribute of the stump that replaces it.
    const auto planPair = [&](std::size_t k) {
        const auto parents = pickParents(generator);
        const ARBO_TreeShape& shape1 = shapes[shapeOf.at(parents.first)];
        const ARBO_TreeShape& shape2 = shapes[shapeOf.at(parents.second)];
        std::unique_ptr<ARBO_TreeCreature> made[2] = {ARBO_TreeCreature::fresh(parents.first, in.fullScope),
                                                      ARBO_TreeCreature::fresh(parents.second, in.fullScope)};
        Plan* pair = &plans[k];
        pair[0].base = parents.first->tree.get();
        pair[1].base = parents.second->tree.get();
        pair[0].baseParent = parents.first;
        pair[1].baseParent = parents.second;
        const double r = generator.uniform01();
        if (static_cast<double>(settings.crossoverRate) > r) {
            const std::int32_t pos1 = generator.indexBelow(shape1.size());
            const std::int32_t pos2 = generator.indexBelow(shape2.size());
            pair[0].donor = parents.second->tree.get();
            pair[0].donorParent = parents.second;
            pair[1].donorParent = parents.first;
            pair[0].position = pos1;
            pair[0].donorPosition = pos2;
            pair[1].donor = parents.first->tree.get();
            pair[1].position = pos2;
            pair[1].donorPosition = pos1;
            pair[0].crossed = ARBO_TreeShape::crossed(shape1, pos1, &shape2, pos2);
            pair[1].crossed = ARBO_TreeShape::crossed(shape2, pos2, &shape1, pos1);
        } else {
            pair[0].crossed = ARBO_TreeShape::crossed(shape1, 0, nullptr, 0);
            pair[1].crossed = ARBO_TreeShape::crossed(shape2, 0, nullptr, 0);
        }
        // Each child's shape is copied out of its parents' only at its first edit.
        std::int32_t sizes[2];
        for (int i = 0; i < 2; ++i) {
            out.mutations += pair[i].shape.mutateCrossed(pair[i].crossed, settings.mutationRate,
                                                         made[i]->attributeScope.values(), made[i]->classCount,
                                                         generator, pair[i].log);
            sizes[i] = pair[i].log.edits.empty() ? pair[i].crossed.size : pair[i].shape.size();
        }
        for (int i = 0; i < 2; ++i) {
            if (settings.maxTreeSize > 0 && sizes[i] > settings.maxTreeSize) {
                made[i] = std::make_unique<ARBO_TreeCreature>(in.scope, made[i]->classCount);
                made[i]->createRandomTree(generator);
                pair[i].base = nullptr;
                pair[i].donor = nullptr;
            }
            if (pair[i].base != nullptr) {
                if (in.deferBuilding && pair[i].base->sitsInItsBlock() &&
                    (pair[i].donor == nullptr || pair[i].donor->sitsInItsBlock()))
                    pair[i].deferred = std::make_unique<ARBO_DeferredChild>();
                else {
                    pair[i].tree = std::make_unique<ARBO_DecisionTree>(pair[i].base->classCount);
                    pair[i].tree->reserveStorage(static_cast<std::size_t>(sizes[i]));
                }
            }
            pair[i].creature = made[i].get();
            out.children.push_back(std::move(made[i]));
        }
    };

    if (!threaded) {
        // Each child made while its parents' nodes are still in the cache.
        for (std::size_t k = 0; k < count; k += 2) {
            planPair(k);
            make(plans[k], settings, in.rows);
            make(plans[k + 1], settings, in.rows);
        }
    } else {
        std::atomic<std::size_t> planned{0};
        std::atomic<bool> abandoned{false};
        const auto plan = [&] {
            try {
                for (std::size_t k = 0; k < count; k += 2) {
                    planPair(k);
                    planned.store(k + 2, std::memory_order_release);
                }
            } catch (...) {
                abandoned = true;
                planned.store(count, std::memory_order_release);
                throw;
            }
        };
        std::exception_ptr failure;  // the first task that threw (out of memory): rethrown here
        std::mutex failureLock;
        const auto work = [&](std::size_t i) {
            // Plans come every few microseconds: wait on the core a little, then let others run.
            for (int spins = 0; planned.load(std::memory_order_acquire) <= i; ++spins) {
                if (spins < 2000) ARBO_pauseBriefly();
                else std::this_thread::yield();
            }
            if (abandoned) return;
            try {
                make(plans[i], settings, in.rows);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        };
        pool->run(count, work, plan);
        if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t i = 0; i < adults.size(); ++i) adults[i]->keptShape.keep(std::move(shapes[i]), *adults[i]->tree);
    return out;
}

namespace {
// Builds one deferred child into `tree` (its storage reserved) and scores it for its memos and
// classes; draws nothing. Where it fails, the child is deferred as before.
void buildOne(ARBO_TreeCreature& child, std::unique_ptr<ARBO_DecisionTree> tree, const ARBO_RowBitsets& rows,
              bool keepPlan) {
    ARBO_DeferredChild& later = *child.deferred;
    Plan c;
    c.creature = &child;
    c.base = later.base->tree.get();
    c.donor = later.donor != nullptr ? later.donor->tree.get() : nullptr;
    c.position = later.position;
    c.donorPosition = later.donorPosition;
    c.log = std::move(later.log);
    c.shape = std::move(later.shape);
    c.tree = std::move(tree);
    const std::int32_t accuracy = child.accuracy;
    const float fitness = child.fitness;
    try {
        build(c);
        if (!later.keepScoring) child.tree->forgetScoring();
        child.assignFitness(rows, 1);  // the memos and classes; accuracy and fitness are the plan's
        if (child.accuracy != later.accuracy)
            throw std::logic_error("a child built from its plan scored otherwise than the plan");
        child.accuracy = accuracy;
        child.fitness = fitness;
        // A kept plan keeps its shape too: the next breeding takes the kept one, and may fail.
        // An unedited child's shape is read from the tree just built, into storage made ready.
        if (c.log.edits.empty()) {
            ARBO_TreeShape read = std::move(c.shape);
            read.read(*child.tree);
            child.keptShape.keep(std::move(read), *child.tree);
        } else {
            child.keptShape.keep(keepPlan ? c.shape : std::move(c.shape), *child.tree);
        }
    } catch (...) {
        child.tree.reset();
        child.accuracy = accuracy;
        child.fitness = fitness;
        later.log = std::move(c.log);
        later.shape = std::move(c.shape);
        throw;
    }
    later.log = std::move(c.log);
    later.shape = std::move(c.shape);
    if (!keepPlan) child.deferred.reset();
}
}  // namespace

void ARBO_buildDeferred(const Individuals& individuals, const ARBO_RowBitsets& rows, ARBO_ScoringPool* pool,
                        bool keepPlans) {
    std::vector<ARBO_TreeCreature*> waiting;
    std::vector<std::unique_ptr<ARBO_DecisionTree>> trees;
    for (const auto& individual : individuals) {
        if (!individual || !individual->deferred || individual->tree) continue;
        const ARBO_DeferredChild& later = *individual->deferred;
        const auto unchanged = [](const ARBO_TreeCreature* parent, std::pair<std::uint64_t, std::uint64_t> revision) {
            return parent != nullptr && parent->tree && parent->tree->revision() == revision;
        };
        if (!unchanged(later.base, later.baseRevision) ||
            (later.donor != nullptr && !unchanged(later.donor, later.donorRevision)))
            throw std::logic_error("a parent's tree changed before its child was built");
        // The storage is allocated here, where the trees will be freed; so is an unedited
        // child's shape.
        auto tree = std::make_unique<ARBO_DecisionTree>(later.base->tree->classCount);
        tree->reserveStorage(static_cast<std::size_t>(later.size));
        if (later.log.edits.empty()) individual->deferred->shape.reserve(static_cast<std::size_t>(later.size));
        waiting.push_back(individual.get());
        trees.push_back(std::move(tree));
    }
    if (waiting.empty()) return;
    const auto build = [&](std::size_t i) { buildOne(*waiting[i], std::move(trees[i]), rows, keepPlans); };
    if (pool == nullptr || pool->threads() <= 1 || waiting.size() < 2) {
        for (std::size_t i = 0; i < waiting.size(); ++i) build(i);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    pool->run(waiting.size(), [&](std::size_t i) {
        try {
            build(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

void ARBO_unbuild(ARBO_TreeCreature& child) {
    if (!child.deferred || !child.tree) return;
    child.keptShape = {};
    child.tree.reset();
}
