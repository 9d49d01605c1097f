// The RTOS window made to hold many task tables, as a plug-in's
// Threads.newqueue adds them one after another while the window is shown:
// the time of each block of additions with the layout and painting that
// follow it (it must not grow with the tables already there) and of the
// whole.
#include "views/rtos/CRTOSWindow.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tables, and how many a plug-in adds before control returns to the
    // event loop.
    const int tables = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int kBlock = argc > 2 ? std::max(1, std::atoi(argv[2])) : 250;
    CRTOSWindow* window = CRTOSWindow::Create(nullptr);
    window->resize(800, 600);
    window->show();
    QElapsedTimer all;
    all.start();
    QElapsedTimer block;
    block.start();
    for (int i = 0; i < tables; ++i) {
        const QString name = QStringLiteral("Queue %1").arg(i);
        window->CreateView(name, true);
        window->ShowView(name, true);
        if ((i + 1) % kBlock == 0) {
            // A plug-in's loop adds its tables without a return to the event
            // loop; the window lays them out and paints when it returns.
            QCoreApplication::processEvents();
            std::printf("tables %5d..%5d: %8.1f ms\n", i + 2 - kBlock, i + 1, double(block.nsecsElapsed()) / 1e6);
            block.restart();
        }
    }
    std::printf("%d tables: %.1f ms in all\n", tables, double(all.nsecsElapsed()) / 1e6);
    delete window;
    return 0;
}
