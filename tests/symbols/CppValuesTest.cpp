// Values of the C++ value-check program (members of anonymous unions and
// structures, a second base class, a two-dimensional array, an unsigned
// enumeration, casts to qualified and multi-word types, a lambda's
// parameters, block scopes) against gdb's "print" of the same program
// halted at the same place in QEMU; type and value texts.
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/symbols/HaltedExpressions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace symbols_test;

namespace {

std::string CppValuesText(const QString& text)
{
    return text.toStdString();
}

class CppValues : public HaltedExpressions {
protected:
    // Each expression's value here equals gdb's "print" of it in QEMU halted
    // at the same address; gdb spells the casts out where it must.
    void ExpectGdbValues(const QString& gdbPath, const QStringList& expressions)
    {
        HaltedExpressions::ExpectGdbValues(gdbPath, expressions, [](const CSymbol& r) { return ResultText(r); },
                                           [](const QString& gdb) { return gdb; });
    }
};

#define CPP_VALUES_START_OR_SKIP(name)                                          \
    SYMBOLS_OPEN_OR_SKIP(name);                                                 \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                      \
        GTEST_SKIP() << "qemu-system-arm not installed";                        \
    if (!StartTarget())                                                         \
    GTEST_SKIP() << "probe library libTraxo_x64.so not built"

// Members reached through anonymous unions and structures and through a
// second base class, elements of a two-dimensional array, an enumeration
// with an unsigned underlying type and casts to qualified and multi-word
// types.
TEST_F(CppValues, ObjectsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    for (const char* firmware : {"cm3_values_O0.elf", "cm3_values_O2.elf"}) {
        SCOPED_TRACE(firmware);
        CPP_VALUES_START_OR_SKIP(firmware);
        ASSERT_TRUE(HaltAt(QStringLiteral("calc::sum_squares"), 0));
        ExpectGdbValues(gdbPath, {"&g_packet.word", "g_packet.word", "g_packet.bytes[1]", "&g_packet.bytes[2]",
                                  "g_packet.lo", "g_packet.hi", "&g_packet.hi", "g_packet.tail",
                                  "g_circle.name_len", "g_circle.width", "g_circle.height", "&g_circle.width",
                                  "g_circle.radius", "g_circle_ptr->height", "&g_circle_ptr->radius",
                                  "g_grid[2][3]", "g_grid[1][0] + g_grid[2][1]", "sizeof g_grid[0]",
                                  "sizeof g_grid", "&g_grid[1]", "&g_grid[2][1]", "*g_grid[2]", "g_board.cells[1][2]",
                                  "&g_board.cells[1]", "sizeof g_board.cells[1]", "g_board.cells[0][1] * 10",
                                  "g_level == 200", "g_level + 1", "g_level * 2",
                                  "(geo::Circle *)g_opaque", "((geo::Circle *)g_opaque)->radius",
                                  "((::geo::Sized *)&g_circle.width)->height", "(unsigned short)g_neg",
                                  "(unsigned char)g_neg", "(unsigned int)g_neg", "(unsigned long)g_neg",
                                  "(short int)g_u16", "(unsigned char)g_u16", "(long long)g_neg",
                                  "(unsigned long long)g_neg", "(long unsigned int)g_neg"});
        TearDown();
    }
}

// A lambda's parameters inside its operator(), and a loop's variables only
// inside the loop's block.
TEST_F(CppValues, LambdaParametersAndBlockScopesEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    // At -O2 the operator() is a clone whose entry has its parameters in
    // registers.
    CPP_VALUES_START_OR_SKIP("cm3_values_O2.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("calc::apply::operator()"), 0));
    ExpectGdbValues(gdbPath, {"a", "b", "a * b"});
    TearDown();
    CPP_VALUES_START_OR_SKIP("cm3_values_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("calc::apply::operator()"), -1));
    ExpectGdbValues(gdbPath, {"a", "b", "a * b"});

    TearDown();
    CPP_VALUES_START_OR_SKIP("cm3_values_O0.elf");
    // Inside the loop body, then at the return after the loop.
    ASSERT_TRUE(HaltAt(QStringLiteral("calc::sum_squares"), 5));
    ExpectGdbValues(gdbPath, {"i", "total", "n"});
    TearDown();
    CPP_VALUES_START_OR_SKIP("cm3_values_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("calc::sum_squares"), 7));
    ExpectGdbValues(gdbPath, {"total", "n"});
    // gdb: No symbol "i" in current context. An unknown name reads nothing.
    for (const char* hidden : {"i", "sq"}) {
        int code = -1;
        const CSymbol r = Eval(QLatin1String(hidden), &code);
        EXPECT_EQ(code, 0) << hidden;
        EXPECT_EQ(r.GetHandle(), 0u) << hidden << " is out of its block";
    }
}

class CppValueTexts : public ProgramFixture {};

// Type texts keep namespaces, a typedef of an anonymous aggregate is named
// by the typedef alone, a pointer to a const member function keeps its
// const, and a function pointer's value names the function as the source
// does. gdb's "whatis" gives the same texts but for its spacing, the tag
// keyword and its own spelling of a member function's parameters; the
// last two rows are therefore recorded from gdb by hand.
TEST_F(CppValueTexts, TypeAndValueTexts)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    SYMBOLS_OPEN_OR_SKIP("cm3_values_O0.elf");
    const struct {
        const char* global;
        const char* ours;
    } types[] = {
        {"g_circle_ptr", "class geo::Circle*"},
        {"g_circle", "class geo::Circle"},
        {"g_word", "word_t"},
        {"g_pair", "pair_t"},
        {"g_level", "enum Level"},
    };
    QStringList commands;
    for (const auto& t : types)
        commands << QStringLiteral("whatis ") + QLatin1String(t.global);
    const QStringList gdb = Gdb(gdbPath, elf, commands);
    ASSERT_EQ(gdb.size(), int(std::size(types)));
    static const QRegularExpression keyword(QStringLiteral(R"(^(class|struct|union|enum) )"));
    for (int i = 0; i < gdb.size(); ++i) {
        const QString ours = Global(QLatin1String(types[i].global)).GetTypeName();
        EXPECT_EQ(CppValuesText(ours), types[i].ours);
        QString plain = ours;
        plain.remove(keyword);
        EXPECT_EQ(CppValuesText(plain), CppValuesText(GdbValue(gdb[i]).remove(QLatin1Char(' ')))) << types[i].global;
    }
    // gdb: int32_t (geo::Circle::*)(const geo::Circle * const)
    EXPECT_EQ(CppValuesText(Global(QStringLiteral("g_area_of")).GetTypeName()), "long(geo::Circle::*)() const");
    // gdb: (int32_t (*)(int32_t)) 0xc9 <geo::scale(long)>
    CSymbol scaler = Global(QStringLiteral("g_scaler"));
    scaler.SetValueBytes(QByteArray::fromHex("c9000000"));
    const QString value = scaler.FormatValue(DISPLAY_FORMAT_HEX, false);
    EXPECT_TRUE(value.startsWith(QLatin1String("geo::scale "))) << CppValuesText(value);
}

// The function list: the compiler's static initialiser is a function of
// its unit's source (gdb lists it under values_main.cpp), a lambda's
// operator() is named through the function that holds it; an absolute
// linker symbol is in the symbol list, and its tool tip claims no type or
// size.
TEST_F(CppValueTexts, FunctionAndSymbolLists)
{
    for (const char* firmware : {"cm3_values_O0.elf", "cm3_values_O2.elf"}) {
        SCOPED_TRACE(firmware);
        SYMBOLS_OPEN_OR_SKIP(firmware);
        QStringList names;
        for (const ELF_SYM_HANDLE h : GetFunctionList()) {
            const QString name = GetSymbolDisplayName(h, SYMBOL_NAME_QUALIFIED);
            if (name.contains(QLatin1String("_GLOBAL__sub_I_")) || name.contains(QLatin1String("operator()"))) {
                names << name;
                EXPECT_FALSE(IsElfSymHandle(h)) << CppValuesText(name) << " has debug information";
            }
        }
        names.sort();
        EXPECT_EQ(names, QStringList({QStringLiteral("calc::apply::operator()"),
                                      QStringLiteral("values_main.cpp::_GLOBAL__sub_I_g_bias")}));

        const SymbolHandleList marker = FindSymbolsByName(QStringLiteral("quelt_abs_marker"), false, false, false, true, false);
        ASSERT_EQ(marker.size(), 1);
        EXPECT_TRUE(IsElfSymHandle(marker.first()));
        EXPECT_EQ(ELF_GetSymAddr(marker.first()), 0xC0FFEEu);
        CSymbol symbol = CSymbol::CSymbolFromEntry(marker.first(), ~U64(0), -1, nullptr);
        QList<QPair<QString, QString>> rows;
        symbol.GetToolTipText(true, &rows);
        QStringList labels;
        for (const auto& row : rows)
            labels << row.first;
        EXPECT_FALSE(labels.contains(QStringLiteral("Type"))) << CppValuesText(labels.join(QLatin1Char(',')));
        EXPECT_FALSE(labels.contains(QStringLiteral("Size"))) << CppValuesText(labels.join(QLatin1Char(',')));
        TearDown();
    }
}

} // namespace
