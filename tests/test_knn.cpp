#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "uci_data.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

struct VoteCase {
    const char* name;
    DataRows rows;  // class last
    Instance instance;
    std::int32_t k;
    bool keepMostSimilar;
    std::int32_t expected;
};

void PrintTo(const VoteCase& c, std::ostream* os) { *os << c.name; }

class KnnVotes : public ::testing::TestWithParam<VoteCase> {};

TEST_P(KnnVotes, Classifies) {
    const VoteCase& c = GetParam();
    ARBO_KNearestClassifier knn(c.rows);
    EXPECT_EQ(knn.classify(c.instance, c.k, c.keepMostSimilar, false), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, KnnVotes,
    ::testing::Values(
        // Two rows of equal highest similarity, k = 1: the earlier row (class 0) is the neighbour.
        VoteCase{"EarlierRowWinsTie", {{1, 1, 0}, {1, 1, 1}}, {1, 1}, 1, false, 0},
        // One vote each for 5 and 2: the smaller code, not the first seen.
        VoteCase{"VoteTieToSmallestCode", {{0, 0, 5}, {0, 0, 2}}, {0, 0}, 2, false, 2},
        // k beyond the row count: all three rows vote, two of them for 1.
        VoteCase{"KLargerThanRows", {{0, 0, 0}, {1, 1, 1}, {1, 0, 1}}, {0, 0}, 10, false, 1},
        // The instance carries its class: counting it would tie both rows and pick class 1.
        VoteCase{"ClassValueIgnored", {{0, 0, 1}, {0, 1, 0}}, {0, 1, 1}, 1, false, 0},
        // Similarities 4, 4, 3, 3, 3: all five vote for 1 three to two ...
        VoteCase{"AllNeighboursVote",
                 {{1, 1, 1, 1, 2}, {1, 1, 1, 1, 2}, {1, 1, 1, 0, 1}, {1, 1, 1, 0, 1}, {1, 1, 1, 0, 1}},
                 {1, 1, 1, 1},
                 5,
                 false,
                 1},
        // ... but with keep-most-similar only the two with 4 vote.
        VoteCase{"KeepMostSimilar",
                 {{1, 1, 1, 1, 2}, {1, 1, 1, 1, 2}, {1, 1, 1, 0, 1}, {1, 1, 1, 0, 1}, {1, 1, 1, 0, 1}},
                 {1, 1, 1, 1},
                 5,
                 true,
                 2},
        // Every similarity 0: all of them still vote (a running maximum from 0 keeps equals).
        VoteCase{"KeepMostSimilarAllZero", {{1, 3}, {1, 1}, {1, 1}}, {0}, 3, true, 1},
        // No training rows: no neighbour, no class.
        VoteCase{"NoRows", {}, {0, 1}, 3, false, -1}),
    [](const ::testing::TestParamInfo<VoteCase>& info) { return std::string(info.param.name); });

TEST(KnnNeighbours, TiedLowestLatestIsDisplaced) {
    // Seven rows of similarity 1 fill k = 7; row 7 (similarity 2) displaces row 6, the latest
    // of the tied lowest; row 8 (similarity 1) does not enter. An unstable sort of more than
    // six entries would scramble the tied ones.
    DataRows rows(7, Instance{1, 0, 0, 0});
    rows.push_back({1, 1, 0, 0});
    rows.push_back({1, 0, 0, 0});
    ARBO_KNearestClassifier knn(rows);
    const NeighbourList expected{{7, 2}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    EXPECT_EQ(knn.findKNearestNeighbors({1, 1, 1}, 7), expected);
}

TEST(KnnNeighbours, MatchesStableSortAfterEveryInsertion) {
    testStream = arbo::rng::Generator(11);
    for (int round = 0; round < 300; ++round) {
        DataRows rows(static_cast<std::size_t>(testStream.indexBelow(30)));
        for (Instance& row : rows)
            for (int j = 0; j < 4; ++j) row.push_back(static_cast<std::uint32_t>(testStream.indexBelow(2)));
        Instance x;
        for (int j = 0; j < 3; ++j) x.push_back(static_cast<std::uint32_t>(testStream.indexBelow(2)));
        const std::int32_t k = 1 + testStream.indexBelow(12);

        ARBO_KNearestClassifier knn(rows);
        NeighbourList reference;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(rows.size()); ++i) {
            const std::int32_t s = knn.compareEntries(i, x);
            if (static_cast<std::int32_t>(reference.size()) < k)
                reference.emplace_back(i, s);
            else if (s > reference.back().second)
                reference.back() = {i, s};
            else
                continue;
            std::stable_sort(reference.begin(), reference.end(), compareIntPairs);
        }
        ASSERT_EQ(knn.findKNearestNeighbors(x, k), reference) << "round " << round;
    }
}

TEST(KnnSimilarity, CountsEqualCodesOverTheInstance) {
    const DataRows rows{{2, 1, 0, 1}};
    ARBO_KNearestClassifier knn(rows);
    EXPECT_EQ(knn.compareEntries(0, {2, 1, 1}), 2);     // class position beyond the instance
    EXPECT_EQ(knn.compareEntries(0, {}), 0);            // empty instance
    EXPECT_EQ(knn.compareEntries(0, {2, 1, 0, 1}), 4);  // compareEntries itself drops nothing
}

TEST(KnnClassify, TotalAndVerboseListing) {
    const DataRows rows{{1, 1, 0}, {1, 0, 1}, {0, 0, 1}};
    ARBO_KNearestClassifier knn(rows);
    testing::internal::CaptureStdout();
    EXPECT_EQ(knn.classify({1, 1, 1}, 2, false, true), 0);  // 1-1 vote tie goes to 0
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(knn.total, 3);
    EXPECT_EQ(out.rfind("\nRun time = ", 0), 0u) << out;
    const std::string tail = "ms \n2-Nearest-Neighbors found: (index=0|sim=2) (index=1|sim=1)  (total=3)\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // total restarts at 0 on every call.
    EXPECT_EQ(knn.classify({0, 1, 1}, 1, false, false), 0);
    EXPECT_EQ(knn.total, 1);
}

}  // namespace

// One scan for every k must give what a classification per k gives.
TEST(KNearestEachK, EqualsOneClassificationPerK) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 40; ++trial) {
        DataRows rows;
        const int n = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < n; ++i) {
            Instance row;
            for (int a = 0; a < 5; ++a) row.push_back(random() % 3);
            row.push_back(random() % 4);
            rows.push_back(row);
        }
        ARBO_KNearestClassifier each(rows), single(rows);
        Instance probe;
        for (int a = 0; a < 5; ++a) probe.push_back(random() % 3);
        const std::vector<std::int32_t> byK = each.classifyEachK(probe, 19);
        ASSERT_EQ(byK.size(), 19u);
        for (int k = 1; k <= 19; ++k) EXPECT_EQ(byK[static_cast<std::size_t>(k - 1)], single.classify(probe, k, false, false));
    }
}

// ---------------------------------------------------------------- counting against the scan

namespace {

// Every way the classifier answers, against the plain scan: one query at a time, all queries in
// one pass on one and on three threads, and the votes for every k.
void expectAgreesWithScan(const DataRows& rows, const DataRows& queries, std::int32_t k, const std::string& what) {
    ARBO_KNearestClassifier knn(rows);
    std::vector<NeighbourList> scanned;
    for (const Instance& q : queries) scanned.push_back(knn.findKNearestNeighborsByScan(q, k));
    const std::vector<NeighbourList> one = knn.findKNearestNeighborsEach(queries, k, 1);
    const std::vector<NeighbourList> three = knn.findKNearestNeighborsEach(queries, k, 3);
    ASSERT_EQ(one.size(), queries.size());
    ASSERT_EQ(three.size(), queries.size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
        ASSERT_EQ(one[q], scanned[q]) << what << ", query " << q;
        ASSERT_EQ(three[q], scanned[q]) << what << ", query " << q << " (three threads)";
        if (q % 7 == 0) {
            ASSERT_EQ(knn.findKNearestNeighbors(queries[q], k), scanned[q]) << what << ", query " << q;
        }
    }
    for (const bool keep : {false, true}) {
        const std::vector<std::int32_t> byK = knn.classifyEachK(queries, k, keep, 2);
        ARBO_KNearestClassifier single(rows);
        for (std::size_t q = 0; q < queries.size(); q += 5)
            for (std::int32_t kk = 1; kk <= k; kk += 3)
                ASSERT_EQ(byK[q * static_cast<std::size_t>(k) + static_cast<std::size_t>(kk - 1)],
                          single.classify(queries[q], kk, keep, false))
                    << what << ", query " << q << ", k " << kk << (keep ? ", most similar" : "");
    }
}

struct SetCase {
    const char* name;
    bool uci;  // beside the repository, else shipped in data/
    const char* file;
    char separator;
    std::vector<std::int32_t> ignored;
    std::int32_t classIndex;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class KnnOnDataSets : public ::testing::TestWithParam<SetCase> {};

// Training rows from a shuffle, the rest as queries: without their class, with it, and with
// codes no row holds (as the end-node repair asks).
TEST_P(KnnOnDataSets, CountingEqualsTheScan) {
    const SetCase& c = GetParam();
    if (c.uci) {
        ARBO_SKIP_WITHOUT_UCI_DATA();
    }
    const ARBO_Data data(std::string(c.uci ? ARBO_UCI_DIR : ARBO_SHIPPED_DIR) + "/" + c.file, c.separator, c.ignored,
                         c.classIndex, {});
    ASSERT_GT(data.instanceCount, 1) << c.file;
    DataRows all = data.instances;
    std::mt19937 random(17);
    std::shuffle(all.begin(), all.end(), random);
    const std::size_t cut = all.size() * 7 / 10;
    const DataRows training(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut));
    DataRows queries(all.begin() + static_cast<std::ptrdiff_t>(cut), all.end());
    ASSERT_TRUE(ARBO_KNearestClassifier(training).bitSliced()) << c.file;
    DataRows probes;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        Instance probe(queries[q].begin(), queries[q].end() - 1);
        if (q % 3 == 0 && !probe.empty()) probe[q % probe.size()] = 1000;  // a code no row holds
        probes.push_back(std::move(probe));
    }
    expectAgreesWithScan(training, probes, 19, std::string(c.name) + " without class");
    queries.resize(std::min<std::size_t>(queries.size(), 400));
    expectAgreesWithScan(training, queries, 19, std::string(c.name) + " with class");
    expectAgreesWithScan(training, queries, 3, std::string(c.name) + " k 3");
}

const std::vector<std::int32_t> kNoColumns{};

INSTANTIATE_TEST_SUITE_P(
    Files, KnnOnDataSets,
    ::testing::Values(SetCase{"monks1_train", true, "monks-1.train", ' ', {7}, 0},
                      SetCase{"monks1_test", true, "monks-1.test", ' ', {7}, 0},
                      SetCase{"monks2_train", true, "monks-2.train", ' ', {7}, 0},
                      SetCase{"monks2_test", true, "monks-2.test", ' ', {7}, 0},
                      SetCase{"monks3_train", true, "monks-3.train", ' ', {7}, 0},
                      SetCase{"monks3_test", true, "monks-3.test", ' ', {7}, 0},
                      SetCase{"car", true, "car.data", ',', kNoColumns, -1},
                      SetCase{"tictactoe", true, "tic-tac-toe.data", ',', kNoColumns, -1},
                      SetCase{"mushroom", true, "agaricus-lepiota.data", ',', kNoColumns, 0},
                      SetCase{"votes", true, "house-votes-84.data", ',', kNoColumns, 0},
                      SetCase{"krvskp", true, "kr-vs-kp.data", ',', kNoColumns, -1},
                      SetCase{"nursery", true, "nursery.data", ',', kNoColumns, -1},
                      SetCase{"balance", true, "balance-scale.data", ',', kNoColumns, 0},
                      SetCase{"breastcancer", true, "breast-cancer.data", ',', kNoColumns, 0},
                      SetCase{"spect_train", true, "SPECT.train", ',', kNoColumns, 0},
                      SetCase{"spect_test", true, "SPECT.test", ',', kNoColumns, 0},
                      SetCase{"lymphography", true, "lymphography.data", ',', kNoColumns, 0},
                      SetCase{"soybean", true, "soybean-small.data", ',', kNoColumns, -1},
                      SetCase{"hayesroth", true, "hayes-roth.data", ',', {0}, -1},
                      SetCase{"zoo", true, "zoo.data", ',', {0}, -1},
                      SetCase{"audiology", true, "audiology.standardized.data", ',', {69}, -1},
                      SetCase{"shipped_monks1", false, "monks-1.data", ',', kNoColumns, -1},
                      SetCase{"shipped_monks2", false, "monks-2.data", ',', kNoColumns, -1},
                      SetCase{"shipped_monks3", false, "monks-3.data", ',', kNoColumns, -1},
                      SetCase{"shipped_monks3_train", false, "monks/monks-3.train.txt", ' ', {7}, 0},
                      SetCase{"shipped_monks3_test", false, "monks/monks-3.test.txt", ' ', {7}, 0},
                      SetCase{"shipped_mofn", false, "c45testing/mofn.data", ',', kNoColumns, -1},
                      SetCase{"shipped_mofntest", false, "c45testing/mofntest.data", ',', kNoColumns, -1}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

struct RandomCase {
    const char* name;
    int maxRows;      // rows from 0 to maxRows - 1, across word boundaries
    int columns;      // attribute columns, the class last
    int codes;        // codes per column: few codes, many ties
    bool ragged;      // rows of different lengths
    int largestK;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class KnnOnRandomSets : public ::testing::TestWithParam<RandomCase> {};

TEST_P(KnnOnRandomSets, CountingEqualsTheScan) {
    const RandomCase& c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.maxRows * 31 + c.columns));
    for (int trial = 0; trial < 30; ++trial) {
        DataRows rows(random() % static_cast<unsigned>(c.maxRows));
        for (Instance& row : rows) {
            const int length = c.ragged ? static_cast<int>(random() % static_cast<unsigned>(c.columns + 2)) : c.columns + 1;
            for (int j = 0; j < length; ++j) row.push_back(random() % static_cast<unsigned>(c.codes));
        }
        DataRows queries(40);
        for (Instance& q : queries) {
            // Shorter, as long as and longer than the attributes, codes beyond every row's.
            const int length = static_cast<int>(random() % static_cast<unsigned>(c.columns + 3));
            for (int j = 0; j < length; ++j) q.push_back(random() % static_cast<unsigned>(c.codes + 1));
        }
        queries.push_back(queries.front());  // a repeated query
        const auto k = static_cast<std::int32_t>(1 + random() % static_cast<unsigned>(c.largestK));
        expectAgreesWithScan(rows, queries, k, std::string(c.name) + " trial " + std::to_string(trial));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, KnnOnRandomSets,
    ::testing::Values(RandomCase{"BinaryTiesEverywhere", 300, 4, 2, false, 40},
                      RandomCase{"SingleColumn", 200, 1, 3, false, 25},
                      RandomCase{"NoColumnsButTheClass", 90, 0, 2, false, 10},
                      RandomCase{"RaggedRows", 260, 6, 3, true, 30},
                      RandomCase{"ManyColumns", 150, 40, 3, false, 19},
                      RandomCase{"KBeyondTheRows", 20, 5, 2, false, 60},
                      RandomCase{"SeveralBlocks", 9000, 7, 4, false, 19}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

}  // namespace

// Codes too large for a table per column: the scan serves, with the same answers.
TEST(KnnCounting, HugeCodesFallBackToTheScan) {
    const DataRows rows{{70000, 1, 0}, {3, 1, 1}, {70000, 2, 1}};
    ARBO_KNearestClassifier knn(rows);
    EXPECT_FALSE(knn.bitSliced());
    const NeighbourList expected{{0, 2}, {1, 1}, {2, 1}};
    EXPECT_EQ(knn.findKNearestNeighbors({70000, 1}, 3), expected);
    EXPECT_EQ(knn.findKNearestNeighborsEach({{70000, 1}}, 3, 2).front(), expected);
}

// Rows 64 and 127 (word edges) match best; among equals the earlier rows win, in every word.
TEST(KnnCounting, WordEdgesAndTiesAcrossWords) {
    DataRows rows(200, Instance{0, 0, 1});
    rows[64] = {1, 1, 0};
    rows[127] = {1, 1, 1};
    rows[130] = {1, 0, 0};
    ARBO_KNearestClassifier knn(rows);
    ASSERT_TRUE(knn.bitSliced());
    const NeighbourList expected{{64, 2}, {127, 2}, {130, 1}, {0, 0}, {1, 0}};
    EXPECT_EQ(knn.findKNearestNeighbors({1, 1}, 5), expected);
    EXPECT_EQ(knn.findKNearestNeighborsByScan({1, 1}, 5), expected);
}
