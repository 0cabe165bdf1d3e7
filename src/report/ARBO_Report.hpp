#pragma once
// A study as one self-contained HTML page: settings, per-data-set accuracies with the corrected
// test's marks, ranks, Friedman / Iman–Davenport, the critical-difference diagram, Wilcoxon–Holm,
// box plots and accuracy against tree size per data set, and (when given) the evolution curves and
// one evolved tree per data set. The CSS and the pictures (SVG) are inline; the page loads
// nothing, and its content security policy forbids it to.
#include <stdexcept>
#include <string>
#include <vector>

#include "plot/ARBO_PlotData.hpp"
#include "stats/ARBO_Comparison.hpp"

struct ARBO_ReportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Pictures for one data set; `dataset` names it as the result rows do (the file) or by its short
// name.
struct ARBO_ReportCurves {
    std::string dataset;
    std::vector<std::vector<ARBO_GenerationPoint>> runs;  // e.g. the mean curve over a study's runs
    std::string caption;                                  // what the curves are; may be empty
    std::string title;                                    // default: "DATASET: evolution"
};
struct ARBO_ReportTree {
    std::string dataset;
    std::string dot;      // Graphviz DOT text of the tree
    std::string caption;  // where it comes from; may be empty
};

struct ARBO_ReportInput {
    std::string title = "ARBO study";
    std::vector<std::string> sources;  // the result files, listed with the settings
    std::vector<ARBO_ResultRow> rows;  // as ARBO_ResultsTable reads them, learners already chosen
    std::string baseline = "ARBO_Basic_OPT";
    double alpha = 0.05;
    // Better names for data sets (a study's own), by the rows' data; the file's stem otherwise.
    std::vector<std::pair<std::string, std::string>> datasetNames;
    // The files of data sets, by the rows' data, where the rows hold a name rather than the file
    // (a study's); shown in the table of data sets.
    std::vector<std::pair<std::string, std::string>> datasetFiles;
    // Settings the rows do not hold (a study's file, its folds, each learner's settings), listed
    // after those they do, as (term, text).
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<ARBO_ReportCurves> curves;
    std::vector<ARBO_ReportTree> trees;
    std::string generator = "arbo";  // named in the page's footer, e.g. "arbo 0.1.0"
};

class ARBO_Report {
public:
    // The page. Throws ARBO_StatsError for rows the comparison cannot use (as
    // ARBO_Comparison::compare does) and ARBO_ReportError for a picture that cannot be made (a
    // tree Graphviz cannot draw, curves or a tree of an unknown data set).
    static std::string html(const ARBO_ReportInput& input);

    // A DOT text drawn by Graphviz's dot as SVG (the XML prolog left out). Throws ARBO_ReportError
    // when dot is missing or fails.
    static std::string dotToSvg(const std::string& dot);

    // The DOT text of a saved tree's text (evolve --save-tree, a study's task files), in the
    // readable style with the column names. Throws ARBO_ReportError naming `what` for text that
    // is not a saved tree.
    static std::string savedTreeDot(const std::string& savedTree, const std::string& what);
};
