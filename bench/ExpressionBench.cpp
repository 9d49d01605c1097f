// Compiles and evaluates a set of typical watch expressions over the
// expression test firmware and prints how many compiles and evaluations
// run per second. Values come from a memory image of the firmware's RAM
// as its start-up code leaves it (the initial data of the program file),
// so no target is needed and the figures are the evaluator's own. Then
// texts at and far past the bounds of an expression (long chains, casts,
// dereferences of addresses): the time each takes from compile to the end
// of its evaluation, and the process's peak memory after it.
//
//   bench_expressions [cm3_expr.elf] [seconds per figure]
#include "debuginfo/FileWorker.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "symbols/CExpression.h"
#include "ProcessMemory.h"
#include "tests/support/RepeatedText.h"
#include "target/CorePluginHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace {

const char* const kExpressions[] = {
    "e_i",
    "e_i + e_j * 2",
    "e_outer_v.mid.in.c",
    "e_head->next->v",
    "e_arr[e_idx + 1]",
    "*e_ptr",
    "&e_arr[3]",
    "(uchar)e_s",
    "e_f * 2.5",
    "e_bf.delta",
    "outer_ns::count",
    "sizeof e_outer_v",
    "e_u > 3 && e_i < 0",
};

template <typename F>
double PerSecond(double seconds, F&& run)
{
    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    while (timer.nsecsElapsed() < qint64(seconds * 1e9)) {
        run();
        ++count;
    }
    return double(count) * 1e9 / double(timer.nsecsElapsed());
}

void PrintLongTexts()
{
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        // As deep and as long as an expression may be.
        {"e_i+e_i+..., 4,096 terms", qtest_support::RepeatedText("e_i", "+e_i", kMaxExpressionTokens / 2 - 1)},
        {"((...(e_i)...))", qtest_support::RepeatedText("", "(", kMaxExpressionDepth - 1, "e_i")
                                + qtest_support::RepeatedText("", ")", kMaxExpressionDepth - 1)},
        {"*&*&...main", qtest_support::RepeatedText("", "*&", (kMaxExpressionDepth - 1) / 2, "main")},
        {"(int)(int)...e_i", qtest_support::RepeatedText("", "(int)", kMaxExpressionDepth - 1, "e_i")},
        {"e_head->next->next...", qtest_support::RepeatedText("e_head", "->next", kMaxExpressionDepth - 1)},
        // Far past the bounds.
        {"main+main, 100,000 terms", qtest_support::RepeatedText("main", "+main", 99999)},
        {"main+main, 1,000,000 terms", qtest_support::RepeatedText("main", "+main", 999999)},
        {"(int)e_i, 20,000 casts", qtest_support::RepeatedText("", "(int)", 20000, "e_i")},
        {"*&main, 10,000 pairs", qtest_support::RepeatedText("", "*&", 10000, "main")},
    };
    std::printf("\n%-28s %10s %10s  %s\n", "text", "ms", "peak MiB", "result");
    for (const auto& t : texts) {
        QElapsedTimer timer;
        timer.start();
        QString outcome;
        {
            CExpression e(t.text);
            const int code = e.Evaluate(CSrcLoc{});
            outcome = code < 0 ? e.GetErrorText() : QStringLiteral("%1 bytes").arg(code);
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("%-28s %10.1f %10.1f  %s\n", t.name, ms, double(bench::ProcessStatusKiB("VmHWM:")) / 1024.0,
                    qPrintable(outcome));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString elf = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUELT_FIRMWARE_DIR "/cm3_expr.elf");
    const double seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 1.0;
    SetCorePluginFolder(QStringLiteral(QUELT_BIN_DIR "/Core"));
    if (SetupCorePlugin(0x0E0300FFu) != 0)
        std::fprintf(stderr, "no core support plug-in: literals hold no bytes\n");
    if (OpenProgramSymbols(elf) != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(elf));
        return 1;
    }
    ExprMemoryImage image;
    image.blocks = {{0x20000000, 0x10000}};
    image.buffer = QByteArray(0x10000, '\0');
    YFile::DataBlockList blocks;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        blocks = YFile::ElfSegmentsToBlocks(Db().ProgramFile);
    }
    for (const DataBlock& block : blocks) {
        if (block.runAddress < 0x20000000 || block.runAddress + U64(block.data.size()) > 0x20010000)
            continue;
        std::memcpy(image.buffer.data() + (block.runAddress - 0x20000000), block.data.constData(),
                    size_t(block.data.size()));
    }

    std::printf("%-24s %14s %14s\n", "expression", "compiles/s", "evaluations/s");
    double totalCompile = 0;
    double totalEvaluate = 0;
    for (const char* text : kExpressions) {
        const QString expression = QString::fromLatin1(text);
        const double compiles = PerSecond(seconds, [&] { CExpression e(expression); });
        CExpression compiled(expression);
        compiled.SetMemoryImage(image);
        const int first = compiled.Evaluate(CSrcLoc{});
        const double evaluations = PerSecond(seconds, [&] { compiled.Evaluate(CSrcLoc{}); });
        std::printf("%-24s %14.0f %14.0f%s\n", text, compiles, evaluations, first < 0 ? "  (fails)" : "");
        totalCompile += 1.0 / compiles;
        totalEvaluate += 1.0 / evaluations;
    }
    const double n = double(sizeof kExpressions / sizeof kExpressions[0]);
    std::printf("%-24s %14.0f %14.0f\n", "whole set (mean)", n / totalCompile, n / totalEvaluate);
    PrintLongTexts();
    CloseProgramSymbols();
    DeinitCorePlugin();
    return 0;
}
