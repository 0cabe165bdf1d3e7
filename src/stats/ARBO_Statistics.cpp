/*
 * Computes the tests behind a comparison of learners: t-tests on two lists of scores, rank tests
 * over several data sets, and the adjustment and grouping of their outcomes. Scores are reduced to
 * average ranks and a tie sum, which feed Friedman's statistic, which in turn feeds its F form;
 * the studentized range gives the critical difference by which ranks can be grouped. One tolerance
 * decides equality in ranks, tie sums and zero differences, so these agree on what a tie is.
 * Nothing is kept between calls, and the sizes each test needs are asserted preconditions.
 */
#include "stats/ARBO_Statistics.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/roots.hpp>

namespace {

// The upper tail is taken through complement() because 1 − cdf would lose the digits of a small
// p-value.
double twoSidedT(double t, double df) {
    const boost::math::students_t dist(df);
    return std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(dist, std::fabs(t))));
}

// A t statistic whose standard error is zero: no difference is no evidence, a constant one is
// certain.
ARBO_TestResult degenerate(double difference, double df) {
    ARBO_TestResult r;
    r.degreesOfFreedom = df;
    if (ARBO_Statistics::same(difference, 0.0)) {
        r.statistic = 0.0;
        r.p = 1.0;
    } else {
        // The infinity carries the sign of the difference, so the direction of the effect can
        // still be read from the statistic.
        r.statistic = std::copysign(std::numeric_limits<double>::infinity(), difference);
        r.p = 0.0;
    }
    return r;
}

// All values equal up to rounding: fractions such as 0.9 − 0.8 and 0.8 − 0.7 differ in the last
// bits, and a variance of 1e-33 would read as a certain difference.
bool constant(const std::vector<double>& x) {
    for (double v : x)
        if (!ARBO_Statistics::same(v, x.front())) return false;
    return true;
}

double variance(const std::vector<double>& x) {
    if (x.size() < 2) return 0.0;
    const double m = ARBO_Statistics::mean(x);
    double s = 0.0;
    for (double v : x) s += (v - m) * (v - m);
    // Divides by n − 1, the unbiased estimate the t-tests build on.
    return s / static_cast<double>(x.size() - 1);
}

// Ranks 1..n of the values in ascending order, ties sharing the mean of their ranks.
std::vector<double> ascendingRanks(const std::vector<double>& x) {
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts by plain <, not by same(): equality within a tolerance is not transitive and would
    // give the sort an inconsistent order. Ties are found afterwards, on the sorted values.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<double> ranks(x.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && ARBO_Statistics::same(x[order[j]], x[order[i]])) ++j;
        // Positions i to j − 1 hold ranks i + 1 to j, whose mean is (i + 1 + j) / 2. For 0.1, 0.2,
        // 0.2, 0.4 the tie has i = 1 and j = 3, so both get 2.5 and the last value gets 4.
        const double shared = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
        for (std::size_t m = i; m < j; ++m) ranks[order[m]] = shared;
        i = j;
    }
    return ranks;
}

}  // namespace

bool ARBO_Statistics::same(double x, double y) {
    // The tolerance is absolute, 1e-12, for values up to 1 in size and relative above that. NaN
    // equals nothing, itself included.
    return std::fabs(x - y) <= 1e-12 * std::max({1.0, std::fabs(x), std::fabs(y)});
}

double ARBO_Statistics::mean(const std::vector<double>& x) {
    if (x.empty()) return 0.0;
    return std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
}

double ARBO_Statistics::sd(const std::vector<double>& x) { return std::sqrt(variance(x)); }

ARBO_TestResult ARBO_Statistics::correctedResampledT(const std::vector<double>& a, const std::vector<double>& b,
                                                     double testToTrain) {
    assert(a.size() == b.size() && a.size() >= 2);
    std::vector<double> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    const double J = static_cast<double>(d.size());
    const double m = mean(d);
    // Fold runs share training rows, so var/J alone would be too small. With ten folds and
    // testToTrain = 1/9 the factor is 0.1 + 0.111 = 0.211, about twice the plain 0.1.
    const double se = std::sqrt((1.0 / J + testToTrain) * variance(d));
    ARBO_TestResult r;
    // constant() is asked first because rounding can leave a tiny positive variance in equal
    // differences, and with it a huge t.
    if (constant(d) || !(se > 0.0)) {
        r = degenerate(m, J - 1.0);
    } else {
        r.statistic = m / se;
        r.degreesOfFreedom = J - 1.0;
        r.p = twoSidedT(r.statistic, r.degreesOfFreedom);
    }
    r.method = "corrected, paired";
    return r;
}

ARBO_TestResult ARBO_Statistics::welchT(const std::vector<double>& a, const std::vector<double>& b) {
    assert(a.size() >= 2 && b.size() >= 2);
    const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    const double va = variance(a) / na, vb = variance(b) / nb;
    const double m = mean(a) - mean(b);
    // Both samples must be constant: if only one is, the other still supplies a standard error and
    // the usual formula holds.
    if ((constant(a) && constant(b)) || !(va + vb > 0.0)) {
        ARBO_TestResult r = degenerate(m, na + nb - 2.0);
        r.method = "Welch";
        return r;
    }
    ARBO_TestResult r;
    r.statistic = m / std::sqrt(va + vb);
    // va and vb are already variances of the means. Two samples of 10 with equal variances give
    // (2v)² / (2v²/9) = 18 degrees of freedom, the same as the pooled test.
    r.degreesOfFreedom = (va + vb) * (va + vb) / (va * va / (na - 1.0) + vb * vb / (nb - 1.0));
    r.p = twoSidedT(r.statistic, r.degreesOfFreedom);
    r.method = "Welch";
    return r;
}

ARBO_TestResult ARBO_Statistics::correctedUnpairedT(const std::vector<double>& a, const std::vector<double>& b,
                                                    double testToTrain) {
    assert(a.size() >= 2 && b.size() >= 2);
    const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    // The overlap term goes into each arm before the two are added, so it widens the standard
    // error and also weighs in the degrees of freedom below.
    const double va = (1.0 / na + testToTrain) * variance(a), vb = (1.0 / nb + testToTrain) * variance(b);
    const double m = mean(a) - mean(b);
    ARBO_TestResult r;
    if ((constant(a) && constant(b)) || !(va + vb > 0.0)) {
        r = degenerate(m, na + nb - 2.0);
    } else {
        r.statistic = m / std::sqrt(va + vb);
        r.degreesOfFreedom = (va + vb) * (va + vb) / (va * va / (na - 1.0) + vb * vb / (nb - 1.0));
        r.p = twoSidedT(r.statistic, r.degreesOfFreedom);
    }
    r.method = "corrected, unpaired";
    return r;
}

std::vector<double> ARBO_Statistics::averageRanks(const std::vector<std::vector<double>>& scores) {
    assert(!scores.empty());
    const std::size_t k = scores.front().size();
    std::vector<double> sum(k, 0.0);
    for (const auto& row : scores) {
        assert(row.size() == k);
        std::vector<double> negated(k);
        // ascendingRanks() gives rank 1 to the smallest value; negating the scores gives it to the
        // highest.
        for (std::size_t j = 0; j < k; ++j) negated[j] = -row[j];
        const std::vector<double> r = ascendingRanks(negated);
        for (std::size_t j = 0; j < k; ++j) sum[j] += r[j];
    }
    for (double& s : sum) s /= static_cast<double>(scores.size());
    return sum;
}

double ARBO_Statistics::tieSum(const std::vector<std::vector<double>>& scores) {
    double sum = 0.0;
    for (const auto& row : scores) {
        std::vector<double> sorted = row;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i + 1;
            while (j < sorted.size() && same(sorted[j], sorted[i])) ++j;
            const double t = static_cast<double>(j - i);
            // An untied score has t = 1 and adds 0; a pair adds 6 and a triple 24.
            sum += t * t * t - t;
            i = j;
        }
    }
    return sum;
}

ARBO_TestResult ARBO_Statistics::friedman(const std::vector<double>& ranks, std::size_t datasets, double ties) {
    const double k = static_cast<double>(ranks.size()), n = static_cast<double>(datasets);
    assert(k >= 2 && n >= 1);
    double squares = 0.0;
    for (double r : ranks) squares += r * r;
    ARBO_TestResult r;
    r.degreesOfFreedom = k - 1.0;
    r.method = ties > 0.0 ? "tie corrected" : "";
    // One tied pair among k = 3 learners over n = 2 data sets gives 1 − 6 / (2 · 24) = 0.875. When
    // every row is fully tied it falls to 0, which must not become a divisor.
    const double correction = 1.0 - ties / (n * (k * k * k - k));
    if (!(correction > 1e-12)) {
        // Every data set ties every learner: no ranking at all.
        r.statistic = 0.0;
        r.p = 1.0;
        return r;
    }
    // The bracket is the spread of the ranks about their mean (k + 1)/2; rounding can make it
    // slightly negative when all are equal, hence the max. For ranks 1, 2, 3 over 4 data sets it
    // is 14 − 12 = 2 and the statistic 8.
    r.statistic =
        std::max(0.0, 12.0 * n / (k * (k + 1.0)) * (squares - k * (k + 1.0) * (k + 1.0) / 4.0)) / correction;
    r.p = boost::math::cdf(boost::math::complement(boost::math::chi_squared(k - 1.0), r.statistic));
    return r;
}

ARBO_TestResult ARBO_Statistics::friedman(const std::vector<std::vector<double>>& scores) {
    return friedman(averageRanks(scores), scores.size(), tieSum(scores));
}

ARBO_TestResult ARBO_Statistics::imanDavenport(const std::vector<std::vector<double>>& scores) {
    return imanDavenport(averageRanks(scores), scores.size(), tieSum(scores));
}

ARBO_TestResult ARBO_Statistics::imanDavenport(const std::vector<double>& ranks, std::size_t datasets, double ties) {
    const double k = static_cast<double>(ranks.size()), n = static_cast<double>(datasets);
    assert(k >= 2 && n >= 2);
    const double chi = friedman(ranks, datasets, ties).statistic;
    ARBO_TestResult r;
    r.degreesOfFreedom = k - 1.0;
    r.degreesOfFreedom2 = (k - 1.0) * (n - 1.0);
    // n(k − 1) is the largest value chi can take, reached when all data sets rank alike, so the
    // denominator then vanishes. The threshold grows with n and k to absorb rounding.
    const double denominator = n * (k - 1.0) - chi;
    if (!(denominator > 1e-12 * n * k)) {
        // Every data set ranks the learners alike.
        r.statistic = std::numeric_limits<double>::infinity();
        r.p = 0.0;
        return r;
    }
    // For k = 4, n = 10 and chi = 12 this is 9 · 12 / (30 − 12) = 6.
    r.statistic = (n - 1.0) * chi / denominator;
    r.p = boost::math::cdf(
        boost::math::complement(boost::math::fisher_f(r.degreesOfFreedom, r.degreesOfFreedom2), r.statistic));
    return r;
}

double ARBO_Statistics::studentizedRangeCdf(double q, int k) {
    assert(k >= 2);
    if (!(q > 0.0)) return 0.0;
    const boost::math::normal normal;
    // z stands for the smallest of the k values: the density places it, and the power is the
    // chance that the other k − 1 fall within q above it.
    const auto integrand = [&](double z) {
        const double inside = boost::math::cdf(normal, z + q) - boost::math::cdf(normal, z);
        return boost::math::pdf(normal, z) * std::pow(inside, k - 1);
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double integral = boost::math::quadrature::gauss_kronrod<double, 61>::integrate(integrand, -inf, inf, 15, 1e-13);
    // Quadrature error may carry the result just past 0 or 1.
    return std::clamp(static_cast<double>(k) * integral, 0.0, 1.0);
}

double ARBO_Statistics::studentizedRangeQuantile(int k, double alpha) {
    assert(k >= 2 && alpha > 0.0 && alpha < 1.0);
    // The cdf rises with q, so f goes from −(1 − alpha) at 0 to nearly alpha at 60, and the solver
    // has the sign change it needs.
    const auto f = [&](double q) { return studentizedRangeCdf(q, k) - (1.0 - alpha); };
    // An upper limit on the way in; the solver writes the number of iterations used back into it.
    std::uintmax_t iterations = 200;
    const auto [low, high] =
        boost::math::tools::toms748_solve(f, 0.0, 60.0, boost::math::tools::eps_tolerance<double>(45), iterations);
    return (low + high) / 2.0;
}

double ARBO_Statistics::nemenyiCriticalDifference(int k, std::size_t datasets, double alpha) {
    assert(datasets >= 1);
    const double kk = static_cast<double>(k);
    // For k = 2, n = 10 and alpha = 0.05 the first part is about 1.960 and the root is sqrt(6/60)
    // = 0.316, so ranks must differ by about 0.62.
    return studentizedRangeQuantile(k, alpha) / std::sqrt(2.0) *
           std::sqrt(kk * (kk + 1.0) / (6.0 * static_cast<double>(datasets)));
}

ARBO_TestResult ARBO_Statistics::wilcoxonSignedRank(const std::vector<double>& a, const std::vector<double>& b) {
    assert(a.size() == b.size());
    std::vector<double> magnitude;
    std::vector<bool> positive;
    bool zeros = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Dropped pairs do not count towards n, but they are remembered because they rule out the
        // exact distribution.
        if (same(a[i], b[i])) {
            zeros = true;
            continue;
        }
        magnitude.push_back(std::fabs(a[i] - b[i]));
        positive.push_back(a[i] > b[i]);
    }
    ARBO_TestResult r;
    const std::size_t n = magnitude.size();
    r.degreesOfFreedom = static_cast<double>(n);
    if (n == 0) {
        r.method = "no differences";
        // Returns with the defaults, statistic 0 and p = 1.
        return r;
    }
    const std::vector<double> ranks = ascendingRanks(magnitude);
    double plus = 0.0, minus = 0.0;
    for (std::size_t i = 0; i < n; ++i) (positive[i] ? plus : minus) += ranks[i];
    r.statistic = std::min(plus, minus);

    std::vector<double> sorted = magnitude;
    std::sort(sorted.begin(), sorted.end());
    double tieTerm = 0.0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && same(sorted[j], sorted[i])) ++j;
        const double t = static_cast<double>(j - i);
        tieTerm += t * t * t - t;
        i = j;
    }
    const double nn = static_cast<double>(n);
    if (tieTerm == 0.0 && !zeros && n < 50) {
        // Number of sign patterns whose positive rank sum is s, for s = 0 … n(n+1)/2.
        const std::size_t top = n * (n + 1) / 2;
        // Counts are kept as doubles; below 50 pairs their total, 2^n, stays under 2^53, so each
        // is exact.
        std::vector<double> count(top + 1, 0.0);
        count[0] = 1.0;
        // s runs downwards so that count[s - rank] does not yet include this rank, which uses each
        // rank at most once. For n = 3 the counts become 1, 1, 1, 2, 1, 1, 1.
        for (std::size_t rank = 1; rank <= n; ++rank)
            for (std::size_t s = top; s >= rank; --s) count[s] += count[s - rank];
        double tail = 0.0;
        // Without ties the ranks are whole numbers, so the cast loses nothing. For n = 3 and
        // statistic 0 the tail is 1 and p = 2 · 1 / 8 = 0.25.
        for (std::size_t s = 0; s <= static_cast<std::size_t>(r.statistic); ++s) tail += count[s];
        r.p = std::min(1.0, 2.0 * tail / std::ldexp(1.0, static_cast<int>(n)));
        r.method = "exact";
        return r;
    }
    r.method = "normal, tie and continuity corrected";
    // The variance of the positive rank sum when signs are random; each group of tied magnitudes
    // lowers it.
    const double var = nn * (nn + 1.0) * (2.0 * nn + 1.0) / 24.0 - tieTerm / 48.0;
    if (!(var > 0.0)) return r;
    // As R does it: the positive sum less its mean, moved half a unit towards zero (past it,
    // when closer than that).
    double z = plus - nn * (nn + 1.0) / 4.0;
    z = (z - (z > 0.0 ? 0.5 : z < 0.0 ? -0.5 : 0.0)) / std::sqrt(var);
    // erfc(|z|/√2) is the two-sided normal tail and stays accurate where 1 − Φ would round to 0.
    r.p = std::min(1.0, std::erfc(std::fabs(z) / std::sqrt(2.0)));
    return r;
}

std::vector<double> ARBO_Statistics::holm(const std::vector<double>& p) {
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(p.size());
    double running = 0.0;
    const double m = static_cast<double>(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The i-th smallest p-value is multiplied by the m − i hypotheses left, and the running
        // maximum keeps the results from falling. For 0.01, 0.04, 0.03 the products in ascending
        // order are 0.03, 0.06, 0.04; the last is raised to 0.06, giving 0.03, 0.06, 0.06 in the
        // input's order.
        running = std::max(running, std::min(1.0, (m - static_cast<double>(i)) * p[order[i]]));
        adjusted[order[i]] = running;
    }
    return adjusted;
}

std::vector<std::vector<std::size_t>> ARBO_Statistics::nemenyiGroups(const std::vector<double>& ranks, double criticalDifference) {
    std::vector<std::size_t> order(ranks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return ranks[x] < ranks[y]; });
    std::vector<std::vector<std::size_t>> groups;
    std::size_t lastEnd = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::size_t j = i;
        while (j + 1 < order.size() && ranks[order[j + 1]] - ranks[order[i]] < criticalDifference) ++j;
        // A run is kept only if it holds two learners or more and reaches past the last one kept;
        // otherwise it lies inside that one. With ranks 1.0, 1.5, 1.8 and a difference of 1.0, the
        // run from 1.5 ends where the first did and is dropped.
        if (j > i && (groups.empty() || j > lastEnd)) {
            groups.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(i),
                                order.begin() + static_cast<std::ptrdiff_t>(j + 1));
            lastEnd = j;
        }
    }
    return groups;
}
