#include "engine/evolution/ARBO_AdultSelection.hpp"

#include <algorithm>

#include "engine/evolution/ARBO_RowBitsets.hpp"

namespace {
void sortFittestFirst(Individuals& individuals) {
    std::stable_sort(individuals.begin(), individuals.end(), [](const auto& a, const auto& b) {
        return ARBO_AdultSelection::compareFitness(a.get(), b.get());
    });
}

void appendAll(Individuals& to, Individuals& from) {
    for (auto& individual : from) to.push_back(std::move(individual));
    from.clear();
}
}  // namespace

bool ARBO_AdultSelection::compareFitness(const ARBO_TreeCreature* a, const ARBO_TreeCreature* b) {
    return a->fitness > b->fitness;
}

Individuals ARBO_AdultSelection::full_generational_replacement(Individuals offspring, Individuals) {
    return offspring;
}

Individuals ARBO_AdultSelection::overproduction(Individuals offspring, Individuals, std::int32_t populationSize) {
    sortFittestFirst(offspring);
    if (populationSize >= 0 && offspring.size() > static_cast<std::size_t>(populationSize))
        offspring.resize(static_cast<std::size_t>(populationSize));
    return offspring;
}

Individuals ARBO_AdultSelection::generational_mixing(Individuals offspring, Individuals adults) {
    const std::size_t b = offspring.size();
    appendAll(offspring, adults);
    sortFittestFirst(offspring);
    offspring.resize(std::min(b, offspring.size()));
    return offspring;
}

Individuals ARBO_AdultSelection::generational_mixing_add_spice(Individuals offspring, Individuals adults,
                                                               float spiceRatio, const AttributeScope& fullScope,
                                                               const ARBO_RowBitsets& rows, std::int32_t sizeWeight) {
    const std::size_t b = offspring.size();
    // In single precision: spice 0.1 of 100 keeps 90.
    const float keepShare = 1.0f - spiceRatio;
    const float keepF = keepShare * static_cast<float>(b);
    const std::size_t keep = keepF > 0.0f ? static_cast<std::size_t>(keepF) : 0;
    appendAll(offspring, adults);
    sortFittestFirst(offspring);
    if (offspring.size() > keep) offspring.resize(keep);
    while (offspring.size() < b) {
        auto spice = ARBO_TreeCreature::fresh(offspring.empty() ? nullptr : offspring.front().get(), fullScope);
        spice->createRandomTree();
        spice->assignFitness(rows, sizeWeight);
        offspring.push_back(std::move(spice));
    }
    return offspring;
}
