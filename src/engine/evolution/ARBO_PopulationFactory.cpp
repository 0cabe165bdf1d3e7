/*
 * Turns the kind in a settings value into the matching population class, handed to the caller as
 * an owned base pointer. The positional form only packs its arguments into such a value and goes
 * through the same switch.
 */
#include "engine/evolution/ARBO_PopulationFactory.hpp"

#include <utility>

#include "engine/evolution/ARBO_PopulationES.hpp"
#include "engine/evolution/ARBO_PopulationES1.hpp"
#include "engine/evolution/ARBO_PopulationES2.hpp"
#include "engine/evolution/ARBO_PopulationES3.hpp"
#include "engine/evolution/ARBO_Population_ID3PopInit.hpp"

// The generator is kept by reference and must outlive the result. The plain population also keeps
// pointing at the given rows, whereas the validation-set kinds work on their own copies.
std::unique_ptr<ARBO_Population> ARBO_makePopulation(const AttributeScope& fullScope, const DataRows& rows,
                                                     const ARBO_PopulationSettings& s,
                                                     arbo::rng::Generator& generator) {
    switch (s.kind) {
        case ARBO_PopulationKind::es: return std::make_unique<ARBO_PopulationES>(fullScope, rows, s, generator);
        case ARBO_PopulationKind::es1: return std::make_unique<ARBO_PopulationES1>(fullScope, rows, s, generator);
        case ARBO_PopulationKind::es2: return std::make_unique<ARBO_PopulationES2>(fullScope, rows, s, generator);
        case ARBO_PopulationKind::es3: return std::make_unique<ARBO_PopulationES3>(fullScope, rows, s, generator);
        case ARBO_PopulationKind::id3: return std::make_unique<ARBO_Population_ID3PopInit>(fullScope, rows, s, generator);
        case ARBO_PopulationKind::plain: break;
    }
    // Reached for the plain kind, and for a value that matches no case, since the switch has no
    // default.
    return std::make_unique<ARBO_Population>(fullScope, rows, s, generator);
}

std::unique_ptr<ARBO_Population> ARBO_makePopulation(
    ARBO_PopulationKind kind, const AttributeScope& fullScope, const DataRows& trainingRows, std::int32_t maxTreeSize,
    std::int32_t populationSize, std::int32_t sizeWeight, float mutationRate, float crossoverRate,
    bool rejectWorseGeneration, std::int32_t parentSelectionType, std::int32_t adultSelectionType, bool printToConsole,
    bool printPopulation, bool writePlotData, std::string plotFile, std::int32_t tournamentSize, float epsilon,
    float spiceRatio, arbo::rng::Generator& generator) {
    ARBO_PopulationSettings s = ARBO_positionalSettings(
        maxTreeSize, populationSize, sizeWeight, mutationRate, crossoverRate, rejectWorseGeneration,
        parentSelectionType, adultSelectionType, printToConsole, printPopulation, writePlotData, std::move(plotFile),
        tournamentSize, epsilon, spiceRatio);
    // The positional settings carry no kind from the caller, so it has to be set before the call
    // below, or the switch would go by the default one.
    s.kind = kind;
    return ARBO_makePopulation(fullScope, trainingRows, s, generator);
}
