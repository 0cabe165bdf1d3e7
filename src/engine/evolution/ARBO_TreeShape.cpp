#include "engine/evolution/ARBO_TreeShape.hpp"

#include <cmath>

ARBO_TreeShape::ARBO_TreeShape(const ARBO_DecisionTree& tree) { read(tree); }

void ARBO_TreeShape::read(const ARBO_DecisionTree& tree) {
    nodes_.clear();
    tests_ = 0;
    nodes_.reserve(tree.nodeList.size());
    for (const ARBO_TreeNode* node : tree.nodeList) {
        nodes_.push_back({node->value, static_cast<std::int32_t>(node->children.size()), node->isEndNode});
        tests_ += node->isEndNode ? 0 : 1;
    }
}

ARBO_TreeShape::ARBO_TreeShape(std::vector<Node> nodes) : nodes_(std::move(nodes)) {
    for (const Node& n : nodes_) tests_ += n.end ? 0 : 1;
}

ARBO_TreeShape::ARBO_TreeShape(const ARBO_TreeShape& base, std::int32_t position, const ARBO_TreeShape& donor,
                               std::int32_t donorPosition)
    : ARBO_TreeShape(crossed(base, position, &donor, donorPosition)) {}

ARBO_CrossedShape ARBO_TreeShape::crossed(const ARBO_TreeShape& base, std::int32_t position,
                                          const ARBO_TreeShape* donor, std::int32_t donorPosition) {
    ARBO_CrossedShape c;
    c.base = &base;
    if (donor == nullptr) {
        c.position = c.baseRest = base.nodes_.size();
        c.size = base.size();
        c.tests = base.tests_;
        return c;
    }
    c.donor = donor;
    std::int32_t removedTests = 0, donatedTests = 0;
    c.position = static_cast<std::size_t>(position);
    c.baseRest = base.subtreeEnd(c.position, &removedTests);
    c.donorPosition = static_cast<std::size_t>(donorPosition);
    c.donorEnd = donor->subtreeEnd(c.donorPosition, &donatedTests);
    c.size = static_cast<std::int32_t>(base.nodes_.size() - (c.baseRest - c.position) + (c.donorEnd - c.donorPosition));
    c.tests = base.tests_ - removedTests + donatedTests;
    return c;
}

ARBO_TreeShape::ARBO_TreeShape(const ARBO_CrossedShape& c) : tests_(c.tests) {
    const std::vector<Node>& base = c.base->nodes_;
    nodes_.reserve(static_cast<std::size_t>(c.size));
    nodes_.insert(nodes_.end(), base.begin(), base.begin() + static_cast<std::ptrdiff_t>(c.position));
    if (c.donor != nullptr)
        nodes_.insert(nodes_.end(), c.donor->nodes_.begin() + static_cast<std::ptrdiff_t>(c.donorPosition),
                      c.donor->nodes_.begin() + static_cast<std::ptrdiff_t>(c.donorEnd));
    nodes_.insert(nodes_.end(), base.begin() + static_cast<std::ptrdiff_t>(c.baseRest), base.end());
}

std::size_t ARBO_TreeShape::subtreeEnd(std::size_t position, std::int32_t* tests) const {
    // Children still to pass: each node adds its own and takes the place of one.
    std::size_t end = position;
    std::int64_t open = 1;
    std::int32_t passed = 0;
    while (open > 0 && end < nodes_.size()) {
        open += (nodes_[end].end ? 0 : nodes_[end].children) - 1;
        passed += nodes_[end].end ? 0 : 1;
        ++end;
    }
    if (tests != nullptr) *tests = passed;
    return end;
}

void ARBO_TreeShape::childStarts(std::size_t position, std::vector<std::size_t>& starts) const {
    starts.clear();
    if (nodes_[position].end) return;
    std::size_t at = position + 1;
    for (std::int32_t i = 0; i < nodes_[position].children; ++i) {
        starts.push_back(at);
        at = subtreeEnd(at);
    }
}

void ARBO_TreeShape::splice(std::size_t from, std::size_t to, const std::vector<Node>& with) {
    for (std::size_t i = from; i < to; ++i) tests_ -= nodes_[i].end ? 0 : 1;
    for (const Node& n : with) tests_ += n.end ? 0 : 1;
    const auto first = nodes_.begin() + static_cast<std::ptrdiff_t>(from);
    nodes_.erase(first, nodes_.begin() + static_cast<std::ptrdiff_t>(to));
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
}

void ARBO_TreeShape::erase(std::size_t from, std::size_t to) { splice(from, to, {}); }

std::vector<ARBO_TreeShape::Node> ARBO_TreeShape::stump(const std::vector<std::int32_t>& scope, std::int32_t a) {
    const std::int32_t values = scope.empty() ? 0 : scope[static_cast<std::size_t>(a)];
    std::vector<Node> subtree{{a, values, false}};
    for (std::int32_t i = 0; i < values; ++i) subtree.push_back({-1, 0, true});
    return subtree;
}

// Draws, per test node met in pre-order:
//  1. when k = testNodeCount / rate > 0: rand() % (k + 1); the node mutates only on 0;
//  2. choice = rand() % (m + 2): m collapses the node, m + 1 hoists a test child or grows one
//     (neither at the root), anything else changes the tested attribute;
//  3. collapse: none;
//     grow: the child to replace (index below the child count; none for a childless node),
//     then the stump's attribute;
//     hoist: the test child to lift (index below their count);
//     attribute change: the new attribute (again while equal), then a child to drop per surplus
//     child, or a class per added end node.
// After a change the walk goes on after the node now at the position (the changed node, or the
// hoisted child).
namespace {
// The draws of up to `n` test nodes, one each while none mutates (k = 0: the first mutates
// without a draw); returns the index of the one that mutates, or n.
std::int64_t firstMutating(std::int64_t n, std::int64_t k, const arbo::rng::Divisor& odds,
                           arbo::rng::Generator& generator) {
    if (k <= 0) return n > 0 ? 0 : n;
    for (std::int64_t i = 0; i < n; ++i)
        if (generator.drawDivisibleBy(odds)) return i;
    return n;
}

// The position of the test node `j` places after the first in nodes [from, to) (counted from 0),
// or `to` with `j` lowered by the test nodes there. The count takes no branch per node.
std::size_t nthTest(const std::vector<ARBO_ShapeNode>& nodes, std::size_t from, std::size_t to, std::int64_t& j) {
    std::int64_t left = j + 1;
    for (std::size_t i = from; i < to; ++i) {
        left -= nodes[i].end ? 0 : 1;
        if (left == 0) {
            j = 0;
            return i;
        }
    }
    j = left - 1;
    return to;
}
}  // namespace

int ARBO_TreeShape::mutate(float rate, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                           arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    if (rate == 0.0f || std::isnan(rate)) return 0;
    if (nodes_.empty() || scope.empty()) return 0;
    return walk(0, false, 0, rate, scope, classCount, generator, log);
}

int ARBO_TreeShape::mutateNodeByNode(float rate, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                                     arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    if (rate == 0.0f || std::isnan(rate)) return 0;
    if (nodes_.empty() || scope.empty()) return 0;
    return walkNodeByNode(rate, scope, classCount, generator, log);
}

int ARBO_TreeShape::mutateCrossed(const ARBO_CrossedShape& c, float rate, const std::vector<std::int32_t>& scope,
                                  std::int32_t classCount, arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    nodes_.clear();
    tests_ = 0;
    if (rate == 0.0f || std::isnan(rate)) return 0;
    if (c.size == 0 || scope.empty()) return 0;
    // Until the first edit the test count, and so the odds, stay as they are.
    const std::int64_t k = ARBO_mutationOdds(c.tests, rate);
    const arbo::rng::Divisor odds(static_cast<std::uint64_t>(k) + 1);
    const std::int64_t first = firstMutating(c.tests, k, odds, generator);
    if (first >= c.tests) return 0;
    // Its place in the crossed tree: in the base before the donor's subtree, in that, or after.
    const std::vector<Node>& base = c.base->nodes_;
    std::int64_t j = first;
    std::size_t position = nthTest(base, 0, c.position, j);
    if (position == c.position && c.donor != nullptr) {
        const std::size_t at = nthTest(c.donor->nodes_, c.donorPosition, c.donorEnd, j);
        position = c.position + (at - c.donorPosition);
    }
    if (position == c.position + (c.donorEnd - c.donorPosition))
        position += nthTest(base, c.baseRest, base.size(), j) - c.baseRest;
    *this = ARBO_TreeShape(c);
    return walk(position, true, static_cast<std::int32_t>(first), rate, scope, classCount, generator, log);
}

int ARBO_TreeShape::walk(std::size_t start, bool startMutates, std::int32_t testsBefore, float rate,
                         const std::vector<std::int32_t>& scope, std::int32_t classCount,
                         arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    int count = 0;
    std::size_t position = start;
    bool mutates = startMutates;
    for (;;) {
        if (!mutates) {
            // The test nodes from `position` on draw in a row with the odds of the tests now.
            const std::int64_t k = ARBO_mutationOdds(tests_, rate);
            const arbo::rng::Divisor odds(static_cast<std::uint64_t>(k) + 1);
            const std::int64_t left = std::max<std::int64_t>(0, tests_ - testsBefore);
            std::int64_t j = firstMutating(left, k, odds, generator);
            if (j >= left) break;
            testsBefore += static_cast<std::int32_t>(j);
            position = nthTest(nodes_, position, nodes_.size(), j);
            if (position >= nodes_.size()) break;  // the counts disagree: never for a shape kept right
        }
        mutates = false;
        ++count;
        mutateAt(position, scope, classCount, generator, log);
        // The edit changed only the node there and its subtree: the walk goes on after the node.
        testsBefore += nodes_[position].end ? 0 : 1;
        ++position;
    }
    log.mutations += count;
    return count;
}

int ARBO_TreeShape::walkNodeByNode(float rate, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                                   arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    int count = 0;
    std::int32_t oddsTests = -1;
    std::int64_t k = 0;
    arbo::rng::Divisor odds(1);
    for (std::size_t position = 0; position < nodes_.size(); ++position) {
        if (nodes_[position].end) continue;
        if (tests_ != oddsTests) {  // worked out again only when the count has changed
            oddsTests = tests_;
            k = ARBO_mutationOdds(tests_, rate);
            odds = arbo::rng::Divisor(static_cast<std::uint64_t>(k) + 1);
        }
        if (k > 0 && !generator.drawDivisibleBy(odds)) continue;  // rand() % (k + 1) != 0
        ++count;
        mutateAt(position, scope, classCount, generator, log);
    }
    log.mutations += count;
    return count;
}

void ARBO_TreeShape::mutateAt(std::size_t position, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                              arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    const int m = static_cast<int>(scope.size());
    const int choice = generator.draw() % (m + 2);
    if (log.edits.empty()) {
        // The first edit: each node is, so far, the one at its position.
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            nodes_[i].origin = static_cast<std::int32_t>(i);
            nodes_[i].marks = 0;
        }
    }
    const bool isRoot = position == 0;
    if (choice == m && !isRoot) collapse(position, log);
    else if (choice == m + 1 && !isRoot) hoistOrGrow(position, scope, generator, log);
    else changeAttribute(position, scope, classCount, generator, log);
}

void ARBO_TreeShape::collapse(std::size_t at, ARBO_MutationLog& log) {
    log.edits.push_back({ARBO_MutationEdit::Kind::collapse, static_cast<std::int32_t>(at)});
    erase(at + 1, subtreeEnd(at));
    Node& node = nodes_[at];
    node.value = 0;
    node.children = 0;
    node.end = true;
    node.marks |= Node::kRescored | Node::kValueSet;
    --tests_;
}

void ARBO_TreeShape::hoistOrGrow(std::size_t at, const std::vector<std::int32_t>& scope,
                                 arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    thread_local std::vector<std::size_t> starts;
    childStarts(at, starts);
    std::vector<std::size_t> testChildren;
    for (std::size_t start : starts)
        if (!nodes_[start].end) testChildren.push_back(start);
    const auto position = static_cast<std::int32_t>(at);
    if (testChildren.empty()) {
        if (starts.empty()) {
            // A childless test node grows its first child.
            const int a = generator.indexBelow(static_cast<int>(scope.size()));
            log.edits.push_back({ARBO_MutationEdit::Kind::grow, position, -1, a});
            splice(at + 1, at + 1, stump(scope, a));
            nodes_[at].children = 1;
            nodes_[at + 1].marks |= Node::kRescored;
        } else {
            const int j = generator.indexBelow(static_cast<int>(starts.size()));
            const int a = generator.indexBelow(static_cast<int>(scope.size()));
            log.edits.push_back({ARBO_MutationEdit::Kind::grow, position, j, a});
            const std::size_t child = starts[static_cast<std::size_t>(j)];
            splice(child, child + 1, stump(scope, a));  // every child is an end node
            nodes_[child].marks |= Node::kRescored;
        }
        return;
    }
    const int e = generator.indexBelow(static_cast<int>(testChildren.size()));
    log.edits.push_back({ARBO_MutationEdit::Kind::hoist, position, e});
    const std::size_t h = testChildren[static_cast<std::size_t>(e)];
    const std::vector<Node> lifted(nodes_.begin() + static_cast<std::ptrdiff_t>(h),
                                   nodes_.begin() + static_cast<std::ptrdiff_t>(subtreeEnd(h)));
    splice(at, subtreeEnd(at), lifted);
    nodes_[at].marks |= Node::kRescored;
}

void ARBO_TreeShape::changeAttribute(std::size_t at, const std::vector<std::int32_t>& scope, std::int32_t classCount,
                                     arbo::rng::Generator& generator, ARBO_MutationLog& log) {
    const int m = static_cast<int>(scope.size());
    const std::int32_t current = nodes_[at].value;
    int next = generator.indexBelow(m);
    while (next == current && m >= 2) next = generator.indexBelow(m);
    ARBO_MutationEdit edit{ARBO_MutationEdit::Kind::changeAttribute, static_cast<std::int32_t>(at), next};
    edit.first = static_cast<std::uint32_t>(log.extras.size());
    const std::int32_t wanted = scope[static_cast<std::size_t>(next)];
    const std::int32_t had = current >= 0 && current < m ? scope[static_cast<std::size_t>(current)] : -1;
    if (wanted != had) {
        thread_local std::vector<std::size_t> starts;
        while (nodes_[at].children > wanted) {
            const int j = generator.indexBelow(nodes_[at].children);
            log.extras.push_back(j);
            childStarts(at, starts);
            const std::size_t child = starts[static_cast<std::size_t>(j)];
            erase(child, subtreeEnd(child));
            --nodes_[at].children;
        }
        while (nodes_[at].children < wanted) {
            const int cls = generator.indexBelow(classCount);
            log.extras.push_back(cls);
            const std::size_t end = subtreeEnd(at);
            splice(end, end, {{cls, 0, true}});
            ++nodes_[at].children;
        }
    }
    edit.count = static_cast<std::uint32_t>(log.extras.size()) - edit.first;
    log.edits.push_back(edit);
    nodes_[at].value = next;
    nodes_[at].marks |= Node::kRescored | Node::kValueSet;
}
