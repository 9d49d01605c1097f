// The symbol lists and function tables built on open, checked against the
// test firmware's symbol table as nm reads it.
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QHash>
#include <QMap>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ListsNmSymbol {
    U64 address = 0;
    U64 size = 0;
};

// Function symbols ('T'/'t') with a size, by name.
QHash<QString, ListsNmSymbol> nmFunctions(const QString& nm, const QString& path)
{
    QHash<QString, ListsNmSymbol> result;
    const QString out = qtest_support::runTool(nm, {"-S", path});
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() != 4 || (f[2] != "T" && f[2] != "t"))
            continue;
        result.insert(f[3], {f[0].toULongLong(nullptr, 16) & ~U64(1), f[1].toULongLong(nullptr, 16)});
    }
    return result;
}

ELF_SYM_HANDLE functionNamed(const QString& name)
{
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList)) {
        if (GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == name)
            return h;
    }
    return 0;
}

class SymbolListsTest : public ::testing::TestWithParam<const char*> {
protected:
    // The core hands the reader its instruction alignment; Thumb addresses
    // of the symbol table are then even.
    void TearDown() override
    {
        CloseProgramSymbols();
    }
};

} // namespace

TEST_P(SymbolListsTest, FunctionRangesMatchTheSymbolTable)
{
    QUELT_REQUIRE_FIRMWARE(path, GetParam());
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    const QHash<QString, ListsNmSymbol> expected = nmFunctions(nm, path);
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    for (const char* name : {"main", "work_item", "level1", "level2", "level3", "fact", "op_add", "op_mul",
                             "dispatch", "count_nonzero", "bump_static", "Reset_Handler"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.contains(name));
        const ELF_SYM_HANDLE h = functionNamed(name);
        ASSERT_NE(h, 0u);
        const CAddrRange r = GetSymAddrRange(h);
        EXPECT_EQ(r.start, expected[name].address);
        EXPECT_EQ(r.size, expected[name].size);
        // One function per start address.
        const auto atStart = std::count_if(Db().FunctionList.cbegin(), Db().FunctionList.cend(),
                                           [&r](ELF_SYM_HANDLE other) { return GetSymAddrRange(other).start == r.start; });
        EXPECT_EQ(atStart, 1);
    }
    // The debug information wins over the symbol table for the C functions.
    EXPECT_FALSE(ELF_IsElfSymHandle(functionNamed("main")));
}

TEST_P(SymbolListsTest, MappingSymbolsAreNeverFunctions)
{
    QUELT_REQUIRE_FIRMWARE(path, GetParam());
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList)) {
        const QString name = GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN);
        EXPECT_FALSE(name.startsWith('$') || name.startsWith('?')) << name.toStdString();
    }
    for (const ELF_SYM_HANDLE h : std::as_const(Db().ElfSymbolList)) {
        if (IsFunctionSym(h)) {
            EXPECT_FALSE(GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN).startsWith('$'));
        }
    }
    // Every address that has a function symbol gives a function first.
    for (const U64 a : std::as_const(Db().ElfSymbolAddrList)) {
        const SymbolHandleList values = Db().ElfSymbolsByAddr.values(a);
        ASSERT_FALSE(values.isEmpty());
        const bool anyFunction = std::any_of(values.cbegin(), values.cend(), IsFunctionSym);
        EXPECT_EQ(IsFunctionSym(values.first()), anyFunction) << a;
    }
    EXPECT_TRUE(std::is_sorted(Db().ElfSymbolAddrList.cbegin(), Db().ElfSymbolAddrList.cend()));
    EXPECT_LE(Db().ElfFunctionAddrMin, Db().ElfFunctionAddrMax);
}

TEST_P(SymbolListsTest, FilesMapToTheirFunctionsAndMergedRanges)
{
    QUELT_REQUIRE_FIRMWARE(path, GetParam());
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    {
        // Built when a file query first needs it.
        QMutexLocker lock(&SymbolLayerMutex);
        EnsureFunctionsByFile();
    }
    const ELF_SYM_HANDLE main = functionNamed("main");
    ASSERT_NE(main, 0u);
    const CAddrRange mainRange = GetSymAddrRange(main);
    SourceFileId mainFile = UnknownSourceFileId;
    for (auto it = Db().FunctionsByFile.constBegin(); it != Db().FunctionsByFile.constEnd(); ++it) {
        if (it.value() == main)
            mainFile = it.key();
    }
    ASSERT_NE(mainFile, UnknownSourceFileId);
    EXPECT_EQ(Db().SourceFileNames.value(mainFile), "main.c");

    const QAddrRanges ranges = Db().FileAddrRanges.value(mainFile);
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_TRUE(std::any_of(ranges.cbegin(), ranges.cend(), [&](const CAddrRange& r) {
        return r.start <= mainRange.start && mainRange.End() <= r.End();
    }));
    for (qsizetype k = 1; k < ranges.size(); ++k)
        EXPECT_GT(ranges[k].start, ranges[k - 1].End()); // merged: neither overlapping nor touching
    const CAddrRange span = Db().FileAddrSpan.value(mainFile);
    EXPECT_EQ(span.start, ranges.first().start);
    EXPECT_EQ(span.End(), ranges.last().End());
    U64 total = 0;
    for (const CAddrRange& r : ranges)
        total += r.size;
    EXPECT_EQ(GetFileCodeSize(mainFile), total);

    // Every registered file has an entry, an empty one when it has no code.
    for (auto it = Db().SourcePaths.constBegin(); it != Db().SourcePaths.constEnd(); ++it) {
        ASSERT_TRUE(Db().FileAddrSpan.contains(it.key()));
        if (Db().FileAddrRanges.value(it.key()).isEmpty()) {
            EXPECT_EQ(Db().FileAddrSpan.value(it.key()), CAddrRange{});
        }
    }
    EXPECT_EQ(GetFileCodeSize(UnknownSourceFileId), 0u);
}

TEST_P(SymbolListsTest, FunctionsThatExistOnlyInlinedAreListedOnce)
{
    QUELT_REQUIRE_FIRMWARE(path, GetParam());
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    int mixCount = 0;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList))
        mixCount += GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == "mix" ? 1 : 0;
    EXPECT_EQ(mixCount, 1);
    const ELF_SYM_HANDLE mix = functionNamed("mix");
    EXPECT_FALSE(Db().InlineExpansionsByOrigin.values(mix).isEmpty());
}

// The address index holds every kept symbol once, later table entries
// first, and a function symbol once more in front where one shares its
// address with a symbol of another kind that comes first (rv32_O2 has such
// an address).
TEST(SymbolAddressIndexTest, HoldsEveryKeptSymbolByAddressWithAFunctionFirst)
{
    QStringList unbuilt;
    for (const char* name : {"rv32_O2.elf", "cm3_O2.elf", "cm4_asmx.elf"}) {
        SCOPED_TRACE(name);
        const QString path = qtest_support::firmwarePath(name);
        if (path.isEmpty()) {
            unbuilt << QString::fromLatin1(name);
            continue;
        }
        ASSERT_EQ(OpenProgramSymbols(path), 0);
        QMap<U64, SymbolHandleList> byAddress;
        for (const ELF_SYM_HANDLE h : std::as_const(Db().ElfSymbolList))
            byAddress[ELF_GetSymAddr(h)].prepend(h);
        const auto isFunction = [](ELF_SYM_HANDLE h) { return ELF_GetSymTag(h) == 2 || ELF_GetSymTag(h) == 13; };
        std::vector<SortedMultiMap<U64, ELF_SYM_HANDLE>::Entry> expected;
        int repeated = 0;
        for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it) {
            const SymbolHandleList& handles = it.value();
            const auto function = std::find_if(handles.cbegin(), handles.cend(), isFunction);
            if (function != handles.cend() && function != handles.cbegin()) {
                expected.push_back({it.key(), *function});
                ++repeated;
            }
            for (const ELF_SYM_HANDLE h : handles)
                expected.push_back({it.key(), h});
        }
        const auto& entries = Db().ElfSymbolsByAddr.Entries();
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t k = 0; k < entries.size(); ++k) {
            EXPECT_EQ(entries[k].key, expected[k].key) << k;
            EXPECT_EQ(entries[k].value, expected[k].value) << k;
        }
        EXPECT_EQ(Db().ElfSymbolAddrList, QVector<U64>(byAddress.keyBegin(), byAddress.keyEnd()));
        if (QString(name) == "rv32_O2.elf") {
            EXPECT_GT(repeated, 0);
        }
        CloseProgramSymbols();
    }
    QUELT_SKIP_UNBUILT_FIRMWARE(unbuilt);
}

INSTANTIATE_TEST_SUITE_P(Firmware, SymbolListsTest, ::testing::Values("cm3_O0.elf", "cm3_O2.elf", "cm3_be.elf"));

namespace {

// The function list against the symbol table: every start of a function
// symbol readelf lists (Thumb bit cleared) is listed once, with the symbol's
// size, and nothing else is listed. cm3_kernel's qk_switch is an assembly
// function whose assembler-made debug entry gives its start with the Thumb
// bit set.
class FunctionListAgainstTheSymbolTable : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { CloseProgramSymbols(); }
};

} // namespace

TEST_P(FunctionListAgainstTheSymbolTable, EveryFunctionStartIsListedOnceWithItsSize)
{
    QUELT_REQUIRE_FIRMWARE(path, GetParam());
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    QMap<U64, U64> expected; // start -> size; weak aliases share one start
    for (const QString& line : qtest_support::runTool(readelf, {"-sW", path}).split('\n', Qt::SkipEmptyParts)) {
        // Num: Value Size Type Bind Vis Ndx Name
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 8 && f[3] == "FUNC" && f[2].toULongLong() != 0)
            expected.insert(f[1].toULongLong(nullptr, 16) & ~U64(1), f[2].toULongLong());
    }
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    QMap<U64, int> listed;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList)) {
        const CAddrRange r = GetSymAddrRange(h);
        if (r.size == 0)
            continue; // a function that exists only inlined
        const QString name = GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN);
        ++listed[r.start];
        ASSERT_TRUE(expected.contains(r.start)) << name.toStdString() << " at " << std::hex << r.start;
        EXPECT_EQ(r.size, expected.value(r.start)) << name.toStdString();
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(listed.value(it.key()), 1) << std::hex << it.key();
}

INSTANTIATE_TEST_SUITE_P(Firmware, FunctionListAgainstTheSymbolTable,
                         ::testing::Values("cm3_kernel.elf", "cm3_O0.elf", "cm3_O2.elf", "cm4_asmx.elf"));
