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
    const DataRows* data;  // not owned; must outlive the classifier and stay unchanged
    std::int32_t total = 0;

    explicit ARBO_KNearestClassifier(const DataRows& rows);
    explicit ARBO_KNearestClassifier(DataRows&&) = delete;
    virtual ~ARBO_KNearestClassifier() = default;

    // Majority class of the k most similar rows, ties to the smallest class code; -1 with no
    // rows. An instance as long as a training row has its class code ignored.
    std::int32_t classify(const Instance& instance, std::int32_t k, bool keepMostSimilar, bool verbose);
    // Highest similarity first; rows of equal similarity keep the order in which they entered.
    virtual NeighbourList findKNearestNeighbors(const Instance& instance, std::int32_t k);
    std::int32_t compareEntries(std::int32_t rowIndex, const Instance& instance) const;
    // classify(instance, k, false, false) for every k from 1 to largestK (entry k - 1), from one
    // scan: the k nearest are always the first k of the largestK nearest.
    std::vector<std::int32_t> classifyEachK(const Instance& instance, std::int32_t largestK);

private:
    NeighbourList nearest(const std::uint32_t* query, std::size_t length, std::int32_t k) const;
    std::int32_t vote(const NeighbourList& list, std::size_t count, bool keepMostSimilar);

    // The rows side by side, `stride_` codes each, for one contiguous scan per classification.
    std::vector<std::uint32_t> codes_;
    std::vector<std::uint32_t> lengths_;
    std::size_t stride_ = 0;
    std::size_t shortest_ = 0;  // length of the shortest row
    Instance query_;                                              // the instance without its class
    std::vector<std::pair<std::uint32_t, std::int32_t>> votes_;  // (class code, votes)
};
