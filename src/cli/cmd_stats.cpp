// arbo stats: per data set and across data sets, the learners of result files against a baseline.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "plot/ARBO_Charts.hpp"
#include "plot/ARBO_Figure.hpp"
#include "stats/ARBO_ComparisonReport.hpp"

namespace arbo::cli {
namespace {

// The atomic writer returns an error text, empty on success; this turns such a text into a
// Failure.
void writeWhole(const std::string& path, const std::string& text) {
    if (const std::string error = ARBO_writeFileAtomically(path, text); !error.empty()) throw Failure(error);
}

// The ending is captured by value, because the validator lives on inside the option long after
// this call.
CLI::Validator fileEnding(const std::string& ending) {
    return CLI::Validator(
        [ending](std::string& s) {
            // An empty value and "-" both mean standard output, as the runner tests them, so they
            // pass without an ending.
            if (s.empty() || s == "-") return std::string();
            // The name must be longer than the ending: "a.json" passes, since 6 is more than 5 and
            // the comparison starts at position 1, while a bare ".json" is refused. The length
            // test also keeps the subtraction from wrapping around.
            if (s.size() > ending.size() && s.compare(s.size() - ending.size(), ending.size(), ending) == 0)
                return std::string();
            return "'" + s + "' is not a " + ending + " file name (or - for standard output)";
        },
        "FILE" + ending + "|-");
}

// The picture format follows from the file name, so a name without a known format is refused
// during parsing, before any statistics are computed.
CLI::Validator figureName() {
    return CLI::Validator(
        [](std::string& s) {
            return ARBO_Figure::formatOf(s) ? std::string() : "'" + s + "' is not a .svg, .png or .pdf file name";
        },
        "FILE.svg|png|pdf");
}

CLI::Validator pictureSide() { return between(50, 20000); }

}  // namespace

Runner addStats(CLI::App& app) {
    struct Args {
        std::vector<std::string> files;
        ComparisonArguments compare;
        std::string json, latex, cd;
        int width = 800;
        // Zero means not given; the runner then works out the height from the numbers of learners
        // and groups.
        int height = 0;
    };
    auto a = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "stats", "Compare the learners of result files (--results) against a baseline: per data set mean, SD and the "
                 "corrected resampled t-test; "
                 "across data sets average ranks, Friedman/Iman-Davenport, Nemenyi CD and Wilcoxon-Holm");
    cmd->add_option("FILES", a->files, "result files written with --results")->required();
    a->compare.addTo(*cmd, "compare only these learners (names or globs such as 'ARBO_*'; the baseline among them)",
                     "leave out these learners (names or globs such as '*NN')");
    // With expected(0, 1) a bare --json is valid and leaves the string empty. An empty string is
    // therefore no sign that the option is missing, and the runner asks cmd->count instead.
    cmd->add_option("--json", a->json, "write the numbers as JSON to FILE.json (no FILE or -: standard output)")
        ->expected(0, 1)
        ->check(fileEnding(".json"));
    cmd->add_option("--latex", a->latex, "write a booktabs table to FILE.tex (no FILE or -: standard output)")
        ->expected(0, 1)
        ->check(fileEnding(".tex"));
    cmd->add_option("--cd", a->cd, "draw the critical-difference diagram (needs two or more data sets)")
        ->check(figureName());
    cmd->add_option("--width", a->width, "width of the diagram (pixels for PNG, points otherwise)")
        ->capture_default_str()
        ->check(pictureSide());
    cmd->add_option("--height", a->height, "height of the diagram (default: one line per label)")->check(pictureSide());
    // Runs during parsing, when both options are known, which a validator on one option could not
    // see. "--json --latex" is refused, while "--json --latex t.tex" passes because just one goes
    // to standard output.
    cmd->callback([a, cmd]() {
        const bool jsonOut = cmd->count("--json") && (a->json.empty() || a->json == "-");
        const bool latexOut = cmd->count("--latex") && (a->latex.empty() || a->latex == "-");
        if (jsonOut && latexOut)
            throw CLI::ValidationError("--json and --latex cannot both go to standard output; give one a file name");
    });
    return [a, cmd]() {
        // All output paths are checked before the first result file is read, so a bad one does not
        // cost the whole computation.
        for (const std::string* output : {&a->json, &a->latex, &a->cd}) checkOutput(*output);
        std::vector<ARBO_ResultRow> rows;
        ARBO_Comparison comparison;
        try {
            for (const auto& file : a->files) {
                auto more = ARBO_ResultsTable::parse(readInput("result file", file), file);
                rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
            // Rows of all files are pooled first, then selected, then compared; the baseline is
            // read from the arguments after the selection.
            rows = a->compare.select(std::move(rows));
            comparison = ARBO_Comparison::compare(rows, a->compare.baseline, a->compare.alpha);
        } catch (const ARBO_StatsError& e) {
            // Failures travel as exceptions, whereas a usage problem found in the data is printed
            // here and ends the command with status 2.
            if (!e.usage) throw Failure(e.what());
            std::fprintf(stderr, "arbo: %s\n", e.what());
            return 2;
        }
        // Tested before any file is written, so a request for an impossible diagram does not leave
        // JSON or LaTeX behind. It also guarantees that `across` holds a value where the diagram
        // is drawn.
        if (!a->cd.empty() && !comparison.across)
            throw Failure("the critical-difference diagram needs two or more data sets; the files hold one (" +
                          comparison.datasets.front().data + ")");

        // One string is enough for standard output, because the parse callback refuses JSON and
        // LaTeX there together.
        bool toStdout = false;
        std::string out;
        if (cmd->count("--json")) {
            const std::string text = ARBO_ComparisonReport::json(comparison);
            if (a->json.empty() || a->json == "-") {
                out = text;
                toStdout = true;
            } else {
                writeWhole(a->json, text);
            }
        }
        if (cmd->count("--latex")) {
            const std::string text = ARBO_ComparisonReport::latex(comparison);
            if (a->latex.empty() || a->latex == "-") {
                out = text;
                toStdout = true;
            } else {
                writeWhole(a->latex, text);
            }
        }
        if (!a->cd.empty()) {
            const auto& across = *comparison.across;
            // A given height wins; otherwise it grows with the labels to be placed.
            const int height =
                a->height > 0 ? a->height : ARBO_Charts::criticalDifferenceHeight(across.learners.size(), across.groups.size());
            try {
                const ARBO_FontCacheRelease release;  // a one-shot program: nothing draws after this
                ARBO_Figure::write(a->cd, a->width, height, [&](cairo_t* cr) {
                    ARBO_Charts::criticalDifference(cr, a->width, height, across.learners, across.ranks,
                                                    across.criticalDifference, across.groups);
                });
            } catch (const ARBO_FigureError& e) {
                throw Failure(e.what());
            }
        }
        // The plain report is left out only when JSON or LaTeX took standard output. With "--json
        // s.json" the file is written and the report still printed.
        if (!toStdout) out = ARBO_ComparisonReport::text(comparison);
        std::cout << out;
        // Output is buffered, so an error such as a full disk may show only on the flush; the
        // stream is tested after it.
        std::cout.flush();
        if (!std::cout) throw Failure("cannot write standard output");
        return 0;
    };
}

}  // namespace arbo::cli
