#include "engine/baselines/ARBO_KNearestClassifier.hpp"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "engine/util/ARBO_Messages.hpp"

namespace {

// Equal value codes over the shorter of the two rows; both are contiguous, so this is one
// branch-free pass the compiler can vectorise.
std::int32_t overlap(const Instance& row, const Instance& instance) {
    const std::size_t n = std::min(row.size(), instance.size());
    const std::uint32_t* a = row.data();
    const std::uint32_t* b = instance.data();
    std::int32_t same = 0;
    for (std::size_t j = 0; j < n; ++j) same += static_cast<std::int32_t>(a[j] == b[j]);
    return same;
}

}  // namespace

ARBO_KNearestClassifier::ARBO_KNearestClassifier(const DataRows& rows) : data(&rows) {
    for (const Instance& row : rows) stride_ = std::max(stride_, row.size());
    codes_.assign(rows.size() * stride_, 0);
    lengths_.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::copy(rows[i].begin(), rows[i].end(), codes_.begin() + static_cast<std::ptrdiff_t>(i * stride_));
        lengths_.push_back(static_cast<std::uint32_t>(rows[i].size()));
    }
    shortest_ = lengths_.empty() ? 0 : *std::min_element(lengths_.begin(), lengths_.end());
}

bool compareIntPairs(const std::pair<std::int32_t, std::int32_t>& a, const std::pair<std::int32_t, std::int32_t>& b) {
    return a.second > b.second;
}

std::int32_t ARBO_KNearestClassifier::compareEntries(std::int32_t rowIndex, const Instance& instance) const {
    if (rowIndex < 0 || static_cast<std::size_t>(rowIndex) >= data->size()) return 0;
    return overlap((*data)[static_cast<std::size_t>(rowIndex)], instance);
}

// The list stays sorted by similarity, descending; a new entry goes after every entry of equal
// similarity (the order a stable sort keeps), and a full list drops its last entry, the latest
// of those tied lowest.
NeighbourList ARBO_KNearestClassifier::findKNearestNeighbors(const Instance& instance, std::int32_t k) {
    return nearest(instance.data(), instance.size(), k);
}

NeighbourList ARBO_KNearestClassifier::nearest(const std::uint32_t* query, std::size_t length, std::int32_t k) const {
    NeighbourList list;
    if (k <= 0) return list;
    const auto capacity = static_cast<std::size_t>(k);
    list.reserve(std::min(capacity, lengths_.size()));
    const auto rowCount = static_cast<std::int32_t>(lengths_.size());
    const bool uniform = length <= shortest_;
    for (std::int32_t i = 0; i < rowCount; ++i) {
        const std::uint32_t* row = codes_.data() + static_cast<std::size_t>(i) * stride_;
        const std::size_t n = uniform ? length : std::min<std::size_t>(length, lengths_[static_cast<std::size_t>(i)]);
        std::int32_t s = 0;
        for (std::size_t j = 0; j < n; ++j) s += static_cast<std::int32_t>(row[j] == query[j]);
        if (list.size() == capacity) {
            if (s <= list.back().second) continue;
            list.pop_back();
        }
        std::size_t at = list.size();
        while (at > 0 && list[at - 1].second < s) --at;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), {i, s});
    }
    return list;
}

std::vector<std::int32_t> ARBO_KNearestClassifier::classifyEachK(const Instance& instance, std::int32_t largestK) {
    const bool dropClass = !data->empty() && !instance.empty() && instance.size() == data->front().size();
    const NeighbourList list = nearest(instance.data(), instance.size() - (dropClass ? 1 : 0), largestK);
    std::vector<std::int32_t> classes;
    for (std::int32_t k = 1; k <= largestK; ++k)
        classes.push_back(vote(list, std::min(list.size(), static_cast<std::size_t>(k)), false));
    return classes;
}

std::int32_t ARBO_KNearestClassifier::classify(const Instance& instance, std::int32_t k, bool keepMostSimilar,
                                               bool verbose) {
    // An instance as long as a training row still carries its class code: leave it out.
    const bool dropClass = !data->empty() && !instance.empty() && instance.size() == data->front().size();
    query_.assign(instance.begin(), instance.end() - (dropClass ? 1 : 0));

    const auto start = std::chrono::steady_clock::now();
    const NeighbourList list = findKNearestNeighbors(query_, k);
    const auto stop = std::chrono::steady_clock::now();

    total = 0;
    for (const auto& entry : list) total += entry.second;
    if (verbose) {
        const auto micro = std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count() / 1000;
        std::ostringstream text;
        text << "\nRun time = " << micro << "ms \n" << k << "-Nearest-Neighbors found: ";
        for (const auto& entry : list) text << "(index=" << entry.first << "|sim=" << entry.second << ") ";
        text << " (total=" << total << ")\n";
        arbo::messages::write(text.str());
    }
    return vote(list, list.size(), keepMostSimilar);
}

// Majority class of the first `count` neighbours, ties to the smallest class code; -1 for none.
std::int32_t ARBO_KNearestClassifier::vote(const NeighbourList& list, std::size_t count, bool keepMostSimilar) {
    // Keep-most-similar: a running maximum from 0 keeps exactly the entries equal to the
    // largest similarity (all of them when every similarity is 0).
    std::int32_t most = 0;
    if (keepMostSimilar)
        for (std::size_t e = 0; e < count; ++e) most = std::max(most, list[e].second);

    votes_.clear();
    for (std::size_t e = 0; e < count; ++e) {
        const auto& entry = list[e];
        if (keepMostSimilar && entry.second != most) continue;
        if (entry.first < 0 || static_cast<std::size_t>(entry.first) >= data->size()) continue;
        const Instance& row = (*data)[static_cast<std::size_t>(entry.first)];
        if (row.empty()) continue;
        const std::uint32_t cls = row.back();
        auto it = std::find_if(votes_.begin(), votes_.end(), [cls](const auto& v) { return v.first == cls; });
        if (it == votes_.end())
            votes_.emplace_back(cls, 1);
        else
            ++it->second;
    }
    // Most votes; among equal counts the smallest class code, as an ordered map would yield.
    std::int64_t result = -1;
    std::int32_t bestVotes = 0;
    for (const auto& [cls, count] : votes_) {
        if (count > bestVotes || (count == bestVotes && static_cast<std::int64_t>(cls) < result)) {
            result = cls;
            bestVotes = count;
        }
    }
    return static_cast<std::int32_t>(result);
}
