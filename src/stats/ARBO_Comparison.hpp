#pragma once
// A study's comparison of learners against a baseline: per data set over its fold runs, and across
// data sets over their mean accuracies (Demšar 2006).
#include <optional>
#include <string>
#include <vector>

#include "stats/ARBO_ResultsTable.hpp"
#include "stats/ARBO_Statistics.hpp"

enum class ARBO_Mark { None, Better, Worse, Tie };

struct ARBO_LearnerSummary {
    std::string learner;
    std::size_t runs = 0;
    double mean = 0.0;
    double sd = 0.0;
    std::optional<ARBO_TestResult> test;  // none for the baseline itself
    ARBO_Mark mark = ARBO_Mark::None;
};

struct ARBO_DatasetSummary {
    std::string data;
    std::string name;           // short, for tables and figures: the file's stem unless two share it
    bool paired = false;
    std::size_t runs = 0;       // fold runs of the baseline
    double testToTrain = 0.0;   // test rows over training rows of the baseline's fold runs
    std::string test;           // "corrected, paired" or "corrected, unpaired"
    std::vector<ARBO_LearnerSummary> learners;
};

struct ARBO_WilcoxonRow {
    std::string learner;
    ARBO_TestResult test;
    double pHolm = 1.0;
};

struct ARBO_AcrossDatasets {
    std::vector<std::string> learners;  // those in every data set, in the files' order
    std::vector<double> ranks;          // average rank of each, 1 = best
    ARBO_TestResult friedman, imanDavenport;
    double q = 0.0;                     // studentized range quantile / √2
    double criticalDifference = 0.0;
    // Maximal runs of learners (indices into `learners`, best rank first) whose ranks differ by
    // less than the critical difference.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<ARBO_WilcoxonRow> wilcoxon;  // every learner but the baseline, Holm over them
};

struct ARBO_Comparison {
    std::string suite;
    std::string baseline;
    double alpha = 0.05;
    std::vector<ARBO_DatasetSummary> datasets;  // in the order they first appear
    std::optional<ARBO_AcrossDatasets> across;  // from two data sets on
    std::vector<std::string> notes;             // learners left out of the comparison across data sets

    // Throws ARBO_StatsError for rows of several suites, a baseline not among the learners,
    // duplicate or unmatched fold runs, and fewer than two fold runs of a learner. A caller that
    // knows better names for the data sets (a study's own) may replace the datasets' `name`s.
    static ARBO_Comparison compare(const std::vector<ARBO_ResultRow>& rows, const std::string& baseline,
                                   double alpha);

    // The rows of the learners that match one of `include` (all when it is empty) and none of
    // `exclude`; each pattern a name or a shell glob (*, ?, [...]). Throws a usage ARBO_StatsError
    // for a pattern that matches no learner and for leaving out the baseline.
    static std::vector<ARBO_ResultRow> selectLearners(const std::vector<ARBO_ResultRow>& rows,
                                                      const std::vector<std::string>& include,
                                                      const std::vector<std::string>& exclude,
                                                      const std::string& baseline);

    // The baseline when none is named: `fallback` (the suites' evolved learner), unless the rows
    // are a study's (they name their data sets) and lack it; then, as the study itself takes
    // when its file names none, the first learner of the rows.
    static std::string defaultBaseline(const std::vector<ARBO_ResultRow>& rows, const std::string& fallback);

    // A data set's short name: the file name without folders and extension ("data/house-votes-84.data"
    // gives "house-votes-84").
    static std::string stem(const std::string& data);
};
