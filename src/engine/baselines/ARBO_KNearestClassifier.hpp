#pragma once
// k nearest neighbours by overlap similarity (the number of equal value codes).
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/util/ARBO_Types.hpp"

using NeighbourList = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (row index, similarity)

bool compareIntPairs(const std::pair<std::int32_t, std::int32_t>& a, const std::pair<std::int32_t, std::int32_t>& b);

class ARBO_KNearestClassifier {
public:
    const DataRows* data;  // not owned; must outlive the classifier
    std::int32_t total = 0;

    explicit ARBO_KNearestClassifier(const DataRows& rows) : data(&rows) {}
    virtual ~ARBO_KNearestClassifier() = default;

    // Majority class of the k most similar rows, ties to the smallest class code; -1 with no
    // rows. An instance as long as a training row has its class code ignored.
    std::int32_t classify(const Instance& instance, std::int32_t k, bool keepMostSimilar, bool verbose);
    // Highest similarity first; rows of equal similarity keep the order in which they entered.
    virtual NeighbourList findKNearestNeighbors(const Instance& instance, std::int32_t k);
    std::int32_t compareEntries(std::int32_t rowIndex, const Instance& instance) const;

private:
    Instance query_;                                              // the instance without its class
    std::vector<std::pair<std::uint32_t, std::int32_t>> votes_;  // (class code, votes)
};
