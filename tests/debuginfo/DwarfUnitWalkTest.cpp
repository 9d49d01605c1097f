// Units, entries, attributes, the entry store and the unit walk, checked
// against the dumper's view of the test firmware.
#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "tests/support/TestSupport.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {
// One report as the sink received it. The text is held as a QByteArray so that a test can still
// read it after the sink has returned.
struct UnitWalkReport {
    I32 code;
    QByteArray text1;
};
// The sink is a plain function with no context argument, so what it hears goes into this list,
// shared by the tests below. UnitWalkOpened empties it before an open; a test empties it again
// just before a step whose own reports it wants to count.
QList<UnitWalkReport> g_unitWalkReports;

// Appends in order of arrival, so last() is the newest report and countCode sees what came since
// the last clear.
void unitWalkCapture(const ELF_ERROR_REPORT* r)
{
    g_unitWalkReports.append({r->code, r->text1});
}

// Keeps one firmware open for a scope. The report list and the sink are shared, so two of these
// must not overlap: the second would clear the first one's reports, and whichever ends first would
// take the sink from the other. The file can be null after a failed open, which is why the tests
// check it before anything else.
struct UnitWalkOpened {
    explicit UnitWalkOpened(const char* name)
    {
        // Cleared and hooked up before ELF_Open, so that the list holds what the open itself
        // reports and nothing of an earlier file.
        g_unitWalkReports.clear();
        ELF_SetErrorSink(unitWalkCapture);
        path = qtest_support::firmwarePath(name);
        file = ELF_Open(path.toUtf8().constData(), true);
    }
    ~UnitWalkOpened()
    {
        // Closed while the sink is still set, so that a report made by the close also goes to the
        // list.
        ELF_Close(file);
        ELF_SetErrorSink(nullptr);
    }
    // Kept so that the dumper can be run on the very file that was opened.
    QString path;
    ElfFile* file = nullptr;
};

// What the dumper prints of one entry. The parent is 0 for a unit's root entry; 0 cannot be an
// entry's own offset, since a section begins with a unit header, so loops that climb parents stop
// there.
struct DumpEntry {
    U64 offset;
    int depth;
    U32 abbrev;
    QString tag;
    U64 parent;
    bool declaration = false; // DW_AT_declaration among its attributes
};

// The entries of one section of the dumper's output, in order.
QList<DumpEntry> dumpEntries(const QString& path, const QString& section, QList<U64>* units = nullptr)
{
    // One run of the dumper prints .debug_info and .debug_types alike, so the lines are filtered
    // by section below. The run is repeated for each call; callers that need the result twice keep
    // it.
    const QStringList lines = qtest_support::runTool("readelf", {"--debug-dump=info", path}).split('\n');
    // A line such as " <1><2d>: Abbrev Number: 2 (DW_TAG_subprogram)" gives depth 1, offset 0x2d,
    // abbreviation 2 and the tag's name. The tag is optional because the null entry that ends a
    // list of children has none.
    static const QRegularExpression entryRe(R"(^ <(\d+)><([0-9a-f]+)>: Abbrev Number: (\d+)(?: \((\w+)\))?)");
    // Offset zero may be printed as a bare 0 without the 0x, hence the second alternative; the
    // conversion below uses base 0 so that it takes both spellings.
    static const QRegularExpression unitRe(R"(^  Compilation Unit @ offset (0x[0-9a-f]+|0):)");
    QList<DumpEntry> out;
    // The element at index n is the offset of the latest entry seen at depth n, that is, the open
    // ancestors of the next line.
    QList<U64> stack;
    bool inSection = false;
    for (const QString& line : lines) {
        // Each section heading decides anew, so the heading of the next section ends the reading
        // of this one.
        if (line.startsWith("Contents of the ")) {
            inSection = line.contains(section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto m = unitRe.match(line); m.hasMatch()) {
            if (units)
                units->append(m.captured(1).toULongLong(nullptr, 0));
            // Depths start again from 0 in each unit; ancestors of the unit before must not become
            // parents here.
            stack.clear();
            continue;
        }
        auto m = entryRe.match(line);
        if (!m.hasMatch()) {
            // Attribute lines follow the entry they belong to, so the flag goes to the entry
            // appended last.
            if (!out.isEmpty() && line.contains(QLatin1String("DW_AT_declaration")))
                out.last().declaration = true;
            continue;
        }
        const int depth = m.captured(1).toInt();
        const U64 offset = m.captured(2).toULongLong(nullptr, 16);
        const U32 abbrev = m.captured(3).toUInt();
        // Abbreviation 0 is the end of a list of children and no entry. It is dropped before the
        // stack is touched.
        if (abbrev == 0)
            continue;
        // Cuts the stack back to the ancestors of this entry. With [0xb, 0x2d, 0x40] and a new
        // entry 0x58 at depth 1, [0xb] is left, the parent is 0xb, and the stack becomes [0xb,
        // 0x58].
        stack.resize(depth);
        out.append({offset, depth, abbrev, m.captured(4), depth ? stack.value(depth - 1) : 0, false});
        stack.append(offset);
    }
    return out;
}

// The entry's name, also one it takes from its declaration or origin.
QString nameOf(DebugInfoEntry* e)
{
    // A missing entry counts as unnamed, so that a caller can pass on what an accessor returned
    // without checking it.
    if (!e)
        return {};
    if (e->name)
        return QString::fromUtf8(e->name);
    bool found = false;
    // The value belongs to the caller and is released below; the text is copied into a QString
    // before that.
    DwarfAttrValue* v = ELF_GetAttr(e, DW_AT_name, &found);
    QString name;
    // The text's address is in value2 for DW_FORM_strp and in value itself for the other string
    // forms. Reading the wrong member would give an address that is not the text.
    if (v)
        name = QString::fromUtf8(v->form == DW_FORM_strp ? static_cast<const char*>(v->value2)
                                                         : reinterpret_cast<const char*>(v->value));
    dwarf::attr_value_free(v);
    return name;
}

// Takes a pair of accessors that belong together, such as ELF_GetNumFuncs and ELF_GetFuncDie.
// Duplicates and empty names stay in the list, so its length is the count.
QStringList names(ElfFile* file, U64 (*count)(ElfFile*), DebugInfoEntry* (*at)(ElfFile*, U64))
{
    QStringList out;
    for (U64 i = 0; i < count(file); ++i) {
        out.append(nameOf(at(file, i)));
    }
    out.sort();
    return out;
}

// Counts the reports with this code since the list was last cleared.
int countCode(I32 code)
{
    int n = 0;
    for (const UnitWalkReport& r : g_unitWalkReports)
        n += r.code == code;
    return n;
}
} // namespace

// Uses the dumper as the reference in three steps: the list of units, then each entry with its
// children, and last an offset where no entry can be. The files cover different optimisation
// levels, byte orders, languages and processors.
TEST(DwarfUnits, OffsetsAbbreviationsAndChildrenMatchTheDumper)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_O0.elf");
    for (const char* name : {"cm3_O0.elf", "cm3_O2.elf", "cm3_be.elf", "cm3_cpp.elf", "rv32_O2.elf"}) {
        SCOPED_TRACE(name);
        UnitWalkOpened o(name);
        ASSERT_NE(o.file, nullptr);
        DwarfContext* ctx = o.file->dwarf;
        ASSERT_NE(ctx, nullptr);
        QList<U64> units;
        const QList<DumpEntry> entries = dumpEntries(o.path, ".debug_info", &units);
        ASSERT_FALSE(entries.isEmpty());

        QList<U64> ours;
        // The walk moves ctx->unitCursor; a non-zero code or a null cursor ends it. The offsets
        // are collected in walk order, so the comparison checks order as well as content.
        for (int code = dwarf::info_first_cu(ctx); code == 0 && ctx->unitCursor; code = dwarf::info_next_cu(ctx))
            ours.append(ctx->unitCursor->offset);
        EXPECT_EQ(ours, units);
        // Reaching the end has to leave a definite state: all units marked as read, a further step
        // answered with DWE_NOT_AVAILABLE, and no current unit.
        EXPECT_TRUE(ctx->allUnitsRead);
        EXPECT_EQ(dwarf::info_next_cu(ctx), DWE_NOT_AVAILABLE);
        EXPECT_EQ(ctx->unitCursor, nullptr);

        // Children are grouped under their parent in the dumper's order. Root entries gather under
        // key 0, which is never looked up because no entry has that offset.
        QMap<U64, QList<U64>> children;
        for (const DumpEntry& d : entries)
            children[d.parent].append(d.offset);
        for (const DumpEntry& d : entries) {
            DebugInfoEntry* e = nullptr;
            // The 1 goes with offsets in .debug_info, here and in the tests below. Each entry is
            // parsed from its offset alone, without a walk leading up to it.
            ASSERT_EQ(dwarf_offdie_b(ctx, static_cast<I32>(d.offset), 1, &e), 0) << d.offset;
            EXPECT_EQ(e->abbrev->code, d.abbrev);
            // The dumper gives tags as names and the reader as numbers, so only this one tag is
            // compared by value.
            if (d.tag == "DW_TAG_subprogram") {
                EXPECT_EQ(dwarf::die_tag(e), DW_TAG_subprogram);
            }
            // Children in the dumper's order, subtrees skipped with or
            // without DW_AT_sibling.
            QList<U64> got;
            DebugInfoEntry* c = nullptr;
            // An entry without children gives a non-zero result; the list then stays empty and
            // equals the empty default that children.value returns for a leaf.
            if (dwarf_child_b(e, &c, 1) == 0) {
                while (c) {
                    got.append(c->offset);
                    DebugInfoEntry* s = nullptr;
                    // The sibling is found starting from c, so c may be freed only after this
                    // call. Each entry handed out here belongs to the test.
                    const int r = dwarf_siblingof_b(ctx, c, &s, 1);
                    dwarf::die_free(c);
                    c = r == 0 ? s : nullptr;
                }
            }
            EXPECT_EQ(got, children.value(d.offset)) << std::hex << d.offset;
            dwarf::die_free(e);
        }

        // Drops what the calls above may have reported, so that the failing call below can be
        // checked for exactly one report.
        g_unitWalkReports.clear();
        DebugInfoEntry* none = nullptr;
        const U64 past = ctx->infoSection->size + 0x10;
        EXPECT_EQ(dwarf_offdie_b(ctx, static_cast<I32>(past), 1, &none), -1);
        ASSERT_EQ(countCode(DWE_NO_ENTRY_AT_OFFSET), 1);
        // Only the digits are turned to upper case, not the prefix: 0x1a2f is expected as
        // "0x1A2F".
        EXPECT_EQ(g_unitWalkReports.last().text1, QByteArray("0x") + QByteArray::number(past, 16).toUpper());
    }
}

// Every offset of a unit, from its header to its last byte, finds that unit;
// offsets past the last unit find none. Also while only the first units are
// loaded, and after the lists were dropped and read again.
TEST(DwarfUnits, UnitOfOffsetAtTheDumpersUnitBounds)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_cpp.elf");
    for (const char* name : {"cm3_O2.elf", "cm3_cpp.elf"}) {
        SCOPED_TRACE(name);
        UnitWalkOpened o(name);
        ASSERT_NE(o.file, nullptr);
        DwarfContext* ctx = o.file->dwarf;
        ASSERT_NE(ctx, nullptr);
        // Probes each unit at its start, a little way in, in the middle and at its last byte.
        // Starts {0, 0x40} with a section of 0x90 bytes give 0, 0xb, 0x20, 0x3f for the first unit
        // and 0x40, 0x4b, 0x68, 0x8f for the second. A failed ASSERT leaves only the lambda, which
        // therefore has to return void.
        const auto check = [ctx](const QList<U64>& starts, U64 sectionSize, int kind) {
            ASSERT_FALSE(starts.isEmpty());
            for (qsizetype k = 0; k < starts.size(); ++k) {
                // Units lie end to end, so a unit ends where the next one starts and the last one
                // ends with the section.
                const U64 end = k + 1 < starts.size() ? starts[k + 1] : sectionSize;
                for (const U64 offset : {starts[k], starts[k] + 11, (starts[k] + end) / 2, end - 1}) {
                    const DwarfUnit* u = dwarf::unit_of_offset(ctx, offset, kind);
                    ASSERT_NE(u, nullptr) << std::hex << offset;
                    EXPECT_EQ(u->offset, starts[k]) << std::hex << offset;
                    EXPECT_EQ(u->endOffset, end) << std::hex << offset;
                }
            }
            // The section's size is one past its last byte and so the first offset that belongs to
            // no unit.
            EXPECT_EQ(dwarf::unit_of_offset(ctx, sectionSize, kind), nullptr);
            EXPECT_EQ(dwarf::unit_of_offset(ctx, sectionSize + 0x1000, kind), nullptr);
        };
        QList<U64> units;
        dumpEntries(o.path, ".debug_info", &units);
        check(units, ctx->infoSection->size, DW_UNIT_COMPILE);
        // Type units have offsets of their own that start again from 0, so the same number can
        // mean a unit in either section; the kind passed to the lookup tells them apart.
        if (ctx->typesSection) {
            QList<U64> typeUnits;
            dumpEntries(o.path, ".debug_types", &typeUnits);
            check(typeUnits, ctx->typesSection->size, DW_UNIT_TYPE);
        }

        // Dropped and read again header by header: the first unit is loaded,
        // the last one is found by reading the rest.
        dwarf::info_cleanup(ctx);
        ASSERT_EQ(dwarf::info_first_cu(ctx), 0);
        // Compares pointers: the unit already loaded has to be returned, not a second reading of
        // the same header.
        EXPECT_EQ(dwarf::unit_of_offset(ctx, units.first(), DW_UNIT_COMPILE), ctx->unitCursor);
        const DwarfUnit* last = dwarf::unit_of_offset(ctx, units.last(), DW_UNIT_COMPILE);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->offset, units.last());
        EXPECT_TRUE(ctx->allUnitsRead);
        // The full check again, now on the lists that the lookups themselves rebuilt.
        check(units, ctx->infoSection->size, DW_UNIT_COMPILE);
    }
}

namespace {
// A copy of the slot's fields by value, so that the slots of an entry can still be compared after
// the entry was freed. The defaulted comparison lets whole vectors be compared at once.
struct BufferSlotView {
    U32 attribute;
    U32 form;
    U32 valueOffset;
    bool operator==(const BufferSlotView&) const = default;
};

std::vector<BufferSlotView> slotsOf(const DebugInfoEntry* e)
{
    std::vector<BufferSlotView> out;
    // The slots are reached through die_slots and not through a member, so the same code reads
    // entries of each kind of storage.
    const DwarfAttrSlot* first = dwarf::die_slots(e);
    for (U32 i = 0; i < e->slotCount; ++i)
        out.push_back({first[i].attribute, first[i].form, first[i].valueOffset});
    return out;
}
} // namespace

// Each entry is parsed twice, once on its own as the reference and once into the shared buffer.
// The buffered one is copied into the arena, and the copies are compared with the reference after
// the buffer was overwritten.
TEST(DwarfUnits, BufferedEntriesCopiedIntoTheArenaStandAlone)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_O0.elf");
    UnitWalkOpened o("cm3_O0.elf");
    ASSERT_NE(o.file, nullptr);
    DwarfContext* ctx = o.file->dwarf;
    const QList<DumpEntry> entries = dumpEntries(o.path, ".debug_info", nullptr);
    ASSERT_GT(entries.size(), 50);
    // The copies live in this arena, so it must outlast the last loop, which still reads them.
    DwarfArena arena;
    dwarf::DieBuffer buffer;
    std::vector<DebugInfoEntry*> copies;
    std::vector<std::vector<BufferSlotView>> expected;
    for (const DumpEntry& d : entries) {
        DebugInfoEntry* own = nullptr;
        ASSERT_EQ(dwarf_offdie_b(ctx, static_cast<I32>(d.offset), 1, &own), 0);
        EXPECT_EQ(own->storage, dwarf::DIE_OWN);
        // An entry that is not buffered is its own copy.
        EXPECT_EQ(dwarf::die_copy_to_arena(own, &arena), own);
        DebugInfoEntry* buffered = nullptr;
        {
            // While the scope lives, parsed entries are placed in the buffer. It is closed again
            // at once because the next round's reference entry has to be DIE_OWN.
            const dwarf::DieBufferScope scope(&buffer);
            ASSERT_EQ(dwarf_offdie_b(ctx, static_cast<I32>(d.offset), 1, &buffered), 0);
        }
        EXPECT_EQ(buffered->storage, dwarf::DIE_BUFFER);
        DebugInfoEntry* copy = dwarf::die_copy_to_arena(buffered, &arena);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->storage, dwarf::DIE_ARENA);
        EXPECT_EQ(copy->offset, own->offset);
        EXPECT_EQ(copy->endOffset, own->endOffset);
        // Compares addresses, not characters: the copy has to point at the same text as the entry
        // parsed on its own.
        EXPECT_EQ(copy->name, own->name);
        EXPECT_EQ(copy->slotCount, own->abbrev->attributeCount);
        // Taken now because own is freed a few lines below.
        expected.push_back(slotsOf(own));
        copies.push_back(copy);
        dwarf::die_free(buffered);
        dwarf::die_free(own);
        // After 16, 32, 48 copies and so on. The buffered entry of this round was already freed,
        // so nothing in the buffer is still in use; the entries parsed next overwrite the memory
        // the copies were made from.
        if (copies.size() % 16 == 0)
            buffer.clear(); // the buffer's room is reused under the copies
    }
    // Parsed again into the reused buffer: the copies are untouched.
    {
        const dwarf::DieBufferScope scope(&buffer);
        for (const DumpEntry& d : entries) {
            DebugInfoEntry* again = nullptr;
            // The results are not looked at; the parsing only has to write over the buffer.
            ASSERT_EQ(dwarf_offdie_b(ctx, static_cast<I32>(d.offset), 1, &again), 0);
        }
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        // Had a copy kept a pointer into the buffer, its slots would now show a different entry's
        // attributes.
        EXPECT_EQ(slotsOf(copies[i]), expected[i]) << i;
        EXPECT_EQ(dwarf::die_tag(copies[i]) != 0, true);
        dwarf::die_free(copies[i]); // the arena's: nothing to free
    }
}

// Reads one known entry through the typed getters, and checks how they differ when an attribute is
// missing.
TEST(DwarfUnits, AttributeValuesByForm)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_O0.elf");
    UnitWalkOpened o("cm3_O0.elf");
    ASSERT_NE(o.file, nullptr);
    DebugInfoEntry* main = ELF_FindMainEntry(o.file);
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->name, "main");
    const char* text = nullptr;
    EXPECT_EQ(dwarf_attrval_string(main, DW_AT_name, &text), 0);
    EXPECT_STREQ(text, "main");
    int flag = 0;
    EXPECT_EQ(dwarf_attrval_flag(main, DW_AT_external, &flag), 0);
    EXPECT_EQ(flag, 1);
    // From here on the reports of the two failing calls are told apart: a missing flag gives -1
    // without a report, a missing number gives -1 and one DWE_NO_ATTRIBUTE.
    g_unitWalkReports.clear();
    EXPECT_EQ(dwarf_attrval_flag(main, DW_AT_declaration, &flag), -1);
    EXPECT_TRUE(g_unitWalkReports.isEmpty());
    U64 low = 0;
    EXPECT_EQ(dwarf_attrval_unsigned(main, DW_AT_low_pc, &low), 0);
    EXPECT_NE(low, 0u);
    EXPECT_EQ(dwarf_attrval_unsigned(main, DW_AT_byte_size, &low), -1);
    EXPECT_EQ(countCode(DWE_NO_ATTRIBUTE), 1);
}

// Checks the function, global and type lists by name in an unoptimised and an optimised build. The
// names are tested by presence only, so further entries in a list do no harm.
TEST(UnitWalk, SymbolListsOfTheFirmware)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_O0.elf");
    for (const char* name : {"cm3_O0.elf", "cm3_O2.elf"}) {
        SCOPED_TRACE(name);
        UnitWalkOpened o(name);
        ASSERT_NE(o.file, nullptr);
        const QStringList funcs = names(o.file, ELF_GetNumFuncs, ELF_GetFuncDie);
        for (const char* f : {"main", "work_item", "level1", "level2", "level3", "fact", "op_add", "op_mul",
                              "dispatch", "count_nonzero", "read_scb_base", "bump_static", "itm_write",
                              "semihost_write", "memcpy", "memset", "Reset_Handler", "Default_Handler"})
            EXPECT_TRUE(funcs.contains(f)) << f;
        const QStringList globals = names(o.file, ELF_GetNumGlobals, ELF_GetGlobalDie);
        for (const char* g : {"g_counter", "g_state", "g_word", "g_mode", "g_flags", "g_array", "g_state_ptr",
                              "g_const_table", "g_op", "g_result", "s_calls"})
            EXPECT_TRUE(globals.contains(g)) << g;
        const QStringList types = names(o.file, ELF_GetNumTypes, ELF_GetTypeDie);
        for (const char* t : {"state", "point", "word", "mode", "flags", "op_fn", "uint32_t"})
            EXPECT_TRUE(types.contains(t)) << t;
        // A type that is only declared must not be listed; typedefs are exempt from this check.
        for (U64 i = 0; i < ELF_GetNumTypes(o.file); ++i)
            EXPECT_FALSE(ELF_IsDeclaration(ELF_GetTypeDie(o.file, i)) && dwarf::die_tag(ELF_GetTypeDie(o.file, i)) != DW_TAG_typedef);
        EXPECT_EQ(ELF_GetNumCompileUnits(o.file), o.file->unitCount);
        // Goes through a handle and back: 0 would mean that no main was found, any other value has
        // to lead to its entry.
        const U64 mainHandle = ELF_GetMainFunc(o.file);
        ASSERT_NE(mainHandle, 0u);
        EXPECT_STREQ(ELF_GetDie(mainHandle)->name, "main");

        // s_calls is a static local: a global and a local of bump_static.
        DebugInfoEntry* bump = nullptr;
        for (U64 i = 0; i < ELF_GetNumFuncs(o.file); ++i) {
            // The name is tested for null first, because an entry that takes its name from
            // elsewhere has none of its own.
            DebugInfoEntry* f = ELF_GetFuncDie(o.file, i);
            if (f && f->name && QByteArray(f->name) == "bump_static")
                bump = f;
        }
        ASSERT_NE(bump, nullptr);
        bool local = false;
        for (U64 i = 0; i < ELF_GetNumLocals(bump); ++i) {
            DebugInfoEntry* l = ELF_LocalEntry(bump, static_cast<int>(i));
            local = local || (l && l->name && QByteArray(l->name) == "s_calls");
        }
        EXPECT_TRUE(local);

        // Locals described by location lists are never globals: the walk
        // does not even read .debug_loc (state 0: not loaded yet).
        const DwarfContext* ctx = o.file->dwarf;
        ASSERT_NE(ctx, nullptr);
        const I32 loc = ctx->sectionIndex[DW_SECT_LOC];
        // A negative index means that the file has no such section, in which case there is nothing
        // to check.
        if (loc >= 0 && ctx->sectionStates) {
            EXPECT_EQ(ctx->sectionStates[loc].load(), 0) << "location lists read by the open";
        }

        // The inlined mix gets its name through its abstract origin.
        ASSERT_GT(ELF_GetNumInlineFuncs(o.file), 0u);
        DebugInfoEntry* inl = ELF_GetInlineFuncDie(o.file, 0);
        ASSERT_NE(inl, nullptr);
        // The entry carries no name itself, so the text found below can only have come through the
        // origin.
        EXPECT_EQ(inl->name, nullptr);
        bool found = false;
        DwarfAttrValue* v = ELF_GetAttr(inl, DW_AT_name, &found);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(found);
        EXPECT_STREQ(v->form == DW_FORM_strp ? static_cast<const char*>(v->value2)
                                             : reinterpret_cast<const char*>(v->value),
                     "mix");
        dwarf::attr_value_free(v);
    }
}

// Checks that lookups of locals and members give the entries the dumper shows, and what such a
// lookup leaves unchanged: the current unit and the number of registered entries.
TEST(UnitWalk, LocalsAndMembersAreReadOnFirstLookupFromTheirOwnUnit)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_O0.elf");
    QUELT_REQUIRE_FIRMWARE(cpp, "cm3_cpp.elf");
    for (const char* name : {"cm3_O0.elf", "cm3_cpp.elf"}) {
        SCOPED_TRACE(name);
        UnitWalkOpened o(name);
        ASSERT_NE(o.file, nullptr);
        // One map for each section, since the same offset can occur in both.
        QMap<U64, DumpEntry> dumped, dumpedTypes;
        for (const DumpEntry& d : dumpEntries(o.path, ".debug_info"))
            dumped.insert(d.offset, d);
        for (const DumpEntry& d : dumpEntries(o.path, ".debug_types"))
            dumpedTypes.insert(d.offset, d);
        // Climbs the dumper's parents until 0. A variable 0x60 in a block 0x50 in a function 0x2d
        // has 0x2d as an ancestor, not as its parent. An unknown offset has parent 0 and gives
        // false.
        const auto hasAncestor = [&dumped](U64 offset, U64 ancestor) {
            for (U64 at = dumped.value(offset).parent; at; at = dumped.value(at).parent) {
                if (at == ancestor)
                    return true;
            }
            return false;
        };
        // The open keeps no copy of them: the first lookup reads them, in
        // their own unit, without moving the reader's current unit, and the
        // store counts each once.
        const U64 before = ELF_EntryStoreBytes(o.file).entries;
        const U32 registered = o.file->registeredEntries;
        DwarfUnit* const current = o.file->dwarf->unitCursor;
        int locals = 0;
        for (U64 i = 0; i < ELF_GetNumFuncs(o.file); ++i) {
            DebugInfoEntry* f = ELF_GetFuncDie(o.file, i);
            ASSERT_NE(f, nullptr);
            for (U64 k = 0; k < ELF_GetNumLocals(f); ++k) {
                DebugInfoEntry* l = ELF_LocalEntry(f, static_cast<int>(k));
                ASSERT_NE(l, nullptr);
                ASSERT_TRUE(dumped.contains(l->offset)) << l->offset;
                const QString tag = dumped.value(l->offset).tag;
                EXPECT_TRUE(tag == "DW_TAG_variable" || tag == "DW_TAG_formal_parameter") << tag.toStdString();
                EXPECT_TRUE(hasAncestor(l->offset, f->offset)) << l->offset;
                // A second lookup returns the same object, so pointers to an entry can be compared
                // and kept while the file is open.
                EXPECT_EQ(ELF_LocalEntry(f, static_cast<int>(k)), l);
                const ELF_SYM_HANDLE h = ELF_MakeDieHandle(o.file, l);
                EXPECT_EQ(ELF_GetDie(h), l);
                // A fresh copy finds the slot taken.
                dwarf::DiePtr copy(ELF_ReadEntryAt(o.file, l->offset, 1, false, nullptr));
                ASSERT_NE(copy, nullptr);
                // The 0 says that the store did not take the copy, so DiePtr still owns it and
                // frees it; the entry already in the slot stays.
                EXPECT_EQ(ELF_RegisterEntry(o.file, copy.get()), 0);
                ++locals;
            }
        }
        EXPECT_GT(locals, 0);
        int members = 0;
        for (U64 i = 0; i < ELF_GetNumTypes(o.file); ++i) {
            DebugInfoEntry* t = ELF_GetTypeDie(o.file, i);
            // A null type ends the inner loop before its members are asked for.
            for (U64 k = 0; t && k < ELF_GetNumMembers(t); ++k) {
                DebugInfoEntry* m = ELF_MemberEntry(t, static_cast<int>(k));
                ASSERT_NE(m, nullptr);
                // A type from a type unit has its members in .debug_types, so the entry itself
                // decides which map its offset belongs to.
                const QString tag = (dwarf::die_in_info(m) ? dumped : dumpedTypes).value(m->offset).tag;
                // Besides fields, the members of a type include an enumeration's values and a
                // class's functions.
                EXPECT_TRUE(tag == "DW_TAG_member" || tag == "DW_TAG_enumerator" || tag == "DW_TAG_subprogram")
                    << tag.toStdString();
                ++members;
            }
        }
        EXPECT_GT(members, 0);
        EXPECT_EQ(o.file->dwarf->unitCursor, current);
        EXPECT_EQ(o.file->registeredEntries, registered);
        EXPECT_GT(ELF_EntryStoreBytes(o.file).entries, before);
    }
}

TEST(UnitWalk, TypeUnitsSignaturesAndDeclarations)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_cpp.elf");
    UnitWalkOpened o("cm3_cpp.elf");
    ASSERT_NE(o.file, nullptr);
    EXPECT_EQ(o.file->sourceLanguage, 2);
    // Every ref_sig8 type resolves to the type the unit header names.
    int checked = 0;
    for (const DumpEntry& d : dumpEntries(o.path, ".debug_info")) {
        // Entries found this way belong to the open file and are not freed by the test, unlike
        // those from dwarf_offdie_b.
        DebugInfoEntry* e = ELF_FindEntry(o.file, d.offset, 1);
        ASSERT_NE(e, nullptr);
        const DwarfAttrSlot* slot = dwarf::attr_find(e, DW_AT_type);
        // The form is read from the slot, since other references to a type are plain offsets and
        // say nothing about signatures.
        if (!slot || slot->form != DW_FORM_ref_sig8)
            continue;
        DebugInfoEntry* t = ELF_GetRefEntry(e, DW_AT_type);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(dwarf::die_in_info(t));
        const DwarfUnit* u = t->unit;
        // typeOffset counts from the start of the unit's header: a unit at 0x100 with a typeOffset
        // of 0x1d has its type at 0x11d.
        EXPECT_EQ(t->offset, u->offset + u->typeOffset);
        ++checked;
    }
    // Without this the test would also pass if no entry used a signature.
    EXPECT_GT(checked, 0);
    // A class only declared in one unit resolves to its definition.
    int resolved = 0;
    for (const DumpEntry& d : dumpEntries(o.path, ".debug_info")) {
        if (d.tag != "DW_TAG_class_type" && d.tag != "DW_TAG_structure_type")
            continue;
        DebugInfoEntry* e = ELF_FindEntry(o.file, d.offset, 1);
        // Entries with a definition of their own are passed over; only the pure declarations have
        // something to resolve.
        if (!e || !dwarf::attr_find(e, DW_AT_declaration))
            continue;
        DebugInfoEntry* def = ELF_DefinitionEntry(e);
        ASSERT_NE(def, nullptr) << e->name;
        // The definition has to be another entry with the same name that is not itself a
        // declaration.
        EXPECT_NE(def, e);
        EXPECT_STREQ(def->name, e->name);
        EXPECT_FALSE(dwarf::attr_find(def, DW_AT_declaration));
        ++resolved;
    }
    EXPECT_GT(resolved, 0);
}

TEST(UnitWalk, UnsupportedUnitsAreReportedOnceAndSkipped)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_mixed.elf");
    {
        // In a block of its own, so that this file is closed and its sink removed before the next
        // open uses the same list.
        UnitWalkOpened o("cm3_dwarf5.elf");
        ASSERT_NE(o.file, nullptr);
        QList<U64> units;
        dumpEntries(o.path, ".debug_info", &units);
        // One report for each unit the dumper lists, and the open still gives a file.
        EXPECT_EQ(countCode(DWE_UNIT_VERSION), units.size());
    }
    UnitWalkOpened o("cm3_mixed.elf");
    ASSERT_NE(o.file, nullptr);
    EXPECT_EQ(countCode(DWE_UNIT_VERSION), 1);
    EXPECT_EQ(o.file->unitCount, 5u);
    // The units around the skipped one have to be read in full, so functions from them are looked
    // for, and main as well.
    const QStringList funcs = names(o.file, ELF_GetNumFuncs, ELF_GetFuncDie);
    for (const char* f : {"main", "itm_write", "memcpy", "Reset_Handler"})
        EXPECT_TRUE(funcs.contains(f)) << f;
    // work.c is the DWARF 5 unit: its functions are not listed.
    EXPECT_FALSE(funcs.contains("fact"));
    EXPECT_FALSE(funcs.contains("work_item"));
    EXPECT_NE(ELF_GetMainFunc(o.file), 0u);
}

TEST(EntryStore, HandlesAndKeys)
{
    // The offset sits in the low bits, and bit 48 is set for an entry in .debug_info: 0x40 becomes
    // 0x0001000000000040. The same offset in the two sections therefore gives two keys.
    EXPECT_EQ(ELF_MakeEntryKey(0x40, false), 0x40u);
    EXPECT_EQ(ELF_MakeEntryKey(0x40, true), (U64(1) << 48) | 0x40);
    EXPECT_EQ(ELF_NameKey("", 0, false), 5381u * 961 + 685193);
    // Values that are no handle of an open entry give null: 0, one with only 0xB22 in the top 12
    // bits, and 0xB234000000000000, which has 0xB23 there and bit 50 set.
    EXPECT_EQ(ELF_GetDie(0), nullptr);
    EXPECT_EQ(ELF_GetDie(U64(0xB22) << 52), nullptr);
    EXPECT_EQ(ELF_GetDie((U64(0xB23) << 52) | (U64(1) << 50)), nullptr);
}

// The open places no compilation unit: an entry's parent and tag and a
// function's locals come from placing its unit on first ask, and must be
// what the dumper shows.
TEST(UnitWalk, UnitsArePlacedOnFirstAskAsTheDumperShowsThem)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_O2.elf");
    QUELT_REQUIRE_FIRMWARE(cpp, "cm3_cpp.elf");
    for (const char* name : {"cm3_O2.elf", "cm3_cpp.elf"}) {
        SCOPED_TRACE(name);
        UnitWalkOpened o(name);
        ASSERT_NE(o.file, nullptr);
        const QList<DumpEntry> dumped = dumpEntries(o.path, ".debug_info");
        QMap<U64, DumpEntry> byOffset;
        for (const DumpEntry& d : dumped)
            byOffset.insert(d.offset, d);
        // With a single unit, placing one and placing all of them would look the same below.
        ASSERT_GT(o.file->lazyUnits.size(), 1u);
        for (U8 placed : o.file->lazyUnitPlaced)
            EXPECT_EQ(placed, 0);
        // (A type unit is walked placing every entry.)
        if (o.file->typeUnitCount == 0)
            EXPECT_LT(o.file->entryInfoUsed, static_cast<U32>(dumped.size()));
        const U32 registered = o.file->registeredEntries;
        DwarfUnit* const current = o.file->dwarf->unitCursor;

        // A local found by its key (as a handle names it) before its unit
        // is placed.
        QMap<U64, QList<U64>> expectedLocals;
        for (const DumpEntry& d : dumped) {
            // A declaration is not expected among a function's locals, even when it stands inside
            // the function.
            if ((d.tag != "DW_TAG_variable" && d.tag != "DW_TAG_formal_parameter") || d.declaration)
                continue;
            U64 function = 0;
            // Stops at the nearest function. A variable in a block of an inlined subroutine is
            // counted there and not for the function around it.
            for (U64 at = d.parent; at && !function; at = byOffset.value(at).parent) {
                const QString& tag = byOffset.value(at).tag;
                if (tag == "DW_TAG_subprogram" || tag == "DW_TAG_inlined_subroutine")
                    function = at;
            }
            // Variables outside a function keep 0 here and are left out.
            if (function)
                expectedLocals[function].append(d.offset);
        }
        ASSERT_FALSE(expectedLocals.isEmpty());
        const U64 firstLocal = expectedLocals.first().first();
        DebugInfoEntry* local = ELF_LookupEntry(o.file, ELF_MakeEntryKey(firstLocal, true));
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->offset, firstLocal);
        int placed = 0;
        for (U8 p : o.file->lazyUnitPlaced)
            placed += p;
        // The flags are 0 or 1, so the sum is the number of units placed: the lookup may place the
        // local's own unit and no other.
        EXPECT_EQ(placed, 1);

        // Asking for each entry's parent places the units that are still left, which is why all
        // the flags are 1 afterwards. This has to come after the check for a single placed unit.
        for (const DumpEntry& d : dumped)
            EXPECT_EQ(ELF_GetParentOffset(o.file, d.offset, 1), d.parent) << d.offset;
        for (U8 p : o.file->lazyUnitPlaced)
            EXPECT_EQ(p, 1);
        // Placing neither counts a local again nor moves the reader.
        EXPECT_EQ(o.file->registeredEntries, registered);
        EXPECT_EQ(o.file->dwarf->unitCursor, current);
        for (const DumpEntry& d : dumped) {
            dwarf::DiePtr copy(ELF_ReadEntryAt(o.file, d.offset, 1, false, nullptr));
            ASSERT_NE(copy, nullptr);
            const U16 tag = dwarf::die_tag(copy.get());
            // The set holds one tag, the one read afresh from the entry, so the stored tag must
            // equal it.
            EXPECT_TRUE(ELF_IsTagInSet(o.file, d.offset, 1, 1, &tag)) << d.offset;
        }
        for (auto it = expectedLocals.cbegin(); it != expectedLocals.cend(); ++it) {
            DebugInfoEntry* function = ELF_FindEntry(o.file, it.key(), 1);
            ASSERT_NE(function, nullptr);
            QList<U64> locals;
            for (U64 k = 0; k < ELF_GetNumLocals(function); ++k) {
                DebugInfoEntry* l = ELF_LocalEntry(function, static_cast<int>(k));
                // A missing local becomes 0, which is no entry's offset, so it shows up as a
                // difference in the list and not as a crash.
                locals.append(l ? l->offset : 0);
            }
            // Compares the order as well as the offsets: locals are numbered in the dumper's
            // order.
            EXPECT_EQ(locals, it.value()) << it.key();
        }
    }
}

// The read-ahead's workers tell the walk an entry's name-index key when they
// can without a report: it must be the key the walk would have made.
TEST(UnitWalk, NameKeysToldAheadAreTheWalksOwn)
{
    QUELT_REQUIRE_FIRMWARE(cpp, "cm3_cpp.elf");
    for (const char* name : {"cm3_O2.elf", "cm3_cpp.elf"}) {
        SCOPED_TRACE(name);
        UnitWalkOpened o(name);
        ASSERT_NE(o.file, nullptr);
        int told = 0;
        for (const DumpEntry& d : dumpEntries(o.path, ".debug_info")) {
            dwarf::DiePtr e(ELF_ReadEntryAt(o.file, d.offset, 1, true, nullptr));
            ASSERT_NE(e, nullptr);
            // 0 means that no key could be told ahead. That is allowed, but only for the entries
            // named in the other branch.
            const U64 key = ELF_EntryNameKeyQuietly(e.get());
            if (key) {
                EXPECT_EQ(key, ELF_EntryNameKey(e.get(), ELF_NAME_KEY_OWN_DECLARATION)) << d.offset;
                ++told;
            } else {
                // Named entries of these kinds are always indexed, with
                // their declaration flag in a plain form.
                static const QStringList indexed = {"DW_TAG_variable", "DW_TAG_formal_parameter", "DW_TAG_member",
                                                    "DW_TAG_base_type", "DW_TAG_structure_type"};
                EXPECT_TRUE(!e->name || !indexed.contains(d.tag)) << d.offset << " " << d.tag.toStdString();
            }
        }
        // Makes sure that the comparison of keys was reached at all.
        EXPECT_GT(told, 0);
    }
}

// What the read-ahead tells of sizes from a unit's own entries, the walk
// would find too, on the compilers' own output.
TEST(UnitWalk, SizesToldAheadAreTheWalksOwn)
{
    QUELT_REQUIRE_FIRMWARE(cpp, "cm3_cpp.elf");
    for (const char* name : {"cm3_O2.elf", "cm3_cpp.elf"}) {
        SCOPED_TRACE(name);
        UnitWalkOpened o(name);
        ASSERT_NE(o.file, nullptr);
        // The units' entries as the dumper lists them, each unit's apart.
        QList<QList<U64>> units;
        for (const DumpEntry& d : dumpEntries(o.path, ".debug_info")) {
            // A root entry opens a new list and is not put into it, so each list holds what lies
            // below one unit's root.
            if (d.depth == 0)
                units.append(QList<U64>());
            else if (!units.isEmpty())
                units.last().append(d.offset);
        }
        ASSERT_FALSE(units.isEmpty());
        int told = 0;
        int sized = 0;
        for (const QList<U64>& unit : units) {
            std::vector<DebugInfoEntry*> entries;
            for (U64 offset : unit) {
                entries.push_back(ELF_FindEntry(o.file, offset, 1));
                ASSERT_NE(entries.back(), nullptr) << offset;
            }
            // Gets the entries of this one unit only, so what it calls sure has to follow from
            // them alone.
            SureEntrySizes sizes(entries);
            for (DebugInfoEntry* e : entries) {
                if (!e->name)
                    continue;
                // Counted for each named entry, so that told can be measured against the sizes
                // that exist.
                const bool has = ELF_HasEntrySize(e);
                sized += has ? 1 : 0;
                // Checked in one direction: a size that is called sure must exist, but an existing
                // size need not be sure.
                if (sizes.sure(e)) {
                    EXPECT_TRUE(has) << e->offset;
                    ++told;
                }
            }
        }
        // Most sizes are told from the unit's own entries.
        EXPECT_GT(told, sized / 2);
    }
}

// An ask the walk makes may read a local before the walk reaches it (here an
// optimised-out variable's origin, a named local further on). The walk must
// then take that local as registered, whether it reads the units itself or
// the read-ahead's workers planned the local beforehand: only the other one
// is left marked for its unit's placing.
TEST(UnitWalk, ALocalReadBeforeTheWalkReachesItIsTakenAsRegistered)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_walk_links.elf");
    // Puts the thread count back to 0 on each way out, a failed ASSERT included, so that later
    // tests do not inherit it.
    struct Restore {
        ~Restore() { ELF_SetLoadThreadCount(0); }
    } restore;
    int functions = 0;
    QMap<U64, QList<U64>> variablesOf;
    for (const DumpEntry& d : dumpEntries(qtest_support::firmwarePath("cm3_walk_links.elf"), ".debug_info")) {
        if (d.tag == "DW_TAG_subprogram")
            ++functions;
        else if (d.tag == "DW_TAG_variable")
            variablesOf[d.parent].append(d.offset);
    }
    // The test relies on the firmware having one function with exactly two variables, the
    // optimised-out one first and its origin after it. These checks fail clearly if the firmware
    // no longer has that shape.
    ASSERT_EQ(variablesOf.size(), 1);
    ASSERT_EQ(variablesOf.first().size(), 2);
    const U64 function = variablesOf.firstKey();
    const U64 optimisedOut = variablesOf.first().first();
    const U64 origin = variablesOf.first().last();
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        // Set before the open, because it is the open's own reading that has to run with this many
        // threads.
        ELF_SetLoadThreadCount(threads);
        UnitWalkOpened o("cm3_walk_links.elf");
        ASSERT_NE(o.file, nullptr);
        EXPECT_EQ(o.file->unitCount, 2u);
        EXPECT_EQ(o.file->localCount, 2u);
        EXPECT_EQ(ELF_GetNumFuncs(o.file), static_cast<U64>(functions));
        // One bit for each section offset: offset 155 is bit 27 of word 2, since 155 = 2 * 64 +
        // 27. An offset beyond the last word counts as not marked.
        const auto marked = [&](U64 offset) {
            const std::vector<U64>& bits = o.file->lazyLocalBits;
            return offset / 64 < bits.size() && (bits[offset / 64] >> (offset % 64) & 1) != 0;
        };
        EXPECT_TRUE(marked(optimisedOut));
        EXPECT_FALSE(marked(origin));
        // Looked up before the finds below, which could read the entry themselves and hide that
        // the open had not kept it.
        EXPECT_NE(ELF_PeekEntry(o.file, ELF_MakeEntryKey(origin, true)), nullptr);
        DebugInfoEntry* f = ELF_FindEntry(o.file, function, 1);
        ASSERT_NE(f, nullptr);
        QList<U64> locals;
        for (U64 k = 0; k < ELF_GetNumLocals(f); ++k) {
            DebugInfoEntry* l = ELF_LocalEntry(f, static_cast<int>(k));
            locals.append(l ? l->offset : 0);
        }
        // The marked local and the registered one have to come out of the same list, in the
        // dumper's order.
        EXPECT_EQ(locals, variablesOf.value(function));
    }
}

// A build's load threads may parse the entries a find would read, and the
// opening thread then finds them with those reads: every find must leave
// what the find's own read leaves (the entry, the store's count, the
// current unit, the reports), also where it needs no read, reads a unit's
// header or the middle of an entry, or lies past the section.
TEST(UnitWalk, AnEntryParsedAheadIsFoundAsTheFindsOwnReadFindsIt)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_cpp_O2.elf");
    QList<U64> units;
    const QList<DumpEntry> entries = dumpEntries(fw, ".debug_info", &units);
    ASSERT_FALSE(entries.isEmpty());
    // Starts with the first unit's header at 0 and an offset far behind the last entry. The unit
    // headers, each entry and, for every seventh entry, the byte after its start are added below.
    std::vector<U64> offsets{0, entries.last().offset + 4096};
    for (const U64 unit : units)
        offsets.push_back(unit);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        offsets.push_back(entries[i].offset);
        if (i % 7 == 0)
            offsets.push_back(entries[i].offset + 1);
    }
    // Runs the same finds on a freshly opened file and writes down the outcome of each, so that
    // the two ways can be compared as lists of text. It returns a value, so it cannot use ASSERT
    // and returns early by hand if the open failed.
    const auto finds = [&](bool ahead, int* parsedCount) {
        UnitWalkOpened o("cm3_cpp_O2.elf");
        EXPECT_NE(o.file, nullptr);
        QStringList out;
        if (!o.file)
            return out;
        // Drops the reports of the open; only those of the parsing and the finds are compared.
        g_unitWalkReports.clear();
        // One place for each offset. It stays null where nothing was parsed ahead, and the null is
        // passed on to the find like any other result.
        std::vector<DebugInfoEntry*> parsed(offsets.size(), nullptr);
        if (ahead) {
            // Another thread, as a load thread parses them.
            std::thread worker([&] {
                for (size_t i = 0; i < offsets.size(); ++i)
                    parsed[i] = ELF_ParseEntryAhead(o.file, offsets[i], 1);
            });
            // Joined before the first find, so the results are complete and no two threads use the
            // file at once.
            worker.join();
        }
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (parsedCount)
                *parsedCount += parsed[i] != nullptr;
            // Entries parsed ahead are handed to the find here, at the same offset they were
            // parsed for; the test frees none of them.
            DebugInfoEntry* e = ahead ? ELF_FindParsedEntry(o.file, offsets[i], 1, parsed[i])
                                      : ELF_FindEntry(o.file, offsets[i], 1);
            const DwarfUnit* current = o.file->dwarf->unitCursor;
            // The store's count and the current unit are written down after each find and not just
            // at the end, so a difference shows at the offset that caused it. No current unit is
            // written as the largest 64-bit number, because 0 is the first unit's offset.
            out.append(QStringLiteral("%1: %2 %3 %4 %5 / %6 %7")
                           .arg(offsets[i])
                           .arg(e ? e->offset : 0)
                           .arg(dwarf::die_tag(e))
                           .arg(e ? e->endOffset : 0)
                           .arg(e ? e->slotCount : 0)
                           .arg(o.file->registeredEntries)
                           .arg(current ? current->offset : ~U64(0)));
        }
        // Added after the finds, with code and text in order of arrival, so a report that is
        // missing, doubled or out of order also makes the lists differ.
        for (const UnitWalkReport& r : std::as_const(g_unitWalkReports))
            out.append(QStringLiteral("report %1 %2").arg(r.code).arg(QString::fromUtf8(r.text1)));
        return out;
    };
    int parsedAhead = 0;
    const QStringList own = finds(false, nullptr);
    const QStringList withParsed = finds(true, &parsedAhead);
    EXPECT_EQ(withParsed, own);
    // Not a test of nothing: most entries of an optimised C++ program are
    // kept without a copy (or not at all) by the open.
    EXPECT_GT(parsedAhead, static_cast<int>(entries.size()) / 4);
}
