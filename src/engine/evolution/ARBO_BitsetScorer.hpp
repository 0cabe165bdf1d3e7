#pragma once
// Scoring a tree on the rows' bitsets (ARBO_RowBitsets) in one pass over its nodes: the rows
// reaching a node are a bitset, each child's the parent's AND the bitset of its value, and an end
// node's class tallies are popcounts. The plain per-row walk of ARBO_TreeCreature::assignFitness
// is its checked counterpart.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"

class ARBO_RowBitsets;

struct ARBO_BitsetScore {
    std::int32_t accuracy;  // rows the tree classifies correctly
    bool anyRows;           // some row is routed at all
};

// Gives each reached end node its majority class and its memo, and each test node the memo of
// its subtree. Unless `whole`, a subtree whose memo holds is not visited again (its rows and
// nodes are as when it was scored). Rows that reach no end node go to `strayRows`, unsorted.
ARBO_BitsetScore ARBO_scoreOnBitsets(ARBO_TreeNode& root, const ARBO_RowBitsets& rows, bool whole,
                                     std::vector<std::size_t>& strayRows);

// The same scoring of a child not yet built, read from its sources without writing to them: the
// accuracy the built child would score, or none where the built child must be scored itself
// (rows that may reach no end node, no rows at all, a plan that does not fit). `whole` as the
// built child's stamp would say.
// A crossover child: the tree at `baseRoot` with `donorTop`'s subtree in place of `target`'s;
// a copy without a target or a donor.
std::optional<std::int32_t> ARBO_scoreCrossedOnBitsets(const ARBO_TreeNode& baseRoot, const ARBO_TreeNode* target,
                                                       const ARBO_TreeNode* donorTop, const ARBO_RowBitsets& rows,
                                                       bool whole);
// A mutated child, as ARBO_DecisionTree::buildPlanned builds it: per planned node its source in
// the crossed tree (none for a new node); `topOrigin` is the donor's top there (-1: none), new
// nodes have `newTallies` classes.
std::optional<std::int32_t> ARBO_scorePlannedOnBitsets(std::span<const ARBO_PlannedNode> planned,
                                                       std::span<const ARBO_TreeNode* const> sources,
                                                       std::int32_t topOrigin, std::int32_t newTallies,
                                                       const ARBO_RowBitsets& rows, bool whole);
