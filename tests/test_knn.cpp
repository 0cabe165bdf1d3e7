#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/util/ARBO_Random.hpp"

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
