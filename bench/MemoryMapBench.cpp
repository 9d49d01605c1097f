// A memory map of 200,000 segments in the memory usage window: the file
// read and laid out, the window's layout, painting zoomed out and zoomed in,
// scrolling, and freeing. Prints the times in milliseconds.
//
//   bench_memory_map [--segments N]
#include "views/memory/usage/CMemoryUsageWindow.h"
#include "target/memmap/MemoryMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Returns the milliseconds since the timer was last started or restarted and starts the next lap.
// Successive calls therefore split the run into adjoining laps, and the printing of one figure
// falls into the lap after it. The timer must already be running.
double MemMapBenchMs(QElapsedTimer& timer)
{
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // This has to precede the QApplication, which picks its platform plug-in while it is
    // constructed. It replaces any value set in the environment.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--segments"));
    // An option without a value, or with one that is no positive number, gives 1 segment: value()
    // past the end is an empty string, which toInt() turns into 0.
    const int segments = at >= 0 ? std::max(1, args.value(at + 1).toInt()) : 200000;

    // Segments of 64 to 4096 bytes with holes between some, and every
    // tenth one with a segment nested in it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.xml"));
    {
        // The inner scope closes the file, and so flushes it, before the loader opens it by path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("<?xml version=\"1.0\"?>\n<MemoryMap>\n");
        // With 200,000 segments the holes alone add up to more than 4 GiB, so the address needs 64
        // bits.
        U64 address = 0x08000000;
        for (int i = 0; i < segments; ++i) {
            const U64 size = 64u << (i % 7);
            file.write(QStringLiteral("  <MemorySegment start=\"0x%1\" size=\"%2\" access=\"ReadOnly\" name=\"S%3\"/>\n")
                           .arg(address, 0, 16).arg(size).arg(i).toLatin1());
            // The nested segment covers bytes 8 to 23 of its parent, which fits even the smallest
            // size of 64.
            if (i % 10 == 0)
                file.write(QStringLiteral("  <MemorySegment start=\"0x%1\" size=\"16\" access=\"ReadOnly\" name=\"N%2\"/>\n")
                               .arg(address + 8, 0, 16).arg(i).toLatin1());
            // Segment 0 takes 64 bytes and a hole of 64 KiB follows, so segment 1 starts at
            // 0x08010040; segment 2 follows it directly at 0x080100C0.
            address += size + (i % 3 == 0 ? 0x10000 : 0);
        }
        file.write("</MemoryMap>\n");
    }

    CMemoryUsageWindow* window = CMemoryUsageWindow::Instance();
    window->resize(800, 600);
    window->show();
    QFont font = window->font();
    window->SetFont(0, font);

    QElapsedTimer timer;
    timer.start();
    const int added = LoadMemoryMapFile(QFile::encodeName(path).constData());
    std::printf("load %d segments (read, sort, nest, lay out): %.1f ms\n", added, MemMapBenchMs(timer));
    window->Update();
    std::printf("window layout: %.1f ms\n", MemMapBenchMs(timer));
    window->ScaleToFitAllRegions();
    std::printf("fit all: %.1f ms\n", MemMapBenchMs(timer));
    // All later renders reuse this image, so its allocation is part of the first paint figure
    // only.
    QImage image(window->canvasWidget->size(), QImage::Format_ARGB32);
    window->canvasWidget->render(&image);
    std::printf("paint zoomed out: %.1f ms\n", MemMapBenchMs(timer));
    window->ScaleToFit(0x08100000, 0x1000);
    std::printf("zoom in: %.1f ms\n", MemMapBenchMs(timer));
    window->canvasWidget->render(&image);
    std::printf("paint zoomed in: %.1f ms\n", MemMapBenchMs(timer));
    const int steps = 100;
    for (int i = 0; i < steps; ++i) {
        // The scroll bar clamps its value, so once the end is reached the remaining steps paint
        // the same place again.
        window->verticalScrollBar->setValue(window->verticalScrollBar->value() + window->verticalScrollBar->pageStep());
        window->canvasWidget->render(&image);
    }
    std::printf("scroll a page and paint, each of %d: %.2f ms\n", steps, MemMapBenchMs(timer) / steps);
    window->ScaleToFitAllRegions();
    for (int i = 0; i < 10; ++i) {
        window->zoomSlider->setValue(window->zoomSlider->value() - window->zoomSlider->singleStep());
        window->canvasWidget->render(&image);
    }
    std::printf("zoom a step and paint, each of 10: %.2f ms\n", MemMapBenchMs(timer) / 10);
    delete window;
    std::printf("free: %.1f ms\n", MemMapBenchMs(timer));
    return 0;
}
