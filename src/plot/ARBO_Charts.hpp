#pragma once
// The pictures of a study, drawn on any Cairo context (the figure files, or a window's image).
#include <cairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "plot/ARBO_PlotData.hpp"

class ARBO_Charts {
public:
    // Three panels over the generations: best and average fitness (the band is ± one SD), best
    // and average tree size, best and average training accuracy, each with its axes, ticks,
    // values and legend. Runs appended in one file are drawn as separate lines.
    static void generationCurves(cairo_t* cr, double width, double height, const std::string& title,
                                 const std::vector<std::vector<ARBO_GenerationPoint>>& runs);

    // Demšar's critical-difference diagram: the rank axis (1 = best, on the left), every learner
    // at its average rank, a bar under each group whose ranks differ by less than `cd`
    // (`groups` holds indices into names), and the length of the critical difference above.
    static void criticalDifference(cairo_t* cr, double width, double height, const std::vector<std::string>& names,
                                   const std::vector<double>& ranks, double cd,
                                   const std::vector<std::vector<std::size_t>>& groups);
    // The height that gives every label its own line.
    static int criticalDifferenceHeight(std::size_t learners, std::size_t groups);
};
