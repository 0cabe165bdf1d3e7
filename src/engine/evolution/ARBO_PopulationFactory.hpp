/*
 * Declares how callers obtain a population without naming its concrete class: a kind, given in the
 * settings or as a first argument, selects what is built, and the result is handled through the
 * base type.
 */
#pragma once
// Builds the population of the settings' kind, drawing from `generator` (which must outlive it).
#include <memory>
#include <string>

#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_PopulationSettings.hpp"

// The caller owns the returned population and must keep `trainingRows` alive as long as it is
// used.
std::unique_ptr<ARBO_Population> ARBO_makePopulation(const AttributeScope& fullScope, const DataRows& trainingRows,
                                                     const ARBO_PopulationSettings& settings,
                                                     arbo::rng::Generator& generator);
// Passing temporary rows fails to compile: a population still reads its training rows after
// construction, when the temporary would be gone.
std::unique_ptr<ARBO_Population> ARBO_makePopulation(const AttributeScope&, DataRows&&,
                                                     const ARBO_PopulationSettings&, arbo::rng::Generator&) = delete;
// The same with the population constructor's positional arguments.
std::unique_ptr<ARBO_Population> ARBO_makePopulation(
    ARBO_PopulationKind kind, const AttributeScope& fullScope, const DataRows& trainingRows, std::int32_t maxTreeSize,
    std::int32_t populationSize, std::int32_t sizeWeight, float mutationRate, float crossoverRate,
    bool rejectWorseGeneration, std::int32_t parentSelectionType, std::int32_t adultSelectionType, bool printToConsole,
    bool printPopulation, bool writePlotData, std::string plotFile, std::int32_t tournamentSize, float epsilon,
    float spiceRatio, arbo::rng::Generator& generator);
