/*
 * Checks the geometry and the texts a graph painter derives from its view state and samples. The
 * tests write the view state's fields directly, call one painter method or grab the widget, and
 * compare the result with positions worked out by hand. The value ticks come back through free
 * functions, so they are read right after the call that builds them. The label spreading is a
 * plain function and is tested without a painter. The last test goes the whole way from samples to
 * the colours of single pixels.
 */
#include "views/timeline/plot/CGraphPainter.h"

#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include <cmath>

namespace {

// Gives each test a painter inside a pane and a view state of its own, which the painter holds by
// pointer, so a test's later changes to the state reach it.
struct GraphPaintingFixture : ::testing::Test {
    GraphPaintingFixture()
        : painter(&pane)
    {
        // The count is returned by reference; writing 0 drops graphs left by an earlier test, so
        // AddGraph starts at index 0.
        painter.GetGraphCount() = 0;
        painter.SetViewState(&state);
    }
    // The destructor's body runs before the members go, so the painter is still alive here.
    ~GraphPaintingFixture() override { painter.GetGraphCount() = 0; }
    void Resize(int w, int h)
    {
        pane.resize(w, h);
        painter.setGeometry(0, 0, w, h);
    }
    // Whether the pixel, or one next to it across the line, has the colour.
    static bool LineAt(const QImage& image, int x, int y, QRgb colour, bool vertical)
    {
        // Looks one pixel to either side, as a line's rounding or width may shift it. The colour
        // must match exactly, so a blended edge pixel does not count.
        for (int d = -1; d <= 1; ++d) {
            const QPoint p = vertical ? QPoint(x + d, y) : QPoint(x, y + d);
            if (image.rect().contains(p) && image.pixel(p) == colour)
                return true;
        }
        return false;
    }
    // Declared before the painter, which is its child: members are destroyed in reverse order, so
    // the painter leaves the pane before the pane would delete its children.
    QWidget pane;
    CGraphPainter painter;
    PlotViewState state;
};

} // namespace

TEST_F(GraphPaintingFixture, ValueTicksSitOnMultiplesOfTheStep)
{
    // A tick's row is 201 - (value - ValueMin) / 0.1, so with ValueMin -5 the value 0 lands on 201
    // - 50 = 151. The next tick up, 15, would be on row 1, above the plot, and is left out.
    Resize(300, 202); // plot rows 3 .. 200 without a scale band
    state.TimeScaleHidden = true;
    state.ValuePerPixel = 0.1;
    state.ValueMin = -5;
    state.ValueTickStep = 5;
    state.ValueTickPixels = 50;
    painter.BuildValueTicks();
    EXPECT_EQ(ValueTicks(), (QList<double>{0, 5, 10, -5}));
    EXPECT_EQ(ValueTickY(), (QList<I64>{151, 101, 51, 201}));
    // Values far from zero (200 tick distances): the ticks within the plot,
    // still on multiples of the step.
    state.ValueMin = 1000;
    painter.BuildValueTicks();
    EXPECT_EQ(ValueTicks(), (QList<double>{1000, 1005, 1010, 1015}));
    EXPECT_EQ(ValueTickY(), (QList<I64>{201, 151, 101, 51}));
    // All below zero, far from it.
    state.ValueMin = -1019;
    painter.BuildValueTicks();
    EXPECT_EQ(ValueTicks(), (QList<double>{-1000, -1005, -1010, -1015}));
    EXPECT_EQ(ValueTickY(), (QList<I64>{11, 61, 111, 161}));
    // A step of 0 yields no ticks, and the rows of the previous build must be gone too.
    state.ValueTickStep = 0;
    painter.BuildValueTicks();
    EXPECT_TRUE(ValueTickY().isEmpty());
}

TEST_F(GraphPaintingFixture, AxisValueTexts)
{
    // Rounding noise such as 1e-16 reads as a plain 0, while a value between two ticks keeps its
    // decimals.
    state.ValueTickStep = 0.5;
    EXPECT_EQ(painter.FormatAxisValue(1e-16), "0");
    EXPECT_EQ(painter.FormatAxisValue(-0.25), "-0.25");
    state.ValueTickStep = 1000;
    EXPECT_EQ(painter.FormatAxisValue(2000), "2k");
    // Both graphs share the unit mA, so it now follows the number and its prefix.
    painter.AddGraph("i", 4, 5, "mA");
    painter.AddGraph("j", 4, 5, "mA");
    EXPECT_EQ(painter.FormatAxisValue(-3000), "-3k mA");
}

TEST_F(GraphPaintingFixture, NeighbouringAxisTicksReadDifferently)
{
    // Fine steps far from zero: a current near 16.3 mA, a counter near a
    // million; each tick's text also reads back to its value.
    struct Case {
        double step;
        double firstTick;
        double unitFactor; // of the prefix the text carries, 1 without
    };
    // The 1,000,000 case needs six decimals after the prefix: with a step of 1 the second tick is
    // 1.000001M.
    const Case cases[] = {{0.001, 16.3, 1},   {0.0002, -0.5, 1}, {0.01, 1234.5, 1},
                          {1, 1000000, 1e6}, {10, 16300, 1e3},  {2, -4000, 1e3}};
    for (const Case& c : cases) {
        state.ValueTickStep = c.step;
        QStringList texts;
        for (int k = 0; k < 5; ++k) {
            // Rounds to a whole number of steps before multiplying, so that the value sits on a
            // tick: 16.3 / 0.001 + 2 gives 16302 steps, or 16.302.
            const double v = std::round(c.firstTick / c.step + k) * c.step;
            texts << painter.FormatAxisValue(v);
            QString number = texts.last();
            if (c.unitFactor != 1)
                number.chop(1);
            bool ok = false;
            // Half a step is the limit at which a text would read as the neighbouring tick.
            EXPECT_NEAR(number.toDouble(&ok) * c.unitFactor, v, c.step / 2) << texts.last().toStdString();
            EXPECT_TRUE(ok) << texts.last().toStdString();
        }
        // The set drops duplicates, so it is smaller than the list as soon as two ticks read
        // alike.
        EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), texts.size())
            << texts.join(u'|').toStdString();
    }
}

TEST(GraphLabelSpread, BoxesKeepApartWithinTheArea)
{
    // Two boxes at top 100 move 14 rows each way, to 86 and 114. The first then ends on row 105,
    // which leaves 8 rows free. A lone box below the area moves up to 181, so that its 20 rows end
    // on 200.
    const QRect box(100, 100, 50, 20);
    struct Case {
        const char* what;
        QList<GraphLabelBox> in;
        QList<int> tops; // by graph index
    };
    const Case cases[] = {
        {"alone, above the area", {{QRect(100, -10, 50, 20), 0}}, {3}},
        {"alone, below the area", {{QRect(100, 195, 50, 20), 0}}, {181}},
        {"two on one place", {{box, 0}, {box, 1}}, {86, 114}},
        {"two near the top", {{QRect(100, 5, 50, 20), 0}, {QRect(100, 8, 50, 20), 1}}, {3, 32}},
    };
    for (const Case& c : cases) {
        const QList<GraphLabelBox> out = SpreadBoxes(c.in, 3, 200, 10);
        ASSERT_EQ(out.size(), c.in.size()) << c.what;
        for (const GraphLabelBox& b : out) {
            // Tops are looked up by the graph index a box carries, so the order of the result does
            // not matter.
            EXPECT_EQ(b.first.top(), c.tops[b.second]) << c.what << " graph " << b.second;
            EXPECT_EQ(b.first.height(), 20) << c.what;
        }
    }
}

TEST_F(GraphPaintingFixture, StepCurvesLandOnTheirPixels)
{
    Resize(400, 220);
    // Font measures 5: plot from x 40, rows 3 .. 209; band from y 211.
    state.ViewStart = 0;
    state.ViewEnd = 360000;
    state.ViewSpan = 360000;
    state.DataEnd = 360000;
    state.DataSpan = 360000;
    state.TimePerPixel = 1000;
    state.TimePerDiv = 50000;
    state.ValueMin = 0;
    state.ValueMax = 10;
    state.ValuePerPixel = 0.05;
    painter.AddGraph("level", 4, 5, "");
    painter.AddGraph("busy", 4, 5, "");
    GraphRecord& level = painter.GetGraph(0);
    level.AddSample(0, 2);
    level.AddSample(100000, 6);
    level.AddSample(250000, 4);
    // Many samples inside one pixel column (x 340): one stroke from 1 to 9.
    GraphRecord& busy = painter.GetGraph(1);
    // Ten samples 50 apart span 450 time units, less than the 1000 of one pixel.
    busy.AddSample(0, 5);
    for (int i = 0; i < 10; ++i)
        busy.AddSample(300000 + 50 * U64(i), i % 2 ? 9 : 1);
    busy.AddSample(330000, 5);

    const QImage image = painter.grab().toImage();
    ASSERT_EQ(painter.GetPlotRect(), QRect(QPoint(40, 3), QPoint(399, 209)));
    const auto x = [](double t) { return int(t / 1000 + 40); };
    // Value 0 is on row 210, just below the plot, and a unit is 20 rows: value 6 is on row 90.
    const auto y = [](double v) { return int(3 + 207 - v / 0.05); };
    const QRgb c0 = painter.GetGraphColor(0).rgb();
    const QRgb c1 = painter.GetGraphColor(1).rgb();
    // With equal colours a hit on one curve could be the other's.
    ASSERT_NE(c0, c1);
    // A value holds until the next sample: level 2 up to 100000, then a vertical stroke to 6. The
    // two negative checks look for each level at the time of another.
    EXPECT_TRUE(LineAt(image, x(50000), y(2), c0, false));
    EXPECT_TRUE(LineAt(image, x(100000), y(4), c0, true));
    EXPECT_TRUE(LineAt(image, x(180000), y(6), c0, false));
    EXPECT_TRUE(LineAt(image, x(250000), y(4.5), c0, true));
    EXPECT_FALSE(LineAt(image, x(50000), y(4), c0, false));
    EXPECT_FALSE(LineAt(image, x(180000), y(2), c0, false));
    // The busy column: one vertical stroke covering 1 .. 9.
    EXPECT_TRUE(LineAt(image, x(300000), y(8.5), c1, true));
    EXPECT_TRUE(LineAt(image, x(300000), y(1.5), c1, true));
    EXPECT_TRUE(LineAt(image, x(200000), y(5), c1, false));
    // Away from the burst the curve rests at 5, so the tall stroke must not spread to this column.
    EXPECT_FALSE(LineAt(image, x(200000), y(8.5), c1, false));
    qtest_support::saveScreenshot(&painter, "TimelinePlot", "step_curves");
}
