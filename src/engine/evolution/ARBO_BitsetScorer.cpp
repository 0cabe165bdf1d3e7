#include "engine/evolution/ARBO_BitsetScorer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"

// ThreadSanitizer cannot run the clones' ifunc resolvers, which run before its runtime is up:
// under it each function is compiled once, portably.
#if defined(__SANITIZE_THREAD__)
#define ARBO_NO_TARGET_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ARBO_NO_TARGET_CLONES
#endif
#endif
#ifdef ARBO_NO_TARGET_CLONES
#define ARBO_TARGET_CLONES(...)
#else
#define ARBO_TARGET_CLONES(...) [[gnu::target_clones(__VA_ARGS__)]]
#endif

namespace {
// The bitset loops, compiled twice: with the popcount instruction where the processor has it,
// and portable code for the others.
ARBO_TARGET_CLONES("popcnt", "default") std::int32_t countBoth(const std::uint64_t* a, const std::uint64_t* b,
                                                                 std::size_t words) {
    std::int32_t n = 0;
    for (std::size_t w = 0; w < words; ++w) n += std::popcount(a[w] & b[w]);
    return n;
}

ARBO_TARGET_CLONES("popcnt", "default") std::int32_t countListed(const std::uint64_t* a, const std::uint32_t* list,
                                                                   std::size_t listed) {
    std::int32_t n = 0;
    for (std::size_t k = 0; k < listed; ++k) n += std::popcount(a[list[k]]);
    return n;
}

ARBO_TARGET_CLONES("popcnt", "default") std::int32_t countBothListed(const std::uint64_t* a, const std::uint64_t* b,
                                                                       const std::uint32_t* list, std::size_t listed) {
    std::int32_t n = 0;
    for (std::size_t k = 0; k < listed; ++k) n += std::popcount(a[list[k]] & b[list[k]]);
    return n;
}

// sub = a & b over all words, covered |= sub when given; returns the non-zero words of sub.
// Four words at a time, with AVX2 where the processor has it.
using Words4 = std::uint64_t __attribute__((vector_size(32)));
ARBO_TARGET_CLONES("avx2", "default") std::size_t andRows(std::uint64_t* sub, std::uint64_t* covered,
                                                             const std::uint64_t* a, const std::uint64_t* b,
                                                             std::size_t words) {
    std::size_t w = 0;
    Words4 zeroLanes = {0, 0, 0, 0};
    for (; w + 4 <= words; w += 4) {
        Words4 x, y;
        std::memcpy(&x, a + w, sizeof x);
        std::memcpy(&y, b + w, sizeof y);
        const Words4 s = x & y;
        std::memcpy(sub + w, &s, sizeof s);
        if (covered != nullptr) {
            Words4 c;
            std::memcpy(&c, covered + w, sizeof c);
            c |= s;
            std::memcpy(covered + w, &c, sizeof c);
        }
        zeroLanes += (s == 0);  // -1 per zero lane
    }
    std::size_t nonZero = w + static_cast<std::size_t>(zeroLanes[0] + zeroLanes[1] + zeroLanes[2] + zeroLanes[3]);
    for (; w < words; ++w) {
        sub[w] = a[w] & b[w];
        if (covered != nullptr) covered[w] |= sub[w];
        nonZero += sub[w] != 0;
    }
    return nonZero;
}

// A node's rows are a bitset over all W words, or only over the words of a list (the others
// hold stale data). Near the root most words are non-zero and a sweep over all of them is
// cheapest; deeper down few rows, and so few words, reach a node: there only the listed words
// are visited, and an end node reached by few rows tallies its classes from the rows' set bits
// instead of one pass per class.
struct BitsetScorer {
    const ARBO_RowBitsets& bits;
    std::size_t W;
    std::vector<std::uint64_t>& words;  // per level, W words of rows
    std::vector<std::uint32_t>& lists;  // per level, the indices of its non-zero words
    std::vector<std::size_t>& strayRows;
    std::vector<std::int32_t>& counts;
    std::int32_t accuracy = 0;
    std::size_t levels = 0;

    struct Rows {
        std::size_t level;
        std::size_t nonZero;  // non-zero words
        bool full;            // all W words hold the rows
        bool listed;          // the level's list holds the non-zero words
    };

    void reserveLevels(std::size_t n) {
        if (n <= levels) return;
        levels = std::max(n, levels * 2);
        if (words.size() < levels * W) words.resize(levels * W);
        if (lists.size() < levels * W) lists.resize(levels * W);
    }
    std::uint64_t* rowsAt(std::size_t level) { return words.data() + level * W; }
    std::uint32_t* listAt(std::size_t level) { return lists.data() + level * W; }
    // From a quarter of the words on, all of them are swept.
    bool sweeps(const Rows& r) const { return r.full && r.nonZero * 4 >= W; }
    void ensureList(Rows& r) {
        if (r.listed) return;
        const std::uint64_t* rows = rowsAt(r.level);
        std::uint32_t* list = listAt(r.level);
        std::size_t n = 0;
        for (std::size_t w = 0; w < W; ++w) {
            list[n] = static_cast<std::uint32_t>(w);
            n += rows[w] != 0;
        }
        r.listed = true;
    }

    // The counts go to `counts`; the node's own tallies are left as they were.
    void tally(ARBO_TreeNode* node, Rows r) {
        const std::size_t classes = node->endNodeAccuracies.size();
        if (counts.size() < classes) counts.resize(classes);
        std::int32_t* t = counts.data();
        std::fill(t, t + classes, 0);
        if (sweeps(r)) {
            // One pass per class, unless so few rows arrive that visiting each costs less. A row
            // visited waits on its class's entry; a word of a pass costs a sixteenth of that
            // (nursery's runs 7 % faster than at a quarter).
            const std::uint64_t* rows = rowsAt(r.level);
            const std::int32_t rowCount = countBoth(rows, rows, W);
            if (static_cast<std::size_t>(rowCount) * 16 <= classes * W) {
                const std::uint32_t* rowClass = bits.rowClasses();
                for (std::size_t w = 0; w < W; ++w)
                    for (std::uint64_t b = rows[w]; b != 0; b &= b - 1) {
                        const std::uint32_t c = rowClass[w * 64 + static_cast<std::size_t>(std::countr_zero(b))];
                        if (c < classes) ++t[c];
                    }
            } else {
                for (std::size_t c = 0; c < classes; ++c)
                    if (const std::uint64_t* cls = bits.classRows(c)) t[c] = countBoth(rows, cls, W);
            }
        } else {
            ensureList(r);
            const std::uint64_t* rows = rowsAt(r.level);
            const std::uint32_t* list = listAt(r.level);
            const std::int32_t rowCount = countListed(rows, list, r.nonZero);
            if (static_cast<std::size_t>(rowCount) * 4 <= classes * r.nonZero) {
                const std::uint32_t* rowClass = bits.rowClasses();
                for (std::size_t k = 0; k < r.nonZero; ++k) {
                    const std::size_t w = list[k];
                    for (std::uint64_t b = rows[w]; b != 0; b &= b - 1) {
                        const std::uint32_t c = rowClass[w * 64 + static_cast<std::size_t>(std::countr_zero(b))];
                        if (c < classes) ++t[c];
                    }
                }
            } else {
                for (std::size_t c = 0; c < classes; ++c)
                    if (const std::uint64_t* cls = bits.classRows(c)) t[c] = countBothListed(rows, cls, list, r.nonZero);
            }
        }
        // The first largest tally, class 0 when none is above 0.
        std::int32_t best = 0, slot = 0;
        for (std::size_t c = 0; c < classes; ++c)
            if (t[c] > best) {
                best = t[c];
                slot = static_cast<std::int32_t>(c);
            }
        node->value = slot;
        accuracy += best;
        node->setScoredCorrect(best);
        // As the per-row walk leaves it: tallies of a reached end node at 0.
        const ARBO_Tallies& own = node->endNodeAccuracies;
        if (std::any_of(own.begin(), own.end(), [](std::int32_t v) { return v != 0; })) node->clearEndNodeAccuracies();
    }

    // The rows reaching `node` are at r.level; the level above collects the rows some child
    // takes (only when some rows might go to no child), the children's rows go one further.
    // The fields come in registers: a Rows built in memory and passed on was read back before
    // its stores had settled. Unless `whole`, a subtree whose memo holds is not visited: its
    // rows and nodes are as when it was scored.
    void visit(ARBO_TreeNode* node, std::size_t level, std::size_t nonZero, bool full, bool listed, bool whole) {
        if (!whole && node->scoredCorrect() >= 0) {
            accuracy += node->scoredCorrect();
            return;
        }
        Rows r{level, nonZero, full, listed};
        if (node->isEndNode) {
            tally(node, r);
            return;
        }
        const std::int32_t before = accuracy;
        whole = whole || node->scoredCorrect() == ARBO_TreeNode::kRescoreAll;
        reserveLevels(r.level + 3);
        const bool sweep = sweeps(r);
        if (!sweep) ensureList(r);
        const std::size_t attribute = node->value < 0 ? SIZE_MAX : static_cast<std::size_t>(node->value);
        const std::size_t childCount = node->children.size();
        bool complete = bits.covers(attribute, childCount);
        for (std::size_t i = 0; complete && i < childCount; ++i)
            complete = node->children[i]->branchIndex == static_cast<std::int32_t>(i);
        if (!complete) {
            std::uint64_t* covered = rowsAt(r.level + 1);
            if (sweep) std::fill(covered, covered + W, 0);
            else
                for (std::size_t k = 0; k < r.nonZero; ++k) covered[listAt(r.level)[k]] = 0;
        }
        for (std::size_t i = 0; i < childCount; ++i) {
            ARBO_TreeNode* child = node->children[i].get();
            // (Where some rows may go to no child, every child's rows are needed for the strays.)
            if (complete && !whole && child->scoredCorrect() >= 0) {
                accuracy += child->scoredCorrect();
                continue;
            }
            const std::uint64_t* value = bits.valueRows(attribute, static_cast<std::size_t>(child->branchIndex));
            if (value == nullptr || child->branchIndex < 0) {
                child->setScoredCorrect(0);  // no row goes there
                continue;
            }
            const std::uint64_t* rows = rowsAt(r.level);
            std::uint64_t* covered = rowsAt(r.level + 1);
            std::uint64_t* sub = rowsAt(r.level + 2);
            Rows next{r.level + 2, 0, sweep, !sweep};
            if (sweep) {
                next.nonZero = andRows(sub, complete ? nullptr : covered, rows, value, W);
            } else {
                const std::uint32_t* list = listAt(r.level);
                std::uint32_t* subList = listAt(r.level + 2);
                std::size_t n = 0;
                for (std::size_t k = 0; k < r.nonZero; ++k) {
                    const std::uint32_t w = list[k];
                    const std::uint64_t s = rows[w] & value[w];
                    sub[w] = s;
                    if (!complete) covered[w] |= s;
                    subList[n] = w;
                    n += s != 0;
                }
                next.nonZero = n;
            }
            if (next.nonZero != 0) visit(child, next.level, next.nonZero, next.full, next.listed, whole);
            else child->setScoredCorrect(0);
        }
        node->setScoredCorrect(accuracy - before);
        if (complete) return;
        const std::uint64_t* rows = rowsAt(r.level);
        const std::uint32_t* list = listAt(r.level);
        const std::uint64_t* covered = rowsAt(r.level + 1);
        auto strays = [&](std::size_t w) {
            for (std::uint64_t stray = rows[w] & ~covered[w]; stray != 0; stray &= stray - 1)
                strayRows.push_back(w * 64 + static_cast<std::size_t>(std::countr_zero(stray)));
        };
        if (sweep)
            for (std::size_t w = 0; w < W; ++w) strays(w);
        else
            for (std::size_t k = 0; k < r.nonZero; ++k) strays(list[k]);
    }
};
}  // namespace

ARBO_BitsetScore ARBO_scoreOnBitsets(ARBO_TreeNode& root, const ARBO_RowBitsets& rows, bool whole,
                                     std::vector<std::size_t>& strayRows) {
    thread_local std::vector<std::uint64_t> words;
    thread_local std::vector<std::uint32_t> lists;
    thread_local std::vector<std::int32_t> counts;
    strayRows.clear();
    const std::size_t W = rows.words();
    BitsetScorer scorer{rows, W, words, lists, strayRows, counts};
    scorer.reserveLevels(3);
    std::size_t nonZero = 0;
    std::uint64_t* all = scorer.rowsAt(0);
    for (std::size_t w = 0; w < W; ++w) {
        all[w] = rows.routedRows()[w];
        nonZero += all[w] != 0;
    }
    if (nonZero != 0) scorer.visit(&root, 0, nonZero, true, false, whole);
    return {scorer.accuracy, nonZero != 0};
}
