// Lookup indexes, the order of search results, scope names and macros.
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/Macros.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/ScopeNames.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

namespace {

// Closing after each test empties the indexes, so a test can check that they are built on the
// first lookup.
class SymbolIndexesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CloseProgramSymbols();
    }
};

// Gives the first handle whose plain name is exactly this one, or 0 when there is none. Callers
// check for 0 before they use the handle.
ELF_SYM_HANDLE firstNamed(const SymbolHandleList& list, const QString& name)
{
    for (const ELF_SYM_HANDLE h : list) {
        if (GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == name)
            return h;
    }
    return 0;
}

// What readelf shows of each .debug_info entry that naming it needs.
struct DumpedEntry {
    QString tag;
    QString name;
    // Both links hold offsets into .debug_info, and 0 means no link. No entry can be at offset 0,
    // since the header of the first unit is there.
    U64 origin = 0;
    U64 declaration = 0; // DW_AT_specification
};

QHash<U64, DumpedEntry> DumpedEntries(const QString& path)
{
    // Matches the first line of an entry, such as " <1><2d>: Abbrev Number: 5
    // (DW_TAG_subprogram)", and takes offset 0x2d and the tag.
    static const QRegularExpression head(QStringLiteral("^ <\\d+><([0-9a-f]+)>: Abbrev Number: \\d+ \\((\\w+)\\)"));
    // readelf puts a note such as "(indirect string, offset: 0x1f): " before a name kept in a
    // string section. The optional group swallows it, so the capture is the name alone.
    static const QRegularExpression name(
        QStringLiteral("^ +<[0-9a-f]+> +DW_AT_name +: (?:\\(indirect (?:line )?string, offset: (?:0x)?[0-9a-f]+\\): )?(.*)$"));
    static const QRegularExpression link(
        QStringLiteral("^ +<[0-9a-f]+> +DW_AT_(abstract_origin|specification) *: <0x([0-9a-f]+)>"));
    QHash<U64, DumpedEntry> entries;
    // Points at the entry the attribute lines belong to, and stays null until the first entry is
    // seen. An insertion into a QHash may move its elements, which does no harm here because the
    // pointer is set anew with each insertion.
    DumpedEntry* at = nullptr;
    const QString dump = qtest_support::runTool(QStringLiteral("readelf"), {QStringLiteral("--debug-dump=info"), path});
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = head.match(line); m.hasMatch()) {
            at = &entries[m.captured(1).toULongLong(nullptr, 16)];
            at->tag = m.captured(2);
        } else if (const QRegularExpressionMatch n = name.match(line); at && n.hasMatch()) {
            at->name = n.captured(1).trimmed();
        } else if (const QRegularExpressionMatch l = link.match(line); at && l.hasMatch()) {
            (l.captured(1) == QLatin1String("abstract_origin") ? at->origin : at->declaration) =
                l.captured(2).toULongLong(nullptr, 16);
        }
    }
    return entries;
}

// An entry's name as the dump tells it: its own, else its origin's, else the
// name of the declaration it completes.
QString DumpedName(const QHash<U64, DumpedEntry>& entries, U64 offset, int depth = 0)
{
    const auto it = entries.constFind(offset);
    // The depth limit ends the search if links form a circle. An offset missing from the dump
    // gives an empty name.
    if (it == entries.constEnd() || depth > 4)
        return {};
    if (!it->name.isEmpty())
        return it->name;
    if (it->origin != 0) {
        // An origin that leads to no name does not end the search; the declaration is tried next.
        if (QString name = DumpedName(entries, it->origin, depth + 1); !name.isEmpty())
            return name;
    }
    return it->declaration != 0 ? DumpedName(entries, it->declaration, depth + 1) : QString();
}

} // namespace

TEST(SymbolIndexes, MacroDefinitionTextSplitsAtTheFirstBlank)
{
    struct Case {
        const char* text;
        const char* name;
        const char* replacement;
    };
    // Blanks after the first one stay in the replacement, so "TWO words here" gives "words here".
    // A trailing blank and no blank at all both give an empty replacement.
    for (const Case& c : {Case{"MAX(a,b) ((a)>(b)?(a):(b))", "MAX(a,b)", "((a)>(b)?(a):(b))"},
                          Case{"NDEBUG ", "NDEBUG", ""}, Case{"ALONE", "ALONE", ""},
                          Case{"TWO words here", "TWO", "words here"}}) {
        QString name;
        QString replacement;
        SplitMacroDefinition(QString::fromLatin1(c.text), name, replacement);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(replacement, c.replacement) << c.text;
    }
}

TEST_F(SymbolIndexesTest, MacrosOfTheG3FirmwareAndNoneAfterAnotherOpen)
{
    QUELT_REQUIRE_FIRMWARE(g3, "cm3_g3.elf");
    QUELT_REQUIRE_FIRMWARE(plain, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(g3, ThumbCore), 0);
    EXPECT_TRUE(Db().MacroDefinitions.isEmpty()); // built on first lookup
    EXPECT_EQ(GetMacroDefinition("QUELT_TEST_MACRO(x)"), "((x) * 3)");
    EXPECT_TRUE(GetMacroDefinition("QUELT_TEST_MACRO").isEmpty()); // exact key, parameters included
    EXPECT_FALSE(Db().MacroDefinitions.isEmpty());

    ASSERT_EQ(OpenProgramSymbols(plain, ThumbCore), 0);
    // Opening another program must drop the macros of the previous one, or the lookup below would
    // still find the old definition.
    EXPECT_TRUE(Db().MacroDefinitions.isEmpty());
    EXPECT_TRUE(GetMacroDefinition("QUELT_TEST_MACRO(x)").isEmpty());
}

// Every global debug-information symbol is found under the name readelf
// shows for it, also where the name comes from the declaration a definition
// specifies or from the abstract instance of an out-of-line copy.
TEST_F(SymbolIndexesTest, GlobalsAreFoundUnderTheirDumpedNames)
{
    for (const char* firmware : {"cm3_cpp.elf", "cm3_O2.elf", "cm3_O0.elf"}) {
        SCOPED_TRACE(firmware);
        QUELT_REQUIRE_FIRMWARE(path, firmware);
        const QHash<U64, DumpedEntry> entries = DumpedEntries(path);
        ASSERT_FALSE(entries.isEmpty());
        ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
        // Counts the names that came through a link and the names compared at all. Without the
        // checks on them after the loop, a test that skipped every symbol would pass.
        int linked = 0;
        int checked = 0;
        for (const ELF_SYM_HANDLE h : std::as_const(Db().GlobalSymbolList)) {
            // Symbol-table handles have no debug entry, and the dump covers .debug_info alone, so
            // handles from elsewhere have nothing to be compared with.
            if (IsElfSymHandle(h) || !ELF_EntryKeyInInfo(ELF_DieHandleKey(h)))
                continue;
            const U64 offset = ELF_EntryKeyOffset(ELF_DieHandleKey(h));
            const QString name = DumpedName(entries, offset);
            // Entries without a name, even through their links, cannot be looked up by name.
            if (name.isEmpty())
                continue;
            EXPECT_TRUE(FindGlobalSymbolsByName(name).contains(h)) << name.toStdString() << " at 0x" << std::hex << offset;
            ++checked;
            // An entry with an empty name of its own was named through its origin or declaration.
            linked += entries.value(offset).name.isEmpty() ? 1 : 0;
        }
        EXPECT_GT(checked, 10);
        if (QLatin1String(firmware) != QLatin1String("cm3_O0.elf"))
            EXPECT_GT(linked, 0); // names that come through a link
        // Closes the program before the next firmware is opened, so each round starts without
        // indexes.
        CloseProgramSymbols();
    }
}

TEST_F(SymbolIndexesTest, NameAndAddressFindersReturnListOrder)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    // The name index is empty after opening and filled by the first search, which the check after
    // the search confirms.
    EXPECT_TRUE(Db().GlobalSymbolsByName.isEmpty());

    const SymbolHandleList counters = FindGlobalSymbolsByName("g_counter");
    const ELF_SYM_HANDLE counter = firstNamed(counters, "g_counter");
    ASSERT_NE(counter, 0u);
    EXPECT_FALSE(Db().GlobalSymbolsByName.isEmpty());

    const SymbolHandleList elfMain = FindElfSymbolsByName("main");
    ASSERT_FALSE(elfMain.isEmpty());
    // The address comes from the symbol table and is then used to find the debug-information
    // handle, so the two sources have to agree on where main is.
    const U64 mainAddr = ELF_GetSymAddr(firstNamed(elfMain, "main"));
    const ELF_SYM_HANDLE dwarfMain = firstNamed(FindGlobalSymbolsByName("main"), "main");
    ASSERT_NE(dwarfMain, 0u);
    EXPECT_TRUE(FindGlobalSymbolsAtAddr(mainAddr).contains(dwarfMain));
    EXPECT_TRUE(FindElfSymbolsAtAddr(mainAddr).contains(firstNamed(elfMain, "main")));

    // g_counter's address comes from its location: the symbol table agrees.
    const ELF_SYM_HANDLE elfCounter = firstNamed(FindElfSymbolsByName("g_counter"), "g_counter");
    ASSERT_NE(elfCounter, 0u);
    EXPECT_TRUE(FindGlobalSymbolsAtAddr(ELF_GetSymAddr(elfCounter)).contains(counter));

    EXPECT_FALSE(FindTypesByName("state").isEmpty());
    EXPECT_TRUE(FindGlobalSymbolsByName("no_such_symbol_anywhere").isEmpty());
    EXPECT_TRUE(FindLocalSymbolsByName("x").isEmpty()); // no current function
    EXPECT_EQ(FindLocalSymbolAtAddr(0x20000000), 0u);
}

TEST_F(SymbolIndexesTest, CompileUnitsAreFoundByPathAndByFileName)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    ASSERT_FALSE(Db().CompileUnitList.isEmpty());
    for (const ELF_SYM_HANDLE unit : std::as_const(Db().CompileUnitList)) {
        const QString name = QString::fromUtf8(ELF_GetSymNameDemangled(unit));
        SCOPED_TRACE(name.toStdString());
        // A unit is found both by its name as recorded and by the file name alone.
        EXPECT_TRUE(FindGlobalSymbolsByName(name).contains(unit));
        EXPECT_TRUE(FindGlobalSymbolsByName(SourceFileNameOf(name)).contains(unit));
    }
    // The file name is matched without regard to case.
    EXPECT_NE(FindSourceFileByName("MAIN.C"), UnknownSourceFileId);
    EXPECT_EQ(FindSourceFileByName("nothere.c"), UnknownSourceFileId);
}

TEST_F(SymbolIndexesTest, SortPutsExpansionsReversedThenEntriesThenElfSymbols)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    // A QHash has no fixed order, so which expansions become a and b may differ from run to run.
    // The expected order below depends on their places in the input and not on which ones they
    // are.
    const SymbolHandleList expansions = Db().InlineExpansionsByOrigin.values();
    const ELF_SYM_HANDLE variable = firstNamed(FindGlobalSymbolsByName("g_counter"), "g_counter");
    const ELF_SYM_HANDLE elfSymbol = firstNamed(FindElfSymbolsByName("main"), "main");
    ASSERT_NE(variable, 0u);
    ASSERT_NE(elfSymbol, 0u);
    ASSERT_FALSE(expansions.isEmpty());
    const ELF_SYM_HANDLE a = expansions.first();
    // A second expansion when the firmware has one; otherwise the
    // subprogram-free shape with one expansion still shows the order.
    const ELF_SYM_HANDLE b = expansions.size() > 1 ? expansions[1] : 0;

    // The input is mixed up on purpose of the check: the symbol-table handle is first and a comes
    // before b. After sorting b stands before a, and the symbol-table handle is last.
    SymbolHandleList list = {elfSymbol, a, variable};
    if (b)
        list.append(b);
    SortSymbolList(list);
    const SymbolHandleList expected = b ? SymbolHandleList{b, a, variable, elfSymbol}
                                        : SymbolHandleList{a, variable, elfSymbol};
    EXPECT_EQ(list, expected);

    // A list with one element comes back unchanged.
    SymbolHandleList single = {elfSymbol};
    SortSymbolList(single);
    EXPECT_EQ(single, SymbolHandleList{elfSymbol});
}

TEST_F(SymbolIndexesTest, ScopePrefixesAndQualifiedNames)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const ELF_SYM_HANDLE counter = firstNamed(FindGlobalSymbolsByName("g_counter"), "g_counter");
    ASSERT_NE(counter, 0u);
    // A global variable has no enclosing function, so its scope is the file name of its unit. The
    // answer is cached under the handle.
    EXPECT_EQ(GetScopePrefix(counter), "data.c");
    EXPECT_TRUE(Db().ScopePrefixCache.contains(counter));
    EXPECT_EQ(GetScopePrefix(0), "");

    QString name = "g_counter";
    // The result tells whether the name was changed. A name that is unique stays as it is in this
    // mode, while the plain qualified mode below adds the prefix regardless.
    EXPECT_FALSE(QualifyName(name, counter, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS)); // unique
    EXPECT_EQ(name, "g_counter");
    EXPECT_TRUE(QualifyName(name, counter, SYMBOL_NAME_QUALIFIED));
    EXPECT_EQ(name, "data.c::g_counter");
    QString other = "g_counter";
    // A mode outside the known ones and an empty name are both refused.
    EXPECT_FALSE(QualifyName(other, counter, 7));
    QString empty;
    EXPECT_FALSE(QualifyName(empty, counter, SYMBOL_NAME_QUALIFIED));
    EXPECT_EQ(GetSymbolDisplayName(counter, SYMBOL_NAME_QUALIFIED), "data.c::g_counter");

    // A symbol-table handle is prefixed by its function's file.
    const ELF_SYM_HANDLE elfMain = firstNamed(FindElfSymbolsByName("main"), "main");
    EXPECT_EQ(GetScopePrefix(elfMain), "main.c");

    // A compile unit is not its own scope.
    const ELF_SYM_HANDLE unit = ELF_GetSymCompileUnit(counter);
    EXPECT_EQ(GetScopePrefix(unit), "");

    // One cache per kind set: the answer is remembered per handle.
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> units;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> functions;
    // These are DWARF tags: 17 is a compile unit, 46 a subprogram and 29 an inlined subroutine.
    EXPECT_EQ(FindEnclosingOfKind(counter, {17}, units), unit);
    EXPECT_EQ(FindEnclosingOfKind(counter, {46, 29}, functions), 0u);
    // The default of 1 tells a remembered 0 from a missing entry: if nothing had been stored, this
    // would return 1 and fail.
    EXPECT_EQ(functions.value(counter, 1), 0u);
    EXPECT_EQ(units.value(counter), unit);
}
