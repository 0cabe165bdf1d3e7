// libFuzzer target for the plotData.dat reader of `arbo plot`: the input is the text of a plot
// file. A refusal must be an ARBO_PlotDataError with one line; what parses must hold one point
// per non-blank line, in runs whose generations rise, every value finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "plot/ARBO_PlotData.hpp"

namespace {
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

std::size_t nonBlankLines(const std::string& text) {
    std::istringstream lines(text);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) ++n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto runs = ARBO_PlotData::parse(text, "plotData.dat");
        check(!runs.empty(), "a parse holds a run");
        std::size_t points = 0;
        for (const auto& run : runs) {
            check(!run.empty(), "no empty run");
            for (std::size_t g = 0; g < run.size(); ++g) {
                const ARBO_GenerationPoint& p = run[g];
                for (double v : {p.generation, p.bestFitness, p.averageFitness, p.fitnessSD, p.diversity, p.bestSize,
                                 p.averageSize, p.sizeSD, p.bestAccuracy, p.averageAccuracy, p.accuracySD})
                    check(std::isfinite(v), "finite values");
                check(p.generation >= 0 && p.generation == std::floor(p.generation), "whole generations");
                check(g == 0 || p.generation > run[g - 1].generation, "generations rise within a run");
            }
            points += run.size();
        }
        check(points == nonBlankLines(text), "one point per non-blank line");
    } catch (const ARBO_PlotDataError& e) {
        check(std::string(e.what()).find('\n') == std::string::npos, "a refusal is one line");
    }
    return 0;
}
