#include "GraphView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kLeftMargin = 12.0;
constexpr double kTopMargin = 20.0;  // height + 30 - 50
constexpr double kWidthLoss = 24.0;  // width - 20 - 4
constexpr int kBorderWidth = 2;
constexpr double kLineWidth = 3.0;

float largestValue(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& c) {
    float m = a.front();
    for (const auto* series : {&a, &b, &c}) {
        for (float v : *series) m = std::max(m, v);
    }
    return m;
}

}  // namespace

GraphView::GraphView(QWidget* parent)
    : QWidget(parent),
      color1(QColor::fromRgbF(0.0f, 128.0f / 255.0f, 0.0f, 1.0f)),
      color2(QColor::fromRgbF(204.0f / 255.0f, 112.0f / 255.0f, 35.0f / 255.0f, 1.0f)),
      color3(QColor::fromRgbF(78.0f / 255.0f, 52.0f / 255.0f, 171.0f / 255.0f, 1.0f)) {
    // Every pixel is painted here, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GraphView::clearSeries() {
    graphPoints1.clear();
    graphPoints2.clear();
    graphPoints3.clear();
}

void GraphView::paintAll(QPainter& painter, const QSize& canvas) const {
    const QRect bounds(QPoint(0, 0), canvas);
    painter.fillRect(bounds, Qt::white);
    drawGraph(painter, canvas);
    // The border lies inside the bounds and over the lines, as a layer border does.
    const int w = canvas.width();
    const int h = canvas.height();
    const int bw = std::min({kBorderWidth, w, h});
    painter.fillRect(QRect(0, 0, w, bw), Qt::black);
    painter.fillRect(QRect(0, h - bw, w, bw), Qt::black);
    painter.fillRect(QRect(0, 0, bw, h), Qt::black);
    painter.fillRect(QRect(w - bw, 0, bw, h), Qt::black);
}

void GraphView::drawGraph(QPainter& painter, const QSize& canvas) const {
    if (graphPoints1.size() < 2 || graphPoints2.size() < 2 || graphPoints3.size() < 3) return;

    const double height = canvas.height();
    const double H = height - kTopMargin;
    const double W = canvas.width() - kWidthLoss;
    const float M = largestValue(graphPoints1, graphPoints2, graphPoints3);
    // No useful scale without a positive maximum.
    if (!(M > 0.0f) || !std::isfinite(M)) return;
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

QImage GraphView::renderImage(const QSize& canvas) const {
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAll(painter, canvas);
    return image;
}

QSize GraphView::sizeHint() const { return {520, 220}; }

QSize GraphView::minimumSizeHint() const { return {200, 100}; }

void GraphView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintAll(painter, size());
}
