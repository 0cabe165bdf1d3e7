#pragma once
// Scoring a tree on the rows' bitsets (ARBO_RowBitsets) in one pass over its nodes: the rows
// reaching a node are a bitset, each child's the parent's AND the bitset of its value, and an end
// node's class tallies are popcounts. The plain per-row walk of ARBO_TreeCreature::assignFitness
// is its checked counterpart.
#include <cstddef>
#include <cstdint>
#include <vector>

class ARBO_RowBitsets;
class ARBO_TreeNode;

struct ARBO_BitsetScore {
    std::int32_t accuracy;  // rows the tree classifies correctly
    bool anyRows;           // some row is routed at all
};

// Gives each reached end node its majority class and its memo, and each test node the memo of
// its subtree. Unless `whole`, a subtree whose memo holds is not visited again (its rows and
// nodes are as when it was scored). Rows that reach no end node go to `strayRows`, unsorted.
ARBO_BitsetScore ARBO_scoreOnBitsets(ARBO_TreeNode& root, const ARBO_RowBitsets& rows, bool whole,
                                     std::vector<std::size_t>& strayRows);
