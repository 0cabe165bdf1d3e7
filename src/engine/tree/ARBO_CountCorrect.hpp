#pragma once
// How many rows a tree classifies correctly: the class is each row's last value, which no
// attribute test reads. Empty rows count as wrong.
#include <cstdint>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Types.hpp"

namespace arbo {
std::int32_t countCorrect(const ARBO_DecisionTree& tree, const DataRows& rows);
}  // namespace arbo
