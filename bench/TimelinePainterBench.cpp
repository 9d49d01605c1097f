// The code pane's painter alone over 10 million instructions of synthetic
// call blocks (main, a loop calling a leaf twice per pass, a handler now
// and then: about a million blocks on four levels, task switches every
// 100,000 instructions): paint times from the whole trace down to a few
// instructions per pixel and back, then scroll steps across the trace at a
// fine and at a coarse scale (longest and mean).
//
//   bench_timeline_painter [instructions]
#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"
#include "tests/views/timeline/plot/SyntheticCodeSource.h"
#include "views/timeline/plot/CTimelinePainter.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct TimelineBenchView {
    QWidget pane;
    CTimelinePainter* painter = new CTimelinePainter(&pane);
    PlotViewState state;
};

void SetTimelineBenchView(TimelineBenchView& v, I64 end, double timePerPixel, I64 start)
{
    const QRect area = v.painter->GetPlotRect();
    PlotViewState& s = v.state;
    s.DataEnd = end;
    s.DataSpan = end;
    s.TimePerPixel = timePerPixel;
    s.ViewStart = start;
    s.ViewSpan = I64(area.width() * timePerPixel);
    s.ViewEnd = start + s.ViewSpan;
    s.TimePerDiv = I64(timePerPixel * 100);
    s.CursorTime = start + s.ViewSpan / 2;
    s.CursorX = area.left() + area.width() / 2;
    s.ValuePerPixel = 1.0 / 24;
    s.ValueMax = area.height() / 24.0;
}

// The last paint's processor time.
double g_paintCpuMs = 0;
double PaintTimelineBenchMs(TimelineBenchView& v)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = ThreadCpuMs();
    // A grab paints whether or not the offscreen window is exposed.
    (void)v.painter->grab();
    g_paintCpuMs = ThreadCpuMs() - cpu;
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const U64 total = argc > 1 ? QString::fromLocal8Bit(argv[1]).toULongLong() : 10000000;

    SyntheticCodeSource source;
    source.count = total;
    source.period = 10000; // 100 MHz
    source.names = {{0, QStringLiteral("main")},
                    {1, QStringLiteral("prof_loop")},
                    {2, QStringLiteral("prof_leaf")},
                    {3, QStringLiteral("SysTick_Handler")}};
    source.handlers.insert(3);
    // One pass of 30 instructions: 4 in main, the loop with two leaf calls
    // of 8; every 1,000th pass a handler of 20 sits on top of the leaf.
    source.Add(0, 0, 0, total);
    QElapsedTimer build;
    build.start();
    for (U64 p = 0, pass = 0; p + 30 <= total; p += 30, ++pass) {
        source.Add(1, 1, p + 2, p + 28);
        source.Add(2, 2, p + 5, p + 13);
        source.Add(2, 2, p + 16, p + 24);
        if (pass % 1000 == 999)
            source.Add(3, 3, p + 6, p + 10);
    }
    for (U64 s = 0; s < total; s += 100000)
        source.switches.push_back(s);
    U64 blocks = 0;
    for (int l = 0; l < 4; ++l)
        blocks += source.levels[size_t(l)].size();
    std::printf("instructions %llu, blocks %llu on 4 levels, built in %.0f ms\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(blocks),
                double(build.elapsed()));
    SetTimelineCodeSource(&source);

    TimelineBenchView v;
    v.pane.resize(1200, 240);
    v.painter->setGeometry(v.pane.rect());
    v.painter->SetFont(QFont());
    v.painter->SetViewState(&v.state);
    const I64 end = I64(total) * source.period;
    const double fit = double(end) / v.painter->GetPlotRect().width();
    const I64 middle = end / 2;

    // Zoom in by halves from the whole trace to a tenth of an instruction
    // a pixel, about the middle, and out again.
    QList<double> scales;
    for (double tpp = fit; tpp > source.period / 10.0; tpp /= 2)
        scales << tpp;
    for (qsizetype k = scales.size() - 2; k >= 0; --k)
        scales << scales[k];
    double longest = 0;
    double longestCpu = 0;
    for (const double tpp : scales) {
        SetTimelineBenchView(v, end, tpp, std::max<I64>(0, middle - I64(tpp * 600)));
        const double ms = PaintTimelineBenchMs(v);
        longest = std::max(longest, ms);
        longestCpu = std::max(longestCpu, g_paintCpuMs);
        std::printf("zoom %14.1f ps/pixel: paint %7.2f ms (%.2f ms of processor time), %lld blocks\n", tpp, ms,
                    g_paintCpuMs, static_cast<long long>(v.painter->VisibleBlocks().size()));
    }
    std::printf("zoom steps %lld: longest paint %.2f ms (%.2f ms of processor time)\n",
                static_cast<long long>(scales.size()), longest, longestCpu);

    // Scroll steps of a tenth of the view across the trace.
    double longestScroll = 0;
    double longestScrollCpu = 0;
    for (const double tpp : {double(source.period) / 4, double(source.period) * 20, fit / 20}) {
        SetTimelineBenchView(v, end, tpp, 0);
        const I64 step = v.state.ViewSpan / 10;
        const int steps = 300;
        const I64 stride = std::max<I64>(step, (end - v.state.ViewSpan) / steps);
        double most = 0;
        double sum = 0;
        int n = 0;
        for (I64 start = 0; start + v.state.ViewSpan <= end && n <= steps; start += stride, ++n) {
            SetTimelineBenchView(v, end, tpp, start);
            const double ms = PaintTimelineBenchMs(v);
            most = std::max(most, ms);
            longestScrollCpu = std::max(longestScrollCpu, g_paintCpuMs);
            sum += ms;
        }
        std::printf("scroll at %.1f ps/pixel over %d positions: paint longest %.2f ms, mean %.2f ms\n", tpp, n, most,
                    n ? sum / n : 0.0);
        longestScroll = std::max(longestScroll, most);
    }
    std::printf("scrolls: longest paint %.2f ms (%.2f ms of processor time)\n", longestScroll, longestScrollCpu);
    PrintFigures("timeline_painter", std::to_string(total) + " instructions",
                 {{"blocks", double(blocks)},
                  {"zoom_wall_ms", longest},
                  {"zoom_cpu_ms", longestCpu},
                  {"scroll_wall_ms", longestScroll},
                  {"scroll_cpu_ms", longestScrollCpu}});
    SetTimelineCodeSource(nullptr);
    return 0;
}
