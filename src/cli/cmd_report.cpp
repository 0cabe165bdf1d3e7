// arbo report: result files as one self-contained HTML page.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "plot/ARBO_Figure.hpp"
#include "report/ARBO_Report.hpp"

#ifndef ARBO_VERSION
// Used when the build does not define the version; the page then names its generator as "arbo
// unknown".
#define ARBO_VERSION "unknown"
#endif

namespace arbo::cli {
namespace {

// Reads a whole file unchanged, in binary mode, or throws a Failure that uses `what` to say which
// kind of file it was. A directory is refused by name first, since opening one as a stream can
// succeed on Linux.
std::string slurp(const std::string& path, const std::string& what) {
    std::error_code ec;
    // The overload with an error code does not throw: a path that does not exist simply counts as
    // no directory and is reported by the open below.
    if (std::filesystem::is_directory(path, ec)) throw Failure(what + " '" + path + "' is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read " + what + " '" + path + "'");
    std::ostringstream text;
    // An empty file gives an empty string. Inserting nothing sets the fail bit of `text`, but that
    // state is not consulted.
    text << in.rdbuf();
    if (in.bad()) throw Failure("cannot read " + what + " '" + path + "'");
    return text.str();
}

// "DATASET=FILE" of --tree and --curves.
std::pair<std::string, std::string> assignment(const std::string& value, const char* option) {
    // Splits at the first equals sign, so the file name may contain more of them: "iris=a=b.tree"
    // gives "iris" and "a=b.tree". Both "=b.tree" and "iris=" are refused, because each half must
    // be there.
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
        throw UsageError(std::string(option) + " '" + value + "' is not DATASET=FILE");
    return {value.substr(0, eq), value.substr(eq + 1)};
}

// The treeLarge.dot picture of a saved tree, as text.
std::string treeDot(const std::string& path) {
    // Translating the error here lets the runner call this outside its own try block.
    try {
        return ARBO_Report::savedTreeDot(slurp(path, "saved tree"), path);
    } catch (const ARBO_ReportError& e) {
        throw Failure(e.what());
    }
}

}  // namespace

Runner addReport(CLI::App& app) {
    struct Args {
        std::vector<std::string> files, trees, curves;
        std::string output, title = "ARBO study";
        ComparisonArguments compare;
    };
    // Shared with the runner, since CLI11 fills the fields only after this function has returned.
    auto a = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "report", "Write result files (--results) as one self-contained HTML page: settings, accuracies with the "
                  "corrected test's marks, ranks, Friedman/Iman-Davenport, the CD diagram, Wilcoxon-Holm, box plots, "
                  "accuracy against tree size, and evolution curves and trees when given");
    cmd->add_option("FILES", a->files, "result files written with --results")->required();
    cmd->add_option("-o,--output", a->output, "the page to write")
        ->required()
        ->check(CLI::Validator(
            [](std::string& s) {
                // The extension is compared exactly: page.html and page.htm pass, page.HTML does
                // not.
                const std::string ext = std::filesystem::path(s).extension().string();
                return ext == ".html" || ext == ".htm" ? std::string() : "'" + s + "' is not a .html file name";
            },
            "FILE.html"));
    cmd->add_option("--title", a->title, "the page's title")->capture_default_str();
    a->compare.addTo(*cmd, "report only these learners (names or globs; the baseline among them)",
                     "leave out these learners (names or globs)");
    // Without allow_extra_args(false) an option that fills a vector would also swallow the words
    // after it, so "--tree iris=t.tree results.csv" would lose its result file. Each occurrence
    // takes one value instead.
    cmd->add_option("--tree", a->trees,
                    "DATASET=FILE.tree: draw this saved tree (evolve/auto --save-tree) with the data set (its short "
                    "name or file); may be repeated")
        ->allow_extra_args(false);
    cmd->add_option("--curves", a->curves,
                    "DATASET=plotData.dat: draw these evolution curves with the data set; may be repeated")
        ->allow_extra_args(false);
    return [a, cmd]() {
        // Collects everything the page needs. Trees and curves come before the results, so a
        // malformed DATASET=FILE is reported before any result file is read.
        ARBO_ReportInput input;
        input.title = a->title;
        input.baseline = a->compare.baseline;
        input.alpha = a->compare.alpha;
        input.sources = a->files;
        input.generator = std::string("arbo ") + ARBO_VERSION;
        for (const auto& t : a->trees) {
            const auto [data, file] = assignment(t, "--tree");
            input.trees.push_back({data, treeDot(file), "The saved tree " + std::filesystem::path(file).filename().string() +
                                                            ", drawn by Graphviz."});
        }
        try {
            for (const auto& c : a->curves) {
                const auto [data, file] = assignment(c, "--curves");
                input.curves.push_back({data, ARBO_PlotData::read(file),
                                        "Evolution curves of " + std::filesystem::path(file).filename().string() +
                                            ": best and average fitness, tree size and training rows classified right.",
                                        ""});
            }
            for (const auto& file : a->files) {
                // Rows are appended in the order of the files on the command line, moved rather
                // than copied.
                auto more = ARBO_ResultsTable::read(file);
                input.rows.insert(input.rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
            // Selection runs once over the rows of all files together, so a learner may be matched
            // in one file and its baseline come from another.
            input.rows = a->compare.select(std::move(input.rows));
            // Taken again after select has run, so that the page is built with the baseline the
            // arguments hold at that point.
            input.baseline = a->compare.baseline;
            // Declared outside the block so that the page outlives the font cache release, which
            // ends with the drawing.
            std::string page;
            {
                const ARBO_FontCacheRelease release;  // a one-shot program: nothing draws after this
                page = ARBO_Report::html(input);
            }
            // The page is complete in memory before the file is touched, so an error while
            // building it leaves an earlier page as it was. An empty string means that the write
            // succeeded.
            if (const std::string error = ARBO_writeFileAtomically(a->output, page); !error.empty()) throw Failure(error);
        } catch (const ARBO_StatsError& e) {
            // The flag separates a wrong request from bad data; it decides between a usage error
            // and an ordinary failure.
            if (e.usage) throw UsageError(e.what());
            throw Failure(e.what());
        } catch (const ARBO_PlotDataError& e) {
            throw Failure(e.what());
        } catch (const ARBO_ReportError& e) {
            throw Failure(e.what());
        } catch (const ARBO_FigureError& e) {
            throw Failure(e.what());
        }
        return 0;
    };
}

}  // namespace arbo::cli
