#include "plot/ARBO_Charts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>

namespace {

struct Colour {
    double r, g, b;
};
constexpr Colour kBest{0.80, 0.16, 0.16};
constexpr Colour kAverage{0.12, 0.42, 0.70};
constexpr Colour kInk{0.15, 0.15, 0.15};
constexpr Colour kGrid{0.88, 0.88, 0.88};

void colour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void font(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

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
    cairo_move_to(cr, x - align * textWidth(cr, s), y + (f.ascent - f.descent) / 2.0);
    cairo_show_text(cr, s.c_str());
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

std::string fixed(double v, int decimals) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
    return buffer;
}

// Round-number ticks covering [lo, hi]: 1, 2 or 5 times a power of ten apart.
struct Scale {
    double lo, hi, step;
    int decimals;
    std::vector<double> ticks() const {
        std::vector<double> t;
        for (double v = lo; v <= hi + step * 1e-9; v += step) t.push_back(v);
        return t;
    }
};

Scale niceScale(double lo, double hi, int target) {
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
    Scale s{std::floor(lo / step + 1e-9) * step, std::ceil(hi / step - 1e-9) * step, step,
            std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)))};
    return s;
}

struct Series {
    std::string label;
    Colour c;
    std::function<double(const ARBO_GenerationPoint&)> value, spread;  // spread: a band of ± it, or none
};

struct Panel {
    double x0, y0, x1, y1;
};

void drawPanel(cairo_t* cr, const Panel& p, const Scale& xs, const std::string& title, const std::string& unit,
               const std::vector<std::vector<ARBO_GenerationPoint>>& runs, const std::vector<Series>& series,
               bool xLabels) {
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& run : runs)
        for (const auto& g : run)
            for (const auto& s : series) {
                const double v = s.value(g), d = s.spread ? s.spread(g) : 0.0;
                lo = std::min(lo, v - d);
                hi = std::max(hi, v + d);
            }
    const Scale ys = niceScale(lo, hi, 5);
    const auto X = [&](double v) { return p.x0 + (v - xs.lo) / (xs.hi - xs.lo) * (p.x1 - p.x0); };
    const auto Y = [&](double v) { return p.y1 - (v - ys.lo) / (ys.hi - ys.lo) * (p.y1 - p.y0); };

    cairo_set_line_width(cr, 1.0);
    font(cr, 11);
    for (double t : ys.ticks()) {
        colour(cr, kGrid);
        line(cr, p.x0, Y(t), p.x1, Y(t));
        colour(cr, kInk);
        line(cr, p.x0 - 4, Y(t), p.x0, Y(t));
        text(cr, p.x0 - 7, Y(t), fixed(t, ys.decimals), 1.0);
    }
    for (double t : xs.ticks()) {
        colour(cr, kInk);
        line(cr, X(t), p.y1, X(t), p.y1 + 4);
        if (xLabels) text(cr, X(t), p.y1 + 14, fixed(t, xs.decimals), 0.5);
    }
    colour(cr, kInk);
    cairo_rectangle(cr, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_rectangle(cr, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    cairo_clip(cr);
    for (const auto& s : series)
        for (const auto& run : runs) {
            if (s.spread) {
                cairo_new_path(cr);
                for (std::size_t i = 0; i < run.size(); ++i) cairo_line_to(cr, X(run[i].generation), Y(s.value(run[i]) + s.spread(run[i])));
                for (std::size_t i = run.size(); i-- > 0;) cairo_line_to(cr, X(run[i].generation), Y(s.value(run[i]) - s.spread(run[i])));
                cairo_close_path(cr);
                colour(cr, s.c, 0.18);
                cairo_fill(cr);
            }
            cairo_new_path(cr);
            if (run.size() == 1) continue;  // a marker, below
            for (const auto& g : run) cairo_line_to(cr, X(g.generation), Y(s.value(g)));
            colour(cr, s.c);
            cairo_set_line_width(cr, 1.8);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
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

    // Title and unit on the left above the panel, the legend on the right.
    colour(cr, kInk);
    font(cr, 12, true);
    text(cr, p.x0, p.y0 - 10, title);
    const double titleEnd = p.x0 + textWidth(cr, title);
    font(cr, 11);
    text(cr, titleEnd + 6, p.y0 - 10, "(" + unit + ")");
    double x = p.x1;
    for (auto it = series.rbegin(); it != series.rend(); ++it) {
        const std::string label = it->label + (it->spread ? " \xC2\xB1 SD" : "");
        x -= textWidth(cr, label);
        colour(cr, kInk);
        text(cr, x, p.y0 - 10, label);
        colour(cr, it->c);
        cairo_set_line_width(cr, 2.5);
        line(cr, x - 22, p.y0 - 10, x - 5, p.y0 - 10);
        x -= 36;
    }
}

}  // namespace

void ARBO_Charts::generationCurves(cairo_t* cr, double width, double height, const std::string& title,
                                   const std::vector<std::vector<ARBO_GenerationPoint>>& runs) {
    double last = 0;
    for (const auto& run : runs) last = std::max(last, run.back().generation);
    const Scale xs = niceScale(0, std::max(1.0, last), 8);

    const double left = 70, right = width - 20, top = 58, bottom = height - 48, gap = 50;
    const double panelHeight = std::max(20.0, (bottom - top - 2 * gap) / 3);
    colour(cr, kInk);
    font(cr, 14, true);
    text(cr, width / 2, 18, title, 0.5);

    using G = ARBO_GenerationPoint;
    const std::vector<std::vector<Series>> panels = {
        {{"best", kBest, [](const G& g) { return g.bestFitness; }, nullptr},
         {"average", kAverage, [](const G& g) { return g.averageFitness; }, [](const G& g) { return g.fitnessSD; }}},
        {{"best", kBest, [](const G& g) { return g.bestSize; }, nullptr},
         {"average", kAverage, [](const G& g) { return g.averageSize; }, [](const G& g) { return g.sizeSD; }}},
        {{"best", kBest, [](const G& g) { return g.bestAccuracy; }, nullptr},
         {"average", kAverage, [](const G& g) { return g.averageAccuracy; }, [](const G& g) { return g.accuracySD; }}},
    };
    const char* titles[] = {"Fitness", "Tree size", "Training accuracy"};
    const char* units[] = {"accuracy less size penalty", "nodes", "training rows classified right"};
    for (int i = 0; i < 3; ++i) {
        const double y0 = top + i * (panelHeight + gap);
        drawPanel(cr, {left, y0, right, y0 + panelHeight}, xs, titles[i], units[i], runs, panels[static_cast<std::size_t>(i)], true);
    }
    colour(cr, kInk);
    font(cr, 12);
    text(cr, (left + right) / 2, height - 14, "generation", 0.5);
}

int ARBO_Charts::criticalDifferenceHeight(std::size_t learners, std::size_t groups) {
    return static_cast<int>(70 + 7 * groups + 16 + 22 * ((learners + 1) / 2) + 10);
}

void ARBO_Charts::criticalDifference(cairo_t* cr, double width, double height, const std::vector<std::string>& names,
                                     const std::vector<double>& ranks, double cd,
                                     const std::vector<std::vector<std::size_t>>& groups) {
    const std::size_t k = names.size();
    if (k == 0) return;
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    const auto label = [&](std::size_t i) { return names[i] + " (" + fixed(ranks[i], 2) + ")"; };

    font(cr, 12);
    double labelWidth = 0;
    for (std::size_t i = 0; i < k; ++i) labelWidth = std::max(labelWidth, textWidth(cr, label(i)));
    const double margin = std::min(labelWidth + 24, width * 0.36);
    const double left = margin, right = width - margin;
    const double hiRank = std::max(2.0, static_cast<double>(k));
    const auto X = [&](double r) { return left + (r - 1.0) / (hiRank - 1.0) * (right - left); };
    const double axis = 70;

    colour(cr, kInk);
    cairo_set_line_width(cr, 1.2);
    line(cr, left, axis, right, axis);
    font(cr, 11);
    for (int r = 1; r <= static_cast<int>(hiRank); ++r) {
        line(cr, X(r), axis - 7, X(r), axis);
        text(cr, X(r), axis - 15, std::to_string(r), 0.5);
        if (r < static_cast<int>(hiRank)) line(cr, X(r + 0.5), axis - 3.5, X(r + 0.5), axis);
    }
    // The critical difference as a length on the axis's scale.
    const double cdEnd = X(std::min(hiRank, 1.0 + cd));
    cairo_set_line_width(cr, 1.5);
    line(cr, X(1), 22, cdEnd, 22);
    line(cr, X(1), 17, X(1), 27);
    line(cr, cdEnd, 17, cdEnd, 27);
    font(cr, 11);
    text(cr, cdEnd + 6, 22, "CD = " + fixed(cd, 3));

    // Groups: thick bars under the axis, one level each.
    cairo_set_line_width(cr, 3.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i : groups[g]) {
            lo = std::min(lo, ranks[i]);
            hi = std::max(hi, ranks[i]);
        }
        const double y = axis + 10 + 7.0 * static_cast<double>(g);
        line(cr, X(lo) - 3, y, X(hi) + 3, y);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

    const std::size_t half = (k + 1) / 2;
    const double first = axis + 10 + 7.0 * static_cast<double>(groups.size()) + 16;
    const double step = std::min(22.0, (height - 10 - first) / std::max<double>(1.0, static_cast<double>(half - 1)));
    cairo_set_line_width(cr, 1.0);
    font(cr, 12);
    for (std::size_t n = 0; n < k; ++n) {
        const bool onLeft = n < half;
        const std::size_t i = order[n];
        // Left: the best on the top line; right: the worst on the top line, so no lines cross.
        const double y = first + step * static_cast<double>(onLeft ? n : k - 1 - n);
        const double x = X(ranks[i]);
        colour(cr, kInk);
        cairo_new_path(cr);
        cairo_move_to(cr, x, axis);
        cairo_line_to(cr, x, y);
        cairo_line_to(cr, onLeft ? left - 10 : right + 10, y);
        cairo_stroke(cr);
        text(cr, onLeft ? left - 14 : right + 14, y, label(i), onLeft ? 1.0 : 0.0);
    }
}
