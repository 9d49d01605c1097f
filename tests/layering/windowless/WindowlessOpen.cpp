// A program without windows built on every library below the command layer,
// as the benchmarks and tools are: it opens the program file it is given,
// finds its main function, and lists the Qt libraries its process has
// mapped, so that a test sees whether Qt's graphics module came with them.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/ConsoleHooks.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: windowless_open <program file>\n");
        return 2;
    }
    if (OpenProgramSymbols(args.at(1)) != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const SymbolHandleList found = FindSymbolsByName(QStringLiteral("main"), true, false, false, false, false);
    std::printf("main: %d found\n", int(found.size()));
    // Prints nothing without a console, but takes the console's colour path.
    ConsolePrintText(QStringLiteral("opened"), RgbaColor::Transparent(), 0);
    CloseProgramSymbols();

    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 1;
    QSet<QString> qt;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int at = line.lastIndexOf('/');
        if (at >= 0 && line.mid(at + 1).startsWith("libQt6"))
            qt.insert(QString::fromLatin1(line.mid(at + 1)));
    }
    QStringList names(qt.begin(), qt.end());
    names.sort();
    std::printf("Qt libraries mapped: %s\n", qPrintable(names.join(QLatin1Char(' '))));
    return 0;
}
