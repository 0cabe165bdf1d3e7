/*
 * Builds the bitsets in one pass over the rows, setting each row's bit under every attribute code
 * it carries and under its class.
 */
#include "engine/evolution/ARBO_RowBitsets.hpp"

#include <atomic>

namespace {
// Codes above this are left out of the bitsets; rows carrying them take the per-row path.
constexpr std::uint32_t kMaxIndexedCode = 1u << 16;

// Counts from 1, leaving 0 free to mean a tree without a valid scoring.
std::uint64_t nextStamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
}

// Rounds up to whole words: 130 rows take 3, and row 70 is bit 6 of word 1.
ARBO_RowBitsets::ARBO_RowBitsets(const DataRows& rows) : rows_(&rows), stamp_(nextStamp()), words_((rows.size() + 63) / 64) {
    std::vector<std::size_t> indexed;  // [attribute]: routed rows with an indexed code there
    std::size_t routedCount = 0;
    routed_.assign(words_, 0);
    rowClass_.assign(words_ * 64, kNoClass);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Instance& row = rows[r];
        if (row.empty()) continue;
        const std::uint64_t bit = std::uint64_t{1} << (r % 64);
        const std::size_t word = r / 64;
        routed_[word] |= bit;
        ++routedCount;
        if (values_.size() < row.size()) values_.resize(row.size());
        if (indexed.size() < row.size()) indexed.resize(row.size());
        for (std::size_t a = 0; a < row.size(); ++a) {
            const std::uint32_t code = row[a];
            // Not counted in `indexed`, so one such code keeps the attribute from being marked as
            // covering.
            if (code > kMaxIndexedCode) continue;
            ++indexed[a];
            auto& perCode = values_[a];
            if (perCode.size() <= code) perCode.resize(code + 1);
            // Only codes that occur get storage; the others stay empty and `valueRows` returns
            // null for them.
            if (perCode[code].empty()) perCode[code].assign(words_, 0);
            perCode[code][word] |= bit;
        }
        const std::uint32_t cls = row.back();
        if (cls > kMaxIndexedCode) continue;
        if (classes_.size() <= cls) classes_.resize(cls + 1);
        if (classes_[cls].empty()) classes_[cls].assign(words_, 0);
        classes_[cls][word] |= bit;
        rowClass_[r] = cls;
    }
    covering_.assign(values_.size(), 0);
    // A row too short to have the attribute also leaves the count below `routedCount`.
    for (std::size_t a = 0; a < indexed.size(); ++a) covering_[a] = indexed[a] == routedCount;
}
