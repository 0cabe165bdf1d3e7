// `arbo report` read back by a real browser: headless Chromium opens the page from a file with the
// network off; its DOM holds the numbers of `arbo stats --json` and every figure; a 1366 × 768
// screenshot is taken; the page logs nothing to the console. The study is real: three suite-1
// runs on the shipped MONK's problems, an evolved tree and its plot data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "drawing_support.hpp"
#include "report/ARBO_Report.hpp"
#include "plot/ARBO_Figure.hpp"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    std::string q(1, '\'');
    return q.append(s).append("'");
}

// Chromium as a test harness: no first-run work, no background traffic, no name resolution, a
// proxy that does not exist, a profile of its own; console messages on standard error. Root
// (a container) cannot use the sandbox.
std::string chromium(const fs::path& dir, const std::string& args) {
    std::string line = "timeout 120 " + quoted(ARBO_CHROMIUM) +
                       " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                       " --disable-component-update --disable-sync --disable-extensions --mute-audio"
                       " --host-resolver-rules='MAP * ~NOTFOUND' --proxy-server=127.0.0.1:9"
                       " --enable-logging=stderr --v=0 --user-data-dir=" +
                       quoted((dir / ("profile-" + std::to_string(::getpid()))).string());
    if (::geteuid() == 0) line += " --no-sandbox";
    return line + " " + args;
}

// The page's console messages in Chromium's log ("...:INFO:CONSOLE(12)] "text", source: ...").
std::vector<std::string> consoleLines(const std::string& log) {
    std::vector<std::string> out;
    for (const auto& l : arbo::test::lines(log))
        if (l.find(":CONSOLE") != std::string::npos) out.push_back(l);
    return out;
}

std::string fileUrl(const fs::path& p) { return "file://" + fs::absolute(p).string(); }

class ReportInBrowser : public testing::Test {
protected:
    static fs::path study;

    static void SetUpTestSuite() {
        study = arbo::test::scratchFolder("study");
        for (int m = 1; m <= 3; ++m) {
            const Outcome r = arbo("experiment 1 " + quoted(std::string(ARBO_TEST_DIR) + "/../data/monks-" +
                                                            std::to_string(m) + ".data") +
                                       " --times 2 --folds 3 --generations 4 --population 10 --jobs 2 --seed 3 --out out" +
                                       std::to_string(m) + " --results m" + std::to_string(m) + ".csv > /dev/null",
                                   study);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const Outcome e = arbo("evolve " + quoted(std::string(ARBO_TEST_DIR) + "/../data/monks-1.data") +
                                   " --generations 15 --seed 5 --out ev --save-tree m1.tree > /dev/null",
                               study);
        ASSERT_EQ(e.status, 0) << e.err;
        const Outcome s = arbo("stats m1.csv m2.csv m3.csv --json stats.json", study);
        ASSERT_EQ(s.status, 0) << s.err;
    }

    // The report of the study with (graphviz) or without the tree.
    static Outcome report(const std::string& extra = "") {
        return arbo("report m1.csv m2.csv m3.csv -o report.html --title 'MONK study' --curves monks-1=ev/plotData.dat" +
                        (arbo::test::graphvizInstalled() ? std::string(" --tree monks-1=m1.tree") : "") + extra,
                    study);
    }
};
fs::path ReportInBrowser::study;

// The rendered DOM holds the numbers of `arbo stats --json` in real tables, and every figure as
// an SVG image with a name, a description and a caption.
TEST_F(ReportInBrowser, TablesHoldTheNumbersOfStatsJson) {
    const Outcome r = report();
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome dom = shell(chromium(study, "--dump-dom " + quoted(fileUrl(study / "report.html")) + " > dom.html"), study);
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_TRUE(consoleLines(dom.err).empty()) << dom.err;
    std::string figures = "cd-diagram";
    for (const char* d : {"ds-monks-1", "ds-monks-2", "ds-monks-3"})
        figures.append(" ").append(d).append("-boxes ").append(d).append("-sizes");
    figures += " ds-monks-1-curves-1";
    if (arbo::test::graphvizInstalled()) figures += " ds-monks-1-tree-1";
    const Outcome check = shell(quoted(ARBO_PYTHON) + " " + quoted(std::string(ARBO_TEST_DIR) + "/stats/check_report_dom.py") +
                                    " dom.html stats.json " + figures,
                                study);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "ok\n");
}

// A screenshot of the first screen at 1366 × 768, and not a word on the console. The same
// reading of the log finds the errors of a page that has them, so a change in Chromium's log
// cannot make this pass unseen.
TEST_F(ReportInBrowser, ScreenshotWithoutConsoleErrors) {
    const Outcome r = report();
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome shot = shell(chromium(study, "--window-size=1366,768 --screenshot=" + quoted((study / "shot.png").string()) +
                                                   " " + quoted(fileUrl(study / "report.html"))),
                               study);
    ASSERT_EQ(shot.status, 0) << shot.err;
    EXPECT_TRUE(consoleLines(shot.err).empty()) << shot.err;
    const std::string png = readFile(study / "shot.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 1366);
    EXPECT_EQ(be32(20), 768);
    EXPECT_GT(png.size(), 20000u) << "a blank screen";

    const fs::path control = arbo::test::scratchFolder("control");
    std::ofstream(control / "bad.html") << "<!DOCTYPE html><html lang=\"en\"><head><title>bad</title></head><body>"
                                           "<script>console.error('control-error'); notDefined();</script></body></html>\n";
    const Outcome bad = shell(chromium(control, "--dump-dom " + quoted(fileUrl(control / "bad.html")) + " > /dev/null"), control);
    ASSERT_EQ(bad.status, 0) << bad.err;
    const auto lines = consoleLines(bad.err);
    ASSERT_EQ(lines.size(), 2u) << bad.err;
    EXPECT_NE(lines[0].find("control-error"), std::string::npos);
    EXPECT_NE(lines[1].find("notDefined"), std::string::npos);
}

// How far `page` scrolls sideways in a 1366 × 768 window (0: not at all; wide tables scroll in
// their own box): a copy of the page, made in `dir`, measures itself.
int sidewaysScroll(const fs::path& page, const fs::path& dir) {
    std::string text = readFile(page);
    const std::size_t end = text.rfind("</body>");
    if (end == std::string::npos) {
        ADD_FAILURE() << page << " has no </body>";
        return -1;
    }
    text.insert(end, "<script>var e = document.documentElement, p = document.createElement('pre'); p.id = 'probe';"
                     " p.textContent = e.scrollWidth + ' ' + e.clientWidth; document.body.appendChild(p);</script>");
    std::ofstream(dir / "probe.html") << text;
    const Outcome dom =
        shell(chromium(dir, "--window-size=1366,768 --dump-dom " + quoted(fileUrl(dir / "probe.html")) + " > probe-dom.html"), dir);
    EXPECT_EQ(dom.status, 0) << dom.err;
    const std::string out = readFile(dir / "probe-dom.html");
    const std::size_t at = out.find("<pre id=\"probe\">");
    if (at == std::string::npos) {
        ADD_FAILURE() << "the probe did not run";
        return -1;
    }
    std::istringstream widths(out.substr(at + 16));
    int scrollWidth = 0, clientWidth = 0;
    widths >> scrollWidth >> clientWidth;
    EXPECT_GT(clientWidth, 1300);
    return scrollWidth - clientWidth;
}

// Readable on a 1366 × 768 screen: nothing makes the page scroll sideways.
TEST_F(ReportInBrowser, NoSidewaysScrollingAt1366) {
    const Outcome r = report();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(sidewaysScroll(study / "report.html", study), 0);
}

// Printable: Chromium prints it on A4 pages (the page's @page rule), several of them.
TEST_F(ReportInBrowser, PrintsOnA4) {
    const Outcome r = report();
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome pdf = shell(chromium(study, "--no-pdf-header-footer --print-to-pdf=" + quoted((study / "report.pdf").string()) +
                                                  " " + quoted(fileUrl(study / "report.html"))),
                              study);
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    EXPECT_TRUE(consoleLines(pdf.err).empty()) << pdf.err;
    const std::string bytes = readFile(study / "report.pdf");
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    const std::regex box("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]");
    int pages = 0;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box); it != std::sregex_iterator(); ++it, ++pages) {
        EXPECT_NEAR(std::stod((*it)[1]), 595.3, 1.0);  // 210 mm
        EXPECT_NEAR(std::stod((*it)[2]), 841.9, 1.0);  // 297 mm
    }
    EXPECT_GE(pages, 3);
}

// The page a study writes: one file; the style and the pictures inside it; no address outside.
TEST_F(ReportInBrowser, SelfContained) {
    const Outcome r = report();
    ASSERT_EQ(r.status, 0) << r.err;
    // SVG's namespace names are names, not addresses: nothing fetches them.
    const std::string page =
        std::regex_replace(readFile(study / "report.html"), std::regex("xmlns(:[a-z]+)?=\"[^\"]*\""), "xmlns");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<style>"), std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    for (const char* outside : {"http://", "https://", "<link", "src=\"", "@import", "url(http"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_EQ(page.find("<?xml"), std::string::npos);
}

// A small study as `arbo study` runs it. Its own report.html, and `arbo stats` and `arbo report`
// on its results.csv (the result columns among the study's own), hold the numbers of its
// stats.json. One data set is named "monks.one" by the study: a name to show, not a file to
// take the stem of.
class StudyReportInBrowser : public testing::Test {
protected:
    static fs::path dir;
    static const char* const kBaseline;

    static void SetUpTestSuite() {
        dir = arbo::test::scratchFolder("study-report");
        const std::string data = std::string(ARBO_TEST_DIR) + "/../data/";
        std::ofstream(dir / "s.toml") << "name = \"small\"\nseed = 4\nrepetitions = 2\nfolds = 3\nbaseline = \"gp\"\n\n"
                                         "[[data]]\nname = \"monks.one\"\nfile = \""
                                      << data << "monks-1.data\"\n\n[[data]]\nfile = \"" << data
                                      << "monks-3.data\"\n\n[[learner]]\nname = \"gp\"\nkind = \"evolved\"\ngenerations = 6\n"
                                         "population = 10\nforms = [\"pre\", \"pruned\"]\n\n[[learner]]\nkind = \"id3\"\n"
                                         "pruned = \"both\"\n\n[[learner]]\nkind = \"knn\"\nk = 1\n\n[[learner]]\nkind = \"majority\"\n";
        const Outcome r = arbo("study s.toml --jobs 2 > report.txt", dir);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The figures of every data set's section: box plots, accuracy against size and, in the
    // study's page, the mean curves and the tree.
    static std::string figures(bool study) {
        std::string list = "cd-diagram";
        for (const char* d : {"ds-monks-one", "ds-monks-3"}) {
            list.append(" ").append(d).append("-boxes ").append(d).append("-sizes");
            if (study) list.append(" ").append(d).append("-curves-1");
            if (study && arbo::test::graphvizInstalled()) list.append(" ").append(d).append("-tree-1");
        }
        return list;
    }

    // The page as Chromium renders it, checked against the study's stats.json; "ok" when it holds
    // the same numbers and every figure.
    static std::string checkDom(const std::string& page, const std::string& figureIds) {
        const Outcome dom = shell(chromium(dir, "--dump-dom " + quoted(fileUrl(dir / page)) + " > dom.html"), dir);
        EXPECT_EQ(dom.status, 0) << dom.err;
        EXPECT_TRUE(consoleLines(dom.err).empty()) << dom.err;
        const Outcome check = shell(quoted(ARBO_PYTHON) + " " +
                                        quoted(std::string(ARBO_TEST_DIR) + "/stats/check_report_dom.py") +
                                        " dom.html small/stats.json " + figureIds,
                                    dir);
        return check.out + check.err;
    }
};
fs::path StudyReportInBrowser::dir;
const char* const StudyReportInBrowser::kBaseline = "gp/pre";

// Would catch a study whose statistics differ from what arbo stats makes of its results.csv, or
// a study's file that needs --baseline for the study's own baseline.
TEST_F(StudyReportInBrowser, StatsOfResultsCsvAreTheStudysOwn) {
    // Without --baseline, the study's own default: its first learner.
    const Outcome json = arbo("stats small/results.csv --json s.json", dir);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(readFile(dir / "s.json"), readFile(dir / "small" / "stats.json"));
    EXPECT_NE(readFile(dir / "s.json").find("\"name\": \"monks.one\""), std::string::npos);
    const Outcome text = arbo(std::string("stats small/results.csv --baseline ") + kBaseline, dir);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, readFile(dir / "small" / "report.txt"));
    EXPECT_EQ(text.out, readFile(dir / "report.txt"));  // what the study printed
}

// Would catch arbo report misreading a study's columns, or naming its data sets by stem.
TEST_F(StudyReportInBrowser, ReportOfResultsCsvHoldsTheNumbersOfTheStudysStatsJson) {
    const Outcome r = arbo("report small/results.csv -o from-results.html", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(checkDom("from-results.html", figures(false)), "ok\n");
}

// The study's own page: the same numbers, every figure with the curves and a tree per data set,
// the study's settings, the data files beside their names, no sideways scrolling at 1366 × 768.
TEST_F(StudyReportInBrowser, StudysPageHoldsTheNumbersOfItsStatsJsonAndEveryFigure) {
    ASSERT_TRUE(fs::exists(dir / "small" / "report.html"));
    EXPECT_EQ(checkDom("small/report.html", figures(true)), "ok\n");
    const std::string dom = readFile(dir / "dom.html");
    for (const std::string& part : {std::string("<dt>Study file</dt><dd>s.toml</dd>"),
                                   std::string("<dt>Learner gp</dt><dd>evolved generations=6 population=10"),
                                   std::string("forms pre, pruned</dd>"), std::string("<dt>Learner knn</dt><dd>knn k=1</dd>"),
                                   "<th scope=\"row\">monks.one</th><td>" +
                                       (fs::path(ARBO_TEST_DIR) / ".." / "data" / "monks-1.data").lexically_normal().string() + "</td>",
                                   std::string("<dt>Seeds</dt><dd id=\"seeds\">4</dd>"),
                                   std::string("<dt>Repetitions × folds</dt><dd>2 × 3</dd>")})
        EXPECT_NE(dom.find(part), std::string::npos) << part;
    EXPECT_LE(sidewaysScroll(dir / "small" / "report.html", dir), 0);
}

struct ErrorCase {
    const char* name;
    std::string args;
    int status;
    const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
class ReportErrors : public ReportInBrowser, public testing::WithParamInterface<ErrorCase> {};

// One line naming the problem, the documented status, and the page already there left alone.
TEST_P(ReportErrors, OneLineAndNoPage) {
    const auto& c = GetParam();
    std::ofstream(study / "old.html") << "old";
    const Outcome r = arbo(c.args, study);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind("arbo: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.message), std::string::npos) << r.err;
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
    EXPECT_EQ(readFile(study / "old.html"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportErrors,
    testing::Values(
        ErrorCase{"notHtml", "report m1.csv -o old.txt", 2, "not a .html file name"},
        ErrorCase{"treeWithoutDataSet", "report m1.csv m2.csv -o old.html --tree m1.tree", 2, "is not DATASET=FILE"},
        ErrorCase{"treeOfAnUnknownDataSet", "report m1.csv m2.csv -o old.html --tree car=m1.tree", 1,
                  "tree for 'car': no such data set"},
        ErrorCase{"notATree", "report m1.csv -o old.html --tree monks-1=m1.csv", 1, "is not a saved tree"},
        ErrorCase{"curvesNotPlotData", "report m1.csv -o old.html --curves monks-1=m1.csv", 1, "not plot data"},
        ErrorCase{"missingResults", "report nowhere.csv -o old.html", 1, "cannot read result file 'nowhere.csv'"},
        ErrorCase{"excludeTheBaseline", "report m1.csv -o old.html --exclude 'ARBO*'", 2, "leave out the baseline"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names from the files are text in the page, never markup.
TEST(ReportPage, EscapesNamesFromTheFiles) {
    const std::string header =
        "suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,training_accuracy,microseconds,"
        "training_rows\n";
    std::string csv = header;
    for (int d = 0; d < 2; ++d)
        for (int fold = 0; fold < 2; ++fold)
            for (const char* learner : {"ARBO_Basic_OPT", "\"<img src=x onerror=alert(1)>&\""}) {
                const int correct = 6 + fold + d;
                csv += "1,\"d" + std::to_string(d) + "<b>.data\",1,task streams,0," + std::to_string(fold) + "," + learner +
                       "," + std::to_string(correct) + ",10," + std::to_string(correct / 10.0) + ",,,1,90\n";
            }
    ARBO_ReportInput input;
    input.rows = ARBO_ResultsTable::parse(csv, "odd.csv");
    const std::string page = ARBO_Report::html(input);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;&amp;"), std::string::npos);
    EXPECT_NE(page.find("d0&lt;b&gt;"), std::string::npos);
}

}  // namespace
