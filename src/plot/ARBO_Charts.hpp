#pragma once
// The pictures of a study, drawn on any Cairo context (the figure files, the report's inline SVG,
// or a window's image). Colours are the Okabe–Ito palette, told apart also by line style and
// marker shape.
#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plot/ARBO_PlotData.hpp"

// A text drawn, by the box of its line (for tests of the layout: nothing clipped, nothing
// overlapping).
struct ARBO_TextBox {
    double x0, y0, x1, y1;
    std::string text;
};

// One learner's fold runs on one data set: accuracies, and the tree sizes where it grows trees.
struct ARBO_LearnerFolds {
    std::string learner;
    std::vector<double> accuracy;
    std::vector<double> treeSize;  // empty for learners without trees
};

class ARBO_Charts {
public:
    // Three panels over the generations: best and average fitness (the band is ± one SD; the
    // axis stops at 1), best and average tree size, best and average count of training rows
    // classified right, with axes, ticks, values and one legend under the title. Runs appended
    // in one file are drawn as separate lines. `texts`, when given, gets every text drawn.
    static void generationCurves(cairo_t* cr, double width, double height, const std::string& title,
                                 const std::vector<std::vector<ARBO_GenerationPoint>>& runs,
                                 std::vector<ARBO_TextBox>* texts = nullptr);

    // Demšar's critical-difference diagram: the "average rank" axis (1 = best, on the left), every
    // learner at its average rank, a bar under each group whose ranks differ by less than `cd`
    // (`groups` holds indices into names), and the length of the critical difference above. The
    // fonts and margins follow the measured labels, so that nothing is clipped down to one paper
    // column (3.3 in, 238 pt): smaller type first, then labels without their ranks, then
    // shortened names.
    static void criticalDifference(cairo_t* cr, double width, double height, const std::vector<std::string>& names,
                                   const std::vector<double>& ranks, double cd,
                                   const std::vector<std::vector<std::size_t>>& groups,
                                   std::vector<ARBO_TextBox>* texts = nullptr);
    // The height that gives every label its own line.
    static int criticalDifferenceHeight(std::size_t learners, std::size_t groups);

    // Box plots of fold accuracies (in percent), one per learner: median, quartiles, whiskers to
    // the furthest runs within 1.5 IQR, the runs beyond as points, the mean as a diamond.
    static void accuracyBoxes(cairo_t* cr, double width, double height, const std::string& title,
                              const std::vector<ARBO_LearnerFolds>& learners, std::vector<ARBO_TextBox>* texts = nullptr);

    // Accuracy against tree size for the learners that grow trees: every fold run a small mark,
    // the learner's mean a large one with a legend.
    static void accuracyAgainstSize(cairo_t* cr, double width, double height, const std::string& title,
                                    const std::vector<ARBO_LearnerFolds>& learners,
                                    std::vector<ARBO_TextBox>* texts = nullptr);

    // The palette as "#rrggbb", i-th colour (cycling), for pages that match the pictures.
    static std::string paletteHex(std::size_t i);
};
