#pragma once
// Everything a run is built from, in one value: the front ends fill it, validate() says what is
// wrong in the one sentence that the window and the command line both show, and the population
// constructors take it whole instead of a long list of same-typed positional values.
#include <cstdint>
#include <string>

// Parent selection codes.
namespace ARBO_ParentSelectionCode {
inline constexpr std::int32_t fitnessProportionate = 0;
inline constexpr std::int32_t tournament = 1;
inline constexpr std::int32_t sigmaScaling = 2;
}  // namespace ARBO_ParentSelectionCode

// Adult selection codes.
namespace ARBO_AdultSelectionCode {
inline constexpr std::int32_t fullReplacement = 0;
inline constexpr std::int32_t overProduction = 1;
inline constexpr std::int32_t generationalMixing = 2;
inline constexpr std::int32_t mixingWithSpice = 3;
}  // namespace ARBO_AdultSelectionCode

// The population a run is built with: the plain one, the validation-set variants, or the one
// seeded with ID3 trees.
enum class ARBO_PopulationKind { plain, es, es1, es2, es3, id3 };

struct ARBO_PopulationSettings {
    // The run: the window's and the command line's defaults.
    std::int32_t generations = 300;
    std::int32_t populationSize = 100;
    std::int32_t sizeWeight = 1000;
    float mutationRate = 1.0f;
    float crossoverRate = 1.0f;
    std::int32_t parentSelection = ARBO_ParentSelectionCode::sigmaScaling;
    std::int32_t adultSelection = ARBO_AdultSelectionCode::generationalMixing;
    bool rejectWorseGeneration = true;
    float spiceRatio = 0.1f;
    std::int32_t tournamentSize = 10;
    float epsilon = 0.8f;
    float trainingShare = 0.8f;

    // How the population is built and what it writes.
    ARBO_PopulationKind kind = ARBO_PopulationKind::plain;
    std::int32_t maxTreeSize = 0;  // 0: no limit
    bool printToConsole = false;
    bool printPopulation = false;
    bool writePlotData = false;
    std::string plotFile;
    // Threads for breeding and scoring offspring; 0 chooses by the size of the work, 1 breeds and
    // scores child by child on the calling thread. Any value gives the same results.
    int scoringThreads = 0;
    // A child is scored only where it differs from the parent it was copied from (the rows and
    // the rest of the tree are the parent's); off, every child is scored whole. The results are
    // the same either way.
    bool incrementalScoring = true;

    // "" when a run can be built from these values, otherwise the one sentence that says which
    // value is wrong and why.
    std::string validate() const {
        if (generations < 1) return "Generations per run must be at least 1.";
        if (populationSize < 2) return "The population needs at least 2 individuals.";
        if (sizeWeight < 1) return "The tree size weight must be at least 1.";
        if (!(mutationRate >= 0.0f)) return "The mutation rate must be at least 0.";
        if (!(crossoverRate >= 0.0f)) return "The crossover rate must be at least 0.";
        if (parentSelection < ARBO_ParentSelectionCode::fitnessProportionate ||
            parentSelection > ARBO_ParentSelectionCode::sigmaScaling)
            return "The parent selection code must be 0, 1 or 2.";
        if (adultSelection < ARBO_AdultSelectionCode::fullReplacement ||
            adultSelection > ARBO_AdultSelectionCode::mixingWithSpice)
            return "The adult selection code must be 0, 1, 2 or 3.";
        if (!(spiceRatio >= 0.0f && spiceRatio <= 1.0f)) return "The spice share must lie between 0 and 1.";
        if (parentSelection == ARBO_ParentSelectionCode::tournament && tournamentSize < 1)
            return "The tournament size must be at least 1.";
        if (!(epsilon >= 0.0f && epsilon <= 1.0f)) return "The epsilon must lie between 0 and 1.";
        if (!(trainingShare >= 0.0f && trainingShare <= 1.0f)) return "The training share must lie between 0 and 1.";
        if (maxTreeSize < 0) return "The maximum tree size must be at least 0.";
        if (scoringThreads < 0) return "The scoring threads must be at least 0.";
        return {};
    }
};
