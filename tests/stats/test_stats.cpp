// The statistics of `arbo stats`: every figure against an independent computation in this file
// (closed forms, brute-force enumeration, plain quadrature) or a published table or example.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "../support.hpp"
#include "stats/ARBO_Comparison.hpp"
#include "stats/ARBO_ComparisonReport.hpp"
#include "stats/ARBO_Statistics.hpp"

namespace fs = std::filesystem;

namespace {

// Two-sided p of Student's t by Simpson's rule over the density: 1 − 2∫₀^|t| f.
double studentP(double t, double nu) {
    const double c = std::exp(std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2)) / std::sqrt(nu * M_PI);
    const auto f = [&](double x) { return c * std::pow(1 + x * x / nu, -(nu + 1) / 2); };
    const int n = 20000;
    const double h = std::fabs(t) / n;
    double s = f(0) + f(std::fabs(t));
    for (int i = 1; i < n; ++i) s += (i % 2 ? 4 : 2) * f(i * h);
    return 1 - 2 * s * h / 3;
}

double sampleVariance(const std::vector<double>& x) {
    double m = 0, s = 0;
    for (double v : x) m += v;
    m /= static_cast<double>(x.size());
    for (double v : x) s += (v - m) * (v - m);
    return s / static_cast<double>(x.size() - 1);
}

double average(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
}

// ---------------------------------------------------------------- studentized range, Nemenyi

struct QCase {
    int k;
    double alpha, table;  // q_alpha / sqrt 2
};
void PrintTo(const QCase& c, std::ostream* os) { *os << "k" << c.k << "_alpha" << c.alpha; }

class StudentizedRange : public testing::TestWithParam<QCase> {};

// Demšar (2006), Table 5: q_alpha for the Nemenyi test, k = 2 … 10 (the values are q/√2). From
// 11 on, Harter's studentized range at infinite degrees of freedom divided by √2. Demšar divided
// three-decimal q values by √2 and rounded again, so the table is good to 1e-3 (k = 3: q = 3.3145,
// tabled 3.314, 3.314/√2 = 2.3433, printed 2.343).
const QCase kQCases[] = {
    {2, 0.05, 1.960}, {3, 0.05, 2.343}, {4, 0.05, 2.569}, {5, 0.05, 2.728}, {6, 0.05, 2.850},
    {7, 0.05, 2.949}, {8, 0.05, 3.031}, {9, 0.05, 3.102}, {10, 0.05, 3.164},
    {2, 0.10, 1.645}, {3, 0.10, 2.052}, {4, 0.10, 2.291}, {5, 0.10, 2.459}, {6, 0.10, 2.589},
    {7, 0.10, 2.693}, {8, 0.10, 2.780}, {9, 0.10, 2.855}, {10, 0.10, 2.920},
    {11, 0.05, 4.552 / M_SQRT2}, {12, 0.05, 4.622 / M_SQRT2}, {13, 0.05, 4.685 / M_SQRT2}, {14, 0.05, 4.743 / M_SQRT2},
};

// A wrong integrand (power k instead of k − 1, a missing factor k) or a solver stopping early.
TEST_P(StudentizedRange, MatchesThePublishedTable) {
    const QCase c = GetParam();
    EXPECT_NEAR(ARBO_Statistics::studentizedRangeQuantile(c.k, c.alpha) / M_SQRT2, c.table, 1e-3);
}

// The quantile solves P(R ≤ q) = 1 − alpha, with P computed here by the trapezoid rule on a fine
// grid and the C library's erfc: independent of Boost and of the table's rounding.
TEST_P(StudentizedRange, SolvesTheRangeDistribution) {
    const QCase c = GetParam();
    const double q = ARBO_Statistics::studentizedRangeQuantile(c.k, c.alpha);
    const auto Phi = [](double z) { return 0.5 * std::erfc(-z / M_SQRT2); };
    double sum = 0;
    const double h = 1e-3;
    for (double z = -12; z <= 12; z += h)
        sum += std::exp(-z * z / 2) / std::sqrt(2 * M_PI) * std::pow(Phi(z + q) - Phi(z), c.k - 1) * h;
    EXPECT_NEAR(c.k * sum, 1 - c.alpha, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, StudentizedRange, testing::ValuesIn(kQCases), [](const auto& info) {
    std::ostringstream name;  // not "k" + string: GCC 12 warns wrongly (-Wrestrict)
    name << "k" << info.param.k << (info.param.alpha < 0.07 ? "_a05" : "_a10");
    return name.str();
});

// Demšar's worked example: four variants of C4.5 on 14 data sets, average ranks 3.143, 2.000,
// 2.893, 1.964: chi-square 9.28, F 3.69, CD 1.25 at 0.05 and 1.12 at 0.10.
TEST(FriedmanTest, DemsarsWorkedExample) {
    const std::vector<double> ranks{3.143, 2.000, 2.893, 1.964};
    EXPECT_NEAR(ARBO_Statistics::friedman(ranks, 14).statistic, 9.28, 0.01);
    EXPECT_NEAR(ARBO_Statistics::imanDavenport(ranks, 14).statistic, 3.69, 0.01);
    EXPECT_EQ(ARBO_Statistics::imanDavenport(ranks, 14).degreesOfFreedom2, 39);
    EXPECT_NEAR(ARBO_Statistics::nemenyiCriticalDifference(4, 14, 0.05), 1.25, 0.005);
    EXPECT_NEAR(ARBO_Statistics::nemenyiCriticalDifference(4, 14, 0.10), 1.12, 0.005);
}

// Ties share the mean of their ranks; the highest score ranks first.
TEST(FriedmanTest, TiesShareRanks) {
    const auto r = ARBO_Statistics::averageRanks({{0.9, 0.8, 0.8}, {0.7, 0.9, 0.7}});
    EXPECT_DOUBLE_EQ(r[0], 1.75);
    EXPECT_DOUBLE_EQ(r[1], 1.75);
    EXPECT_DOUBLE_EQ(r[2], 2.5);
}

struct FriedmanCase {
    const char* name;
    std::vector<std::vector<double>> scores;  // [data set][learner]
    double chi, p;                            // R 4.2.2: friedman.test(matrix); SciPy 1.10 agrees
};
void PrintTo(const FriedmanCase& c, std::ostream* os) { *os << c.name; }
class FriedmanTies : public testing::TestWithParam<FriedmanCase> {};

// Tied scores within a data set: the statistic is divided by 1 − Σ(t³ − t) / (n(k³ − k)); without
// that division it comes out too small (2.4 and 9.5 here).
TEST_P(FriedmanTies, MatchRAndSciPy) {
    const auto& c = GetParam();
    const auto f = ARBO_Statistics::friedman(c.scores);
    EXPECT_NEAR(f.statistic, c.chi, 1e-12);
    EXPECT_NEAR(f.p, c.p, 1e-12);
    // Iman–Davenport from the corrected statistic: (n − 1)χ² / (n(k − 1) − χ²).
    const double n = static_cast<double>(c.scores.size()), k = static_cast<double>(c.scores[0].size());
    const auto id = ARBO_Statistics::imanDavenport(c.scores);
    EXPECT_NEAR(id.statistic, (n - 1) * c.chi / (n * (k - 1) - c.chi), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FriedmanTies,
    testing::Values(
        // scipy.stats.friedmanchisquare: 2.923076923076932, 0.23187926284819127.
        FriedmanCase{"threeLearners",
                     {{0.8, 0.8, 0.7}, {0.9, 0.85, 0.85}, {0.7, 0.7, 0.7}, {0.6, 0.8, 0.75}, {0.9, 0.9, 0.8}},
                     2.92307692307692291, 0.23187926284819235},
        FriedmanCase{"fourLearners",
                     {{0.9, 0.8, 0.8, 0.7},
                      {0.6, 0.6, 0.6, 0.5},
                      {0.95, 0.9, 0.9, 0.9},
                      {0.7, 0.8, 0.8, 0.6},
                      {0.88, 0.88, 0.8, 0.7},
                      {0.75, 0.7, 0.7, 0.7}},
                     10.866666666666667140, 0.012469146199726409}),
    [](const auto& info) { return std::string(info.param.name); });

// Without ties the correction changes nothing: Demšar's example again, from its scores.
TEST(FriedmanTies, NoneLeaveTheStatisticAlone) {
    const std::vector<std::vector<double>> scores{{0.9, 0.8, 0.7}, {0.7, 0.9, 0.8}, {0.8, 0.7, 0.9}, {0.9, 0.7, 0.8}};
    EXPECT_EQ(ARBO_Statistics::tieSum(scores), 0.0);
    EXPECT_DOUBLE_EQ(ARBO_Statistics::friedman(scores).statistic,
                     ARBO_Statistics::friedman(ARBO_Statistics::averageRanks(scores), 4).statistic);
}

struct GroupCase {
    const char* name;
    std::vector<double> ranks;
    double cd;
    std::vector<std::vector<std::size_t>> groups;
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }
class NemenyiGroups : public testing::TestWithParam<GroupCase> {};

TEST_P(NemenyiGroups, AreTheMaximalRunsWithinTheDifference) {
    EXPECT_EQ(ARBO_Statistics::nemenyiGroups(GetParam().ranks, GetParam().cd), GetParam().groups);
}

INSTANTIATE_TEST_SUITE_P(Cases, NemenyiGroups,
                         testing::Values(
                             // A run contained in an earlier one is not drawn again.
                             GroupCase{"overlapping", {1.0, 1.5, 2.2, 3.0}, 1.0, {{0, 1}, {1, 2}, {2, 3}}},
                             GroupCase{"nested", {1.0, 1.2, 1.4, 4.0}, 1.0, {{0, 1, 2}}},
                             // A difference of exactly CD is significant.
                             GroupCase{"boundary", {1.0, 2.0}, 1.0, {}},
                             // Groups list learners by rank, whatever the input order.
                             GroupCase{"unsorted", {3.0, 1.0, 1.5}, 1.0, {{1, 2}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- t-tests

// Wikipedia's first example of Welch's test: t = −2.46, 25.0 degrees of freedom, p = 0.021.
TEST(WelchTest, PublishedExample) {
    const std::vector<double> a{27.5, 21.0, 19.0, 23.6, 17.0, 17.9, 16.9, 20.1, 21.9, 22.6, 23.1, 19.6, 19.0, 21.7, 21.4};
    const std::vector<double> b{27.1, 22.0, 20.8, 23.4, 23.4, 23.5, 25.8, 22.0, 24.8, 20.2, 21.9, 22.1, 22.9, 20.5, 24.4};
    const auto r = ARBO_Statistics::welchT(a, b);
    EXPECT_NEAR(r.statistic, -2.46, 0.005);
    EXPECT_NEAR(r.degreesOfFreedom, 25.0, 0.05);
    EXPECT_NEAR(r.p, 0.021, 0.0005);
    EXPECT_NEAR(r.p, studentP(r.statistic, r.degreesOfFreedom), 1e-9);
}

struct PairedCase {
    const char* name;
    std::vector<double> a, b;
    double ratio;
};
void PrintTo(const PairedCase& c, std::ostream* os) { *os << c.name; }
class CorrectedResampledT : public testing::TestWithParam<PairedCase> {};

// t = mean(d) / sqrt((1/J + n_test/n_train) var(d)) with J − 1 degrees of freedom; a missing
// correction term or an n in place of n − 1 changes t.
TEST_P(CorrectedResampledT, MatchesTheFormula) {
    const auto& c = GetParam();
    std::vector<double> d;
    for (std::size_t i = 0; i < c.a.size(); ++i) d.push_back(c.a[i] - c.b[i]);
    const double J = static_cast<double>(d.size());
    const double t = average(d) / std::sqrt((1 / J + c.ratio) * sampleVariance(d));
    const auto r = ARBO_Statistics::correctedResampledT(c.a, c.b, c.ratio);
    EXPECT_NEAR(r.statistic, t, 1e-12);
    EXPECT_EQ(r.degreesOfFreedom, J - 1);
    EXPECT_NEAR(r.p, studentP(t, J - 1), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectedResampledT,
    testing::Values(PairedCase{"tenfold", {0.8, 0.9, 0.7, 0.85, 0.75, 0.8, 0.95, 0.9, 0.7, 0.8},
                               {0.7, 0.8, 0.75, 0.8, 0.7, 0.7, 0.9, 0.8, 0.65, 0.8}, 1.0 / 9},
                    PairedCase{"threeRuns", {0.9, 0.8, 0.9}, {0.8, 0.8, 0.8}, 10.0 / 90},
                    PairedCase{"holdOutHalf", {0.61, 0.72, 0.55, 0.68}, {0.70, 0.69, 0.71, 0.73}, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// With ν = 2 the two-sided p has the closed form 1 − |t|/sqrt(2 + t²).
TEST(CorrectedResampledT, ClosedFormAtTwoDegreesOfFreedom) {
    const auto r = ARBO_Statistics::correctedResampledT({0.9, 0.8, 0.9}, {0.8, 0.8, 0.8}, 10.0 / 90);
    EXPECT_NEAR(r.p, 1 - std::fabs(r.statistic) / std::sqrt(2 + r.statistic * r.statistic), 1e-12);
}

// Separate cross-validations: each arm's variance of its mean is (1/J + n_test/n_train) var, not
// var/J. SciPy 1.10: t = (mean a − mean b)/sqrt(c_a + c_b) with c = (1/J + 1/9)·var(ddof=1),
// df by Welch–Satterthwaite over c_a, c_b, p = 2·scipy.stats.t.sf(|t|, df). The uncorrected
// Welch test (scipy.stats.ttest_ind(a, b, equal_var=False)) gives t = 1.5997, p = 0.1281.
TEST(CorrectedUnpairedT, MatchesSciPy) {
    const std::vector<double> a{0.8, 0.9, 0.7, 0.85, 0.75, 0.8, 0.95, 0.9, 0.7, 0.8};
    const std::vector<double> b{0.7, 0.8, 0.75, 0.8, 0.7, 0.7, 0.9, 0.8, 0.65};
    const auto r = ARBO_Statistics::correctedUnpairedT(a, b, 1.0 / 9);
    EXPECT_NEAR(r.statistic, 1.1150068647295228, 1e-12);
    EXPECT_NEAR(r.degreesOfFreedom, 16.99437209350327, 1e-9);
    EXPECT_NEAR(r.p, 0.2803675657363246, 1e-12);
    EXPECT_EQ(r.method, "corrected, unpaired");
    const auto welch = ARBO_Statistics::welchT(a, b);
    EXPECT_NEAR(welch.statistic, 1.5996898447710304, 1e-12);
    EXPECT_NEAR(welch.p, 0.12808737831061354, 1e-12);
}

// No spread: equal folds are no evidence, a constant difference is certain (not NaN).
TEST(CorrectedResampledT, ZeroVariance) {
    EXPECT_EQ(ARBO_Statistics::correctedResampledT({0.8, 0.8}, {0.8, 0.8}, 0.1).p, 1.0);
    EXPECT_EQ(ARBO_Statistics::correctedResampledT({0.9, 0.8}, {0.8, 0.7}, 0.1).p, 0.0);
    EXPECT_EQ(ARBO_Statistics::welchT({0.5, 0.5}, {0.5, 0.5}).p, 1.0);
}

// ---------------------------------------------------------------- Wilcoxon, Holm

// Exact two-sided p by enumerating all 2^n sign patterns of the ranked magnitudes.
double wilcoxonByEnumeration(const std::vector<double>& d) {
    const std::size_t n = d.size();
    std::vector<double> rank(n);
    for (std::size_t i = 0; i < n; ++i) {
        double below = 0, equal = 0;
        for (std::size_t j = 0; j < n; ++j) {
            below += std::fabs(d[j]) < std::fabs(d[i]);
            equal += std::fabs(d[j]) == std::fabs(d[i]);
        }
        rank[i] = below + (equal + 1) / 2;
    }
    const auto statistic = [&](unsigned long signs) {
        double plus = 0, minus = 0;
        for (std::size_t i = 0; i < n; ++i) ((signs >> i) & 1 ? plus : minus) += rank[i];
        return std::min(plus, minus);
    };
    unsigned long observed = 0;
    for (std::size_t i = 0; i < n; ++i) observed |= static_cast<unsigned long>(d[i] > 0) << i;
    const double w = statistic(observed);
    double extreme = 0;
    for (unsigned long s = 0; s < (1ul << n); ++s) extreme += statistic(s) <= w + 1e-9;
    return extreme / static_cast<double>(1ul << n);
}

struct WilcoxonCase {
    const char* name;
    std::vector<double> d;
};
void PrintTo(const WilcoxonCase& c, std::ostream* os) { *os << c.name; }
class WilcoxonExact : public testing::TestWithParam<WilcoxonCase> {};

TEST_P(WilcoxonExact, MatchesEnumeration) {
    const auto& d = GetParam().d;
    std::vector<double> nonZero;
    for (double x : d)
        if (x != 0) nonZero.push_back(x);
    const auto r = ARBO_Statistics::wilcoxonSignedRank(d, std::vector<double>(d.size(), 0.0));
    EXPECT_NEAR(r.p, wilcoxonByEnumeration(nonZero), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, WilcoxonExact,
                         testing::Values(WilcoxonCase{"mixedSigns", {0.03, -0.01, 0.05, 0.02, -0.04, 0.06}},
                                         WilcoxonCase{"allPositive", {0.1, 0.2, 0.3, 0.4, 0.5}},
                                         WilcoxonCase{"twelve", {1, -2, 3, 4, -5, 6, 7, 8, -9, 10, 11, 12}}),
                         [](const auto& info) { return std::string(info.param.name); });

// SciPy's documented example (Darwin's plants): W = 24, exact two-sided p = 0.041259765625.
TEST(WilcoxonTest, PublishedExample) {
    const std::vector<double> d{6, 8, 14, 16, 23, 24, 28, 29, 41, -48, 49, 56, 60, -67, 75};
    const auto r = ARBO_Statistics::wilcoxonSignedRank(d, std::vector<double>(d.size(), 0.0));
    EXPECT_EQ(r.statistic, 24);
    EXPECT_NEAR(r.p, 0.041259765625, 1e-12);
}

// With tied magnitudes: normal approximation, variance n(n+1)(2n+1)/24 − Σ(t³ − t)/48, and the
// positive rank sum moved half a unit towards its mean, as R's wilcox.test does.
TEST(WilcoxonTest, TiesUseTheCorrectedNormalApproximation) {
    const std::vector<double> d{0.1, 0.1, -0.2, 0.3, 0.3, 0.3, -0.4, 0.5};
    // Ranks: 1.5 1.5 3 5 5 5 7 8; W+ = 26, W− = 10, n = 8, ties of 2 and 3.
    const double var = 8.0 * 9 * 17 / 24 - ((8 - 2) + (27 - 3)) / 48.0;
    const double z = (26 - 8.0 * 9 / 4 - 0.5) / std::sqrt(var);
    const auto r = ARBO_Statistics::wilcoxonSignedRank(d, std::vector<double>(d.size(), 0.0));
    EXPECT_EQ(r.statistic, 10);
    EXPECT_NEAR(r.p, std::erfc(std::fabs(z) / M_SQRT2), 1e-12);
    EXPECT_NEAR(r.p, 0.29064627408073007, 1e-12);  // R 4.2.2: wilcox.test(d)$p.value
    EXPECT_EQ(r.method, "normal, tie and continuity corrected");
}

struct RWilcoxonCase {
    const char* name;
    std::vector<double> d;
    double w;  // min(W+, W−)
    double p;  // R 4.2.2, wilcox.test(d)$p.value (exact = NULL, correct = TRUE)
    bool exact;
};
void PrintTo(const RWilcoxonCase& c, std::ostream* os) { *os << c.name; }
class WilcoxonAsR : public testing::TestWithParam<RWilcoxonCase> {};

std::vector<double> alternating(int n) {
    std::vector<double> d;
    for (int i = 1; i <= n; ++i) d.push_back(i % 4 == 0 ? -i : i);
    return d;
}

// R's conventions: zeros dropped; exact only without ties, without zeros and below 50 pairs;
// otherwise normal with the tie and the continuity correction.
TEST_P(WilcoxonAsR, MatchesRsWilcoxTest) {
    const auto& c = GetParam();
    const auto r = ARBO_Statistics::wilcoxonSignedRank(c.d, std::vector<double>(c.d.size(), 0.0));
    EXPECT_EQ(r.statistic, c.w);
    EXPECT_NEAR(r.p, c.p, 1e-12);
    EXPECT_EQ(r.method, c.exact ? "exact" : "normal, tie and continuity corrected");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WilcoxonAsR,
    testing::Values(
        // Zeros and ties: 0.0242 without the continuity correction, so Holm over two made it
        // significant at 0.05; R says 0.029 (0.058 after Holm).
        RWilcoxonCase{"zerosAndTies", {0, 0, 1, 1, 2, 3, 3, -1, 4, 5}, 2, 0.028972768135078607, false},
        // All tied: 0.00157 without the continuity correction; the exact value is 2/1024.
        RWilcoxonCase{"tenEqual", std::vector<double>(10, 1.0), 0, 0.0019041950430043902, false},
        // Zeros alone take R to the normal approximation.
        RWilcoxonCase{"withZeros", {0.0, 0.02, -0.05, 0.0, 0.07, 0.01, 0.03}, 4, 0.41849223344681974, false},
        RWilcoxonCase{"twelve", {1, -2, 3, 4, -5, 6, 7, 8, -9, 10, 11, 12}, 16, 0.077148437500000056, true},
        // 49 pairs are still counted exactly, 55 are not.
        RWilcoxonCase{"fortyNine", alternating(49), 312, 2.3352991113441139e-03, true},
        RWilcoxonCase{"fiftyFive", alternating(55), 364, 6.8004264516188697e-04, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Holm: sorted p times (m − i), made monotone, capped at 1, returned in the input order.
TEST(HolmCorrection, StepDown) {
    const auto adjusted = ARBO_Statistics::holm({0.04, 0.01, 0.03, 0.5});
    // Sorted: 0.01·4 = 0.04, 0.03·3 = 0.09, 0.04·2 = 0.08 → 0.09 (monotone), 0.5·1.
    const std::vector<double> expected{0.09, 0.04, 0.09, 0.5};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(adjusted[i], expected[i], 1e-12) << i;
    EXPECT_EQ(ARBO_Statistics::holm({0.6, 0.7})[0], 1.0);
}

// ---------------------------------------------------------------- a hand-made study

const char* kHeader =
    "suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,training_accuracy,microseconds,"
    "training_rows";

// Correct answers out of 10 per fold run, 90 training rows each, three runs per learner:
//   d1: OPT 8 9 7   ID3 7 8 6   1NN 9 9 8
//   d2: OPT 6 7 7   ID3 7 7 8   1NN 5 6 6
//   d3: OPT 9 9 10  ID3 8 9 9   1NN 9 8 7
struct Study {
    const char* data;
    int opt[3], id3[3], nn[3];
};
const Study kStudy[] = {{"d1.data", {8, 9, 7}, {7, 8, 6}, {9, 9, 8}},
                        {"d2.data", {6, 7, 7}, {7, 7, 8}, {5, 6, 6}},
                        {"d3.data", {9, 9, 10}, {8, 9, 9}, {9, 8, 7}}};

std::string studyCsv(const std::string& mode, std::size_t datasets = 3) {
    std::ostringstream s;
    s << kHeader << "\r\n";
    for (std::size_t d = 0; d < datasets; ++d)
        for (int run = 0; run < 3; ++run) {
            const auto row = [&](const char* learner, int correct) {
                s << "1,\"" << kStudy[d].data << "\",5," << mode << "," << run / 2 << "," << run % 2 << "," << learner
                  << "," << correct << ",10," << correct / 10.0 << ",3,80," << 100 + run << ",90\r\n";
            };
            row("ARBO_Basic_OPT", kStudy[d].opt[run]);
            row("ID3", kStudy[d].id3[run]);
            row("1NN", kStudy[d].nn[run]);
        }
    return s.str();
}

std::vector<double> fractions(const int (&c)[3]) { return {c[0] / 10.0, c[1] / 10.0, c[2] / 10.0}; }

TEST(Study, PairedFoldsPerDataSet) {
    const auto c = ARBO_Comparison::compare(ARBO_ResultsTable::parse(studyCsv("task streams"), "study.csv"),
                                            "ARBO_Basic_OPT", 0.05);
    ASSERT_EQ(c.datasets.size(), 3u);
    for (std::size_t d = 0; d < 3; ++d) {
        const auto& s = c.datasets[d];
        EXPECT_TRUE(s.paired);
        EXPECT_EQ(s.runs, 3u);
        EXPECT_NEAR(s.testToTrain, 10.0 / 90, 1e-15);
        ASSERT_EQ(s.learners.size(), 3u);
        EXPECT_FALSE(s.learners[0].test.has_value());
        const std::vector<double> opt = fractions(kStudy[d].opt);
        const std::vector<double>* others[] = {nullptr, nullptr, nullptr};
        const std::vector<double> id3 = fractions(kStudy[d].id3), nn = fractions(kStudy[d].nn);
        others[1] = &id3;
        others[2] = &nn;
        for (std::size_t j = 1; j < 3; ++j) {
            const auto& l = s.learners[j];
            EXPECT_NEAR(l.mean, average(*others[j]), 1e-12);
            EXPECT_NEAR(l.sd, std::sqrt(sampleVariance(*others[j])), 1e-12);
            std::vector<double> diff;
            for (int r = 0; r < 3; ++r) diff.push_back((*others[j])[r] - opt[r]);
            const double var = sampleVariance(diff);
            ASSERT_TRUE(l.test.has_value());
            if (var < 1e-15) {
                // d1, ID3: one less right in every run; certain, and worse.
                EXPECT_EQ(l.test->p, 0.0);
                EXPECT_EQ(l.mark, ARBO_Mark::Worse);
                continue;
            }
            const double t = average(diff) / std::sqrt((1.0 / 3 + 10.0 / 90) * var);
            EXPECT_NEAR(l.test->statistic, t, 1e-9) << s.data << " " << l.learner;
            EXPECT_NEAR(l.test->p, 1 - std::fabs(t) / std::sqrt(2 + t * t), 1e-9) << s.data << " " << l.learner;
            EXPECT_EQ(l.mark, ARBO_Mark::Tie);
        }
    }
}

// Serial runs: every learner on partitions of its own; the corrected unpaired test, 10 test rows
// to 90 training rows.
TEST(Study, SerialRunsUseTheCorrectedUnpairedTest) {
    const auto c =
        ARBO_Comparison::compare(ARBO_ResultsTable::parse(studyCsv("serial"), "study.csv"), "ARBO_Basic_OPT", 0.05);
    const std::vector<double> a = fractions(kStudy[1].id3), b = fractions(kStudy[1].opt);
    const double va = (1.0 / 3 + 10.0 / 90) * sampleVariance(a), vb = (1.0 / 3 + 10.0 / 90) * sampleVariance(b);
    EXPECT_EQ(c.datasets[1].test, "corrected, unpaired");
    EXPECT_NEAR(c.datasets[1].testToTrain, 10.0 / 90, 1e-15);
    const double t = (average(a) - average(b)) / std::sqrt(va + vb);
    const double df = (va + vb) * (va + vb) / (va * va / 2 + vb * vb / 2);
    const auto& l = c.datasets[1].learners[1];
    EXPECT_FALSE(c.datasets[1].paired);
    EXPECT_NEAR(l.test->statistic, t, 1e-12);
    EXPECT_NEAR(l.test->degreesOfFreedom, df, 1e-9);
    EXPECT_NEAR(l.test->p, studentP(t, df), 1e-9);
}

// Worked by hand: mean accuracies rank the learners (OPT, ID3, 1NN) as (2, 3, 1), (2, 1, 3),
// (1, 2, 3): average ranks 5/3, 2, 7/3. Friedman chi² = 12·3/(3·4)·(110/9 − 12) = 2/3 on 2 df,
// p = exp(−1/3). Iman–Davenport F = 2·(2/3)/(6 − 2/3) = 1/4 on (2, 4), p = (1 + 2F/4)^−2.
// Wilcoxon against OPT: ID3 differs by −.1, +.0667, −.0667 (tied magnitudes: normal
// approximation, W+ = 1.5 against the mean 3, moved to 2 by the continuity correction, variance
// 3.5 − 6/48); 1NN by +.0667, −.1, −.1333 (exact: W = 1, p = 2·2/8). Holm over (ID3, 1NN).
TEST(Study, AcrossDataSets) {
    const auto c = ARBO_Comparison::compare(ARBO_ResultsTable::parse(studyCsv("task streams"), "study.csv"),
                                            "ARBO_Basic_OPT", 0.05);
    ASSERT_TRUE(c.across.has_value());
    const auto& a = *c.across;
    ASSERT_EQ(a.learners, (std::vector<std::string>{"ARBO_Basic_OPT", "ID3", "1NN"}));
    EXPECT_NEAR(a.ranks[0], 5.0 / 3, 1e-12);
    EXPECT_NEAR(a.ranks[1], 2.0, 1e-12);
    EXPECT_NEAR(a.ranks[2], 7.0 / 3, 1e-12);
    EXPECT_NEAR(a.friedman.statistic, 2.0 / 3, 1e-12);
    EXPECT_NEAR(a.friedman.p, std::exp(-1.0 / 3), 1e-12);
    EXPECT_NEAR(a.imanDavenport.statistic, 0.25, 1e-12);
    EXPECT_NEAR(a.imanDavenport.p, std::pow(1 + 2 * 0.25 / 4, -2), 1e-12);
    EXPECT_NEAR(a.criticalDifference, 2.343 * std::sqrt(3.0 * 4 / 18), 1e-3);
    ASSERT_EQ(a.wilcoxon.size(), 2u);
    const double pId3 = std::erfc(std::fabs((1.5 - 3 + 0.5) / std::sqrt(3.5 - 6.0 / 48)) / M_SQRT2);
    EXPECT_EQ(a.wilcoxon[0].test.method, "normal, tie and continuity corrected");
    EXPECT_EQ(a.wilcoxon[1].test.method, "exact");
    EXPECT_NEAR(a.wilcoxon[0].test.p, pId3, 1e-12);
    EXPECT_NEAR(a.wilcoxon[1].test.p, 0.5, 1e-12);
    EXPECT_NEAR(a.wilcoxon[0].pHolm, std::min(1.0, std::max(2 * pId3, 0.5)), 1e-12);
    EXPECT_NEAR(a.wilcoxon[1].pHolm, std::min(1.0, std::max(2 * pId3, 0.5)), 1e-12);
    // All ranks lie within the CD: one group.
    EXPECT_EQ(a.groups, (std::vector<std::vector<std::size_t>>{{0, 1, 2}}));
}

// Names and globs choose the learners; the ranks are then over those alone.
TEST(Study, LearnersChosenByNameOrGlob) {
    const auto rows = ARBO_ResultsTable::parse(studyCsv("task streams"), "study.csv");
    const auto learnersOf = [](const ARBO_Comparison& c) { return c.across->learners; };
    const auto excluded = ARBO_Comparison::compare(ARBO_Comparison::selectLearners(rows, {}, {"1*"}, "ARBO_Basic_OPT"),
                                                   "ARBO_Basic_OPT", 0.05);
    EXPECT_EQ(learnersOf(excluded), (std::vector<std::string>{"ARBO_Basic_OPT", "ID3"}));
    // Ranks of OPT and ID3 alone: (1, 2), (2, 1), (1, 2).
    EXPECT_NEAR(excluded.across->ranks[0], 4.0 / 3, 1e-12);
    const auto chosen = ARBO_Comparison::compare(
        ARBO_Comparison::selectLearners(rows, {"ARBO_?asic_*", "1NN"}, {}, "ARBO_Basic_OPT"), "ARBO_Basic_OPT", 0.05);
    EXPECT_EQ(learnersOf(chosen), (std::vector<std::string>{"ARBO_Basic_OPT", "1NN"}));
}

// Short names: the stem of the file where it tells the data sets apart.
TEST(Study, DataSetsByShortName) {
    EXPECT_EQ(ARBO_Comparison::stem("/work/shared/datasets/house-votes-84.data"), "house-votes-84");
    EXPECT_EQ(ARBO_Comparison::stem("monks-1.train"), "monks-1");
    EXPECT_EQ(ARBO_Comparison::stem(".hidden"), ".hidden");
    std::string csv = studyCsv("task streams");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"d1.data\"", "\"a/x.data\""},
                                   {"\"d2.data\"", "\"b/x.data\""}})
        for (std::size_t at; (at = csv.find(from)) != std::string::npos;) csv.replace(at, from.size(), to);
    const auto c = ARBO_Comparison::compare(ARBO_ResultsTable::parse(csv, "s.csv"), "ARBO_Basic_OPT", 0.05);
    // Two share the stem "x": the data as written tells them apart.
    EXPECT_EQ(c.datasets[0].name, "a/x.data");
    EXPECT_EQ(c.datasets[1].name, "b/x.data");
    EXPECT_EQ(c.datasets[2].name, "d3.data");
}

// RFC 4180: a quoted field may hold the separator, doubled quotes and a line break.
TEST(ResultsFile, QuotedFields) {
    const std::string text = std::string(kHeader) +
                             "\n7,\"odd, \"\"name\"\"\ndata\",1,serial,0,0,ID3,3,4,0.75,,,12,40\n";
    const auto rows = ARBO_ResultsTable::parse(text, "q.csv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].data, "odd, \"name\"\ndata");
    EXPECT_EQ(rows[0].accuracy, 0.75);
    EXPECT_EQ(rows[0].trainingRows, 40);
}

// A study's results: the standard columns in another order, among columns of its own (one quoted
// with a separator inside), and the data sets named by the study ("set.a" is a name, not a file).
// Would catch columns read by position, extra fields shifting the row, or a short name cut at its dot.
TEST(ResultsFile, ExtraColumnsAmongTheStandardOnesAreReadByName) {
    const std::string plain = studyCsv("task streams");
    std::vector<std::vector<std::string>> table;
    for (std::size_t begin = 0; begin < plain.size();) {
        const std::size_t end = plain.find("\r\n", begin);
        std::vector<std::string> fields;
        std::istringstream line(plain.substr(begin, end - begin));
        for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
        table.push_back(fields);
        begin = end + 2;
    }
    std::string moved;
    for (std::size_t r = 0; r < table.size(); ++r) {
        std::vector<std::string> f = table[r];
        std::reverse(f.begin(), f.end());
        if (r > 0) f[12] = "\"set." + std::string(1, f[12][2]) + "\"";  // "d1.data" becomes "set.1"
        const bool head = r == 0;
        moved += (head ? "variant" : "\"gp[a=1,b=2]\"") + std::string(",");
        for (std::size_t c = 0; c < f.size(); ++c) {
            moved += f[c] + ",";
            if (c == 6) moved += head ? "study," : "quick,";
        }
        moved += head ? "size-weight\n" : "100\n";
    }
    const auto rows = ARBO_ResultsTable::parse(moved, "moved.csv");
    const auto expected = ARBO_ResultsTable::parse(plain, "plain.csv");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].learner, expected[i].learner);
        EXPECT_EQ(rows[i].accuracy, expected[i].accuracy);
        EXPECT_EQ(rows[i].treeSize, expected[i].treeSize);
        EXPECT_EQ(rows[i].trainingRows, expected[i].trainingRows);
        EXPECT_EQ(rows[i].fold, expected[i].fold);
        EXPECT_EQ(rows[i].repetition, expected[i].repetition);
        EXPECT_EQ(rows[i].paired, expected[i].paired);
        EXPECT_EQ(rows[i].line, expected[i].line);
    }
    const auto a = ARBO_Comparison::compare(rows, "ARBO_Basic_OPT", 0.05);
    const auto b = ARBO_Comparison::compare(expected, "ARBO_Basic_OPT", 0.05);
    ASSERT_EQ(a.datasets.size(), 3u);
    for (std::size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(a.datasets[d].name, "set." + std::to_string(d + 1));
        EXPECT_EQ(b.datasets[d].name, "d" + std::to_string(d + 1));
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_EQ(a.datasets[d].learners[j].mean, b.datasets[d].learners[j].mean);
            EXPECT_EQ(a.datasets[d].learners[j].mark, b.datasets[d].learners[j].mark);
        }
    }
    ASSERT_TRUE(a.across && b.across);
    EXPECT_EQ(a.across->ranks, b.across->ranks);
    EXPECT_EQ(a.across->friedman.p, b.across->friedman.p);

    // Without a baseline named: a study's rows fall back on their first learner, others do not.
    EXPECT_EQ(ARBO_Comparison::defaultBaseline(rows, "C4.5"), "ARBO_Basic_OPT");
    EXPECT_EQ(ARBO_Comparison::defaultBaseline(rows, "ID3"), "ID3");
    EXPECT_EQ(ARBO_Comparison::defaultBaseline(expected, "C4.5"), "C4.5");
}

// Found by fuzzing: a bad quoted field with line breaks once made a message of many lines.
TEST(ResultsFile, ABadFieldWithLineBreaksIsReportedOnOneLine) {
    const std::string text = std::string(kHeader) + "\n7,d,1,serial,0,0,ID3,3,4,0.75,,,12,\"40\n" +
                             std::string(300, 'x') + "\n\"\n";
    try {
        ARBO_ResultsTable::parse(text, "q.csv");
        FAIL() << "a training_rows field with text was read";
    } catch (const ARBO_StatsError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_LT(message.size(), 160u) << message;
        EXPECT_EQ(message.rfind("q.csv line 2: training_rows '40\\n", 0), 0u) << message;
    }
}

// ---------------------------------------------------------------- through the program

using Outcome = arbo::test::CommandResult;
using arbo::test::readFile;
constexpr auto slurp = [](const fs::path& p) { return readFile(p); };
constexpr auto shell = [](const std::string& line, const fs::path& dir) { return arbo::test::runShellIn(line, dir); };
constexpr auto run = [](const std::string& args, const fs::path& dir) { return arbo::test::runArboIn(args, dir); };

// Each test its own folder under this run's own, so parallel runs never share a file.
fs::path scratch() { return arbo::test::scratchFolder(); }

// The numbers above, written by the program for scripts, read back by Python's json module in
// the shape scripts rely on.
TEST(StatsCommand, JsonForScripts) {
    if (std::string(ARBO_PYTHON).empty()) GTEST_SKIP() << "no Python";
    const fs::path dir = scratch();
    std::ofstream(dir / "study.csv", std::ios::binary) << studyCsv("task streams");
    const Outcome r = run("stats study.csv --json out.json", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Friedman"), std::string::npos);
    const std::string check =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "assert [s['data'] for s in d['datasets']]==['d1.data','d2.data','d3.data']\n"
        "assert [s['name'] for s in d['datasets']]==['d1','d2','d3']\n"
        "for s in d['datasets']:\n"
        "  assert s['paired'] is True and s['test']=='corrected, paired'\n"
        "  for l in s['learners']:\n"
        "    assert set(['learner','mean','sd','p','mark'])<=set(l)\n"
        "    assert (l['p'] is None and l['mark'] is None)==(l['learner']=='ARBO_Basic_OPT')\n"
        "    assert l['mark'] in (None,'better','worse','tie')\n"
        "a=d['across']\n"
        "assert set(a['ranks'])=={'ARBO_Basic_OPT','ID3','1NN'}\n"
        "assert [w['learner'] for w in a['wilcoxon']]==['ID3','1NN']\n"
        "assert [w['method'] for w in a['wilcoxon']]==['normal, tie and continuity corrected','exact']\n"
        "print(repr(a['friedman_p']),repr(a['iman_davenport_p']),repr(a['ranks']['1NN']),repr(a['wilcoxon'][1]['p_holm']))\n";
    std::ofstream(dir / "check.py") << check;
    const Outcome py = shell(std::string("'") + ARBO_PYTHON + "' check.py out.json", dir);
    ASSERT_EQ(py.status, 0) << py.err;
    std::istringstream numbers(py.out);
    double friedmanP = 0, imanP = 0, rank = 0, holm = 0;
    numbers >> friedmanP >> imanP >> rank >> holm;
    EXPECT_NEAR(friedmanP, std::exp(-1.0 / 3), 1e-12);
    EXPECT_NEAR(imanP, std::pow(1.125, -2), 1e-12);
    EXPECT_NEAR(rank, 7.0 / 3, 1e-12);
    EXPECT_GT(holm, 0.5);

    // A single data set: across is null. The bare option writes to standard output, and a result
    // file after it stays a result file.
    std::ofstream(dir / "one.csv", std::ios::binary) << studyCsv("serial", 1);
    const Outcome one = run("stats --json one.csv", dir);
    ASSERT_EQ(one.status, 0) << one.err;
    std::ofstream(dir / "one.json") << one.out;
    std::ofstream(dir / "null.py") << "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                      "assert d['across'] is None and d['datasets'][0]['paired'] is False\n";
    EXPECT_EQ(shell(std::string("'") + ARBO_PYTHON + "' null.py one.json", dir).status, 0);
}

TEST(StatsCommand, LatexIsABooktabsTable) {
    const fs::path dir = scratch();
    std::ofstream(dir / "study.csv", std::ios::binary) << studyCsv("task streams");
    const Outcome r = run("stats study.csv --latex", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part : {"\\toprule", "\\midrule", "\\bottomrule", "ARBO\\_", "Basic\\_OPT",
                             "\\label{tab:arbo-accuracy-suite1}", "d1 & 80.0 & 10.0 &  & 70.0 & 10.0 & $\\bullet$"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    EXPECT_EQ(r.out.find("Friedman chi-square"), std::string::npos);  // only the table on stdout
}

// Nine data sets and six learners with the long names the suites give them, 10 fold runs each.
std::string wideStudyCsv() {
    const char* learners[] = {"ARBO_Basic_OPT", "ARBO_Basic_PRE", "ID3", "ID3_pruned", "1NN", "5NN"};
    const char* sets[] = {"breast-cancer", "car", "hayes-roth", "house-votes-84", "kr-vs-kp",
                          "lymphography", "monks-1", "tic-tac-toe", "zoo"};
    std::ostringstream s;
    s << kHeader << "\n";
    int turn = 0;
    for (const char* set : sets)
        for (int fold = 0; fold < 10; ++fold)
            for (int l = 0; l < 6; ++l) {
                const int correct = 100 - (turn++ * 37 + l * 11) % 41;  // 60..100: "100.0" as wide as it gets
                s << "1,/data/sets/" << set << ".data,42,task streams,0," << fold << "," << learners[l] << ","
                  << correct << ",100," << correct / 100.0 << ",7,90,10,900\n";
            }
    return s.str();
}

// Compiled by pdflatex in an A4 article: with six learners the table's natural width fits the
// text width (no Overfull \hbox with the shrinking switched off), every data row has the three
// columns of each learner (so marks line up), and the \label is defined.
TEST(StatsCommand, LatexTableFitsTheTextWidth) {
    const fs::path dir = scratch();
    std::ofstream(dir / "wide.csv", std::ios::binary) << wideStudyCsv();
    const Outcome r = run("stats wide.csv --latex t.tex", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string table = slurp(dir / "t.tex");
    std::istringstream lines(table);
    int rows = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" & ") != std::string::npos && line.find("multicolumn") == std::string::npos) {
            EXPECT_EQ(std::count(line.begin(), line.end(), '&'), 18) << line;
            ++rows;
        }
    EXPECT_EQ(rows, 9);
    EXPECT_NE(table.find("house-votes-84 &"), std::string::npos) << "data sets by short name";
    const auto compile = [&](const std::string& name, const std::string& beforeTable) {
        std::ofstream(dir / (name + ".tex")) << "\\documentclass[a4paper]{article}\n\\usepackage{booktabs}\n"
                                                "\\usepackage{graphicx}\n\\begin{document}\n"
                                             << beforeTable << "\\input{t.tex}\nTable~\\ref{tab:arbo-accuracy-suite1}.\n"
                                             << "\\end{document}\n";
        return shell(std::string("'") + ARBO_PDFLATEX + "' -interaction=nonstopmode -halt-on-error " + name +
                         ".tex > /dev/null",
                     dir);
    };
    const Outcome natural = compile("natural", "\\renewcommand\\resizebox[3]{#3}\n");
    ASSERT_EQ(natural.status, 0) << slurp(dir / "natural.log");
    EXPECT_EQ(slurp(dir / "natural.log").find("Overfull \\hbox"), std::string::npos) << slurp(dir / "natural.log");
    const Outcome shrunk = compile("shrunk", "");
    ASSERT_EQ(shrunk.status, 0) << slurp(dir / "shrunk.log");
    EXPECT_NE(slurp(dir / "shrunk.aux").find("\\newlabel{tab:arbo-accuracy-suite1}"), std::string::npos);
    EXPECT_NE(slurp(dir / "shrunk.pdf").rfind("%PDF-", 0), std::string::npos);
}

struct ErrorCase {
    const char* name;
    std::string args;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
    const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
class StatsErrors : public testing::TestWithParam<ErrorCase> {};

// One line naming the problem (usage errors add the pointer to --help), the documented exit
// status, and no file written.
TEST_P(StatsErrors, OneClearLine) {
    const auto& c = GetParam();
    const fs::path dir = scratch();
    for (const auto& [name, text] : c.files) std::ofstream(dir / name, std::ios::binary) << text;
    const Outcome r = run(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind("arbo: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.message), std::string::npos) << r.err;
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "stderr.txt" || std::any_of(c.files.begin(), c.files.end(), [&](const auto& f) {
                        return f.first == name;
                    })) << "left behind: " << name;
    }
}

const std::string kThree = studyCsv("task streams");
const std::string kOneRun = std::string(kHeader) + "\n1,x.data,5,serial,0,0,ARBO_Basic_OPT,8,10,0.8,3,80,1,90\n" +
                            "1,x.data,5,serial,0,1,ARBO_Basic_OPT,7,10,0.7,3,80,1,90\n" +
                            "1,x.data,5,serial,0,0,ID3,8,10,0.8,3,80,1,90\n";
std::string suite2() {
    std::string s = studyCsv("task streams", 1);
    std::string out;
    std::istringstream lines(s);
    std::string line;
    for (bool first = true; std::getline(lines, line); first = false) {
        if (!first) line[0] = '2';
        out += line + "\n";
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatsErrors,
    testing::Values(
        ErrorCase{"notAResultFile", "stats plot.dat", {{"plot.dat", "0 0.7 0.6 0.01 0 3 3 0.4 8 7 0.5\n"}}, 1, "is not a result file"},
        ErrorCase{"emptyFile", "stats e.csv", {{"e.csv", ""}}, 1, "is not a result file"},
        ErrorCase{"headerOnly", "stats h.csv", {{"h.csv", std::string(kHeader) + "\n"}}, 1, "holds no result rows"},
        ErrorCase{"missingFile", "stats nowhere.csv", {}, 1, "cannot read result file 'nowhere.csv'"},
        ErrorCase{"headerLacksAColumn", "stats l.csv",
                  {{"l.csv", std::regex_replace(std::string(kHeader), std::regex(",training_rows"), ",study") + "\n"}}, 1,
                  "l.csv is not a result file: its header lacks the column training_rows"},
        ErrorCase{"headerNamesAColumnTwice", "stats t.csv", {{"t.csv", "fold," + std::string(kHeader) + "\n"}}, 1,
                  "t.csv is not a result file: its header names the column fold twice"},
        ErrorCase{"rowShorterThanTheHeader", "stats s.csv",
                  {{"s.csv", std::string(kHeader) + ",study\n1,x,5,serial,0,0,ID3,8,10,0.8,,,1,90\n"}}, 1,
                  "s.csv line 2: has 14 fields, the header has 15"},
        ErrorCase{"badNumberAmongExtraColumns", "stats e.csv",
                  {{"e.csv", "study," + std::string(kHeader) + ",k\nq,1,x,5,serial,0,0,ID3,8,10,0.8x,,,1,90,3\n"}}, 1,
                  "e.csv line 2: accuracy '0.8x'"},
        ErrorCase{"badNumber", "stats b.csv", {{"b.csv", std::string(kHeader) + "\n1,x,5,serial,0,0,ID3,8,10,0.8x,,,1,90\n"}}, 1,
                  "b.csv line 2: accuracy '0.8x'"},
        ErrorCase{"mixedSuites", "stats a.csv b.csv", {{"a.csv", kThree}, {"b.csv", suite2()}}, 1, "mixed suites"},
        ErrorCase{"baselineMissing", "stats a.csv --baseline C4.5", {{"a.csv", kThree}}, 2,
                  "baseline 'C4.5' is not among the learners of d1.data (ARBO_Basic_OPT, ID3, 1NN)"},
        ErrorCase{"oneFoldRun", "stats r.csv", {{"r.csv", kOneRun}}, 1, "ID3 has 1 fold run; the tests need at least two"},
        ErrorCase{"sameFileTwice", "stats a.csv a.csv", {{"a.csv", kThree}}, 1, "repeats the fold run"},
        ErrorCase{"alphaOutOfRange", "stats a.csv --alpha 1.5", {{"a.csv", kThree}}, 2, "--alpha"},
        ErrorCase{"cdNotAPicture", "stats a.csv --cd cd.txt", {{"a.csv", kThree}}, 2, "not a .svg, .png or .pdf"},
        ErrorCase{"cdOfOneDataSet", "stats one.csv --cd cd.svg", {{"one.csv", studyCsv("serial", 1)}}, 1,
                  "needs two or more data sets"},
        // A JSON name that would replace a file of another kind.
        ErrorCase{"jsonNotJson", "stats a.csv --json a.txt", {{"a.csv", kThree}}, 2, "not a .json file name"},
        ErrorCase{"learnersMatchNothing", "stats a.csv --learners ID3,C45", {{"a.csv", kThree}}, 2,
                  "--learners 'C45' matches no learner (the files hold ARBO_Basic_OPT, ID3, 1NN)"},
        ErrorCase{"excludeTheBaseline", "stats a.csv --exclude 'ARBO_*'", {{"a.csv", kThree}}, 2,
                  "leave out the baseline ARBO_Basic_OPT"},
        ErrorCase{"bothToStdout", "stats a.csv --json --latex", {{"a.csv", kThree}}, 2, "cannot both go to standard output"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
