#include "engine/evolution/ARBO_ParentSelection.hpp"

#include <algorithm>
#include <vector>

#include "engine/util/ARBO_Random.hpp"

namespace {
// The second parent when no adult other than the first can be picked: a uniformly random other
// adult (with a single adult, that one again).
const ARBO_TreeCreature* randomOtherAdult(const Individuals& adults, const ARBO_TreeCreature* first, arbo::rng::Generator& generator) {
    const int n = static_cast<int>(adults.size());
    if (n < 2) return first;
    for (;;) {
        const ARBO_TreeCreature* other = adults[static_cast<std::size_t>(generator.indexBelow(n))].get();
        if (other != first) return other;
    }
}
}  // namespace

bool ARBO_ParentSelection::choice_is_random(double epsilon, arbo::rng::Generator& generator) { return generator.uniform01() <= epsilon; }
int ARBO_ParentSelection::random_number(int a, int b, arbo::rng::Generator& generator) { return generator.numberBetween(a, b); }
double ARBO_ParentSelection::random_double(double a, double b, arbo::rng::Generator& generator) { return generator.doubleBetween(a, b); }

// Draws: per pick, target = rand() % (S + 1), again while the target picks nobody; picks repeat
// until the second parent differs from the first.
ARBO_ParentSelection::Parents ARBO_ParentSelection::fitness_proportionate(const Individuals& adults, arbo::rng::Generator& generator) {
    if (adults.empty()) return {nullptr, nullptr};
    float sum = 0.0f;
    for (const auto& a : adults) sum += a->fitness;
    const int S = static_cast<int>(sum);

    // The adult a target picks: the first whose running sum passes it; -1 for nobody.
    auto pickFor = [&](float target) -> int {
        float cum = 0.0f;
        for (std::size_t i = 0; i < adults.size(); ++i) {
            if (target < cum + adults[i]->fitness) return static_cast<int>(i);
            cum = cum + adults[i]->fitness;
        }
        return -1;
    };
    auto pick = [&]() -> int {
        if (S <= 0) {
            float cum = 0.0f;
            for (std::size_t i = 0; i < adults.size(); ++i) {
                if (cum + adults[i]->fitness > 0.0f) return static_cast<int>(i);
                cum = cum + adults[i]->fitness;
            }
            return 0;
        }
        for (;;) {
            const int picked = pickFor(static_cast<float>(generator.draw() % (S + 1)));
            if (picked >= 0) return picked;
        }
    };

    const int first = pick();
    const ARBO_TreeCreature* firstParent = adults[static_cast<std::size_t>(first)].get();

    // Can any target from 0 to S pick another adult? The targets are whole numbers, so only the
    // adults whose running sum straddles one can be picked.
    bool otherPickable = false;
    if (adults.size() >= 2 && S > 0) {
        for (int t = 0; t <= S && !otherPickable; ++t) {
            const int picked = pickFor(static_cast<float>(t));
            otherPickable = picked >= 0 && picked != first;
        }
    }
    if (!otherPickable) return {firstParent, randomOtherAdult(adults, firstParent, generator)};
    for (;;) {
        const ARBO_TreeCreature* second = adults[static_cast<std::size_t>(pick())].get();
        if (second != firstParent) return {firstParent, second};
    }
}

ARBO_ParentSelection::Parents ARBO_ParentSelection::tournament(const Individuals& adults, int tournamentSize,
                                                               double epsilon, arbo::rng::Generator& generator) {
    const ARBO_TreeCreature* first = single_tournament(adults, tournamentSize, epsilon, generator);
    const ARBO_TreeCreature* second = single_tournament(adults, tournamentSize, epsilon, generator);
    return {first, second};
}

// Draws: indices below n until min(size, n) distinct adults were seen; r uniform in [0, 1];
// when r <= epsilon (or nobody won), one more index below n.
const ARBO_TreeCreature* ARBO_ParentSelection::single_tournament(const Individuals& adults, int tournamentSize,
                                                                 double epsilon, arbo::rng::Generator& generator) {
    const int n = static_cast<int>(adults.size());
    if (n == 0) return nullptr;
    const ARBO_TreeCreature* winner = nullptr;
    float best = 0.0f;
    std::vector<bool> seen(adults.size(), false);
    int distinct = 0;
    while (distinct < tournamentSize && distinct < n) {
        const int i = generator.indexBelow(n);
        if (!seen[static_cast<std::size_t>(i)]) {
            seen[static_cast<std::size_t>(i)] = true;
            ++distinct;
        }
        const ARBO_TreeCreature* drawn = adults[static_cast<std::size_t>(i)].get();
        if (drawn->fitness > best) {
            winner = drawn;
            best = drawn->fitness;
        }
    }
    const double r = generator.uniform01();
    if (r > epsilon && winner != nullptr) return winner;
    return adults[static_cast<std::size_t>(generator.indexBelow(n))].get();
}

// Draws: per pick, x = rand() * (total / 2147483647), again while x picks nobody; picks repeat
// until the second parent differs from the first.
ARBO_ParentSelection::Parents ARBO_ParentSelection::sigma_scaling(const Individuals& adults, float averageFitness,
                                                                  float fitnessSD,
                                                                  arbo::rng::Generator& generator) {
    const int n = static_cast<int>(adults.size());
    if (n == 0) return {nullptr, nullptr};
    std::vector<float> weights(adults.size());
    float total = 0.0f;
    int pickable = 0;  // adults whose weight raises the running sum, so that some x picks them
    for (std::size_t i = 0; i < adults.size(); ++i) {
        const float w = (adults[i]->fitness - averageFitness) / (2.0f * fitnessSD) + 1.0f;
        weights[i] = w > 0.0f ? w : 0.0f;
        const float before = total;
        total += weights[i];
        if (total > before) ++pickable;
    }
    const double scale = static_cast<double>(total) * (1.0 / 2147483647.0);
    auto pick = [&]() -> const ARBO_TreeCreature* {
        for (;;) {
            const auto x = static_cast<float>(generator.draw() * scale);
            float run = 0.0f;
            for (std::size_t i = 0; i < weights.size(); ++i) {
                run += weights[i];
                if (x < run) return adults[i].get();
            }
        }
    };
    if (pickable == 0) {
        const ARBO_TreeCreature* first = adults[static_cast<std::size_t>(generator.indexBelow(n))].get();
        return {first, randomOtherAdult(adults, first, generator)};
    }
    const ARBO_TreeCreature* first = pick();
    if (pickable < 2) return {first, randomOtherAdult(adults, first, generator)};
    for (;;) {
        const ARBO_TreeCreature* second = pick();
        if (second != first) return {first, second};
    }
}

ARBO_SigmaScaling::ARBO_SigmaScaling(const Individuals& adults, float averageFitness, float fitnessSD)
    : adults_(adults) {
    runs_.reserve(adults.size());
    float total = 0.0f;
    for (const auto& adult : adults) {
        const float w = (adult->fitness - averageFitness) / (2.0f * fitnessSD) + 1.0f;
        const float before = total;
        total += w > 0.0f ? w : 0.0f;
        if (total > before) ++pickable_;
        runs_.push_back(total);
    }
    scale_ = static_cast<double>(total) * (1.0 / 2147483647.0);
}

const ARBO_TreeCreature* ARBO_SigmaScaling::pick(arbo::rng::Generator& generator) const {
    for (;;) {
        const auto x = static_cast<float>(generator.draw() * scale_);
        // The first adult whose running sum passes x, as the plain pass finds it.
        const auto at = std::upper_bound(runs_.begin(), runs_.end(), x);
        if (at != runs_.end()) return adults_[static_cast<std::size_t>(at - runs_.begin())].get();
    }
}

ARBO_ParentSelection::Parents ARBO_SigmaScaling::parents(arbo::rng::Generator& generator) const {
    const int n = static_cast<int>(adults_.size());
    if (n == 0) return {nullptr, nullptr};
    if (pickable_ == 0) {
        const ARBO_TreeCreature* first = adults_[static_cast<std::size_t>(generator.indexBelow(n))].get();
        return {first, randomOtherAdult(adults_, first, generator)};
    }
    const ARBO_TreeCreature* first = pick(generator);
    if (pickable_ < 2) return {first, randomOtherAdult(adults_, first, generator)};
    for (;;) {
        const ARBO_TreeCreature* second = pick(generator);
        if (second != first) return {first, second};
    }
}
