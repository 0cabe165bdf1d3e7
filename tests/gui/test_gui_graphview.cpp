// GraphView: what a repaint puts on the canvas, checked by pixel colour.
#include <QImage>
#include <QtTest>
#include <vector>

#include "GraphView.hpp"

namespace {

constexpr QSize kCanvas(224, 120);

int colourDistance(QRgb a, const QColor& b) {
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())});
}

// Closest match to `colour` among the pixels around the point (x, y) given with y counted from
// the bottom, as the graph places it. Antialiasing and butt caps leave the exact pixel partly
// covered at line ends, so a small neighbourhood is searched.
int bestMatchNear(const QImage& image, double x, double yFromBottom, const QColor& colour) {
    const int cx = static_cast<int>(x);
    const int cy = static_cast<int>(image.height() - yFromBottom);
    int best = 256;
    for (int px = cx - 2; px <= cx + 1; ++px) {
        for (int py = cy - 2; py <= cy + 1; ++py) {
            if (image.rect().contains(px, py)) best = std::min(best, colourDistance(image.pixel(px, py), colour));
        }
    }
    return best;
}

// True when the canvas is white inside a black border of width 2 and holds nothing else.
bool onlyBackgroundAndBorder(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool border = x < 2 || y < 2 || x >= image.width() - 2 || y >= image.height() - 2;
            const QRgb expected = border ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            if ((image.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF)) return false;
        }
    }
    return true;
}

}  // namespace

class GraphViewTest : public QObject {
    Q_OBJECT

private slots:
    // Catches initial colours off the Okabe-Ito palette, or a change of their order.
    void initialColours() {
        const GraphView view;
        QCOMPARE(view.color1, QColor::fromRgb(0, 158, 115));
        QCOMPARE(view.color2, QColor::fromRgb(230, 159, 0));
        QCOMPARE(view.color3, QColor::fromRgb(0, 114, 178));
        QVERIFY(view.graphPoints1.empty() && view.graphPoints2.empty() && view.graphPoints3.empty());
        QVERIFY(!view.axes);
    }

    // Catches lines that miss the plot area or its scale: with axes, the first point lies on the
    // left edge of the area, the last on the right one, the range's ends on its bottom and top.
    void axesFrameTheLines() {
        GraphView view;
        view.axes = true;
        view.graphPoints1 = view.graphPoints2 = view.graphPoints3 = {0.0f, 5.0f, 10.0f};
        const QSize canvas(400, 240);
        const auto [low, high] = view.valueRange();
        QCOMPARE(low, 0.0);
        QCOMPARE(high, 10.0);
        const QRectF area = view.plotArea(canvas);
        QVERIFY(area.left() >= 30 && area.bottom() <= canvas.height() - 20);  // room for numbers
        const QImage image = view.renderImage(canvas);
        const double points[][2] = {{area.left(), area.bottom()},
                                    {area.center().x(), area.center().y()},
                                    {area.right(), area.top()}};
        for (const auto& p : points) {
            QVERIFY2(bestMatchNear(image, p[0] + 1, canvas.height() - p[1] + 1, view.color3) <= 40,
                     qPrintable(QStringLiteral("no line at (%1, %2)").arg(p[0]).arg(p[1])));
        }
        // Tick numbers: dark pixels left of the value axis and below the generation axis.
        const auto darkIn = [&image](const QRect& r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (qGray(image.pixel(x, y)) < 120) return true;
            return false;
        };
        QVERIFY(darkIn(QRect(4, static_cast<int>(area.top()), static_cast<int>(area.left()) - 10,
                             static_cast<int>(area.height()))));
        QVERIFY(darkIn(QRect(static_cast<int>(area.left()), static_cast<int>(area.bottom()) + 6,
                             static_cast<int>(area.width()), 12)));
    }

    // Catches a series left out of the legend that is still drawn, or one that sets the scale.
    void hiddenSeriesIsNeitherDrawnNorScaled() {
        GraphView view;
        view.axes = true;
        view.graphPoints1 = {1.0f, 2.0f, 3.0f};
        view.graphPoints2 = {1.0f, 1.0f, 1.0f};
        view.graphPoints3 = {100.0f, 100.0f, 100.0f};
        view.shown[2] = false;
        QCOMPARE(view.valueRange()[1], 3.0);
        const QImage image = view.renderImage(QSize(300, 200));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QVERIFY(colourDistance(image.pixel(x, y), view.color3) > 30);
    }

    void valueRanges_data() {
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // Catches negative values cut off (the relative fitness dips below 0).
        QTest::newRow("negative") << std::vector<float>{-0.3f, 0.05f, 0.4f} << -0.4 << 0.4;
        // Catches a zero span dividing by zero.
        QTest::newRow("flat zero") << std::vector<float>{0.0f, 0.0f} << 0.0 << 1.0;
        QTest::newRow("sizes") << std::vector<float>{3.0f, 17.0f, 41.0f} << 0.0 << 50.0;
    }

    void valueRanges() {
        QFETCH(std::vector<float>, values);
        QFETCH(double, low);
        QFETCH(double, high);
        GraphView view;
        view.axes = true;
        view.graphPoints1 = view.graphPoints2 = view.graphPoints3 = values;
        const auto range = view.valueRange();
        QVERIFY2(std::abs(range[0] - low) < 1e-6 && std::abs(range[1] - high) < 1e-6,
                 qPrintable(QStringLiteral("%1 .. %2").arg(range[0]).arg(range[1])));
    }

    // Catches wrong margins or scaling: three equal series 1, 2, 4 on 224 x 120 must run through
    // (12, 25), (112, 50), (212, 100) from the bottom, in the colour of the last line drawn.
    void exampleLinesPassThroughScaledPoints() {
        GraphView view;
        view.graphPoints1 = view.graphPoints2 = view.graphPoints3 = {1.0f, 2.0f, 4.0f};
        const QImage image = view.renderImage(kCanvas);
        const double points[][2] = {{12, 25}, {112, 50}, {212, 100}};
        for (const auto& p : points) {
            QVERIFY2(bestMatchNear(image, p[0], p[1], view.color3) <= 8,
                     qPrintable(QStringLiteral("no line at (%1, %2)").arg(p[0]).arg(p[1])));
        }
        // Nothing left of the first point or right of the last one.
        QCOMPARE(image.pixel(7, 120 - 25), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(217, 120 - 100), qRgb(255, 255, 255));
        // Nothing above the largest value.
        QCOMPARE(image.pixel(212, 120 - 100 - 4), qRgb(255, 255, 255));
    }

    // Catches series scaled one by one instead of together, or colours bound to the wrong series.
    void eachSeriesInItsOwnColourOnACommonScale() {
        GraphView view;
        view.graphPoints1 = {4.0f, 4.0f, 4.0f};
        view.graphPoints2 = {2.0f, 2.0f, 2.0f};
        view.graphPoints3 = {1.0f, 1.0f, 1.0f};
        const QImage image = view.renderImage(kCanvas);
        QCOMPARE(colourDistance(image.pixel(112, 120 - 100), view.color1), 0);
        QCOMPARE(colourDistance(image.pixel(112, 120 - 50), view.color2), 0);
        QCOMPARE(colourDistance(image.pixel(112, 120 - 25), view.color3), 0);
    }

    // Catches a step taken from the wrong series: shorter later series stop early on series 1's grid.
    void stepComesFromTheFirstSeries() {
        GraphView view;
        view.graphPoints1 = {4.0f, 4.0f, 4.0f, 4.0f, 4.0f};  // step 50
        view.graphPoints2 = {2.0f, 2.0f};                    // x 12 .. 62
        view.graphPoints3 = {1.0f, 1.0f, 1.0f};              // x 12 .. 112
        const QImage image = view.renderImage(kCanvas);
        QCOMPARE(colourDistance(image.pixel(40, 120 - 50), view.color2), 0);
        QCOMPARE(image.pixel(80, 120 - 50), qRgb(255, 255, 255));
        QCOMPARE(colourDistance(image.pixel(100, 120 - 25), view.color3), 0);
        QCOMPARE(image.pixel(130, 120 - 25), qRgb(255, 255, 255));
    }

    void drawsNothing_data() {
        QTest::addColumn<std::vector<float>>("first");
        QTest::addColumn<std::vector<float>>("second");
        QTest::addColumn<std::vector<float>>("third");
        // Catches a threshold of 2 applied to the third series as well.
        QTest::newRow("lengths 2 2 2") << std::vector<float>{1, 2} << std::vector<float>{1, 2}
                                       << std::vector<float>{1, 2};
        // Catches the first series' threshold being skipped.
        QTest::newRow("lengths 1 3 3") << std::vector<float>{1} << std::vector<float>{1, 2, 3}
                                       << std::vector<float>{1, 2, 3};
        // Catches the second series' threshold being skipped.
        QTest::newRow("lengths 3 1 3") << std::vector<float>{1, 2, 3} << std::vector<float>{1}
                                       << std::vector<float>{1, 2, 3};
        // Catches a view that keeps drawing after its series were emptied.
        QTest::newRow("emptied") << std::vector<float>{} << std::vector<float>{} << std::vector<float>{};
        // Catches a division by a maximum of 0.
        QTest::newRow("all zero") << std::vector<float>{0, 0, 0} << std::vector<float>{0, 0, 0}
                                  << std::vector<float>{0, 0, 0};
        // Catches a negative maximum flipping the lines into view.
        QTest::newRow("all negative") << std::vector<float>{-1, -2, -3} << std::vector<float>{-1, -1, -1}
                                      << std::vector<float>{-4, -1, -2};
    }

    void drawsNothing() {
        QFETCH(std::vector<float>, first);
        QFETCH(std::vector<float>, second);
        QFETCH(std::vector<float>, third);
        GraphView view;
        view.graphPoints1 = first;
        view.graphPoints2 = second;
        view.graphPoints3 = third;
        QVERIFY(onlyBackgroundAndBorder(view.renderImage(kCanvas)));
    }

    // Catches lines drawn over the border, which lies on top as a layer border does.
    void borderStaysOnTopOfLines() {
        GraphView view;
        view.graphPoints1 = view.graphPoints2 = view.graphPoints3 = {4.0f, 0.0f, 4.0f};
        const QImage image = view.renderImage(kCanvas);
        QCOMPARE(image.pixel(112, 119), qRgb(0, 0, 0));  // the line's dip to 0 meets the bottom border
        QCOMPARE(image.pixel(0, 60), qRgb(0, 0, 0));
    }

    // Catches a paintEvent that draws something other than the render seam.
    void paintEventMatchesRenderImage() {
        GraphView view;
        view.graphPoints1 = {1.0f, 3.0f, 2.0f, 5.0f};
        view.graphPoints2 = {2.0f, 2.5f, 1.0f};
        view.graphPoints3 = {0.5f, 0.5f, 4.0f, 4.5f};
        view.resize(kCanvas);
        const QImage painted = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage rendered = view.renderImage(kCanvas).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(painted.size(), rendered.size());
        QVERIFY(painted == rendered);
    }
};

QTEST_MAIN(GraphViewTest)
#include "test_gui_graphview.moc"
