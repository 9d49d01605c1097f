// Values the optimised builds keep where a plain read misses them, against
// gdb's "info locals", "info args" and "print" with the held-forms program
// halted at the same place in QEMU, frame by frame: a value in LR in the
// frames that share the halted frame's registers, doubles and 64-bit
// numbers in register pairs, a union in a register, lambda captures at an
// offset from their closure, "this" in a member function's out-of-line
// copy, and class constants that live only in the debug information.
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "symbols/CCallStack.h"
#include "symbols/CExpression.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <string>

using namespace symbols_test;

namespace {

std::string HeldText(const QString& text)
{
    return text.toStdString();
}

// What gdb showed in one frame: its arguments, its locals (the first of a
// name, the innermost block's) and its answers to the prints, in order.
struct HeldGdbFrame {
    QList<QPair<QString, QString>> args;
    QList<QPair<QString, QString>> locals;
    QStringList prints;
};

class HeldValues : public CallStackExpressions, public ::testing::WithParamInterface<const char*> {
protected:
    static constexpr const char* kLocalsMark = "--locals--";
    static constexpr const char* kPrintMark = "--print--";
    static constexpr const char* kNoValue = "<no value>";

    // The hard-float builds run on the simulated Cortex-M4, whose FPU
    // registers hold their doubles.
    bool Start()
    {
        const bool fpu = QString::fromLatin1(GetParam()).startsWith(QLatin1String("cm4f_"));
        if (!Open(GetParam(), fpu ? core_test::kCortexM4 : core_test::kCortexM3))
            return false;
        return StartTarget(fpu ? "QUELT_SIM_CM4" : "QUELT_SIM_CM3");
    }

    // Halts at the address and unwinds the whole call stack. Judged by the
    // halt itself: a failed comparison before it does not stop the next one.
    bool HaltAndUnwindAt(U64 address)
    {
        m_halt = address;
        Halt(address);
        return device->GetCurrentPC() == I64(address) && UnwindCallStack();
    }

    static QString Shown(const CSymbol& r) { return GdbStyleValueText(r); }
    static QString Comparable(const QString& gdb) { return GdbComparableText(gdb); }

    // gdb halted at the same address: per frame asked for, its locals and
    // arguments and the answers to the prints given for it.
    QList<HeldGdbFrame> GdbFrames(const QString& gdbPath, const QList<QPair<int, QStringList>>& frames)
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        const QString board = elf.contains(QLatin1String("cm4f_")) ? QStringLiteral("mps2-an386")
                                                                    : QStringLiteral("mps2-an385");
        EXPECT_TRUE(qemu.Start(elf, why, {}, board)) << HeldText(why);
        QStringList commands{QStringLiteral("set pagination off"), QStringLiteral("set print elements 0"),
                             QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                             QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue")};
        for (const auto& [frame, prints] : frames) {
            commands << QStringLiteral("frame %1").arg(frame) << QStringLiteral("info args")
                     << QStringLiteral("echo %1\\n").arg(kLocalsMark) << QStringLiteral("info locals");
            for (const QString& p : prints)
                commands << QStringLiteral("echo %1\\n").arg(kPrintMark) << QStringLiteral("print ") + p;
        }
        commands << QStringLiteral("kill");
        QList<HeldGdbFrame> result;
        bool halted = false;
        bool inLocals = false;
        bool printing = false;
        static const QRegularExpression frameLine(QStringLiteral(R"(^#(\d+)\s)"));
        static const QRegularExpression local(QStringLiteral(R"(^([A-Za-z_]\w*) = (.*)$)"));
        commands.insert(commands.size() - 1, QStringLiteral("echo %1\\n").arg(kPrintMark));
        for (const QString& line : Gdb(gdbPath, elf, commands)) {
            if (line.startsWith(QLatin1String("Breakpoint 1,")))
                halted = true;
            if (!halted)
                continue;
            if (frameLine.match(line).hasMatch()) {
                if (printing && !result.isEmpty())
                    result.last().prints << QString::fromLatin1(kNoValue);
                printing = false;
                result.append(HeldGdbFrame{});
                inLocals = false;
                continue;
            }
            if (result.isEmpty())
                continue;
            if (line.trimmed() == QLatin1String(kLocalsMark)) {
                inLocals = true;
            } else if (line.trimmed() == QLatin1String(kPrintMark)) {
                // gdb's errors go to its other output: a print without an
                // answer has no value.
                if (printing)
                    result.last().prints << QString::fromLatin1(kNoValue);
                printing = true;
            } else if (printing && line.startsWith(QLatin1Char('$'))) {
                result.last().prints << GdbValue(line);
                printing = false;
            } else if (const auto m = local.match(line.trimmed()); m.hasMatch()) {
                auto& list = inLocals ? result.last().locals : result.last().args;
                bool seen = false;
                for (const auto& [name, value] : list)
                    seen = seen || name == m.captured(1);
                if (!seen)
                    list.append({m.captured(1), m.captured(2).trimmed()});
            }
        }
        return result;
    }

    // One expression here in the selected frame against gdb's answer; where
    // gdb says optimized out there is no place here, never a number.
    void ExpectSame(const QString& expression, const QString& gdb)
    {
        int code = 0;
        QString error;
        const CSymbol r = Eval(expression, &code, &error);
        // gdb's "<optimized out>", or its error for an expression of such a
        // value.
        if (gdb.contains(QLatin1String("optimized out")) || gdb == QLatin1String(kNoValue)) {
            EXPECT_TRUE(code < 0 || r.GetLocation().count == 0) << HeldText(expression) << " reads " << HeldText(Shown(r));
            return;
        }
        ASSERT_GE(code, 0) << HeldText(expression) << ": " << HeldText(error);
        EXPECT_EQ(HeldText(Shown(r)), HeldText(Comparable(gdb))) << HeldText(expression) << ", gdb: " << HeldText(gdb);
    }

    // Every frame asked for: each of gdb's locals and arguments read here
    // by its name (a structure's members by theirs), and each print.
    void ExpectFramesEqualGdb(const QString& gdbPath, const QList<QPair<int, QStringList>>& frames)
    {
        const QList<HeldGdbFrame> gdb = GdbFrames(gdbPath, frames);
        ASSERT_EQ(gdb.size(), frames.size());
        static const QRegularExpression member(QStringLiteral(R"((\w+) = ([^,{}"]+))"));
        for (int i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(frames[i].first));
            SelectFrameWithItsLocals(frames[i].first);
            // gdb reads an inline expansion's parameters that the compiler
            // gives as entry values at the entry of the expansion, not of the
            // function holding it (where the values were passed): its
            // parameters are left out.
            QList<QPair<QString, QString>> named = gdb[i].locals;
            if (!CCallStack::Instance()->GetSelectedFrame().inlined)
                named = gdb[i].args + named;
            for (const auto& [name, value] : named) {
                SCOPED_TRACE(HeldText(name + QStringLiteral(" = ") + value));
                if (!value.startsWith(QLatin1Char('{'))) {
                    ExpectSame(name, value);
                    continue;
                }
                for (auto it = member.globalMatch(value.mid(1)); it.hasNext();) {
                    const auto m = it.next();
                    ExpectSame(name + QLatin1Char('.') + m.captured(1), m.captured(2).trimmed());
                }
            }
            ASSERT_EQ(gdb[i].prints.size(), frames[i].second.size()) << HeldText(gdb[i].prints.join(QLatin1Char('|')));
            for (int k = 0; k < frames[i].second.size(); ++k)
                ExpectSame(frames[i].second[k], gdb[i].prints[k]);
        }
        CCallStack::Instance()->SelectFrame(0);
    }

    // The begin addresses of readelf's location ranges whose expression
    // is the text (or holds it), in order.
    QList<U64> RangesWith(const QString& text, bool within = false)
    {
        QList<U64> starts;
        for (const auto& [start, expression] : LocationRanges()) {
            if (within ? expression.contains(text) : expression == text)
                starts << start;
        }
        return starts;
    }

    // readelf's location ranges: each one's begin address and expression.
    QList<QPair<U64, QString>> LocationRanges()
    {
        QList<QPair<U64, QString>> ranges;
        const QString readelf = qtest_support::toolPath(QStringLiteral("arm-none-eabi-readelf"));
        EXPECT_FALSE(readelf.isEmpty()) << "arm-none-eabi-readelf not installed";
        static const QRegularExpression range(QStringLiteral(R"(^\s+([0-9a-f]{8}) ([0-9a-f]{8}) \((.*)\)$)"));
        for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=loc"), elf}).split('\n')) {
            if (const auto m = range.match(line); m.hasMatch())
                ranges.append({m.captured(1).toULongLong(nullptr, 16), m.captured(3)});
        }
        return ranges;
    }

    QStringList RangeExpressions()
    {
        QStringList expressions;
        for (const auto& range : LocationRanges())
            expressions << range.second;
        return expressions;
    }

    QList<U64> RangesWithin(const QString& text) { return RangesWith(text, true); }

    // The instruction where the one location range of each expression
    // begins (a range may begin on the last byte of a call, its return
    // address less one); all ones for an expression without exactly one.
    QList<U64> OnlyRangesOf(const QStringList& expressions)
    {
        QList<U64> halts;
        for (const QString& e : expressions) {
            const QList<U64> starts = RangesWith(e);
            EXPECT_EQ(starts.size(), 1) << HeldText(e);
            halts << (starts.size() == 1 ? starts.first() + (starts.first() & 1) : ~U64(0));
        }
        return halts;
    }

    // Where gdb's breakpoint on the line linesBelowDeclaration below the
    // function's declaration halts.
    U64 GdbLineAddress(const QString& gdbPath, const QString& function, int linesBelowDeclaration)
    {
        for (ELF_SYM_HANDLE h : FindSymbolsByName(function.section(QStringLiteral("::"), -1), true, false, false,
                                                  false, true)) {
            if (!IsFunctionSym(h) || !GetSymbolDisplayName(h, SYMBOL_NAME_QUALIFIED).contains(function))
                continue;
            const CSrcLoc declared = GetSymbolDeclLoc(h);
            const QString where = QStringLiteral("%1:%2").arg(GetSourceFilePath(declared.fileId)).arg(
                declared.line + U32(linesBelowDeclaration));
            static const QRegularExpression starts(QStringLiteral(R"(starts at address (0x[0-9a-f]+))"));
            for (const QString& line : Gdb(gdbPath, elf, {QStringLiteral("info line ") + where})) {
                if (const auto m = starts.match(line); m.hasMatch())
                    return m.captured(1).toULongLong(nullptr, 16);
            }
        }
        ADD_FAILURE() << "gdb has no address for a line of " << HeldText(function);
        return ~U64(0);
    }
};

#define HELD_START_OR_SKIP()                                                    \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                      \
        GTEST_SKIP() << "qemu-system-arm not installed";                        \
    if (!Start())                                                               \
    GTEST_SKIP() << "firmware or probe library not built"

// A value the code keeps in LR (GCC allocates it once the prologue saved
// it): in the innermost frame, in the inline callers that share its
// registers, and in a value computed from LR in the function holding them.
TEST_P(HeldValues, ValuesInLrEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_START_OR_SKIP();
    if (QString::fromLatin1(GetParam()).contains(QLatin1String("_Os")))
        QUELT_SKIP_NOT_APPLICABLE("the -Os builds keep no variable in LR");
    ASSERT_FALSE(RangesWith(QStringLiteral("DW_OP_reg14 (r14)")).isEmpty());
    const U64 step = InsideFirstExpansion(QStringLiteral("held_lr_step"));
    ASSERT_NE(step, ~U64(0));
    ASSERT_TRUE(HaltAndUnwindAt(step));
    ExpectFramesEqualGdb(gdbPath, {{0, {}}, {1, {}}, {2, {}}});
    // Past the range's first instruction, which starts a range of the
    // expansion, where gdb may show the caller as the innermost frame.
    for (U64 computed : RangesWithin(QStringLiteral("DW_OP_breg14 (r14)"))) {
        ASSERT_TRUE(HaltAndUnwindAt(computed + Core::GetItemSize(computed)));
        ExpectFramesEqualGdb(gdbPath, {{0, {}}, {1, {}}});
    }
}

// Doubles and 64-bit numbers in register pairs: pieces of two registers,
// and a double computed from a typed value of a register pair.
TEST_P(HeldValues, DoublesInRegisterPairsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_START_OR_SKIP();
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("held_scale"), 0)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"x", "k", "x * k", "k + 1"}}});
    // A double named by its first register alone goes on in the next one:
    // x read so equals gdb's x, whose own location is the two pieces.
    const CSymbol x = Eval(QStringLiteral("x"));
    ELF_SYM_LOC first = GetSymbolLocation(x.GetHandle(), ~U64(0));
    ASSERT_EQ(first.count, 2u);
    ASSERT_EQ(first.pieces[1].reg, first.pieces[0].reg + 1);
    first.count = 1;
    first.pieces[0].size = 0;
    first.pieces[1] = ELF_SYM_LOC_PIECE{};
    CSymbol alone = CSymbol::CSymbolSynthetic(QStringLiteral("x"), x.TypeDesc(), first);
    alone.SetValueBytes(alone.ReadValue());
    const QList<HeldGdbFrame> gdb = GdbFrames(gdbPath, {{0, {"x"}}});
    ASSERT_EQ(gdb.size(), 1);
    ASSERT_EQ(gdb[0].prints.size(), 1);
    EXPECT_EQ(HeldText(Shown(alone)), HeldText(Comparable(gdb[0].prints[0])));
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("held_double_sum"), 12)));
    // (gdb 13 stops on an internal error for arithmetic on a 64-bit value
    // in two registers that do not follow each other, as "wide" is at -Og.)
    ExpectFramesEqualGdb(gdbPath, {{0, {"acc", "half", "wide", "wider", "scale", "acc * 2", "half + acc"}}, {1, {}}});
    // The shape the test is about, so that it keeps testing it: a double
    // computed from a typed value of a register pair.
    bool typedPair = false;
    for (const QString& e : RangeExpressions())
        typedPair = typedPair || (e.contains(QLatin1String("DW_OP_GNU_regval_type")) && !e.contains(QLatin1String("entry_value")));
    EXPECT_TRUE(typedPair);
}

// A union returned in r0 and kept in r4: each member and element is its
// register's bytes at its offset.
TEST_P(HeldValues, UnionInARegisterEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_START_OR_SKIP();
    const QStringList parts{"w.u", "w.f", "w.h[0]", "w.h[1]", "w.b[0]", "w.b[1]", "w.b[2]", "w.b[3]",
                            "w.h[1] + w.b[3]", "sizeof(w)"};
    for (const U64 halt : OnlyRangesOf({QStringLiteral("DW_OP_reg0 (r0); DW_OP_GNU_uninit"),
                                        QStringLiteral("DW_OP_reg4 (r4); DW_OP_GNU_uninit")})) {
        ASSERT_TRUE(HaltAndUnwindAt(halt));
        ExpectFramesEqualGdb(gdbPath, {{0, parts}});
    }
}

// Captures of a lambda: their closure's address (a register or the frame
// base) plus the capture's offset, by name as by member.
TEST_P(HeldValues, LambdaCapturesAtAnOffsetEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_START_OR_SKIP();
    // Where the closure's address is in r0 (the operator's first
    // instruction) and where it has moved to r4.
    for (const U64 halt : OnlyRangesOf({QStringLiteral("DW_OP_breg0 (r0): 0; DW_OP_plus_uconst: 8"),
                                        QStringLiteral("DW_OP_breg4 (r4): 0; DW_OP_plus_uconst: 8")})) {
        ASSERT_TRUE(HaltAndUnwindAt(halt));
        ExpectFramesEqualGdb(gdbPath, {{0, {"a", "b", "c", "&a", "&b", "&c", "a * 3 + c", "__closure->__c",
                                            "__closure->__a", "&__closure->__c"}},
                                       {1, {"b", "f.__c"}}});
    }
}

// A member function called out of line and inlined: "this" and the
// members through it in both, and the class's constants.
TEST_P(HeldValues, ObjectPointerOfAnOutOfLineCopyEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_START_OR_SKIP();
    const QStringList members{"this", "this->level", "this->gain", "level + gain", "v", "Gauge::kMax",
                              "Gauge::kSteps", "Gauge::kFloor", "kMax", "kMax - v"};
    // The inlined copy (-O2 inlines it; -Og and -Os call it) runs first, in
    // held_read_twice, then the one called through the pointer.
    const U64 inlined = InsideFirstExpansion(QStringLiteral("Read"));
    EXPECT_EQ(inlined != ~U64(0), QString::fromLatin1(GetParam()).contains(QLatin1String("_O2")));
    if (inlined != ~U64(0)) {
        ASSERT_TRUE(HaltAndUnwindAt(inlined));
        ExpectFramesEqualGdb(gdbPath, {{0, members}, {1, {"g", "v"}}});
    }
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("Gauge::Read"), 3)));
    ExpectFramesEqualGdb(gdbPath, {{0, members}, {1, {"g", "v"}}});
}

// A local the compiler dropped has its own type, not that of a member
// function of the same name.
TEST_P(HeldValues, DroppedLocalHasItsOwnTypeAsGdb)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_START_OR_SKIP();
    ASSERT_TRUE(HaltAndUnwindAt(LineAddress(QStringLiteral("held_peak"), 4)));
    ExpectFramesEqualGdb(gdbPath, {{0, {}}});
    // Type texts here resolve typedefs, as gdb's "ptype" does.
    const QStringList gdb = Gdb(gdbPath, elf, {QStringLiteral("ptype held_peak::peak")});
    ASSERT_FALSE(gdb.isEmpty());
    EXPECT_EQ(HeldText(NormalizeBaseTypeName(Eval(QStringLiteral("peak")).GetTypeName())),
              HeldText(NormalizeBaseTypeName(GdbValue(gdb.last()))));
}

INSTANTIATE_TEST_SUITE_P(Firmware, HeldValues,
                         ::testing::Values("cm3_heldforms_Og.elf", "cm3_heldforms_O2.elf", "cm3_heldforms_Os.elf",
                                           "cm4f_heldforms_O2.elf", "cm4f_heldforms_Os.elf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// Locals the compiler holds as a lone constant over part of their
// function, in each constant operation it picks by the value's size and
// sign; a structure with one member a constant piece and a local dropped
// whole, against gdb.
class HeldConstants : public HeldValues {};

TEST_P(HeldConstants, LoneConstantsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_START_OR_SKIP();
    // The forms under test are in the program: each lone, with its value.
    const QStringList expressions = RangeExpressions();
    for (const char* form : {"DW_OP_const1u: 100", "DW_OP_const1s: -1", "DW_OP_const2u: 500", "DW_OP_const2s: -300",
                             "DW_OP_const4u: 2147483647", "DW_OP_const4u: 100000", "DW_OP_consts: -100000",
                             "DW_OP_const1s: -56", "DW_OP_const2s: -25536", "DW_OP_const1s: -5"})
        EXPECT_TRUE(expressions.contains(QLatin1String(form) + QLatin1String("; DW_OP_stack_value"))) << form;
    // After the first call that takes them all, before the first one changes.
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("hc_constants"), 11)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"c1u", "c1s", "c2u", "c2s", "c4u", "c4s", "cu", "cs", "c1s + c2s", "c4u + 1",
                                        "cs * 2", "-c1s"}}});
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("hc_narrow_wide"), 8)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"uc", "half", "neg", "big", "ubig", "uc + 1", "half + 1", "neg * 3"}}});
    // A character held as a constant is that one character (gdb: 200
    // '\310'), as one read from memory shows it, not its constant's other
    // bytes as a text.
    EXPECT_EQ(HeldText(Eval(QStringLiteral("uc")).FormatValue(DISPLAY_FORMAT_DEFAULT, true)),
              HeldText(QStringLiteral("200 ('\u00C8')")));
    ASSERT_TRUE(HaltAndUnwindAt(GdbLineAddress(gdbPath, QStringLiteral("hc_pair"), 7)));
    ExpectFramesEqualGdb(gdbPath, {{0, {"p.live", "p.fixed", "p.fixed + p.live", "gone"}}});
    // The structure's place is its parts' places; a local dropped at this
    // address is optimized out.
    const CSymbol p = Eval(QStringLiteral("p"));
    if (!ELF_IsLocsInMemory(p.GetLocation()))
        EXPECT_EQ(HeldText(p.GetLocationText(false)),
                  HeldText(Eval(QStringLiteral("p.live")).GetLocationText(false) + QStringLiteral(", const")));
    if (Eval(QStringLiteral("gone")).GetLocation().count == 0)
        EXPECT_EQ(HeldText(Eval(QStringLiteral("gone")).GetLocationText(false)), "<optimized out>");
}

INSTANTIATE_TEST_SUITE_P(Firmware, HeldConstants,
                         ::testing::Values("cm3_heldconsts_Og.elf", "cm3_heldconsts_O2.elf", "cm3_heldconsts_Os.elf",
                                           "cm4f_heldconsts_Og.elf", "cm4f_heldconsts_O2.elf", "cm4f_heldconsts_Os.elf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
