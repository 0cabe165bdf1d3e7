// The pictures of `arbo plot` and `arbo stats --cd`, read back: SVG through Python's XML parser
// and librsvg, PNG by its header, PDF by its frame; and the errors of `arbo plot`.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drawing_support.hpp"
#include "plot/ARBO_Charts.hpp"
#include "plot/ARBO_Figure.hpp"
#include "plot/ARBO_PlotData.hpp"

namespace fs = std::filesystem;

namespace {

constexpr auto slurp = [](const fs::path& p) { return readFile(p); };

// Each test its own folder under this run's own, so parallel runs never share a file.
fs::path scratch() { return arbo::test::scratchFolder(); }

// Single quotes let the shell take a path with spaces as one word, and the closing blank lets
// callers append the first argument directly. The program path itself must not hold a single
// quote, as nothing here escapes one.
std::string quoted(const std::string& program) {
    std::string line(1, '\'');
    return line.append(program).append("' ");
}

const fs::path kPlotData = fs::path(ARBO_TEST_DIR) / "golden/evolve-weather-seed7/plotData.dat";

// Checks a written picture of the asked size; `labels` is the least number of glyphs drawn (the
// text of axes, ticks and legend).
void expectPicture(const fs::path& dir, const std::string& file, int width, int height, int labels) {
    // The file's extension picks the check: PNG and PDF are judged on their bytes alone, and
    // whatever is left is taken for SVG and parsed. Only the SVG branch uses `labels`.
    const std::string bytes = slurp(dir / file);
    ASSERT_FALSE(bytes.empty()) << file;
    const std::string ext = fs::path(file).extension().string();
    if (ext == ".png") {
        // The header fields read below end at byte 23: signature 0-7, chunk length 8-11, chunk
        // type 12-15, width 16-19, height 20-23. The assertion stops a shorter file before bytes
        // past its end are indexed.
        ASSERT_GE(bytes.size(), 24u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        // PNG stores its integers with the highest byte first. The cast to unsigned char matters
        // for bytes from 0x80 up: width 1000 is 00 00 03 E8, so 3 * 256 + 232 = 1000, while a
        // signed char would turn E8 into -24 and set all the high bits.
        const auto be32 = [&](std::size_t at) {
            return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
                   (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
        };
        EXPECT_EQ(be32(16), width);
        EXPECT_EQ(be32(20), height);
    } else if (ext == ".pdf") {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
        // The end marker has to lie within the last 16 bytes, so a file cut short fails. If there
        // are fewer than 16 bytes the subtraction wraps to a huge offset, and find then returns
        // npos, which fails the check as well.
        EXPECT_NE(bytes.find("%%EOF", bytes.size() - 16), std::string::npos);
        // This is a plain text match, blanks included, so it relies on the page size being written
        // uncompressed and as whole numbers in just this spelling.
        EXPECT_NE(bytes.find("/MediaBox [ 0 0 " + std::to_string(width) + " " + std::to_string(height) + " ]"),
                  std::string::npos);
    } else {
        // GTEST_SKIP returns from this helper only, not from the test that called it. Both callers
        // make this call their last statement, so nothing runs on after a skip.
        if (std::string(ARBO_PYTHON).empty()) GTEST_SKIP() << "no Python";
        // The stream is a temporary, destroyed at the end of this statement, so the script is
        // flushed and closed before Python starts. ElementTree puts the namespace in braces before
        // the tag name, which is why the script compares endings such as '}use'.
        std::ofstream(dir / "svg.py") << "import sys, xml.etree.ElementTree as E\n"
                                         "r = E.parse(sys.argv[1]).getroot()\n"
                                         "assert r.tag == '{http://www.w3.org/2000/svg}svg', r.tag\n"
                                         "uses = sum(1 for e in r.iter() if e.tag.endswith('}use'))\n"
                                         "paths = sum(1 for e in r.iter() if e.tag.endswith('}path'))\n"
                                         "print(r.get('width'), r.get('height'), uses, paths)\n";
        const Outcome py = shell(quoted(ARBO_PYTHON) + "svg.py " + file, dir);
        ASSERT_EQ(py.status, 0) << py.err;
        // The script prints width, height, uses and paths in this order, parted by blanks. A value
        // that is missing leaves the counts at 0, which fails the lower bounds below.
        std::istringstream fields(py.out);
        std::string w, h;
        int uses = 0, paths = 0;
        fields >> w >> h >> uses >> paths;
        EXPECT_EQ(w, std::to_string(width) + "pt");
        EXPECT_EQ(h, std::to_string(height) + "pt");
        // Cairo's SVG output places a glyph with a `use` element that refers to a shared outline,
        // so the number of uses stands for the number of glyphs drawn.
        EXPECT_GE(uses, labels);
        EXPECT_GE(paths, 10);
        // A second reader besides the XML parser: a file can be well-formed XML and still not
        // render. Where no such program is configured, this step is left out without skipping the
        // test.
        if (!std::string(ARBO_RSVG).empty()) {
            const Outcome drawn = shell(quoted(ARBO_RSVG) + file + " -o rendered.png", dir);
            EXPECT_EQ(drawn.status, 0) << drawn.err;
        }
    }
}

struct PictureCase {
    const char* file;
    int width, height;
};
// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// PictureCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.file; }
// Google Test accepts only letters, digits and underscores in a parameter name, so "curves.svg"
// becomes "curves_svg". The names must also differ within one suite.
std::string caseName(const testing::TestParamInfo<PictureCase>& info) {
    std::string name = info.param.file;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}
// Width and height differ in each case, so swapping the two options would show.
const PictureCase kPictures[] = {{"curves.svg", 640, 720}, {"curves.png", 1000, 760}, {"curves.pdf", 500, 600}};

class PlotCommand : public testing::TestWithParam<PictureCase> {};

TEST_P(PlotCommand, DrawsThePictureOfTheAskedSize) {
    const auto& c = GetParam();
    const fs::path dir = scratch();
    const Outcome r = arbo("plot '" + kPlotData.string() + "' -o " + c.file + " --width " + std::to_string(c.width) +
                               " --height " + std::to_string(c.height),
                           dir);
    // Stops here on failure, since there would be no picture worth reading and the command's own
    // message says more.
    ASSERT_EQ(r.status, 0) << r.err;
    expectPicture(dir, c.file, c.width, c.height, 100);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlotCommand, testing::ValuesIn(kPictures), caseName);

class CriticalDifferenceDiagram : public testing::TestWithParam<PictureCase> {};

// Builds a small result file by hand, 4 data sets x 2 folds x 4 learners = 32 rows, and has the
// diagram drawn from it. The values in a row must keep the order of the header's 14 columns; tree
// size and training accuracy are left empty.
TEST_P(CriticalDifferenceDiagram, DrawsThePictureOfTheAskedSize) {
    const auto& c = GetParam();
    const fs::path dir = scratch();
    std::ofstream csv(dir / "r.csv", std::ios::binary);
    csv << "suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,training_accuracy,"
           "microseconds,training_rows\n";
    const char* learners[] = {"ID3", "1NN", "ARBO_Basic_PRE", "ARBO_Basic_OPT"};
    for (int d = 0; d < 4; ++d)
        for (int fold = 0; fold < 2; ++fold)
            for (int l = 0; l < 4; ++l) {
                // Gives 4 to 10 right out of 10. For d = 1, fold = 0, l = 2 it is 4 + 11 % 7 = 8.
                // Within one fold the learners' offsets 0, 3, 6, 9 differ modulo 7, so no two tie,
                // and the shift by d changes who comes first.
                const int correct = 4 + (l * 3 + d * 5 + fold) % 7;
                csv << "1,set" << d << ".data,1,task streams,0," << fold << "," << learners[l] << "," << correct
                    << ",10," << correct / 10.0 << ",,,1,90\n";
            }
    // The command reads the file from another process, so the buffered rows must be on disk before
    // it starts.
    csv.close();
    const Outcome r = arbo(std::string("stats r.csv --cd ") + c.file + " --width " + std::to_string(c.width) +
                               " --height " + std::to_string(c.height),
                           dir);
    ASSERT_EQ(r.status, 0) << r.err;
    expectPicture(dir, c.file, c.width, c.height, 40);
}

INSTANTIATE_TEST_SUITE_P(Formats, CriticalDifferenceDiagram,
                         testing::Values(PictureCase{"cd.svg", 700, 260}, PictureCase{"cd.png", 820, 300},
                                         PictureCase{"cd.pdf", 600, 240}),
                         caseName);

// One failing call of the plot command. `data` is a std::string because one case holds zero bytes,
// and `message` need only be a part of the first error line.
struct PlotError {
    const char* name;
    std::string data;  // written to in.dat unless empty
    std::string args;
    int status;
    const char* message;
};
void PrintTo(const PlotError& c, std::ostream* os) { *os << c.name; }
class PlotErrors : public testing::TestWithParam<PlotError> {};

// One clear line, the documented status, and the picture already there left as it was.
TEST_P(PlotErrors, LeaveTheTargetAlone) {
    const auto& c = GetParam();
    const fs::path dir = scratch();
    // Like the next line, this writes through a temporary stream, which closes the file before the
    // command runs.
    if (!c.data.empty()) std::ofstream(dir / "in.dat", std::ios::binary) << c.data;
    std::ofstream(dir / "old.svg") << "old";
    const Outcome r = arbo(c.args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind("arbo: ", 0), 0u) << r.err;
    // Only the first line is searched, so a message that turns up later does not count. Without a
    // line break, find gives npos and substr takes the whole text.
    EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.message), std::string::npos) << r.err;
    // A usage error, status 2, may add a second line; other failures get one.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
    EXPECT_EQ(slurp(dir / "old.svg"), "old");
    // Catches a temporary file or a half-written picture under another name, which comparing
    // old.svg alone would miss.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "in.dat" || name == "old.svg" || name == "stderr.txt") << "left behind: " << name;
    }
}

// Status 1 goes with data or files that fail, status 2 with a wrong command line. A data line has
// eleven numbers, so ten are refused, and the cases about options or the target use eleven to keep
// the data from being the cause. The binary case passes its length, 10, because the literal would
// otherwise end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotErrors,
    testing::Values(
        PlotError{"resultFile", "suite,data,seed\n1,a,2\n", "plot in.dat -o old.svg", 1, "in.dat line 1: not plot data"},
        PlotError{"tenNumbers", "0 1 2 3 4 5 6 7 8 9\n", "plot in.dat -o old.svg", 1, "in.dat line 1: not plot data"},
        PlotError{"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "plot in.dat -o old.svg", 1, "not plot data"},
        PlotError{"blank", "\n\n", "plot in.dat -o old.svg", 1, "holds no generations"},
        PlotError{"missing", "", "plot nowhere.dat -o old.svg", 1, "cannot read plot data file 'nowhere.dat'"},
        PlotError{"badFormat", "0 1 2 3 4 5 6 7 8 9 10\n", "plot in.dat -o picture.jpg", 2, "not a .svg, .png or .pdf"},
        PlotError{"noOutput", "0 1 2 3 4 5 6 7 8 9 10\n", "plot in.dat", 2, "--output"},
        PlotError{"tooSmall", "0 1 2 3 4 5 6 7 8 9 10\n", "plot in.dat -o old.svg --width 3", 2, "--width"},
        PlotError{"unwritableFolder", "0 1 2 3 4 5 6 7 8 9 10\n", "plot in.dat -o no/such/folder.svg", 1,
                  "cannot write no/such/folder.svg"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs appended to one file (as the suites do) start again at generation 0.
TEST(PlotData, SplitsAppendedRuns) {
    // The generations read 0, 1, 0, 1, 2, so the fall back to 0 has to start a second run, giving
    // sizes 2 and 3. The first run ends its lines with CR LF and the second with LF, so both
    // endings must parse.
    const std::string text = "0 .5 .4 .1 0 3 3 .5 8 7 .5\r\n1 .6 .5 .1 0 3 3 .5 9 8 .5\r\n"
                             "0 .4 .3 .1 0 1 2 .5 6 5 .5\n1 .5 .4 .1 0 3 3 .5 7 6 .5\n2 .6 .5 .1 0 5 4 .5 8 7 .5\n";
    const auto runs = ARBO_PlotData::parse(text, "p.dat");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[1].size(), 3u);
    // In that last line the sixth number is 5 and the tenth is 7, and their neighbours differ, so
    // reading a column too far left or right fails.
    EXPECT_EQ(runs[1][2].bestSize, 5);
    EXPECT_EQ(runs[1][2].averageAccuracy, 7);
}

// ---------------------------------------------------------------- layout, read from the drawing

// Draws on an unbounded recording surface: every text's box and the extent of all ink.
struct Drawn {
    std::vector<ARBO_TextBox> texts;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // ink
};
Drawn record(const std::function<void(cairo_t*, std::vector<ARBO_TextBox>*)>& draw) {
    Drawn d;
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    // A null extent makes the surface unbounded. With a fixed one, ink outside the picture would
    // be clipped and the extents could not show it.
    cairo_t* cr = cairo_create(surface);
    draw(cr, &d.texts);
    cairo_destroy(cr);
    double w = 0, h = 0;
    // Cairo returns a corner plus width and height, which are turned into right and bottom edges
    // below. The extents must be read before the surface is destroyed.
    cairo_recording_surface_ink_extents(surface, &d.x0, &d.y0, &w, &h);
    d.x1 = d.x0 + w;
    d.y1 = d.y0 + h;
    cairo_surface_destroy(surface);
    return d;
}

// Nothing outside the picture, no text over another.
void expectLaidOut(const Drawn& d, double width, double height) {
    // Ink may pass an edge by half a unit, while the text boxes below get no such slack.
    EXPECT_GE(d.x0, -0.5);
    EXPECT_GE(d.y0, -0.5);
    EXPECT_LE(d.x1, width + 0.5);
    EXPECT_LE(d.y1, height + 0.5);
    for (std::size_t i = 0; i < d.texts.size(); ++i) {
        const auto& a = d.texts[i];
        EXPECT_TRUE(a.x0 >= 0 && a.x1 <= width && a.y0 >= 0 && a.y1 <= height)
            << "'" << a.text << "' at " << a.x0 << ".." << a.x1 << ", " << a.y0 << ".." << a.y1;
        for (std::size_t j = i + 1; j < d.texts.size(); ++j) {
            const auto& b = d.texts[j];
            // Two boxes collide only if they overlap by more than 0.5 in both directions. With a
            // ending at x = 50, a box b starting at 49.7 passes, while one starting at 49 counts
            // if the two also share height.
            const bool overlap = a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5 && a.y0 < b.y1 - 0.5 && b.y0 < a.y1 - 0.5;
            EXPECT_FALSE(overlap) << "'" << a.text << "' runs into '" << b.text << "'";
        }
    }
}

// Compares whole texts, so has(d, "1") is not met by "10" or "1NN".
bool has(const Drawn& d, const std::string& text) {
    return std::any_of(d.texts.begin(), d.texts.end(), [&](const ARBO_TextBox& t) { return t.text == text; });
}

struct CdLayoutCase {
    const char* name;
    double width;
    std::vector<std::string> names;
};
void PrintTo(const CdLayoutCase& c, std::ostream* os) { *os << c.name; }
class CriticalDifferenceLayout : public testing::TestWithParam<CdLayoutCase> {};

const std::vector<std::string> kFour{"ID3", "1NN", "ARBO_Basic_PRE", "ARBO_Basic_OPT"};
const std::vector<std::string> kTen{"ARBO_Basic_OPT", "ARBO_Basic_PRE", "ID3", "ID3_pruned", "1NN_weighted",
                                    "3NN_weighted", "5NN_weighted", "7NN_weighted", "9NN_weighted", "11NN_weighted"};

// Down to one paper column (3.3 in = 237.6 pt): the labels fit, the rank numbers do not run
// together, and the axis says what it counts.
TEST_P(CriticalDifferenceLayout, FitsTheWidth) {
    const auto& c = GetParam();
    std::vector<double> ranks;
    // 7 shares no factor with 4 or 10, the two list lengths, so the ranks are all different and
    // out of order. Four names get steps 0, 3, 2, 1 and thus ranks 1.00, 3.79, 2.86, 1.93.
    for (std::size_t i = 0; i < c.names.size(); ++i) ranks.push_back(1.0 + static_cast<double>(i * 7 % c.names.size()) * 0.93);
    // The two groups share member 1, so their ranges overlap. The indices stay below 4 and so fit
    // both name lists.
    const std::vector<std::vector<std::size_t>> groups{{0, 1}, {1, 2}};
    // The chart itself says how high it must be for this many names and groups, so the layout is
    // tested at the height it asks for.
    const double height = ARBO_Charts::criticalDifferenceHeight(c.names.size(), groups.size());
    const Drawn d = record([&](cairo_t* cr, std::vector<ARBO_TextBox>* texts) {
        ARBO_Charts::criticalDifference(cr, c.width, height, c.names, ranks, 2.1, groups, texts);
    });
    expectLaidOut(d, c.width, height);
    EXPECT_TRUE(has(d, "average rank"));
    EXPECT_TRUE(has(d, "1"));
    EXPECT_TRUE(has(d, "CD = 2.100"));
    // Every learner is named, in full where the width allows.
    std::size_t labels = 0;
    // Four characters are enough, so a shortened label still counts. For a shorter name such as
    // "ID3", substr gives the whole name.
    for (const auto& t : d.texts)
        for (const auto& n : c.names)
            if (t.text.rfind(n.substr(0, 4), 0) == 0) ++labels;
    EXPECT_GE(labels, c.names.size());
    if (c.width >= 600) {
        for (const auto& n : c.names) {
            // The " (" after the name rules out a cut label, and keeps "ID3" from being met by
            // "ID3_pruned". Only the ten-name cases at 600 and 800 are wide enough to get here.
            const bool full = std::any_of(d.texts.begin(), d.texts.end(),
                                          [&](const ARBO_TextBox& t) { return t.text.rfind(n + " (", 0) == 0; });
            EXPECT_TRUE(full) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, CriticalDifferenceLayout,
                         testing::Values(CdLayoutCase{"fourAtOneColumn", 237.6, kFour},
                                         CdLayoutCase{"fourAt320", 320, kFour}, CdLayoutCase{"fourAt480", 480, kFour},
                                         CdLayoutCase{"tenAtOneColumn", 237.6, kTen}, CdLayoutCase{"tenAt480", 480, kTen},
                                         CdLayoutCase{"tenAt600", 600, kTen}, CdLayoutCase{"tenAt800", 800, kTen}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CurvesCase {
    const char* name;
    double width, height;
};
void PrintTo(const CurvesCase& c, std::ostream* os) { *os << c.name; }
class GenerationCurvesLayout : public testing::TestWithParam<CurvesCase> {};

// The legend once under the title, clear of the panel titles; the fitness axis ends at 1 even
// where best + SD passes it; the accuracy panel says that it counts rows.
TEST_P(GenerationCurvesLayout, TitlesLegendAndAxes) {
    const auto& c = GetParam();
    std::vector<ARBO_GenerationPoint> run;
    // The average climbs from 0.6 to 0.95 over 31 points. With a deviation of 0.12 the last
    // average + SD is 1.07 and best + SD is 1.10, so the data do push past 1. The values are
    // positional and must follow the field order of ARBO_GenerationPoint.
    for (int g = 0; g <= 30; ++g) {
        const double a = 0.6 + 0.35 * g / 30.0;
        run.push_back({static_cast<double>(g), a + 0.03, a, 0.12, 0, 9, 7.0 + g / 10.0, 2, 120, 100.0 + g, 8});
    }
    const Drawn d = record([&](cairo_t* cr, std::vector<ARBO_TextBox>* texts) {
        ARBO_Charts::generationCurves(cr, c.width, c.height, "house-votes-84: 31 generations", {run}, texts);
    });
    expectLaidOut(d, c.width, c.height);
    EXPECT_TRUE(has(d, "best"));
    EXPECT_TRUE(has(d, "average \xC2\xB1 SD"));
    EXPECT_TRUE(has(d, "(count of training rows classified right)"));
    // This title marks where the fitness panel ends, and its box is dereferenced below, hence the
    // assertion that it was found.
    const auto treeTitle = std::find_if(d.texts.begin(), d.texts.end(), [](const ARBO_TextBox& t) { return t.text == "Tree size"; });
    ASSERT_NE(treeTitle, d.texts.end());
    // Starts below any number an axis could print here, so finding no tick at all also fails the
    // comparison with 1.
    double highest = -1;
    // Keeps the numbers at the left edge above the "Tree size" title, which are the fitness ticks;
    // y grows downwards, so above means a smaller y. The digit test must come before stod, which
    // throws on text that is no number, and the empty test before reading the first character.
    for (const auto& t : d.texts)
        if (t.x1 < 62 && t.y1 < treeTitle->y0 && !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0])))
            highest = std::max(highest, std::stod(t.text));
    EXPECT_EQ(highest, 1.0) << "the fitness axis should end at 1";
}

INSTANTIATE_TEST_SUITE_P(Sizes, GenerationCurvesLayout,
                         testing::Values(CurvesCase{"paperColumn468x360", 468, 360}, CurvesCase{"default900x840", 900, 840},
                                         CurvesCase{"small400x320", 400, 320}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
