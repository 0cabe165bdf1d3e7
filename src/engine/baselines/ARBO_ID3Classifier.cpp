#include "engine/baselines/ARBO_ID3Classifier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// -sum p log2 p over the first classCount slots, p = tally / n. Both the fast builder and the
// reference forms go through here, so their gains agree to the last bit and ties break alike.
double entropyOfTallies(const std::int64_t* tallies, std::int32_t classCount, std::int64_t n) {
    if (n == 0) return 0.0;
    double result = 0.0;
    for (std::int32_t c = 0; c < classCount; ++c) {
        if (tallies[c] == 0) continue;
        const double p = static_cast<double>(tallies[c]) / static_cast<double>(n);
        result -= p * std::log2(p);
    }
    return result;
}

// Builds the tree on one index list into a contiguous copy of the rows. A node owns the range
// [lo, hi) of the list; splitting reorders that range stably into one run per value code, so
// every child sees its rows in their original order, as a copied subset would hold them.
class ID3Builder {
public:
    ID3Builder(const DataRows& rows, const AttributeScope& scope, std::int32_t classCount)
        : classCount_(std::max<std::int32_t>(classCount, 0)),
          attributeCount_(scope.empty() ? 0 : static_cast<std::int32_t>(scope.size()) - 1),
          stride_(static_cast<std::size_t>(attributeCount_) + 1),
          classSlots_(static_cast<std::size_t>(classCount_) + 1) {
        valueCounts_.resize(static_cast<std::size_t>(attributeCount_));
        tallyOffset_.resize(static_cast<std::size_t>(attributeCount_));
        std::size_t offset = 0;
        for (std::int32_t a = 0; a < attributeCount_; ++a) {
            valueCounts_[static_cast<std::size_t>(a)] = std::max<std::int32_t>(scope[static_cast<std::size_t>(a)], 0);
            tallyOffset_[static_cast<std::size_t>(a)] = offset;
            // One extra value slot and one extra class slot take codes beyond the scope.
            offset += (static_cast<std::size_t>(valueCounts_[static_cast<std::size_t>(a)]) + 1) * classSlots_;
        }
        tallies_.assign(offset, 0);
        classTallies_.assign(classSlots_, 0);

        const std::size_t n = rows.size();
        matrix_.resize(n * stride_);
        classCode_.resize(n);
        order_.resize(n);
        scratch_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Instance& row = rows[i];
            std::uint32_t* cell = &matrix_[i * stride_];
            for (std::int32_t a = 0; a < attributeCount_; ++a) {
                const auto pos = static_cast<std::size_t>(a);
                const std::uint32_t code = pos < row.size() ? row[pos] : std::numeric_limits<std::uint32_t>::max();
                cell[pos] = std::min<std::uint32_t>(code, static_cast<std::uint32_t>(valueCounts_[pos]));
            }
            const std::uint32_t cls = row.empty() ? std::numeric_limits<std::uint32_t>::max() : row.back();
            cell[attributeCount_] = std::min<std::uint32_t>(cls, static_cast<std::uint32_t>(classCount_));
            classCode_[i] = cls;
            order_[i] = static_cast<std::uint32_t>(i);
        }
        for (std::int32_t a = 0; a < attributeCount_; ++a) remaining_.push_back(a);
    }

    std::unique_ptr<ARBO_TreeNode> build(std::size_t lo, std::size_t hi, ARBO_TreeNode* parent) {
        if (lo == hi) return makeNode(parent, -1, true);
        const std::uint32_t first = classCode_[order_[lo]];
        bool pure = true;
        for (std::size_t i = lo + 1; i < hi && pure; ++i) pure = classCode_[order_[i]] == first;
        if (pure || remaining_.empty()) return makeNode(parent, static_cast<std::int32_t>(first), true);

        tallyRange(lo, hi);
        const auto n = static_cast<std::int64_t>(hi - lo);
        const double rowsEntropy = entropyOfTallies(classTallies_.data(), classCount_, n);
        std::int32_t best = -1;
        std::size_t bestSlot = 0;
        double bestGain = std::numeric_limits<double>::lowest();
        for (std::size_t slot = 0; slot < remaining_.size(); ++slot) {
            const double g = gainOf(remaining_[slot], rowsEntropy, n);
            if (bestGain <= g) {  // equal gains go to the higher index
                best = remaining_[slot];
                bestSlot = slot;
                bestGain = std::max(bestGain, g);
            }
        }
        if (best < 0) return makeNode(parent, static_cast<std::int32_t>(first), true);

        auto node = makeNode(parent, best, false);
        const std::vector<std::size_t> starts = splitRange(lo, hi, best);
        remaining_.erase(remaining_.begin() + static_cast<std::ptrdiff_t>(bestSlot));
        const std::int32_t m = valueCounts_[static_cast<std::size_t>(best)];
        node->children.reserve(static_cast<std::size_t>(m));
        for (std::int32_t v = 0; v < m; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            node->children.push_back(build(starts[vi], starts[vi + 1], node.get()));
        }
        remaining_.insert(remaining_.begin() + static_cast<std::ptrdiff_t>(bestSlot), best);
        return node;
    }

private:
    std::int32_t classCount_;
    std::int32_t attributeCount_;
    std::size_t stride_;
    std::size_t classSlots_;
    std::vector<std::int32_t> valueCounts_;
    std::vector<std::size_t> tallyOffset_;
    std::vector<std::int64_t> tallies_;       // per attribute: (value, class) tallies of one node
    std::vector<std::int64_t> classTallies_;  // class tallies of one node
    std::vector<std::uint32_t> matrix_;       // row-major, clamped codes, class last
    std::vector<std::uint32_t> classCode_;    // unclamped class code of every row
    std::vector<std::uint32_t> order_;        // the index list
    std::vector<std::uint32_t> scratch_;
    std::vector<std::int32_t> remaining_;     // attribute set of the current path, ascending

    std::unique_ptr<ARBO_TreeNode> makeNode(ARBO_TreeNode* parent, std::int32_t value, bool isEnd) const {
        if (parent == nullptr) return std::make_unique<ARBO_TreeNode>(nullptr, 0, classCount_, value, -1, isEnd);
        return std::make_unique<ARBO_TreeNode>(parent, parent->depth + 1, classCount_, value,
                                               static_cast<std::int32_t>(parent->children.size()), isEnd);
    }

    // One pass over the node's rows fills the class tallies and, for every attribute still
    // open, the (value, class) tallies.
    void tallyRange(std::size_t lo, std::size_t hi) {
        std::fill(classTallies_.begin(), classTallies_.end(), 0);
        for (std::int32_t a : remaining_) {
            const auto pos = static_cast<std::size_t>(a);
            const auto begin = tallies_.begin() + static_cast<std::ptrdiff_t>(tallyOffset_[pos]);
            std::fill(begin, begin + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(valueCounts_[pos]) + 1) * classSlots_), 0);
        }
        std::int64_t* tallies = tallies_.data();
        for (std::size_t i = lo; i < hi; ++i) {
            const std::uint32_t* cell = &matrix_[static_cast<std::size_t>(order_[i]) * stride_];
            const std::size_t cls = cell[attributeCount_];
            ++classTallies_[cls];
            for (std::int32_t a : remaining_) {
                const auto pos = static_cast<std::size_t>(a);
                ++tallies[tallyOffset_[pos] + cell[pos] * classSlots_ + cls];
            }
        }
    }

    // Same sequence of operations as gain over copied subsets: start at the rows' entropy and
    // subtract the weighted entropy of every value code's subset in code order.
    double gainOf(std::int32_t attribute, double rowsEntropy, std::int64_t n) const {
        const auto pos = static_cast<std::size_t>(attribute);
        double result = rowsEntropy;
        for (std::int32_t v = 0; v < valueCounts_[pos]; ++v) {
            const std::int64_t* t = &tallies_[tallyOffset_[pos] + static_cast<std::size_t>(v) * classSlots_];
            std::int64_t subsetSize = 0;
            for (std::size_t c = 0; c < classSlots_; ++c) subsetSize += t[c];
            result -= (static_cast<double>(subsetSize) / static_cast<double>(n)) *
                      entropyOfTallies(t, classCount_, subsetSize);
        }
        return result;
    }

    // Stable counting sort of [lo, hi) by the attribute's code; returns the start of every
    // value's run (entry m + 1 starts the run of codes beyond the scope, which no child takes).
    std::vector<std::size_t> splitRange(std::size_t lo, std::size_t hi, std::int32_t attribute) {
        const auto pos = static_cast<std::size_t>(attribute);
        const auto m = static_cast<std::size_t>(valueCounts_[pos]);
        std::vector<std::size_t> starts(m + 2, 0);
        for (std::size_t i = lo; i < hi; ++i) ++starts[matrix_[static_cast<std::size_t>(order_[i]) * stride_ + pos] + 1];
        starts[0] = lo;
        for (std::size_t v = 1; v < m + 2; ++v) starts[v] += starts[v - 1];
        std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t i = lo; i < hi; ++i) {
            const std::uint32_t row = order_[i];
            scratch_[next[matrix_[static_cast<std::size_t>(row) * stride_ + pos]]++] = row;
        }
        std::copy(scratch_.begin() + static_cast<std::ptrdiff_t>(lo), scratch_.begin() + static_cast<std::ptrdiff_t>(hi),
                  order_.begin() + static_cast<std::ptrdiff_t>(lo));
        return starts;
    }
};

}  // namespace

ARBO_ID3Classifier::ARBO_ID3Classifier(const DataRows& rows, const AttributeScope& fullScope)
    : data(&rows), attributeScope(fullScope), classCount(fullScope.empty() ? 0 : fullScope.back()) {}

void ARBO_ID3Classifier::makeTree() {
    tree = std::make_unique<ARBO_DecisionTree>(classCount);
    ID3Builder builder(*data, attributeScope, classCount);
    tree->root = builder.build(0, data->size(), nullptr);
    tree->updateNodeCountAndList();
}

std::int32_t ARBO_ID3Classifier::classify(std::span<const std::uint32_t> instance) const {
    return tree ? tree->decide(instance) : -1;
}

bool ARBO_ID3Classifier::isPure(const DataRows& rows) {
    if (rows.empty()) return true;
    const Instance& first = rows.front();
    for (const Instance& row : rows) {
        if (row.empty() != first.empty()) return false;
        if (!row.empty() && row.back() != first.back()) return false;
    }
    return true;
}

double ARBO_ID3Classifier::entropy(std::int32_t slots, const DataRows& rows) const {
    if (rows.empty()) return 0.0;
    std::vector<std::int64_t> tallies(static_cast<std::size_t>(std::max<std::int32_t>(slots, 0)), 0);
    for (const Instance& row : rows)
        if (!row.empty() && row.back() < tallies.size()) ++tallies[row.back()];
    return entropyOfTallies(tallies.data(), static_cast<std::int32_t>(tallies.size()),
                            static_cast<std::int64_t>(rows.size()));
}

double ARBO_ID3Classifier::gain(std::int32_t attribute, const DataRows& rows) const {
    // No rows, no split: the weights tally / N would be 0 / 0.
    if (rows.empty()) return 0.0;
    const bool known = attribute >= 0 && static_cast<std::size_t>(attribute) < attributeScope.size();
    const std::int32_t m = known ? std::max<std::int32_t>(attributeScope[static_cast<std::size_t>(attribute)], 0) : 0;
    const auto pos = static_cast<std::size_t>(attribute);
    std::vector<std::int64_t> tallies(static_cast<std::size_t>(m), 0);
    for (const Instance& row : rows)
        if (pos < row.size() && row[pos] < tallies.size()) ++tallies[row[pos]];
    const auto n = static_cast<double>(rows.size());
    double result = entropy(classCount, rows);
    for (std::int32_t v = 0; v < m; ++v) {
        const DataRows subset = newSubset(rows, attribute, static_cast<std::uint32_t>(v));
        result -= (static_cast<double>(tallies[static_cast<std::size_t>(v)]) / n) * entropy(classCount, subset);
    }
    return result;
}

DataRows ARBO_ID3Classifier::newSubset(const DataRows& rows, std::int32_t attribute, std::uint32_t code) {
    DataRows subset;
    if (attribute < 0) return subset;
    const auto pos = static_cast<std::size_t>(attribute);
    for (const Instance& row : rows)
        if (pos < row.size() && row[pos] == code) subset.push_back(row);
    return subset;
}
