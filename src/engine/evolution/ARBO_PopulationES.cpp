/*
 * Splits the given rows into a training and a validation part, then after each base generation
 * compares the best adult's validation accuracy with the highest so far. An equal or better result
 * refreshes the snapshot of the adults; a worse one leaves it alone and goes to the variant's
 * hook. Restoring copies the snapshot again, so one snapshot can serve several roll-backs.
 */
#include "engine/evolution/ARBO_PopulationES.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "engine/tree/ARBO_CountCorrect.hpp"

ARBO_ValidationSetPopulation::ARBO_ValidationSetPopulation(
    const AttributeScope& fullScope, const DataRows& rows, std::int32_t maxTreeSize_, std::int32_t populationSize_,
    std::int32_t sizeWeight_, float mutationRate_, float crossoverRate_, bool rejectWorseGeneration_,
    std::int32_t parentSelectionType_, std::int32_t adultSelectionType_, bool printToConsole_, bool printPopulation_,
    bool writePlotData_, std::string plotFile_, std::int32_t tournamentSize_, float epsilon_, float spiceRatio_,
    arbo::rng::Generator& generator)
    : ARBO_ValidationSetPopulation(
          fullScope, rows,
          ARBO_positionalSettings(maxTreeSize_, populationSize_, sizeWeight_, mutationRate_, crossoverRate_,
                                  rejectWorseGeneration_, parentSelectionType_, adultSelectionType_, printToConsole_,
                                  printPopulation_, writePlotData_, std::move(plotFile_), tournamentSize_, epsilon_,
                                  spiceRatio_),
          generator) {}

ARBO_ValidationSetPopulation::ARBO_ValidationSetPopulation(const AttributeScope& fullScope, const DataRows& rows,
                                                           const ARBO_PopulationSettings& settings,
                                                           arbo::rng::Generator& generator)
    : ARBO_Population(fullScope, rows, settings, generator) {
    setSettings(settings);  // with the kind's rules, which the base could not yet apply
    // The product is truncated: 10 rows give cut 7, so 7 train and 3 validate; a single row gives
    // cut 0 and goes to validation.
    const auto cut = static_cast<std::size_t>(static_cast<double>(rows.size()) * 0.75);
    validationRows.assign(rows.begin() + static_cast<std::ptrdiff_t>(cut), rows.end());
    trainingPart.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(cut));
    // The base has pointed at the caller's rows until here; trainingPart must be filled before the
    // population is pointed at it.
    setTrainingRows(trainingPart);
    // The base's scores also count the rows now held back, so each fitness is taken anew on the
    // training part.
    for (auto& individual : offspring) individual->assignFitness(trainingBitsets(), this->settings().sizeWeight);
}

void ARBO_ValidationSetPopulation::keepKindRules(ARBO_PopulationSettings& s) const {
    // A roll-back leaves the offspring bred from the replaced adults; only the rejection test
    // keeps them out.
    s.rejectWorseGeneration = true;
}

void ARBO_ValidationSetPopulation::do_evolution_cycle() {
    ARBO_Population::do_evolution_cycle();
    previousValidationAccuracy = validationAccuracy;
    const double a = calculateValidationSetAccuracy();
    validationAccuracy = a;
    lastValidationAccuracy = a;
    if (a >= previousValidationAccuracy) {  // not a number counts as worse
        onGenerationNotWorse();
        takeSnapshot();
    } else {
        // With 0.80 as the reference and 0.78 measured, this goes back to 0.80 while
        // lastValidationAccuracy keeps 0.78, so a slow decline cannot lower the bar.
        validationAccuracy = previousValidationAccuracy;
        onGenerationWorse();
    }
}

double ARBO_ValidationSetPopulation::calculateValidationSetAccuracy() const {
    // Comparisons with not a number are false, so do_evolution_cycle then takes the worse branch
    // and makes no snapshot.
    if (validationRows.empty()) return std::numeric_limits<double>::quiet_NaN();
    const std::int32_t hits = bestAdult != nullptr && bestAdult->tree && bestAdult->tree->root
                                  ? arbo::countCorrect(*bestAdult->tree, validationRows)
                                  : 0;
    return static_cast<double>(static_cast<float>(hits) / static_cast<float>(validationRows.size()));
}

bool ARBO_ValidationSetPopulation::doPostCycle_rollBackCheck() {
    if (!rollBackWanted()) return false;
    return restoreSnapshot();
}

DataRows ARBO_ValidationSetPopulation::getNewDataSubset(const DataRows& rows, double from, double to) {
    // The negated comparisons also turn away fractions that are not a number.
    if (!(to > 0.0) || from >= 1.0 || !(from >= 0.0) || to > 1.0) return {};
    const auto n = static_cast<double>(rows.size());
    // Both ends are truncated and last is exclusive: 10 rows from 0.25 to 0.75 give rows 2 to 6.
    const auto first = static_cast<std::size_t>(from * n);
    const auto last = std::min(rows.size(), static_cast<std::size_t>(n * to));
    if (first >= last) return {};
    return DataRows(rows.begin() + static_cast<std::ptrdiff_t>(first),
                    rows.begin() + static_cast<std::ptrdiff_t>(last));
}

void ARBO_ValidationSetPopulation::takeSnapshot() {
    savedAdults.clear();
    savedBestAdult = nullptr;
    savedAdults.reserve(adults.size());
    for (const auto& adult : adults) {
        savedAdults.push_back(std::make_unique<ARBO_TreeCreature>(*adult));
        // The best adult is found by address, so that the saved pointer refers to its copy and not
        // to an adult that later generations may drop.
        if (adult.get() == bestAdult) savedBestAdult = savedAdults.back().get();
    }
}

bool ARBO_ValidationSetPopulation::restoreSnapshot() {
    if (savedAdults.empty()) return false;
    buildDeferredOffspring();  // their parents are about to go
    // The copies are completed before adults is replaced, so a failed allocation in the loop
    // leaves the adults in place.
    Individuals restored;
    restored.reserve(savedAdults.size());
    ARBO_TreeCreature* restoredBest = nullptr;
    for (const auto& saved : savedAdults) {
        restored.push_back(std::make_unique<ARBO_TreeCreature>(*saved));
        if (saved.get() == savedBestAdult) restoredBest = restored.back().get();
    }
    // After a rejected generation with nothing bred, the best of the generation is an adult
    // that is about to go.
    const bool bestOfGenerationLeaves = std::any_of(
        adults.begin(), adults.end(), [this](const auto& adult) { return adult.get() == bestOfGeneration; });
    // This frees the former adults, so the address test above has to come first.
    adults = std::move(restored);
    // The first adult stands in when no saved one was marked as best; it exists because the
    // snapshot is not empty.
    bestAdult = restoredBest != nullptr ? restoredBest : adults.front().get();
    if (bestOfGenerationLeaves) bestOfGeneration = bestAdult;
    return true;
}

void ARBO_PopulationES::onGenerationNotWorse() { rollBackPending = false; }
void ARBO_PopulationES::onGenerationWorse() { rollBackPending = true; }
bool ARBO_PopulationES::rollBackWanted() const { return rollBackPending; }
