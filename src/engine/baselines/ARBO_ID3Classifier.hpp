#pragma once
// ID3: greedy top-down splitting on the attribute of greatest information gain (entropy in
// bits), ties to the higher attribute index. Works on index lists into the rows, not copies.
#include <cstdint>
#include <memory>
#include <set>
#include <span>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_ID3Classifier {
public:
    std::unique_ptr<ARBO_DecisionTree> tree;  // none until makeTree
    const DataRows* data;                     // not owned; must outlive makeTree
    AttributeScope attributeScope;            // full scope, class last
    std::int32_t classCount;

    ARBO_ID3Classifier(const DataRows& rows, const AttributeScope& fullScope);
    ARBO_ID3Classifier(DataRows&&, const AttributeScope&) = delete;

    void makeTree();
    std::int32_t classify(std::span<const std::uint32_t> instance) const;

    // Reference forms over explicit row sets, as the algorithm is usually told.
    static bool isPure(const DataRows& rows);
    double gain(std::int32_t attribute, const DataRows& rows) const;
    double entropy(std::int32_t classCount, const DataRows& rows) const;
    static DataRows newSubset(const DataRows& rows, std::int32_t attribute, std::uint32_t code);
};
