#pragma once
// The draws with which mutation meets a test node, shared by the mutation of trees and its
// simulation on tree shapes (ARBO_Breeding), so that both take them alike.
#include <cstdint>

#include "engine/util/ARBO_Random.hpp"

// The odds of a test node on a tree of `tests` test nodes: k = tests / rate, saturating (a tiny
// rate would overflow the 32-bit k; the draw is taken in 64 bits). It changes only with `tests`.
inline std::int64_t ARBO_mutationOdds(std::int32_t tests, float rate) {
    const double kd = static_cast<double>(tests) / static_cast<double>(rate);
    if (kd >= 2147483647.0) return 2147483647;
    if (kd > 0.0) return static_cast<std::int64_t>(kd);
    return 0;
}

// With k > 0: rand() % (k + 1); the node mutates only on 0. Then the change: rand() % (m + 2)
// for m attributes (m collapses, m + 1 hoists or grows, anything else changes the tested
// attribute). Returns the change, or -1 for none.
inline int ARBO_drawMutation(std::int64_t k, int m) {
    if (k > 0 && arbo::rng::drawModulo(k + 1) != 0) return -1;
    return arbo::rng::draw() % (m + 2);
}

// The odds for the current test count, worked out again only when the count has changed.
class ARBO_MutationOdds {
public:
    explicit ARBO_MutationOdds(float rate) : rate_(rate) {}
    std::int64_t operator()(std::int32_t tests) {
        if (tests != tests_) {
            tests_ = tests;
            k_ = ARBO_mutationOdds(tests, rate_);
        }
        return k_;
    }

private:
    float rate_;
    std::int32_t tests_ = -1;
    std::int64_t k_ = 0;
};
