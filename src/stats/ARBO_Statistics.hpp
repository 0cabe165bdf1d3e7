#pragma once
// Significance tests for comparing learners (Demšar 2006; Nadeau and Bengio 2003). Every operation
// is a pure function of its inputs; distributions and quadrature come from Boost.Math.
#include <cstddef>
#include <string>
#include <vector>

struct ARBO_TestResult {
    double statistic = 0.0;
    double degreesOfFreedom = 0.0;  // the second one of an F test in degreesOfFreedom2
    double degreesOfFreedom2 = 0.0;
    double p = 1.0;
    std::string method;  // how p was found, as the reports name it
};

class ARBO_Statistics {
public:
    static double mean(const std::vector<double>& x);
    // Sample standard deviation (n − 1); 0 for fewer than two values.
    static double sd(const std::vector<double>& x);

    // Corrected resampled t-test on paired fold differences d = a − b: t = mean(d) /
    // sqrt((1/J + testToTrain) · var(d)), J − 1 degrees of freedom, two-sided. With var(d) = 0 the
    // p-value is 1 for mean(d) = 0 and 0 otherwise. Needs J ≥ 2 (asserted). Method "corrected, paired".
    static ARBO_TestResult correctedResampledT(const std::vector<double>& a, const std::vector<double>& b,
                                               double testToTrain);
    // Welch's unpaired t-test, two-sided, Welch–Satterthwaite degrees of freedom; same convention
    // for zero variances.
    static ARBO_TestResult welchT(const std::vector<double>& a, const std::vector<double>& b);
    // The same test on fold runs of separate cross-validations: the folds of one arm overlap in
    // their training rows, so each arm's variance of its mean is (1/J + testToTrain) · var, not
    // var/J (Nadeau and Bengio 2003). Welch–Satterthwaite degrees of freedom over those two terms.
    // Method "corrected, unpaired".
    static ARBO_TestResult correctedUnpairedT(const std::vector<double>& a, const std::vector<double>& b,
                                              double testToTrain);

    // Ranks within each row of scores[dataset][learner], 1 for the highest score, ties sharing the
    // mean of their ranks; returns the average rank of each learner over the rows.
    static std::vector<double> averageRanks(const std::vector<std::vector<double>>& scores);
    // Friedman's chi-square on the average ranks of k learners over n data sets, k − 1 degrees of
    // freedom, and its Iman–Davenport F form with (k − 1, (k − 1)(n − 1)). `tieSum` is Σ (t³ − t)
    // over the groups of t tied scores within each data set; the statistic is divided by
    // 1 − tieSum / (n (k³ − k)), as R's friedman.test and SciPy's friedmanchisquare do.
    static ARBO_TestResult friedman(const std::vector<double>& averageRanks, std::size_t datasets,
                                    double tieSum = 0.0);
    static ARBO_TestResult imanDavenport(const std::vector<double>& averageRanks, std::size_t datasets,
                                         double tieSum = 0.0);
    // Both from scores[dataset][learner], ties found and corrected for.
    static ARBO_TestResult friedman(const std::vector<std::vector<double>>& scores);
    static ARBO_TestResult imanDavenport(const std::vector<std::vector<double>>& scores);
    // Σ (t³ − t) over the groups of t equal scores within each row.
    static double tieSum(const std::vector<std::vector<double>>& scores);

    // Distribution of the range of k independent standard normals (the studentized range with
    // infinite degrees of freedom): P(R ≤ q) = k ∫ φ(z) (Φ(z + q) − Φ(z))^(k−1) dz.
    static double studentizedRangeCdf(double q, int k);
    // Its upper alpha quantile.
    static double studentizedRangeQuantile(int k, double alpha);
    // Nemenyi's critical difference of average ranks: q_alpha/√2 · sqrt(k(k + 1) / (6n)).
    static double nemenyiCriticalDifference(int k, std::size_t datasets, double alpha);

    // The groups of a critical-difference diagram: the maximal runs of learners, by rank, whose
    // ranks differ by less than the critical difference; each lists indices into ranks, best first.
    static std::vector<std::vector<std::size_t>> nemenyiGroups(const std::vector<double>& ranks,
                                                               double criticalDifference);

    // Wilcoxon signed-rank test of paired values, two-sided, by the conventions of R's
    // wilcox.test: zero differences are dropped; the null distribution is exact (by counting)
    // when there were neither ties nor zeros and fewer than 50 pairs (method "exact"), otherwise
    // the normal approximation with the tie correction of the variance and a continuity
    // correction of 1/2 (method "normal, tie and continuity corrected"). statistic = min(W+, W−).
    static ARBO_TestResult wilcoxonSignedRank(const std::vector<double>& a, const std::vector<double>& b);

    // Holm's step-down adjustment of a family of p-values, in their given order.
    static std::vector<double> holm(const std::vector<double>& p);

    // Two values this close count as equal (ties of ranks and of differences).
    static bool same(double x, double y);
};
