// Evaluations against two open programs: the current one and another opened
// beside it, whose globals share names at other addresses. Each evaluation
// reads its context's program only, in turn, interleaved and nested, and the
// addresses are those nm reads from each file.
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "symbols/CExpression.h"
#include "tests/support/SymbolLayerOverrides.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

#include <QHash>

#include <atomic>
#include <optional>
#include <latch>
#include <thread>

using namespace symbols_test;

namespace {

std::string ProgramsText(const QString& text)
{
    return text.toStdString();
}

// Name -> address of the data symbols nm lists for a file.
QHash<QString, U64> NmData(const QString& nm, const QString& elf)
{
    QHash<QString, U64> symbols;
    for (const QString& line : qtest_support::runTool(nm, {elf}).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() == 3 && QStringLiteral("bBdDrR").contains(f[1]))
            symbols.insert(f[2], f[0].toULongLong(nullptr, 16));
    }
    return symbols;
}

// The address an "&name" text evaluates to, or all ones.
U64 AddressOf(CExpression& expression, const ExpressionContext& context)
{
    if (expression.Evaluate(context) < 0 || !expression.GetResult().IsValid())
        return ~U64(0);
    bool ok = false;
    const U64 value = expression.GetResult().GetUnsignedValue(&ok, false);
    return ok ? value : ~U64(0);
}

U64 AddressOf(const QString& text, const ExpressionContext& context)
{
    CExpression expression(text);
    return AddressOf(expression, context);
}

// The context the nested lookup below evaluates in, and what it found.
ExpressionContext g_nestedContext;
U64 g_nestedAddress = 0;

// A script constant whose value is an evaluation against another program,
// run while the outer evaluation is between its operands.
bool ConstantFromAnotherProgram(const QString& name, I64* value)
{
    if (name != QLatin1String("OTHER_COUNTER"))
        return false;
    g_nestedAddress = AddressOf(QStringLiteral("&g_counter"), g_nestedContext);
    *value = 0;
    return true;
}

// The program opened through the symbol layer alone, with the Arm core
// support plug-in for base-type sizes: the reader's second file slot is for
// the program opened beside it.
class ExpressionPrograms : public ::testing::Test {
protected:
    bool Open(const char* name)
    {
        elf = qtest_support::firmwarePath(QLatin1String(name));
        if (elf.isEmpty()) {
            skipReason = std::string("test firmware ") + name + " not built (no cross compiler)";
            return false;
        }
        core_test::ResetHost();
        if (SetupCorePlugin(core_test::kCortexM3) != 0) {
            skipReason = "core support plug-in for the Cortex-M3 not built";
            return false;
        }
        EXPECT_EQ(OpenProgramSymbols(elf), 0);
        return true;
    }

    void TearDown() override
    {
        SetExpressionConstantLookup(nullptr);
        g_nestedContext = {};
        other.reset();
        CloseProgramSymbols();
        DeinitCorePlugin();
    }

    QString elf;
    std::string skipReason;
    std::shared_ptr<ProgramDatabase> other;
};

TEST_F(ExpressionPrograms, EachEvaluationReadsItsContextsProgram)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    QUELT_REQUIRE_FIRMWARE(otherElf, "rv32_O0.elf");
    QUELT_REQUIRE_TOOL(armNm, "arm-none-eabi-nm");
    QUELT_REQUIRE_TOOL(riscvNm, "riscv64-unknown-elf-nm");
    const QHash<QString, U64> current = NmData(armNm, elf);
    const QHash<QString, U64> beside = NmData(riscvNm, otherElf);
    ElfFile* const programFile = ELF_GetDebugProgramFile();

    other = OpenProgramDatabaseBeside(otherElf);
    ASSERT_TRUE(other);
    // The open program stays the current one for everything else.
    EXPECT_EQ(ProgramsText(GetProgramFilePath()), ProgramsText(elf));
    EXPECT_EQ(ELF_GetDebugProgramFile(), programFile);
    EXPECT_EQ(ELF_GetCurrentFile(), programFile);

    const ExpressionContext here = ExpressionContext::Current();
    const ExpressionContext there = ExpressionContext::OfProgram(other);
    const QStringList shared{QStringLiteral("g_array"), QStringLiteral("g_state"), QStringLiteral("g_counter"),
                             QStringLiteral("g_mode"), QStringLiteral("g_word")};
    for (const QString& name : shared) {
        ASSERT_TRUE(current.contains(name) && beside.contains(name)) << ProgramsText(name);
        ASSERT_NE(current[name], beside[name]) << ProgramsText(name) << ": the files must place it apart";
        // One compiled text evaluated in each program in turn, twice, then
        // texts of their own.
        CExpression expression(QStringLiteral("&") + name);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(AddressOf(expression, there), beside[name]) << ProgramsText(name) << " round " << round;
            EXPECT_EQ(AddressOf(expression, here), current[name]) << ProgramsText(name) << " round " << round;
        }
        EXPECT_EQ(AddressOf(QStringLiteral("&") + name, there), beside[name]) << ProgramsText(name);
        EXPECT_EQ(AddressOf(QStringLiteral("&") + name, ExpressionContext::Current()), current[name]) << ProgramsText(name);
    }

    // A name only one program has is found in that one alone.
    const struct {
        const char* text;
        bool inCurrent;
    } ownNames[] = {{"&g_vector_table", true}, {"&g_trap_cause", false}, {"&g_trap_pc", false}};
    for (const auto& c : ownNames) {
        const QString name = QLatin1String(c.text).mid(1);
        const QHash<QString, U64>& owner = c.inCurrent ? current : beside;
        ASSERT_TRUE(owner.contains(name)) << c.text;
        ASSERT_FALSE((c.inCurrent ? beside : current).contains(name)) << c.text;
        EXPECT_EQ(AddressOf(QLatin1String(c.text), c.inCurrent ? here : there), owner[name]) << c.text;
        EXPECT_EQ(AddressOf(QLatin1String(c.text), c.inCurrent ? there : here), ~U64(0)) << c.text;
    }

    // A type only the current program declares (the Arm start-up's
    // handler_fn): one text compiled once casts in that program and is no
    // cast in the other, whichever program it was compiled or last
    // evaluated in.
    CExpression cast(QStringLiteral("(handler_fn)0x100"));
    ASSERT_GE(cast.Evaluate(here), 0) << ProgramsText(cast.GetErrorText());
    const QString castType = cast.GetResultTypeName();
    ASSERT_TRUE(castType.endsWith(QLatin1Char('*'))) << ProgramsText(castType);
    // The Arm start-up's vector table: gdb's sizeof is 128 there, and the
    // other program names no such structure.
    CExpression table(QStringLiteral("*(struct vector_table *)0x100"));
    for (int round = 0; round < 2; ++round) {
        cast.Evaluate(there);
        EXPECT_NE(ProgramsText(cast.GetResultTypeName()), ProgramsText(castType)) << "round " << round;
        EXPECT_GE(cast.Evaluate(here), 0) << ProgramsText(cast.GetErrorText());
        EXPECT_EQ(ProgramsText(cast.GetResultTypeName()), ProgramsText(castType)) << "round " << round;
        table.Evaluate(here);
        EXPECT_EQ(table.GetResult().GetByteSize(), 128u) << "round " << round;
        table.Evaluate(there);
        EXPECT_NE(table.GetResult().GetByteSize(), 128u) << "round " << round;
    }
    EXPECT_NE(ProgramsText(CExpression::EvaluateText(QStringLiteral("(handler_fn)0x100"), there).GetTypeName()),
              ProgramsText(castType));
    EXPECT_NE(CExpression::EvaluateText(QStringLiteral("*(struct vector_table *)0x100"), there).GetByteSize(), 128u);
    // The same text compiled while the other program was in force, where
    // handler_fn names no type: it casts in the program it is evaluated in.
    std::optional<CExpression> compiledThere;
    {
        const ProgramDatabaseScope scope(other);
        compiledThere.emplace(QStringLiteral("(handler_fn)0x100"));
    }
    ASSERT_GE(compiledThere->Evaluate(here), 0) << ProgramsText(compiledThere->GetErrorText());
    EXPECT_EQ(ProgramsText(compiledThere->GetResultTypeName()), ProgramsText(castType));

    // An evaluation against the other program run in the middle of one
    // against the current program: each reads its own, before and after.
    g_nestedContext = there;
    g_nestedAddress = 0;
    SetExpressionConstantLookup(&ConstantFromAnotherProgram);
    EXPECT_EQ(AddressOf(QStringLiteral("OTHER_COUNTER + &g_array"), here), current[QStringLiteral("g_array")]);
    EXPECT_EQ(g_nestedAddress, beside[QStringLiteral("g_counter")]);
    g_nestedContext = here;
    EXPECT_EQ(AddressOf(QStringLiteral("&g_array + OTHER_COUNTER"), there), beside[QStringLiteral("g_array")]);
    EXPECT_EQ(g_nestedAddress, current[QStringLiteral("g_counter")]);
}

// The texts the threads below evaluate: addresses, members, casts,
// enumerators, base-type and structure sizes, none needing target memory.
const char* const kThreadTexts[] = {
    "&g_counter",          "&g_array[5]",          "&g_state.origin", "(char*)&g_word + 3",
    "sizeof(struct state)", "sizeof(g_const_table)", "(int)MODE_HALT + 1", "MODE_STEP * 3",
    "(unsigned short)70000", "&g_flags",             "sizeof(struct flags)", "(long)&g_mode - 1",
};

// gdb's value of each text in the file, as a number ("(T *) 0x... <g+4>"
// reads as its address).
QList<U64> GdbNumbers(const QString& gdb, const QString& elf)
{
    QStringList commands;
    for (const char* text : kThreadTexts)
        commands << QStringLiteral("print ") + QLatin1String(text);
    QList<U64> numbers;
    for (const QString& line : Gdb(gdb, elf, commands)) {
        QString value = GdbValue(line);
        if (value.startsWith(QLatin1Char('(')))
            value = value.section(QLatin1Char(')'), 1).trimmed();
        bool ok = false;
        const U64 number = value.section(QLatin1Char(' '), 0, 0).toULongLong(&ok, 0);
        numbers.append(ok ? number : ~U64(0));
    }
    return numbers;
}

U64 NumberOf(CExpression& expression, const ExpressionContext& context)
{
    if (expression.Evaluate(context) < 0)
        return ~U64(0);
    bool ok = false;
    const U64 value = expression.GetResult().GetUnsignedValue(&ok, false);
    return ok ? value : ~U64(0);
}

// Evaluates every text many times in its context, fresh and through one
// compiled expression per text; the number of answers that differ from
// the expected ones.
int EvaluateRounds(const ExpressionContext& context, const QList<U64>& expected, std::latch& start)
{
    std::vector<CExpression> compiled;
    for (const char* text : kThreadTexts)
        compiled.emplace_back(QLatin1String(text));
    int wrong = 0;
    start.arrive_and_wait();
    for (int round = 0; round < 150; ++round) {
        for (size_t i = 0; i < compiled.size(); ++i) {
            CExpression fresh{QLatin1String(kThreadTexts[i])};
            wrong += int(NumberOf(fresh, context) != expected[qsizetype(i)]);
            wrong += int(NumberOf(compiled[i], context) != expected[qsizetype(i)]);
        }
    }
    return wrong;
}

// Two threads evaluating at once, first in one program, then each in its
// own: every answer is gdb's for that thread's file (under the thread
// sanitizer the run also shows the two share no unguarded state).
TEST_F(ExpressionPrograms, TwoThreadsEvaluateAtOnce)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    QUELT_REQUIRE_FIRMWARE(otherElf, "rv32_O0.elf");
    QUELT_REQUIRE_TOOL(gdb, "gdb-multiarch");
    const QList<U64> here = GdbNumbers(gdb, elf);
    const QList<U64> there = GdbNumbers(gdb, otherElf);
    for (qsizetype i = 0; i < here.size(); ++i)
        ASSERT_NE(here[i], ~U64(0)) << kThreadTexts[i];
    ASSERT_NE(here[0], there[0]) << "the files must place g_counter apart";
    other = OpenProgramDatabaseBeside(otherElf);
    ASSERT_TRUE(other);

    const struct {
        const char* what;
        ExpressionContext first;
        ExpressionContext second;
        const QList<U64>& secondExpected;
    } runs[] = {
        {"one program", ExpressionContext::Current(), ExpressionContext::Current(), here},
        {"two programs", ExpressionContext::Current(), ExpressionContext::OfProgram(other), there},
    };
    for (const auto& run : runs) {
        std::latch start(2);
        std::atomic<int> secondWrong{0};
        std::thread second([&] { secondWrong = EvaluateRounds(run.second, run.secondExpected, start); });
        const int firstWrong = EvaluateRounds(run.first, here, start);
        second.join();
        EXPECT_EQ(firstWrong, 0) << run.what;
        EXPECT_EQ(secondWrong.load(), 0) << run.what;
    }
}

// A context keeps its program while it lives; once the program is closed
// the context reads nothing, and the other program is not disturbed.
TEST_F(ExpressionPrograms, AClosedProgramsContextFindsNothing)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_O0.elf");
    QUELT_REQUIRE_FIRMWARE(otherElf, "rv32_O0.elf");
    QUELT_REQUIRE_TOOL(riscvNm, "riscv64-unknown-elf-nm");
    const U64 counter = NmData(riscvNm, otherElf).value(QStringLiteral("g_counter"), ~U64(0));
    other = OpenProgramDatabaseBeside(otherElf);
    ASSERT_TRUE(other);
    const ExpressionContext here = ExpressionContext::Current();
    ASSERT_NE(AddressOf(QStringLiteral("&g_counter"), here), ~U64(0));

    CloseProgramSymbols();
    EXPECT_EQ(AddressOf(QStringLiteral("&g_counter"), here), ~U64(0));
    EXPECT_EQ(AddressOf(QStringLiteral("&g_counter"), ExpressionContext::OfProgram(other)), counter);

    // Another program opened in the freed slot: the old context still reads
    // nothing, the program's own context reads the new file. A cast typed
    // while no program was open casts once one is.
    QUELT_REQUIRE_FIRMWARE(nextElf, "cm3_O2.elf");
    QUELT_REQUIRE_TOOL(armNm, "arm-none-eabi-nm");
    CExpression typedBeforeOpen(QStringLiteral("(handler_fn)0x100"));
    ASSERT_EQ(OpenProgramSymbols(nextElf), 0);
    EXPECT_GE(typedBeforeOpen.Evaluate(ExpressionContext::Current()), 0)
        << ProgramsText(typedBeforeOpen.GetErrorText());
    EXPECT_TRUE(typedBeforeOpen.GetResultTypeName().endsWith(QLatin1Char('*')))
        << ProgramsText(typedBeforeOpen.GetResultTypeName());
    EXPECT_EQ(AddressOf(QStringLiteral("&g_counter"), here), ~U64(0));
    EXPECT_EQ(AddressOf(QStringLiteral("&g_counter"), ExpressionContext::Current()),
              NmData(armNm, nextElf).value(QStringLiteral("g_counter"), ~U64(0)));
    EXPECT_EQ(AddressOf(QStringLiteral("&g_counter"), ExpressionContext::OfProgram(other)), counter);
    CloseProgramSymbols();

    // Dropping the last holder closes the other file and frees its slot.
    const int openSlots = int(ELF_GetSlotFile(0) != nullptr) + int(ELF_GetSlotFile(1) != nullptr);
    EXPECT_EQ(openSlots, 1);
    other.reset();
    EXPECT_EQ(ELF_GetSlotFile(0), nullptr);
    EXPECT_EQ(ELF_GetSlotFile(1), nullptr);
}

} // namespace
