// The functions window filling itself for a large program: the time from
// the start of its rebuild until every function is a row (instruction
// counts included), and the time the window then takes to paint. The
// program is the one bench_large_program builds with --functions 40 (some
// 12,000 functions), or the ELF file named by QUELT_BENCH_ELF.
//
//   bench_functions_window [--gtest_filter=...]
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "views/data/CFunctionsDataModel.h"
#include "views/data/CFunctionsWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

using namespace symbols_test;

namespace {

class FunctionsWindowBench : public ProgramFixture {};

QString FunctionsBenchElf()
{
    if (qEnvironmentVariableIsSet("QUELT_BENCH_ELF"))
        return qEnvironmentVariable("QUELT_BENCH_ELF");
    const QDir dir(QStringLiteral(QUELT_BENCH_DIR "/large_program"));
    const QStringList elfs = dir.entryList({QStringLiteral("*.elf")}, QDir::Files);
    return elfs.isEmpty() ? QString() : dir.filePath(elfs.first());
}

TEST_F(FunctionsWindowBench, FillTime)
{
    const QString path = FunctionsBenchElf();
    if (path.isEmpty())
        GTEST_SKIP() << "no program: build bench_large_program with --functions 40, or set QUELT_BENCH_ELF";
    elf = path;
    session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
    if (!session->ok())
        GTEST_SKIP() << "core support plug-in for the Cortex-M3 not built";
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    CFunctionsWindow window(nullptr);
    window.resize(900, 700);
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    window.Init();
    const double fill = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    window.repaint();
    QCoreApplication::processEvents();
    const double paint = double(clock.nsecsElapsed()) / 1e6;
    std::printf("functions window, %d functions: filled in %.1f ms, first paint %.1f ms\n",
                window.GetFunctionsModel()->TopLevelCount(), fill, paint);
}

} // namespace
