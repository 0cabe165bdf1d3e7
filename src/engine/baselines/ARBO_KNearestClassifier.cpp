#include "engine/baselines/ARBO_KNearestClassifier.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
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
#define ARBO_KNN_CLONES [[gnu::target_clones("avx512f", "avx2", "default")]]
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

// Eight words of 64 rows, one vector register (or two, or four) wide.
typedef std::uint64_t Lanes __attribute__((vector_size(kStep * sizeof(std::uint64_t))));

// Helpers take and give vectors by reference: each kernel inlines them at its own width.
[[gnu::always_inline]] inline void load(Lanes& v, const std::uint64_t* words) { std::memcpy(&v, words, sizeof v); }

[[gnu::always_inline]] inline bool anySet(const Lanes& v) {
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < kStep; ++i) any |= v[i];
    return any != 0;
}

// Rows whose count, held in `levels` bit slices, exceeds `threshold`: compared from the top
// slice down.
template <int L>
[[gnu::always_inline]] inline void exceeds(const Lanes (&count)[L], std::uint32_t threshold, Lanes& greater) {
    Lanes equal = ~Lanes{};
    greater = Lanes{};
    for (int s = L - 1; s >= 0; --s) {
        if ((threshold >> s) & 1u) {
            equal &= count[s];
        } else {
            greater |= equal & count[s];
            equal &= ~count[s];
        }
    }
}

// Adds the `m` bitsets (words w0 .. w0 + nw of each) into bit-sliced counters of L slices held
// in registers, kStep words at a time, and stores the slices (slice s at slices[s * nw ...]).
// After the i-th bitset a count needs only bit_width(i) slices, so carries stop there. With
// `threshold` >= 0, greater[w] marks the rows of word w whose count exceeds it, and a step
// stops early once none of its rows can get there with the bitsets left; the result says whether
// any row exceeds it (always true without a threshold).
template <int L>
[[gnu::always_inline]] inline bool countSteps(const std::uint64_t* const* inputs, std::size_t m, std::size_t w0,
                                              std::size_t nw, std::uint64_t* slices, std::int32_t threshold,
                                              std::uint64_t* greater) {
    Lanes anyAbove = {};
    for (std::size_t w = 0; w < nw; w += kStep) {
        Lanes count[L] = {};
        bool dead = false;
        for (std::size_t i = 0; i < m; ++i) {
            Lanes carry;
            load(carry, inputs[i] + w0 + w);
            const int reach = std::min<int>(L, std::bit_width(i + 1));
            for (int s = 0; s < L; ++s) {
                if (s == reach) break;
                const Lanes x = count[s];
                count[s] = x ^ carry;
                carry = x & carry;
            }
            // Every fourth bitset: can a row still exceed the threshold with the ones left?
            if (threshold >= 0 && (i & 3u) == 3u) {
                const auto left = static_cast<std::int64_t>(m - i - 1);
                const std::int64_t need = threshold + 1 - left;  // the count so far must reach this
                if (need > 0) {
                    Lanes alive;
                    exceeds<L>(count, static_cast<std::uint32_t>(need - 1), alive);
                    if (!anySet(alive)) {
                        dead = true;
                        break;
                    }
                }
            }
        }
        if (threshold >= 0) {
            Lanes above = {};
            if (!dead) exceeds<L>(count, static_cast<std::uint32_t>(threshold), above);
            std::memcpy(greater + w, &above, sizeof above);
            anyAbove |= above;
            if (dead) continue;
        }
        for (int s = 0; s < L; ++s) std::memcpy(slices + static_cast<std::size_t>(s) * nw + w, &count[s], sizeof(Lanes));
    }
    return threshold < 0 || anySet(anyAbove);
}

using CountFunction = bool (*)(const std::uint64_t* const*, std::size_t, std::size_t, std::size_t, std::uint64_t*,
                               std::int32_t, std::uint64_t*);

// One compiled kernel per slice count, each for the widest vectors the processor has.
#define ARBO_KNN_COUNT(L)                                                                                  \
    ARBO_KNN_CLONES bool countSteps##L(const std::uint64_t* const* inputs, std::size_t m, std::size_t w0, \
                                       std::size_t nw, std::uint64_t* slices, std::int32_t threshold,     \
                                       std::uint64_t* greater) {                                          \
        return countSteps<L>(inputs, m, w0, nw, slices, threshold, greater);                               \
    }
ARBO_KNN_COUNT(1)
ARBO_KNN_COUNT(2)
ARBO_KNN_COUNT(3)
ARBO_KNN_COUNT(4)
ARBO_KNN_COUNT(5)
ARBO_KNN_COUNT(6)
ARBO_KNN_COUNT(7)
ARBO_KNN_COUNT(8)
#undef ARBO_KNN_COUNT

constexpr std::size_t kMostSlices = 8;  // queries of up to 255 codes
constexpr CountFunction kCount[kMostSlices] = {countSteps1, countSteps2, countSteps3, countSteps4,
                                               countSteps5, countSteps6, countSteps7, countSteps8};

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
    std::vector<std::int32_t> inputs;          // the bitset numbers of the query's codes
    std::vector<const std::uint64_t*> bitsets;  // and where they are
    NeighbourList list;
    bool done = false;  // the list is full of rows no row can beat
};

ARBO_KNearestClassifier::ARBO_KNearestClassifier(const DataRows& rows) : data(&rows) {
    classOf_.reserve(rows.size());
    for (const Instance& row : rows) classOf_.push_back(row.empty() ? -1 : static_cast<std::int64_t>(row.back()));
    std::size_t stride = 0;
    for (const Instance& row : rows) stride = std::max(stride, row.size());
    // A table per column from code to bitset; codes are small numbers in practice.
    constexpr std::uint32_t kLargestCode = 1u << 16;
    // Counts of up to 255 codes fit the counting kernels' slices.
    if (stride > 255) return;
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
    slotRows_.assign(slots_, 0);
    for (std::size_t slot = 0; slot < slots_; ++slot)
        for (std::size_t w = 0; w < words_; ++w) slotRows_[slot] += static_cast<std::size_t>(std::popcount(bits_[slot * words_ + w]));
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
        if (query[j] < slot.size() && slot[query[j]] >= 0) q.inputs.push_back(slot[query[j]]);
    }
    // The rarest codes first: rows that cannot reach the k-th best show it soonest.
    std::stable_sort(q.inputs.begin(), q.inputs.end(),
                     [this](std::int32_t a, std::int32_t b) { return slotRows_[static_cast<std::size_t>(a)] < slotRows_[static_cast<std::size_t>(b)]; });
    for (std::int32_t slot : q.inputs) q.bitsets.push_back(bits_.data() + static_cast<std::size_t>(slot) * words_);
    return q;
}

// Block by block of rows, every query in turn, so that a block's bitsets stay in the cache
// while the queries run over them.
void ARBO_KNearestClassifier::scanSliced(std::vector<Query>& queries, std::size_t k) const {
    const std::size_t rows = data->size();
    if (k == 0 || rows == 0) return;
    std::size_t block = std::clamp<std::size_t>((std::size_t{1} << 16) / std::max<std::size_t>(slots_, 1), 64, 2048);
    block = std::min(block / kStep * kStep, words_);
    std::vector<std::uint64_t> slices(kMostSlices * block), greater(block);
    for (Query& q : queries) q.list.reserve(std::min(k, rows));
    for (std::size_t w0 = 0; w0 < words_ && w0 * 64 < rows; w0 += block) {
        const std::size_t nw = std::min(block, words_ - w0);
        for (Query& q : queries) {
            if (q.done) continue;
            NeighbourList& list = q.list;
            const std::size_t m = q.bitsets.size();
            const std::size_t l = std::max<std::size_t>(1, std::bit_width(m));
            const bool full = list.size() == k;
            if (!kCount[l - 1](q.bitsets.data(), m, w0, nw, slices.data(), full ? list.back().second : -1,
                               greater.data()))
                continue;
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
    const std::vector<std::pair<const std::uint32_t*, std::size_t>>& queries, std::int32_t k, unsigned threads,
    std::vector<std::size_t>& distinctOf) const {
    // Equal queries are looked up once.
    std::unordered_map<QueryKey, std::size_t, QueryHash> seen;
    distinctOf.assign(queries.size(), 0);
    std::vector<std::size_t> firsts;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const auto [it, fresh] = seen.try_emplace(QueryKey{queries[q].first, queries[q].second}, firsts.size());
        if (fresh) firsts.push_back(q);
        distinctOf[q] = it->second;
    }
    std::vector<Query> distinct(firsts.size());
    if (k <= 0) return std::vector<NeighbourList>(distinct.size());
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
    std::vector<NeighbourList> lists;
    lists.reserve(distinct.size());
    for (Query& q : distinct) lists.push_back(std::move(q.list));
    return lists;
}

std::vector<NeighbourList> ARBO_KNearestClassifier::findKNearestNeighborsEach(const DataRows& queries, std::int32_t k,
                                                                              unsigned threads) const {
    std::vector<std::pair<const std::uint32_t*, std::size_t>> spans;
    spans.reserve(queries.size());
    for (const Instance& q : queries) spans.emplace_back(q.data(), q.size());
    std::vector<std::size_t> distinctOf;
    const std::vector<NeighbourList> distinct = nearestEach(spans, k, threads, distinctOf);
    std::vector<NeighbourList> lists;
    lists.reserve(queries.size());
    for (const std::size_t d : distinctOf) lists.push_back(distinct[d]);
    return lists;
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
    std::vector<std::size_t> distinctOf;
    const std::vector<NeighbourList> lists = nearestEach(spans, largestK, threads, distinctOf);
    const auto K = static_cast<std::size_t>(largestK);
    std::vector<std::int32_t> byDistinct(lists.size() * K);
    std::vector<std::pair<std::uint32_t, std::int32_t>> votes;
    for (std::size_t d = 0; d < lists.size(); ++d) voteEachK(lists[d], largestK, keepMostSimilar, votes, &byDistinct[d * K]);
    classes.resize(queries.size() * K);
    for (std::size_t q = 0; q < queries.size(); ++q)
        std::copy_n(byDistinct.begin() + static_cast<std::ptrdiff_t>(distinctOf[q] * K), K,
                    classes.begin() + static_cast<std::ptrdiff_t>(q * K));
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
        if (entry.first < 0 || static_cast<std::size_t>(entry.first) >= classOf_.size()) continue;
        const std::int64_t row = classOf_[static_cast<std::size_t>(entry.first)];
        if (row < 0) continue;
        const auto cls = static_cast<std::uint32_t>(row);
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

// The votes grow by one neighbour per k. Keep-most-similar keeps the entries equal to the
// first one's similarity (the list is sorted, and similarities are never below 0): a prefix.
void ARBO_KNearestClassifier::voteEachK(const NeighbourList& list, std::int32_t largestK, bool keepMostSimilar,
                                        std::vector<std::pair<std::uint32_t, std::int32_t>>& votes,
                                        std::int32_t* out) const {
    votes.clear();
    std::int64_t result = -1;
    std::int32_t bestVotes = 0;
    for (std::int32_t k = 1; k <= largestK; ++k) {
        const auto e = static_cast<std::size_t>(k - 1);
        if (e < list.size() && !(keepMostSimilar && list[e].second != list.front().second) && list[e].first >= 0 &&
            static_cast<std::size_t>(list[e].first) < classOf_.size() &&
            classOf_[static_cast<std::size_t>(list[e].first)] >= 0) {
            const auto cls = static_cast<std::uint32_t>(classOf_[static_cast<std::size_t>(list[e].first)]);
            auto it = std::find_if(votes.begin(), votes.end(), [cls](const auto& v) { return v.first == cls; });
            if (it == votes.end()) it = votes.emplace(votes.end(), cls, 0);
            const std::int32_t count = ++it->second;
            // Only the class that gained can overtake; among equal counts the smallest code.
            if (count > bestVotes || (count == bestVotes && static_cast<std::int64_t>(cls) < result)) {
                result = cls;
                bestVotes = count;
            }
        }
        out[k - 1] = static_cast<std::int32_t>(result);
    }
}
