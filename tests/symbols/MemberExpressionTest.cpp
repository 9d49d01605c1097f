// Member access through expressions on the main test firmware: members of
// members, elements of arrays of structures, members reached through a
// structure pointer and bit-fields, against gdb's "print" of the same
// program's initial data.
#include "symbols/CExpression.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/symbols/TargetSession.h"

#include <gtest/gtest.h>

using namespace symbols_test;

namespace {

class MemberExpressions : public TargetValues {
protected:
    // The firmware halted on main's first line: start-up has copied .data,
    // so the globals hold the values the ELF file gives them.
    bool HaltAtMain()
    {
        if (!StartTarget())
            return false;
        U64 entry = ~U64(0);
        for (ELF_SYM_HANDLE h : FindSymbolsByName(QStringLiteral("main"), true, false, false, false, true)) {
            if (IsFunctionSym(h))
                entry = GetSymAddrRange(h).start;
        }
        EXPECT_NE(entry, ~U64(0));
        RunTo(entry);
        UpdateLocalScope(entry);
        return !::testing::Test::HasFailure();
    }

    static QString MemberValueText(const QString& text, int* code, QString* error)
    {
        CExpression e(text);
        *code = e.Evaluate(CSrcLoc{});
        *error = e.GetErrorText();
        return ResultText(e.GetResult());
    }
};

TEST_F(MemberExpressions, NestedMembersEqualGdb)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    if (!HaltAtMain())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const QStringList expressions{
        "g_state.id",
        "g_state.origin.x",
        "g_state.origin.y",
        "g_state.bytes[3]",
        "g_state.path[2].y",
        "g_state.path[3].x",
        "g_state_ptr->origin.x",
        "g_state_ptr->path[1].y",
        "g_state_ptr->bytes[7]",
        "(*g_state_ptr).origin.y",
        "g_state_ptr[0].path[3].y",
        "(&g_state.origin)->y",
        "sizeof g_state.path[1]",
        "g_flags.ready",
        "g_flags.mode",
        "g_flags.count",
        "g_flags.delta",
        "g_word.u16[1]",
        "g_word.u8[0]",
        "g_state.origin.x + g_state.path[3].y",
    };
    QStringList ours;
    for (const QString& text : expressions) {
        int code = 0;
        QString error;
        ours << MemberValueText(text, &code, &error);
        EXPECT_GE(code, 0) << text.toStdString() << ": " << error.toStdString();
    }
    QStringList commands;
    for (const QString& text : expressions)
        commands << QStringLiteral("print ") + text;
    QStringList gdb;
    for (const QString& line : Gdb(gdbPath, elf, commands)) {
        // The number before any character text ("4 '\\004'").
        if (line.startsWith(QLatin1Char('$')))
            gdb << GdbValue(line).section(QLatin1Char(' '), 0, 0);
    }
    ASSERT_EQ(gdb.size(), expressions.size()) << gdb.join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < expressions.size(); ++i)
        EXPECT_EQ(ours[i].toStdString(), gdb[i].toStdString()) << expressions[i].toStdString();

    // Where gdb finds no member, neither do we.
    const struct {
        const char* text;
        const char* error;
    } failures[] = {
        {"g_state.origin.z", "Error evaluating operator . : right operand has invalid value"},
        {"g_state.origin.x.y", "Error evaluating operator . : left operand has invalid type \"short\""},
        {"g_state_ptr->origin->x", "Error evaluating operator -> : left operand has invalid type \"struct point\""},
    };
    for (const auto& f : failures) {
        int code = 0;
        QString error;
        MemberValueText(QLatin1String(f.text), &code, &error);
        EXPECT_EQ(code, -3) << f.text;
        EXPECT_TRUE(error.startsWith(QLatin1String(f.error))) << f.text << ": " << error.toStdString();
    }
}

} // namespace
