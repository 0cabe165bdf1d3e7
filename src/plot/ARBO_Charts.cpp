/*
 * Draws four charts on a cairo context given by the caller: curves over generations, a critical
 * difference diagram, box plots of accuracy, and accuracy against tree size. Each drawing function
 * first measures its texts to fix margins, then builds a round-number Scale, maps values to
 * positions and draws from back to front. The helpers work on the context's current font, colour,
 * line width and path, so a font must be set before anything is measured and again before it is
 * drawn. Every text drawn through text() is also recorded with its box in a per-thread list when
 * the caller passes one.
 */
#include "plot/ARBO_Charts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <optional>

namespace {

// Components run from 0 to 1, as cairo takes them; paletteHex() scales them to 255.
struct Colour {
    double r, g, b;
};
// Okabe and Ito (2008), "Color Universal Design": told apart with every common colour-vision
// deficiency. Yellow last: it is faint on white.
constexpr Colour kPalette[] = {{0.000, 0.447, 0.698}, {0.835, 0.369, 0.000}, {0.000, 0.620, 0.451},
                               {0.800, 0.475, 0.655}, {0.337, 0.706, 0.914}, {0.902, 0.624, 0.000},
                               {0.000, 0.000, 0.000}, {0.941, 0.894, 0.259}};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];
constexpr Colour kBest = kPalette[1];     // vermillion
constexpr Colour kAverage = kPalette[0];  // blue
constexpr Colour kInk{0.15, 0.15, 0.15};
constexpr Colour kGrid{0.88, 0.88, 0.88};

// Where the texts drawn go, while a public drawing function runs on this thread.
thread_local std::vector<ARBO_TextBox>* tTexts = nullptr;
// Sets the list for the length of one public drawing call and clears it on every way out,
// exceptions included, so no pointer to a caller's vector is left behind. It clears rather than
// restores, so one public drawing function must not call another, or the outer one would stop
// recording.
struct RecordTexts {
    explicit RecordTexts(std::vector<ARBO_TextBox>* texts) { tTexts = texts; }
    ~RecordTexts() { tTexts = nullptr; }
    RecordTexts(const RecordTexts&) = delete;
    RecordTexts& operator=(const RecordTexts&) = delete;
};

void colour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void font(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measured with the font now set on the context. The advance is used rather than the ink width, so
// that spaces at the ends count and texts can be placed one after another.
double textWidth(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

// Text placed by its anchor: align 0 left, 0.5 centre, 1 right; the baseline at y + size/3 so that
// y is the middle of the line.
void text(cairo_t* cr, double x, double y, const std::string& s, double align = 0.0) {
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    const double w = textWidth(cr, s);
    cairo_move_to(cr, x - align * w, y + (f.ascent - f.descent) / 2.0);
    cairo_show_text(cr, s.c_str());
    // The corners are converted to device coordinates, so a recorded box does not depend on the
    // translation in force when the text was drawn.
    if (tTexts != nullptr) {
        // The box of the glyphs' ink height (ascent of capitals, descent of g and p).
        double ux = x - align * w, uy = y, ux1 = ux + w, uy1 = y;
        cairo_user_to_device(cr, &ux, &uy);
        cairo_user_to_device(cr, &ux1, &uy1);
        const double half = (f.ascent + f.descent) / 2.0 * 0.8;
        tTexts->push_back({std::min(ux, ux1), uy - half, std::max(ux, ux1), uy + half, s});
    }
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

std::string fixed(double v, int decimals) {
    char buffer[48];
    // A tick that should be zero can come out as something like -1e-17 after repeated adding; it
    // is set to 0 so that the label is not "-0".
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
    return buffer;
}

// Round-number ticks covering [lo, hi]: 1, 2 or 5 times a power of ten apart.
struct Scale {
    double lo, hi, step;
    int decimals;
    std::vector<double> ticks() const {
        std::vector<double> t;
        // Repeated adding gathers rounding error, so the end is widened by a billionth of a step;
        // without it the last tick could be lost.
        for (double v = lo; v <= hi + step * 1e-9; v += step) t.push_back(v);
        return t;
    }
};

// Widens [lo, hi] to whole steps, with a step that gives about `target` intervals. For 0.62 to
// 0.91 and target 5 the rough step is 0.058 and the power 0.01; 5 x 0.01 is too small, so the step
// is 0.1, the scale runs from 0.6 to 1.0 and its labels have one decimal.
Scale niceScale(double lo, double hi, int target) {
    // Equal ends would give a step of zero, so room is made on both sides: a flat 100 becomes 90
    // to 110, a flat 0.5 becomes -0.5 to 1.5.
    if (!(hi > lo)) {
        const double pad = std::max(1.0, std::fabs(lo) * 0.1);
        lo -= pad;
        hi += pad;
    }
    const double rough = (hi - lo) / target;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough) {
            step = m * power;
            break;
        }
    // The 1e-9 keeps an end that already lies on a step from being pushed a whole step further by
    // rounding.
    Scale s{std::floor(lo / step + 1e-9) * step, std::ceil(hi / step - 1e-9) * step, step,
            std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)))};
    return s;
}

// One curve of a panel, given as functions that read its value and spread from a point, so that
// drawPanel() needs no knowledge of which measure it draws. An empty spread function means no
// band.
struct Series {
    std::string label;
    Colour c;
    std::function<double(const ARBO_GenerationPoint&)> value, spread;  // spread: a band of ± it, or none
    std::vector<double> dashes;                                          // none: solid
};

// y grows downwards, as in cairo: y0 is the top edge and y1 the bottom.
struct Panel {
    double x0, y0, x1, y1;
};

// Strokes the path already built on the context and uses it up. The dash pattern is taken off
// again, because it would otherwise carry over to the axes and frames drawn later; the colour and
// line width stay set.
void stroke(cairo_t* cr, Colour c, double widthPt, const std::vector<double>& dashes) {
    colour(cr, c);
    cairo_set_line_width(cr, widthPt);
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Title and unit on the left above the panel; the unit in smaller type, or left out, where the
// panel is too narrow for both.
void panelTitle(cairo_t* cr, const Panel& p, const std::string& title, const std::string& unit) {
    colour(cr, kInk);
    font(cr, 11.5, true);
    text(cr, p.x0, p.y0 - 10, title);
    // The end of the title is measured while the bold font is still set; the loop below changes
    // the font.
    const double titleEnd = p.x0 + textWidth(cr, title);
    for (double size = 10.5; size >= 8.0; size -= 0.5) {
        font(cr, size);
        if (titleEnd + 6 + textWidth(cr, "(" + unit + ")") <= p.x1) {
            text(cr, titleEnd + 6, p.y0 - 10, "(" + unit + ")");
            return;
        }
    }
}

// Draws one panel for all runs on a shared x scale. The y scale comes from the widest reach of
// value and band over every run and series, so that curves of different runs can be compared. Grid
// and frame come first, then bands and curves clipped to the panel, then single points and the
// title.
void drawPanel(cairo_t* cr, const Panel& p, const Scale& xs, const std::string& title, const std::string& unit,
               const std::vector<std::vector<ARBO_GenerationPoint>>& runs, const std::vector<Series>& series,
               std::optional<double> ceiling) {
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& run : runs)
        for (const auto& g : run)
            for (const auto& s : series) {
                const double v = s.value(g), d = s.spread ? s.spread(g) : 0.0;
                lo = std::min(lo, v - d);
                hi = std::max(hi, v + d);
            }
    // A band past what the value can be (fitness above 1) is cut at the bound.
    if (ceiling) {
        hi = std::min(hi, *ceiling);
        // Keeps lo from ending above hi when all the data lie over the ceiling.
        lo = std::min(lo, hi);
    }
    // One tick for about 18 units of height, held between 2 and 5: a panel 60 units high aims at 3
    // intervals.
    Scale ys = niceScale(lo, hi, std::max(2, std::min(5, static_cast<int>((p.y1 - p.y0) / 18))));
    // Rounding up can carry the scale past the bound again. If every value is 1, niceScale() gives
    // 0 to 2 in steps of 0.5, and the cut leaves ticks at 0, 0.5 and 1.
    if (ceiling && ys.hi > *ceiling) ys.hi = *ceiling;
    const auto X = [&](double v) { return p.x0 + (v - xs.lo) / (xs.hi - xs.lo) * (p.x1 - p.x0); };
    // Measured up from the bottom edge, since larger values must have smaller y.
    const auto Y = [&](double v) { return p.y1 - (v - ys.lo) / (ys.hi - ys.lo) * (p.y1 - p.y0); };

    cairo_set_line_width(cr, 1.0);
    font(cr, 10);
    for (double t : ys.ticks()) {
        if (t > ys.hi + ys.step * 1e-9) continue;
        colour(cr, kGrid);
        line(cr, p.x0, Y(t), p.x1, Y(t));
        colour(cr, kInk);
        line(cr, p.x0 - 4, Y(t), p.x0, Y(t));
        text(cr, p.x0 - 7, Y(t), fixed(t, ys.decimals), 1.0);
    }
    for (double t : xs.ticks()) {
        colour(cr, kInk);
        line(cr, X(t), p.y1, X(t), p.y1 + 4);
        text(cr, X(t), p.y1 + 13, fixed(t, xs.decimals), 0.5);
    }
    colour(cr, kInk);
    cairo_rectangle(cr, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    cairo_stroke(cr);

    // The clip cuts off the bands and line ends that pass the frame; restoring ends it and also
    // brings back the line cap and width set before.
    cairo_save(cr);
    cairo_rectangle(cr, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    cairo_clip(cr);
    for (const auto& s : series)
        for (const auto& run : runs) {
            if (s.spread) {
                cairo_new_path(cr);
                // The band is one closed shape: along its upper edge from left to right, then back
                // along the lower edge. The second loop tests before it decrements, so the
                // unsigned index reaches 0 without wrapping.
                for (std::size_t i = 0; i < run.size(); ++i) cairo_line_to(cr, X(run[i].generation), Y(s.value(run[i]) + s.spread(run[i])));
                for (std::size_t i = run.size(); i-- > 0;) cairo_line_to(cr, X(run[i].generation), Y(s.value(run[i]) - s.spread(run[i])));
                cairo_close_path(cr);
                colour(cr, s.c, 0.18);
                cairo_fill(cr);
            }
            cairo_new_path(cr);
            if (run.size() == 1) continue;  // a marker, below
            for (const auto& g : run) cairo_line_to(cr, X(g.generation), Y(s.value(g)));
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            stroke(cr, s.c, 1.8, s.dashes);
        }
    cairo_restore(cr);
    // One generation has no line to draw: a marker shows the point, whole even on the frame.
    for (const auto& s : series)
        for (const auto& run : runs)
            if (run.size() == 1) {
                colour(cr, s.c);
                cairo_new_path(cr);
                cairo_arc(cr, X(run.front().generation), Y(s.value(run.front())), 4.0, 0, 2 * M_PI);
                cairo_fill(cr);
            }
    panelTitle(cr, p, title, unit);
}

// Ticks of the integers 1 … hi, every `step`-th one labelled.
int tickStep(double pixelsPerUnit, double labelWidth) {
    // Takes the smallest step that leaves 6 units between labels. At 8 units per integer and
    // labels 12 wide, 18 are needed: steps of 1 and 2 give 8 and 16, so every fifth is labelled.
    for (int step : {1, 2, 5, 10, 20, 50, 100})
        if (step * pixelsPerUnit >= labelWidth + 6) return step;
    return 100;
}

// A label cut to `width` with an ellipsis.
std::string shortened(cairo_t* cr, const std::string& s, double width) {
    if (textWidth(cr, s) <= width) return s;
    std::string cut = s;
    while (!cut.empty() && textWidth(cr, cut + "\xE2\x80\xA6") > width) {
        // Removes a character at a time. In UTF-8 the bytes after the first have the form 10xxxxxx
        // and the first byte of a longer character 11xxxxxx; both kinds are taken off the end, so
        // that no half character is left before the ellipsis. If nothing fits, the ellipsis stands
        // alone.
        cut.pop_back();
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();  // UTF-8
        if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0xC0) cut.pop_back();
    }
    return cut + "\xE2\x80\xA6";
}

// Markers told apart without colour.
void marker(cairo_t* cr, std::size_t shape, double x, double y, double r) {
    // Only builds the path; the caller sets the colour and then fills or strokes. Shapes repeat
    // after five, in the order circle, square, triangle up, diamond, triangle down.
    cairo_new_path(cr);
    switch (shape % 5) {
    case 0: cairo_arc(cr, x, y, r, 0, 2 * M_PI); break;
    case 1: cairo_rectangle(cr, x - r * 0.9, y - r * 0.9, 1.8 * r, 1.8 * r); break;
    case 2:
        cairo_move_to(cr, x, y - 1.2 * r);
        cairo_line_to(cr, x + 1.1 * r, y + 0.8 * r);
        cairo_line_to(cr, x - 1.1 * r, y + 0.8 * r);
        cairo_close_path(cr);
        break;
    case 3:
        cairo_move_to(cr, x, y - 1.25 * r);
        cairo_line_to(cr, x + 1.25 * r, y);
        cairo_line_to(cr, x, y + 1.25 * r);
        cairo_line_to(cr, x - 1.25 * r, y);
        cairo_close_path(cr);
        break;
    default:
        cairo_move_to(cr, x, y + 1.2 * r);
        cairo_line_to(cr, x + 1.1 * r, y - 0.8 * r);
        cairo_line_to(cr, x - 1.1 * r, y - 0.8 * r);
        cairo_close_path(cr);
    }
}

// Takes the values by value and sorts its own copy, so they may come in any order. They must not
// be empty, since back() would then have nothing to return. For 1, 2, 3, 4 and q = 0.25, h is
// 0.75, and the result lies three quarters of the way from the first value to the second: 1.75.
double quantile(std::vector<double> sorted, double q) {
    // Type 7 (R's and NumPy's default): linear between the order statistics.
    std::sort(sorted.begin(), sorted.end());
    const double h = (static_cast<double>(sorted.size()) - 1.0) * q;
    const std::size_t i = static_cast<std::size_t>(std::floor(h));
    if (i + 1 >= sorted.size()) return sorted.back();
    return sorted[i] + (h - static_cast<double>(i)) * (sorted[i + 1] - sorted[i]);
}

}  // namespace

// Gives the colours of the charts to other users as text; index 0 is "#0072B2". The index wraps
// round, as it does for the learners' colours, and the buffer holds exactly seven characters and
// the terminating zero.
std::string ARBO_Charts::paletteHex(std::size_t i) {
    const Colour c = kPalette[i % kPaletteSize];
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", static_cast<unsigned>(std::lround(c.r * 255)),
                  static_cast<unsigned>(std::lround(c.g * 255)), static_cast<unsigned>(std::lround(c.b * 255)));
    return buffer;
}

void ARBO_Charts::generationCurves(cairo_t* cr, double width, double height, const std::string& title,
                                   const std::vector<std::vector<ARBO_GenerationPoint>>& runs,
                                   std::vector<ARBO_TextBox>* texts) {
    const RecordTexts record(texts);
    double last = 0;
    // Each run must hold at least one point, since back() of an empty vector is undefined. The
    // longest run sets the x axis for all.
    for (const auto& run : runs) last = std::max(last, run.back().generation);
    const double left = 62, right = width - 16;
    // At least 1 as the upper end, so that a run with only generation 0 still gets an axis with a
    // length.
    const Scale xs = niceScale(0, std::max(1.0, last), std::max(2, std::min(8, static_cast<int>((right - left) / 55))));

    // Title, one legend for the three panels, then the panels: every row of text its own band.
    colour(cr, kInk);
    font(cr, 13, true);
    text(cr, width / 2, 14, shortened(cr, title, width - 8), 0.5);
    const std::string bestLabel = "best", averageLabel = "average \xC2\xB1 SD";
    font(cr, 10.5);
    // Sample line, space and label for both entries, with 18 between them. The drawing below steps
    // by the same numbers, so a change here has to be made there too, or the legend is no longer
    // centred.
    const double legendWidth = 22 + 5 + textWidth(cr, bestLabel) + 18 + 22 + 5 + textWidth(cr, averageLabel);
    double x = (width - legendWidth) / 2;
    const double legendY = 33;
    cairo_new_path(cr);
    cairo_move_to(cr, x, legendY);
    cairo_line_to(cr, x + 22, legendY);
    stroke(cr, kBest, 2.5, {});
    colour(cr, kInk);
    text(cr, x + 27, legendY, bestLabel);
    x += 27 + textWidth(cr, bestLabel) + 18;
    cairo_rectangle(cr, x, legendY - 5, 22, 10);
    colour(cr, kAverage, 0.18);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, x, legendY);
    cairo_line_to(cr, x + 22, legendY);
    stroke(cr, kAverage, 2.5, {6, 3});
    colour(cr, kInk);
    text(cr, x + 27, legendY, averageLabel);

    const double top = 68, bottom = height - 40, gap = 44;
    // Three panels and the two gaps between them share the space. A picture 496 high has 456 - 68
    // - 88 = 300 left, so panels of 100 start at 68, 212 and 356. The floor of 20 keeps the panels
    // from turning upside down in a very low picture.
    const double panelHeight = std::max(20.0, (bottom - top - 2 * gap) / 3);
    using G = ARBO_GenerationPoint;
    const std::vector<double> dashed{6, 3};
    const std::vector<std::vector<Series>> panels = {
        {{"best", kBest, [](const G& g) { return g.bestFitness; }, nullptr, {}},
         {"average", kAverage, [](const G& g) { return g.averageFitness; }, [](const G& g) { return g.fitnessSD; }, dashed}},
        {{"best", kBest, [](const G& g) { return g.bestSize; }, nullptr, {}},
         {"average", kAverage, [](const G& g) { return g.averageSize; }, [](const G& g) { return g.sizeSD; }, dashed}},
        {{"best", kBest, [](const G& g) { return g.bestAccuracy; }, nullptr, {}},
         {"average", kAverage, [](const G& g) { return g.averageAccuracy; }, [](const G& g) { return g.accuracySD; }, dashed}},
    };
    const char* titles[] = {"Fitness", "Tree size", "Training accuracy"};
    const char* units[] = {"accuracy less size penalty, at most 1", "nodes", "count of training rows classified right"};
    for (int i = 0; i < 3; ++i) {
        const double y0 = top + i * (panelHeight + gap);
        // Only fitness has a ceiling; size and the count of right rows have no fixed upper bound
        // here.
        drawPanel(cr, {left, y0, right, y0 + panelHeight}, xs, titles[i], units[i], runs,
                  panels[static_cast<std::size_t>(i)], i == 0 ? std::optional<double>(1.0) : std::nullopt);
    }
    colour(cr, kInk);
    font(cr, 11);
    text(cr, (left + right) / 2, height - 12, "generation", 0.5);
}

int ARBO_Charts::criticalDifferenceHeight(std::size_t learners, std::size_t groups) {
    // Adds up the bands criticalDifference() draws: the axis part, 7 per group bar, and 20 per
    // label line on the fuller side. Five learners and two groups need 78 + 14 + 16 + 60 + 10 =
    // 178. The numbers have to follow that function's layout.
    return static_cast<int>(78 + 7 * groups + 16 + 20 * ((learners + 1) / 2) + 10);
}

void ARBO_Charts::criticalDifference(cairo_t* cr, double width, double height, const std::vector<std::string>& names,
                                     const std::vector<double>& ranks, double cd,
                                     const std::vector<std::vector<std::size_t>>& groups,
                                     std::vector<ARBO_TextBox>* texts) {
    const RecordTexts record(texts);
    const std::size_t k = names.size();
    if (k == 0) return;
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), 0);
    // `order` lists the learners' indices from the lowest rank, the best, to the highest; names,
    // ranks, labels and groups keep the caller's indices. `ranks` must have an entry for each
    // name. The stable sort leaves learners of equal rank in the order given.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    // The left side takes the odd one: of five learners, three stand left and two right.
    const std::size_t half = (k + 1) / 2;

    // The labels' fonts and margins from their measured widths: the best half on the left, the
    // rest on the right, each side as wide as its longest label and a stub of line. The axis
    // keeps at least 40% of the width.
    const double minAxis = 0.4 * width;
    double size = 12;
    std::vector<std::string> labels(k);
    double leftMargin = 0, rightMargin = 0;
    // Writes the labels and both margins for the font now set, and tells whether enough axis is
    // left. Each call starts the margins afresh, so the last call decides the layout. The 18
    // beyond the text holds the stub of line, the space before the label and a small border.
    const auto measure = [&](bool ranked, double limit) {
        leftMargin = rightMargin = 0;
        for (std::size_t n = 0; n < k; ++n) {
            const std::size_t i = order[n];
            std::string l = names[i] + (ranked ? " (" + fixed(ranks[i], 2) + ")" : "");
            if (limit > 0) l = shortened(cr, l, limit);
            labels[i] = l;
            (n < half ? leftMargin : rightMargin) = std::max(n < half ? leftMargin : rightMargin, textWidth(cr, l) + 18);
        }
        return width - leftMargin - rightMargin >= minAxis;
    };
    bool fits = false;
    for (bool ranked : {true, false}) {
        // Tries labels with ranks at all sizes from 12 down to 7 before it gives up the ranks and
        // starts again at 12.
        for (size = 12; size >= 7 && !fits; size -= 0.5) {
            font(cr, size);
            fits = measure(ranked, 0);
        }
        if (fits) {
            // The loop's decrement still runs after the size that fitted, so it is taken back
            // here; otherwise the labels would be drawn smaller than measured.
            size += 0.5;
            break;
        }
    }
    if (!fits) {
        size = 7;
        font(cr, size);
        // Last resort: names are cut so that both margins together leave the axis its minimum. At
        // a width of 500 the axis keeps 200, each margin gets 150 and each name 132.
        measure(false, (width - minAxis) / 2 - 18);
    }
    font(cr, size);
    const double left = std::max(leftMargin, 10.0), right = width - std::max(rightMargin, 10.0);
    // A single learner would make the axis zero ranks long and X() divide by zero, so it reaches
    // at least rank 2.
    const double hiRank = std::max(2.0, static_cast<double>(k));
    const auto X = [&](double r) { return left + (r - 1.0) / (hiRank - 1.0) * (right - left); };

    // Bands from the top: the axis title, the critical difference, the tick numbers, the axis.
    const double tickSize = std::min(11.0, size);
    const double titleY = 10, cdY = 28, tickY = 47, axis = 57;
    colour(cr, kInk);
    font(cr, tickSize);
    text(cr, (left + right) / 2, titleY, "average rank", 0.5);
    cairo_set_line_width(cr, 1.2);
    line(cr, left, axis, right, axis);
    // The highest rank has the most digits, so its width serves for all tick numbers.
    const int step = tickStep((right - left) / (hiRank - 1.0), textWidth(cr, std::to_string(static_cast<int>(hiRank))));
    for (int r = 1; r <= static_cast<int>(hiRank); ++r) {
        const bool labelled = (r - 1) % step == 0 || (r == static_cast<int>(hiRank) && step == 1);
        line(cr, X(r), axis - (labelled ? 6 : 3.5), X(r), axis);
        if (labelled) text(cr, X(r), tickY, std::to_string(r), 0.5);
        if (step == 1 && r < static_cast<int>(hiRank) && (right - left) / (hiRank - 1.0) >= 12)
            line(cr, X(r + 0.5), axis - 3, X(r + 0.5), axis);
    }
    // The critical difference as a length on the axis's scale, its value beside it (or over it
    // where the picture ends first).
    const double cdEnd = X(std::min(hiRank, 1.0 + cd));
    cairo_set_line_width(cr, 1.5);
    line(cr, X(1), cdY, cdEnd, cdY);
    line(cr, X(1), cdY - 4, X(1), cdY + 4);
    line(cr, cdEnd, cdY - 4, cdEnd, cdY + 4);
    const std::string cdText = "CD = " + fixed(cd, 3);
    if (cdEnd + 6 + textWidth(cr, cdText) <= width - 2) text(cr, cdEnd + 6, cdY, cdText);
    else if (textWidth(cr, cdText) + 8 <= X(1)) text(cr, X(1) - 6, cdY, cdText, 1.0);
    else text(cr, width - 2, cdY, cdText, 1.0);

    // Groups: thick bars under the axis, one level each.
    cairo_set_line_width(cr, 3.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i : groups[g]) {
            // Lowest and highest rank are searched for, so the members of a group may come in any
            // order.
            lo = std::min(lo, ranks[i]);
            hi = std::max(hi, ranks[i]);
        }
        const double y = axis + 10 + 7.0 * static_cast<double>(g);
        // The 3 units added at each end keep a bar visible even when the ranks of its members are
        // equal.
        line(cr, X(lo) - 3, y, X(hi) + 3, y);
    }
    // The round cap would lengthen the label lines that follow.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

    const double first = axis + 10 + 7.0 * static_cast<double>(groups.size()) + 14;
    // Label lines stand 20 apart, or closer when the picture is lower than
    // criticalDifferenceHeight() asks for. With one line per side the divisor would be 0, hence
    // the 1.
    const double step2 = std::min(20.0, (height - 8 - first) / std::max<double>(1.0, static_cast<double>(half - 1)));
    cairo_set_line_width(cr, 1.0);
    font(cr, size);
    for (std::size_t n = 0; n < k; ++n) {
        const bool onLeft = n < half;
        const std::size_t i = order[n];
        // Left: the best on the top line; right: the worst on the top line, so no lines cross.
        const double y = first + step2 * static_cast<double>(onLeft ? n : k - 1 - n);
        const double x = X(ranks[i]);
        colour(cr, kInk);
        cairo_new_path(cr);
        // From the learner's rank on the axis straight down to its label line, then outwards to 8
        // beyond the axis end; the label starts 3 further out.
        cairo_move_to(cr, x, axis);
        cairo_line_to(cr, x, y);
        cairo_line_to(cr, onLeft ? left - 8 : right + 8, y);
        cairo_stroke(cr);
        text(cr, onLeft ? left - 11 : right + 11, y, labels[i], onLeft ? 1.0 : 0.0);
    }
}

namespace {

// The frame of a chart of learners: title, y axis of accuracy in percent, plot area.
struct Frame {
    double x0, y0, x1, y1;
    Scale ys;
    double Y(double v) const { return y1 - (v - ys.lo) / (ys.hi - ys.lo) * (y1 - y0); }
};

// Draws title, grid, frame and axis title, and returns the plot area with its y scale, so that the
// charts place their data with the same mapping as the grid. The caller chooses the bottom margin,
// because what stands below the plot differs, and must set its own font again afterwards.
Frame accuracyFrame(cairo_t* cr, double width, double height, const std::string& title, double lo, double hi,
                    double bottomMargin) {
    colour(cr, kInk);
    font(cr, 12, true);
    text(cr, width / 2, 12, shortened(cr, title, width - 8), 0.5);
    Frame f{52, 30, width - 12, height - bottomMargin, niceScale(std::max(0.0, lo), std::min(100.0, hi), 5)};
    // Rounding or padding can pass 100 percent: if all accuracies are 100, the scale is 90 to 110
    // and is cut to end at 100.
    if (f.ys.hi > 100) f.ys.hi = 100;
    font(cr, 10);
    cairo_set_line_width(cr, 1.0);
    for (double t : f.ys.ticks()) {
        if (t > f.ys.hi + 1e-9) continue;
        colour(cr, kGrid);
        line(cr, f.x0, f.Y(t), f.x1, f.Y(t));
        colour(cr, kInk);
        line(cr, f.x0 - 4, f.Y(t), f.x0, f.Y(t));
        text(cr, f.x0 - 7, f.Y(t), fixed(t, f.ys.decimals), 1.0);
    }
    colour(cr, kInk);
    cairo_rectangle(cr, f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0);
    cairo_stroke(cr);
    // The y axis title, turned.
    cairo_save(cr);
    cairo_translate(cr, 12, (f.y0 + f.y1) / 2);
    cairo_rotate(cr, -M_PI / 2);
    font(cr, 10.5);
    text(cr, 0, 0, "accuracy (%)", 0.5);
    cairo_restore(cr);
    return f;
}

}  // namespace

void ARBO_Charts::accuracyBoxes(cairo_t* cr, double width, double height, const std::string& title,
                                const std::vector<ARBO_LearnerFolds>& learners, std::vector<ARBO_TextBox>* texts) {
    const RecordTexts record(texts);
    if (learners.empty()) return;
    double lo = 100, hi = 0;
    for (const auto& l : learners)
        for (double a : l.accuracy) {
            lo = std::min(lo, 100 * a);
            hi = std::max(hi, 100 * a);
        }
    // Learner names under their boxes, turned when they do not fit across.
    font(cr, 10);
    // The 64 is the sum of the side margins 52 and 12 in accuracyFrame(). The slot must be known
    // before the frame exists, since the names decide its bottom margin. At a width of 464 and
    // five learners a slot is 80, and names up to 76 wide stay level.
    const double slot = (width - 64) / static_cast<double>(learners.size());
    double longest = 0;
    for (const auto& l : learners) longest = std::max(longest, textWidth(cr, l.learner));
    const bool turned = longest > slot - 4;
    // Turned by 45 degrees, a name takes about 0.71 of its length in height; 0.72 and 14 leave a
    // little room. Names are cut at 35% of the picture's height, the same limit used when they are
    // drawn, so that they cannot squeeze out the plot.
    const double nameSpace = turned ? std::min(longest, height * 0.35) * 0.72 + 14 : 20;
    const Frame f = accuracyFrame(cr, width, height, title, lo, hi, nameSpace);
    const double w = (f.x1 - f.x0) / static_cast<double>(learners.size());
    for (std::size_t j = 0; j < learners.size(); ++j) {
        const auto& l = learners[j];
        const double cx = f.x0 + w * (static_cast<double>(j) + 0.5), half = std::min(18.0, w * 0.3);
        const Colour c = kPalette[j % kPaletteSize];
        std::vector<double> v;
        for (double a : l.accuracy) v.push_back(100 * a);
        if (!v.empty()) {
            const double q1 = quantile(v, 0.25), q2 = quantile(v, 0.5), q3 = quantile(v, 0.75), iqr = q3 - q1;
            // Whiskers start at the median and reach to the furthest values within 1.5 box heights
            // of the box. For 70, 80, 81, 82, 83 the box is 80 to 82 and the limits 77 and 85, so
            // the whiskers end at 80 and 83, and 70 is drawn as a point.
            double wLo = q2, wHi = q2;
            for (double x : v) {
                if (x >= q1 - 1.5 * iqr) wLo = std::min(wLo, x);
                if (x <= q3 + 1.5 * iqr) wHi = std::max(wHi, x);
            }
            cairo_set_line_width(cr, 1.2);
            colour(cr, kInk);
            line(cr, cx, f.Y(wLo), cx, f.Y(q1));
            line(cr, cx, f.Y(q3), cx, f.Y(wHi));
            line(cr, cx - half / 2, f.Y(wLo), cx + half / 2, f.Y(wLo));
            line(cr, cx - half / 2, f.Y(wHi), cx + half / 2, f.Y(wHi));
            // The upper quartile has the smaller y, so the rectangle starts there and its height
            // is not negative. The fill keeps the path for the outline stroked after it.
            cairo_rectangle(cr, cx - half, f.Y(q3), 2 * half, f.Y(q1) - f.Y(q3));
            colour(cr, c, 0.45);
            cairo_fill_preserve(cr);
            colour(cr, kInk);
            cairo_stroke(cr);
            cairo_set_line_width(cr, 2.2);
            line(cr, cx - half, f.Y(q2), cx + half, f.Y(q2));
            for (double x : v)
                if (x < wLo || x > wHi) {
                    marker(cr, 0, cx, f.Y(x), 2.2);
                    colour(cr, kInk);
                    cairo_fill(cr);
                }
            double mean = 0;
            for (double x : v) mean += x;
            mean /= static_cast<double>(v.size());
            // The mean is a white diamond, told apart from the median line and the round outliers,
            // and drawn last so that neither hides it.
            marker(cr, 3, cx, f.Y(mean), 3.2);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
            colour(cr, kInk);
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
        }
        colour(cr, kInk);
        font(cr, 10);
        if (turned) {
            cairo_save(cr);
            cairo_translate(cr, cx, f.y1 + 6);
            cairo_rotate(cr, -M_PI / 4);
            // Anchored at its right end, so the name finishes under its box and runs down to the
            // left.
            text(cr, 0, 0, shortened(cr, l.learner, std::min(longest, height * 0.35)), 1.0);
            cairo_restore(cr);
        } else {
            text(cr, cx, f.y1 + 11, l.learner, 0.5);
        }
    }
}

void ARBO_Charts::accuracyAgainstSize(cairo_t* cr, double width, double height, const std::string& title,
                                      const std::vector<ARBO_LearnerFolds>& learners, std::vector<ARBO_TextBox>* texts) {
    const RecordTexts record(texts);
    std::vector<std::size_t> trees;
    double lo = 100, hi = 0, most = 1;
    for (std::size_t j = 0; j < learners.size(); ++j) {
        const auto& l = learners[j];
        // A learner is drawn only with one tree size for each accuracy, since the two are paired
        // by index. `trees` keeps the index in the full list, so a learner skipped here does not
        // shift the colours of the others, and they match those of accuracyBoxes() for the same
        // list.
        if (l.treeSize.empty() || l.treeSize.size() != l.accuracy.size()) continue;
        trees.push_back(j);
        for (std::size_t i = 0; i < l.accuracy.size(); ++i) {
            lo = std::min(lo, 100 * l.accuracy[i]);
            hi = std::max(hi, 100 * l.accuracy[i]);
            most = std::max(most, l.treeSize[i]);
        }
    }
    // The legend: one row per learner below the plot, as many to a row as fit.
    font(cr, 10);
    std::vector<std::vector<std::size_t>> rows(1);
    double rowWidth = 0;
    for (std::size_t j : trees) {
        const double w = 16 + textWidth(cr, learners[j].learner) + 14;
        // A row never starts empty: a name wider than the picture takes the current row if that is
        // still free, instead of leaving a blank one above it.
        if (rowWidth + w > width - 16 && !rows.back().empty()) {
            rows.emplace_back();
            rowWidth = 0;
        }
        rows.back().push_back(j);
        rowWidth += w;
    }
    // The rows have to be counted before the frame is drawn, because they are part of its bottom
    // margin; the other 40 hold the tick numbers and the axis title.
    const double legendHeight = 16.0 * static_cast<double>(rows.size());
    const Frame f = accuracyFrame(cr, width, height, title, lo, hi, 40 + legendHeight);
    const Scale xs = niceScale(0, most, std::max(2, std::min(8, static_cast<int>((f.x1 - f.x0) / 50))));
    const auto X = [&](double v) { return f.x0 + (v - xs.lo) / (xs.hi - xs.lo) * (f.x1 - f.x0); };
    font(cr, 10);
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    for (double t : xs.ticks()) {
        line(cr, X(t), f.y1, X(t), f.y1 + 4);
        text(cr, X(t), f.y1 + 12, fixed(t, xs.decimals), 0.5);
    }
    font(cr, 10.5);
    text(cr, (f.x0 + f.x1) / 2, f.y1 + 27, "tree size (nodes)", 0.5);
    if (trees.empty()) {
        font(cr, 11);
        text(cr, (f.x0 + f.x1) / 2, (f.y0 + f.y1) / 2, "no learner grows trees here", 0.5);
        return;
    }
    for (std::size_t n = 0; n < trees.size(); ++n) {
        const auto& l = learners[trees[n]];
        const Colour c = kPalette[trees[n] % kPaletteSize];
        double mx = 0, my = 0;
        for (std::size_t i = 0; i < l.accuracy.size(); ++i) {
            // Fold results are small and mostly transparent, so that points lying on one another
            // look darker.
            marker(cr, trees[n], X(l.treeSize[i]), f.Y(100 * l.accuracy[i]), 2.0);
            colour(cr, c, 0.35);
            cairo_fill(cr);
            mx += l.treeSize[i];
            my += 100 * l.accuracy[i];
        }
        mx /= static_cast<double>(l.accuracy.size());
        my /= static_cast<double>(l.accuracy.size());
        // The learner's mean, larger, opaque and outlined, is drawn over its own folds in the same
        // shape and colour.
        marker(cr, trees[n], X(mx), f.Y(my), 5.0);
        colour(cr, c);
        cairo_fill_preserve(cr);
        colour(cr, kInk);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }
    // The font of the row measurement is set again, as the axis title changed it; with another
    // size the rows would no longer fit as counted.
    font(cr, 10);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double x = 16;
        const double y = height - legendHeight + 16.0 * static_cast<double>(r) + 4;
        for (std::size_t j : rows[r]) {
            marker(cr, j, x + 5, y, 4.0);
            colour(cr, kPalette[j % kPaletteSize]);
            cairo_fill_preserve(cr);
            colour(cr, kInk);
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
            text(cr, x + 14, y, learners[j].learner);
            // The same advance as in the measurement above, so a row ends where it was planned to.
            x += 16 + textWidth(cr, learners[j].learner) + 14;
        }
    }
}
