/*
 * Counts the rows for which the tree's decision equals their last value.
 */
#include "engine/tree/ARBO_CountCorrect.hpp"

namespace arbo {

std::int32_t countCorrect(const ARBO_DecisionTree& tree, const DataRows& rows) {
    std::int32_t correct = 0;
    // In 64 bits a failed decision's -1 cannot equal code 4294967295.
    for (const Instance& row : rows)
        if (!row.empty() && static_cast<std::int64_t>(tree.decide(row)) == static_cast<std::int64_t>(row.back()))
            ++correct;
    return correct;
}

}  // namespace arbo
