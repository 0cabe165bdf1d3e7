#pragma once
#include <limits>
#include <memory>
#include <vector>

#include "engine/evolution/ARBO_TreeCreature.hpp"

// A container that owns its individuals (offspring, adults, snapshots).
using Individuals = std::vector<std::unique_ptr<ARBO_TreeCreature>>;

// The first individual whose fitness is strictly the highest and above the smallest positive
// float; none when no fitness exceeds it.
inline ARBO_TreeCreature* ARBO_firstFittest(const Individuals& individuals) {
    float best = std::numeric_limits<float>::min();
    ARBO_TreeCreature* fittest = nullptr;
    for (const auto& individual : individuals)
        if (individual->fitness > best) {
            best = individual->fitness;
            fittest = individual.get();
        }
    return fittest;
}
