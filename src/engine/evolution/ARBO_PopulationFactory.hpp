#pragma once
// Builds the population of a kind with the population constructor's arguments.
#include <memory>
#include <string>

#include "engine/evolution/ARBO_Population.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"

std::unique_ptr<ARBO_Population> ARBO_makePopulation(
    ARBO_PopulationKind kind, const AttributeScope& fullScope, const DataRows& trainingRows, std::int32_t maxTreeSize,
    std::int32_t populationSize, std::int32_t sizeWeight, float mutationRate, float crossoverRate,
    bool rejectWorseGeneration, std::int32_t parentSelectionType, std::int32_t adultSelectionType, bool printToConsole,
    bool printPopulation, bool writePlotData, std::string plotFile, std::int32_t tournamentSize, float epsilon,
    float spiceRatio);
