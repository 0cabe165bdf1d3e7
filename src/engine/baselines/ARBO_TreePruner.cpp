#include "engine/baselines/ARBO_TreePruner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::int32_t largestTally(const ARBO_TreeNode* node) {
    std::int32_t m = 0;
    for (std::int32_t t : node->endNodeAccuracies) m = std::max(m, t);
    return m;
}

// Position of the first largest positive tally, or -1 when no row reached the node.
std::int32_t majorityClass(const ARBO_TreeNode* node) {
    std::int32_t best = -1;
    std::int32_t most = 0;
    for (std::size_t c = 0; c < node->endNodeAccuracies.size(); ++c)
        if (node->endNodeAccuracies[c] > most) {
            most = node->endNodeAccuracies[c];
            best = static_cast<std::int32_t>(c);
        }
    return best;
}

// A leaf that no row reached predicts what the nearest ancestor that rows did reach would.
std::int32_t collapsedClass(const ARBO_TreeNode* node) {
    for (const ARBO_TreeNode* n = node; n != nullptr; n = n->parent) {
        const std::int32_t c = majorityClass(n);
        if (c >= 0) return c;
        if (n->isRoot) break;
    }
    return -1;
}

void collapse(ARBO_TreeNode* node) {
    node->value = collapsedClass(node);
    node->children.clear();
    node->isEndNode = true;
}

// Share of the N rows the node would misclassify as a leaf of its majority class.
double errorCost(const ARBO_TreeNode* node, std::int64_t n) {
    const std::int64_t t = node->traffic;
    if (t == 0) return 1.0;
    const std::int64_t m = largestTally(node);
    return (static_cast<double>(t) / static_cast<double>(n)) * (static_cast<double>(t - m) / static_cast<double>(t));
}

void tallyRows(ARBO_DecisionTree& tree, const DataRows& rows) {
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        (*it)->clearEndNodeAccuracies();
        (*it)->traffic = 0;
    }
    if (rows.empty() || !tree.root) return;
    const std::size_t width = rows.front().size();
    for (const Instance& row : rows) {
        if (row.size() != width) continue;
        ARBO_TreeNode* end = tree.getEndNode(row);
        if (end == nullptr) continue;
        ARBO_TreePruner::registerEntryUpToRoot(end, row.back());
    }
}

// The whole weakest-link sequence replayed on flat per-node aggregates of one tallied tree,
// instead of one tree copy per candidate and one pass of all pruning rows per candidate.
// Every aggregate is recomputed with the same additions in the same order as the recursive
// forms, so ratios, rates and hence the chosen candidate come out exactly as with copies.
class WeakestLinkSequence {
public:
    WeakestLinkSequence(ARBO_DecisionTree& tree, std::int64_t growingCount) : growingCount_(growingCount) {
        index(tree.root.get(), -1);
        const std::size_t count = nodes_.size();
        sub_.assign(count, 1);
        for (std::size_t p = count; p-- > 1;) sub_[static_cast<std::size_t>(parent_[p])] += sub_[p];
        childOffset_.assign(count, 0);
        for (std::size_t p = 0; p < count; ++p) {
            childOffset_[p] = childList_.size();
            if (nodes_[p]->isEndNode) continue;
            std::size_t c = p + 1;
            for (std::size_t i = 0; i < nodes_[p]->children.size(); ++i) {
                childList_.push_back(c);
                c += sub_[c];
            }
        }
        cost_.resize(count);
        leafValue_.resize(count);
        for (std::size_t p = 0; p < count; ++p) {
            cost_[p] = errorCost(nodes_[p], growingCount_);
            leafValue_[p] = nodes_[p]->isEndNode ? nodes_[p]->value : collapsedClass(nodes_[p]);
        }
        hitsAsLeaf_.assign(count, 0);
        collapsed_.assign(count, false);
        costSum_.assign(count, 0.0);
        leaves_.assign(count, 0);
        size_.assign(count, 0);
        hits_.assign(count, 0);
        ratio_.assign(count, 0.0);
    }

    // Counts, for every node, the pruning rows that pass it and whose class it would predict
    // as a leaf. Rows the full tree cannot place stop at the test node where the walk fails:
    // they are errors until that node or one above it becomes a leaf.
    void placeRows(const ARBO_DecisionTree& tree, const DataRows& rows) {
        for (const Instance& row : rows) {
            if (row.empty()) {
                tree.getEndNode(row);  // the tree's own warning; the row stays an error
                continue;
            }
            std::size_t p = 0;
            while (!nodes_[p]->isEndNode) {
                const ARBO_TreeNode* node = nodes_[p];
                const bool known = node->value >= 0 && static_cast<std::size_t>(node->value) < row.size();
                const std::uint32_t code = known ? row[static_cast<std::size_t>(node->value)] : 0;
                if (!known || code >= node->children.size()) {
                    tree.getEndNode(row);  // the tree's own report of a row it cannot place
                    break;
                }
                p = childList_[childOffset_[p] + code];
            }
            const auto cls = static_cast<std::int64_t>(row.back());
            for (std::size_t a = p;; a = static_cast<std::size_t>(parent_[a])) {
                if (static_cast<std::int64_t>(leafValue_[a]) == cls) ++hitsAsLeaf_[a];
                if (a == 0) break;
            }
        }
        for (std::size_t p = nodes_.size(); p-- > 0;) {
            if (nodes_[p]->isEndNode)
                makeLeaf(p);
            else
                refresh(p);
        }
    }

    std::int64_t correct() const { return hits_[0]; }
    std::int32_t currentSize() const { return size_[0]; }

    // The test node getNewNextCandidate would collapse next, collapsed here; returns its position.
    std::size_t collapseWeakest() {
        std::size_t best = 0;
        double smallest = std::numeric_limits<double>::max();
        for (std::size_t p = 0; p < nodes_.size();) {
            if (collapsed_[p]) {
                p += sub_[p];
                continue;
            }
            if (!nodes_[p]->isEndNode && leaves_[p] != 1) {
                const double r = ratio_[p];
                if (r < smallest) {
                    best = p;
                    smallest = r;
                } else if (r == smallest && nodes_[p]->depth > nodes_[best]->depth) {
                    best = p;
                }
            }
            ++p;
        }
        collapsed_[best] = true;
        makeLeaf(best);
        for (std::int64_t a = parent_[best]; a >= 0; a = parent_[static_cast<std::size_t>(a)])
            refresh(static_cast<std::size_t>(a));
        return best;
    }

    ARBO_TreeNode* node(std::size_t p) const { return nodes_[p]; }

private:
    std::int64_t growingCount_;
    std::vector<ARBO_TreeNode*> nodes_;  // pre-order, as the tree's nodeList
    std::vector<std::int64_t> parent_;
    std::vector<std::size_t> sub_;       // subtree size in the full tree
    std::vector<std::size_t> childOffset_;
    std::vector<std::size_t> childList_;
    std::vector<double> cost_;
    std::vector<std::int32_t> leafValue_;  // class predicted as a leaf
    std::vector<std::int64_t> hitsAsLeaf_;
    std::vector<bool> collapsed_;
    // Aggregates of the current (partly collapsed) subtree of every live node.
    std::vector<double> costSum_;  // getSubTreeLeaves_errorCost
    std::vector<std::int32_t> leaves_;
    std::vector<std::int32_t> size_;
    std::vector<std::int64_t> hits_;  // pruning rows it classifies correctly
    std::vector<double> ratio_;

    void index(ARBO_TreeNode* node, std::int64_t parentPosition) {
        const auto p = static_cast<std::int64_t>(nodes_.size());
        nodes_.push_back(node);
        parent_.push_back(parentPosition);
        if (node->isEndNode) return;
        for (const auto& child : node->children) index(child.get(), p);
    }

    void makeLeaf(std::size_t p) {
        costSum_[p] = cost_[p];
        leaves_[p] = 1;
        size_[p] = 1;
        hits_[p] = hitsAsLeaf_[p];
    }

    void refresh(std::size_t p) {
        double s = 0.0;
        std::int32_t l = 0;
        std::int32_t n = 1;
        std::int64_t h = 0;
        const std::size_t childCount = nodes_[p]->children.size();
        for (std::size_t i = 0; i < childCount; ++i) {
            const std::size_t c = childList_[childOffset_[p] + i];
            s += costSum_[c];
            l += leaves_[c];
            n += size_[c];
            h += hits_[c];
        }
        costSum_[p] = s;
        leaves_[p] = l;
        size_[p] = n;
        hits_[p] = h;
        if (l != 1) ratio_[p] = (cost_[p] - s) / static_cast<double>(l - 1);
    }
};

}  // namespace

void ARBO_TreePruner::registerEntryUpToRoot(ARBO_TreeNode* node, std::uint32_t classCode) {
    for (ARBO_TreeNode* n = node; n != nullptr; n = n->parent) {
        if (classCode < n->endNodeAccuracies.size()) ++n->endNodeAccuracies[classCode];
        ++n->traffic;
        if (n->isRoot) break;
    }
}

double ARBO_TreePruner::getSubTreeLeaves_errorCost(const ARBO_TreeNode* node, std::int64_t instanceCount) {
    if (node->isEndNode) return errorCost(node, instanceCount);
    double sum = 0.0;
    for (const auto& child : node->children) sum += getSubTreeLeaves_errorCost(child.get(), instanceCount);
    return sum;
}

std::int32_t ARBO_TreePruner::getSubTreeLeaveCount(const ARBO_TreeNode* node) {
    if (node->isEndNode) return 1;
    std::int32_t count = 0;
    for (const auto& child : node->children) count += getSubTreeLeaveCount(child.get());
    return count;
}

std::unique_ptr<ARBO_DecisionTree> ARBO_TreePruner::getNewNextCandidate(const ARBO_DecisionTree& tree,
                                                                        const DataRows& rows) {
    auto copy = std::make_unique<ARBO_DecisionTree>(tree);
    if (!copy->root) return copy;
    const auto n = static_cast<std::int64_t>(rows.size());
    ARBO_TreeNode* best = copy->root.get();
    double smallest = std::numeric_limits<double>::max();
    for (auto it = copy->begin(); it != copy->end(); ++it) {
        ARBO_TreeNode* node = *it;
        if (node->isEndNode) continue;
        const double r = errorCost(node, n);
        double s = 0.0;
        std::int32_t l = 0;
        for (const auto& child : node->children) {
            s += getSubTreeLeaves_errorCost(child.get(), n);
            l += getSubTreeLeaveCount(child.get());
        }
        // One leaf below: collapsing removes no leaf, the ratio has no divisor.
        if (l == 1) continue;
        const double ratio = (r - s) / static_cast<double>(l - 1);
        if (ratio < smallest) {
            best = node;
            smallest = ratio;
        } else if (ratio == smallest && node->depth > best->depth) {
            best = node;
        }
    }
    collapse(best);
    copy->updateNodeCountAndList();
    return copy;
}

std::vector<std::unique_ptr<ARBO_DecisionTree>> ARBO_TreePruner::getPrunedCandidates(const ARBO_DecisionTree& tree,
                                                                                     const DataRows& rows) {
    std::vector<std::unique_ptr<ARBO_DecisionTree>> candidates;
    candidates.push_back(std::make_unique<ARBO_DecisionTree>(tree));
    tallyRows(*candidates.back(), rows);
    while (candidates.back()->size > 1) candidates.push_back(getNewNextCandidate(*candidates.back(), rows));
    return candidates;
}

std::unique_ptr<ARBO_DecisionTree> ARBO_TreePruner::error_complexity_prune(const ARBO_DecisionTree& tree,
                                                                           const DataRows& growingRows,
                                                                           const DataRows& pruningRows) {
    if (pruningRows.empty()) return nullptr;
    auto chosen = std::make_unique<ARBO_DecisionTree>(tree);
    tallyRows(*chosen, growingRows);
    if (!chosen->root || chosen->size <= 1) return chosen;

    WeakestLinkSequence sequence(*chosen, static_cast<std::int64_t>(growingRows.size()));
    sequence.placeRows(*chosen, pruningRows);
    const auto n = static_cast<double>(pruningRows.size());
    double bestRate = 1.0;
    double standardError = 0.0;
    std::size_t chosenSteps = 0;
    std::vector<std::size_t> collapsedAt;
    for (;;) {
        const double rate = static_cast<double>(static_cast<std::int64_t>(pruningRows.size()) - sequence.correct()) / n;
        if (rate <= bestRate) {
            bestRate = rate;
            standardError = std::sqrt((1.0 - rate) * rate / n);
            chosenSteps = collapsedAt.size();
        } else if (rate < bestRate + standardError) {
            chosenSteps = collapsedAt.size();
        }
        if (sequence.currentSize() <= 1) break;
        collapsedAt.push_back(sequence.collapseWeakest());
    }

    // Replay the chosen prefix on the tallied tree. Nodes are addressed before any is freed;
    // a node collapsed later is never inside one collapsed earlier.
    std::vector<ARBO_TreeNode*> targets;
    for (std::size_t i = 0; i < chosenSteps; ++i) targets.push_back(sequence.node(collapsedAt[i]));
    for (ARBO_TreeNode* node : targets) collapse(node);
    chosen->updateNodeCountAndList();
    return chosen;
}

double ARBO_TreePruner::expected_error_rate(std::int32_t n, std::int32_t k, std::int32_t m) {
    const std::int64_t wide = static_cast<std::int64_t>(n) + k;
    return static_cast<double>(wide - 1 - m) / static_cast<double>(wide);
}

double ARBO_TreePruner::do_prune_min_err(ARBO_TreeNode* node) {
    const double e = expected_error_rate(node->traffic, static_cast<std::int32_t>(node->endNodeAccuracies.size()),
                                         largestTally(node));
    if (node->isEndNode) return e;
    double b = 0.0;
    const std::int32_t t = node->traffic;
    if (t != 0)
        for (const auto& child : node->children) {
            const double weight = static_cast<double>(child->traffic) / static_cast<double>(t);
            b += weight * do_prune_min_err(child.get());
        }
    if (e >= b) return b;
    collapse(node);
    return e;
}

std::unique_ptr<ARBO_DecisionTree> ARBO_TreePruner::minimum_error_prune(const ARBO_DecisionTree& tree,
                                                                        const DataRows& rows) {
    auto copy = std::make_unique<ARBO_DecisionTree>(tree);
    tallyRows(*copy, rows);
    ARBO_TreeNode* root = copy->root.get();
    if (root == nullptr) return copy;
    const double e = expected_error_rate(root->traffic, static_cast<std::int32_t>(root->endNodeAccuracies.size()),
                                         largestTally(root));
    double b = 0.0;
    const std::int32_t t = root->traffic;
    for (const auto& child : root->children) {
        if (t != 0)
            b += (static_cast<double>(child->traffic) / static_cast<double>(t)) * do_prune_min_err(child.get());
        else
            b += 1.0;
    }
    // A single-node tree has nothing to collapse (B = 0.0 keeps it for every class count).
    if (e < b && !root->isEndNode) collapse(root);
    copy->updateNodeCountAndList();
    return copy;
}
