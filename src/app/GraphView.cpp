/*
 * Draws up to three series of floats as line graphs, either in a bare style scaled to the largest
 * value or with axes, numbers, grid and legend. paintAll serves both the widget's paint event and
 * renderImage, and the axes flag picks the style there. With axes on, the grid and the lines each
 * work out the same rectangle from plotArea and the same range from valueScale, which is what
 * keeps them aligned. The length of the first series sets the horizontal spacing of all three.
 */
#include "GraphView.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace {

// The margins down to kWidthLoss and the 3-pixel line belong to the bare style; the kAxis values
// shape the plot area when axes are on.
constexpr double kLeftMargin = 12.0;
constexpr double kTopMargin = 20.0;  // height + 30 - 50
constexpr double kWidthLoss = 24.0;  // width - 20 - 4
constexpr int kBorderWidth = 2;
constexpr double kLineWidth = 3.0;

// Room for the axes' numbers and the generation axis' title.
constexpr double kAxisLeft = 54.0;
constexpr double kAxisRight = 22.0;
constexpr double kAxisTop = 12.0;
constexpr double kAxisBottom = 36.0;

// Needs a non-empty first series, which drawGraph checks beforehand. A NaN at the very front stays
// the result, and the caller then rejects it; a later NaN loses the comparison and is skipped.
float largestValue(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& c) {
    float m = a.front();
    for (const auto* series : {&a, &b, &c}) {
        for (float v : *series) m = std::max(m, v);
    }
    return m;
}

// 1, 2 or 5 times a power of ten, at least span / wanted.
double niceStep(double span, int wanted) {
    // Written as a negation so that NaN is caught along with zero and negative spans.
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    // For a span of 0.83 and 5 wanted steps, raw is 0.166 and power 0.1; 0.1 is too small, so the
    // result is 0.2.
    const double raw = span / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        if (f * power >= raw) return f * power;
    }
    // Reached only if rounding in the logarithm leaves raw slightly above ten times power.
    return 10.0 * power;
}

// Shows just the decimals the step needs: a step of 0.2 gives one, 0.05 gives two. The 1e-9 keeps
// a rounding error in the logarithm from adding a digit to steps such as 0.01.
QString tickText(double value, double step) {
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    // Ticks reached by repeated addition can miss zero by a tiny amount, which could otherwise
    // print as a negative zero.
    if (std::abs(value) < step * 1e-6) value = 0.0;
    return QString::number(value, 'f', std::clamp(decimals, 0, 6));
}

}  // namespace

GraphView::GraphView(QWidget* parent)
    : QWidget(parent),
      color1(QColor::fromRgb(0, 158, 115)),   // bluish green
      color2(QColor::fromRgb(230, 159, 0)),   // orange
      color3(QColor::fromRgb(0, 114, 178)) {  // blue
    // Every pixel is painted here, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Empties the values only; names, colours and visibility stay, and no repaint is requested here.
void GraphView::clearSeries() {
    graphPoints1.clear();
    graphPoints2.clear();
    graphPoints3.clear();
}

// Order matters: the background wipes everything, the legend covers the lines, and the border
// comes last. Sizes come from canvas rather than the widget, so an image can have its own
// dimensions. The legend flag has no effect in the bare style.
void GraphView::paintAll(QPainter& painter, const QSize& canvas, bool legend) const {
    const QRect bounds(QPoint(0, 0), canvas);
    painter.fillRect(bounds, Qt::white);
    if (axes) {
        drawAxes(painter, canvas);
        drawScaled(painter, canvas);
        if (legend) drawLegend(painter, canvas);
    } else {
        drawGraph(painter, canvas);
    }
    // The border lies inside the bounds and over the lines, as a layer border does.
    const int w = canvas.width();
    const int h = canvas.height();
    // A canvas thinner than the border gets a border no wider than itself.
    const int bw = std::min({kBorderWidth, w, h});
    painter.fillRect(QRect(0, 0, w, bw), Qt::black);
    painter.fillRect(QRect(0, h - bw, w, bw), Qt::black);
    painter.fillRect(QRect(0, 0, bw, h), Qt::black);
    painter.fillRect(QRect(w - bw, 0, bw, h), Qt::black);
}

void GraphView::drawGraph(QPainter& painter, const QSize& canvas) const {
    // The third series needs three points, the others two; until then only background and border
    // appear.
    if (graphPoints1.size() < 2 || graphPoints2.size() < 2 || graphPoints3.size() < 3) return;

    const double height = canvas.height();
    const double H = height - kTopMargin;
    const double W = canvas.width() - kWidthLoss;
    const float M = largestValue(graphPoints1, graphPoints2, graphPoints3);
    // No useful scale without a positive maximum.
    if (!(M > 0.0f) || !std::isfinite(M)) return;
    // With a canvas of 520 by 220 and five points, step is 496 / 4 = 124 and the last point lies
    // at x = 508. If the maximum is 0.8, a value of 0.4 lands at y = 220 - 0.4 * 200 / 0.8 = 120.
    const double step = W / static_cast<double>(graphPoints1.size() - 1);
    const double m = static_cast<double>(M);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const std::vector<float>* series[] = {&graphPoints1, &graphPoints2, &graphPoints3};
    const QColor* colors[] = {&color1, &color2, &color3};
    for (int k = 0; k < 3; ++k) {
        const std::vector<float>& v = *series[k];
        QPainterPath path;
        path.moveTo(kLeftMargin, height - static_cast<double>(v[0]) * H / m);
        for (std::size_t a = 1; a < v.size(); ++a) {
            path.lineTo(kLeftMargin + static_cast<double>(a) * step, height - static_cast<double>(v[a]) * H / m);
        }
        // Butt caps and mitred joins, the usual defaults of a stroked path.
        painter.setPen(QPen(*colors[k], kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPath(path);
    }
    painter.restore();
}

QRectF GraphView::plotArea(const QSize& canvas) const {
    if (!axes) return {0.0, 0.0, static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    // The lower bound of 1 keeps the area from turning empty or inverted on a tiny canvas.
    return {kAxisLeft, kAxisTop, std::max(1.0, canvas.width() - kAxisLeft - kAxisRight),
            std::max(1.0, canvas.height() - kAxisTop - kAxisBottom)};
}

std::array<double, 2> GraphView::valueRange() const {
    const auto [low, high, step] = valueScale();
    return {low, high};
}

// Returns low, high and tick step, with both ends on multiples of the step. Hidden series and
// non-finite values do not count, so hiding a series can rescale the graph.
std::array<double, 3> GraphView::valueScale() const {
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    const std::vector<float>* series[] = {&graphPoints1, &graphPoints2, &graphPoints3};
    for (int k = 0; k < 3; ++k) {
        if (!shown[static_cast<std::size_t>(k)]) continue;
        for (float v : *series[k]) {
            if (!std::isfinite(v)) continue;
            if (!any) low = high = v;
            low = std::min(low, static_cast<double>(v));
            high = std::max(high, static_cast<double>(v));
            any = true;
        }
    }
    low = std::min(low, 0.0);
    // With no data or only zeros, the range becomes 0 to 1, so later divisions by high - low stay
    // valid.
    if (!(high > low)) high = low + 1.0;
    const double step = niceStep(high - low, 5);
    // float values carry a little noise: 0.4f is not taken for a step above 0.4.
    return {std::floor(low / step + 1e-6) * step, std::ceil(high / step - 1e-6) * step, step};
}

void GraphView::drawAxes(QPainter& painter, const QSize& canvas) const {
    const QRectF area = plotArea(canvas);
    const auto [low, high, yStep] = valueScale();
    const QFontMetrics metrics(painter.font());

    painter.save();
    const QPen grid(QColor(225, 225, 225), 1.0);
    const QPen axis(QColor(60, 60, 60), 1.0);
    // Value axis: ticks, numbers and light grid lines.
    for (double v = low; v <= high + yStep * 1e-6; v += yStep) {
        const double y = area.bottom() - (v - low) / (high - low) * area.height();
        painter.setPen(grid);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(axis);
        painter.drawLine(QPointF(area.left() - 4, y), QPointF(area.left(), y));
        const QString text = tickText(v, yStep);
        painter.drawText(QRectF(2, y - metrics.height() / 2.0, area.left() - 8, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // Generation axis: the first point lies on the left edge, the last on the right one.
    const std::size_t points = std::max<std::size_t>(graphPoints1.size(), 2);
    // At least 1, because points is at least 2, so the division by span below is valid even
    // without data.
    const double span = static_cast<double>(points - 1);
    // Generations are whole numbers, so the step never falls below 1.
    const double xStep = std::max(1.0, niceStep(span, 6));
    // Ticks on round generation numbers.
    const double first = std::ceil(firstX / xStep) * xStep;
    // With firstX 37 and 101 points, the step is 20 and the ticks run 40, 60, 80, 100, 120; the
    // one at 40 sits 3% along the axis.
    for (double g = first; g - firstX <= span + 1e-9; g += xStep) {
        const double x = area.left() + (g - firstX) / span * area.width();
        painter.setPen(axis);
        painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 4));
        const QString text = QString::number(static_cast<long long>(g));
        painter.drawText(QRectF(x - 40, area.bottom() + 5, 80, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         text);
    }
    painter.setPen(axis);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());
    if (!xTitle.isEmpty()) {
        painter.drawText(QRectF(area.left(), canvas.height() - metrics.height() - 3, area.width(), metrics.height()),
                         Qt::AlignHCenter | Qt::AlignBottom, xTitle);
    }
    painter.restore();
}

void GraphView::drawScaled(QPainter& painter, const QSize& canvas) const {
    // Also protects the division by size - 1 below.
    if (graphPoints1.size() < 2) return;
    const QRectF area = plotArea(canvas);
    const auto [low, high] = valueRange();
    const double step = area.width() / static_cast<double>(graphPoints1.size() - 1);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // The two extra pixels keep lines along the edge at full width, while a series longer than the
    // first is cut off at the right.
    painter.setClipRect(area.adjusted(-2, -2, 2, 2));
    const std::vector<float>* series[] = {&graphPoints1, &graphPoints2, &graphPoints3};
    const QColor* colors[] = {&color1, &color2, &color3};
    for (int k = 0; k < 3; ++k) {
        const std::vector<float>& v = *series[k];
        if (!shown[static_cast<std::size_t>(k)] || v.size() < 2) continue;
        QPainterPath path;
        // Flips the axis, since y grows downwards on the canvas: low maps to the bottom edge and
        // high to the top.
        const auto y = [&](float value) {
            return area.bottom() - (static_cast<double>(value) - low) / (high - low) * area.height();
        };
        path.moveTo(area.left(), y(v[0]));
        for (std::size_t a = 1; a < v.size(); ++a) path.lineTo(area.left() + static_cast<double>(a) * step, y(v[a]));
        painter.setPen(QPen(*colors[k], 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.restore();
}

void GraphView::drawLegend(QPainter& painter, const QSize& canvas) const {
    const QRectF area = plotArea(canvas);
    const QFontMetrics metrics(painter.font());
    const QColor* colors[] = {&color1, &color2, &color3};
    painter.save();
    if (!title.isEmpty()) {
        const QFont plain = painter.font();
        QFont bold = plain;
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left() + 8, area.top() + 4, area.width() / 2, metrics.height() + 2),
                         Qt::AlignLeft | Qt::AlignVCenter, title);
        // The names below are measured with the plain font, so they must be drawn with it too.
        painter.setFont(plain);
    }
    double y = area.top() + 4;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!shown[k] || names[k].isEmpty()) continue;
        // The 26 pixels cover the 22 before the text, which hold the colour bar, and 4 after it.
        const double width = metrics.horizontalAdvance(names[k]) + 26.0;
        const QRectF box(area.right() - width - 4, y, width, metrics.height() + 2);
        painter.fillRect(box, QColor(255, 255, 255, 230));
        painter.fillRect(QRectF(box.left() + 2, box.center().y() - 2, 16, 4), *colors[k]);
        painter.setPen(Qt::black);
        painter.drawText(box.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, names[k]);
        // Advances only for entries drawn, so hidden or unnamed series leave no gap.
        y += box.height();
    }
    painter.restore();
}

// Takes the same path as the widget, so the picture follows the current series and flags at the
// requested size.
QImage GraphView::renderImage(const QSize& canvas, bool legend) const {
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAll(painter, canvas, legend);
    return image;
}

QSize GraphView::sizeHint() const { return {520, 220}; }

QSize GraphView::minimumSizeHint() const { return {200, 100}; }

// Repaints the whole widget whatever region the event names.
void GraphView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintAll(painter, size());
}
