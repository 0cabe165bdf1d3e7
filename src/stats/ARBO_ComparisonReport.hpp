#pragma once
// The forms a comparison is written in: a table for reading, JSON for scripts, a booktabs table
// for papers.
#include <string>

#include "stats/ARBO_Comparison.hpp"

class ARBO_ComparisonReport {
public:
    static std::string text(const ARBO_Comparison& c);
    // {"suite", "baseline", "alpha", "datasets": [{"data", "name", "paired", "runs", "test",
    // "test_to_train", "learners": [{"learner", "runs", "mean", "sd", "t", "df", "p", "mark"}]}],
    // "across": null | {"learners", "ranks": {name: rank}, "friedman", "friedman_p",
    // "friedman_ties_corrected", "iman_davenport", "iman_davenport_p", "q", "critical_difference",
    // "groups", "wilcoxon": [{"learner", "w", "p", "p_holm", "method"}]}}; the baseline's p and
    // mark are null, so are infinite statistics.
    static std::string json(const ARBO_Comparison& c);
    // Data sets down, learners across, mean ± SD in percent in aligned columns; ∘ better and •
    // worse than the baseline; rows of the win/tie/loss counts and (several data sets) the
    // average ranks; a caption and a \label. Shrunk to the column only when wider than it.
    static std::string latex(const ARBO_Comparison& c);
    // "better", "worse", "tie"; "" for none.
    static const char* markName(ARBO_Mark mark);
};

