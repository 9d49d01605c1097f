// Caller frames of the optimised builds against gdb's backtrace and values
// with the caller-forms program halted at the same place in QEMU, frame by
// frame, and against addr2line's inline chain: a call made from code
// inlined two deep (its frames, their lines and the registers gdb shows for
// them), a 64-bit local whose halves are in a saved and an argument
// register at a call, and floats kept in s16 by callers whose callees saved
// d8.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "tests/symbols/GdbFrameValues.h"

#include <gtest/gtest.h>

using namespace symbols_test;

namespace {

// One row of gdb's backtrace with the registers it gives that frame.
struct GdbBacktraceRow {
    QString function;
    U32 line = 0;
    U64 pc = 0;
    U64 lr = 0;
    U64 s16 = 0;
};

class CallerFrames : public GdbFrameValues {
protected:
    bool Fpu() const { return QString::fromLatin1(GetParam()).startsWith(QLatin1String("cm4f_")); }

    // gdb's backtrace at the halt, each frame's pc and lr (and s16's bits
    // on the hard-float builds) as "frame N" shows them.
    QList<GdbBacktraceRow> GdbBacktrace(const QString& gdbPath, int frames)
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        EXPECT_TRUE(qemu.Start(elf, why, {}, Fpu() ? QStringLiteral("mps2-an386") : QStringLiteral("mps2-an385")))
            << FrameText(why);
        QStringList commands{QStringLiteral("set pagination off"),
                             QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                             QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue"),
                             QStringLiteral("bt %1").arg(frames)};
        for (int i = 0; i < frames; ++i) {
            commands << QStringLiteral("frame %1").arg(i)
                     << QStringLiteral("printf \"regs%1 %x %x\\n\", $pc, $lr").arg(i);
            if (Fpu())
                commands << QStringLiteral("info registers s16");
        }
        commands << QStringLiteral("kill");
        QList<GdbBacktraceRow> rows;
        static const QRegularExpression row(
            QStringLiteral(R"(^#(\d+)\s+(?:0x[0-9a-f]+ in )?([A-Za-z_]\w*) \(.*\) at [^:]+:(\d+)$)"));
        static const QRegularExpression regs(QStringLiteral(R"(^regs(\d+) ([0-9a-f]+) ([0-9a-f]+)$)"));
        static const QRegularExpression s16(QStringLiteral(R"(^s16\s+\S+\s+\(raw 0x([0-9a-f]+)\)$)"));
        int regsOf = -1;
        bool halted = false;
        for (const QString& line : Gdb(gdbPath, elf, commands)) {
            halted = halted || line.startsWith(QLatin1String("Breakpoint 1,"));
            if (!halted)
                continue;
            if (const auto m = row.match(line.trimmed()); m.hasMatch() && m.captured(1).toInt() == rows.size())
                rows.append({m.captured(2), m.captured(3).toUInt(), 0, 0, 0});
            if (const auto m = regs.match(line.trimmed()); m.hasMatch() && m.captured(1).toInt() < rows.size()) {
                GdbBacktraceRow& r = rows[m.captured(1).toInt()];
                r.pc = m.captured(2).toULongLong(nullptr, 16);
                r.lr = m.captured(3).toULongLong(nullptr, 16);
                regsOf = m.captured(1).toInt();
            }
            if (const auto m = s16.match(line.trimmed()); m.hasMatch() && regsOf >= 0)
                rows[regsOf].s16 = m.captured(1).toULongLong(nullptr, 16);
        }
        return rows;
    }

    // addr2line's inline chain at an address: function and line, innermost
    // first.
    QList<QPair<QString, U32>> Addr2LineChain(U64 address)
    {
        const QString addr2line = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
        EXPECT_FALSE(addr2line.isEmpty()) << "arm-none-eabi-addr2line not installed";
        const QStringList lines = qtest_support::runTool(addr2line, {QStringLiteral("-i"), QStringLiteral("-f"),
                                                                     QStringLiteral("-e"), elf,
                                                                     QStringLiteral("0x%1").arg(address, 0, 16)})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QList<QPair<QString, U32>> chain;
        for (int i = 0; i + 1 < lines.size(); i += 2)
            chain.append({lines[i].trimmed(), lines[i + 1].section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0).toUInt()});
        return chain;
    }

    // The value the register window shows for a register of a frame once
    // the frame is selected: the frame's row of the frame register table.
    static bool ShownRegister(int frame, U32 reg, U64* value)
    {
        CCallStack::Instance()->SelectFrame(frame);
        const CoreRegTable* tables = Core::GetFrameRegTables(1);
        if (!tables || U32(frame) >= Core::GetFrameRegCacheFrames() || reg >= tables[frame].RegCount
            || !tables[frame].Values || !tables[frame].States || tables[frame].States[reg] != 0)
            return false;
        *value = tables[frame].Values[reg];
        return true;
    }
};

// The call from code inlined into cf_caller: gdb lists the two expansions
// as frames of their own, each at the line of the call it makes, with the
// physical frame's registers; addr2line -i at the last byte of the call
// gives the same chain.
TEST_P(CallerFrames, CallFromInlinedCodeEqualsGdbBacktraceInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("cf_leaf"), 0)));
    const QList<GdbBacktraceRow> gdb = GdbBacktrace(gdbPath, 5);
    ASSERT_EQ(gdb.size(), 5);
    const QList<CCallFrame> ours = CCallStack::Instance()->GetFrames();
    ASSERT_GE(ours.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + " " + FrameText(gdb[i].function));
        const CCallFrame& frame = ours[i];
        EXPECT_EQ(FrameText(frame.GetFunctionName()), FrameText(gdb[i].function));
        EXPECT_EQ(frame.GetSourceLocation().line, gdb[i].line);
        EXPECT_TRUE(frame.GetSourceText().contains(QStringLiteral(":%1").arg(gdb[i].line)))
            << FrameText(frame.GetSourceText());
        // A caller's PC here is its call's first byte, gdb's the address
        // the call returns to.
        if (i == 0)
            EXPECT_EQ(frame.pc, gdb[i].pc);
        else
            EXPECT_TRUE(frame.pc < gdb[i].pc && gdb[i].pc <= frame.pc + 4) << std::hex << frame.pc << " " << gdb[i].pc;
        if (i > 0) {
            U64 lr = 0;
            ASSERT_TRUE(ShownRegister(i, 14, &lr));
            EXPECT_EQ(lr, gdb[i].lr) << std::hex << lr;
        }
    }
    // The frames of the expansions are those addr2line names at the call.
    const QList<QPair<QString, U32>> chain = Addr2LineChain(gdb[1].pc - 1);
    ASSERT_EQ(chain.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FrameText(ours[i + 1].GetFunctionName()), FrameText(chain[i].first));
        EXPECT_EQ(ours[i + 1].GetSourceLocation().line, chain[i].second);
        EXPECT_EQ(ours[i + 1].inlined, i < 2);
    }
    ExpectFramesEqualGdb(gdbPath, {{1, {"t"}}, {2, {}}, {3, {"r", "a"}}, {4, {}}});
}

// m's halves are in a saved register and, passed on, in r0 at a call, in
// cf_pair and in its expansion of cf_pair_mix: the compiler ends that range
// at the last byte of the call, where gdb looks in a caller (r0 does not
// outlive the call), so m is optimized out there.
TEST_P(CallerFrames, PairWithAnArgumentRegisterEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    GDB_FRAMES_START_OR_SKIP();
    EXPECT_FALSE(RangesWithin(QStringLiteral("; DW_OP_piece: 4; DW_OP_reg0 (r0); DW_OP_piece: 4")).isEmpty());
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("cf_half"), 0)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"hi"}}, {1, {"m", "k", "w"}}});
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("cf_half_mix"), 0)));
    ASSERT_TRUE(CCallStack::Instance()->GetFrame(1, CCallFrame::kVisibleStack).inlined);
    // (The expansion's parameters are left out: ExpectFramesEqualGdb.)
    ExpectFramesEqualGdb(gdbPath, {{0, {"hi"}}, {1, {"m"}}, {2, {"m", "r", "k", "w"}}});
}

// Floats kept in s16 across calls: each caller's s16 is where its callee
// saved d8 (the call-frame information's rule for column 80), as gdb reads
// it, in values and in the register window's row.
TEST_P(CallerFrames, FloatsInSavedFpRegistersEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (!Fpu())
        QUELT_SKIP_NOT_APPLICABLE("the Cortex-M3 has no FPU registers");
    GDB_FRAMES_START_OR_SKIP();
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("cf_fleaf"), 0)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"x"}}, {1, {"a", "a * 2"}}, {2, {"keep", "keep + 1"}}});
    const QList<GdbBacktraceRow> gdb = GdbBacktrace(gdbPath, 3);
    ASSERT_EQ(gdb.size(), 3);
    // The values differ from frame to frame, so each is its own frame's.
    EXPECT_NE(gdb[1].s16, gdb[2].s16);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const CCallFrame frame = CCallStack::Instance()->GetFrame(U32(i), CCallFrame::kVisibleStack);
        U64 s16 = 0;
        U8 state = 1;
        ASSERT_EQ(frame.ReadLocationRegister(80, &s16, &state), 0);
        EXPECT_EQ(state, 0);
        EXPECT_EQ(s16 & 0xFFFFFFFFu, gdb[i].s16) << std::hex << s16;
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallerFrames,
                         ::testing::Values("cm3_callerforms_Og.elf", "cm3_callerforms_O2.elf", "cm3_callerforms_Os.elf",
                                           "cm4f_callerforms_Og.elf", "cm4f_callerforms_O2.elf",
                                           "cm4f_callerforms_Os.elf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
