// Symbol search, the program's lists, symbol expressions and the local
// scope, checked against the test firmware as nm and readelf read it.
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/SymbolSearch.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/TextHelpers.h"
#include "tests/debuginfo/TestElfBuilder.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestSymbolLayerServices.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {


// Both numbers default to 0, so looking up a missing name in a const hash reads as address 0.
// Tests check that the name is present first where that could be mistaken for a result.
struct NmSymbol {
    U64 address = 0;
    U64 size = 0;
    QChar type;
};

// Every sized symbol of nm -S, by name; Thumb bit cleared on functions.
QHash<QString, NmSymbol> nmSymbols(const QString& nm, const QString& path)
{
    QHash<QString, NmSymbol> result;
    const QString out = qtest_support::runTool(nm, {"-S", path});
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        // A sized symbol has four fields: address, size, type letter and name. nm leaves out the
        // size when there is none, and such shorter lines are skipped.
        if (f.size() != 4)
            continue;
        U64 address = f[0].toULongLong(nullptr, 16);
        // Upper-casing covers both global 'T' and local 't'. A Thumb function listed at 00000249
        // is stored as 0x248.
        if (f[2].toUpper() == "T")
            address &= ~U64(1);
        // If two symbols share a name, the later line replaces the earlier one.
        result.insert(f[3], {address, f[1].toULongLong(nullptr, 16), f[2][0]});
    }
    return result;
}

// Lowest address of each line of a file, from readelf's decoded line table;
// of several rows at one address only the first counts, as in the database.
QHash<U32, U64> readelfLineAddrs(const QString& readelf, const QString& path, const QString& fileName)
{
    QHash<U32, U64> result;
    QSet<U64> seen;
    const QString out = qtest_support::runTool(readelf, {"--debug-dump=decodedline", path});
    // Matches a file name, a decimal line number and a hexadecimal address. Headings and rows
    // without a line number do not match.
    static const QRegularExpression row(QStringLiteral("^(\\S+)\\s+(\\d+)\\s+(0x[0-9a-f]+)"));
    for (const QString& line : out.split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        const U64 address = m.captured(3).toULongLong(nullptr, 16);
        // An address is claimed before the file name is compared. If a row of another file comes
        // first at an address, a later row of this file at the same address is therefore ignored
        // too.
        if (seen.contains(address))
            continue;
        seen.insert(address);
        if (m.captured(1) != fileName)
            continue;
        const U32 number = m.captured(2).toUInt();
        // A line can have several rows, for instance a loop head that is reached twice. Its lowest
        // address is kept whatever the order of the rows.
        if (!result.contains(number) || address < result[number])
            result[number] = address;
    }
    return result;
}

// Keeps the order and the duplicates of the list, so comparing its result also checks how often
// and where a name appears.
QStringList namesOf(const SymbolHandleList& list)
{
    QStringList names;
    for (const ELF_SYM_HANDLE h : list)
        names.append(GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN));
    return names;
}

// The first flag of FindSymbolsByName selects globals and functions, the next three locals, types
// and symbol-table entries. Here only debug entries are searched, and the tag then separates a
// function from a variable of the same name. Returns 0 when nothing is left.
ELF_SYM_HANDLE debugEntryNamed(const QString& name, U32 tag)
{
    const SymbolHandleList found = FilterSymbolsByTag(FindSymbolsByName(name, true, false, false, false, true), {tag});
    return found.isEmpty() ? 0 : found.first();
}

class SymbolSearchTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CloseProgramSymbols();
    }
    // Read with a Thumb core's alignment: addresses of the symbol table are
    // then even.
    bool Open(const QString& path) { return OpenProgramSymbols(path, ThumbCore) == 0; }
    // Makes the named function the current scope by moving the program counter just behind its
    // start. An offset of 2 is one Thumb halfword, so the address stays even and inside any
    // function longer than that. The final check proves that the scope really changed, which the
    // tests on locals rely on.
    void EnterFunction(const QString& name)
    {
        const ELF_SYM_HANDLE f = debugEntryNamed(name, DW_TAG_subprogram);
        ASSERT_NE(f, 0u) << name.toStdString();
        UpdateLocalScope(GetSymAddrRange(f).start + 2);
        ASSERT_EQ(Db().CurrentScopeFunction, f);
    }
};

} // namespace

// Adds the parameter to the existing fixture through WithParamInterface. TestWithParam would bring
// in a second Test base class beside the one that SymbolSearchTest already has.
class SymbolExpressionTest : public SymbolSearchTest, public ::testing::WithParamInterface<const char*> {};

// Expected addresses come from nm and readelf and not from constants, because each firmware in the
// list may place its code and data differently.
TEST_P(SymbolExpressionTest, NumbersSymbolsAndSourceLines)
{
    QUELT_REQUIRE_FIRMWARE(path, GetParam());
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    const QHash<QString, NmSymbol> symbols = nmSymbols(nm, path);
    const QHash<U32, U64> workLines = readelfLineAddrs(readelf, path, "work.c");
    ASSERT_TRUE(Open(path));

    struct Case {
        QString text;
        int kind;
        U64 address;
        U64 size;
    };
    QList<Case> cases = {
        {"1000", SYMBOL_EXPR_NUMBER, 0x1000, 0},
        {"0x248", SYMBOL_EXPR_NUMBER, 0x248, 0},
        {"work.c:38", SYMBOL_EXPR_SOURCE_LOCATION, workLines.value(38, U64_ALL_ONES), 0},
        {"WORK.C:39", SYMBOL_EXPR_SOURCE_LOCATION, workLines.value(39, U64_ALL_ONES), 0},
        {"/elsewhere/work.c:38:5", SYMBOL_EXPR_SOURCE_LOCATION, workLines.value(38, U64_ALL_ONES), 0},
        {"work.c:32", SYMBOL_EXPR_NONE, 0, 0}, // a comment line: no code
        {"nosuch.c:38", SYMBOL_EXPR_NONE, 0, 0},
        {"no_such_symbol", SYMBOL_EXPR_NONE, 0, 0},
        {"", SYMBOL_EXPR_NONE, 0, 0},
        // Shares the 32-bit name hash with g_counter, but is not its name.
        {"g_countfQ", SYMBOL_EXPR_NONE, 0, 0},
    };
    ASSERT_TRUE(workLines.contains(38) && workLines.contains(39));
    ASSERT_FALSE(workLines.contains(32));
    // Proves that the two names still collide. In a hash that multiplies by 33 and adds each
    // character, "er" gives 101*33+114 = 3447 and "fQ" gives 102*33+81 = 3447. If the hash
    // function changes, this fails and a new pair is needed.
    ASSERT_EQ(StringHash(QStringLiteral("g_countfQ")), StringHash(QStringLiteral("g_counter")));
    ASSERT_TRUE(FindSymbolsByName("g_countfQ", true, true, true, true, true).isEmpty());
    for (const char* name : {"main", "level1", "fact", "count_nonzero", "Reset_Handler", "g_counter", "g_array",
                             "g_state", "g_const_table", "g_vector_table"}) {
        ASSERT_TRUE(symbols.contains(name)) << name;
        cases.append({name, SYMBOL_EXPR_SYMBOL_ADDRESS, symbols[name].address, symbols[name].size});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Starts with a value that none of the cases expects, so a parser that leaves the kind
        // unset is noticed.
        int kind = 99;
        const CAddrRange r = ParseSymbolExpression(c.text, &kind);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(r.start, c.address);
        EXPECT_EQ(r.size, c.size);
        // The two functions report failure differently. For "no_such_symbol" the range starts at
        // 0, while GetAddrOfExpression gives all ones. The test on the sign relies on
        // SYMBOL_EXPR_NONE being negative and the other kinds used here not.
        EXPECT_EQ(GetAddrOfExpression(c.text), c.kind < 0 ? U64_ALL_ONES : c.address);
    }
    // A null kind pointer is allowed.
    EXPECT_EQ(ParseSymbolExpression("fact", nullptr).start, symbols["fact"].address);
}

INSTANTIATE_TEST_SUITE_P(Firmware, SymbolExpressionTest, ::testing::Values("cm3_O0.elf", "cm3_O2.elf", "cm3_be.elf"));

// Every pair names a global, function, local or type of cm3_hash whose twin
// shares its 32-bit name hash: each name must find only itself.
TEST_F(SymbolSearchTest, NamesWithEqualHashesFindOnlyThemselves)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_hash.elf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    const QHash<QString, NmSymbol> symbols = nmSymbols(nm, path);
    ASSERT_TRUE(Open(path));

    struct Pair {
        const char* name;
        const char* twin;
    };
    // The twins differ only in their last two characters. Multiplying by 33 and adding, "xA" gives
    // 120*33+65 = 4025 and "wb" gives 119*33+98 = 4025; "Ab" and "BA" both give 2243. A common
    // prefix of equal length keeps the hashes equal, so each index must compare the name itself
    // after the hash.
    const Pair pairs[] = {{"xA", "wb"}, {"fn_xA", "fn_wb"}, {"g_Ab", "g_BA"}, {"tw_Ab", "tw_BA"}, {"lxA", "lwb"}};
    for (const Pair& p : pairs)
        ASSERT_EQ(StringHash(QString::fromLatin1(p.name)), StringHash(QString::fromLatin1(p.twin))) << p.name;

    // An empty list passes as well. That suits the separate finders, since a name need not occur
    // in each of them; checkName asks for a non-empty result only from the combined search.
    const auto onlyNamed = [](const SymbolHandleList& list, const QString& name) {
        for (const QString& n : namesOf(list)) {
            if (n != name)
                return false;
        }
        return true;
    };
    // expectedNamed: how many globals and locals bear the name.
    const auto checkName = [&](const QString& name, int expectedLocals, int expectedNamed) {
        SCOPED_TRACE(name.toStdString());
        const SymbolHandleList all = FindSymbolsByName(name, true, true, true, true, true);
        EXPECT_FALSE(all.isEmpty());
        EXPECT_TRUE(onlyNamed(all, name)) << namesOf(all).join(' ').toStdString();
        const SymbolHandleList parts[] = {FindGlobalSymbolsByName(name), FindLocalSymbolsByName(name),
                                          FindTypesByName(name), FindElfSymbolsByName(name)};
        for (const SymbolHandleList& part : parts)
            EXPECT_TRUE(onlyNamed(part, name)) << namesOf(part).join(' ').toStdString();
        EXPECT_EQ(FindLocalSymbolsByName(name).size(), expectedLocals);
        // The count leaves out types and symbol-table entries: tw_Ab is found as a type yet counts
        // 0, and xA counts 1 although it also has an entry in the symbol table.
        EXPECT_EQ(CountSymbolsNamed(name), expectedNamed);
    };

    for (const char* name : {"xA", "wb", "fn_xA", "fn_wb", "g_Ab", "g_BA"})
        checkName(QString::fromLatin1(name), 0, 1);
    for (const char* name : {"tw_Ab", "tw_BA"})
        checkName(QString::fromLatin1(name), 0, 0);
    // Each global appears once as a debug entry and once in the symbol table.
    for (const char* name : {"xA", "wb", "g_Ab", "g_BA"}) {
        EXPECT_EQ(FindGlobalSymbolsByName(name).size(), 1) << name;
        EXPECT_EQ(FindElfSymbolsByName(name).size(), 1) << name;
    }
    EXPECT_EQ(namesOf(FindTypesByName("tw_BA")), QStringList{"tw_BA"});

    // Symbol expressions give the symbol itself, never its twin.
    for (const char* name : {"xA", "wb", "fn_xA", "fn_wb", "g_Ab", "g_BA"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(symbols.contains(name));
        int kind = -1;
        const CAddrRange r = ParseSymbolExpression(name, &kind);
        EXPECT_EQ(kind, SYMBOL_EXPR_SYMBOL_ADDRESS);
        EXPECT_EQ(r.start, symbols[name].address);
        EXPECT_EQ(r.size, symbols[name].size);
    }

    // Locals of one function do not answer for the twin in the other.
    EnterFunction("fn_xA");
    // The local is found and counted only while its function is the current scope, so
    // EnterFunction has to come first.
    checkName("lxA", 1, 1);
    EXPECT_TRUE(FindLocalSymbolsByName("lwb").isEmpty());
    EnterFunction("fn_wb");
    checkName("lwb", 1, 1);
    EXPECT_TRUE(FindLocalSymbolsByName("lxA").isEmpty());
}

TEST_F(SymbolSearchTest, LocalWithoutAddressGivesItsDeclarationLine)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    const QHash<U32, U64> workLines = readelfLineAddrs(readelf, path, "work.c");
    ASSERT_TRUE(Open(path));
    EnterFunction("level1");
    // With no call frame to resolve it in, the stack local r has no address.
    const SymbolHandleList r = FindSymbolsByName("r", false, true, false, false, false);
    ASSERT_EQ(r.size(), 1);
    // This is the precondition of the test: if r had an address, the expression would have no
    // reason to fall back to the declaration line.
    ASSERT_EQ(GetSymbolAddress(r.first(), false), U64_ALL_ONES);
    int kind = 0;
    const CAddrRange found = ParseSymbolExpression("r", &kind);
    EXPECT_EQ(kind, SYMBOL_EXPR_DECLARATION_LINE);
    EXPECT_EQ(found.start, workLines.value(27, U64_ALL_ONES)); // uint32_t r = level2(v + 1u);
    EXPECT_EQ(found.size, 0u);
}

TEST_F(SymbolSearchTest, NameAndAddressSearchKeepTheirOrder)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    const QHash<QString, NmSymbol> symbols = nmSymbols(nm, path);
    ASSERT_TRUE(Open(path));

    EXPECT_TRUE(FindSymbolsByName("", true, true, true, true, true).isEmpty());
    // The last flag alone selects no source of symbols, so even an existing name gives nothing.
    EXPECT_TRUE(FindSymbolsByName("g_counter", false, false, false, false, true).isEmpty());

    const SymbolHandleList globals = FindSymbolsByName("g_counter", true, false, false, false, false);
    const SymbolHandleList elf = FindSymbolsByName("g_counter", false, false, false, true, false);
    ASSERT_EQ(globals.size(), 1);
    ASSERT_EQ(elf.size(), 1);
    EXPECT_FALSE(IsElfSymHandle(globals.first()));
    EXPECT_TRUE(IsElfSymHandle(elf.first()));
    // Sorting puts the debug-information entry before the symbol-table entry.
    EXPECT_EQ(FindSymbolsByName("g_counter", true, true, true, true, true), globals + elf);
    // struct state, once per unit that includes its header.
    const SymbolHandleList types = FindSymbolsByName("state", false, false, true, false, false);
    // Entries of the same type from different units are not merged. The exact number depends on
    // how many units include the header, so only a lower bound is checked.
    EXPECT_GE(types.size(), 2);
    EXPECT_EQ(namesOf(types), QStringList(types.size(), "state"));

    // The locals' entry (none here), the variable, then every symbol-table
    // entry at the address (section markers share it).
    const U64 counter = symbols["g_counter"].address;
    // Of the three flags, the first alone finds the variable and the last alone the symbol-table
    // entries. With all of them off the result is empty.
    const SymbolHandleList elfAtCounter = FindSymbolsByAddr(counter, false, false, true);
    EXPECT_TRUE(elfAtCounter.contains(elf.first()));
    for (const ELF_SYM_HANDLE h : elfAtCounter)
        EXPECT_TRUE(IsElfSymHandle(h));
    EXPECT_EQ(FindSymbolsByAddr(counter, true, true, true), globals + elfAtCounter);
    EXPECT_EQ(FindSymbolsByAddr(counter, true, false, false), globals);
    EXPECT_TRUE(FindSymbolsByAddr(counter, false, false, false).isEmpty());
    EXPECT_TRUE(FindSymbolsByAddr(0xFFFFFF00, true, true, true).isEmpty());

    // Symbol-table entries match by their ELF type.
    const SymbolHandleList level1 = FindSymbolsByName("level1", false, false, false, true, false);
    ASSERT_EQ(level1.size(), 1);
    // The filter takes DWARF tags but also accepts symbol-table entries, whose own tags are ELF
    // types: an object passes as a variable and a function as a subprogram.
    EXPECT_EQ(FilterSymbolsByTag(elf, {DW_TAG_variable}), elf);
    EXPECT_TRUE(FilterSymbolsByTag(elf, {DW_TAG_subprogram}).isEmpty());
    EXPECT_EQ(FilterSymbolsByTag(level1, {DW_TAG_subprogram}), level1);
    // Here the result follows the order of the tags, not that of the input: level1 goes in first
    // but comes out last. It also shows that an ELF function passes for tag 29, the inlined
    // subroutine, and not only for DW_TAG_subprogram.
    EXPECT_EQ(FilterSymbolsByTag(level1 + elf, {DW_TAG_variable, 29}), elf + level1);
}

TEST_F(SymbolSearchTest, ProgramListsMatchTheSymbolTable)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    const QHash<QString, NmSymbol> symbols = nmSymbols(nm, path);
    ASSERT_TRUE(Open(path));

    const QStringList variables = namesOf(GetGlobalVariableList());
    for (const char* name : {"g_counter", "g_state", "g_word", "g_mode", "g_flags", "g_array", "g_state_ptr",
                             "g_const_table", "g_op", "g_result"})
        EXPECT_TRUE(variables.contains(name)) << name;
    EXPECT_EQ(GetFunctionList(), Db().FunctionList);
    const QStringList functions = namesOf(GetFunctionList());
    for (const char* name : {"main", "level1", "fact", "memcpy", "Reset_Handler"})
        EXPECT_TRUE(functions.contains(name)) << name;

    // Functions without source: those whose code holds no row of readelf's
    // line table.
    QList<U64> rows;
    // Rows of all files are collected here, because a function has source as soon as one row of
    // any file falls into its range.
    const QString out = qtest_support::runTool(readelf, {"--debug-dump=decodedline", path});
    static const QRegularExpression row(QStringLiteral("^\\S+\\s+\\d+\\s+(0x[0-9a-f]+)"));
    for (const QString& line : out.split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            rows.append(m.captured(1).toULongLong(nullptr, 16));
    }
    QSet<QString> expected;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList)) {
        const CAddrRange r = GetSymAddrRange(h);
        // The end of the range is exclusive, so a row at the first address of the next function
        // does not count for this one. An empty range contains no row, which puts a function of
        // size 0 among those without source.
        if (std::none_of(rows.cbegin(), rows.cend(), [&r](U64 a) { return a >= r.start && a < r.End(); }))
            expected.insert(GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN));
    }
    const SymbolHandleList noSource = GetNoSourceFunctionList();
    const QStringList noSourceNames = namesOf(noSource);
    // Compared as sets, since the expected names carry no order. Functions that share a name fall
    // together on both sides.
    EXPECT_EQ(QSet<QString>(noSourceNames.cbegin(), noSourceNames.cend()), expected);
    // Asking again must give the same handles in the same order.
    EXPECT_EQ(GetNoSourceFunctionList(), noSource);

    CloseProgramSymbols();
    // Neither list may outlive its program, including the list of functions without source that
    // was already asked for.
    EXPECT_TRUE(GetFunctionList().isEmpty());
    EXPECT_TRUE(GetNoSourceFunctionList().isEmpty());
}

TEST_F(SymbolSearchTest, LocalScopeFollowsTheProgramCounter)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_TRUE(Open(path));

    struct Case {
        const char* function;
        QStringList locals;
    };
    const QList<Case> cases = {
        {"level1", {"v", "r"}},
        {"fact", {"n", "r"}},
        {"count_nonzero", {"values", "n", "count"}}, // i's loop block starts later
        {"bump_static", {"s_calls"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EnterFunction(c.function);
        // With true the list includes locals that have no address at present; with false it holds
        // only those with one. Names are sorted on both sides, so the order of the list is not
        // part of this check.
        QStringList names = namesOf(GetLocalVariableList(true));
        names.sort();
        QStringList expected = c.locals;
        expected.sort();
        EXPECT_EQ(names, expected);
        // Only the static local has an address without a call frame.
        EXPECT_EQ(namesOf(GetLocalVariableList(false)),
                  QString(c.function) == "bump_static" ? QStringList{"s_calls"} : QStringList{});
    }

    // Inside the loop its variable is a local too, and gone again at the
    // function's end.
    EnterFunction("count_nonzero");
    // Finds an address inside the loop through its source line, 109 of work.c. The test is
    // therefore tied to the line numbers of that file; the next check catches a line that has no
    // code.
    const U64 inLoop = GetSourceLineAddr({GetSourceFileIndex("work.c"), 109, 0, 0});
    ASSERT_NE(inLoop, ~U64(0));
    UpdateLocalScope(inLoop);
    EXPECT_EQ(FindSymbolsByName("i", false, true, false, false, false).size(), 1);
    // Two bytes before the exclusive end is the function's last halfword, behind the block in
    // which i lives.
    UpdateLocalScope(GetSymAddrRange(Db().CurrentScopeFunction).End() - 2);
    EXPECT_TRUE(FindSymbolsByName("i", false, true, false, false, false).isEmpty());

    // Same function again: the list and its name index stay; the address
    // index (locals move with the frame) is built again when next asked.
    // bump_static's static local has an address without a frame.
    EnterFunction("bump_static");
    const SymbolHandleList locals = GetLocalVariableList(true);
    ASSERT_EQ(GetLocalVariableList(false).size(), 1);
    const ELF_SYM_HANDLE calls = GetLocalVariableList(false).first();
    const U64 address = GetSymbolAddress(calls, true);
    // Held for the rest of the test, which from here on calls the index lookups directly and
    // compares the counters between them.
    QMutexLocker lock(&SymbolLayerMutex);
    // These two lookups build the address index and the name index, so both builds are already in
    // the counts saved next. Every later difference then comes from the steps below.
    ASSERT_EQ(FindLocalSymbolAtAddr(address), calls);
    ASSERT_EQ(FindLocalSymbolsByName("s_calls"), SymbolHandleList{calls});
    const ProgramWorkCounts before = GetProgramWorkCounts();
    EXPECT_EQ(FindLocalSymbolAtAddr(address), calls);
    // A repeated lookup at an unchanged program counter uses the index that is already there.
    EXPECT_EQ(GetProgramWorkCounts().localAddrIndexBuilds, before.localAddrIndexBuilds);
    // Moves from start + 2 to start + 4, a new address in the same function. This alone must make
    // the address index stale, while the variable list and the name index remain valid.
    UpdateLocalScope(GetSymAddrRange(Db().CurrentScopeFunction).start + 4);
    EXPECT_EQ(GetLocalVariableList(true), locals);
    EXPECT_EQ(FindLocalSymbolsByName("s_calls"), SymbolHandleList{calls});
    EXPECT_EQ(FindLocalSymbolAtAddr(address), calls);
    EXPECT_EQ(GetProgramWorkCounts().localNameIndexBuilds, before.localNameIndexBuilds);
    // Exactly one more build, made by the lookup just above and not by moving the program counter
    // as such.
    EXPECT_EQ(GetProgramWorkCounts().localAddrIndexBuilds, before.localAddrIndexBuilds + 1);

    // Another function: new list, both indexes rebuilt on demand.
    EnterFunction("fact");
    EXPECT_NE(GetLocalVariableList(true), locals);
    EXPECT_TRUE(FindSymbolsByName("v", false, true, false, false, false).isEmpty());
    // The search for v built the name index for fact once. The count would be higher if moving the
    // scope and searching each built it.
    EXPECT_EQ(GetProgramWorkCounts().localNameIndexBuilds, before.localNameIndexBuilds + 1);
    // Globals and locals are searched together, and the parameter n must still appear only once.
    ASSERT_EQ(FindSymbolsByName("n", true, true, false, false, true).size(), 1);

    // Outside every function: no locals.
    UpdateLocalScope(0xFFFFFF00);
    // An address outside all functions has to clear the scope; keeping fact would leave its locals
    // visible.
    EXPECT_EQ(Db().CurrentScopeFunction, 0u);
    EXPECT_TRUE(GetLocalVariableList(true).isEmpty());

    CloseProgramSymbols();
    // With no program open, moving the counter to an ordinary code address must neither fail nor
    // set a function.
    UpdateLocalScope(0x248);
    EXPECT_EQ(Db().CurrentScopeFunction, 0u);
}

TEST_F(SymbolSearchTest, ScopeNameFilterKeepsSymbolsInsideTheScope)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_TRUE(Open(path));
    EnterFunction("count_nonzero");
    const SymbolHandleList locals = GetLocalVariableList(true);
    ASSERT_EQ(locals.size(), 3);
    const ELF_SYM_HANDLE countNonzero = Db().CurrentScopeFunction;
    const ELF_SYM_HANDLE fact = debugEntryNamed("fact", DW_TAG_subprogram);

    // All three variables lie inside count_nonzero, so its handle keeps the whole list in its
    // order, while the handle of another function removes everything.
    EXPECT_EQ(FilterSymbolsByScopeName(locals, countNonzero), locals);
    EXPECT_TRUE(FilterSymbolsByScopeName(locals, fact).isEmpty());
    // Handle 0 means no restriction, not a scope without members.
    EXPECT_EQ(FilterSymbolsByScopeName(locals, 0), locals);
    // A global sits in no function.
    const SymbolHandleList counter = FindSymbolsByName("g_counter", true, false, false, false, false);
    EXPECT_TRUE(FilterSymbolsByScopeName(counter, countNonzero).isEmpty());
}

TEST_F(SymbolSearchTest, SourceLocationTexts)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_TRUE(Open(path));
    const SourceFileId work = GetSourceFileIndex("work.c");
    ASSERT_NE(work, UnknownSourceFileId);

    struct Case {
        QString text;
        CSrcLoc expected;
    };
    // Surrounding blanks and the directory are dropped, with Windows separators too, and a column
    // is optional. A text gives the empty location if the file is missing or unknown, or if the
    // line is missing, 0, not a number or too large: 99999999999 does not fit into 32 bits.
    const QList<Case> cases = {
        {"work.c:38", {work, 38, 0, 0}},
        {" work.c:38:7 ", {work, 38, 7, 0}},
        {"C:\\elsewhere\\work.c:12", {work, 12, 0, 0}},
        {"work.c:0", {}},
        {"work.c:", {}},
        {"work.c:x", {}},
        {":38", {}},
        {"work.c:99999999999", {}},
        {"nosuch.c:3", {}},
        {"work.c", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ParseSourceLocation(c.text), c.expected);
    }

    // An installed reader replaces the built-in one.
    TestSymbolLayerServices services;
    services.parseLocation = [](const QString&) { return CSrcLoc{7, 7, 0, 0}; };
    SetSymbolLayerServices(&services);
    EXPECT_EQ(ParseSourceLocation("work.c:38"), (CSrcLoc{7, 7, 0, 0}));
    // The services object is local to this test, so it must be uninstalled before it goes out of
    // scope. The null pointer also brings the built-in reader back, as the next check shows.
    SetSymbolLayerServices(nullptr);
    EXPECT_EQ(ParseSourceLocation("work.c:38").line, 38u);
}

// Names are found by what they read as text, whether their bytes are ASCII
// or other UTF-8.
TEST(SymbolNames, FoundWhateverTheirCharacters)
{
    // Builds a small ELF file in memory with one code section at 0x100 to 0x1FF, and all four
    // symbols lie inside it. The names are stored as raw UTF-8 bytes, such as c3 a9 for an
    // accented e, just as a symbol table holds them.
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(0x100, '\0')});
    constexpr U8 Object = 1;
    constexpr U8 Global = 1;
    const struct {
        const char* name;
        U64 address;
    } symbols[] = {{"plain", 0x110}, {"caf\xc3\xa9", 0x120}, {"\xce\xbb_x", 0x130}, {"d\xc3\xa9j\xc3\xa0", 0x140}};
    for (const auto& sym : symbols)
        b.symbols.append({sym.name, sym.address, 4, Object, Global, TestElfBuilder::sectionIndex(0)});
    b.segments.append({1, 5, 0x100, 0x100, 0, 0x100});
    const QString elf = TestElfBuilder::write(b.build(), QStringLiteral("symbol-names.elf"));
    ASSERT_EQ(OpenProgramSymbols(elf, ElfReaderSettings{{2, 13, 15}}), 0);
    for (const auto& sym : symbols) {
        // The search takes text, so the bytes are decoded first; the reader has to arrive at the
        // same text from the file.
        const QString name = QString::fromUtf8(sym.name);
        SCOPED_TRACE(name.toStdString());
        // Globals are searched as well, but the file holds only symbol-table entries, so the
        // single result comes from there.
        const SymbolHandleList found = FindSymbolsByName(name, true, false, false, true, false);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(GetSymAddrRange(found.first()).start, sym.address);
    }
    // "caf" is the ASCII part in front of the accented letter. It would be found if a name were
    // cut at its first non-ASCII byte or matched by prefix.
    EXPECT_TRUE(FindSymbolsByName(QStringLiteral("caf"), true, false, false, true, false).isEmpty());
    // This test has no fixture with a TearDown, so it closes the program itself.
    CloseProgramSymbols();
}
