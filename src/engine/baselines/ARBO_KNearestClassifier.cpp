#include "engine/baselines/ARBO_KNearestClassifier.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <exception>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "engine/util/ARBO_Messages.hpp"

// ThreadSanitizer cannot run the clones' ifunc resolvers, which run before its runtime is up.
#if defined(__SANITIZE_THREAD__)
#define ARBO_KNN_NO_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ARBO_KNN_NO_CLONES
#endif
#endif
#ifdef ARBO_KNN_NO_CLONES
#define ARBO_KNN_CLONES
#else
#define ARBO_KNN_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

namespace {

constexpr std::size_t kStep = 8;  // words per step of the counting loop (whole vectors)

// Equal value codes over the shorter of the two rows; both are contiguous, so this is one
// branch-free pass the compiler can vectorise.
std::int32_t overlap(const std::uint32_t* a, std::size_t aLength, const std::uint32_t* b, std::size_t bLength) {
    const std::size_t n = std::min(aLength, bLength);
    std::int32_t same = 0;
    for (std::size_t j = 0; j < n; ++j) same += static_cast<std::int32_t>(a[j] == b[j]);
    return same;
}

// The list stays sorted by similarity, descending; a new entry goes after every entry of equal
// similarity (the order a stable sort keeps), and a full list drops its last entry, the latest
// of those tied lowest. Rows are offered in index order.
inline void offer(NeighbourList& list, std::size_t capacity, std::int32_t row, std::int32_t similarity) {
    if (list.size() == capacity) {
        if (similarity <= list.back().second) return;
        list.pop_back();
    }
    std::size_t at = list.size();
    while (at > 0 && list[at - 1].second < similarity) --at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), {row, similarity});
}

// Adds the `m` bitsets (words w0 .. w0 + nw of each) into `levels` bit-sliced counters, slice s
// at slices[s * nw ...]: after the i-th bitset a count needs at most bit_width(i) slices, so
// carries stop there. With `threshold` >= 0, greater[w] then marks the rows of word w whose
// count exceeds it (compared from the top slice down); `equal` is scratch of nw words.
ARBO_KNN_CLONES void countBlock(const std::uint64_t* const* inputs, std::size_t m, std::size_t w0, std::size_t nw,
                                std::uint64_t* slices, std::size_t levels, std::int32_t threshold,
                                std::uint64_t* greater, std::uint64_t* equal) {
    std::fill_n(slices, levels * nw, std::uint64_t{0});
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t* in = inputs[i] + w0;
        const auto reach = static_cast<std::size_t>(std::bit_width(i + 1));
        for (std::size_t w = 0; w < nw; w += kStep) {
            std::uint64_t carry[kStep];
            for (std::size_t v = 0; v < kStep; ++v) carry[v] = in[w + v];
            for (std::size_t s = 0; s < reach; ++s) {
                std::uint64_t* at = slices + s * nw + w;
                for (std::size_t v = 0; v < kStep; ++v) {
                    const std::uint64_t x = at[v];
                    at[v] = x ^ carry[v];
                    carry[v] = x & carry[v];
                }
            }
        }
    }
    if (threshold < 0) return;
    std::fill_n(greater, nw, std::uint64_t{0});
    std::fill_n(equal, nw, ~std::uint64_t{0});
    for (std::size_t s = levels; s-- > 0;) {
        const std::uint64_t* x = slices + s * nw;
        if ((static_cast<std::uint32_t>(threshold) >> s) & 1u) {
            for (std::size_t w = 0; w < nw; ++w) equal[w] &= x[w];
        } else {
            for (std::size_t w = 0; w < nw; ++w) {
                greater[w] |= equal[w] & x[w];
                equal[w] &= ~x[w];
            }
        }
    }
}

std::int32_t countAt(const std::uint64_t* slices, std::size_t levels, std::size_t nw, std::size_t w, unsigned bit) {
    std::int32_t count = 0;
    for (std::size_t s = 0; s < levels; ++s)
        count |= static_cast<std::int32_t>((slices[s * nw + w] >> bit) & 1u) << s;
    return count;
}

// The rows of word w whose count exceeds `threshold`, compared from the top slice down.
std::uint64_t greaterAt(const std::uint64_t* slices, std::size_t levels, std::size_t nw, std::size_t w,
                        std::int32_t threshold) {
    std::uint64_t greater = 0, equal = ~std::uint64_t{0};
    for (std::size_t s = levels; s-- > 0;) {
        const std::uint64_t x = slices[s * nw + w];
        if ((static_cast<std::uint32_t>(threshold) >> s) & 1u) {
            equal &= x;
        } else {
            greater |= equal & x;
            equal &= ~x;
        }
    }
    return greater;
}

// Equal queries share one answer.
struct QueryKey {
    const std::uint32_t* codes;
    std::size_t length;
    bool operator==(const QueryKey& o) const {
        return length == o.length && std::equal(codes, codes + length, o.codes);
    }
};
struct QueryHash {
    std::size_t operator()(const QueryKey& key) const {
        std::uint64_t h = 1469598103934665603ull ^ key.length;
        for (std::size_t j = 0; j < key.length; ++j) h = (h ^ key.codes[j]) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

}  // namespace

struct ARBO_KNearestClassifier::Query {
    std::vector<const std::uint64_t*> inputs;  // the bitsets of the query's codes
    NeighbourList list;
    bool done = false;  // the list is full of rows no row can beat
};

ARBO_KNearestClassifier::ARBO_KNearestClassifier(const DataRows& rows) : data(&rows) {
    std::size_t stride = 0;
    for (const Instance& row : rows) stride = std::max(stride, row.size());
    // A table per column from code to bitset; codes are small numbers in practice.
    constexpr std::uint32_t kLargestCode = 1u << 16;
    std::vector<std::uint32_t> codeCount(stride, 0);
    for (const Instance& row : rows)
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (row[j] >= kLargestCode) return;
            codeCount[j] = std::max(codeCount[j], row[j] + 1);
        }
    slotOf_.resize(stride);
    for (std::size_t j = 0; j < stride; ++j) slotOf_[j].assign(codeCount[j], -1);
    for (const Instance& row : rows)
        for (std::size_t j = 0; j < row.size(); ++j) {
            std::int32_t& slot = slotOf_[j][row[j]];
            if (slot < 0) slot = static_cast<std::int32_t>(slots_++);
        }
    const std::size_t words = (rows.size() + 63) / 64;
    words_ = (words + kStep - 1) / kStep * kStep;
    // The bitsets may take as much room as the rows' codes do (or 16 MB), no more.
    const std::size_t bytes = slots_ * words_ * sizeof(std::uint64_t);
    std::size_t codes = 0;
    for (const Instance& row : rows) codes += row.size() * sizeof(std::uint32_t);
    if (bytes > std::max<std::size_t>(4 * codes, std::size_t{16} << 20)) {
        slotOf_.clear();
        slots_ = 0;
        words_ = 0;
        return;
    }
    bits_.assign(slots_ * words_, 0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            bits_[static_cast<std::size_t>(slotOf_[j][rows[i][j]]) * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
    sliced_ = true;
}

bool compareIntPairs(const std::pair<std::int32_t, std::int32_t>& a, const std::pair<std::int32_t, std::int32_t>& b) {
    return a.second > b.second;
}

std::int32_t ARBO_KNearestClassifier::compareEntries(std::int32_t rowIndex, const Instance& instance) const {
    if (rowIndex < 0 || static_cast<std::size_t>(rowIndex) >= data->size()) return 0;
    const Instance& row = (*data)[static_cast<std::size_t>(rowIndex)];
    return overlap(row.data(), row.size(), instance.data(), instance.size());
}

NeighbourList ARBO_KNearestClassifier::findKNearestNeighbors(const Instance& instance, std::int32_t k) {
    return nearest(instance.data(), instance.size(), k);
}

NeighbourList ARBO_KNearestClassifier::findKNearestNeighborsByScan(const Instance& instance, std::int32_t k) const {
    return scanRows(instance.data(), instance.size(), k);
}

NeighbourList ARBO_KNearestClassifier::scanRows(const std::uint32_t* query, std::size_t length, std::int32_t k) const {
    NeighbourList list;
    if (k <= 0) return list;
    const auto capacity = static_cast<std::size_t>(k);
    list.reserve(std::min(capacity, data->size()));
    const auto rowCount = static_cast<std::int32_t>(data->size());
    for (std::int32_t i = 0; i < rowCount; ++i) {
        const Instance& row = (*data)[static_cast<std::size_t>(i)];
        offer(list, capacity, i, overlap(row.data(), row.size(), query, length));
    }
    return list;
}

ARBO_KNearestClassifier::Query ARBO_KNearestClassifier::prepare(const std::uint32_t* query, std::size_t length) const {
    Query q;
    const std::size_t columns = std::min(length, slotOf_.size());
    for (std::size_t j = 0; j < columns; ++j) {
        const std::vector<std::int32_t>& slot = slotOf_[j];
        if (query[j] < slot.size() && slot[query[j]] >= 0)
            q.inputs.push_back(bits_.data() + static_cast<std::size_t>(slot[query[j]]) * words_);
    }
    return q;
}

// Block by block of rows, every query in turn, so that a block's bitsets stay in the cache
// while the queries run over them.
void ARBO_KNearestClassifier::scanSliced(std::vector<Query>& queries, std::size_t k) const {
    const std::size_t rows = data->size();
    if (k == 0 || rows == 0) return;
    std::size_t block = std::clamp<std::size_t>((std::size_t{1} << 16) / std::max<std::size_t>(slots_, 1), 64, 2048);
    block = std::min(block / kStep * kStep, words_);
    std::size_t levels = 1;
    for (const Query& q : queries) levels = std::max<std::size_t>(levels, std::bit_width(q.inputs.size()));
    std::vector<std::uint64_t> slices(levels * block), greater(block), equal(block);
    for (Query& q : queries) q.list.reserve(std::min(k, rows));
    for (std::size_t w0 = 0; w0 < words_ && w0 * 64 < rows; w0 += block) {
        const std::size_t nw = std::min(block, words_ - w0);
        for (Query& q : queries) {
            if (q.done) continue;
            NeighbourList& list = q.list;
            const std::size_t m = q.inputs.size();
            const std::size_t l = std::max<std::size_t>(1, std::bit_width(m));
            const bool full = list.size() == k;
            countBlock(q.inputs.data(), m, w0, nw, slices.data(), l, full ? list.back().second : -1, greater.data(),
                       equal.data());
            for (std::size_t w = 0; w < nw; ++w) {
                const std::size_t first = (w0 + w) * 64;
                if (first >= rows) break;
                const std::uint64_t valid = rows - first >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (rows - first)) - 1;
                std::uint64_t candidates = valid;
                if (full) {
                    candidates &= greater[w];
                } else {
                    // Until the list is full every row enters.
                    while (candidates != 0 && list.size() < k) {
                        const auto bit = static_cast<unsigned>(std::countr_zero(candidates));
                        candidates &= candidates - 1;
                        offer(list, k, static_cast<std::int32_t>(first + bit), countAt(slices.data(), l, nw, w, bit));
                    }
                    if (list.size() == k) candidates &= greaterAt(slices.data(), l, nw, w, list.back().second);
                }
                while (candidates != 0) {
                    const auto bit = static_cast<unsigned>(std::countr_zero(candidates));
                    candidates &= candidates - 1;
                    const std::int32_t count = countAt(slices.data(), l, nw, w, bit);
                    if (count > list.back().second) offer(list, k, static_cast<std::int32_t>(first + bit), count);
                }
            }
            // A full list of rows matching every code the query can match: nothing later enters.
            if (list.size() == k && list.back().second == static_cast<std::int32_t>(m)) q.done = true;
        }
    }
}

NeighbourList ARBO_KNearestClassifier::nearest(const std::uint32_t* query, std::size_t length, std::int32_t k) const {
    if (!sliced_) return scanRows(query, length, k);
    if (k <= 0) return {};
    std::vector<Query> one;
    one.push_back(prepare(query, length));
    scanSliced(one, static_cast<std::size_t>(k));
    return std::move(one.front().list);
}

std::vector<NeighbourList> ARBO_KNearestClassifier::nearestEach(
    const std::vector<std::pair<const std::uint32_t*, std::size_t>>& queries, std::int32_t k, unsigned threads) const {
    std::vector<NeighbourList> lists(queries.size());
    if (k <= 0 || queries.empty()) return lists;
    // Equal queries are looked up once.
    std::unordered_map<QueryKey, std::size_t, QueryHash> seen;
    std::vector<std::size_t> distinctOf(queries.size());
    std::vector<std::size_t> firsts;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const auto [it, fresh] = seen.try_emplace(QueryKey{queries[q].first, queries[q].second}, firsts.size());
        if (fresh) firsts.push_back(q);
        distinctOf[q] = it->second;
    }
    std::vector<Query> distinct(firsts.size());
    for (std::size_t d = 0; d < firsts.size(); ++d)
        if (sliced_) distinct[d] = prepare(queries[firsts[d]].first, queries[firsts[d]].second);

    // Contiguous shares of the distinct queries, one per thread; each share is independent.
    const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(1, distinct.size() / 16));
    const auto runPart = [&](std::size_t part) {
        const std::size_t from = distinct.size() * part / parts, to = distinct.size() * (part + 1) / parts;
        if (sliced_) {
            std::vector<Query> share(std::make_move_iterator(distinct.begin() + static_cast<std::ptrdiff_t>(from)),
                                     std::make_move_iterator(distinct.begin() + static_cast<std::ptrdiff_t>(to)));
            scanSliced(share, static_cast<std::size_t>(k));
            std::move(share.begin(), share.end(), distinct.begin() + static_cast<std::ptrdiff_t>(from));
        } else {
            for (std::size_t d = from; d < to; ++d)
                distinct[d].list = scanRows(queries[firsts[d]].first, queries[firsts[d]].second, k);
        }
    };
    if (parts == 1) {
        runPart(0);
    } else {
        std::vector<std::exception_ptr> failures(parts);
        std::vector<std::thread> workers;
        for (std::size_t p = 1; p < parts; ++p)
            workers.emplace_back([&, p] {
                try {
                    runPart(p);
                } catch (...) {
                    failures[p] = std::current_exception();
                }
            });
        try {
            runPart(0);
        } catch (...) {
            failures[0] = std::current_exception();
        }
        for (std::thread& worker : workers) worker.join();
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t q = 0; q < queries.size(); ++q) lists[q] = distinct[distinctOf[q]].list;
    return lists;
}

std::vector<NeighbourList> ARBO_KNearestClassifier::findKNearestNeighborsEach(const DataRows& queries, std::int32_t k,
                                                                              unsigned threads) const {
    std::vector<std::pair<const std::uint32_t*, std::size_t>> spans;
    spans.reserve(queries.size());
    for (const Instance& q : queries) spans.emplace_back(q.data(), q.size());
    return nearestEach(spans, k, threads);
}

bool ARBO_KNearestClassifier::dropsClass(const Instance& instance) const {
    // An instance as long as a training row still carries its class code: leave it out.
    return !data->empty() && !instance.empty() && instance.size() == data->front().size();
}

std::vector<std::int32_t> ARBO_KNearestClassifier::classifyEachK(const Instance& instance, std::int32_t largestK) {
    const NeighbourList list = nearest(instance.data(), instance.size() - (dropsClass(instance) ? 1 : 0), largestK);
    std::vector<std::int32_t> classes;
    for (std::int32_t k = 1; k <= largestK; ++k)
        classes.push_back(vote(list, std::min(list.size(), static_cast<std::size_t>(k)), false, votes_));
    return classes;
}

std::vector<std::int32_t> ARBO_KNearestClassifier::classifyEachK(const DataRows& queries, std::int32_t largestK,
                                                                 bool keepMostSimilar, unsigned threads) const {
    std::vector<std::int32_t> classes;
    if (largestK <= 0) return classes;
    std::vector<std::pair<const std::uint32_t*, std::size_t>> spans;
    spans.reserve(queries.size());
    for (const Instance& q : queries) spans.emplace_back(q.data(), q.size() - (dropsClass(q) ? 1 : 0));
    const std::vector<NeighbourList> lists = nearestEach(spans, largestK, threads);
    classes.reserve(queries.size() * static_cast<std::size_t>(largestK));
    std::vector<std::pair<std::uint32_t, std::int32_t>> votes;
    for (const NeighbourList& list : lists)
        for (std::int32_t k = 1; k <= largestK; ++k)
            classes.push_back(vote(list, std::min(list.size(), static_cast<std::size_t>(k)), keepMostSimilar, votes));
    return classes;
}

std::int32_t ARBO_KNearestClassifier::classify(const Instance& instance, std::int32_t k, bool keepMostSimilar,
                                               bool verbose) {
    query_.assign(instance.begin(), instance.end() - (dropsClass(instance) ? 1 : 0));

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
    return vote(list, list.size(), keepMostSimilar, votes_);
}

// Majority class of the first `count` neighbours, ties to the smallest class code; -1 for none.
std::int32_t ARBO_KNearestClassifier::vote(const NeighbourList& list, std::size_t count, bool keepMostSimilar,
                                           std::vector<std::pair<std::uint32_t, std::int32_t>>& votes) const {
    // Keep-most-similar: a running maximum from 0 keeps exactly the entries equal to the
    // largest similarity (all of them when every similarity is 0).
    std::int32_t most = 0;
    if (keepMostSimilar)
        for (std::size_t e = 0; e < count; ++e) most = std::max(most, list[e].second);

    votes.clear();
    for (std::size_t e = 0; e < count; ++e) {
        const auto& entry = list[e];
        if (keepMostSimilar && entry.second != most) continue;
        if (entry.first < 0 || static_cast<std::size_t>(entry.first) >= data->size()) continue;
        const Instance& row = (*data)[static_cast<std::size_t>(entry.first)];
        if (row.empty()) continue;
        const std::uint32_t cls = row.back();
        auto it = std::find_if(votes.begin(), votes.end(), [cls](const auto& v) { return v.first == cls; });
        if (it == votes.end())
            votes.emplace_back(cls, 1);
        else
            ++it->second;
    }
    // Most votes; among equal counts the smallest class code, as an ordered map would yield.
    std::int64_t result = -1;
    std::int32_t bestVotes = 0;
    for (const auto& [cls, count] : votes) {
        if (count > bestVotes || (count == bestVotes && static_cast<std::int64_t>(cls) < result)) {
            result = cls;
            bestVotes = count;
        }
    }
    return static_cast<std::int32_t>(result);
}
