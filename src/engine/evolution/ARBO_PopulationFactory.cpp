#include "engine/evolution/ARBO_PopulationFactory.hpp"

std::unique_ptr<ARBO_Population> ARBO_makePopulation(
    ARBO_PopulationKind kind, const AttributeScope& fullScope, const DataRows& trainingRows, std::int32_t maxTreeSize,
    std::int32_t populationSize, std::int32_t sizeWeight, float mutationRate, float crossoverRate,
    bool rejectWorseGeneration, std::int32_t parentSelectionType, std::int32_t adultSelectionType, bool printToConsole,
    bool printPopulation, bool writePlotData, std::string plotFile, std::int32_t tournamentSize, float epsilon,
    float spiceRatio) {
    switch (kind) {
        default:
            return std::make_unique<ARBO_Population>(fullScope, trainingRows, maxTreeSize, populationSize, sizeWeight,
                                                     mutationRate, crossoverRate, rejectWorseGeneration,
                                                     parentSelectionType, adultSelectionType, printToConsole,
                                                     printPopulation, writePlotData, std::move(plotFile),
                                                     tournamentSize, epsilon, spiceRatio);
    }
}
