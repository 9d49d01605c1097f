// Symbol queries on both kinds of handle, checked against readelf's symbol
// table and nm's sizes on the test firmware.
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "tests/support/TestSupport.h"

#include "TestElfBuilder.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Keeps a file open for one scope. By default the debug information is loaded and the reader
// settings are left at their defaults; a test that needs Thumb addresses passes kThumb.
struct SymbolQueriesOpened {
    explicit SymbolQueriesOpened(const QString& path, bool debug = true, const ElfReaderSettings& settings = {})
    {
        file = ELF_Open(path.toUtf8().constData(), debug, settings);
    }
    ~SymbolQueriesOpened() { ELF_Close(file); }
    ElfFile* file = nullptr;
};

// A Thumb core's description, as the core module hands it to the file.
const ElfReaderSettings kThumb{{2, 13, 15}};

// One line of readelf's symbol table. The section column stays text because it can hold a word
// such as UND or ABS in place of a number.
struct ReadelfSym {
    U32 index;
    U64 value;
    U64 size;
    QString type;
    QString bind;
    QString ndx;
    QString name;
};

QList<ReadelfSym> readelfSymbols(const QString& path)
{
    // The W option keeps readelf from cutting long lines, so full names can be compared.
    const QString out = qtest_support::runTool("readelf", {"-sW", path});
    // "12: 08000101 24 FUNC GLOBAL DEFAULT 1 main" gives index 12, value 0x8000101 (hex), size 24
    // (decimal) and so on. The visibility column is matched but not kept, the name may be empty,
    // and heading lines do not match.
    static const QRegularExpression row(
        R"(^\s*(\d+):\s+([0-9a-f]+)\s+(\d+)\s+(\w+)\s+(\w+)\s+\w+\s+(\w+)\s*(\S*)$)");
    QList<ReadelfSym> result;
    for (const QString& line : out.split('\n')) {
        const auto m = row.match(line);
        if (m.hasMatch())
            result.append({m.captured(1).toUInt(), m.captured(2).toULongLong(nullptr, 16),
                           m.captured(3).toULongLong(), m.captured(4), m.captured(5), m.captured(6),
                           m.captured(7)});
    }
    return result;
}

DebugInfoEntry* symbolQueriesFindFunction(ElfFile* file, const char* name)
{
    // Compares the name that ELF_GetEntryName finds, so a function named through another entry is
    // found too. The first match wins, and null means there is none.
    for (U64 i = 0; i < ELF_GetNumFuncs(file); ++i) {
        DebugInfoEntry* e = ELF_GetFuncDie(file, i);
        const char* n = ELF_GetEntryName(e, 0);
        if (n && std::strcmp(n, name) == 0)
            return e;
    }
    return nullptr;
}
} // namespace

// Takes readelf's table row by row and asks each symbol's handle for the same facts.
TEST(ElfSymbolQueries, ElfSymbolHandlesMatchTheSymbolTable)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    SymbolQueriesOpened o(path, true, kThumb);
    ASSERT_TRUE(o.file);
    const QList<ReadelfSym> syms = readelfSymbols(path);
    // The count includes the empty symbol at index 0, which readelf lists as well, so an index
    // means the same on both sides.
    ASSERT_EQ(ELF_GetNumSymbols(o.file), U32(syms.size()));
    // The numbers are those ELF stores for each type and binding. A word missing from these maps
    // becomes 99 below, which fails the comparison instead of passing unseen.
    const QMap<QString, U32> types{{"NOTYPE", 0}, {"OBJECT", 1}, {"FUNC", 2}, {"SECTION", 3}, {"FILE", 4}};
    const QMap<QString, U32> binds{{"LOCAL", 0}, {"GLOBAL", 1}, {"WEAK", 2}};
    int thumbFunctions = 0;
    for (const ReadelfSym& s : syms) {
        SCOPED_TRACE(s.name.toStdString());
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(o.file, s.index);
        // Handle 0 means "no symbol", so even the symbol at index 0 must have another value.
        ASSERT_NE(h, 0u);
        const bool function = s.type == "FUNC";
        // With a Thumb core, bit 0 of a function's value marks the instruction set and is no part
        // of the address: 0x8000101 becomes 0x8000100. Other symbols keep an odd value.
        EXPECT_EQ(ELF_GetSymAddr(h), function ? (s.value & ~U64(1)) : s.value);
        EXPECT_EQ(ELF_GetSymSize(h), s.size);
        EXPECT_EQ(ELF_GetSymTag(h), types.value(s.type, 99));
        EXPECT_EQ(ELF_GetSymBinding(h), binds.value(s.bind, 99));
        // Words such as UND and ABS do not convert, and for those the section index is not
        // compared.
        bool numeric = false;
        const U32 ndx = s.ndx.toUInt(&numeric);
        if (numeric) {
            EXPECT_EQ(ELF_GetSymSectionIndex(h), I32(ndx));
        }
        if (s.type != "SECTION") { // readelf shows the section's name for these
            EXPECT_STREQ(ELF_GetSymName(h), s.name.toUtf8().constData());
        }
        ElfAddrRange r;
        ASSERT_EQ(ELF_GetSymAddrRanges(h, 1, &r), 1);
        EXPECT_EQ(r.start, ELF_GetSymAddr(h));
        // The end is exclusive, so a symbol of size 0 gives an empty range.
        EXPECT_EQ(r.end, r.start + s.size);
        // With room for 0 ranges the call just counts them, and then a null buffer is accepted.
        EXPECT_EQ(ELF_GetSymAddrRanges(h, 0, nullptr), 1);
        if (function && (s.value & 1))
            ++thumbFunctions;
        // A symbol that follows a file symbol belongs to it.
        const ELF_SYM_HANDLE unit = ELF_GetSymCompileUnit(h);
        if (unit) {
            EXPECT_EQ(ELF_GetSymTag(unit), 4u);
        }
    }
    // Makes sure the table did hold odd function values, without which clearing the bit would have
    // gone untested.
    EXPECT_GT(thumbFunctions, 5);
}

// Hand-made symbols: an odd object value, odd function values of both
// function types, and a size that would pass the end of the address space.
TEST(ElfSymbolQueries, AlignmentAndSizeCut)
{
    TestElfBuilder b;
    // The values near the top of the address space do not fit in 32 bits.
    b.wide = true;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(64, '\x11')});
    // The fields are name, value, size, type, binding and section. Type 1 is an object, so its odd
    // value must come back unchanged.
    b.symbols.append({"obj", 0x1001, 4, 1, 1, TestElfBuilder::sectionIndex(0)});
    b.symbols.append({"fn", 0x2001, 8, 2, 1, TestElfBuilder::sectionIndex(0)});
    b.symbols.append({"pf", 0x3003, 8, 13, 1, TestElfBuilder::sectionIndex(0)});
    // Starts 0x10 bytes below the highest address but claims 0x20 bytes, so half of its size has
    // to be cut.
    b.symbols.append({"top", ~U64(0) - 0x10, 0x20, 1, 1, TestElfBuilder::sectionIndex(0)});
    // Aligning this function value would clear bit 0 and turn the "no address" value into an
    // address that looks real.
    b.symbols.append({"ones", ~U64(0), 0, 2, 1, TestElfBuilder::sectionIndex(0)});
    SymbolQueriesOpened o(TestElfBuilder::write(b.build(), QStringLiteral("symq.elf")), false);
    ASSERT_TRUE(o.file);
    // Finds a handle by name, since the position of a symbol in the built table is up to the
    // builder. An unknown name gives handle 0.
    auto handle = [&](const char* name) {
        for (U32 i = 0; i < ELF_GetNumSymbols(o.file); ++i) {
            const char* n = ELF_GetSymNameByIndex(o.file, i);
            if (n && std::strcmp(n, name) == 0)
                return ELF_GetSymHandle(o.file, i);
        }
        return ELF_SYM_HANDLE(0);
    };
    {
        // The core's description reaches a file already open.
        ELF_SetCoreInfo(o.file, kThumb.core);
        EXPECT_EQ(ELF_GetSymAddr(handle("obj")), 0x1001u);
        EXPECT_EQ(ELF_GetSymAddr(handle("fn")), 0x2000u);
        // With this core, type 13 is aligned in the same way as the ordinary function type 2.
        EXPECT_EQ(ELF_GetSymAddr(handle("pf")), 0x3002u);
        EXPECT_EQ(ELF_GetSymAddr(handle("ones")), ~U64(0));
        // 0xFFFFFFFFFFFFFFEF + 0x20 would wrap around, so the size becomes 0x10 and the range
        // below ends at the highest address.
        EXPECT_EQ(ELF_GetSymSize(handle("top")), 0x10u);
        ElfAddrRange r;
        ASSERT_EQ(ELF_GetSymAddrRanges(handle("top"), 1, &r), 1);
        EXPECT_EQ(r.end, ~U64(0));
        // The largest size is taken from the table as stored, so it is 0x20 although the symbol's
        // own size is cut to 0x10. A type with no symbols gives 0.
        EXPECT_EQ(ELF_GetLargestSymSize(1), 0x20u);
        EXPECT_EQ(ELF_GetLargestSymSize(13), 8u);
        EXPECT_EQ(ELF_GetLargestSymSize(4), 0u);
        // Going back to the default description must undo the alignment, which shows that it is
        // applied when asked and not written into the symbols.
        ELF_SetCoreInfo(o.file, {});
    }
    EXPECT_EQ(ELF_GetSymAddr(handle("fn")), 0x2001u) << "alignment 1 keeps the value";

    // None values for handles that name nothing.
    const ELF_SYM_HANDLE bad = handle("obj") + 100;
    for (ELF_SYM_HANDLE h : {ELF_SYM_HANDLE(0), bad}) {
        EXPECT_EQ(ELF_GetSymAddr(h), ~U64(0));
        EXPECT_EQ(ELF_GetSymTag(h), 0xFFFFu);
        EXPECT_EQ(ELF_GetSymName(h), nullptr);
        EXPECT_EQ(ELF_GetSymSize(h), 0u);
        EXPECT_EQ(ELF_GetSymSectionIndex(h), -1);
        EXPECT_EQ(ELF_GetSymAddrRanges(h, 0, nullptr), 0);
        // ELF keeps the binding and the type in four bits each, so 16 and 0xFFFF cannot be
        // mistaken for stored values.
        EXPECT_EQ(ELF_GetSymBinding(h), 16u);
        EXPECT_EQ(ELF_GetSymCompileUnit(h), 0u);
    }
}

// A file symbol scopes the local symbols after it, never a global one: a
// global function after a library object's file symbol has no file.
TEST(ElfSymbolQueries, FileSymbolScopesLocalsOnly)
{
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(64, '\x11')});
    // A file symbol: type 4, local, in the absolute section 0xFFF1. It has to come before the
    // others, because scoping goes by the order in the table.
    b.symbols.append({"lib.o", 0, 0, 4, 0, 0xFFF1});
    b.symbols.append({"helper", 0x100, 8, 2, 0, TestElfBuilder::sectionIndex(0)});
    b.symbols.append({"main", 0x108, 8, 2, 1, TestElfBuilder::sectionIndex(0)});
    // Binding 2 is weak. Like the global symbol above, it must not be given the file's name.
    b.symbols.append({"weak_fn", 0x110, 8, 2, 2, TestElfBuilder::sectionIndex(0)});
    SymbolQueriesOpened o(TestElfBuilder::write(b.build(), QStringLiteral("filesym.elf")), false);
    ASSERT_TRUE(o.file);
    QHash<QByteArray, ELF_SYM_HANDLE> handles;
    for (U32 i = 0; i < ELF_GetNumSymbols(o.file); ++i) {
        // The name is copied into the key, and unnamed symbols are left out.
        if (const char* n = ELF_GetSymNameByIndex(o.file, i))
            handles.insert(n, ELF_GetSymHandle(o.file, i));
    }
    const ELF_SYM_HANDLE file = ELF_GetSymCompileUnit(handles.value("helper"));
    ASSERT_NE(file, 0u);
    EXPECT_STREQ(ELF_GetSymName(file), "lib.o");
    EXPECT_EQ(ELF_GetSymCompileUnit(handles.value("main")), 0u);
    EXPECT_EQ(ELF_GetSymCompileUnit(handles.value("weak_fn")), 0u);
}

// Function entries: address ranges equal nm's address and size, names,
// tags, binding none, the unit, and the function lookups of the table.
TEST(ElfSymbolQueries, FunctionEntriesMatchNm)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    SymbolQueriesOpened o(path, true, kThumb);
    ASSERT_TRUE(o.file);
    const QString out = qtest_support::runTool(nm, {"-S", path});
    // Takes the rows of code symbols, local (t) or global (T), with a size. Names with other
    // characters, such as the dots in a compiler's partial copies, do not match.
    static const QRegularExpression row(R"(^([0-9a-f]+) ([0-9a-f]+) [Tt] (\w+)$)");
    int checked = 0;
    const int debugInfo = ELF_FindSection(o.file, ".debug_info");
    for (const QString& line : out.split('\n')) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        const QByteArray name = m.captured(3).toUtf8();
        DebugInfoEntry* e = symbolQueriesFindFunction(o.file, name.constData());
        // A symbol in nm's list may have no function entry, and such a row is skipped. The count
        // at the end makes sure enough rows are left.
        if (!e)
            continue;
        SCOPED_TRACE(name.constData());
        // nm prints the stored value with the Thumb bit, while the entry's range starts at the
        // plain address.
        const U64 start = m.captured(1).toULongLong(nullptr, 16) & ~U64(1);
        const U64 size = m.captured(2).toULongLong(nullptr, 16);
        const ELF_SYM_HANDLE h = ELF_MakeDieHandle(o.file, e);
        ElfAddrRange r;
        ASSERT_EQ(ELF_GetSymAddrRanges(h, 1, &r), 1);
        EXPECT_EQ(r.start, start);
        EXPECT_EQ(r.end, start + size);
        // A handle made from a debug entry has no single address. Its code is told by the ranges
        // alone.
        EXPECT_EQ(ELF_GetSymAddr(h), ~U64(0));
        EXPECT_EQ(ELF_GetSymTag(h), U32(DW_TAG_subprogram));
        EXPECT_STREQ(ELF_GetSymName(h), name.constData());
        EXPECT_EQ(ELF_GetSymBinding(h), 16u);
        // Such a handle counts as lying in .debug_info, the section that holds its entry, and not
        // in the section of its code.
        EXPECT_EQ(ELF_GetSymSectionIndex(h), debugInfo);
        EXPECT_EQ(ELF_GetSymTag(ELF_GetSymCompileUnit(h)), U32(DW_TAG_compile_unit));

        // With false, an address inside the function is enough, so start + 2 finds it. With true
        // it must be the exact start, and the same address gives -1 below.
        const I64 index = ELF_FindFuncSymIndex(o.file, start + 2, false);
        ASSERT_GE(index, 0);
        // Aliases (the weak handlers) share an address; any of them will do.
        EXPECT_EQ(ELF_GetSymAddr(ELF_GetSymHandle(o.file, U32(index))), start);
        EXPECT_EQ(ELF_FindFuncSymIndex(o.file, start, true), index);
        EXPECT_EQ(ELF_FindFuncSymIndex(o.file, start + 2, true), -1);
        ++checked;
    }
    EXPECT_GE(checked, 10);
    // Each function checked above has a symbol, so the table's function count cannot be lower.
    EXPECT_GE(ELF_GetNumFuncSymbols(o.file), U32(checked));
}

// Names through abstract origins, scope chains of locals and of the inlined
// function's instances.
TEST(ElfSymbolQueries, InlinedNamesAndScopeChains)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O2.elf");
    SymbolQueriesOpened o(path);
    ASSERT_TRUE(o.file);
    int inlined = 0;
    for (U64 i = 0; i < ELF_GetNumInlineFuncs(o.file); ++i) {
        DebugInfoEntry* e = ELF_GetInlineFuncDie(o.file, i);
        ASSERT_TRUE(e);
        // An inlined instance carries no name. It comes from the function its abstract origin
        // names, which is what ELF_GetEntryName follows.
        EXPECT_EQ(e->name, nullptr);
        const char* name = ELF_GetEntryName(e, 0);
        if (name && std::strcmp(name, "mix") == 0)
            ++inlined;
        // ELF_GetScopeChainOffsets is not told the size of the buffer, so it needs room for
        // ELF_MaxScopeChain handles.
        ELF_SYM_HANDLE chain[ELF_MaxScopeChain] = {};
        const int n = ELF_GetScopeChainOffsets(e, chain);
        // The chain runs from the inside out: at least the function around the inlined code, then
        // the unit as its last element.
        ASSERT_GE(n, 2);
        EXPECT_EQ(ELF_GetSymTag(chain[n - 1]), U32(DW_TAG_compile_unit));
        // A null buffer gives the length without storing the chain.
        EXPECT_EQ(ELF_GetScopeChainOffsets(e, nullptr), n);
    }
    EXPECT_GE(inlined, 1);

    DebugInfoEntry* fact = symbolQueriesFindFunction(o.file, "fact");
    ASSERT_TRUE(fact);
    DebugInfoEntry* param = ELF_LocalEntry(fact, 0);
    ASSERT_TRUE(param);
    ELF_SYM_HANDLE chain[ELF_MaxScopeChain] = {};
    // The chain starts at the parent, so the parameter itself is not in it: first the function,
    // then the unit.
    ASSERT_EQ(ELF_GetScopeChainOffsets(param, chain), 2);
    EXPECT_EQ(chain[0], ELF_MakeDieHandle(o.file, fact));
    EXPECT_EQ(ELF_GetSymTag(chain[1]), U32(DW_TAG_compile_unit));
    EXPECT_EQ(ELF_GetScopeChainOffsets(nullptr, chain), 0);
    EXPECT_EQ(ELF_GetEntryName(nullptr, 0), nullptr);
    EXPECT_EQ(ELF_GetEntryName(fact, 5), nullptr);
}

// A member function defined outside its class: no name of its own, the
// declaration's name, and the declaration's longer scope chain (class,
// namespace, unit).
TEST(ElfSymbolQueries, OutOfClassDefinitions)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_cpp.elf");
    SymbolQueriesOpened o(path);
    ASSERT_TRUE(o.file);
    int checked = 0;
    for (U64 i = 0; i < ELF_GetNumFuncs(o.file); ++i) {
        DebugInfoEntry* e = ELF_GetFuncDie(o.file, i);
        // Keeps the entries this test is about: those without a name of their own that point to a
        // declaration through DW_AT_specification.
        if (!e || e->name || !dwarf::attr_find(e, DW_AT_specification))
            continue;
        const char* name = ELF_GetEntryName(e, 0);
        ASSERT_TRUE(name);
        SCOPED_TRACE(name);
        ELF_SYM_HANDLE chain[ELF_MaxScopeChain] = {};
        const int n = ELF_GetScopeChainOffsets(e, chain);
        // The definition itself sits directly under the unit, so a chain of three or more shows
        // that the declaration's place was used.
        ASSERT_GE(n, 3);
        const U32 inner = ELF_GetSymTag(chain[0]);
        EXPECT_TRUE(inner == DW_TAG_class_type || inner == DW_TAG_structure_type) << inner;
        // Counted from the end, so that nested classes between the innermost one and the namespace
        // would not disturb the check.
        EXPECT_EQ(ELF_GetSymTag(chain[n - 2]), U32(DW_TAG_namespace));
        EXPECT_EQ(ELF_GetSymTag(chain[n - 1]), U32(DW_TAG_compile_unit));
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

namespace {
// A subprogram entry as readelf --debug-dump=info prints it.
struct ReadelfSubprogram {
    U64 offset = 0;
    bool hasLow = false;
    U64 low = 0;
    bool hasHigh = false;
    U64 high = 0;
    bool ranges = false;
    bool inlined = false;
    bool declaration = false;
    // 0 means no such attribute. No entry can lie at offset 0, as the first unit's header is
    // there.
    U64 declarationOffset = 0; // what DW_AT_specification names
};

QList<ReadelfSubprogram> readelfSubprograms(const QString& path)
{
    const QString out = qtest_support::runTool("readelf", {"--debug-dump=info", path});
    // A line like "<1><2d>: Abbrev Number: 5 (DW_TAG_subprogram)" gives offset 0x2d and the tag.
    // An entry's attributes follow it, one per line, until the next such line.
    static const QRegularExpression entryLine(R"(^\s*<\d+><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\))");
    static const QRegularExpression attrLine(R"(^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$)");
    QList<ReadelfSubprogram> result;
    bool inSubprogram = false;
    for (const QString& line : out.split('\n')) {
        if (const auto m = entryLine.match(line); m.hasMatch()) {
            // Each new entry sets the state again, so the attributes of a parameter or variable
            // inside a function do not overwrite the function's own.
            inSubprogram = m.captured(2) == QLatin1String("DW_TAG_subprogram");
            if (inSubprogram)
                result.append({m.captured(1).toULongLong(nullptr, 16)});
            continue;
        }
        // The null entry that closes a list of children has no tag in parentheses, so the pattern
        // above misses it and it is handled here.
        if (line.contains(QLatin1String("Abbrev Number: 0"))) {
            inSubprogram = false;
            continue;
        }
        const auto a = attrLine.match(line);
        if (!inSubprogram || !a.hasMatch())
            continue;
        // The entry being read is the last one appended. The reference is taken anew for each
        // line, since a later append may move the list.
        ReadelfSubprogram& s = result.last();
        const QString name = a.captured(1);
        const QString value = a.captured(2).trimmed();
        if (name == QLatin1String("DW_AT_low_pc")) {
            s.hasLow = true;
            s.low = value.toULongLong(nullptr, 16);
        } else if (name == QLatin1String("DW_AT_high_pc")) {
            s.hasHigh = true;
            s.high = value.toULongLong(nullptr, 16);
        } else if (name == QLatin1String("DW_AT_ranges")) {
            s.ranges = true;
        } else if (name == QLatin1String("DW_AT_inline")) {
            s.inlined = true;
        } else if (name == QLatin1String("DW_AT_declaration")) {
            s.declaration = true;
        } else if (name == QLatin1String("DW_AT_specification")) {
            // The value is printed like "<0x2d>". The text from "0x" on without the closing
            // bracket, "0x2d", is then read as hex.
            s.declarationOffset = value.mid(value.indexOf(QLatin1String("0x"))).remove('>').toULongLong(nullptr, 16);
        }
    }
    return result;
}
// The definition that names each declaration (DW_AT_specification), by the
// declaration's offset.
QHash<U64, const ReadelfSubprogram*> definersOf(const QList<ReadelfSubprogram>& subprograms)
{
    // The pointers lead into the list passed in, which must outlive the result and stay unchanged.
    // If two definitions name one declaration, the later one is kept.
    QHash<U64, const ReadelfSubprogram*> definerOf;
    for (const ReadelfSubprogram& s : subprograms) {
        if (s.declarationOffset)
            definerOf.insert(s.declarationOffset, &s);
    }
    return definerOf;
}
} // namespace

// Code ranges of C++ functions at -O2 against readelf: an entry's own start
// and length; none for an inline function's abstract instance or an
// out-of-line copy's bare remains; and for a member function declared in its
// class, the range of the definition that names the declaration.
TEST(ElfSymbolQueries, SubprogramCodeRangesMatchReadelf)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_cpp_O2.elf");
    SymbolQueriesOpened o(path);
    ASSERT_TRUE(o.file);
    const QList<ReadelfSubprogram> subprograms = readelfSubprograms(path);
    const QHash<U64, const ReadelfSubprogram*> definerOf = definersOf(subprograms);
    // GCC writes DWARF 4's high_pc as the length.
    const auto ownRange = [](const ReadelfSubprogram& s) { return ElfAddrRange{s.low, s.low + s.high}; };
    int withCode = 0;
    int abstract = 0;
    int declarationsWithCode = 0;
    for (const ReadelfSubprogram& s : subprograms) {
        SCOPED_TRACE(QString::number(s.offset, 16).toStdString());
        DebugInfoEntry* entry = ELF_FindEntry(o.file, s.offset, 1);
        ASSERT_TRUE(entry);
        const ELF_SYM_HANDLE h = ELF_MakeDieHandle(o.file, entry);
        ElfAddrRange r{};
        const int found = ELF_GetSymAddrRanges(h, 1, &r);
        // An entry with a range list has no single start and length to compare. The peek test
        // below covers these.
        if (s.ranges)
            continue;
        // The order of the cases matters: an entry with code of its own is judged by it first, and
        // just a declaration without code goes on to its definition.
        if (s.hasLow && s.hasHigh) {
            ASSERT_EQ(found, 1);
            EXPECT_EQ(r.start, ownRange(s).start);
            EXPECT_EQ(r.end, ownRange(s).end);
            ++withCode;
        } else if (!s.declaration) {
            EXPECT_EQ(found, 0);
            // Two kinds of entry get here without code. Those with DW_AT_inline are abstract
            // instances and are counted; the bare remains of an out-of-line copy are checked but
            // not counted.
            abstract += s.inlined ? 1 : 0;
        } else if (const ReadelfSubprogram* d = definerOf.value(s.offset); d && d->hasLow && d->hasHigh && !d->ranges) {
            ASSERT_EQ(found, 1);
            EXPECT_EQ(r.start, ownRange(*d).start);
            EXPECT_EQ(r.end, ownRange(*d).end);
            ++declarationsWithCode;
        }
    }
    // The least numbers make sure that each case came up, since the loop would also pass on a list
    // without them.
    EXPECT_GE(withCode, 5);
    EXPECT_GE(abstract, 3);
    EXPECT_GE(declarationsWithCode, 2);
}

// The code ranges read without changing the reader (for the load threads)
// against readelf and the full query: an entry's own start and length, none
// for an abstract instance, the full query's answer for a range list, and
// -1 (the full query's to answer) for a declaration, whose code its
// definition holds.
TEST(ElfSymbolQueries, PeekedCodeRangesMatchReadelf)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_cpp_O2.elf");
    SymbolQueriesOpened o(path);
    ASSERT_TRUE(o.file);
    const QList<ReadelfSubprogram> subprograms = readelfSubprograms(path);
    const QHash<U64, const ReadelfSubprogram*> definerOf = definersOf(subprograms);
    // The peek call is handed its unit's base address. This finds the unit's root entry by the
    // shared unit and asks it for the base, failing the test if no unit matches.
    const auto unitBaseOf = [&o](const DebugInfoEntry* entry) -> I64 {
        for (U64 n = 0; n < ELF_GetNumCompileUnits(o.file); ++n) {
            DebugInfoEntry* root = ELF_GetCompileUnitDie(o.file, n);
            if (root && root->unit == entry->unit)
                return ELF_GetUnitBaseAddr(root);
        }
        ADD_FAILURE() << "no unit";
        return -1;
    };
    int withCode = 0;
    int abstract = 0;
    int lists = 0;
    int declarations = 0;
    for (const ReadelfSubprogram& s : subprograms) {
        SCOPED_TRACE(QString::number(s.offset, 16).toStdString());
        DebugInfoEntry* entry = ELF_FindEntry(o.file, s.offset, 1);
        ASSERT_TRUE(entry);
        // Room for four ranges. The calls may report more than they store, which is why the loops
        // below stop at the smaller of the two numbers.
        ElfAddrRange peeked[4]{};
        const int found = ELF_PeekEntryAddrRanges(entry, unitBaseOf(entry), 4, peeked);
        // Tested first, because a declaration gets -1 whatever its definition holds. -1 means "not
        // answered here", unlike 0, which means "no code".
        if (s.declaration) {
            EXPECT_EQ(found, -1);
            ++declarations;
        } else if (s.ranges) {
            ElfAddrRange full[4]{};
            const int expected = ELF_GetEntryAddrRanges(entry, 4, full);
            // Compared with the full query and not with readelf, whose entry line gives just the
            // list's offset and not its ranges.
            ASSERT_EQ(found, expected);
            for (int k = 0; k < std::min(found, 4); ++k) {
                EXPECT_EQ(peeked[k].start, full[k].start);
                EXPECT_EQ(peeked[k].end, full[k].end);
            }
            ++lists;
        } else if (s.hasLow && s.hasHigh) {
            // GCC writes DWARF 4's high_pc as the length.
            ASSERT_EQ(found, 1);
            EXPECT_EQ(peeked[0].start, s.low);
            EXPECT_EQ(peeked[0].end, s.low + s.high);
            ++withCode;
        } else if (!definerOf.contains(s.offset)) {
            EXPECT_EQ(found, 0);
            // Counts the abstract instances alone, as in the test above, though each entry in this
            // branch is checked for 0 ranges.
            abstract += s.inlined ? 1 : 0;
        }
    }
    // The inlined copies: most of the range lists, some with empty ranges
    // first (readelf's "start == end"), which the reads keep alike.
    for (U64 n = 0; n < ELF_GetNumInlineFuncs(o.file); ++n) {
        DebugInfoEntry* entry = ELF_GetInlineFuncDie(o.file, n);
        ASSERT_TRUE(entry);
        SCOPED_TRACE(QString::number(entry->offset, 16).toStdString());
        ElfAddrRange peeked[4]{};
        // The peek comes before the full query, so it cannot lean on anything the full query may
        // have loaded for this entry.
        const int found = ELF_PeekEntryAddrRanges(entry, unitBaseOf(entry), 4, peeked);
        ElfAddrRange full[4]{};
        const int expected = ELF_GetEntryAddrRanges(entry, 4, full);
        ASSERT_EQ(found, expected);
        for (int k = 0; k < std::min(found, 4); ++k) {
            EXPECT_EQ(peeked[k].start, full[k].start);
            EXPECT_EQ(peeked[k].end, full[k].end);
        }
        // Instances with a plain start and length are compared as well, but only those with
        // DW_AT_ranges count as lists.
        lists += dwarf::attr_find(entry, DW_AT_ranges) ? 1 : 0;
    }
    EXPECT_GE(withCode, 5);
    EXPECT_GE(abstract, 3);
    EXPECT_GE(declarations, 2);
    EXPECT_GE(lists, 3);
}
