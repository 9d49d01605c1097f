// Call blocks built from the trace of the profile firmware run to its break
// instruction on the simulated cores: every block's function and nesting
// against addr2line's function of each traced address.
#include "target/trace/calls/CallBlockModel.h"
#include "tests/target/trace/calls/CallBlockTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <set>
#include <string>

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

// Every block of the model, lowest level first, with its level counted
// from the lowest in use.
struct CallBlockRow {
    int level;
    I32 function;
    U64 start;
    U64 end;
    friend bool operator==(const CallBlockRow&, const CallBlockRow&) = default;
};

std::vector<CallBlockRow> AllCallBlocks()
{
    std::vector<CallBlockRow> rows;
    for (int level = CallLevelLow(); level <= CallLevelHigh(); ++level) {
        for (int k = 0; GetCallBlock(level, k); ++k) {
            const CallBlock b = *GetCallBlock(level, k);
            rows.push_back({level - CallLevelLow(), b.function, b.start, b.end});
        }
    }
    return rows;
}

class CallBlockRun : public callblock_test::CallBlockFirmwareRun {
protected:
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

    // The deepest block at every position of the model, fed with these
    // addresses (newest first), is the function addr2line names for the
    // instruction there.
    void ExpectDeepestBlocksAsAddr2line(const std::vector<U64>& fed) const
    {
        const int low = CallLevelLow();
        const int high = CallLevelHigh();
        QSet<U64> unique(fed.begin(), fed.end());
        const QMap<U64, QString> byTool = CallFunctionsByAddr2line(tool, elf, unique.values());
        ASSERT_EQ(byTool.size(), unique.size());
        const U64 n = fed.size();
        U64 mismatches = 0;
        U64 outside = 0;
        for (U64 q = 0; q < n; ++q) {
            const U64 address = fed[size_t(n - 1 - q)];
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
    }

    // Feeds the trace newest first in rounds that end before these trace
    // indexes (ascending), then says no older instructions follow. Every
    // block that a round reports as joined reaches from that round into the
    // newer blocks' positions.
    void FeedInRounds(const std::vector<U64>& cuts, const std::string& plan)
    {
        ResetCallBlocks();
        U64 from = 0;
        for (size_t k = 0; k <= cuts.size(); ++k) {
            const U64 to = k < cuts.size() ? cuts[k] : U64(trace.size());
            const U64 before = CallModelInstructionCount();
            const U64 done = AddTimelineInstructions(to - from, trace.data() + from);
            const U64 filed = CallModelInstructionCount() - before;
            EXPECT_EQ(done, filed) << plan;
            for (const auto& [level, n] : NewestJoinedCallBlocks()) {
                const std::optional<CallBlock> b = GetCallBlock(level, n);
                ASSERT_TRUE(b) << plan << " " << level << "/" << n;
                EXPECT_LT(b->start, filed) << plan;
                EXPECT_GT(b->end, filed) << plan;
            }
            from = to;
        }
        FinishTimelineInstructions();
        ASSERT_EQ(CallModelInstructionCount(), U64(trace.size())) << plan;
    }

    // Rounds of many sizes, and rounds cut inside every handler (after its
    // first instruction, in its middle, and right after its return), so
    // that boundaries fall inside calls, returns, deep nesting and
    // exceptions entered before a round: the joined blocks are those of one
    // walk over the whole trace.
    void ExpectRoundsJoinAsOneWalk()
    {
        ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
        const std::vector<CallBlockRow> whole = AllCallBlocks();
        ASSERT_FALSE(whole.empty());
        const U64 n = trace.size();
        std::vector<std::pair<std::string, std::vector<U64>>> plans;
        for (const U64 size : {U64(1), U64(7), U64(61), U64(500), U64(4999)}) {
            std::vector<U64> cuts;
            for (U64 at = size; at < n; at += size)
                cuts.push_back(at);
            plans.push_back({"rounds of " + std::to_string(size), cuts});
        }
        std::set<U64> inHandlers;
        for (const CallBlockRow& b : whole) {
            if (!IsCallHandlerFunction(b.function))
                continue;
            // A round's oldest instruction at position q: the cut lies before
            // trace index n - q.
            for (const U64 q : {b.start + 1, b.start + (b.end - b.start) / 2, b.end}) {
                if (q > b.start && q < n)
                    inHandlers.insert(n - q);
            }
        }
        plans.push_back({"cuts in handlers", std::vector<U64>(inHandlers.begin(), inHandlers.end())});
        for (const auto& [plan, cuts] : plans) {
            FeedInRounds(cuts, plan);
            if (HasFatalFailure())
                return;
            const std::vector<CallBlockRow> rounds = AllCallBlocks();
            EXPECT_EQ(rounds.size(), whole.size()) << plan;
            size_t differ = 0;
            for (size_t i = 0; i < std::min(rounds.size(), whole.size()); ++i) {
                if (rounds[i] == whole[i])
                    continue;
                if (++differ <= 3)
                    ADD_FAILURE() << plan << ": block " << i << " level " << rounds[i].level << " "
                                  << Name(rounds[i].function).toStdString() << " [" << rounds[i].start << ", "
                                  << rounds[i].end << "), one walk: level " << whole[i].level << " "
                                  << Name(whole[i].function).toStdString() << " [" << whole[i].start << ", "
                                  << whole[i].end << ")";
            }
            EXPECT_EQ(differ, 0u) << plan;
        }
    }

};

TEST_P(CallBlockRun, BlocksNestAsTheCallsDo)
{
    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    ASSERT_EQ(CallModelInstructionCount(), U64(trace.size()));
    const int low = CallLevelLow();
    const int high = CallLevelHigh();
    ExpectDeepestBlocksAsAddr2line(trace);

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

TEST_P(CallBlockRun, RoundsJoinAsOneWalkOverTheWholeTrace)
{
    ExpectRoundsJoinAsOneWalk();
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallBlockRun, ::testing::ValuesIn(kTraceFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

// Started by hand-written code at 0 that only a label heads, which calls a
// routine without a size and another label's routine, each followed by
// constants: every block is named as addr2line names its code.
const TraceFirmware kCallLabelFirmware[] = {
    {"RV32_start0_asm", "rv32_start0_asm.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
};

INSTANTIATE_TEST_SUITE_P(CodeLabels, CallBlockRun, ::testing::ValuesIn(kCallLabelFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

// The exception firmware: supervisor calls taken as exceptions, whose
// handler calls a helper, and a function that returns into another one.
const TraceFirmware kCallExceptionFirmware[] = {
    {"CM3", "cm3_exc.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
};

class CallBlockExceptionRun : public CallBlockRun {
protected:
    // The blocks of a function, by absolute level, oldest first.
    std::vector<CallBlock> BlocksOf(const QString& name) const
    {
        std::vector<CallBlock> out;
        for (int level = CallLevelLow(); level <= CallLevelHigh(); ++level) {
            for (int k = 0; GetCallBlock(level, k); ++k) {
                if (Name(GetCallBlock(level, k)->function) == name)
                    out.push_back(*GetCallBlock(level, k));
            }
        }
        return out;
    }
    // The block of the level below that holds the whole block.
    std::optional<CallBlock> Around(const CallBlock& b) const
    {
        int first = 0;
        int last = 0;
        if (GetCallBlockRange(b.level - 1, b.start, b.end - 1, &first, &last) != 0 || first != last)
            return std::nullopt;
        return GetCallBlock(b.level - 1, first);
    }
};

TEST_P(CallBlockExceptionRun, HandlersNestOverWhatTheyInterruptAndReturnsLandWhereTheyGo)
{
    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    ExpectDeepestBlocksAsAddr2line(trace);

    // Each supervisor call opens the handler one level above the function
    // that raised it, inside that function's block, which goes on after the
    // handler returns; the handler's call to its helper nests above it.
    const std::vector<CallBlock> handlers = BlocksOf(QStringLiteral("SVC_Handler"));
    ASSERT_EQ(handlers.size(), 3u);
    EXPECT_TRUE(IsCallHandlerFunction(handlers[0].function));
    for (const CallBlock& h : handlers) {
        const std::optional<CallBlock> raiser = Around(h);
        ASSERT_TRUE(raiser);
        EXPECT_EQ(Name(raiser->function), QStringLiteral("exc_raise"));
        EXPECT_LT(raiser->start, h.start);
        EXPECT_GT(raiser->end, h.end);
        int count = 0;
        ASSERT_EQ(CountCallBlocks(h, &count, nullptr), 0);
        EXPECT_EQ(count, 1);
        const std::optional<CallBlock> mainBlock = Around(*raiser);
        ASSERT_TRUE(mainBlock);
        EXPECT_EQ(Name(mainBlock->function), QStringLiteral("main"));
    }
    EXPECT_EQ(BlocksOf(QStringLiteral("exc_helper")).size(), 3u);
    for (const CallBlock& helper : BlocksOf(QStringLiteral("exc_helper")))
        EXPECT_EQ(Name(Around(helper)->function), QStringLiteral("SVC_Handler"));

    // exc_detour returns into exc_landing: the landing takes the caller's
    // level from the moment of the return, and main goes on after it.
    const std::vector<CallBlock> detours = BlocksOf(QStringLiteral("exc_detour"));
    const std::vector<CallBlock> landings = BlocksOf(QStringLiteral("exc_landing"));
    ASSERT_EQ(detours.size(), 3u);
    ASSERT_EQ(landings.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Name(Around(detours[i])->function), QStringLiteral("main"));
        EXPECT_EQ(landings[i].level + 1, detours[i].level);
        EXPECT_EQ(landings[i].start, detours[i].end);
        const int next = FindCallBlockAt(landings[i].level, landings[i].end);
        ASSERT_GE(next, 0);
        EXPECT_EQ(Name(GetCallBlock(landings[i].level, next)->function), QStringLiteral("main"));
    }
}

TEST_P(CallBlockExceptionRun, AVeneerThatLoadsThePcFromALiteralJumpsAtItsCallersLevel)
{
    // exc_veneer's one instruction loads the PC from its literal pool, which
    // holds exc_far (objdump); exc_far returns straight to main.
    const QMap<U64, ListedInstruction> listed = ListInstructions(QLatin1String(GetParam().objdump), elf);
    const std::vector<ListedInstruction> veneer = FunctionInstructions(listed, QStringLiteral("exc_veneer"));
    const std::vector<ListedInstruction> far = FunctionInstructions(listed, QStringLiteral("exc_far"));
    ASSERT_EQ(veneer.size(), 1u);
    ASSERT_FALSE(far.empty());
    EXPECT_TRUE(veneer[0].text.startsWith(QLatin1String("ldr"))) << veneer[0].text.toStdString();
    EXPECT_TRUE(veneer[0].text.contains(QLatin1String("pc, [pc"))) << veneer[0].text.toStdString();
    ASSERT_GT(far[0].address, veneer[0].address + 4);

    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    ExpectDeepestBlocksAsAddr2line(trace);
    const std::vector<CallBlock> veneers = BlocksOf(QStringLiteral("exc_veneer"));
    const std::vector<CallBlock> fars = BlocksOf(QStringLiteral("exc_far"));
    ASSERT_EQ(veneers.size(), 3u);
    ASSERT_EQ(fars.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The jump closes the veneer's block and opens exc_far's at its level,
        // both inside the one main block, which goes on after exc_far returns.
        EXPECT_EQ(veneers[i].end - veneers[i].start, 1u);
        EXPECT_EQ(fars[i].level, veneers[i].level);
        EXPECT_EQ(fars[i].start, veneers[i].end);
        const std::optional<CallBlock> caller = Around(fars[i]);
        ASSERT_TRUE(caller);
        EXPECT_EQ(Name(caller->function), QStringLiteral("main"));
        EXPECT_EQ(FindCallBlockAt(caller->level, veneers[i].start), FindCallBlockAt(caller->level, fars[i].end));
        EXPECT_EQ(FindCallBlockAt(fars[i].level, fars[i].end), -1) << "main after the return, one level down";
    }
}

TEST_P(CallBlockExceptionRun, RoundsJoinAcrossHandlers)
{
    ExpectRoundsJoinAsOneWalk();
}

// The context-switch addresses the next model set-up takes.
QList<U64> gCallBlockFirmwareSwitches;

void CallBlockFirmwareSwitchLists(QList<U64>& first, QList<U64>&)
{
    first = gCallBlockFirmwareSwitches;
}

TEST_P(CallBlockExceptionRun, AHandlerEnteredBeforeTheTraceWaitsForOlderInstructionsThenReturnsBelowIt)
{
    // The trace cut so that its oldest instruction lies inside the first
    // handler.
    const QMap<U64, ListedInstruction> listed = ListInstructions(QLatin1String(GetParam().objdump), elf);
    const std::vector<ListedInstruction> handler = FunctionInstructions(listed, QStringLiteral("SVC_Handler"));
    ASSERT_GE(handler.size(), 2u);
    size_t oldest = trace.size();
    for (size_t p = trace.size(); p-- > 0;) {
        if (trace[p] == handler[1].address) {
            oldest = p;
            break;
        }
    }
    ASSERT_LT(oldest, trace.size());
    const std::vector<U64> cut(trace.begin(), trace.begin() + long(oldest) + 1);
    // The handler's return ends the walk: the instructions up to the first
    // one back in exc_raise wait for older ones, unless the trace begins at a
    // context switch, which nothing older continues.
    QSet<U64> raiser;
    for (const ListedInstruction& i : FunctionInstructions(listed, QStringLiteral("exc_raise")))
        raiser.insert(i.address);
    size_t waiting = 0;
    while (waiting < cut.size() && !raiser.contains(cut[cut.size() - 1 - waiting]))
        ++waiting;
    ++waiting;
    ASSERT_GT(waiting, 2u);
    ASSERT_LT(waiting, cut.size());
    const struct {
        QList<U64> switches;
        U64 processed;
    } cases[] = {{{}, cut.size() - waiting}, {{cut.back()}, cut.size()}};
    for (const auto& c : cases) {
        gCallBlockFirmwareSwitches = c.switches;
        InitCallBlockModel(&CallBlockFirmwareSwitchLists);
        EXPECT_EQ(AddTimelineInstructions(cut.size(), cut.data()), c.processed) << c.switches.size();
        EXPECT_EQ(CallModelInstructionCount(), c.processed);
        EXPECT_EQ(FinishTimelineInstructions(), cut.size() - c.processed);
        EXPECT_EQ(FinishTimelineInstructions(), 0u);
        EXPECT_EQ(CallModelInstructionCount(), U64(cut.size()));
    }
    gCallBlockFirmwareSwitches.clear();

    // With none to come, the return shows what the handler interrupted from
    // the start, one level below it, and the later supervisor calls nest as
    // before.
    InitCallBlockModel(nullptr);
    ASSERT_EQ(AddTimelineInstructions(cut.size(), cut.data()), U64(cut.size() - waiting));
    ASSERT_EQ(FinishTimelineInstructions(), U64(waiting));
    ExpectDeepestBlocksAsAddr2line(cut);
    const std::vector<CallBlock> handlers = BlocksOf(QStringLiteral("SVC_Handler"));
    ASSERT_EQ(handlers.size(), 3u);
    EXPECT_EQ(handlers[0].start, 0u);
    const std::optional<CallBlock> interrupted = Around(handlers[0]);
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(Name(interrupted->function), QStringLiteral("exc_raise"));
    EXPECT_EQ(interrupted->start, 0u);
    for (const CallBlock& h : handlers)
        EXPECT_EQ(h.level, handlers[0].level);
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallBlockExceptionRun, ::testing::ValuesIn(kCallExceptionFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

// The interrupt firmware: SysTick and PendSV taken between any two blocks
// (so mostly right after a call or a return), SysTick nested inside the
// supervisor call's handler, an external interrupt.
const TraceFirmware kCallInterruptFirmware[] = {
    {"CM3", "cm3_irq.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
};

class CallBlockInterruptRun : public CallBlockExceptionRun {
protected:
    QString AroundName(const CallBlock& b) const
    {
        const std::optional<CallBlock> around = Around(b);
        return around ? Name(around->function) : QString();
    }
};

TEST_P(CallBlockInterruptRun, PendedAndNestedHandlersSitAboveWhatTheyInterrupt)
{
    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    ExpectDeepestBlocksAsAddr2line(trace);

    // The handlers mostly come right after a call or a return: the walk
    // goes on from there as without them, so the polled function stays one
    // level above its callers.
    const std::vector<CallBlock> polls = BlocksOf(QStringLiteral("irq_ticks_now"));
    ASSERT_GT(polls.size(), 100u);
    for (const CallBlock& b : polls) {
        const QString caller = AroundName(b);
        EXPECT_TRUE(caller == QLatin1String("irq_task_a") || caller == QLatin1String("SVC_Handler"))
            << caller.toStdString() << " at " << b.start;
    }

    // SysTick above whatever it interrupted, once above the supervisor
    // call's handler (itself above the task) or the polled function inside it.
    const std::vector<CallBlock> ticks = BlocksOf(QStringLiteral("SysTick_Handler"));
    ASSERT_GE(ticks.size(), 4u);
    const std::vector<CallBlock> svc = BlocksOf(QStringLiteral("SVC_Handler"));
    ASSERT_EQ(svc.size(), 1u);
    EXPECT_EQ(AroundName(svc[0]), QStringLiteral("irq_task_a"));
    int nested = 0;
    for (const CallBlock& t : ticks) {
        ASSERT_TRUE(Around(t)) << t.start;
        EXPECT_TRUE(IsCallHandlerFunction(t.function));
        if (t.start > svc[0].start && t.end < svc[0].end) {
            EXPECT_GT(t.level, svc[0].level);
            ++nested;
        }
    }
    EXPECT_EQ(nested, 1);

    // Eight task switches: seven from the yield, the one PRIMASK held back
    // from the task itself; and the external interrupt over the task.
    const std::vector<CallBlock> switches = BlocksOf(QStringLiteral("PendSV_Handler"));
    ASSERT_EQ(switches.size(), 8u);
    int fromYield = 0;
    for (const CallBlock& b : switches)
        fromYield += AroundName(b) == QLatin1String("irq_yield") ? 1 : 0;
    EXPECT_EQ(fromYield, 7);
    const std::vector<CallBlock> external = BlocksOf(QStringLiteral("irq_external"));
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(AroundName(external[0]), QStringLiteral("irq_task_a"));
}

TEST_P(CallBlockInterruptRun, RoundsJoinAsOneWalkAcrossPendedAndNestedHandlers)
{
    ExpectRoundsJoinAsOneWalk();
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallBlockInterruptRun, ::testing::ValuesIn(kCallInterruptFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

// SysTick over a loop of calls, with the vector table in a section named
// .isr_vector and in one named .vec (a data section whose name says
// nothing of a table): the same blocks either way, every tick a handler
// block one level above what it interrupted, never a new level.
const TraceFirmware kCallTickFirmware[] = {
    {"CM3_isr_vector", "cm3_ticks.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
    {"CM3_vec", "cm3_ticks_vec.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
    // The table in ".intvecs", its initialised copy in ".ram_vectors".
    {"CM3_ram_vectors", "cm3_ticks_ramvec.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
};

class CallBlockTickRun : public CallBlockExceptionRun {};

TEST_P(CallBlockTickRun, EveryTickIsAHandlerOverWhatItInterrupted)
{
    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    ExpectDeepestBlocksAsAddr2line(trace);
    const std::vector<CallBlock> ticks = BlocksOf(QStringLiteral("SysTick_Handler"));
    ASSERT_GE(ticks.size(), 30u);
    const std::vector<CallBlock> mains = BlocksOf(QStringLiteral("main"));
    ASSERT_FALSE(mains.empty());
    for (const CallBlock& t : ticks) {
        EXPECT_TRUE(IsCallHandlerFunction(t.function));
        const std::optional<CallBlock> under = Around(t);
        ASSERT_TRUE(under) << t.start;
        EXPECT_TRUE(Name(under->function) == QLatin1String("main") || Name(under->function) == QLatin1String("ticks_work"))
            << Name(under->function).toStdString();
        EXPECT_LE(t.level, mains.front().level + 2) << t.start;
    }
    // main stays one block at its level, from reset to the break.
    for (const CallBlock& m : mains)
        EXPECT_EQ(m.level, mains.front().level);
    EXPECT_LE(CallLevelHigh() - mains.front().level, 2);
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallBlockTickRun, ::testing::ValuesIn(kCallTickFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

} // namespace

#endif
