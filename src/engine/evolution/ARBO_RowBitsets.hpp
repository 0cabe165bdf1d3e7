#pragma once
// Training rows as bitsets, for scoring a tree with one pass over its nodes instead of one walk
// per row: the rows reaching a node are a bitset, refined at each test node by the precomputed
// bitset of the child's attribute value, and an end node's class tallies are popcounts.
#include <cstdint>
#include <vector>

#include "engine/util/ARBO_Types.hpp"

class ARBO_RowBitsets {
public:
    // The rows must outlive this object.
    explicit ARBO_RowBitsets(const DataRows& rows);
    explicit ARBO_RowBitsets(DataRows&&) = delete;

    const DataRows& rows() const { return *rows_; }
    // Different for every set of bitsets made in this process: the scoring stamp of the trees
    // scored with them.
    std::uint64_t stamp() const { return stamp_; }
    std::size_t rowCount() const { return rows_->size(); }
    std::size_t words() const { return words_; }
    // Non-empty rows: the rows that scoring routes through the tree.
    const std::uint64_t* routedRows() const { return routed_.data(); }
    // Rows whose code at `attribute` is `code`, or none when no row carries it.
    const std::uint64_t* valueRows(std::size_t attribute, std::size_t code) const {
        if (attribute >= values_.size() || code >= values_[attribute].size()) return nullptr;
        const auto& bits = values_[attribute][code];
        return bits.empty() ? nullptr : bits.data();
    }
    // Rows of class `classCode`, or none.
    const std::uint64_t* classRows(std::size_t classCode) const {
        if (classCode >= classes_.size() || classes_[classCode].empty()) return nullptr;
        return classes_[classCode].data();
    }
    std::size_t classCount() const { return classes_.size(); }
    // Class code of each row (words() * 64 entries), or kNoClass where the class bitsets do not
    // count the row (no row there, or a code past the indexed ones).
    const std::uint32_t* rowClasses() const { return rowClass_.data(); }
    static constexpr std::uint32_t kNoClass = 0xFFFFFFFFu;
    // Whether every routed row is in one of the value bitsets of `attribute` with a code below
    // `children`: then a test node with that many children passes every row on.
    bool covers(std::size_t attribute, std::size_t children) const {
        return attribute < covering_.size() && covering_[attribute] != 0 && children >= values_[attribute].size();
    }

private:
    const DataRows* rows_;
    std::uint64_t stamp_;
    std::size_t words_ = 0;
    std::vector<std::uint64_t> routed_;
    std::vector<std::vector<std::vector<std::uint64_t>>> values_;  // [attribute][code] -> bits
    std::vector<std::vector<std::uint64_t>> classes_;              // [class] -> bits
    std::vector<std::uint32_t> rowClass_;
    std::vector<char> covering_;  // [attribute]: every routed row has an indexed code there
};
