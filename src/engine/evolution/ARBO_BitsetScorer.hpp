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
// The crossed tree a plan's origins count in: the base's nodes before `position`, the donor's
// `donated` from `donorPosition`, then the base's from `baseRest` (no donor: the base alone).
// Both trees sit in their blocks, their lists in block order.
struct ARBO_CrossedSources {
    const ARBO_TreeNode* const* base = nullptr;  // the trees' lists
    const ARBO_TreeNode* const* donor = nullptr;
    std::size_t position = 0, baseRest = 0, donorPosition = 0, donated = 0;
    std::int32_t size = 0;  // nodes of the crossed tree
    std::int32_t top = -1;  // the donor's top, or -1
    std::size_t baseCount = 0, donorCount = 0;  // the trees' sizes
    const ARBO_TreeNode* node(std::int32_t origin) const {
        const auto at = static_cast<std::size_t>(origin);
        if (at < position) return base[at];
        if (at < position + donated) return donor[donorPosition + (at - position)];
        return base[baseRest + (at - position - donated)];
    }
    // Nodes in the subtree of the source at `origin`, in its own tree. The trees sit in their
    // blocks in list order, so the subtree ends where the node after it begins.
    std::size_t subtreeLength(std::int32_t origin) const {
        const auto at = static_cast<std::size_t>(origin);
        const bool inDonor = at >= position && at < position + donated;
        const ARBO_TreeNode* const first = inDonor ? donor[0] : base[0];
        const ARBO_TreeNode* const x = node(origin);
        const std::size_t count = inDonor ? donorCount : baseCount;
        const ARBO_TreeNode* const next = ARBO_nodeAfterSubtree(x);
        return next != nullptr ? static_cast<std::size_t>(next - x) : count - static_cast<std::size_t>(x - first);
    }
};

// A mutated child, as ARBO_DecisionTree::buildPlanned builds it from `crossed` and the plan:
// new nodes have `newTallies` classes.
std::optional<std::int32_t> ARBO_scorePlannedOnBitsets(std::span<const ARBO_PlannedNode> planned,
                                                       const ARBO_CrossedSources& crossed, std::int32_t newTallies,
                                                       const ARBO_RowBitsets& rows, bool whole);
