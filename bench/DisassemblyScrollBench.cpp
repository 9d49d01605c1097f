// Scrolls the disassembly window page by page from the first to the last
// address of a 1 MB program and prints how many lines it arranges per
// second and the longest time the window was busy in one go (a key press or
// one step of its work timer, decode and repaint included). The program is
// the Cortex-M3 test firmware whose code is repeated to fill 1 MB of image.
//
//   bench_disassembly_scroll [cm3_O0.elf] [image size in KB]
#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/ProgramSection.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "views/source/CDisassemblyWindow.h"
#include "target/trace/CodeAnalysis.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString elf = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUELT_FIRMWARE_DIR "/cm3_O0.elf");
    const U64 imageSize = U64(argc > 2 ? QString::fromLocal8Bit(argv[2]).toULongLong() : 1024) * 1024;
    SetCorePluginFolder(QStringLiteral(QUELT_BIN_DIR "/Core"));
    if (SetupCorePlugin(0x0E0300FFu) != 0) {
        std::fprintf(stderr, "no core support plug-in for the Cortex-M3\n");
        return 1;
    }
    if (OpenProgramSymbols(elf) != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(elf));
        return 1;
    }
    // The firmware's first code bytes, repeated to the image size, at 0.
    QByteArray code;
    for (U64 a = 0x100; code.size() < 0x2000; a += 0x100) {
        const U8* bytes = Core::MapProgramAddr(a, 0x100);
        if (!bytes)
            break;
        code.append(reinterpret_cast<const char*>(bytes), 0x100);
    }
    if (code.isEmpty()) {
        std::fprintf(stderr, "no code bytes in %s\n", qPrintable(elf));
        return 1;
    }
    QByteArray image;
    image.reserve(qsizetype(imageSize));
    while (U64(image.size()) < imageSize)
        image.append(code);
    image.truncate(qsizetype(imageSize));
    ProgramSection section{};
    section.loadAddress = 0;
    section.runAddress = 0;
    section.size = imageSize;
    section.machine = 40; // Arm
    section.fileClass = 1;
    section.bytes = reinterpret_cast<const U8*>(image.constData());
    Core::SetProgramImage(1, &section);
    ClearInstructionCaches();

    CDisassemblyWindow* window = CDisassemblyWindow::Instance();
    window->resize(900, 700);
    window->show();
    app.processEvents();
    window->ArrangeAt(0, false);

    // The first paint loads fonts and glyph caches: it runs before the
    // measured scroll.
    app.processEvents();
    qint64 busyNs = 0;
    qint64 steps = 0;
    qint64 over16ms = 0;
    int pages = 0;
    qint64 longestNs[3] = {};
    // Also in the thread's own processor time: on a loaded machine a step's
    // wall time includes waits for a processor.
    double longestCpuMs[3] = {};
    auto timed = [&](int kind, auto&& step) {
        QElapsedTimer t;
        t.start();
        const double cpu = ThreadCpuMs();
        step();
        const qint64 ns = t.nsecsElapsed();
        longestCpuMs[kind] = std::max(longestCpuMs[kind], ThreadCpuMs() - cpu);
        busyNs += ns;
        longestNs[kind] = std::max(longestNs[kind], ns);
        ++steps;
        if (ns > 16000000)
            ++over16ms;
        if (ns > 100000000)
            std::printf("slow step: kind %d, %.1f ms, page %d, %lld lines\n", kind, double(ns) / 1e6, pages,
                        static_cast<long long>(window->GetLineTable().lines.size()));
    };
    QElapsedTimer wall;
    wall.start();
    const qsizetype linesAtStart = window->GetLineTable().lines.size();
    while (window->RowAddress(window->GetTopLine()) < imageSize && window->RowAddress(window->GetTopLine()) != ~U64(0)) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        timed(0, [&] { window->OnKeyPressed(&key); });
        // The work timer's steps, run at once instead of 10 ms apart, then
        // the paint.
        while (window->IsWorkPending())
            timed(1, [&] { window->OnWorkTimerTimeout(); });
        timed(2, [&] { app.processEvents(); });
        ++pages;
    }
    const qsizetype lines = window->GetLineTable().lines.size() - linesAtStart;
    std::printf("image                 %llu bytes\n", static_cast<unsigned long long>(imageSize));
    std::printf("pages scrolled        %d\n", pages);
    std::printf("lines arranged        %lld\n", static_cast<long long>(lines));
    std::printf("lines arranged per s  %.0f\n", double(lines) * 1e9 / double(std::max<qint64>(1, busyNs)));
    std::printf("longest key press     %.2f ms (%.2f ms of processor time)\n", double(longestNs[0]) / 1e6,
                longestCpuMs[0]);
    std::printf("longest timer step    %.2f ms (%.2f ms of processor time)\n", double(longestNs[1]) / 1e6,
                longestCpuMs[1]);
    std::printf("longest paint         %.2f ms (%.2f ms of processor time)\n", double(longestNs[2]) / 1e6,
                longestCpuMs[2]);
    std::printf("steps over 16 ms      %lld of %lld\n", static_cast<long long>(over16ms),
                static_cast<long long>(steps));
    std::printf("wall time             %.2f s\n", double(wall.nsecsElapsed()) / 1e9);
    PrintFigures("disassembly", std::to_string(imageSize / 1024) + " KB",
                 {{"lines", double(lines)},
                  {"key_wall_ms", double(longestNs[0]) / 1e6},
                  {"key_cpu_ms", longestCpuMs[0]},
                  {"timer_wall_ms", double(longestNs[1]) / 1e6},
                  {"timer_cpu_ms", longestCpuMs[1]},
                  {"paint_wall_ms", double(longestNs[2]) / 1e6},
                  {"paint_cpu_ms", longestCpuMs[2]}});
    delete window;
    CloseProgramSymbols();
    DeinitCorePlugin();
    return 0;
}
