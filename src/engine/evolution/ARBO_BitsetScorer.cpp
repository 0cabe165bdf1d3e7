#include "engine/evolution/ARBO_BitsetScorer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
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
template <typename View>
struct BitsetScorer {
    using Node = typename View::Node;
    const View& view;
    const ARBO_RowBitsets& bits;
    std::size_t W;
    std::vector<std::uint64_t>& words;  // per level, W words of rows
    std::vector<std::uint32_t>& lists;  // per level, the indices of its non-zero words
    std::vector<std::size_t>& strayRows;
    std::vector<std::int32_t>& counts;
    std::int32_t accuracy = 0;
    std::size_t levels = 0;
    bool unfinished = false;  // a view that cannot report stray rows met a node that may leave some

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
    void tally(Node node, Rows r) {
        const std::size_t classes = view.classes(node);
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
        accuracy += best;
        view.decide(node, slot, best);
    }

    // The rows reaching `node` are at r.level; the level above collects the rows some child
    // takes (only when some rows might go to no child), the children's rows go one further.
    // The fields come in registers: a Rows built in memory and passed on was read back before
    // its stores had settled. Unless `whole`, a subtree whose memo holds is not visited: its
    // rows and nodes are as when it was scored.
    void visit(Node node, std::size_t level, std::size_t nonZero, bool full, bool listed, bool whole) {
        // (A subtree scored whole reads no memo.)
        const std::int32_t memo = whole ? ARBO_TreeNode::kRescoreAll : view.memo(node);
        if (memo >= 0) {
            accuracy += memo;
            return;
        }
        Rows r{level, nonZero, full, listed};
        if (view.isEnd(node)) {
            tally(node, r);
            return;
        }
        const std::int32_t before = accuracy;
        whole = memo == ARBO_TreeNode::kRescoreAll;
        reserveLevels(r.level + 3);
        const bool sweep = sweeps(r);
        if (!sweep) ensureList(r);
        const std::int32_t tested = view.value(node);
        const std::size_t attribute = tested < 0 ? SIZE_MAX : static_cast<std::size_t>(tested);
        const std::size_t childCount = view.childCount(node);
        bool complete = bits.covers(attribute, childCount);
        if (complete && !View::kInOrder) {
            auto at = view.firstChild(node);
            for (std::size_t i = 0; complete && i < childCount; ++i, view.advance(at))
                complete = view.branch(view.child(at), i) == static_cast<std::int32_t>(i);
        }
        if (!complete && !View::kWrites) {
            unfinished = true;  // rows may reach no end node: the caller scores the tree itself
            return;
        }
        if (!complete) {
            std::uint64_t* covered = rowsAt(r.level + 1);
            if (sweep) std::fill(covered, covered + W, 0);
            else
                for (std::size_t k = 0; k < r.nonZero; ++k) covered[listAt(r.level)[k]] = 0;
        }
        auto at = view.firstChild(node);
        for (std::size_t i = 0; i < childCount; ++i, view.advance(at)) {
            const Node child = view.child(at);
            // (Where some rows may go to no child, every child's rows are needed for the strays.)
            if (complete && !whole) {
                const std::int32_t childMemo = view.memo(child);
                if (childMemo >= 0) {
                    accuracy += childMemo;
                    continue;
                }
            }
            const std::int32_t branch = view.branch(child, i);
            const std::uint64_t* value = bits.valueRows(attribute, static_cast<std::size_t>(branch));
            if (value == nullptr || branch < 0) {
                view.setMemo(child, 0);  // no row goes there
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
            else view.setMemo(child, 0);
            if (unfinished) return;
        }
        view.setMemo(node, accuracy - before);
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

namespace {
// The scored tree itself: each visited node takes its memo, each reached end node its class.
struct TreeView {
    using Node = ARBO_TreeNode*;
    using Cursor = const ARBO_NodePtr*;
    static constexpr bool kWrites = true;
    static constexpr bool kInOrder = false;
    static bool isEnd(Node n) { return n->isEndNode; }
    static std::int32_t value(Node n) { return n->value; }
    static std::size_t classes(Node n) { return n->endNodeAccuracies.size(); }
    static std::int32_t memo(Node n) { return n->scoredCorrect(); }
    static std::size_t childCount(Node n) { return n->children.size(); }
    static Cursor firstChild(Node n) { return n->children.data(); }
    static Node child(Cursor c) { return c->get(); }
    static void advance(Cursor& c) { ++c; }
    static std::int32_t branch(Node child, std::size_t) { return child->branchIndex; }
    static void setMemo(Node n, std::int32_t memo) { n->setScoredCorrect(memo); }
    static void decide(Node n, std::int32_t slot, std::int32_t best) {
        n->value = slot;
        n->setScoredCorrect(best);
        // As the per-row walk leaves it: tallies of a reached end node at 0.
        const ARBO_Tallies& own = n->endNodeAccuracies;
        if (std::any_of(own.begin(), own.end(), [](std::int32_t v) { return v != 0; })) n->clearEndNodeAccuracies();
    }
};

// A thread's scratch rows, one set for every view (a template's own would be one per view).
struct Scratch {
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> lists;
    std::vector<std::int32_t> counts;
};
Scratch& scratch() {
    thread_local Scratch rows;
    return rows;
}

template <typename View>
ARBO_BitsetScore scoreView(const View& view, typename View::Node root, const ARBO_RowBitsets& rows, bool whole,
                           std::vector<std::size_t>& strayRows, bool* unfinished) {
    Scratch& s = scratch();
    strayRows.clear();
    const std::size_t W = rows.words();
    BitsetScorer<View> scorer{view, rows, W, s.words, s.lists, strayRows, s.counts};
    scorer.reserveLevels(3);
    std::size_t nonZero = 0;
    std::uint64_t* all = scorer.rowsAt(0);
    for (std::size_t w = 0; w < W; ++w) {
        all[w] = rows.routedRows()[w];
        nonZero += all[w] != 0;
    }
    if (nonZero != 0) scorer.visit(root, 0, nonZero, true, false, whole);
    if (unfinished != nullptr) *unfinished = scorer.unfinished;
    return {scorer.accuracy, nonZero != 0};
}

// A crossover child (or a copy) read where it lies: the base's nodes with the donor's subtree
// in place of the target. Memos are the sources', but for the target's ancestors (visited) and
// the donor's top (its rows are new: scored whole); inside the donor's subtree nothing is
// replaced, since it may hold the target itself.
struct CrossedView {
    struct Node {
        const ARBO_TreeNode* node;
        bool donated;
    };
    struct Cursor {
        const ARBO_NodePtr* at;
        bool donated;
    };
    static constexpr bool kWrites = false;
    static constexpr bool kInOrder = false;
    const ARBO_TreeNode* target;  // none: a copy
    const ARBO_TreeNode* donorTop;
    const ARBO_TreeNode* const* path;  // the target's ancestors by depth, root first
    std::size_t pathLength;

    static bool isEnd(Node n) { return n.node->isEndNode; }
    static std::int32_t value(Node n) { return n.node->value; }
    static std::size_t classes(Node n) { return n.node->endNodeAccuracies.size(); }
    std::int32_t memo(Node n) const {
        if (n.donated) return n.node == donorTop ? ARBO_TreeNode::kRescoreAll : n.node->scoredCorrect();
        const auto depth = static_cast<std::size_t>(n.node->depth);
        if (depth < pathLength && path[depth] == n.node) return ARBO_TreeNode::kRescoreBelow;
        return n.node->scoredCorrect();
    }
    static std::size_t childCount(Node n) { return n.node->children.size(); }
    static Cursor firstChild(Node n) { return {n.node->children.data(), n.donated}; }
    Node child(Cursor c) const {
        const ARBO_TreeNode* node = c.at->get();
        if (!c.donated && node == target) return {donorTop, true};
        return {node, c.donated};
    }
    static void advance(Cursor& c) { ++c.at; }
    std::int32_t branch(Node child, std::size_t) const {
        return child.donated && child.node == donorTop ? target->branchIndex : child.node->branchIndex;
    }
    static void setMemo(Node, std::int32_t) {}
    static void decide(Node, std::int32_t, std::int32_t) {}
};

// A child planned node by node (mutation's plan), read lazily: where the scoring looks. Each
// node's source is a node of the crossed tree or none (new). A node's subtree is as its
// source's unless an edited node (or the donor's top) lies in it, and the first such node lies
// within the source's subtree, since the plan and the source agree up to it: so a node with
// none there keeps its source's memo and is skipped by the length of its source's subtree.
// The others are scored whole (edited or new) or visited (their ancestors), and their ends
// follow from their children's.
struct PlannedView {
    using Node = std::size_t;
    using Cursor = std::size_t;
    static constexpr bool kWrites = false;
    static constexpr bool kInOrder = true;  // child i answers code i
    static constexpr std::int32_t kSource = 0;
    std::span<const ARBO_PlannedNode> planned;
    const ARBO_CrossedSources& crossed;
    std::span<const std::size_t> edited;  // positions of the edited nodes and the donor's top, in order
    std::int32_t newTallies;
    // Per position, what was worked out in this call (`stamp`): its mark and its subtree's end.
    std::uint32_t* markSeen;
    std::uint32_t* endSeen;
    std::int32_t* marks;
    std::size_t* ends;
    std::uint32_t stamp;
    mutable bool unreadable = false;  // a plan that does not fit its sources

    const ARBO_TreeNode* source(Node n) const { return crossed.node(planned[n].origin); }
    // The node's mark, once: where it keeps its source's memo, its end follows from its
    // source's subtree too.
    std::int32_t markOf(Node n) const {
        if (markSeen[n] == stamp) return marks[n];
        const ARBO_PlannedNode& p = planned[n];
        std::int32_t mark = kSource;
        // The first edited node at or after this one.
        const auto firstEdited = std::lower_bound(edited.begin(), edited.end(), n);
        if (p.origin == ARBO_PlannedNode::kNew || (firstEdited != edited.end() && *firstEdited == n)) {
            mark = ARBO_TreeNode::kRescoreAll;
        } else if (p.children != 0) {
            const std::size_t length = crossed.subtreeLength(p.origin);
            if (firstEdited != edited.end() && *firstEdited < n + length) {
                mark = ARBO_TreeNode::kRescoreBelow;
            } else if (endSeen[n] != stamp) {
                ends[n] = std::min(n + length, planned.size());
                unreadable = unreadable || n + length > planned.size();
                endSeen[n] = stamp;
            }
        }
        marks[n] = mark;
        markSeen[n] = stamp;
        return mark;
    }
    // One past the node's subtree, once: from its source's, or from its children's.
    std::size_t endOf(Node n) const {
        if (endSeen[n] == stamp) return ends[n];
        std::size_t end = n + 1;
        for (std::int32_t k = 0; k < planned[n].children; ++k) {
            if (end >= planned.size()) {
                unreadable = true;
                break;
            }
            end = endOf(end);
        }
        ends[n] = end;
        endSeen[n] = stamp;
        return end;
    }

    bool isEnd(Node n) const { return planned[n].end; }
    // Asked of test nodes only: a shape holds their attributes as its tree does (scoring
    // changes only end nodes' classes), so the plan's value serves without reading the source.
    std::int32_t value(Node n) const { return planned[n].value; }
    std::size_t classes(Node n) const {
        return planned[n].origin != ARBO_PlannedNode::kNew ? source(n)->endNodeAccuracies.size()
                                                           : static_cast<std::size_t>(newTallies);
    }
    std::int32_t memo(Node n) const {
        const std::int32_t mark = markOf(n);
        return mark != kSource ? mark : source(n)->scoredCorrect();
    }
    std::size_t childCount(Node n) const { return static_cast<std::size_t>(planned[n].children); }
    static Cursor firstChild(Node n) { return n + 1; }
    Node child(Cursor c) const {
        if (c >= planned.size()) {
            unreadable = true;
            return planned.size() - 1;
        }
        return c;
    }
    void advance(Cursor& c) const {
        if (c < planned.size()) c = endOf(c);
    }
    static std::int32_t branch(Node, std::size_t i) { return static_cast<std::int32_t>(i); }
    static void setMemo(Node, std::int32_t) {}
    static void decide(Node, std::int32_t, std::int32_t) {}
};
}  // namespace

namespace {
// A child not yet built, scored through its view: its accuracy, or none where it must be built
// to be scored (rows that may reach no end node, no rows at all, a plan that does not fit).
template <typename View>
std::optional<std::int32_t> scoreUnbuilt(const View& view, typename View::Node root, const ARBO_RowBitsets& rows,
                                         bool whole, const bool& unreadable) {
    thread_local std::vector<std::size_t> strays;  // stays empty: such a view reports none
    bool unfinished = false;
    const ARBO_BitsetScore score = scoreView(view, root, rows, whole, strays, &unfinished);
    if (unfinished || unreadable || !score.anyRows) return std::nullopt;
    return score.accuracy;
}
}  // namespace

ARBO_BitsetScore ARBO_scoreOnBitsets(ARBO_TreeNode& root, const ARBO_RowBitsets& rows, bool whole,
                                     std::vector<std::size_t>& strayRows) {
    return scoreView(TreeView{}, &root, rows, whole, strayRows, nullptr);
}

std::optional<std::int32_t> ARBO_scoreCrossedOnBitsets(const ARBO_TreeNode& baseRoot, const ARBO_TreeNode* target,
                                                       const ARBO_TreeNode* donorTop, const ARBO_RowBitsets& rows,
                                                       bool whole) {
    thread_local std::vector<const ARBO_TreeNode*> path;
    path.clear();
    if (target != nullptr && donorTop != nullptr) {
        path.resize(static_cast<std::size_t>(std::max(target->depth, 0)));
        for (const ARBO_TreeNode* up = target->parent; up != nullptr; up = up->isRoot ? nullptr : up->parent) {
            const auto depth = static_cast<std::size_t>(up->depth);
            if (depth >= path.size()) return std::nullopt;  // depths that do not follow the links
            path[depth] = up;
        }
    } else {
        target = donorTop = nullptr;
    }
    const CrossedView view{target, donorTop, path.data(), path.size()};
    const CrossedView::Node root = target == &baseRoot ? CrossedView::Node{donorTop, true} : CrossedView::Node{&baseRoot, false};
    constexpr bool kNeverUnreadable = false;  // a crossed view reads trees, not a plan
    return scoreUnbuilt(view, root, rows, whole, kNeverUnreadable);
}

std::optional<std::int32_t> ARBO_scorePlannedOnBitsets(std::span<const ARBO_PlannedNode> planned,
                                                       const ARBO_CrossedSources& crossed, std::int32_t newTallies,
                                                       const ARBO_RowBitsets& rows, bool whole) {
    const std::size_t n = planned.size();
    if (n == 0) return std::nullopt;
    thread_local std::vector<std::uint32_t> markSeen, endSeen;
    thread_local std::vector<std::int32_t> marks;
    thread_local std::vector<std::size_t> ends;
    thread_local std::vector<std::size_t> edited;
    thread_local std::uint32_t stamp = 0;
    if (markSeen.size() < n) {
        markSeen.resize(n);
        endSeen.resize(n);
        marks.resize(n);
        ends.resize(n);
    }
    if (++stamp == 0) {  // wrapped: nothing worked out so far may count
        std::fill(markSeen.begin(), markSeen.end(), 0u);
        std::fill(endSeen.begin(), endSeen.end(), 0u);
        stamp = 1;
    }
    // The edited nodes and the donor's top: a few bytes of each planned node, read in order.
    edited.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const ARBO_PlannedNode& p = planned[i];
        if (p.origin != ARBO_PlannedNode::kNew && (p.origin < 0 || p.origin >= crossed.size)) return std::nullopt;
        if ((p.marks & ARBO_PlannedNode::kRescored) != 0 || (p.origin == crossed.top && p.origin >= 0))
            edited.push_back(i);
    }
    const PlannedView view{planned, crossed, edited, newTallies, markSeen.data(), endSeen.data(), marks.data(),
                           ends.data(), stamp};
    return scoreUnbuilt(view, std::size_t{0}, rows, whole, view.unreadable);
}
