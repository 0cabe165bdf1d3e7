#pragma once
// Breeding a generation, a function of its inputs: adults, the rules and a generator go in,
// scored offspring come out. Each pair is planned on the calling thread, which takes every draw
// (parents, crossover positions, mutation over the children's shapes: ARBO_TreeShape), and made
// from its plan without a draw (copied, edited by the mutation's log, scored). With one thread
// each pair is made right after its plan; with more, the pool makes the children while the
// calling thread plans the next ones. The offspring are the same either way.
#include <cstddef>
#include <cstdint>

#include "engine/evolution/ARBO_Individuals.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_RowBitsets;
class ARBO_ScoringPool;

// What breeding takes from a run's settings and the adults' statistics.
struct ARBO_BreedingRules {
    std::int32_t parentSelection = 2;
    std::int32_t tournamentSize = 10;
    float epsilon = 0.8f;
    float crossoverRate = 1.0f;
    float mutationRate = 1.0f;
    std::int32_t maxTreeSize = 0;  // 0: no limit; a larger child is replaced by a random stump
    std::int32_t sizeWeight = 1000;
    bool incrementalScoring = true;
    // The adults' fitness statistics, for sigma scaling.
    double avgFitness = 0.0;
    double sdFitness = 1.0;
};

struct ARBO_BreedingInputs {
    const Individuals& adults;  // their trees' kept shapes are taken and given back
    const ARBO_BreedingRules& rules;
    const AttributeScope& fullScope;       // class last
    const ARBO_SharedScope& scope;         // without the class: for fresh stumps
    const ARBO_RowBitsets& rows;           // the children are scored on these
    std::size_t count;                     // children wanted; pairs are bred until there are as many
};

struct ARBO_Offspring {
    Individuals children;  // in breeding order, scored
    int mutations = 0;
};

// The parents of the next pair, by the rules' parent selection.
std::pair<const ARBO_TreeCreature*, const ARBO_TreeCreature*> ARBO_selectParents(const Individuals& adults,
                                                                               const ARBO_BreedingRules& rules,
                                                                               arbo::rng::Generator& generator);

// Breeds with the calling thread alone when `pool` is none or has one thread.
ARBO_Offspring ARBO_breed(const ARBO_BreedingInputs& in, arbo::rng::Generator& generator, ARBO_ScoringPool* pool);
