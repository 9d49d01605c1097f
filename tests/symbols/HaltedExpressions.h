#pragma once
// Expressions evaluated where the firmware halted on the simulated target,
// and the numbers of gdb's "print" answers to compare them with.
#include "symbols/CCallStack.h"
#include "symbols/CExpression.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "target/CoreModule.h"
#include "tests/symbols/TargetSession.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace symbols_test {

// The address of a function (0), of its first line after the prologue (-1)
// or of a line below its declaration. The name may carry its scope
// ("calc::apply::operator()").
inline U64 LineAddress(const QString& function, int linesBelowDeclaration)
{
    const QString plain = function.section(QStringLiteral("::"), -1);
    for (ELF_SYM_HANDLE h : FindSymbolsByName(plain, true, false, false, false, true)) {
        if (!IsFunctionSym(h) || !GetSymbolDisplayName(h, SYMBOL_NAME_QUALIFIED).contains(function))
            continue;
        const CAddrRange range = GetSymAddrRange(h);
        if (range.start == ~U64(0))
            continue;
        if (linesBelowDeclaration == 0)
            return range.start;
        if (linesBelowDeclaration < 0)
            return FindLineStartAfter(range.start);
        CSrcLoc loc = GetSymbolDeclLoc(h);
        loc.line += U32(linesBelowDeclaration);
        loc.column = 0;
        return GetSourceLineAddr(loc);
    }
    return ~U64(0);
}

// The second instruction of the first inline expansion of the function
// (past its first, where gdb still shows the caller as the innermost
// frame); all ones when it has none.
inline U64 InsideFirstExpansion(const QString& function)
{
    U64 start = ~U64(0);
    for (ELF_SYM_HANDLE h : FindSymbolsByName(function, true, false, false, false, true)) {
        for (ELF_SYM_HANDLE e : GetInlineExpansions(h))
            start = std::min(start, GetSymAddrRange(e).start);
    }
    return start == ~U64(0) ? start : start + Core::GetItemSize(start);
}

// gdb's number in a "print" answer: a pointer's address, a truth value as
// 1 or 0, else the leading number (the answer itself without one).
inline QString GdbNumber(const QString& answer)
{
    static const QRegularExpression pointer(QStringLiteral(R"(^\(.*\)\s*(0x[0-9a-f]+))"));
    if (const auto m = pointer.match(answer); m.hasMatch())
        return m.captured(1);
    if (answer == QLatin1String("true") || answer == QLatin1String("false"))
        return answer == QLatin1String("true") ? QStringLiteral("1") : QStringLiteral("0");
    static const QRegularExpression number(QStringLiteral(R"(^(-?[0-9]+))"));
    const auto m = number.match(answer);
    return m.hasMatch() ? m.captured(1) : answer;
}

// The numbers (GdbNumber) of gdb's answers to the "print" commands, with
// the firmware halted in QEMU at the address; false with the reason when
// QEMU could not be started.
inline bool GdbNumbersInQemu(const QString& gdbPath, const QString& elf, U64 halt, const QStringList& prints,
                             QStringList& numbers, QString& why)
{
    qtest_support::QemuGdbServer qemu;
    if (!qemu.Start(elf, why))
        return false;
    QStringList commands{QStringLiteral("set pagination off"),
                         QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                         QStringLiteral("break *0x%1").arg(halt, 0, 16), QStringLiteral("continue")};
    commands << prints << QStringLiteral("kill");
    static const QRegularExpression result(QStringLiteral(R"(^\$(\d+) = (.*)$)"));
    for (const QString& line : Gdb(gdbPath, elf, commands)) {
        if (const auto m = result.match(line.trimmed()); m.hasMatch())
            numbers << GdbNumber(m.captured(2).trimmed());
    }
    return true;
}

// A result as gdb prints its number: a pointer's address, an enumeration
// value's name, else the decimal value text of the windows without its
// group blanks (the group separator is a narrow blank).
inline QString GdbStyleNumberText(const CSymbol& r)
{
    if (r.GetTypeTag() == DW_TAG_pointer_type || !r.TypeDesc().GetDeclarators().isEmpty())
        return ResultText(r);
    QString text = r.FormatValue(DISPLAY_FORMAT_DEC, false);
    if (!r.GetEnumNames().isEmpty() && text.contains(QLatin1Char('(')))
        return text.section(QLatin1Char(' '), 0, 0);
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

// A result as gdb prints it: a floating number with 9 (float) or 17
// (double) significant digits, else its number (GdbStyleNumberText).
inline QString GdbStyleValueText(const CSymbol& r)
{
    const U32 code = r.TypeDesc().GetBaseTypeCode();
    if (r.TypeDesc().GetDeclarators().isEmpty() && (code == BT_FLOAT || code == BT_DOUBLE)) {
        bool ok = false;
        const double d = r.GetFloatValue(&ok);
        if (!ok)
            return QStringLiteral("<unread>");
        return std::isnan(d) ? QStringLiteral("nan") : QString::asprintf(r.GetByteSize() == 4 ? "%.9g" : "%.17g", d);
    }
    return GdbStyleNumberText(r);
}

// gdb's answer in the terms of GdbStyleValueText: a floating number as it
// stands, the address of a pointer (with or without its type in front) or
// of a reference, else its number.
inline QString GdbComparableText(const QString& gdb)
{
    static const QRegularExpression floating(
        QStringLiteral(R"(^-?(inf|[0-9]*\.[0-9]+(e[-+][0-9]+)?|[0-9]+e[-+][0-9]+)$)"));
    if (floating.match(gdb).hasMatch())
        return gdb;
    static const QRegularExpression address(QStringLiteral(R"(^(\(.*\) )?@?(0x[0-9a-f]+)( <.*>)?(: .*)?$)"));
    if (const auto m = address.match(gdb); m.hasMatch())
        return m.captured(2);
    return GdbNumber(gdb);
}

class HaltedExpressions : public TargetValues {
protected:
    // Runs to the address; the locals there become the current ones, as
    // the session makes them after a halt.
    void Halt(U64 address)
    {
        RunTo(address);
        UpdateLocalScope(address);
        // Frame 0's registers, as the register window's read leaves them
        // in the cache.
        for (U32 index = 0; index < 20; ++index) {
            U64 value = 0;
            U8 state = 0;
            CDeviceDataManager::Instance()->ReadRegs(index, &value, &state);
        }
    }

    // Runs to the line linesBelowDeclaration below the function's
    // declaration; false (with a failure) when that line has no code.
    bool HaltAt(const QString& function, int linesBelowDeclaration)
    {
        m_halt = LineAddress(function, linesBelowDeclaration);
        EXPECT_NE(m_halt, ~U64(0)) << function.toStdString();
        if (m_halt == ~U64(0))
            return false;
        Halt(m_halt);
        return !::testing::Test::HasFailure();
    }

    // Each expression's value here, as shown makes its text, equals gdb's
    // "print" of it in QEMU halted at the same address, as comparable makes
    // gdb's answer.
    void ExpectGdbValues(const QString& gdbPath, const QStringList& expressions,
                         const std::function<QString(const CSymbol&)>& shown,
                         const std::function<QString(const QString&)>& comparable)
    {
        QStringList ours;
        for (const QString& text : expressions) {
            int code = 0;
            QString error;
            const CSymbol r = Eval(text, &code, &error);
            EXPECT_GE(code, 0) << text.toStdString() << ": " << error.toStdString();
            ours << (code >= 0 ? shown(r) : error);
        }
        QStringList prints;
        for (const QString& e : expressions)
            prints << QStringLiteral("print ") + e;
        QStringList gdb;
        QString why;
        ASSERT_TRUE(GdbNumbersInQemu(gdbPath, elf, m_halt, prints, gdb, why)) << why.toStdString();
        ASSERT_EQ(gdb.size(), expressions.size()) << gdb.join(QLatin1Char('|')).toStdString();
        for (int i = 0; i < expressions.size(); ++i)
            EXPECT_EQ(ours[i].toStdString(), comparable(gdb[i]).toStdString()) << expressions[i].toStdString();
    }

    // Unwinds the whole call stack, as the session does after a halt before
    // the windows read their values.
    bool UnwindCallStack()
    {
        bool done = false;
        const auto connection =
            QObject::connect(CCallStack::Instance(), &CCallStack::UnwindComplete, [&] { done = true; });
        CCallStack::Instance()->UnwindAll();
        const bool finished = DrainUntil([&] { return done; });
        QObject::disconnect(connection);
        EXPECT_TRUE(finished) << "the call stack was not unwound";
        return finished;
    }

    // Selects a frame of the call stack and makes its locals the current
    // ones, as the call stack window does.
    static void SelectFrameWithItsLocals(int frame)
    {
        CCallStack* stack = CCallStack::Instance();
        stack->SelectFrame(frame);
        UpdateLocalScopeIn(stack->GetSelectedFrame().RunningPc(), stack->GetSelectedFrame().function);
    }

    static CSymbol Eval(const QString& text, int* code = nullptr, QString* error = nullptr)
    {
        CExpression e(text);
        const int r = e.Evaluate(CSrcLoc{});
        if (code)
            *code = r;
        if (error)
            *error = e.GetErrorText();
        return e.GetResult();
    }

    U64 m_halt = ~U64(0);
};

// Expressions evaluated in the frames of the call stack, as the program
// has it: locations are resolved in the call stack's frames (entry values
// need the caller's frame).
class CallStackExpressions : public HaltedExpressions {
protected:
    void SetUp() override
    {
        HaltedExpressions::SetUp();
        SetSelectedFrameSource(CallStackFrameSource());
    }

    void TearDown() override
    {
        StopTarget();
        SetSelectedFrameSource({});
        HaltedExpressions::TearDown();
    }
};

} // namespace symbols_test
