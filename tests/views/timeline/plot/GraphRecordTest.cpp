/*
 * Checks the record behind one graph and the table of graphs a painter keeps for its pane. A
 * record takes samples in rising time, thins out runs of equal values and updates its statistics
 * as it goes; lookups treat a value as held until the next sample. The painter tests then cover
 * colours, common unit, the limit on graphs, values by kind and the value range of the shown
 * graphs. They share the painter's table, so the fixture empties it before and after each test.
 */
#include "views/timeline/plot/CGraphPainter.h"
#include "views/timeline/plot/GraphRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A time and a value, used both to feed a record and to compare what it stored.
struct GraphSample {
    U64 t;
    double v;
};

// Copies out what the record kept, which can be fewer samples than it was given.
std::vector<GraphSample> StoredSamples(const GraphRecord& g)
{
    std::vector<GraphSample> out;
    for (I64 i = 0; i < g.Count(); ++i)
        out.push_back({g.TimeAt(i), g.ValueAtIndex(i)});
    return out;
}

// Exact comparison is right here: stored values are expected back unchanged, not computed. The
// vector comparison in the tests relies on this operator.
bool operator==(const GraphSample& a, const GraphSample& b)
{
    return a.t == b.t && a.v == b.v;
}

// GoogleTest finds this by name and argument type, and prints samples with it when a comparison
// fails.
void PrintTo(const GraphSample& s, std::ostream* os)
{
    *os << "(" << s.t << ", " << s.v << ")";
}

// Each graph test uses the painter's own pane table: the painters number
// their panes by construction order, so one painter per test is pane 0.
struct GraphPainterFixture : ::testing::Test {
    void SetUp() override { painter.GetGraphCount() = 0; }
    void TearDown() override { painter.GetGraphCount() = 0; }
    CGraphPainter painter;
};

} // namespace

// A run of equal values is kept as its start and its latest sample, and a change then replaces
// that latest one: 5 at 10, 20 and 30, then 7 at 40, leaves 10 and 40. The sample count still
// includes the dropped ones. The average weights a value by how long it held and counts time from
// 0: 5 from 10 to 20 gives 50 / 20 = 2.5. Without a change, the smallest and largest change keep
// their start values.
TEST(GraphRecord, RunsKeepTheirEndsAndStatisticsFollow)
{
    struct Case {
        const char* what;
        std::vector<GraphSample> in;
        std::vector<GraphSample> stored;
        U64 samples, changes;
        double minChange, maxChange, average;
    };
    const Case cases[] = {
        // A value sampled again while it holds is no change: the changes are
        // those between different values only.
        {"run then change", {{10, 5}, {20, 5}, {30, 5}, {40, 7}}, {{10, 5}, {40, 7}}, 4, 1, 2, 2, 4.375},
        {"repeat kept while alone", {{10, 5}, {20, 5}}, {{10, 5}, {20, 5}}, 2, 0, GRAPH_NO_CHANGE,
         -GRAPH_NO_CHANGE, 2.5},
        {"change", {{10, 0}, {20, 3}}, {{10, 0}, {20, 3}}, 2, 1, 3, 3, 0},
        {"average from time 0", {{0, 4}, {10, 2}}, {{0, 4}, {10, 2}}, 2, 1, -2, -2, 4},
        {"held value", {{0, 4}, {10, 2}, {20, 2}}, {{0, 4}, {10, 2}, {20, 2}}, 3, 1, -2, -2, 3},
        {"counter stepping by one, sampled twice a step",
         {{0, 0}, {10, 0}, {20, 1}, {30, 1}, {40, 2}, {50, 2}, {60, 3}},
         {{0, 0}, {20, 1}, {40, 2}, {60, 3}}, 7, 3, 1, 1, 58.0 / 45},
        {"a fall and a rise", {{10, 9}, {20, 4}, {30, 4}, {40, 10}}, {{10, 9}, {20, 4}, {40, 10}}, 4, 2, -5, 6, 25.0 / 6},
    };
    for (const Case& c : cases) {
        GraphRecord g;
        for (const GraphSample& s : c.in)
            EXPECT_TRUE(g.AddSample(s.t, s.v)) << c.what;
        EXPECT_EQ(StoredSamples(g), c.stored) << c.what;
        EXPECT_EQ(g.SampleCount, c.samples) << c.what;
        EXPECT_EQ(g.ChangeCount, c.changes) << c.what;
        EXPECT_DOUBLE_EQ(g.MinChange, c.minChange) << c.what;
        EXPECT_DOUBLE_EQ(g.MaxChange, c.maxChange) << c.what;
        EXPECT_DOUBLE_EQ(g.Average, c.average) << c.what;
    }
}

TEST(GraphRecord, LateSamplesAreRefusedAndChangeNothing)
{
    GraphRecord g;
    ASSERT_TRUE(g.AddSample(10, 5));
    EXPECT_EQ(g.MinValue, 5);
    EXPECT_EQ(g.FirstTime, 10u);
    // A single sample has not held for any time yet, so the average is still 0.
    EXPECT_EQ(g.Average, 0);
    ASSERT_TRUE(g.AddSample(20, 1));
    // A time equal to the last one is refused like an earlier one. The value 100 would show up in
    // MaxValue if a refused sample touched the statistics.
    for (U64 t : {20u, 19u, 0u})
        EXPECT_FALSE(g.AddSample(t, 100));
    EXPECT_EQ(g.MaxValue, 5);
    EXPECT_EQ(g.SampleCount, 2u);
    EXPECT_EQ(g.LastTime, 20u);
}

TEST(GraphRecord, MinMaxPeakAndValueAt)
{
    GraphRecord g;
    for (const GraphSample& s : {GraphSample{10, 2}, {20, -7}, {30, 4}, {40, 4.5}, {50, -1}})
        g.AddSample(s.t, s.v);
    struct Case {
        U64 from, to;
        I64 lo, hi;
        double peak;
    };
    // The results are sample indexes, and the value already held at the start counts: at 25 that
    // is -7 from time 20, index 1. From 41 to 49 no sample falls, so index 3 is both. With the
    // ends reversed, the sample held at the second one, 35, is the answer.
    for (const Case& c : {Case{0, 100, 1, 3, -7}, Case{25, 45, 1, 3, -7}, Case{30, 45, 2, 3, 4.5},
                          Case{41, 49, 3, 3, 4.5}, Case{45, 35, 2, 2, 4}})
        EXPECT_EQ(g.FindMinMax(c.from, c.to), (std::pair<I64, I64>(c.lo, c.hi))) << c.from << ".." << c.to;
    // Before the first sample there is no value to find, which -1 marks; an empty record answers
    // 0, 0 instead.
    EXPECT_EQ(g.FindMinMax(0, 5), (std::pair<I64, I64>(-1, -1)));
    EXPECT_DOUBLE_EQ(g.PeakValue(30, 45), 4.5);
    EXPECT_DOUBLE_EQ(g.PeakValue(0, 5), 0);
    // Between samples the earlier value holds, without interpolation.
    EXPECT_DOUBLE_EQ(g.ValueAt(35), 4);
    EXPECT_DOUBLE_EQ(g.ValueAt(5), 0);
    GraphRecord empty;
    EXPECT_EQ(empty.FindMinMax(0, 10), (std::pair<I64, I64>(0, 0)));
}

TEST_F(GraphPainterFixture, HuesUnitsAndTheLimit)
{
    painter.AddGraph("a", 4, 5, "mA");
    // The hue is 255 * index / count, with the count at the time of adding: 255 / 2 gives 127 for
    // the second graph, 510 / 3 gives 170 for the third. After the reset the count is 3
    // throughout, so the second graph gets 85.
    EXPECT_EQ(painter.GetGraph(0).Color.hsvHue(), 0);
    painter.AddGraph("b", 4, 5, "mA");
    EXPECT_EQ(painter.GetGraph(1).Color.hsvHue(), 127);
    EXPECT_EQ(GetCommonUnit(painter.Pane()), "mA");
    painter.AddGraph("c", 4, 5, "");
    EXPECT_EQ(painter.GetGraph(2).Color.hsvHue(), 170);
    EXPECT_EQ(GetCommonUnit(painter.Pane()), "");
    EXPECT_EQ(painter.GetGraph(0).Color.hsvHue(), 0); // kept from when it was added
    painter.ResetGraphColors();
    EXPECT_EQ(painter.GetGraphColor(1).hsvHue(), 85);
    EXPECT_EQ(painter.GetGraphColor(2).saturation(), 240);
    // Together with the three above this makes 101 additions; the last is refused, and index 100
    // then yields a record without a name.
    for (int i = 3; i < 101; ++i)
        painter.AddGraph(QString::number(i), 4, 5, "");
    EXPECT_EQ(painter.GetGraphCount(), 100);
    EXPECT_EQ(painter.GetGraph(100).Name, "");
}

TEST_F(GraphPainterFixture, ValuesOfEmptyAndFilledGraphs)
{
    painter.AddGraph("x", 4, 5, "");
    // Index 0 has no samples and index 7 no graph; both must give the same defaults.
    for (int index : {0, 7}) {
        EXPECT_EQ(painter.GetGraphValue(index, 0), 0);
        EXPECT_EQ(painter.GetGraphValue(index, 1), 0);
        EXPECT_EQ(painter.GetGraphValue(index, 2), 0);
        EXPECT_EQ(painter.GetGraphValue(index, 7), GRAPH_NO_CHANGE);
        EXPECT_EQ(painter.GetGraphValue(index, 8), -GRAPH_NO_CHANGE);
    }
    GraphRecord& g = painter.GetGraph(0);
    g.AddSample(10, 5);
    g.AddSample(20, 5);
    g.AddSample(30, 5);
    g.AddSample(40, 7);
    // The one change, 5 to 7, is both the smallest and the largest.
    const double expected[] = {2, 40, 7, 5, 7, 4.375, 1, 2, 2, 0};
    // Kind 0 is 2 although four samples went in: it counts the stored ones, 5 at 10 and 7 at 40.
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_DOUBLE_EQ(painter.GetGraphValue(0, kind), expected[kind]) << kind;
    // Drops the samples but keeps the graph and its name.
    painter.ResetGraphData();
    EXPECT_EQ(painter.GetGraphValue(0, 0), 0);
    EXPECT_EQ(painter.GetGraph(0).Name, "x");
}

TEST_F(GraphPainterFixture, ValueRangeOfShownGraphs)
{
    PlotViewState state;
    painter.SetViewState(&state);
    painter.AddGraph("a", 4, 5, "");
    painter.AddGraph("b", 4, 5, "");
    painter.AddGraph("hidden", 4, 5, "");
    painter.GetGraph(0).AddSample(100, 2);
    painter.GetGraph(0).AddSample(200, 3);
    painter.GetGraph(2).AddSample(100, 50);
    painter.GetGraph(2).Shown = false;
    // The second graph is shown but empty and brings in a 0, hence the lower end. The hidden
    // graph's 50 does not count.
    EXPECT_EQ(painter.GetValueRange(0, 1000), (std::pair<double, double>(0, 3)));
    painter.GetGraph(1).Shown = false;
    EXPECT_EQ(painter.GetValueRange(0, 1000), (std::pair<double, double>(2, 3)));
    // Absolute times: the origin moves the window.
    state.DataStart = 1000;
    state.TimeShift = 100;
    // The origin is 1000 + 100, so 1250 to 1300 is 150 to 200 in sample time: 2 is still held at
    // the start and 3 begins at the end.
    EXPECT_EQ(painter.GetValueRange(1250, 1300), (std::pair<double, double>(2, 3)));
    EXPECT_EQ(painter.GetValueRange(1300, 1350), (std::pair<double, double>(3, 3)));
    painter.GetGraph(0).Shown = false;
    // With no graph shown the range is 0 to 0.
    EXPECT_EQ(painter.GetValueRange(0, 1000), (std::pair<double, double>(0, 0)));
}
