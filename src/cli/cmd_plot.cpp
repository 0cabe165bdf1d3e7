// arbo plot: the curves of a plotData.dat as a picture.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "plot/ARBO_Charts.hpp"
#include "plot/ARBO_Figure.hpp"

namespace arbo::cli {

namespace {
// Both --width and --height are checked against this one range while the command line is parsed,
// so the runner never has to test the sides itself.
CLI::Validator pictureSide() { return between(50, 20000); }

// Numbers no axis can show with readable ticks (±1e308, generation 1e300) are refused by name;
// the bounds lie far beyond anything a run writes.
std::string shown(double v) {
    // %g gives at most six significant digits, so even -1.79769e+308 takes 13 characters and 32
    // leave ample room.
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Stops at the first point out of range and throws a Failure that names the file, the number and
// the generation. It runs between parsing and drawing, so the chart code receives finite numbers
// within these bounds.
void refuseUndrawable(const std::vector<std::vector<ARBO_GenerationPoint>>& runs, const std::string& file) {
    constexpr double kMostGeneration = 1e9;
    constexpr double kMostValue = 1e12;
    for (const auto& run : runs)
        for (const ARBO_GenerationPoint& g : run) {
            // Written as "not inside the range" rather than "outside it", because comparisons with
            // NaN are false: this form refuses a NaN generation too.
            if (!(g.generation >= 0 && g.generation <= kMostGeneration))
                throw Failure("plot data file '" + file + "' holds generation " + shown(g.generation) +
                              ", beyond what a plot can show (0 to 1e9)");
            // The same negated form is used for the ten measures. The bound is on the size without
            // the sign, so -1e12 passes, while -2e12, an infinity and NaN are refused.
            for (const double v : {g.bestFitness, g.averageFitness, g.fitnessSD, g.diversity, g.bestSize, g.averageSize,
                                   g.sizeSD, g.bestAccuracy, g.averageAccuracy, g.accuracySD})
                if (!(std::fabs(v) <= kMostValue))
                    throw Failure("plot data file '" + file + "' holds the value " + shown(v) + " at generation " +
                                  shown(g.generation) + ", beyond what a plot can show (at most 1e12 either way)");
        }
}
}  // namespace

Runner addPlot(CLI::App& app) {
    struct Args {
        std::string data, output, title;
        int width = 900;
        int height = 840;
    };
    // CLI11 writes into these fields during parsing and the runner reads them later, both after
    // this function has returned, so the runner shares ownership of them.
    auto a = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "plot", "Draw the best and average fitness, tree size and training accuracy per generation of a plotData.dat");
    cmd->add_option("PLOTDATA", a->data, "plot data written by evolve, auto or experiment")->required();
    cmd->add_option("-o,--output", a->output, "picture to write")
        ->required()
        ->check(CLI::Validator(
            [](std::string& s) {
                // For a CLI11 validator an empty string means accepted and other text is the error
                // message.
                return ARBO_Figure::formatOf(s) ? std::string() : "'" + s + "' is not a .svg, .png or .pdf file name";
            },
            "FILE.svg|png|pdf"));
    cmd->add_option("--width", a->width, "width (pixels for PNG, points otherwise)")->capture_default_str()->check(pictureSide());
    cmd->add_option("--height", a->height, "height (pixels for PNG, points otherwise)")->capture_default_str()->check(pictureSide());
    cmd->add_option("--title", a->title, "title above the curves (default: the file name)");
    return [a]() {
        checkOutput(a->output);
        try {
            const auto runs = ARBO_PlotData::parse(readInput("plot data file", a->data), a->data);
            refuseUndrawable(runs, a->data);
            std::string title = a->title;
            // A file plotData.dat with one run of 51 points is titled "plotData.dat: 51
            // generations", one with three runs "plotData.dat: 3 runs".
            if (title.empty()) {
                std::size_t generations = 0;
                for (const auto& run : runs) generations += run.size();
                title = std::filesystem::path(a->data).filename().string() + ": " +
                        (runs.size() == 1 ? std::to_string(generations) + " generations"
                                          : std::to_string(runs.size()) + " runs");
            }
            const ARBO_FontCacheRelease release;  // a one-shot program: nothing draws after this
            // The drawing callback gets the same width and height as the picture, so the chart
            // fills the whole surface.
            ARBO_Figure::write(a->output, a->width, a->height, [&](cairo_t* cr) {
                ARBO_Charts::generationCurves(cr, a->width, a->height, title, runs);
            });
        } catch (const ARBO_PlotDataError& e) {
            // The plot library's own exceptions become Failure, the error type the commands use
            // for what goes wrong while running.
            throw Failure(e.what());
        } catch (const ARBO_FigureError& e) {
            throw Failure(e.what());
        }
        return 0;
    };
}

}  // namespace arbo::cli
