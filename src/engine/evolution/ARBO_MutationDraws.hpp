#pragma once
// The draws with which mutation meets a test node, shared by the mutation of trees and its
// simulation on tree shapes (ARBO_Breeding), so that both take them alike.
#include <cstdint>

#include "engine/util/ARBO_Random.hpp"

// On a tree of `tests` test nodes: with k = tests / rate > 0, rand() % (k + 1); the node mutates
// only on 0. Then the change: rand() % (m + 2) for m attributes (m collapses, m + 1 hoists or
// grows, anything else changes the tested attribute). Returns the change, or -1 for none.
inline int ARBO_drawMutation(std::int32_t tests, float rate, int m) {
    // A tiny rate would overflow the 32-bit k: it saturates, and the draw is taken in 64 bits.
    const double kd = static_cast<double>(tests) / static_cast<double>(rate);
    std::int64_t k = 0;
    if (kd >= 2147483647.0) k = 2147483647;
    else if (kd > 0.0) k = static_cast<std::int64_t>(kd);
    if (k > 0 && arbo::rng::drawModulo(k + 1) != 0) return -1;
    return arbo::rng::draw() % (m + 2);
}
