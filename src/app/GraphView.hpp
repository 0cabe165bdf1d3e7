#pragma once
// Up to three series drawn as line graphs, scaled together, on white inside a black border. The
// widget only paints what it holds; its owner fills the series and asks for a repaint (update())
// afterwards. With `axes` on, the lines sit in a plot area framed by a value axis and a generation
// axis with ticks and numbers; a series that does not apply can be left out (`shown`).
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

class QPainter;

class GraphView : public QWidget {
    Q_OBJECT

public:
    explicit GraphView(QWidget* parent = nullptr);

    std::vector<float> graphPoints1;
    std::vector<float> graphPoints2;
    std::vector<float> graphPoints3;
    // Okabe-Ito colours, which readers with a colour vision deficiency can tell apart.
    QColor color1;
    QColor color2;
    QColor color3;

    bool axes = false;
    std::array<bool, 3> shown{true, true, true};
    std::array<QString, 3> names;
    QString title;   // drawn with the legend (exports)
    QString xTitle;  // under the generation axis, e.g. "generation"
    int firstX = 1;  // the generation of the first point

    // Empties the three series; no repaint.
    void clearSeries();

    // Background, axes, lines and border for a canvas of `canvas` pixels; what paintEvent draws.
    // With `legend`, the names of the shown series are drawn in the top right corner and the
    // title in the top left one (exports).
    void paintAll(QPainter& painter, const QSize& canvas, bool legend = false) const;
    // Without axes: the three lines alone. Origin at the bottom left: the largest value of all
    // series lies at height - 20, a value of 0 on the bottom edge, the first point at x = 12.
    void drawGraph(QPainter& painter, const QSize& canvas) const;
    // Where the lines go on a canvas of that size: the whole canvas without axes, else the part
    // inside the axes.
    QRectF plotArea(const QSize& canvas) const;
    // The value range of the value axis with axes on: [low, high], rounded out to whole ticks.
    std::array<double, 2> valueRange() const;
    // The view as it would be painted at `canvas` size, for tests and exports.
    QImage renderImage(const QSize& canvas, bool legend = false) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // valueRange and the step between its ticks.
    std::array<double, 3> valueScale() const;
    void drawAxes(QPainter& painter, const QSize& canvas) const;
    void drawScaled(QPainter& painter, const QSize& canvas) const;
    void drawLegend(QPainter& painter, const QSize& canvas) const;
};
