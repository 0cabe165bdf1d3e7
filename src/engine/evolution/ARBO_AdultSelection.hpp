#pragma once
// Forms the next adults from the offspring and the old adults. Codes: 0 full generational
// replacement, 1 over-production, 2 generational mixing, 3 generational mixing with spice.
// Each consumes both containers and returns the new adults; individuals not kept are destroyed,
// or moved to `dropped` when given (so that the caller can free them where it likes). On a
// failure, every individual they held is in `dropped` (when given, with room reserved for both
// containers twice over: for the spice too).
// Sorting is stable: among equal fitness, offspring (in breeding order) stand before old adults.
#include <cstdint>

#include "engine/evolution/ARBO_Individuals.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_RowBitsets;

class ARBO_AdultSelection {
public:
    static Individuals full_generational_replacement(Individuals offspring, Individuals adults,
                                                     Individuals* dropped = nullptr);
    static Individuals overproduction(Individuals offspring, Individuals adults, std::int32_t populationSize,
                                      Individuals* dropped = nullptr);
    static Individuals generational_mixing(Individuals offspring, Individuals adults, Individuals* dropped = nullptr);
    static Individuals generational_mixing_add_spice(Individuals offspring, Individuals adults, float spiceRatio,
                                                     const AttributeScope& fullScope, const ARBO_RowBitsets& rows,
                                                     std::int32_t sizeWeight, arbo::rng::Generator& generator,
                                                     Individuals* dropped = nullptr);
    static bool compareFitness(const ARBO_TreeCreature* a, const ARBO_TreeCreature* b);
};
