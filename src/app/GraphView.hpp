#pragma once
// Up to three series drawn as line graphs, scaled together to fill the widget, on white inside a
// black border. The widget only paints what it holds; its owner fills the series and asks for a
// repaint (update()) afterwards.
#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>
#include <vector>

class QPainter;

class GraphView : public QWidget {
    Q_OBJECT

public:
    explicit GraphView(QWidget* parent = nullptr);

    std::vector<float> graphPoints1;
    std::vector<float> graphPoints2;
    std::vector<float> graphPoints3;
    QColor color1;
    QColor color2;
    QColor color3;

    // Empties the three series; no repaint.
    void clearSeries();

    // Background, lines and border for a canvas of `canvas` pixels; what paintEvent draws.
    void paintAll(QPainter& painter, const QSize& canvas) const;
    // The three lines alone. Origin at the bottom left: the largest value of all series lies
    // at height - 20, a value of 0 on the bottom edge, the first point at x = 12.
    void drawGraph(QPainter& painter, const QSize& canvas) const;
    // The view as it would be painted at `canvas` size, for tests and exports.
    QImage renderImage(const QSize& canvas) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
