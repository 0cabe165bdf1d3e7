/*
 * Builds one self-contained HTML page from the fold results of a comparison. html runs the
 * comparison, renames and checks its inputs, then writes head, contents, settings, tables and
 * figures in one pass into a string stream; if a step throws, no page is returned. Charts come
 * from ARBO_Figure::svg and trees from dotToSvg, which takes DOT text such as savedTreeDot makes;
 * both pass through inlineSvg to keep their ids apart. The describe functions return plain text
 * that is escaped later, while helpers such as markSpan, pText and dataValue return HTML that is
 * written as it is.
 */
#include "report/ARBO_Report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "engine/export/ARBO_DotTreeWrapper.hpp"
#include "engine/tree/ARBO_SavedTree.hpp"
#include "plot/ARBO_Charts.hpp"
#include "plot/ARBO_Figure.hpp"
#include "report/ARBO_Graphviz.hpp"
#include "stats/ARBO_ComparisonReport.hpp"

namespace {

// Escapes text for element content and for quoted attributes alike. It goes character by
// character, so its own ampersands are not escaped again, but a second call would do so: R&D
// becomes R&amp;D, then R&amp;amp;D. Text must therefore pass through it exactly once. Bytes
// outside ASCII are copied, which keeps UTF-8 intact.
std::string esc(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The shortest text that reads back as the same double, as the JSON of `arbo stats` writes it;
// "" for a value that is not finite.
std::string exact(double x) {
    if (!std::isfinite(x)) return "";
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so 64 leave ample room.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
    return ec == std::errc() ? std::string(buffer, end) : "";
}

// The rounded text for readers, where exact gives the full value for the data attributes.
// Infinities become the sign itself, spelled as UTF-8 bytes, so the result needs no escaping.
std::string fixed(double x, int decimals) {
    if (!std::isfinite(x)) return x > 0 ? "\xE2\x88\x9E" : "\xE2\x88\x92\xE2\x88\x9E";
    // A negative zero compares equal to 0.0 and is replaced by the positive one, so it prints as
    // 0.00 and not as -0.00.
    if (x == 0.0) x = 0.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    return buffer;
}

// Returns HTML, with the less-than sign already escaped, so it must not go through esc. The bound
// is the smallest step that four decimals can show: 0.03217 gives 0.0322, while 0.00003 gives the
// "less than" form instead of 0.0000.
std::string pText(double p) { return p < 0.0001 ? "&lt;0.0001" : fixed(p, 4); }

// The attribute comes with its leading blank, so callers put it straight after a tag's name or
// last attribute. A value that is not finite gives no attribute at all; the sorting script then
// finds no number in that cell and compares the cells' texts.
std::string dataValue(double x) {
    const std::string e = exact(x);
    return e.empty() ? "" : " data-value=\"" + e + "\"";
}

const char* markSymbol(ARBO_Mark m) {
    switch (m) {
    case ARBO_Mark::Better: return "\xE2\x88\x98";  // ∘
    case ARBO_Mark::Worse: return "\xE2\x80\xA2";   // •
    default: return "";
    }
}

// Gives HTML for Better and Worse and nothing for other marks. The symbol is hidden from screen
// readers and the words are hidden from sight, so each reader gets the meaning once and colour is
// not the only sign of it.
std::string markSpan(ARBO_Mark m) {
    if (m != ARBO_Mark::Better && m != ARBO_Mark::Worse) return "";
    const bool better = m == ARBO_Mark::Better;
    return std::string(" <span class=\"mark ") + (better ? "better" : "worse") + "\" title=\"significantly " +
           (better ? "better" : "worse") + " than the baseline\"><span aria-hidden=\"true\">" + markSymbol(m) +
           "</span><span class=\"sr\">(significantly " + (better ? "better" : "worse") + ")</span></span>";
}

// An SVG document made fit to sit in the page: no prolog; its ids prefixed so that several
// pictures do not share them; an image role with the title and description as its name.
std::string inlineSvg(const std::string& svg, const std::string& id, const std::string& title, const std::string& desc) {
    // Cutting at the root tag drops the XML declaration and any DOCTYPE or comment before it,
    // which have no place inside an HTML body. It also makes the root tag the first thing in body,
    // which the search for its closing bracket below relies on.
    std::size_t start = svg.find("<svg");
    if (start == std::string::npos) throw ARBO_ReportError("a picture for '" + title + "' is not SVG");
    std::string body = svg.substr(start);
    // Comments (Graphviz's) need no prefix; ids and references to them do.
    std::string out;
    // A guess at the room the prefixes will take, to save reallocations; the string still grows if
    // it is too small.
    out.reserve(body.size() + body.size() / 16);
    const std::string prefix = id + "-";
    // Definitions and references must change together, or clips, glyphs and gradients would point
    // at nothing. With the id cd-diagram-svg, an id "glyph0" becomes "cd-diagram-svg-glyph0" and
    // url(#clip1) becomes url(#cd-diagram-svg-clip1). The href pattern also catches xlink:href, as
    // the characters before it are simply copied. The leading blank in the id pattern keeps it
    // from matching the tail of a longer attribute name.
    for (std::size_t i = 0; i < body.size();) {
        const auto at = [&](const char* s) { return body.compare(i, std::char_traits<char>::length(s), s) == 0; };
        if (at(" id=\"")) {
            out += " id=\"" + prefix;
            i += 5;
        } else if (at("href=\"#")) {
            out += "href=\"#" + prefix;
            i += 7;
        } else if (at("url(#")) {
            out += "url(#" + prefix;
            i += 5;
        } else {
            out += body[i++];
        }
    }
    // The first closing bracket ends the root tag. The page's own attributes go in just before it,
    // and the title and description just after it as the first children. They are added after the
    // renaming loop, so their ids, which aria-labelledby names, are not prefixed a second time.
    const std::size_t close = out.find('>');
    if (close == std::string::npos) throw ARBO_ReportError("a picture for '" + title + "' is not SVG");
    return out.substr(0, close) + " class=\"chart\" role=\"img\" focusable=\"false\" aria-labelledby=\"" + id + "-title " + id +
           "-desc\">" + "<title id=\"" + id + "-title\">" + esc(title) + "</title><desc id=\"" + id + "-desc\">" + esc(desc) +
           "</desc>" + out.substr(close + 1);
}

// The title and description are plain text and are escaped here or in inlineSvg, but the caption
// is inserted as HTML. A caller with a caption from outside must escape it first. The picture's
// ids start with the figure's id plus "-svg", so the id has to differ from figure to figure.
std::string figure(const std::string& svg, const std::string& id, const std::string& title, const std::string& desc,
                   const std::string& caption, const char* kind) {
    std::ostringstream out;
    out << "<figure id=\"" << id << "\" class=\"figure " << kind << "\">\n"
        << inlineSvg(svg, id + "-svg", title, desc) << "\n<figcaption><strong>" << esc(title) << ".</strong> " << caption
        << "</figcaption>\n</figure>\n";
    return out.str();
}

// Makes a link target out of a data set's name: "iris 2.arff" gives "ds-iris-2-arff". The prefix
// keeps a data set named "settings" or "accuracy" off the page's fixed ids. The contents list and
// the sections both call this function with the same name, which is what makes the links meet
// their targets.
std::string anchor(const std::string& name) {
    std::string out = "ds-";
    for (const char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return out;
}

// The class names and ids here are the ones html, markSpan and figure write, so a rename has to be
// made on both sides. The relative position of .scroll makes it the containing block of the
// absolutely placed .sr texts, so they are clipped with their table instead of widening the page.
// The print rules undo scrolling and height limits, since paper cannot scroll.
const char* kStyle = R"CSS(
:root { --ink: #1f1f1f; --muted: #555; --rule: #c8c8c8; --zebra: #f4f6f8; --better: #0072B2; --worse: #D55E00; }
* { box-sizing: border-box; }
html { font-family: system-ui, "DejaVu Sans", "Liberation Sans", sans-serif; color: var(--ink); background: #fff;
       line-height: 1.45; font-size: 16px; }
body { margin: 0 auto; max-width: 76rem; padding: 1rem 1.5rem 3rem; }
h1 { font-size: 1.7rem; margin: 0.3rem 0 0.2rem; }
h2 { font-size: 1.35rem; margin: 2rem 0 0.6rem; border-bottom: 2px solid var(--rule); padding-bottom: 0.2rem; }
h3 { font-size: 1.15rem; margin: 1.6rem 0 0.4rem; }
p.lead { color: var(--muted); margin-top: 0; }
nav ol { columns: 2 16rem; margin: 0.4rem 0 0; padding-left: 1.3rem; }
a { color: #005a8c; }
.scroll { overflow-x: auto; max-width: 100%; position: relative; }
table { border-collapse: collapse; margin: 0.4rem 0 1rem; font-variant-numeric: tabular-nums; }
caption { caption-side: top; text-align: left; color: var(--muted); padding-bottom: 0.3rem; max-width: 60rem; }
th, td { padding: 0.25rem 0.6rem; border-bottom: 1px solid var(--rule); vertical-align: top; }
thead th { border-bottom: 2px solid var(--ink); text-align: left; white-space: nowrap; }
tbody tr:nth-child(even) { background: var(--zebra); }
tfoot td, tfoot th { border-top: 2px solid var(--ink); }
td.num, th.num { text-align: right; white-space: nowrap; }
th[scope=row] { text-align: left; font-weight: 600; white-space: nowrap; }
#omnibus th[scope=row] { white-space: normal; }
.mark { font-weight: 700; display: inline-block; min-width: 0.8em; }
.mark.better { color: var(--better); }
.mark.worse { color: var(--worse); }
.baseline { font-style: italic; }
.sr { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
dl.settings { display: grid; grid-template-columns: max-content 1fr; gap: 0.2rem 1rem; margin: 0.4rem 0 1rem; }
dl.settings dt { font-weight: 600; }
dl.settings dd { margin: 0; }
.figures { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 30rem), 1fr)); gap: 1rem 1.5rem; }
figure { margin: 0.5rem 0 1rem; min-width: 0; }
.figures > * { min-width: 0; }
figure svg.chart { display: block; max-width: 100%; height: auto; }
figure.tree .treebox { overflow: auto; max-height: 40rem; border: 1px solid var(--rule); }
figure.cd svg.chart { width: 100%; max-width: 60rem; }
figcaption { color: var(--muted); font-size: 0.92rem; margin-top: 0.3rem; max-width: 50rem; }
th button { font: inherit; font-weight: 700; background: none; border: 0; padding: 0; cursor: pointer; color: inherit; }
th button::after { content: " \2195"; color: var(--muted); font-weight: 400; }
th[aria-sort=ascending] button::after { content: " \2191"; }
th[aria-sort=descending] button::after { content: " \2193"; }
footer { margin-top: 3rem; color: var(--muted); font-size: 0.9rem; }
@media print {
  @page { size: A4; margin: 14mm; }
  html { font-size: 10pt; }
  body { max-width: none; padding: 0; }
  nav, th button::after { display: none; }
  h2, h3 { break-after: avoid; }
  table, figure { break-inside: avoid; }
  .scroll { overflow: visible; }
  figure.tree .treebox { max-height: none; overflow: visible; border: 0; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  a { color: inherit; text-decoration: none; }
}
)CSS";

// Tables of class "sortable" sort by a column when its head is pressed (numbers by data-value).
const char* kScript = R"JS(
(function () {
  document.querySelectorAll('table.sortable').forEach(function (table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, column) {
      var button = document.createElement('button');
      button.type = 'button';
      while (th.firstChild) button.appendChild(th.firstChild);
      th.appendChild(button);
      button.addEventListener('click', function () {
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        var up = th.getAttribute('aria-sort') !== 'ascending';
        Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
        rows.sort(function (a, b) {
          var x = a.cells[column], y = b.cells[column];
          var u = parseFloat(x.getAttribute('data-value')), v = parseFloat(y.getAttribute('data-value'));
          var d = (!isNaN(u) && !isNaN(v)) ? u - v : x.textContent.localeCompare(y.textContent);
          return up ? d : -d;
        });
        rows.forEach(function (r) { body.appendChild(r); });
      });
    });
  });
})();
)JS";

// The rows of one data set, grouped by learner. The key is the data field of the result rows, not
// the display name that html may give the data set later.
struct Folds {
    std::string data;
    std::vector<ARBO_LearnerFolds> learners;
};

// Groups rows by data set and then by learner, both in the order of their first appearance, which
// is also the order the charts are given. Every learner entry gets an accuracy as soon as it is
// made, so its accuracy list is never empty. The sizes end up either empty or as long as the
// accuracies, and the k-th entries of both then belong to the same run.
std::vector<Folds> foldsOf(const std::vector<ARBO_ResultRow>& rows) {
    std::vector<Folds> out;
    for (const auto& r : rows) {
        auto d = std::find_if(out.begin(), out.end(), [&](const Folds& f) { return f.data == r.data; });
        if (d == out.end()) {
            out.push_back({r.data, {}});
            d = out.end() - 1;
        }
        auto l = std::find_if(d->learners.begin(), d->learners.end(),
                              [&](const ARBO_LearnerFolds& x) { return x.learner == r.learner; });
        if (l == d->learners.end()) {
            d->learners.push_back({r.learner, {}, {}});
            l = d->learners.end() - 1;
        }
        l->accuracy.push_back(r.accuracy);
        // A negative size is not stored. A learner with ten runs of which nine have sizes thus
        // ends with ten accuracies and nine sizes, and the closing loop clears the sizes, because
        // the pairs would no longer line up.
        if (r.treeSize >= 0) l->treeSize.push_back(r.treeSize);
    }
    // A learner with sizes for only some runs is drawn without them.
    for (auto& d : out)
        for (auto& l : d.learners)
            if (l.treeSize.size() != l.accuracy.size()) l.treeSize.clear();
    return out;
}

// The result is plain text; callers escape the joined string as a whole. An empty list gives an
// empty string.
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Accepts either the key from the rows or the display name, and the first data set that fits wins.
// The pointer leads into c.datasets, so it holds only while that vector lives and is not resized.
// html compares it with the address of the data set it is writing.
const ARBO_DatasetSummary* findDataset(const ARBO_Comparison& c, const std::string& key) {
    for (const auto& d : c.datasets)
        if (d.data == key || d.name == key) return &d;
    return nullptr;
}

// Puts into words what the critical-difference diagram shows, for readers who cannot see it. The
// groups hold indices into a.learners, not positions in the sorted order, so they are looked up
// directly.
std::string describeCd(const ARBO_AcrossDatasets& a) {
    std::vector<std::size_t> order(a.learners.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices and leaves the learners and ranks in place, as both are parallel arrays. Ranks
    // of 2.5, 1.2 and 2.3 give the order 1, 2, 0. The stable sort keeps learners of equal rank in
    // their given order, so the same input yields the same text.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return a.ranks[x] < a.ranks[y]; });
    std::string s = "Average ranks, best first: ";
    for (std::size_t n = 0; n < order.size(); ++n)
        s += (n ? ", " : "") + a.learners[order[n]] + " " + fixed(a.ranks[order[n]], 2);
    s += ". Critical difference " + fixed(a.criticalDifference, 3) + ".";
    if (a.groups.empty()) s += " Every pair of learners differs by more than it.";
    for (const auto& g : a.groups) {
        std::vector<std::string> names;
        for (std::size_t i : g) names.push_back(a.learners[i]);
        s += " Not told apart: " + joinNames(names) + ".";
    }
    return s;
}

// Needs at least one accuracy per learner, since front, back and the median read elements; foldsOf
// guarantees that. It sorts a copy, because the order of the original ties each accuracy to its
// tree size.
std::string describeBoxes(const std::vector<ARBO_LearnerFolds>& learners) {
    std::string s = "Fold accuracies in percent, per learner (lowest, median, highest): ";
    for (std::size_t j = 0; j < learners.size(); ++j) {
        std::vector<double> v = learners[j].accuracy;
        std::sort(v.begin(), v.end());
        // An odd count has a middle value, an even one takes the mean of the two around the
        // middle: five runs use v[2], ten runs use the mean of v[4] and v[5].
        const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        s += (j ? "; " : "") + learners[j].learner + " " + fixed(100 * v.front(), 1) + ", " + fixed(100 * median, 1) + ", " +
             fixed(100 * v.back(), 1);
    }
    return s + ".";
}

// Learners without tree sizes are passed over; if none is left, the text says so. Accuracies of
// 0.9 and 0.8 with sizes 7 and 9 give "85.0% at 8.0 nodes".
std::string describeSizes(const std::vector<ARBO_LearnerFolds>& learners) {
    std::string s;
    for (const auto& l : learners) {
        if (l.treeSize.empty()) continue;
        double a = 0, n = 0;
        for (double x : l.accuracy) a += x;
        for (double x : l.treeSize) n += x;
        // One divisor serves both means, because foldsOf leaves the sizes either empty, which was
        // skipped above, or as many as the accuracies.
        const double runs = static_cast<double>(l.accuracy.size());
        s += (s.empty() ? "Mean accuracy and tree size per learner: " : "; ") + l.learner + " " + fixed(100 * a / runs, 1) +
             "% at " + fixed(n / runs, 1) + " nodes";
    }
    return s.empty() ? "No learner grows trees on this data set." : s + ".";
}

// Sums up each run by its first and last generation only. The run number is written only if there
// are several runs, and it counts positions, so a run without points is skipped but still uses up
// its number.
std::string describeCurves(const std::vector<std::vector<ARBO_GenerationPoint>>& runs) {
    std::ostringstream s;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto& run = runs[r];
        if (run.empty()) continue;
        if (r > 0) s << " ";
        if (runs.size() > 1) s << "Run " << r + 1 << ": ";
        s << "over " << run.size() << " generations the best fitness goes from " << fixed(run.front().bestFitness, 3)
          << " to " << fixed(run.back().bestFitness, 3) << ", the best tree from " << fixed(run.front().bestSize, 0)
          << " to " << fixed(run.back().bestSize, 0) << " nodes.";
    }
    return s.str();
}

// The exporter names nodes by their addresses, which differ from run to run: the same page needs
// the same names, so each becomes "n" and its order of first appearance. A node name is a quoted
// string of an address that is not a value (not after '='); labels stay as they are.
std::string numberedNodes(const std::string& dot) {
    // Takes 0x followed by one or more hexadecimal digits and nothing else; a bare 0x is too
    // short.
    const auto isAddress = [](const std::string& t) {
        if (t.size() < 3 || t[0] != '0' || t[1] != 'x') return false;
        return std::all_of(t.begin() + 2, t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    };
    std::map<std::string, std::size_t> names;
    std::string out;
    out.reserve(dot.size());
    // Copies the text and stops only at quoted strings, each of which is handled as a whole. For
    // example, "0x55d0" -> "0x55f8" [label="0x10"] becomes "n0" -> "n1" [label="0x10"], since the
    // last string follows an equals sign.
    for (std::size_t i = 0; i < dot.size();) {
        if (dot[i] != '"') {
            out += dot[i++];
            continue;
        }
        // The scan for the closing quote steps over a backslash together with the character after
        // it, so an escaped quote inside a label does not end the string.
        std::size_t end = i + 1;
        while (end < dot.size() && dot[end] != '"') end += dot[end] == '\\' ? 2 : 1;
        // In a string that is not closed, the scan can run past the text; this brings it back to
        // the last character, so the substrings below stay in range and the loop still moves on.
        end = std::min(end, dot.size() - 1);
        const std::string inside = dot.substr(i + 1, end - i - 1);
        // Looks back in the output, not the input, for the last character that is not a blank.
        // Both are the same there, as only whole quoted strings are ever replaced.
        const std::size_t before = out.find_last_not_of(" \t");
        const bool value = before != std::string::npos && out[before] == '=';
        if (!value && isAddress(inside)) {
            // emplace leaves a known address alone and returns its entry, so each repeat gets the
            // number of its first appearance. The size is read before the insertion, which makes
            // the first number 0.
            const std::size_t number = names.emplace(inside, names.size()).first->second;
            out += "\"n" + std::to_string(number) + "\"";
        } else {
            out += dot.substr(i, end - i + 1);
        }
        i = end + 1;
    }
    return out;
}

}  // namespace

// Returns the picture from its root tag on, without Graphviz's prolog, and throws ARBO_ReportError
// for each way the drawing can fail. It starts one dot process per call and waits for it.
std::string ARBO_Report::dotToSvg(const std::string& dot) {
    // dot reads the whole graph before it writes: the text goes in through a file, the picture
    // comes back on a pipe.
    std::error_code ec;
    // The overload with an error code does not throw; if no temporary folder can be found, /tmp is
    // used.
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    std::string name = (ec ? std::filesystem::path("/tmp") : folder).string() + "/arbo-report-XXXXXX";
    // mkstemp replaces the six X's in place and creates the file, so name holds the real path only
    // after this call. That is why the guard below copies it afterwards.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw ARBO_ReportError("cannot make a temporary file for Graphviz: " + std::string(std::strerror(errno)));
    // Removes the file on every way out, the throws included. It is declared only after the file
    // exists and lives to the end of the function, so dot has finished reading by the time the
    // file goes.
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{name};
    // write may take fewer bytes than it is offered, so the loop goes on from where it stopped: of
    // 100000 bytes, a first call that takes 65536 leaves 34464 for the next. An interrupted call
    // is simply repeated.
    for (std::size_t done = 0; done < dot.size();) {
        const ssize_t n = ::write(fd, dot.data() + done, dot.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw ARBO_ReportError("cannot write a temporary file for Graphviz");
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);

    // The descriptor is closed by now and write puts the text directly into the file, so dot,
    // opening it by name, finds all of it.
    ARBO_DotRun run = ARBO_runDot("svg", name);
    if (run.step == ARBO_DotRun::Step::NoPipe)
        throw ARBO_ReportError("cannot start Graphviz: " + std::string(std::strerror(run.error)));
    if (run.step == ARBO_DotRun::Step::NotStarted)
        throw ARBO_ReportError("cannot start Graphviz 'dot' to draw a tree (apt-get install graphviz)");
    const std::string& svg = run.picture;
    // An exit status of 0 alone is not accepted: without a root tag in the output there would be
    // nothing to place in the page, and the find below would give no position.
    if (run.step != ARBO_DotRun::Step::Drew || svg.find("<svg") == std::string::npos)
        throw ARBO_ReportError("Graphviz 'dot' could not draw a tree");
    return svg.substr(svg.find("<svg"));
}

// Parses the saved tree, has the exporter write it as DOT and returns that text with its nodes
// renumbered, so the same tree gives the same text in every run. The argument what serves only to
// name the tree in error messages.
std::string ARBO_Report::savedTreeDot(const std::string& savedTree, const std::string& what) {
    std::string error;
    const std::optional<ARBO_SavedTree> saved = ARBO_SavedTree::parse(savedTree, error);
    if (!saved) throw ARBO_ReportError("'" + what + "' is not a saved tree: " + error);
    ARBO_DotTreeWrapper wrapper(*saved->tree, saved->valueMaps());
    // The names have to be set before the export below, which is the step that writes the text.
    wrapper.attributeNames = saved->names;
    // The exporter writes files: one of our own in the temporary folder, read back and removed.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    std::string name = (ec ? std::filesystem::path("/tmp") : folder).string() + "/arbo-tree-XXXXXX";
    // The descriptor is not used for writing. mkstemp only reserves a name that no other process
    // holds; the exporter then opens the file by that name.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw ARBO_ReportError("cannot make a temporary file for the tree '" + what + "': " + std::strerror(errno));
    ::close(fd);
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{name};
    std::string problem;
    // The exporter's own message is preferred; the general one stands in when it gives none.
    if (!wrapper.exportToDot(name, &problem))
        throw ARBO_ReportError(problem.empty() ? "cannot draw the tree '" + what + "'" : problem);
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed, and an empty one shows as empty
    // text, so both end here instead of passing an empty graph on to Graphviz.
    if (!in || text.str().empty()) throw ARBO_ReportError("cannot read back the DOT text of the tree '" + what + "'");
    return numberedNodes(text.str());
}

// Everything that can be refused early is checked before the first byte of the page is written.
// After that, the sections follow the order of the contents list. Text from the input goes through
// esc, numbers are shown rounded by fixed, and their full values go into data attributes for
// sorting or for reading by a program.
std::string ARBO_Report::html(const ARBO_ReportInput& in) {
    ARBO_Comparison c = ARBO_Comparison::compare(in.rows, in.baseline, in.alpha);
    // The display names come in after the comparison, which therefore works on the keys in the
    // rows, and before the lookups and anchors below, which use the names. An entry whose key fits
    // no data set changes nothing; if a key comes twice, the later name stays.
    for (const auto& [data, name] : in.datasetNames)
        for (auto& d : c.datasets)
            if (d.data == data) d.name = name;
    const std::vector<Folds> folds = foldsOf(in.rows);
    // The per-data-set loop further down only picks out the curves and trees that belong to it.
    // Without these checks, one with a mistyped data set would drop out of the page without a
    // word.
    for (const auto& curve : in.curves)
        if (!findDataset(c, curve.dataset))
            throw ARBO_ReportError("curves for '" + curve.dataset + "': no such data set in the results");
    for (const auto& tree : in.trees)
        if (!findDataset(c, tree.dataset))
            throw ARBO_ReportError("tree for '" + tree.dataset + "': no such data set in the results");

    // The union of the learners over all data sets, in order of first appearance. It fixes the
    // columns of the accuracy table, and the counters of that table share its indices. A learner
    // may be absent from some data sets.
    std::vector<std::string> learners;
    for (const auto& d : c.datasets)
        for (const auto& l : d.learners)
            if (std::find(learners.begin(), learners.end(), l.learner) == learners.end()) learners.push_back(l.learner);
    const auto fileOf = [&](const std::string& data) {
        for (const auto& [key, file] : in.datasetFiles)
            if (key == data) return file;
        return data;
    };
    // The sets keep each value once and in text order, so the same rows give the same line; as
    // text, seed 10 comes before seed 2.
    std::set<std::string> seeds;
    std::set<std::string> modes;
    long repetitions = 0, foldCount = 0;
    for (const auto& r : in.rows) {
        seeds.insert(r.seed);
        modes.insert(r.paired ? "task streams (paired folds)" : "serial (unpaired folds)");
        // Repetitions and folds count from 0, so the highest number plus one is how many there
        // are: folds 0 to 9 give 10.
        repetitions = std::max(repetitions, r.repetition + 1);
        foldCount = std::max(foldCount, r.fold + 1);
    }

    std::ostringstream o;
    o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // Nothing from anywhere: the page is all there is.
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "script-src 'unsafe-inline'; img-src data:\">\n"
      << "<meta name=\"generator\" content=\"" << esc(in.generator) << "\">\n"
      << "<title>" << esc(in.title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<header>\n<h1>"
      << esc(in.title) << "</h1>\n<p class=\"lead\">Suite " << esc(c.suite) << ": " << learners.size() << " learners on "
      << c.datasets.size() << (c.datasets.size() == 1 ? " data set" : " data sets") << ", tested against "
      << esc(c.baseline) << " at &alpha; = " << exact(c.alpha) << ".</p>\n</header>\n";

    // Each link here needs a section with that id below. The two entries for the tests across data
    // sets stand under the same condition as their sections, so neither appears without the other.
    o << "<nav aria-label=\"Contents\"><strong>Contents</strong><ol>\n<li><a href=\"#settings\">Settings</a></li>\n"
      << "<li><a href=\"#accuracy-section\">Accuracy per data set</a></li>\n";
    if (c.across)
        o << "<li><a href=\"#ranks-section\">Ranks across data sets</a></li>\n<li><a href=\"#wilcoxon-section\">Wilcoxon"
             "&ndash;Holm against the baseline</a></li>\n";
    for (const auto& d : c.datasets) o << "<li><a href=\"#" << anchor(d.name) << "\">" << esc(d.name) << "</a></li>\n";
    o << "</ol></nav>\n<main>\n";

    // Settings.
    o << "<section id=\"settings\" aria-labelledby=\"settings-h\">\n<h2 id=\"settings-h\">Settings</h2>\n"
      << "<dl class=\"settings\">\n<dt>Suite</dt><dd>" << esc(c.suite) << "</dd>\n<dt>Baseline</dt><dd>" << esc(c.baseline)
      << "</dd>\n<dt>Significance level</dt><dd id=\"alpha\"" << dataValue(c.alpha) << ">" << exact(c.alpha) << "</dd>\n"
      << "<dt>Learners</dt><dd id=\"learners\">" << esc(joinNames(learners)) << "</dd>\n<dt>Mode</dt><dd>";
    o << esc(joinNames(std::vector<std::string>(modes.begin(), modes.end()))) << "</dd>\n<dt>Repetitions &times; folds</dt><dd>"
      << repetitions << " &times; " << foldCount << "</dd>\n<dt>Seeds</dt><dd id=\"seeds\">"
      << esc(joinNames(std::vector<std::string>(seeds.begin(), seeds.end()))) << "</dd>\n";
    if (!in.sources.empty()) o << "<dt>Result files</dt><dd>" << esc(joinNames(in.sources)) << "</dd>\n";
    for (const auto& [term, text] : in.settings) o << "<dt>" << esc(term) << "</dt><dd>" << esc(text) << "</dd>\n";
    // Tables of class sortable need a head of one row and a cell for each column in every body
    // row, because the script picks cells by column index.
    o << "</dl>\n<div class=\"scroll\"><table id=\"datasets\" class=\"sortable\">\n<caption>The data sets, their fold runs "
         "and the test of each against the baseline.</caption>\n<thead><tr><th scope=\"col\">Data set</th><th "
         "scope=\"col\">File</th><th scope=\"col\" class=\"num\">Fold runs</th><th scope=\"col\">Test</th><th scope=\"col\" "
         "class=\"num\">Test / training rows</th></tr></thead>\n<tbody>\n";
    for (const auto& d : c.datasets)
        o << "<tr><th scope=\"row\">" << esc(d.name) << "</th><td>" << esc(fileOf(d.data)) << "</td><td class=\"num\""
          << dataValue(static_cast<double>(d.runs)) << ">" << d.runs << "</td><td>" << esc(d.test) << "</td><td class=\"num\""
          << dataValue(d.testToTrain) << ">" << fixed(d.testToTrain, 4) << "</td></tr>\n";
    o << "</tbody></table></div>\n</section>\n";

    // Accuracy per data set: data sets down, learners across.
    o << "<section id=\"accuracy-section\" aria-labelledby=\"accuracy-h\">\n<h2 id=\"accuracy-h\">Accuracy per data "
         "set</h2>\n<div class=\"scroll\"><table id=\"accuracy\" class=\"sortable\">\n<caption>Accuracy in percent, mean "
         "&plusmn; SD over the fold runs. <span class=\"mark better\">&#8728;</span> significantly better, <span class=\"mark "
         "worse\">&bull;</span> significantly worse than "
      << esc(c.baseline) << " by the corrected resampled t-test at &alpha; = " << exact(c.alpha)
      << ".</caption>\n<thead><tr><th scope=\"col\">Data set</th>";
    for (const auto& l : learners)
        o << "<th scope=\"col\" class=\"num" << (l == c.baseline ? " baseline" : "") << "\">" << esc(l) << "</th>";
    o << "</tr></thead>\n<tbody>\n";
    // Counts over the data sets, one slot per column, all starting at zero.
    std::vector<int> better(learners.size()), tie(learners.size()), worse(learners.size());
    for (const auto& d : c.datasets) {
        o << "<tr data-dataset=\"" << esc(d.name) << "\"><th scope=\"row\">" << esc(d.name) << "</th>";
        for (std::size_t j = 0; j < learners.size(); ++j) {
            const auto l = std::find_if(d.learners.begin(), d.learners.end(),
                                        [&](const ARBO_LearnerSummary& x) { return x.learner == learners[j]; });
            // A learner that did not run on this data set gets a dash, which keeps the columns
            // aligned, and is not counted. Its three totals can therefore add up to less than the
            // number of data sets.
            if (l == d.learners.end()) {
                o << "<td class=\"num\">&ndash;</td>";
                continue;
            }
            if (l->mark == ARBO_Mark::Better) ++better[j];
            if (l->mark == ARBO_Mark::Worse) ++worse[j];
            if (l->mark == ARBO_Mark::Tie) ++tie[j];
            // The attributes carry the fraction and the cell shows percent: a mean of 0.9533 is
            // stored as 0.9533 and shown as 95.33. Sorting uses data-value, so means that round to
            // the same text still sort apart.
            o << "<td class=\"num\" data-learner=\"" << esc(l->learner) << "\" data-value=\"" << exact(l->mean)
              << "\" data-mean=\"" << exact(l->mean) << "\" data-sd=\"" << exact(l->sd) << "\" data-mark=\""
              << ARBO_ComparisonReport::markName(l->mark) << "\">" << fixed(100 * l->mean, 2) << " &plusmn; "
              << fixed(100 * l->sd, 2) << markSpan(l->mark) << "</td>";
        }
        o << "</tr>\n";
    }
    // The totals stand in the foot because the script reorders only the rows of the table's body;
    // they stay at the bottom whatever column is sorted.
    o << "</tbody>\n<tfoot><tr><th scope=\"row\">Better / tie / worse</th>";
    for (std::size_t j = 0; j < learners.size(); ++j)
        o << "<td class=\"num\">"
          << (learners[j] == c.baseline ? "baseline"
                                        : std::to_string(better[j]) + " / " + std::to_string(tie[j]) + " / " + std::to_string(worse[j]))
          << "</td>";
    o << "</tr></tfoot>\n</table></div>\n</section>\n";

    // Across data sets.
    if (c.across) {
        const auto& a = *c.across;
        std::vector<std::size_t> order(a.learners.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // The same stable order as in describeCd, so the table and the picture's description list
        // tied learners alike.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return a.ranks[x] < a.ranks[y]; });
        o << "<section id=\"ranks-section\" aria-labelledby=\"ranks-h\">\n<h2 id=\"ranks-h\">Ranks across data sets</h2>\n"
          << "<div class=\"figures\"><div><table id=\"ranks\" class=\"sortable\">\n<caption>Average rank of the mean "
             "accuracies over "
          << c.datasets.size() << " data sets (1 = best; ties share their ranks).</caption>\n<thead><tr><th "
                                  "scope=\"col\">Learner</th><th scope=\"col\" class=\"num\">Average rank</th></tr></thead>\n<tbody>\n";
        for (std::size_t i : order)
            o << "<tr data-learner=\"" << esc(a.learners[i]) << "\"><th scope=\"row\">" << esc(a.learners[i]) << "</th><td class=\"num\""
              << dataValue(a.ranks[i]) << ">" << fixed(a.ranks[i], 3) << "</td></tr>\n";
        // This table is not sortable, since its rows are different tests whose statistics cannot
        // be compared. The words about ties depend on the Friedman result carrying a method text.
        o << "</tbody></table></div>\n<div class=\"scroll\"><table id=\"omnibus\">\n<caption>Are the learners alike? Friedman's test"
          << (a.friedman.method.empty() ? "" : " (corrected for ties)")
          << ", its Iman&ndash;Davenport F form, and Nemenyi's critical difference of average ranks.</caption>\n"
          << "<thead><tr><th scope=\"col\">Test</th><th scope=\"col\" class=\"num\">Statistic</th><th scope=\"col\" "
             "class=\"num\">p</th></tr></thead>\n<tbody>\n"
          << "<tr data-test=\"friedman\"><th scope=\"row\">Friedman &chi;&sup2; (df " << fixed(a.friedman.degreesOfFreedom, 0)
          << ")</th><td class=\"num\"" << dataValue(a.friedman.statistic) << ">" << fixed(a.friedman.statistic, 3)
          << "</td><td class=\"num\"" << dataValue(a.friedman.p) << ">" << pText(a.friedman.p) << "</td></tr>\n"
          << "<tr data-test=\"iman_davenport\"><th scope=\"row\">Iman&ndash;Davenport F (df "
          << fixed(a.imanDavenport.degreesOfFreedom, 0) << ", " << fixed(a.imanDavenport.degreesOfFreedom2, 0)
          << ")</th><td class=\"num\"" << dataValue(a.imanDavenport.statistic) << ">" << fixed(a.imanDavenport.statistic, 3)
          << "</td><td class=\"num\"" << dataValue(a.imanDavenport.p) << ">" << pText(a.imanDavenport.p) << "</td></tr>\n"
          << "<tr data-test=\"critical_difference\"><th scope=\"row\">Nemenyi critical difference (q = " << fixed(a.q, 3)
          << ", " << a.learners.size() << " learners)</th><td class=\"num\"" << dataValue(a.criticalDifference) << ">"
          << fixed(a.criticalDifference, 3) << "</td><td class=\"num\">&ndash;</td></tr>\n</tbody></table></div></div>\n";
        const int width = 720;
        // The height grows with the learners and groups so that each label gets its own line,
        // while the width is fixed. The style sheet scales the finished picture to the page.
        const int height = ARBO_Charts::criticalDifferenceHeight(a.learners.size(), a.groups.size());
        // Capturing by reference is sound here, because ARBO_Figure::svg calls the function before
        // it returns and does not keep it.
        const std::string svg = ARBO_Figure::svg(width, height, [&](cairo_t* cr) {
            ARBO_Charts::criticalDifference(cr, width, height, a.learners, a.ranks, a.criticalDifference, a.groups);
        });
        // The description goes in as plain text and is escaped on the way, while the caption is
        // already HTML, entities included.
        o << figure(svg, "cd-diagram", "Critical-difference diagram", describeCd(a),
                    "Each learner at its average rank (1 = best, left); a bar joins learners whose ranks differ by less "
                    "than the critical difference (Nemenyi, &alpha; = " +
                        exact(c.alpha) + "), drawn above the axis.",
                    "cd")
          << "</section>\n";

        o << "<section id=\"wilcoxon-section\" aria-labelledby=\"wilcoxon-h\">\n<h2 id=\"wilcoxon-h\">Wilcoxon&ndash;Holm "
             "against the baseline</h2>\n<div class=\"scroll\"><table id=\"wilcoxon\" class=\"sortable\">\n<caption>Wilcoxon "
             "signed-rank test of each learner's mean accuracies against "
          << esc(c.baseline) << "'s over the data sets, p adjusted by Holm's step-down method over the "
          << a.wilcoxon.size() << " tests.</caption>\n<thead><tr><th scope=\"col\">Learner</th><th scope=\"col\" "
                                 "class=\"num\">W</th><th scope=\"col\" class=\"num\">p</th><th scope=\"col\" "
                                 "class=\"num\">Holm p</th><th scope=\"col\">Method</th><th scope=\"col\">At &alpha; = "
          << exact(c.alpha) << "</th></tr></thead>\n<tbody>\n";
        // The verdict rests on the p adjusted by Holm's method, not on the raw one, and the
        // comparison is strict: at a level of 0.05, an adjusted p of exactly 0.05 reads "not told
        // apart".
        for (const auto& w : a.wilcoxon)
            o << "<tr data-learner=\"" << esc(w.learner) << "\"><th scope=\"row\">" << esc(w.learner) << "</th><td class=\"num\""
              << dataValue(w.test.statistic) << ">" << fixed(w.test.statistic, 1) << "</td><td class=\"num\""
              << dataValue(w.test.p) << ">" << pText(w.test.p) << "</td><td class=\"num\"" << dataValue(w.pHolm) << ">"
              << pText(w.pHolm) << "</td><td>" << esc(w.test.method) << "</td><td>"
              << (w.pHolm < c.alpha ? "differs" : "not told apart") << "</td></tr>\n";
        o << "</tbody></table></div>\n";
        // Names what the tests across data sets had to leave out, so the number of learners in
        // this part can be smaller than in the settings.
        if (!c.notes.empty())
            o << "<p>Not in every data set, so left out across them: " << esc(joinNames(c.notes)) << ".</p>\n";
        o << "</section>\n";
    }

    // Per data set.
    for (const auto& d : c.datasets) {
        // Both counters start again for each data set and are raised before use, so the ids read
        // ds-iris-curves-1, ds-iris-curves-2, ds-iris-tree-1. The anchor in front keeps data sets
        // apart.
        int curveNumber = 0, treeNumber = 0;
        // Looked up by the key, since d.name may have been replaced by a display name that the
        // fold rows do not know.
        const auto f = std::find_if(folds.begin(), folds.end(), [&](const Folds& x) { return x.data == d.data; });
        o << "<section id=\"" << anchor(d.name) << "\" class=\"dataset\" aria-labelledby=\"" << anchor(d.name) << "-h\">\n<h2 id=\""
          << anchor(d.name) << "-h\">" << esc(d.name) << "</h2>\n<p>" << d.runs << " fold runs of " << esc(c.baseline) << " ("
          << (d.paired ? "task streams: the folds are paired" : "serial: the folds are not paired") << "); test: "
          << esc(d.test) << ", test / training rows " << fixed(d.testToTrain, 4) << ".</p>\n";
        o << "<div class=\"scroll\"><table class=\"detail sortable\" data-dataset=\"" << esc(d.name) << "\">\n<caption>"
          << esc(d.name) << ": accuracy of each learner against " << esc(c.baseline)
          << ".</caption>\n<thead><tr><th scope=\"col\">Learner</th><th scope=\"col\" class=\"num\">Runs</th><th scope=\"col\" "
             "class=\"num\">Mean %</th><th scope=\"col\" class=\"num\">SD %</th><th scope=\"col\" class=\"num\">t</th><th "
             "scope=\"col\" class=\"num\">df</th><th scope=\"col\" class=\"num\">p</th><th scope=\"col\">Mark</th></tr></thead>\n<tbody>\n";
        for (const auto& l : d.learners) {
            o << "<tr data-learner=\"" << esc(l.learner) << "\"><th scope=\"row\">" << esc(l.learner) << "</th><td class=\"num\""
              << dataValue(static_cast<double>(l.runs)) << ">" << l.runs << "</td><td class=\"num\"" << dataValue(l.mean) << ">"
              << fixed(100 * l.mean, 2) << "</td><td class=\"num\"" << dataValue(l.sd) << ">" << fixed(100 * l.sd, 2) << "</td>";
            // A learner without a test is shown as the baseline. It still gets all four cells,
            // three of them empty, so that the column indices used for sorting fit this row too.
            if (l.test)
                o << "<td class=\"num\"" << dataValue(l.test->statistic) << ">" << fixed(l.test->statistic, 3)
                  << "</td><td class=\"num\"" << dataValue(l.test->degreesOfFreedom) << ">" << fixed(l.test->degreesOfFreedom, 1)
                  << "</td><td class=\"num\"" << dataValue(l.test->p) << ">" << pText(l.test->p) << "</td><td>"
                  << ARBO_ComparisonReport::markName(l.mark) << markSpan(l.mark) << "</td>";
            else
                o << "<td class=\"num\"></td><td class=\"num\"></td><td class=\"num\"></td><td class=\"baseline\">baseline</td>";
            o << "</tr>\n";
        }
        o << "</tbody></table></div>\n<div class=\"figures\">\n";
        const std::string prefix = anchor(d.name);
        if (f != folds.end()) {
            const int bw = 480, bh = 320;
            const std::string boxes = ARBO_Figure::svg(bw, bh, [&](cairo_t* cr) {
                ARBO_Charts::accuracyBoxes(cr, bw, bh, d.name + ": fold accuracies", f->learners);
            });
            o << figure(boxes, prefix + "-boxes", d.name + ": accuracy of the fold runs", describeBoxes(f->learners),
                        "Box plots of the accuracy of every fold run: median, quartiles, whiskers to the furthest run within "
                        "1.5 IQR, runs beyond as dots, the mean as a diamond.",
                        "boxes");
            // This picture is made even if no learner has tree sizes; its description then says
            // that none grows trees.
            const std::string sizes = ARBO_Figure::svg(bw, bh, [&](cairo_t* cr) {
                ARBO_Charts::accuracyAgainstSize(cr, bw, bh, d.name + ": accuracy against tree size", f->learners);
            });
            o << figure(sizes, prefix + "-sizes", d.name + ": accuracy against tree size", describeSizes(f->learners),
                        "Every fold run of the learners that grow trees as a small mark, the learner's mean as a large one.",
                        "sizes");
        }
        for (const auto& curve : in.curves) {
            // Comparing addresses, not names, puts each curve under exactly one data set, the
            // first that findDataset matches, even if a name and a key happen to be alike.
            if (findDataset(c, curve.dataset) != &d) continue;
            const int cw = 560, ch = 520;
            const std::string title = curve.title.empty() ? d.name + ": evolution" : curve.title;
            const std::string svg = ARBO_Figure::svg(cw, ch, [&](cairo_t* cr) {
                ARBO_Charts::generationCurves(cr, cw, ch, title, curve.runs);
            });
            // figure writes captions as HTML, so the one from the input is escaped here, while the
            // built-in sentence needs no escaping. The title is handed over plain, as figure
            // escapes it.
            o << figure(svg, prefix + "-curves-" + std::to_string(++curveNumber), title,
                        describeCurves(curve.runs),
                        curve.caption.empty() ? std::string("Best and average fitness, tree size and training rows "
                                                            "classified right per generation.")
                                              : esc(curve.caption),
                        "curves");
        }
        for (const auto& tree : in.trees) {
            if (findDataset(c, tree.dataset) != &d) continue;
            const std::string id = prefix + "-tree-" + std::to_string(++treeNumber);
            // One run of Graphviz per tree. A failure throws out of html, so a page is never
            // returned with a tree left out.
            const std::string svg = dotToSvg(tree.dot);
            // Written by hand instead of through figure, because the picture sits in a box of its
            // own that scrolls, with the caption outside it. The ids follow the same pattern.
            o << "<figure id=\"" << id << "\" class=\"figure tree\">\n<div class=\"treebox\">"
              << inlineSvg(svg, id + "-svg", d.name + ": an evolved tree",
                           "A decision tree for " + d.name + ", drawn by Graphviz: test nodes name an attribute, the edges "
                           "its values, the leaves a class.")
              << "</div>\n<figcaption><strong>" << esc(d.name) << ": an evolved tree.</strong> "
              << (tree.caption.empty() ? std::string("Drawn by Graphviz.") : esc(tree.caption)) << "</figcaption>\n</figure>\n";
        }
        o << "</div>\n</section>\n";
    }
    // The script stands at the end of the body because it runs as soon as it is read and looks for
    // the tables at once; in the head it would find none.
    o << "</main>\n<footer><p>Made by " << esc(in.generator)
      << ". Tests: the corrected resampled t-test (Nadeau and Bengio 2003), Friedman, Iman&ndash;Davenport, Nemenyi and "
         "Wilcoxon&ndash;Holm (Dem&scaron;ar 2006).</p></footer>\n<script>"
      << kScript << "</script>\n</body>\n</html>\n";
    return o.str();
}
