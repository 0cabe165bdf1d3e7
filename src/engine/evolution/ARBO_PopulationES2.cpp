#include "engine/evolution/ARBO_PopulationES2.hpp"

void ARBO_PopulationES2::onGenerationNotWorse() { failedGenerations = 0; }

void ARBO_PopulationES2::onGenerationWorse() {
    if (++failedGenerations < patience) return;
    failedGenerations = 0;
    ++adjustmentCount;
    // Without a snapshot (an empty validation part) the adults stay; the rest of the roll-back
    // still happens, so the offspring bred since are rejected all the same.
    restoreSnapshot();
    // The offspring just bred descend from the replaced adults: fail them at the next
    // rejection test, so that the next generation is bred from the restored ones.
    if (bestOfGeneration != nullptr && bestOfGeneration != bestAdult) bestOfGeneration->setFitness(-1.0f);
    // The restored adults' statistics for the next breeding, and their report.
    refreshStatistics();
    giveGenerationInfoOutput(false, false, false);
}

bool ARBO_PopulationES2::rollBackWanted() const { return failedGenerations > 0; }
