// Call blocks built from the trace of the profile firmware run to its break
// instruction on the simulated cores: every block's function and nesting
// against addr2line's function of each traced address; and the timeline's
// code pane painting and searching them.
#include "views/timeline/calls/CallBlockModel.h"
#include "views/timeline/plot/CTimelineInputHandler.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "views/trace/InstTraceStore.h"

#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/views/trace/itrace/InstTraceTestSupport.h"
#include "tests/views/trace/profile/CodeProfileTestSupport.h"
#include "views/trace/CodeAnalysis.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <memory>

#if defined(QUELT_CODEPROFILE_SIM)

using namespace insttrace_test;

namespace {

// addr2line's function of each address.
QMap<U64, QString> CallFunctionsByAddr2line(const QString& tool, const QString& elf, const QList<U64>& addresses)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("-e"), elf};
    for (U64 a : addresses)
        args << QStringLiteral("0x%1").arg(a, 0, 16);
    const QStringList lines = qtest_support::runTool(tool, args).split(QLatin1Char('\n'));
    QMap<U64, QString> out;
    for (qsizetype i = 0; i < addresses.size() && 2 * i < lines.size(); ++i)
        out[addresses[i]] = lines[2 * i].trimmed();
    return out;
}

class CallBlockRun : public codeprofile_test::ProfileProbeFixture,
                     public ::testing::WithParamInterface<TraceFirmware> {
protected:
    void SetUp() override
    {
        const TraceFirmware& fw = GetParam();
        elf = qtest_support::firmwarePath(QLatin1String(fw.elf));
        QString addr2line = QLatin1String(fw.objdump);
        addr2line.replace(QLatin1String("objdump"), QLatin1String("addr2line"));
        tool = qtest_support::toolPath(addr2line);
        if (elf.isEmpty() || tool.isEmpty())
            GTEST_SKIP() << "firmware or addr2line missing";
        const std::vector<probe_test::Segment> segments = probe_test::LoadSegments(elf);
        ASSERT_FALSE(segments.empty());
        session = std::make_unique<core_test::FirmwareSession>(elf, fw.core);
        ASSERT_TRUE(session->ok());
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        ClearInstructionCaches();
        RunToBreak(fw.device, segments);
        ASSERT_FALSE(HasFatalFailure());
        trace = ReadProbeTrace();
        ASSERT_FALSE(trace.empty());
        InitCallBlockModel(nullptr);
    }
    void TearDown() override
    {
        FreeCallBlockModel();
        TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        ProbeFixture::TearDown();
        CloseProgramSymbols();
        ClearInstructionCaches();
        session.reset();
    }
    QString Name(I32 function) const
    {
        const ELF_SYM_HANDLE h = CallFunctionSymbol(function);
        return h ? GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) : QString();
    }
    // The function names of the blocks of a level, oldest first.
    QStringList LevelNames(int level) const
    {
        QStringList names;
        for (int k = 0;; ++k) {
            const std::optional<CallBlock> b = GetCallBlock(level, k);
            if (!b)
                return names;
            names << Name(b->function);
        }
    }

    QString elf;
    QString tool;
    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<U64> trace; // newest first
};

TEST_P(CallBlockRun, BlocksNestAsTheCallsDo)
{
    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    ASSERT_EQ(CallModelInstructionCount(), U64(trace.size()));
    const int low = CallLevelLow();
    const int high = CallLevelHigh();

    // The deepest block at every position is the function addr2line names
    // for the instruction there.
    QSet<U64> unique(trace.begin(), trace.end());
    const QMap<U64, QString> byTool = CallFunctionsByAddr2line(tool, elf, unique.values());
    ASSERT_EQ(byTool.size(), unique.size());
    const U64 n = trace.size();
    U64 mismatches = 0;
    U64 outside = 0;
    for (U64 q = 0; q < n; ++q) {
        const U64 address = trace[size_t(n - 1 - q)];
        int level = high;
        while (level >= low && FindCallBlockAt(level, q) < 0)
            --level;
        ASSERT_GE(level, low) << "no block at " << q;
        const CallBlock b = *GetCallBlock(level, FindCallBlockAt(level, q));
        if (b.function == CALL_OUTSIDE_FUNCTIONS) {
            // Start-up code that has a label but no sized function symbol.
            EXPECT_LT(FindFunctionIndex(address), 0);
            ++outside;
            continue;
        }
        if (Name(b.function) != byTool[address] && ++mismatches < 5)
            ADD_FAILURE() << "position " << q << " at 0x" << std::hex << address << ": block "
                          << Name(b.function).toStdString() << ", addr2line " << byTool[address].toStdString();
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_LT(outside, n / 100);

    // Every block lies inside one block of the level below it.
    for (int level = low + 1; level <= high; ++level) {
        for (int k = 0; GetCallBlock(level, k); ++k) {
            const CallBlock b = *GetCallBlock(level, k);
            int first = 0;
            int last = 0;
            ASSERT_EQ(GetCallBlockRange(level - 1, b.start, b.end - 1, &first, &last), 0) << level << "/" << k;
            EXPECT_EQ(first, last) << level << "/" << k;
        }
    }

    // The calls of the program: main below the loop, the leaf called once
    // per pass, prof_twice twice, and prof_done last.
    int leafLevel = -1;
    for (int level = low; level <= high; ++level) {
        if (LevelNames(level).contains(QStringLiteral("prof_leaf")))
            leafLevel = level;
    }
    ASSERT_GE(leafLevel, low + 2);
    EXPECT_EQ(LevelNames(leafLevel).count(QStringLiteral("prof_leaf")), 1000);
    const QStringList loopLevel = LevelNames(leafLevel - 1);
    EXPECT_EQ(loopLevel.count(QStringLiteral("prof_loop")), 1);
    EXPECT_EQ(loopLevel.count(QStringLiteral("prof_twice")), 2);
    EXPECT_EQ(loopLevel.last(), QStringLiteral("prof_done"));
    EXPECT_TRUE(LevelNames(leafLevel - 2).contains(QStringLiteral("main")));

    // Each prof_loop block holds the 1000 leaf blocks.
    const int loop = int(loopLevel.indexOf(QStringLiteral("prof_loop")));
    int count = 0;
    U64 sum = 0;
    ASSERT_EQ(CountCallBlocks(*GetCallBlock(leafLevel - 1, loop), &count, &sum), 0);
    EXPECT_EQ(count, 1000);
    EXPECT_GT(sum, 0u);
}

TEST_P(CallBlockRun, RoundsOfOlderInstructionsGoBelowTheNewerOnes)
{
    // Fed newest first in two rounds: the second round is older and takes
    // the low positions; the blocks of both still nest the same way.
    const size_t half = trace.size() / 2;
    ASSERT_EQ(AddTimelineInstructions(half, trace.data()), U64(half));
    const std::optional<CallBlock> newest = GetCallBlock(CallLevelLow(), 0);
    ASSERT_TRUE(newest);
    ASSERT_EQ(AddTimelineInstructions(trace.size() - half, trace.data() + half), U64(trace.size() - half));
    EXPECT_EQ(CallModelInstructionCount(), U64(trace.size()));
    EXPECT_EQ(FindCallSegment(0), 1);
    EXPECT_EQ(FindCallSegment(U64(trace.size() - 1)), 0);
    EXPECT_EQ(FindCallSegment(U64(trace.size())), -1);
    // The last instruction is prof_done's break at the deepest level in use
    // there.
    const U64 last = trace.size() - 1;
    int level = CallLevelHigh();
    while (level >= CallLevelLow() && FindCallBlockAt(level, last) < 0)
        --level;
    ASSERT_GE(level, CallLevelLow());
    EXPECT_EQ(Name(GetCallBlock(level, FindCallBlockAt(level, last))->function), QStringLiteral("prof_done"));
}

TEST_P(CallBlockRun, TheCodePaneShowsTheCallsByName)
{
    // The trace in the store too, for the times of the positions.
    InitInstTraceStore(trace.size(), INST_TRACE_DEFAULT_CLOCK);
    ASSERT_EQ(AppendInstTraceItems(I64(trace.size()), trace.data()), I64(trace.size()));
    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    const U64 n = CallModelInstructionCount();
    const int low = CallLevelLow();
    const int rows = CallLevelHigh() - low + 1;

    QWidget pane;
    pane.resize(1000, 70 + 24 * rows);
    CTimelinePainter painter(&pane);
    painter.setGeometry(pane.rect());
    painter.SetFont(QFont());
    PlotViewState state;
    painter.SetViewState(&state);
    const QRect area = painter.GetPlotRect();
    state.DataEnd = TimelineTimeOf(double(n));
    state.DataSpan = state.DataEnd;
    state.TimePerPixel = double(state.DataEnd) / area.width();
    state.ViewSpan = state.DataEnd;
    state.ViewEnd = state.DataEnd;
    state.ValuePerPixel = 1.0 / 24;
    state.ValueMax = area.height() / 24.0;
    state.CursorX = -100;
    painter.grab();

    // main on one row, prof_loop on the next, both listed and named.
    QMap<QString, int> rowOf;
    for (const auto& entry : painter.VisibleBlocks()) {
        const CallBlock b = *GetCallBlock(low + entry.first, entry.second);
        const QString name = GetFunctionName(b.function);
        if (b.function >= 0)
            EXPECT_EQ(name, Name(b.function));
        rowOf.insert(name, entry.first);
    }
    ASSERT_TRUE(rowOf.contains(QStringLiteral("main"))) << rowOf.keys().join(',').toStdString();
    ASSERT_TRUE(rowOf.contains(QStringLiteral("prof_loop")));
    EXPECT_EQ(rowOf[QStringLiteral("prof_loop")], rowOf[QStringLiteral("main")] + 1);
    const QPair<double, double> range = GetLevelRange(0, state.DataEnd);
    EXPECT_EQ(range.second, double(rows));

    // prof_twice twice: the searches find the second from the first and
    // nothing after it.
    int twice = -1;
    for (int f = 0; f < CallFunctionCount() && twice < 0; ++f) {
        if (Name(f) == QLatin1String("prof_twice"))
            twice = f;
    }
    ASSERT_GE(twice, 0);
    const std::optional<CallBlock> first = FindNextExecution(twice, 0);
    ASSERT_TRUE(first);
    const std::optional<CallBlock> second = FindNextExecution(twice, TimelineTimeOf(double(first->end)));
    ASSERT_TRUE(second);
    EXPECT_GT(second->start, first->end);
    EXPECT_FALSE(FindNextExecution(twice, TimelineTimeOf(double(second->end))));
    const std::optional<CallBlock> back = FindPrevExecution(twice, TimelineTimeOf(double(second->start)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, first->start);

    // A picture around the two calls.
    const double t0 = double(TimelineTimeOf(double(first->start)));
    const double from = t0 - (double(state.DataEnd) - t0) * 0.3;
    state.ViewStart = I64(from);
    state.TimePerPixel = (double(state.DataEnd) - from) / area.width();
    state.ViewSpan = state.DataEnd - state.ViewStart;
    state.ViewEnd = state.DataEnd;
    state.TimePerDiv = I64(state.TimePerPixel * 100);
    state.CursorTime = I64(t0);
    state.CursorX = int(painter.MapToPixel(QPointF(t0, 0)).x());
    EXPECT_FALSE(qtest_support::saveScreenshot(&pane, QStringLiteral("TimelineCodePane"),
                                               QString::fromLatin1(GetParam().name))
                     .isEmpty());
    ClearInstTraceStore();
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallBlockRun, ::testing::ValuesIn(kTraceFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

} // namespace

#endif
