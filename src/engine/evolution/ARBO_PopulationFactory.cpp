#include "engine/evolution/ARBO_PopulationFactory.hpp"

#include <tuple>

#include "engine/evolution/ARBO_PopulationES.hpp"
#include "engine/evolution/ARBO_PopulationES1.hpp"
#include "engine/evolution/ARBO_PopulationES2.hpp"
#include "engine/evolution/ARBO_PopulationES3.hpp"
#include "engine/evolution/ARBO_Population_ID3PopInit.hpp"

namespace {
// Every kind takes the same seventeen constructor arguments.
template <class Kind, class Arguments>
std::unique_ptr<ARBO_Population> build(const Arguments& arguments) {
    return std::apply([](const auto&... a) -> std::unique_ptr<ARBO_Population> { return std::make_unique<Kind>(a...); },
                      arguments);
}
}  // namespace

std::unique_ptr<ARBO_Population> ARBO_makePopulation(
    ARBO_PopulationKind kind, const AttributeScope& fullScope, const DataRows& trainingRows, std::int32_t maxTreeSize,
    std::int32_t populationSize, std::int32_t sizeWeight, float mutationRate, float crossoverRate,
    bool rejectWorseGeneration, std::int32_t parentSelectionType, std::int32_t adultSelectionType, bool printToConsole,
    bool printPopulation, bool writePlotData, std::string plotFile, std::int32_t tournamentSize, float epsilon,
    float spiceRatio) {
    const auto arguments = std::forward_as_tuple(
        fullScope, trainingRows, maxTreeSize, populationSize, sizeWeight, mutationRate, crossoverRate,
        rejectWorseGeneration, parentSelectionType, adultSelectionType, printToConsole, printPopulation, writePlotData,
        plotFile, tournamentSize, epsilon, spiceRatio);
    switch (kind) {
        case ARBO_PopulationKind::es: return build<ARBO_PopulationES>(arguments);
        case ARBO_PopulationKind::es1: return build<ARBO_PopulationES1>(arguments);
        case ARBO_PopulationKind::es2: return build<ARBO_PopulationES2>(arguments);
        case ARBO_PopulationKind::es3: return build<ARBO_PopulationES3>(arguments);
        case ARBO_PopulationKind::id3: return build<ARBO_Population_ID3PopInit>(arguments);
        case ARBO_PopulationKind::plain: break;
    }
    return build<ARBO_Population>(arguments);
}
