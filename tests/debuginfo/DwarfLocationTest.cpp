// Call-frame tables and their interpreter, location expressions and lists,
// range lists, macro information, call-frame rules as locations and symbol
// locations; checked on hand-made sections and against readelf on the test
// firmware.
#include "debuginfo/ComputedLocation.h"
#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfFrameInterp.h"
#include "debuginfo/DwarfFrameTable.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfLoc.h"
#include "debuginfo/DwarfLocList.h"
#include "debuginfo/DwarfMacro.h"
#include "debuginfo/DwarfRanges.h"
#include "debuginfo/DwarfReaderCaches.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/SymbolLocation.h"

#include "tests/support/TestSupport.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {
// One entry is added for each report since the last clear, so back() is the newest. SinkGuard
// clears the list at the start of a test, and some tests clear it again between cases so that an
// old code can't satisfy a check.
std::vector<I32> g_codes;
// Runs parallel to g_codes: collect adds to both at once, so the two back() values come from the
// same report. A report without text1 adds an empty string to keep the lists aligned.
std::vector<std::string> g_locationTexts;

// Installed by SinkGuard as the error sink. It copies the text into a std::string, so the lists
// don't depend on how long the report lives.
void collect(const ELF_ERROR_REPORT* report)
{
    g_codes.push_back(report->code);
    g_locationTexts.push_back(report->text1 ? report->text1 : "");
}

// A context over hand-made sections, without an ELF file behind it.
struct FakeDwarf {
    // The context holds pointers to this arena and to the sections array below, both members of
    // the same object. A copied FakeDwarf would still point into the original, so use it in place.
    DwarfArena arena;
    DwarfContext ctx;
    DwarfSection sections[DW_SECT_NAMED_COUNT];
    // Owns the section contents. The entry in sections with the same index holds only a pointer
    // and a size into this storage.
    std::vector<U8> bytes[DW_SECT_NAMED_COUNT];

    // Builds a context in which every section is absent (index -1) until set() adds it.
    FakeDwarf()
    {
        ctx.arena = &arena;
        ctx.sections = sections;
        ctx.sectionCount = DW_SECT_NAMED_COUNT;
        for (I32& i : ctx.sectionIndex)
            i = -1;
        // The tests compare against these numbers literally: 515 rules make register 514 the last
        // valid one, 1035 is the rule a register starts with (same value), 1034 means undefined
        // and 1436 stands for the CFA as base.
        ctx.frameRuleTableSize = 515;
        ctx.frameRuleInitialValue = 1035;
        ctx.frameCfaColumn = 1436;
        ctx.frameSameValue = 1035;
        ctx.frameUndefinedValue = 1034;
        // Reader errors go through this handler. With a SinkGuard alive they end up in g_codes and
        // g_locationTexts, which is how the tests see them.
        ctx.errorHandler = ELF_DwarfErrorHandler;
        ctx.errorArgument = dwarf::error_details();
        dwarf::reader_caches_release(&ctx);
    }
    // The destructor body runs before the members are destroyed, so the arena and the section
    // bytes still exist while the caches for this context are released.
    ~FakeDwarf() { dwarf::reader_caches_release(&ctx); }
    // Makes one section present. The array slot and the section index are both the enum value.
    // Setting the same name again replaces the bytes, so results that point into the old ones must
    // not be used afterwards.
    void set(DwarfSectionName name, std::vector<U8> data)
    {
        bytes[name] = std::move(data);
        sections[name].data = bytes[name].data();
        sections[name].size = bytes[name].size();
        ctx.sectionIndex[name] = name;
    }
};

// Appends in little-endian order: 0x1000 becomes 00 10 00 00.
void put32(std::vector<U8>& v, U32 x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<U8>(x >> (8 * i)));
}

// CIE: code alignment 2, data alignment -4, return address 14, initial
// DW_CFA_def_cfa (13, 0). FDE at 0x1000 of 0x100 bytes: advance_loc 1,
// def_cfa_offset 8, offset (14, 1), advance_loc 2, def_cfa_offset 16, then
// the given extra instructions.
std::vector<U8> exampleFrame(std::vector<U8> extra = {})
{
    // The four 0xFF bytes mark a CIE, then come version 1 and an empty augmentation string. 0x7C
    // is the SLEB128 form of -4 (124 - 128). The length written before it is these 12 bytes,
    // without the length field itself.
    std::vector<U8> cie = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0x7C, 14, 0x0C, 13, 0};
    std::vector<U8> section;
    put32(section, static_cast<U32>(cie.size()));
    section.insert(section.end(), cie.begin(), cie.end());
    std::vector<U8> fde;
    // The pointer is the CIE's offset in the section, 0 because the CIE is written first.
    put32(fde, 0); // CIE pointer
    put32(fde, 0x1000);
    put32(fde, 0x100);
    // Advances count in units of the code alignment 2: 0x41 moves to 0x1002 and 0x42 moves 4 bytes
    // on to 0x1006. 0x8E 0x01 saves r14 at 1 * -4 = -4 from the CFA. The extra instructions
    // therefore take effect at 0x1006, the address the tests ask for.
    for (U8 b : {0x41, 0x0E, 0x08, 0x8E, 0x01, 0x42, 0x0E, 0x10})
        fde.push_back(b);
    fde.insert(fde.end(), extra.begin(), extra.end());
    // The length has to be taken after the extra instructions are in, or the reader would stop
    // before them.
    put32(section, static_cast<U32>(fde.size()));
    section.insert(section.end(), fde.begin(), fde.end());
    return section;
}

// A caller-side register table with its storage. table.rules points into the rules vector, so a
// copy of a Row would still write to the original's rules.
struct Row {
    DwarfRegisterTable table;
    // As many rules as frameRuleTableSize in FakeDwarf, so registers 0 to 514 can be indexed.
    std::vector<DwarfRegisterRule> rules = std::vector<DwarfRegisterRule>(515);
    Row()
    {
        table.ruleCount = 515;
        table.rules = rules.data();
    }
};

// Runs the whole path from section to rules: build the FDE list, find the FDE for pc, interpret it
// up to pc. The result tells which step failed: -2 for the list, -1 for the lookup, otherwise
// whatever the interpreter returned, with 0 for success.
int rulesAt(DwarfContext* ctx, U64 pc, Row* row)
{
    DwarfCieRecord** cies = nullptr;
    DwarfFdeRecord** fdes = nullptr;
    U64 cieCount = 0;
    U64 fdeCount = 0;
    if (dwarf_get_fde_list(ctx, &cies, &cieCount, &fdes, &fdeCount) != 0)
        return -2;
    DwarfFdeRecord* fde = nullptr;
    if (dwarf_get_fde_at_pc(fdes, pc, &fde, nullptr, nullptr) != 0)
        return -1;
    return dwarf_get_fde_info_for_all_regs3(fde, pc, &row->table, nullptr);
}

// Collects errors for the length of one test. Declared ahead of any FakeDwarf it is destroyed
// after it, so the sink is still in place while the context is torn down.
struct SinkGuard {
    SinkGuard()
    {
        g_codes.clear();
        g_locationTexts.clear();
        ELF_SetErrorSink(collect);
    }
    ~SinkGuard() { ELF_SetErrorSink(nullptr); }
};
} // namespace

TEST(DwarfFrame, InterpreterExample)
{
    SinkGuard sink;
    FakeDwarf d;
    d.set(DW_SECT_FRAME, exampleFrame());
    Row row;
    ASSERT_EQ(rulesAt(&d.ctx, 0x1000, &row), 0);
    // The first advance leads to 0x1002, so at 0x1000 only the CIE's initial instructions count:
    // CFA = r13 + 0, and r14 still has its starting rule.
    EXPECT_EQ(row.table.cfa.reg, 13);
    EXPECT_EQ(row.table.cfa.offsetOrBlockLength, 0);
    EXPECT_EQ(row.rules[14].reg, 1035);
    // 0x1004 lies in the row that runs from 0x1002 to 0x1005: the CFA offset is 8 and r14 is saved
    // at CFA - 4, while the second advance has not been reached.
    ASSERT_EQ(rulesAt(&d.ctx, 0x1004, &row), 0);
    EXPECT_EQ(row.table.cfa.offsetOrBlockLength, 8);
    EXPECT_EQ(row.rules[14].reg, 1436);
    EXPECT_EQ(row.rules[14].offsetOrBlockLength, -4);
    EXPECT_EQ(row.rules[14].offsetRelevant, 1);
    // 0x1000 + 2 + 4 is the first address of the last row, so the new offset 16 must already hold
    // there.
    ASSERT_EQ(rulesAt(&d.ctx, 0x1006, &row), 0);
    EXPECT_EQ(row.table.cfa.offsetOrBlockLength, 16);
    // Outside the FDE.
    EXPECT_EQ(rulesAt(&d.ctx, 0x1100, &row), -1);
    EXPECT_EQ(g_codes.back(), DWE_NO_FDE);

    // A caller table larger than the internal one gets undefined markers.
    DwarfRegisterTable big;
    // Indexes 0 to 514 are filled from the internal table and 515 to 599 lie beyond it. The checks
    // below look at both sides of that border and at the last element.
    std::vector<DwarfRegisterRule> bigRules(600);
    big.ruleCount = 600;
    big.rules = bigRules.data();
    DwarfCieRecord** cies = nullptr;
    DwarfFdeRecord** fdes = nullptr;
    U64 nc = 0, nf = 0;
    ASSERT_EQ(dwarf_get_fde_list(&d.ctx, &cies, &nc, &fdes, &nf), 0);
    EXPECT_EQ(nc, 1u);
    EXPECT_EQ(nf, 1u);
    ASSERT_EQ(dwarf_get_fde_info_for_all_regs3(fdes[0], 0x1004, &big, nullptr), 0);
    EXPECT_EQ(bigRules[514].reg, 1035);
    EXPECT_EQ(bigRules[515].reg, 1034);
    EXPECT_EQ(bigRules[599].reg, 1034);
}

TEST(DwarfFrame, RegisterLimitAndStates)
{
    SinkGuard sink;
    struct Case {
        std::vector<U8> extra;
        // What rulesAt must return. A 1 is neither -1 nor -2, so the FDE was found and it was the
        // interpreter that refused the instructions.
        int result;
    };
    // offset_extended 514 / 515 (ULEB 0x82 0x04 = 514), remember twice then
    // restore, unknown 0x2E, restore (0xCE) of r14.
    const Case cases[] = {
        {{0x05, 0x82, 0x04, 0x01}, 0},
        {{0x05, 0x83, 0x04, 0x01}, 1},
        {{0x2E}, 1},
    };
    for (const Case& c : cases) {
        FakeDwarf d;
        d.set(DW_SECT_FRAME, exampleFrame(c.extra));
        Row row;
        EXPECT_EQ(rulesAt(&d.ctx, 0x1006, &row), c.result);
    }
    {
        // remember (cfa 16), def_cfa_offset 24, remember, def_cfa_offset 32,
        // restore_state: the second remembered state (24) comes back; then
        // restore r14 to the CIE's rule.
        FakeDwarf d;
        // Offsets 16 and then 24 are remembered and 32 is set last. The restore must give 24: a
        // result of 16 would mean the oldest state was taken, 32 that nothing was restored. 0xCE
        // is 0xC0 + 14, restore for r14.
        d.set(DW_SECT_FRAME, exampleFrame({0x0A, 0x0E, 24, 0x0A, 0x0E, 32, 0x0B, 0xCE}));
        Row row;
        ASSERT_EQ(rulesAt(&d.ctx, 0x1006, &row), 0);
        EXPECT_EQ(row.table.cfa.offsetOrBlockLength, 24);
        EXPECT_EQ(row.rules[14].reg, 1035);
    }
    {
        // A zero length fails the build (code 15).
        FakeDwarf d;
        std::vector<U8> frame = exampleFrame();
        // The bad length follows a valid CIE and FDE. Although that FDE covers 0x1000, the whole
        // list is refused, hence -2 and not a result for the address.
        put32(frame, 0);
        d.set(DW_SECT_FRAME, frame);
        Row row;
        EXPECT_EQ(rulesAt(&d.ctx, 0x1000, &row), -2);
        // Searches all reports, so the check holds even if another error is reported after this
        // one.
        EXPECT_NE(std::find(g_codes.begin(), g_codes.end(), DWE_FRAME_LENGTH), g_codes.end());
    }
}

TEST(DwarfLoc, DecoderTable)
{
    SinkGuard sink;
    FakeDwarf d;
    struct Case {
        std::vector<U8> expr;
        int count;
        // Where each operation starts, in bytes from the start of the expression.
        std::vector<U64> opOffsets;
        U64 operand1;
    };
    // Offsets follow from operand sizes: DW_OP_addr takes 1 + 4 bytes, so the next operation is at
    // 5; an implicit value takes 1 + 1 + 2, so the next is at 4. A signed operand is stored
    // sign-extended in 64 bits (0x7C gives -4). For 0x92 the first operand is the register, 13.
    const Case cases[] = {
        {{0x91, 0x7C}, 1, {0}, static_cast<U64>(-4)},
        {{0x03, 0x78, 0x56, 0x34, 0x12, 0x94, 0x02}, 2, {0, 5}, 0x12345678},
        {{0x9e, 0x02, 0xAA, 0xBB, 0x9f}, 2, {0, 4}, 2},
        {{0x92, 0x0D, 0x78}, 1, {0}, 13},
    };
    for (const Case& c : cases) {
        DwarfLocDesc* desc = nullptr;
        ASSERT_EQ(dwarf::loc_fill_locexpr(&d.ctx, &desc, c.expr.data(), c.expr.size(), 4), 0);
        ASSERT_EQ(desc->opCount, c.count);
        for (size_t i = 0; i < c.opOffsets.size(); ++i)
            EXPECT_EQ(desc->ops[i].offset, c.opOffsets[i]);
        EXPECT_EQ(desc->ops[0].operand1, c.operand1);
        // An expression outside a list has no address range, so the description gets the full one,
        // 0 to the largest U64. ELF_SelectLocDesc is tested with just such a range further down.
        EXPECT_EQ(desc->lowPc, 0u);
        EXPECT_EQ(desc->highPc, ~U64(0));
        dwarf::loc_desc_free(desc);
    }
    const std::vector<U8> implicit = {0x9e, 0x02, 0xAA, 0xBB, 0x9f};
    DwarfLocDesc* desc = nullptr;
    ASSERT_EQ(dwarf::loc_fill_locexpr(&d.ctx, &desc, implicit.data(), implicit.size(), 4), 0);
    // The second operand of an implicit value is a pointer into the caller's bytes, past the
    // opcode and the length, and not a copy. The expression must therefore outlive the
    // description.
    EXPECT_EQ(reinterpret_cast<const U8*>(desc->ops[0].operand2), implicit.data() + 2);
    dwarf::loc_desc_free(desc);

    struct Bad {
        std::vector<U8> expr;
        I32 code;
        // The text of the last report: the operation's name, or the opcode in hex where it has
        // none.
        const char* detail;
    };
    // In the first case 0x50 is a valid operation and only the one after it is refused, so the
    // report has to name the second.
    const Bad bad[] = {
        {{0x50, 0x97}, DWE_LOC_OPERATION, "DW_OP_push_object_address"},
        {{0xE5}, DWE_LOC_OPERATION, "0xE5"},
        {{0x03, 0x01, 0x02}, DWE_LOC_RANGE, "DW_OP_addr"},     // address cut off
        {{0x9e, 0x09, 0x01}, DWE_LOC_RANGE, "DW_OP_implicit_value"}, // block past the end
    };
    for (const Bad& b : bad) {
        // Cleared for each case, as otherwise a case that reports nothing would pass on the code
        // of the one before.
        g_codes.clear();
        g_locationTexts.clear();
        // The result is -1 for every kind of fault, so only the report tells them apart.
        EXPECT_EQ(dwarf::loc_fill_loc(&d.ctx, nullptr, 4, b.expr.data(), b.expr.size()), -1);
        ASSERT_FALSE(g_codes.empty());
        EXPECT_EQ(g_codes.back(), b.code);
        EXPECT_EQ(g_locationTexts.back(), b.detail);
    }
}

TEST(DwarfLoc, ListsAndRangesOfHandMadeSections)
{
    SinkGuard sink;
    FakeDwarf d;
    // The list in order: [0x100, 0x200) with a 3-byte expression, a base selection to 0x8000,
    // [0x200, 0x300) with a 1-byte expression, and the end pair. Each expression has a 2-byte
    // length before it; the base selection and the end have neither length nor expression.
    std::vector<U8> loc;
    put32(loc, 0x100);
    put32(loc, 0x200);
    loc.insert(loc.end(), {3, 0, 0x50, 0x93, 0x04});
    put32(loc, 0xFFFFFFFF);
    put32(loc, 0x8000);
    put32(loc, 0x200);
    put32(loc, 0x300);
    loc.insert(loc.end(), {1, 0, 0x51});
    put32(loc, 0);
    put32(loc, 0);
    d.set(DW_SECT_LOC, loc);
    DwarfLocList* list = nullptr;
    ASSERT_EQ(dwarf::loclist_add(&d.ctx, nullptr, 0, &list), 0);
    // The base selection and the end pair count as entries. Code that walks a list must expect
    // descriptions without operations.
    ASSERT_EQ(list->count, 4u);
    EXPECT_EQ(list->descs[1]->lowPc, 0xFFFFFFFFu);
    EXPECT_EQ(list->descs[1]->highPc, 0x8000u);
    EXPECT_EQ(list->descs[1]->opCount, 0);
    EXPECT_EQ(list->descs[3]->lowPc, 0u);
    // Four address pairs of 4-byte values make 32 bytes, and the two expressions with their length
    // fields add 5 and 3, so 40 in all.
    EXPECT_EQ(list->byteSize, 4u * 2 * 4 + 2 + 3 + 2 + 1);
    // The list is kept under its section offset, and asking again gives the same object.
    EXPECT_EQ(dwarf::loclist_cached(&d.ctx, 0), list);
    // An expression that runs past the section.
    std::vector<U8> cut;
    put32(cut, 0x100);
    put32(cut, 0x200);
    // The length says 9 but a single byte follows. A separate context is used because the first
    // one already has a list cached for offset 0.
    cut.insert(cut.end(), {9, 0, 0x50});
    FakeDwarf d2;
    d2.set(DW_SECT_LOC, cut);
    EXPECT_EQ(dwarf::loclist_add(&d2.ctx, nullptr, 0, &list), DWE_LOC_RANGE);

    std::vector<U8> ranges;
    for (U32 v : {0xFFFFFFFFu, 0x8000u, 0x10u, 0x20u, 0x30u, 0x40u, 0u, 0u})
        put32(ranges, v);
    d.set(DW_SECT_RANGES, ranges);
    DwarfUnit unit;
    unit.addressSize = 4;
    DwarfRangeEntry* entries = nullptr;
    U64 count = 0, size = 0;
    // Four pairs of 4-byte values, 32 bytes. As in location lists, the base selection and the end
    // are entries of their own, and addresses are kept as stored without adding the base.
    ASSERT_EQ(dwarf::get_ranges(&d.ctx, &unit, 0, &entries, &count, &size), 0);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(entries[0].kind, DW_RANGES_ADDRESS_SELECTION);
    EXPECT_EQ(entries[0].end, 0x8000u);
    EXPECT_EQ(entries[1].kind, DW_RANGES_ENTRY);
    EXPECT_EQ(entries[3].kind, DW_RANGES_END);
    EXPECT_EQ(size, 32u);
    DwarfRangeEntry* again = nullptr;
    // The second call returns the cached array, not a new one. The size output may be null.
    ASSERT_EQ(dwarf::get_ranges(&d.ctx, &unit, 0, &again, &count, nullptr), 0);
    EXPECT_EQ(again, entries);
}

TEST(DwarfMacro, SetsFilesAndBounds)
{
    SinkGuard sink;
    {
        FakeDwarf d;
        // start file (line 0, file 1), define at line 3, end file, end.
        std::vector<U8> m = {3, 0, 1, 1, 3, 'A', ' ', '1', 0, 4, 0};
        d.set(DW_SECT_MACINFO, m);
        ASSERT_EQ(dwarf::macinfo_init(&d.ctx), 0);
        U64 n = 0;
        DwarfMacroSet* const* sets = dwarf::macro_sets(&d.ctx, &n);
        ASSERT_EQ(n, 1u);
        // Start file, define, end file and the closing 0 byte each make an entry, so entries[3] is
        // the terminator. By then the file has been closed, hence file -1.
        ASSERT_EQ(sets[0]->count, 4u);
        EXPECT_EQ(sets[0]->entries[1].file, 1);
        EXPECT_EQ(sets[0]->entries[1].line, 3u);
        EXPECT_STREQ(sets[0]->entries[1].text, "A 1");
        EXPECT_EQ(sets[0]->entries[3].file, -1);
    }
    {
        // An end-file entry with no open file is malformed, not a stack
        // underrun; so is nesting beyond the bound.
        FakeDwarf d;
        d.set(DW_SECT_MACINFO, {4, 0});
        EXPECT_EQ(dwarf::macinfo_init(&d.ctx), DWE_MACRO_TYPE);
        FakeDwarf deep;
        std::vector<U8> m;
        // One start-file entry more than the stack holds, and the list is properly ended, so the
        // nesting is the only thing wrong with it.
        for (U32 i = 0; i < DwarfMacroFileStackSize + 1; ++i)
            m.insert(m.end(), {3, 0, 1});
        m.push_back(0);
        deep.set(DW_SECT_MACINFO, m);
        EXPECT_EQ(dwarf::macinfo_init(&deep.ctx), DWE_MACRO_TYPE);
    }
    {
        // .debug_macro header flags 0x04 (opcode table) ends the reading.
        FakeDwarf d;
        // The first two bytes are version 4, the third the flags. The result here is -1 and not
        // DWE_MACRO_TYPE.
        d.set(DW_SECT_MACRO, {4, 0, 0x04, 0});
        EXPECT_EQ(dwarf::macinfo_init(&d.ctx), -1);
    }
}

TEST(SymbolLocation, DescriptionEvaluation)
{
    SinkGuard sink;
    FakeDwarf d;
    struct Case {
        std::vector<U8> expr;
        // The DWARF attribute the expression belongs to: 0x02 is DW_AT_location, 0x40 is
        // DW_AT_frame_base. It changes the meaning of the same bytes.
        U32 attribute;
        U32 count;
        U32 kind;
        U32 reg;
        I64 offset;
        U64 address;
        // For a dereference or a stack value the outer piece only says what to do with a computed
        // value. How that value is computed is in the inner kind, and the outer reg and offset
        // stay 0.
        U32 innerKind;
    };
    // 0x7D 0x78 is r13 - 8. As an object's location it is the address to read from, so a
    // dereference around a register offset; as a frame base it is the value itself, so a plain
    // register offset. A constant added to a fixed address is folded in: 0x20001000 + 8 gives
    // 0x20001008.
    const Case cases[] = {
        {{0x03, 0x00, 0x10, 0x00, 0x20}, 0x02, 1, ELF_LOC_ADDR, 0, 0, 0x20001000, 0},
        {{0x7d, 0x78}, 0x02, 1, ELF_LOC_REG_DEREF, 0, 0, 0, ELF_LOC_REG_OFFSET},
        {{0x7d, 0x78}, 0x40, 1, ELF_LOC_REG_OFFSET, 13, -8, 0, 0},
        {{0x53, 0x23, 0x04}, 0x02, 1, ELF_LOC_REG_OFFSET, 3, 4, 0, 0},
        {{0x03, 0x00, 0x10, 0x00, 0x20, 0x23, 0x08}, 0x02, 1, ELF_LOC_ADDR, 0, 0, 0x20001008, 0},
        // r7 + 0 is the value: nothing is read from memory.
        {{0x77, 0x00, 0x9f}, 0x02, 1, ELF_LOC_STACK_VALUE, 0, 0, 0, ELF_LOC_REG_OFFSET},
        {{0x91, 0x74}, 0x02, 1, ELF_LOC_FB_MEM, 0, -12, 0, 0},
        {{0x50, 0x93, 0x04, 0x51, 0x93, 0x04}, 0x02, 2, ELF_LOC_REG, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DwarfLocDesc* desc = nullptr;
        ASSERT_EQ(dwarf::loc_fill_locexpr(&d.ctx, &desc, c.expr.data(), c.expr.size(), 4), 0);
        ELF_SYM_LOC loc;
        EXPECT_TRUE(ELF_EvalLocDesc(nullptr, &d.ctx, desc, c.attribute, 0, &loc));
        EXPECT_EQ(loc.count, c.count);
        EXPECT_EQ(loc.pieces[0].kind, c.kind);
        EXPECT_EQ(loc.pieces[0].reg, c.reg);
        EXPECT_EQ(loc.pieces[0].offset, c.offset);
        EXPECT_EQ(loc.pieces[0].address, c.address);
        EXPECT_EQ(loc.pieces[0].innerKind, c.innerKind);
        dwarf::loc_desc_free(desc);
    }
    // Three register pieces: an object's location keeps them all as a
    // composite; any other attribute drops the third with warning 40.
    const std::vector<U8> three = {0x50, 0x93, 0x04, 0x51, 0x93, 0x04, 0x52, 0x93, 0x04};
    DwarfLocDesc* desc = nullptr;
    ASSERT_EQ(dwarf::loc_fill_locexpr(&d.ctx, &desc, three.data(), three.size(), 4), 0);
    g_codes.clear();
    ELF_SYM_LOC loc;
    EXPECT_TRUE(ELF_EvalLocDesc(nullptr, &d.ctx, desc, 0x02, 0, &loc));
    // The composite counts as a single piece, so its three parts must be reached through
    // ELF_PieceComputed and not through count.
    ASSERT_EQ(loc.count, 1u);
    ASSERT_NE(ELF_PieceComputed(loc.pieces[0]), nullptr);
    EXPECT_EQ(ELF_PieceComputed(loc.pieces[0])->parts.size(), 3u);
    EXPECT_TRUE(g_codes.empty());
    // The same description is evaluated again for a frame base. Two plain pieces are left, and the
    // second is register 1 (0x51) with 4 bytes.
    EXPECT_TRUE(ELF_EvalLocDesc(nullptr, &d.ctx, desc, 0x40, 0, &loc));
    EXPECT_EQ(loc.count, 2u);
    EXPECT_EQ(loc.pieces[1].size, 4u);
    EXPECT_EQ(loc.pieces[1].reg, 1u);
    ASSERT_FALSE(g_codes.empty());
    EXPECT_EQ(g_codes.back(), ELF_ERR_LOC_PARTS);
    dwarf::loc_desc_free(desc);

    // Selection with a unit base: [0x100, 0x200) with base B.
    DwarfLocOp op;
    op.opcode = 0x50;
    DwarfLocDesc entry;
    // List ranges are relative to the unit base, so with base 0x8000 this entry covers 0x8100 up
    // to but not including 0x8200. The four checks below sit on both sides of each border.
    entry.lowPc = 0x100;
    entry.highPc = 0x200;
    entry.opCount = 1;
    entry.ops = &op;
    DwarfLocDesc* descs[] = {&entry};
    const U64 base = 0x8000;
    EXPECT_EQ(ELF_SelectLocDesc(descs, 1, base + 0x0FF, base), -1);
    EXPECT_EQ(ELF_SelectLocDesc(descs, 1, base + 0x100, base), 0);
    EXPECT_EQ(ELF_SelectLocDesc(descs, 1, base + 0x1FF, base), 0);
    EXPECT_EQ(ELF_SelectLocDesc(descs, 1, base + 0x200, base), -1);
    EXPECT_EQ(ELF_SelectLocDesc(descs, 1, 0, base), 0); // no program counter
    // An empty range [a, a) covers nothing, a itself neither: the next
    // entry that covers a decides.
    DwarfLocDesc empty = entry;
    empty.lowPc = 0x100;
    empty.highPc = 0x100;
    DwarfLocDesc* emptyFirst[] = {&empty, &entry};
    // The result is an index into the array as passed, so the skipped empty entry still counts and
    // the answer is 1.
    EXPECT_EQ(ELF_SelectLocDesc(emptyFirst, 2, base + 0x100, base), 1);
    EXPECT_EQ(ELF_SelectLocDesc(emptyFirst, 1, base + 0x100, base), -1);
    DwarfLocDesc single = entry;
    single.lowPc = 0;
    single.highPc = ~U64(0);
    DwarfLocDesc* singles[] = {&single};
    // 0x10 lies below the base 0x8000, so it has no valid offset from it. The full range must
    // match without regard to the base, or plain expressions would be lost for such addresses.
    EXPECT_EQ(ELF_SelectLocDesc(singles, 1, 0x10, base), 0); // below the base
    // Predicates.
    ELF_SYM_LOC mixed;
    mixed.count = 2;
    mixed.pieces[0].kind = ELF_LOC_REG;
    mixed.pieces[1].kind = ELF_LOC_ADDR;
    EXPECT_TRUE(ELF_IsLocsMixed(mixed));
    // The second piece still holds its other kind, but count now excludes it: pieces at or past
    // count must not be looked at.
    mixed.count = 1;
    EXPECT_FALSE(ELF_IsLocsMixed(mixed));
}

namespace {
// Owns the opened file and closes it on every way out, including the early return of a failed
// ASSERT. file is null if the open failed, so check it before use. A copy would close the file
// twice.
struct LocationOpenFile {
    ElfFile* file = nullptr;
    explicit LocationOpenFile(const QString& path) { file = ELF_Open(path.toLocal8Bit().constData(), true); }
    ~LocationOpenFile()
    {
        if (file)
            ELF_Close(file);
    }
};

// Turns a column name of readelf into a DWARF register number, or -1 if unknown. For RISC-V the
// position in the table is the number, so s0 is 8 and s2 is 18; otherwise r13 gives 13.
int registerNumber(const QString& name, bool riscv, int raColumn)
{
    static const char* const abi[] = {"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",
                                      "a1",   "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5",
                                      "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    // Must come before the table search: readelf heads the return-address column with "ra"
    // whatever the architecture, and its number comes from the file.
    if (name == QLatin1String("ra"))
        return raColumn;
    if (riscv) {
        for (int i = 0; i < 32; ++i) {
            if (name == QLatin1String(abi[i]))
                return i;
        }
        return -1;
    }
    if (name.startsWith('r'))
        return name.mid(1).toInt();
    return -1;
}

// Compares every row of readelf's interpreted frame dump with the reader.
void compareFrames(const char* firmware, bool riscv)
{
    // ASSERT and GTEST_SKIP return from the function they stand in, which is why the comparison is
    // a void helper and the tests do nothing after calling it.
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    const QString path = qtest_support::firmwarePath(firmware);
    if (path.isEmpty())
        GTEST_SKIP() << firmware << " not built";
    const QStringList lines = qtest_support::runTool(readelf, {"--debug-dump=frames-interp", path}).split('\n');
    LocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    DwarfContext* ctx = open.file->dwarf;
    ASSERT_NE(ctx, nullptr);
    const int ra = static_cast<int>(open.file->returnAddressRegister);
    static const QRegularExpression fdeLine(QStringLiteral(R"(FDE cie=\S+ pc=([0-9a-f]+)\.\.([0-9a-f]+))"));
    // Takes a CFA such as r13+8 apart into register and offset. A CFA given in another form fails
    // the ASSERT below instead of being skipped.
    static const QRegularExpression cfaText(QStringLiteral(R"(^([a-z0-9]+)\+(-?\d+)$)"));
    static const QRegularExpression savedText(QStringLiteral(R"(^c([+-]\d+)$)"));
    QStringList columns;
    // Tells whether the rows being read belong to an FDE. Rows under a CIE are its initial rules
    // and are tied to no code address, so they can't be looked up.
    bool inFde = false;
    int rows = 0;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.contains(QLatin1String(" CIE "))) {
            inFde = false;
            continue;
        }
        if (fdeLine.match(line).hasMatch()) {
            inFde = true;
            continue;
        }
        if (line.startsWith(QLatin1String("LOC"))) {
            // Each table has its own header line, since the registers shown differ. Cell i of a
            // row belongs to columns[i]: the address, the CFA, then registers from 2 on.
            columns = line.split(' ', Qt::SkipEmptyParts);
            continue;
        }
        if (!inFde)
            continue;
        const QStringList cells = line.split(' ', Qt::SkipEmptyParts);
        // Lines whose cell count differs from the header are not table rows. This also drops rows
        // readelf writes in another shape, so the count at the end guards against skipping nearly
        // everything.
        if (cells.size() != columns.size())
            continue;
        bool ok = false;
        const U64 pc = cells[0].toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << line.toStdString();
        Row row;
        // A row's address is the first one its rules apply to, so an off-by-one in the interpreter
        // would return the row before it.
        ASSERT_EQ(rulesAt(ctx, pc, &row), 0) << firmware << " pc " << std::hex << pc;
        const auto cfa = cfaText.match(cells[1]);
        ASSERT_TRUE(cfa.hasMatch()) << cells[1].toStdString();
        EXPECT_EQ(row.table.cfa.reg, registerNumber(cfa.captured(1), riscv, ra)) << line.toStdString();
        EXPECT_EQ(row.table.cfa.offsetOrBlockLength, cfa.captured(2).toLongLong()) << line.toStdString();
        for (int i = 2; i < cells.size(); ++i) {
            const int reg = registerNumber(columns[i], riscv, ra);
            ASSERT_GE(reg, 0) << columns[i].toStdString();
            const DwarfRegisterRule& rule = row.rules[reg];
            const auto saved = savedText.match(cells[i]);
            // readelf's "u" doesn't separate a register without a rule from an undefined one, but
            // the reader does, so both markers are accepted.
            if (cells[i] == QLatin1String("u")) {
                EXPECT_TRUE(rule.reg == 1035 || rule.reg == 1034) << line.toStdString() << " col " << i;
            } else if (saved.hasMatch()) {
                // A cell such as c-4 means saved in memory at CFA - 4. The offset is in bytes,
                // already multiplied by the data alignment.
                EXPECT_EQ(rule.reg, 1436) << line.toStdString();
                EXPECT_EQ(rule.offsetRelevant, 1);
                EXPECT_EQ(rule.offsetOrBlockLength, saved.captured(1).toLongLong()) << line.toStdString();
            } else {
                ADD_FAILURE() << "rule text " << cells[i].toStdString();
            }
        }
        ++rows;
    }
    // If readelf's format changed and no line matched, the loop would compare nothing and pass.
    // This makes that a failure.
    EXPECT_GT(rows, 3);
}
} // namespace

namespace {
// The FDE found for a PC is the first of readelf's frame dump, in section
// order, whose range holds it: at each range's first and last address, inside
// it and in the gaps between ranges (none there). The -gc-sections firmware
// keeps FDEs of discarded functions, which all start at 0 and overlap the
// vector table's range.
void compareFdeLookups(const char* firmware)
{
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    const QString path = qtest_support::firmwarePath(firmware);
    if (path.isEmpty())
        GTEST_SKIP() << firmware << " not built";
    static const QRegularExpression fdeLine(QStringLiteral(R"(FDE cie=\S+ pc=([0-9a-f]+)\.\.([0-9a-f]+))"));
    std::vector<std::pair<U64, U64>> ranges; // [start, end)
    // Keeps the ranges in the order of the dump. That order decides the expected answer where
    // ranges overlap, so don't sort them.
    for (const QString& line : qtest_support::runTool(readelf, {"--debug-dump=frames", path}).split('\n')) {
        const auto m = fdeLine.match(line);
        if (m.hasMatch())
            ranges.emplace_back(m.captured(1).toULongLong(nullptr, 16), m.captured(2).toULongLong(nullptr, 16));
    }
    ASSERT_GT(ranges.size(), 3u);
    LocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    DwarfCieRecord** cies = nullptr;
    DwarfFdeRecord** fdes = nullptr;
    U64 cieCount = 0;
    U64 fdeCount = 0;
    ASSERT_EQ(dwarf_get_fde_list(open.file->dwarf, &cies, &cieCount, &fdes, &fdeCount), 0);
    // With equal counts, ranges[i] and fdes[i] describe the same entry, which the pointer
    // comparison below relies on.
    ASSERT_EQ(fdeCount, ranges.size());
    std::vector<U64> pcs;
    for (const auto& [start, end] : ranges) {
        // For a range [0x100, 0x110) the addresses are 0x100, 0x108, 0x10F and 0x110, and then
        // 0xFF. The last two lie outside this range but may fall into a neighbour's.
        pcs.insert(pcs.end(), {start, start + (end - start) / 2, end - 1, end});
        // At 0 there is no address before the range; the subtraction would wrap to the largest
        // U64.
        if (start > 0)
            pcs.push_back(start - 1);
    }
    int found = 0;
    int none = 0;
    for (U64 pc : pcs) {
        const auto expected = std::find_if(ranges.begin(), ranges.end(),
                                           [pc](const auto& r) { return r.first <= pc && pc < r.second; });
        DwarfFdeRecord* fde = nullptr;
        U64 low = 0;
        U64 high = 0;
        const int result = dwarf_get_fde_at_pc(fdes, pc, &fde, &low, &high);
        if (expected == ranges.end()) {
            EXPECT_EQ(result, -1) << firmware << " pc " << std::hex << pc;
            ++none;
            continue;
        }
        ASSERT_EQ(result, 0) << firmware << " pc " << std::hex << pc;
        EXPECT_EQ(fde, fdes[expected - ranges.begin()]) << firmware << " pc " << std::hex << pc;
        EXPECT_EQ(low, expected->first);
        // The reader's upper address is the last one inside the range, while readelf's end is one
        // past it.
        EXPECT_EQ(high, expected->second - 1);
        ++found;
    }
    // Three of the addresses of a non-empty range lie inside it. Going above three per range needs
    // some of the border addresses to fall into a neighbouring function, so adjacent ranges are
    // tested too.
    EXPECT_GT(found, 3 * int(ranges.size()));
    EXPECT_GT(none, 0);
}
} // namespace

TEST(DwarfFrame, FdeAtPcMatchesReadelf)
{
    // A failed ASSERT or a skip leaves only the helper, so the remaining firmware files are still
    // compared. The trace names the file in a failure message.
    for (const char* firmware : {"cm3_edges_gc.elf", "cm3_O2.elf", "rv32_O2.elf"}) {
        SCOPED_TRACE(firmware);
        compareFdeLookups(firmware);
    }
}

TEST(DwarfFrame, MatchesReadelfCortexM)
{
    compareFrames("cm3_O2.elf", false);
}

TEST(DwarfFrame, MatchesReadelfRiscV)
{
    compareFrames("rv32_O2.elf", true);
}

TEST(DwarfLoc, ListsAndRangesMatchReadelf)
{
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O2.elf");
    LocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    DwarfContext* ctx = open.file->dwarf;
    DwarfUnit unit;
    unit.addressSize = 4;

    // Location lists: runs of entries between end-of-list lines; view pairs
    // are skipped.
    struct Entry {
        U64 begin, end;
    };
    static const QRegularExpression offsetLine(QStringLiteral(R"(^([0-9a-f]{8}) (.*)$)"));
    static const QRegularExpression pairLine(QStringLiteral(R"(^([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) \()"));
    // Parses a readelf dump into lists keyed by the section offset of their first entry. The end
    // of a list is stored as {0, 0}, because the reader counts its terminator too and the sizes
    // are compared.
    auto check = [&](const QStringList& lines, bool ranges) {
        std::map<U64, std::vector<Entry>> lists;
        // The offset of the open list, or -1 between lists. The first entry line after an end
        // marker sets it, so later entries join the same list.
        I64 current = -1;
        U64 pendingOffset = 0;
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            const auto m = offsetLine.match(line);
            if (ranges) {
                if (!m.hasMatch())
                    continue;
                const U64 offset = m.captured(1).toULongLong(nullptr, 16);
                if (current < 0)
                    current = static_cast<I64>(offset);
                const QStringList cells = m.captured(2).split(' ', Qt::SkipEmptyParts);
                if (m.captured(2).startsWith(QLatin1String("<End of list>"))) {
                    lists[current].push_back({0, 0});
                    current = -1;
                } else {
                    lists[current].push_back({cells[0].toULongLong(nullptr, 16), cells[1].toULongLong(nullptr, 16)});
                }
                continue;
            }
            const QStringList words = line.split(' ', Qt::SkipEmptyParts);
            // Has to be tested before the offset pattern: the begin address of such a line is also
            // eight hex digits and would be taken for a section offset.
            if (current >= 0 && words.size() >= 3 && words[2].startsWith('(')) {
                // The second line of an entry with views: "begin end (expr)".
                lists[current].push_back({words[0].toULongLong(nullptr, 16), words[1].toULongLong(nullptr, 16)});
                continue;
            }
            if (m.hasMatch()) {
                const QString rest = m.captured(2);
                // Skipped before current is set, so a list is keyed by its first real entry and
                // not by the view pairs in front of it.
                if (rest.contains(QLatin1String("location view pair")))
                    continue;
                pendingOffset = m.captured(1).toULongLong(nullptr, 16);
                if (current < 0)
                    current = static_cast<I64>(pendingOffset);
                if (rest.startsWith(QLatin1String("<End of list>"))) {
                    lists[current].push_back({0, 0});
                    current = -1;
                    continue;
                }
                const auto pair = pairLine.match(line);
                if (pair.hasMatch())
                    lists[current].push_back(
                        {pair.captured(2).toULongLong(nullptr, 16), pair.captured(3).toULongLong(nullptr, 16)});
                continue;
            }
        }
        return lists;
    };
    const auto locLists =
        check(qtest_support::runTool(readelf, {"--debug-dump=loc", path}).split('\n'), false);
    ASSERT_GT(locLists.size(), 3u);
    // readelf shows location-list addresses with the unit's base applied; the
    // reader keeps them as stored. Each list must differ by one unit base.
    std::set<U64> bases = {0};
    // Set at a compile unit and cleared at the first low_pc after it, so the low_pc lines of the
    // functions that follow are ignored.
    bool inUnit = false;
    for (const QString& line : qtest_support::runTool(readelf, {"--debug-dump=info", path}).split('\n')) {
        if (line.contains(QLatin1String("DW_TAG_compile_unit")))
            inUnit = true;
        else if (inUnit && line.contains(QLatin1String("DW_AT_low_pc"))) {
            bases.insert(line.section(':', -1).trimmed().toULongLong(nullptr, 16));
            inUnit = false;
        }
    }
    for (const auto& [offset, entries] : locLists) {
        DwarfLocList* list = nullptr;
        ASSERT_EQ(dwarf::loclist_add(ctx, &unit, offset, &list), 0) << offset;
        ASSERT_EQ(list->count, entries.size()) << std::hex << offset;
        // The first entry gives the distance between readelf's address and the stored one. It must
        // be a known unit base, and the loop then demands the same distance for every other entry
        // of the list.
        const U64 base = entries[0].begin - list->descs[0]->lowPc;
        EXPECT_TRUE(bases.count(base)) << std::hex << offset << " base " << base;
        // Leaves out the last entry, the terminator: it is zero on both sides and no base is added
        // to it, so it is checked on its own below.
        for (size_t i = 0; i + 1 < entries.size(); ++i) {
            EXPECT_EQ(list->descs[i]->lowPc + base, entries[i].begin) << std::hex << offset << " #" << i;
            EXPECT_EQ(list->descs[i]->highPc + base, entries[i].end) << std::hex << offset << " #" << i;
        }
        EXPECT_EQ(list->descs[entries.size() - 1]->lowPc, 0u);
        EXPECT_EQ(list->descs[entries.size() - 1]->highPc, 0u);
        EXPECT_EQ(list->descs[entries.size() - 1]->opCount, 0);
    }
    const auto rangeLists =
        check(qtest_support::runTool(readelf, {"--debug-dump=Ranges", path}).split('\n'), true);
    ASSERT_GT(rangeLists.size(), 2u);
    for (const auto& [offset, entries] : rangeLists) {
        DwarfRangeEntry* got = nullptr;
        U64 count = 0;
        ASSERT_EQ(dwarf::get_ranges(ctx, &unit, offset, &got, &count, nullptr), 0);
        ASSERT_EQ(count, entries.size()) << std::hex << offset;
        // The same derivation as for location lists: stored range plus one common base must give
        // readelf's range.
        const U64 base = entries[0].begin - got[0].begin;
        EXPECT_TRUE(bases.count(base)) << std::hex << offset << " base " << base;
        for (size_t i = 0; i + 1 < entries.size(); ++i) {
            EXPECT_EQ(got[i].begin + base, entries[i].begin);
            EXPECT_EQ(got[i].end + base, entries[i].end);
        }
        EXPECT_EQ(got[count - 1].kind, DW_RANGES_END);
    }
}

TEST(DwarfMacro, TestMacroOfG3Firmware)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_g3.elf");
    LocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    ASSERT_EQ(dwarf::macinfo_init(open.file->dwarf), 0);
    U64 n = 0;
    DwarfMacroSet* const* sets = dwarf::macro_sets(open.file->dwarf, &n);
    ASSERT_GT(n, 0u);
    bool found = false;
    for (U64 s = 0; s < n; ++s) {
        for (U64 i = 0; i < sets[s]->count; ++i) {
            const DwarfMacroEntry& e = sets[s]->entries[i];
            // The text may be null, so it is tested before strcmp. Name, parameters and body are
            // one string with a single space before the body.
            if (e.type == DW_MACRO_define_strp && e.text
                && std::strcmp(e.text, "QUELT_TEST_MACRO(x) ((x) * 3)") == 0) {
                found = true;
                EXPECT_EQ(e.line, 9u);
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST(CallFrameInfo, RegisterRulesOfCortexM)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O2.elf");
    LocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    // With 13 and 15 given here, slot 13 of the rules receives the caller's stack pointer and slot
    // 15 the return address, as the checks below show.
    ELF_SetCoreInfo(open.file, {2, 13, 15});
    EXPECT_EQ(open.file->returnAddressRegister, 14u);
    EXPECT_GT(open.file->fdeCount, 0u);
    // The function at 0x1c0 pushes {r3, lr}: at 0x1c2 CFA = SP + 8.
    ELF_SYM_LOC locs[16];
    // The code addresses here and below belong to this firmware's layout. If it is rebuilt with
    // other code or options, they have to be found again.
    ASSERT_EQ(ELF_ComputeRegisterRules(open.file, 0x1c2, 16, locs), 16u);
    // The caller's stack pointer is the CFA itself, a computed value SP + 8, and not something
    // read from memory.
    EXPECT_EQ(locs[13].pieces[0].kind, ELF_LOC_REG_OFFSET);
    EXPECT_EQ(locs[13].pieces[0].reg, 13u);
    EXPECT_EQ(locs[13].pieces[0].offset, 8);
    // A push puts the lower register at the lower address: r3 at CFA - 8 and lr at CFA - 4. The
    // saved lr is where execution resumes, so it is the rule for slot 15, and slot 14 is left
    // undefined.
    EXPECT_EQ(locs[15].pieces[0].kind, ELF_LOC_CFA_MEM);
    EXPECT_EQ(locs[15].pieces[0].offset, -4);
    EXPECT_EQ(locs[14].pieces[0].kind, ELF_LOC_REG);
    EXPECT_EQ(locs[14].pieces[0].reg, ELF_REG_UNDEFINED);
    EXPECT_EQ(locs[3].pieces[0].kind, ELF_LOC_CFA_MEM);
    EXPECT_EQ(locs[3].pieces[0].offset, -8);
    EXPECT_EQ(locs[5].pieces[0].kind, ELF_LOC_REG); // same value: its own register
    EXPECT_EQ(locs[5].pieces[0].reg, 5u);
    const ELF_SYM_LOC cfa = ELF_GetCfaRule(open.file, 0x1c2);
    EXPECT_EQ(cfa.pieces[0].kind, ELF_LOC_REG_OFFSET);
    EXPECT_EQ(cfa.pieces[0].offset, 8);
    EXPECT_EQ(ELF_GetMaxCfaOffset(open.file, 0x80), 40);
    // Room for the full request, although the number of rules written is capped at
    // ELF_MaxRegisterRules.
    std::vector<ELF_SYM_LOC> many(20000);
    EXPECT_EQ(ELF_ComputeRegisterRules(open.file, 0x1c2, 20000, many.data()), ELF_MaxRegisterRules);
    // A count of 0 means no rules for this address, so callers must check the count before using
    // the array.
    EXPECT_EQ(ELF_ComputeRegisterRules(open.file, 0x10, 16, locs), 0u);
}

TEST(SymbolLocation, ElfSymbols)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O2.elf");
    LocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    int checked = 0;
    for (U32 i = 0; i < open.file->symbolCount; ++i) {
        const ElfSymbol* s = ELF_GetSymRecord(open.file, i);
        // The low four bits of an ELF symbol's info are its type; the binding is in the upper
        // four.
        const U32 type = s->info & 0xF;
        const ELF_SYM_LOC loc = ELF_GetSymLocs(ELF_GetSymHandle(open.file, i), 0);
        if (type == STT_OBJECT) {
            ASSERT_EQ(loc.count, 1u);
            EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_ADDR);
            // A data symbol has one fixed address, the symbol's value unchanged.
            EXPECT_EQ(loc.pieces[0].address, s->value);
            ++checked;
        } else if (type == STT_FUNC) {
            // A function symbol is code and not a variable, so it gets an empty location, not its
            // entry address.
            EXPECT_EQ(loc.count, 0u);
        }
    }
    // Without this a symbol table with no data objects would pass unchecked.
    EXPECT_GT(checked, 3);
}
