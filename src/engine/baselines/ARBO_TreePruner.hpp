#pragma once
// Error-complexity and minimum-error pruning. Both work on deep copies: the given tree is
// never changed, and every returned tree is new and owned by the caller.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_TreePruner {
public:
    // The smallest candidate within one standard error of the best pruning error. With empty
    // pruning rows there is nothing to measure on: returns none, and the caller keeps its tree.
    static std::unique_ptr<ARBO_DecisionTree> error_complexity_prune(const ARBO_DecisionTree& tree,
                                                                     const DataRows& growingRows,
                                                                     const DataRows& pruningRows);
    static std::vector<std::unique_ptr<ARBO_DecisionTree>> getPrunedCandidates(const ARBO_DecisionTree& tree,
                                                                               const DataRows& rows);
    static std::unique_ptr<ARBO_DecisionTree> getNewNextCandidate(const ARBO_DecisionTree& tree,
                                                                  const DataRows& rows);
    static void registerEntryUpToRoot(ARBO_TreeNode* node, std::uint32_t classCode);
    static double getSubTreeLeaves_errorCost(const ARBO_TreeNode* node, std::int64_t instanceCount);
    static std::int32_t getSubTreeLeaveCount(const ARBO_TreeNode* node);

    static std::unique_ptr<ARBO_DecisionTree> minimum_error_prune(const ARBO_DecisionTree& tree,
                                                                  const DataRows& rows);
    static double expected_error_rate(std::int32_t n, std::int32_t k, std::int32_t m);
    static double do_prune_min_err(ARBO_TreeNode* node);
};
