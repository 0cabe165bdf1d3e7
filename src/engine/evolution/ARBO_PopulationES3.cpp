/*
 * Counts worse generations in a row and, when patience runs out, lowers the size limit through
 * setSettings, leaving the adults as they are.
 */
#include "engine/evolution/ARBO_PopulationES3.hpp"

void ARBO_PopulationES3::tightenTreeSizeLimit() {
    failedGenerations = 0;
    ++adjustmentCount;
    const auto average = static_cast<std::int32_t>(avgTreeSize);
    const std::int32_t best = bestAdult != nullptr && bestAdult->tree ? bestAdult->tree->size : 0;
    const std::int32_t wanted = average > best ? average : best;
    // A limit of 0 is no limit; a negative one is left alone.
    const std::int32_t limit = settings().maxTreeSize;
    // With average 41.7 and best size 35, wanted is 41: a limit of 0 or 50 becomes 41, one of 30
    // stays.
    if (wanted < limit || limit == 0) {
        ARBO_PopulationSettings tighter = settings();
        tighter.maxTreeSize = wanted;
        setSettings(tighter);
    }
}

void ARBO_PopulationES3::onGenerationNotWorse() {
    failedGenerations = 0;
    rollBackPending = false;
}

void ARBO_PopulationES3::onGenerationWorse() {
    rollBackPending = true;
    if (++failedGenerations >= patience) tightenTreeSizeLimit();
}

bool ARBO_PopulationES3::rollBackWanted() const { return rollBackPending; }
