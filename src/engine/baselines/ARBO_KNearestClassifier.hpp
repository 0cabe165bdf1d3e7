#pragma once
// k nearest neighbours by overlap similarity (the number of equal value codes).
//
// Every attribute is categorical, so a row's similarity to a query is the number of columns
// where the row has the query's code. Per column and code the rows holding it form a bitset;
// adding the query's bitsets into bit-sliced counters gives 64 rows' similarities at a time,
// and only rows above the k-th best so far are looked at one by one. The plain scan over the
// rows (findKNearestNeighborsByScan) gives the same lists; it also serves where the bitsets
// would outgrow the rows (columns of very many codes).
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/util/ARBO_Types.hpp"

using NeighbourList = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (row index, similarity)

bool compareIntPairs(const std::pair<std::int32_t, std::int32_t>& a, const std::pair<std::int32_t, std::int32_t>& b);

class ARBO_KNearestClassifier {
public:
    const DataRows* data;  // not owned; must outlive the classifier and stay unchanged
    std::int32_t total = 0;

    explicit ARBO_KNearestClassifier(const DataRows& rows);
    explicit ARBO_KNearestClassifier(DataRows&&) = delete;
    virtual ~ARBO_KNearestClassifier() = default;

    // Majority class of the k most similar rows, ties to the smallest class code; -1 with no
    // rows. An instance as long as a training row has its class code ignored.
    std::int32_t classify(const Instance& instance, std::int32_t k, bool keepMostSimilar, bool verbose);
    // Highest similarity first; rows of equal similarity keep the order in which they entered.
    virtual NeighbourList findKNearestNeighbors(const Instance& instance, std::int32_t k);
    // The same list by comparing the instance with every row in turn.
    NeighbourList findKNearestNeighborsByScan(const Instance& instance, std::int32_t k) const;
    std::int32_t compareEntries(std::int32_t rowIndex, const Instance& instance) const;
    // classify(instance, k, false, false) for every k from 1 to largestK (entry k - 1), from one
    // scan: the k nearest are always the first k of the largestK nearest.
    std::vector<std::int32_t> classifyEachK(const Instance& instance, std::int32_t largestK);
    // classify(queries[q], k, keepMostSimilar, false) for every query and every k from 1 to
    // largestK, at [q * largestK + k - 1]: one pass over the rows for all queries and all k, on
    // up to `threads` threads (equal queries are looked up once). The answers do not depend on
    // the thread count.
    std::vector<std::int32_t> classifyEachK(const DataRows& queries, std::int32_t largestK, bool keepMostSimilar,
                                            unsigned threads = 1) const;
    // findKNearestNeighbors for every query (taken as it is, class code included if it has one).
    std::vector<NeighbourList> findKNearestNeighborsEach(const DataRows& queries, std::int32_t k,
                                                         unsigned threads = 1) const;

    // Whether the counting path serves this classifier's rows (else the plain scan does).
    bool bitSliced() const { return sliced_; }

private:
    struct Query;
    Query prepare(const std::uint32_t* query, std::size_t length) const;
    void scanSliced(std::vector<Query>& queries, std::size_t k) const;
    NeighbourList scanRows(const std::uint32_t* query, std::size_t length, std::int32_t k) const;
    NeighbourList nearest(const std::uint32_t* query, std::size_t length, std::int32_t k) const;
    // The lists of the distinct queries; distinctOf[q] is query q's.
    std::vector<NeighbourList> nearestEach(const std::vector<std::pair<const std::uint32_t*, std::size_t>>& queries,
                                           std::int32_t k, unsigned threads, std::vector<std::size_t>& distinctOf) const;
    std::int32_t vote(const NeighbourList& list, std::size_t count, bool keepMostSimilar,
                      std::vector<std::pair<std::uint32_t, std::int32_t>>& votes) const;
    // vote(list, min(k, size), keepMostSimilar) for k = 1 .. largestK, into out[0 .. largestK).
    void voteEachK(const NeighbourList& list, std::int32_t largestK, bool keepMostSimilar,
                   std::vector<std::pair<std::uint32_t, std::int32_t>>& votes, std::int32_t* out) const;
    bool dropsClass(const Instance& instance) const;

    // Per column, the bitset number of each code (-1: no row holds it); bitsets are `words_`
    // words each, padded with zero words to a whole number of counting steps.
    std::vector<std::vector<std::int32_t>> slotOf_;
    std::vector<std::uint64_t> bits_;
    std::vector<std::size_t> slotRows_;  // rows in each bitset
    std::vector<std::int64_t> classOf_;  // each row's class code, -1 for an empty row
    std::size_t words_ = 0;
    std::size_t slots_ = 0;
    bool sliced_ = false;
    Instance query_;                                              // the instance without its class
    std::vector<std::pair<std::uint32_t, std::int32_t>> votes_;  // (class code, votes)
};
