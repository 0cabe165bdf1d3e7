#pragma once
// Breeding a generation, a function of its inputs: adults, settings and a generator go in,
// scored offspring come out. Each pair is planned on the calling thread, which takes every draw
// (parents, crossover positions, mutation over the children's shapes: ARBO_TreeShape) and
// allocates the children's storage, and made from its plan without a draw (copied, or built from
// the parents and the mutated shape, then scored). With one thread
// each pair is made right after its plan; with more, the pool makes the children while the
// calling thread plans the next ones. The offspring are the same either way.
// A child may also be scored from its plan alone, read where its parents' nodes lie, and built
// only once the next selection keeps it (ARBO_buildDeferred): most are dropped unbuilt.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/evolution/ARBO_Individuals.hpp"
#include "engine/evolution/ARBO_ParentSelection.hpp"
#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_RowBitsets;
class ARBO_ScoringPool;

struct ARBO_BreedingInputs {
    const Individuals& adults;  // their trees' kept shapes are taken and given back
    const ARBO_PopulationSettings& settings;  // selection, rates, size limit, size weight, scoring
    double avgFitness;                        // the adults' fitness statistics, for sigma scaling
    double sdFitness;
    const AttributeScope& fullScope;       // class last
    const ARBO_SharedScope& scope;         // without the class: for fresh stumps
    const ARBO_RowBitsets& rows;           // the children are scored on these
    std::size_t count;                     // children wanted; pairs are bred until there are as many
    // Children copied from parents that sit in their blocks are scored from their plans and
    // left unbuilt (ARBO_DeferredChild) until ARBO_buildDeferred; the others are built at once.
    bool deferBuilding = false;
};

struct ARBO_Offspring {
    Individuals children;  // in breeding order, scored
    int mutations = 0;
};

// The parents of each pair of a generation, by the settings' parent selection; what does not
// change from pair to pair (sigma scaling's weights) is worked out once.
class ARBO_ParentPicker {
public:
    explicit ARBO_ParentPicker(const ARBO_BreedingInputs& in);
    ARBO_ParentSelection::Parents operator()(arbo::rng::Generator& generator) const;

private:
    const ARBO_BreedingInputs& in_;
    std::optional<ARBO_SigmaScaling> sigma_;
};

// Breeds with the calling thread alone when `pool` is none or has one thread.
ARBO_Offspring ARBO_breed(const ARBO_BreedingInputs& in, arbo::rng::Generator& generator, ARBO_ScoringPool* pool);

// Builds every deferred child among `individuals` (on the pool's threads, when it has more than
// one), as breeding would have built it: the same tree, memos and kept shape. Accuracy and
// fitness stay as they are. Throws std::logic_error, leaving the child deferred, when a parent's
// tree has changed since, or the built child does not score as its plan did; a parent must not
// have been destroyed. `keepPlans`: a built child keeps its plan beside its tree, so that
// ARBO_unbuild can make it deferred again (a generation undone).
void ARBO_buildDeferred(const Individuals& individuals, const ARBO_RowBitsets& rows, ARBO_ScoringPool* pool,
                        bool keepPlans = false);
// A child built with its plan kept is deferred again, as it was bred.
void ARBO_unbuild(ARBO_TreeCreature& child);
