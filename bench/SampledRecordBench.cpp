// The time one sample record takes to evaluate for a sampled sum of 1, 16
// and 256 terms, compiled once for the session (what the data pane and the
// statistics run, on a worker thread) and, for comparison, evaluated in full
// as every record was before (names looked up again each time). Two shapes:
// the same global repeated, and as many distinct array elements and struct
// members as the firmware offers. No target: records of random bytes.
//
//   bench_sampled_records [cm3_expr.elf] [seconds per figure]
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "symbols/CExpression.h"
#include "target/CorePluginHost.h"
#include "tests/support/RepeatedText.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/SampledExpressionProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QList<ExprMemRange> SampledBlocks(CExpression& e)
{
    e.Evaluate(CSrcLoc{});
    return MergeSampleRanges(e.GetRangesRead());
}

// Nanoseconds per record of run(records) over batches of records.
template <typename F>
double NsPerRecord(double seconds, U64 batch, F&& run)
{
    QElapsedTimer timer;
    timer.start();
    U64 records = 0;
    while (timer.nsecsElapsed() < qint64(seconds * 1e9)) {
        run(batch);
        records += batch;
    }
    return double(timer.nsecsElapsed()) / double(records);
}

QString MixedSum(int terms)
{
    static const char* const kTerms[] = {"e_arr[0]", "e_arr[1]", "e_arr[2]", "e_arr[3]", "e_arr[4]", "e_arr[5]",
                                         "e_outer_v.first", "e_outer_v.mid.in.c", "e_outer_v.last", "e_i", "e_j",
                                         "e_s", "e_us", "e_c", "e_uc", "e_u"};
    QString text;
    for (int i = 0; i < terms; ++i)
        text += (i ? QStringLiteral(" + ") : QString()) + QLatin1String(kTerms[i % 16]);
    return text;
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
    std::printf("%-22s %6s %6s %12s %12s %14s %9s\n", "shape", "terms", "steps", "compile ms", "ns/record",
                "full ns/record", "ratio");
    for (const bool mixed : {false, true}) {
        // Distinct elements nest one level deeper a term: 255 of them
        // pass the depth bound of today's evaluator.
        for (const int terms : {1, 16, mixed ? 255 : 256}) {
            const QString text = mixed ? MixedSum(terms) : qtest_support::RepeatedText("e_i", "+e_i", terms - 1);
            CExpression added(text);
            const QList<ExprMemRange> blocks = SampledBlocks(added);
            U64 size = 0;
            for (const ExprMemRange& b : blocks)
                size += b.size;
            QElapsedTimer compileTimer;
            compileTimer.start();
            const auto program = SampledExpressionProgram::Compile(added, blocks);
            const double compileMs = double(compileTimer.nsecsElapsed()) / 1e6;
            if (!program) {
                std::printf("%-22s %6d  not compiled\n", mixed ? "distinct elements" : "one global repeated", terms);
                continue;
            }
            const U64 batch = 10000;
            std::vector<U8> records(size_t(batch * size));
            U64 state = 0x2545F4914F6CDD1Dull;
            for (U8& b : records) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                b = U8(state);
            }
            std::vector<double> values(batch);
            const double fast = NsPerRecord(seconds, batch, [&](U64 n) {
                program->EvaluateRecords(records.data(), size, size, n, values.data());
            });
            CExpression full(text);
            const double slow = NsPerRecord(seconds, 1, [&](U64) {
                SampledExpressionProgram::EvaluateInFull(full, blocks, records.data(), size);
            });
            std::printf("%-22s %6d %6d %12.1f %12.1f %14.0f %8.0fx\n", mixed ? "distinct elements" : "one global repeated",
                        terms, program->StepCount(), compileMs, fast, slow, slow / fast);
        }
    }
    CloseProgramSymbols();
    DeinitCorePlugin();
    return 0;
}
