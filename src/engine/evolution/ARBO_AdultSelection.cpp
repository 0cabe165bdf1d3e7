/*
 * Builds the next generation by moving individuals between lists, never copying them. The four
 * selections share one frame: handingOverOnFailure runs the selection's body, which works by
 * reference on the same two containers the wrapper would empty if something throws. Inside, the
 * selections that rank sort fittest first and then cut with keepFirst; the spice variant finally
 * refills the gap with new random trees.
 */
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
    // The moved-from entries would otherwise stay in the list; once cleared, appending the same
    // list again adds nothing.
    from.clear();
}

// Keeps the first n; the rest are destroyed, or moved to `dropped`.
void keepFirst(Individuals& individuals, std::size_t n, Individuals* dropped) {
    // A list of n or fewer stays as it is; without this return, resize would pad it with empty
    // entries.
    if (individuals.size() <= n) return;
    if (dropped != nullptr)
        for (std::size_t i = n; i < individuals.size(); ++i) dropped->push_back(std::move(individuals[i]));
    individuals.resize(n);
}

// Runs a selection over the two containers it consumes. On a failure (memory, for spice or a
// longer list) every individual they still hold goes to `dropped` first, so that none is lost
// with them: the caller reserves room there for all of them and the spice.
template <typename Select>
Individuals handingOverOnFailure(Individuals& offspring, Individuals& adults, Individuals* dropped, Select select) {
    try {
        return select();
    } catch (...) {
        if (dropped != nullptr) {
            appendAll(*dropped, offspring);
            appendAll(*dropped, adults);
        }
        throw;
    }
}
}  // namespace

bool ARBO_AdultSelection::compareFitness(const ARBO_TreeCreature* a, const ARBO_TreeCreature* b) {
    // Strictly greater, as the sort requires: equal fitness compares false both ways, which lets
    // the stable sort keep their order.
    return a->fitness > b->fitness;
}

Individuals ARBO_AdultSelection::full_generational_replacement(Individuals offspring, Individuals adults,
                                                               Individuals* dropped) {
    return handingOverOnFailure(offspring, adults, dropped, [&] {
        // Without `dropped`, the old adults are destroyed along with the parameter. The offspring
        // go back unsorted, whatever their number.
        if (dropped != nullptr) appendAll(*dropped, adults);
        return std::move(offspring);
    });
}

Individuals ARBO_AdultSelection::overproduction(Individuals offspring, Individuals adults, std::int32_t populationSize,
                                                Individuals* dropped) {
    return handingOverOnFailure(offspring, adults, dropped, [&] {
        if (dropped != nullptr) appendAll(*dropped, adults);
        sortFittestFirst(offspring);
        // A negative size means no cut. With fewer offspring than populationSize, all are returned
        // and the result is smaller than asked.
        if (populationSize >= 0) keepFirst(offspring, static_cast<std::size_t>(populationSize), dropped);
        return std::move(offspring);
    });
}

Individuals ARBO_AdultSelection::generational_mixing(Individuals offspring, Individuals adults, Individuals* dropped) {
    return handingOverOnFailure(offspring, adults, dropped, [&] {
        // Taken before the adults join: 100 offspring and 80 adults are ranked as 180, and 100
        // remain.
        const std::size_t b = offspring.size();
        appendAll(offspring, adults);
        sortFittestFirst(offspring);
        keepFirst(offspring, b, dropped);
        return std::move(offspring);
    });
}

Individuals ARBO_AdultSelection::generational_mixing_add_spice(Individuals offspring, Individuals adults,
                                                               float spiceRatio, const AttributeScope& fullScope,
                                                               const ARBO_RowBitsets& rows, std::int32_t sizeWeight,
                                                               arbo::rng::Generator& generator, Individuals* dropped) {
    return handingOverOnFailure(offspring, adults, dropped, [&] {
        const std::size_t b = offspring.size();
        // In single precision: spice 0.1 of 100 keeps 90.
        const float keepShare = 1.0f - spiceRatio;
        const float keepF = keepShare * static_cast<float>(b);
        // The fraction is cut off: spice 0.25 of 10 gives 7.5, so 7 stay and 3 are new. A ratio
        // above 1 makes keepF negative, which must not be converted to an unsigned type, so
        // nothing is kept.
        const std::size_t keep = keepF > 0.0f ? static_cast<std::size_t>(keepF) : 0;
        appendAll(offspring, adults);
        sortFittestFirst(offspring);
        keepFirst(offspring, keep, dropped);
        while (offspring.size() < b) {
            // The front is the fittest kept individual, or the first spice once one has been added
            // to an empty list.
            auto spice = ARBO_TreeCreature::fresh(offspring.empty() ? nullptr : offspring.front().get(), fullScope);
            spice->createRandomTree(generator);
            spice->assignFitness(rows, sizeWeight);
            // Spice is added at the end without another sort, so the result is in fitness order
            // only up to `keep`.
            offspring.push_back(std::move(spice));
        }
        return std::move(offspring);
    });
}
