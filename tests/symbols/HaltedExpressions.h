#pragma once
// Expressions evaluated where the firmware halted on the simulated target,
// and the numbers of gdb's "print" answers to compare them with.
#include "symbols/CExpression.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/TargetSession.h"

#include <QRegularExpression>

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

} // namespace symbols_test
