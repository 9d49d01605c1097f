#pragma once
// The firmware halted here and in QEMU under gdb at the same address, and
// gdb's "info args", "info locals" and "print" answers per frame compared
// with the values read here in the same frame of the call stack. The
// hard-float builds ("cm4f_") run on the simulated Cortex-M4 and QEMU's
// mps2-an386.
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

namespace symbols_test {

inline std::string FrameText(const QString& text)
{
    return text.toStdString();
}

// What gdb showed in one frame: its arguments, its locals (the first of a
// name, the innermost block's) and its answers to the prints, in order.
struct GdbFrameRecord {
    QList<QPair<QString, QString>> args;
    QList<QPair<QString, QString>> locals;
    QStringList prints;
};

class GdbFrameValues : public CallStackExpressions, public ::testing::WithParamInterface<const char*> {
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
    QList<GdbFrameRecord> GdbFrames(const QString& gdbPath, const QList<QPair<int, QStringList>>& frames)
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        const QString board = elf.contains(QLatin1String("cm4f_")) ? QStringLiteral("mps2-an386")
                                                                    : QStringLiteral("mps2-an385");
        EXPECT_TRUE(qemu.Start(elf, why, {}, board)) << FrameText(why);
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
        QList<GdbFrameRecord> result;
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
                result.append(GdbFrameRecord{});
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
            EXPECT_TRUE(code < 0 || r.GetLocation().count == 0) << FrameText(expression) << " reads " << FrameText(Shown(r));
            return;
        }
        ASSERT_GE(code, 0) << FrameText(expression) << ": " << FrameText(error);
        EXPECT_EQ(FrameText(Shown(r)), FrameText(Comparable(gdb))) << FrameText(expression) << ", gdb: " << FrameText(gdb);
    }

    // Every frame asked for: each of gdb's locals and arguments read here
    // by its name (a structure's members by theirs), and each print.
    void ExpectFramesEqualGdb(const QString& gdbPath, const QList<QPair<int, QStringList>>& frames)
    {
        const QList<GdbFrameRecord> gdb = GdbFrames(gdbPath, frames);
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
                SCOPED_TRACE(FrameText(name + QStringLiteral(" = ") + value));
                if (!value.startsWith(QLatin1Char('{'))) {
                    ExpectSame(name, value);
                    continue;
                }
                for (auto it = member.globalMatch(value.mid(1)); it.hasNext();) {
                    const auto m = it.next();
                    ExpectSame(name + QLatin1Char('.') + m.captured(1), m.captured(2).trimmed());
                }
            }
            ASSERT_EQ(gdb[i].prints.size(), frames[i].second.size()) << FrameText(gdb[i].prints.join(QLatin1Char('|')));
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
            EXPECT_EQ(starts.size(), 1) << FrameText(e);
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
        ADD_FAILURE() << "gdb has no address for a line of " << FrameText(function);
        return ~U64(0);
    }
};

} // namespace symbols_test

#define GDB_FRAMES_START_OR_SKIP()                                              \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                      \
        GTEST_SKIP() << "qemu-system-arm not installed";                        \
    if (!Start())                                                               \
    GTEST_SKIP() << "firmware or probe library not built"
