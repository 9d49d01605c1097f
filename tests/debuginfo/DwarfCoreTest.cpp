// The DWARF reader core: the bounds-checked readers, LEB128, the arena, the
// keyed table, error records and code names, opening over a provider and the
// string table.
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfCodeNames.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfRead.h"
#include "debuginfo/DwarfStrings.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/HugePageMemory.h"
#include "debuginfo/U64Table.h"
#include "debuginfo/DwarfUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
std::vector<U8> bytes(std::initializer_list<int> list)
{
    std::vector<U8> v;
    for (int b : list)
        v.push_back(static_cast<U8>(b));
    return v;
}
} // namespace

TEST(DataReader, Leb128Examples)
{
    struct Case {
        std::vector<U8> data;
        U64 unsignedValue;
        U64 length;
    };
    const Case cases[] = {
        {bytes({0xE5, 0x8E, 0x26}), 624485, 3},
        {bytes({0x80, 0x80, 0x80, 0x80, 0x08}), 2147483648ull, 5},
        {bytes({0x7F}), 0x7F, 1},
        // Ten bytes: the tenth group is consumed and ignored.
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 0x7FFFFFFFFFFFFFFFull, 10},
        {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), 0, 10},
    };
    for (const Case& c : cases) {
        const DataReader reader(c.data.data(), c.data.size(), true);
        DataCursor cursor;
        EXPECT_EQ(reader.uleb128(cursor), c.unsignedValue);
        EXPECT_TRUE(cursor);
        EXPECT_EQ(cursor.offset(), c.length);
    }
    const struct {
        std::vector<U8> data;
        I64 value;
    } signedCases[] = {
        {bytes({0x7F}), -1},
        {bytes({0x80, 0x7F}), -128},
        {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}), static_cast<I64>(0x8000000000000000ull)},
    };
    for (const auto& c : signedCases) {
        DataCursor cursor;
        EXPECT_EQ(DataReader(c.data.data(), c.data.size(), true).sleb128(cursor), c.value);
        EXPECT_EQ(cursor.offset(), c.data.size());
    }

    // A continuation that runs off the end fails.
    const std::vector<U8> open = bytes({0x80, 0x80});
    DataCursor cursor;
    EXPECT_EQ(DataReader(open.data(), open.size(), true).uleb128(cursor), 0u);
    EXPECT_FALSE(cursor);

    // Texts: the terminator must lie before the limit.
    const char text[] = {'a', 'b', 0, 'c', 'd'};
    const DataReader reader(reinterpret_cast<const U8*>(text), sizeof text, true);
    DataCursor at;
    EXPECT_STREQ(reader.cstring(at), "ab");
    EXPECT_EQ(at.offset(), 3u);
    EXPECT_EQ(reader.cstring(at), nullptr);
    EXPECT_FALSE(at);
}

TEST(DwarfRead, ReadsNeverPassTheirBounds)
{
    const std::vector<U8> data = bytes({0x12, 0x34, 0x56, 0x78, 0x9A});
    U64 offset = 0;
    EXPECT_EQ(dwarf::get_le_at(data.data(), data.size(), &offset, 3), 0u); // width 3
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(dwarf::get_le_at(data.data(), data.size(), &offset, 4), 0x78563412u);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(dwarf::get_le_at(data.data(), data.size(), &offset, 2), 0u); // one byte left
    EXPECT_EQ(offset, 4u);
    offset = 0;
    EXPECT_EQ(dwarf::get_be_at(data.data(), data.size(), &offset, 2), 0x1234u);
    const U8* p = data.data();
    EXPECT_EQ(dwarf::get_be_next(&p, data.data() + data.size(), 8), 0u);
    EXPECT_EQ(p, data.data());
    EXPECT_EQ(dwarf::get_le_next(&p, data.data() + data.size(), 1), 0x12u);
    EXPECT_EQ(dwarf::get_le_at(nullptr, 4, &offset, 4), 0u);
}

TEST(DataReader, CursorErrorIsSticky)
{
    const std::vector<U8> data = bytes({1, 2, 3, 4, 5, 6});
    const DataReader reader(data.data(), data.size(), false);
    DataCursor c(2);
    EXPECT_EQ(reader.u16(c), 0x0304u);
    EXPECT_EQ(reader.u32(c), 0u); // two bytes left
    EXPECT_FALSE(c);
    EXPECT_EQ(c.errorOffset(), 4u);
    EXPECT_EQ(reader.u8(c), 0u); // no-op after the error
    EXPECT_EQ(c.offset(), 4u);
    EXPECT_EQ(reader.bytes(c, 1), nullptr);

    DataCursor huge(~U64(0) - 1);
    EXPECT_EQ(reader.u16(huge), 0u); // offset + size would wrap
    EXPECT_FALSE(huge);
    DataCursor skip(0);
    EXPECT_FALSE(reader.skip(skip, ~U64(0)));
    EXPECT_EQ(reader.sub(4, 100).size(), 2u);
    EXPECT_EQ(reader.sub(100, 1).size(), 0u);
    DataCursor s(0);
    EXPECT_EQ(reader.signedValue(s, 1), 1);
    const std::vector<U8> neg = bytes({0xFF, 0xFE});
    DataCursor n(0);
    EXPECT_EQ(DataReader(neg.data(), 2, false).signedValue(n, 2), -2);
}

TEST(DwarfArena, BlocksLargeAreasAndRelease)
{
    DwarfArena arena;
    EXPECT_EQ(arena.currentBlock(), -1);
    EXPECT_EQ(arena.usedInBlock(), DwarfArena::BlockSize);
    auto* small = static_cast<U8*>(dwarf::calloc_mem(&arena, 499999));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(arena.blockCount(), 1u);
    EXPECT_EQ(arena.largeAreaCount(), 0u);
    EXPECT_EQ(small[499998], 0);
    ASSERT_NE(dwarf::calloc_mem(&arena, 500000), nullptr);
    EXPECT_EQ(arena.blockCount(), 1u);
    EXPECT_EQ(arena.largeAreaCount(), 1u);
    // A request that does not fit the rest of the block opens the next one.
    ASSERT_NE(dwarf::calloc_mem(&arena, 499999), nullptr);
    ASSERT_NE(dwarf::calloc_mem(&arena, 100), nullptr);
    EXPECT_EQ(arena.blockCount(), 2u);
    EXPECT_EQ(arena.currentBlock(), 1);
    dwarf::release_mem(&arena);
    EXPECT_EQ(arena.blockCount(), 0u);
    EXPECT_EQ(arena.largeAreaCount(), 0u);
    EXPECT_EQ(arena.currentBlock(), -1);
    EXPECT_EQ(arena.usedInBlock(), DwarfArena::BlockSize);
    ASSERT_NE(dwarf::calloc_mem(&arena, 8), nullptr);
    EXPECT_EQ(arena.currentBlock(), 0);
    EXPECT_EQ(dwarf::calloc_mem(nullptr, 8), nullptr);
    // Records are aligned for 64-bit fields.
    auto* a = static_cast<U8*>(dwarf::calloc_mem(&arena, 3));
    auto* b = static_cast<U8*>(dwarf::calloc_mem(&arena, 8));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 8, 0u);
    EXPECT_GE(b - a, 3);
}

TEST(DwarfArena, ManyBlocksAndLargeAreasOutliveAdoption)
{
    // Past the first block the blocks are cut from huge pages, two to a
    // page; large areas of some megabytes come from huge pages too.
    DwarfArena worker;
    std::vector<U8*> pieces;
    for (int i = 0; i < 7; ++i) {
        auto* p = static_cast<U8*>(dwarf::calloc_mem(&worker, 400000));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0] | p[399999], 0);
        std::memset(p, 0x40 + i, 400000);
        pieces.push_back(p);
    }
    EXPECT_EQ(worker.blockCount(), 4u);
    const U32 largeSize = 5u << 20;
    auto* large = static_cast<U8*>(dwarf::calloc_mem(&worker, largeSize));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large[0] | large[largeSize - 1], 0);
    std::memset(large, 0x7E, largeSize);
    EXPECT_EQ(worker.largeAreaCount(), 1u);

    DwarfArena file;
    auto* own = static_cast<U8*>(dwarf::calloc_mem(&file, 100));
    ASSERT_NE(own, nullptr);
    file.adopt(worker);
    EXPECT_EQ(file.blockCount(), 5u);
    EXPECT_EQ(file.largeAreaCount(), 1u);
    EXPECT_EQ(worker.blockCount(), 0u);
    // The file's own block stays current; the worker starts afresh.
    auto* next = static_cast<U8*>(dwarf::calloc_mem(&file, 100));
    EXPECT_EQ(next, own + 112);
    ASSERT_NE(dwarf::calloc_mem(&worker, 100), nullptr);
    EXPECT_EQ(worker.blockCount(), 1u);
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i][0], 0x40 + static_cast<int>(i));
        EXPECT_EQ(pieces[i][399999], 0x40 + static_cast<int>(i));
    }
    EXPECT_EQ(large[largeSize - 1], 0x7E);
    dwarf::release_mem(&file);
    EXPECT_EQ(file.blockCount(), 0u);
    EXPECT_EQ(file.bytesAllocated(), 0u);
}

TEST(DwarfArena, FirstBlockFromAHugePageWhenTheArenaWillGrow)
{
    // Huge pieces lie on half-huge-page boundaries; the heap's blocks never
    // do (its areas start behind a header).
    const auto onPiece = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % dwarf::HugePieceSize == 0; };
    DwarfArena small;
    EXPECT_FALSE(onPiece(dwarf::calloc_mem(&small, 100)));
    DwarfArena growing;
    growing.setHugeFirstBlock(true);
    auto* first = static_cast<U8*>(dwarf::calloc_mem(&growing, 100));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(onPiece(first));
    EXPECT_EQ(first[0] | first[99], 0);
    // Adopted and released with the rest, whichever kind each block is.
    growing.adopt(small);
    EXPECT_EQ(growing.blockCount(), 2u);
    dwarf::release_mem(&growing);
    EXPECT_EQ(growing.blockCount(), 0u);
    ASSERT_NE(dwarf::calloc_mem(&growing, 100), nullptr);
    dwarf::release_mem(&growing);
}

TEST(HugePageMemory, AllocatorTakesLargeBuffersFromHugePages)
{
    const auto onHugePage = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % dwarf::HugePageSize == 0; };
    for (const size_t n : {size_t{100}, dwarf::HugePageSize / 2 - 1, dwarf::HugePageSize / 2, size_t{3} << 20}) {
        SCOPED_TRACE(n);
        std::vector<U8> source(n);
        for (size_t i = 0; i < n; ++i)
            source[i] = static_cast<U8>(i * 7);
        std::vector<U8, dwarf::HugePageAllocator<U8>> copy;
        copy.assign(source.begin(), source.end());
        EXPECT_EQ(onHugePage(copy.data()), n >= dwarf::HugePageSize / 2);
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), source.begin(), source.end()));
        // A move keeps the buffer: pointers into it stay valid.
        const U8* data = copy.data();
        const auto moved = std::move(copy);
        EXPECT_EQ(moved.data(), data);
    }
}

TEST(U64Table, SizesGrowthAndLookups)
{
    const struct {
        U64 n;
        U32 size;
    } primes[] = {{0, 97}, {99, 97}, {100, 997}, {999, 997}, {2042, 9967}, {99999, 99991},
                  {999999, 999983}, {2000000, 2666660}};
    for (const auto& p : primes)
        EXPECT_EQ(U64Table_PrimeSize(p.n), p.size) << p.n;

    U64Table* table = U64Table_Create(0, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->bucketCount, 1021u);
    EXPECT_EQ(table->bucketCapacity, 10u);
    EXPECT_EQ(U64Table_Get(table, 5), 0u); // empty
    for (U64 k = 1; k <= 10210; ++k)
        U64Table_Set(table, k * 3, k);
    EXPECT_EQ(table->bucketCount, 1021u);
    EXPECT_EQ(table->entryCount, 10210u);
    U64Table_Set(table, 7, 10211);
    EXPECT_EQ(table->bucketCount, 9967u);
    EXPECT_EQ(table->entryCount, 10211u);
    for (U64 k = 1; k <= 10210; ++k)
        ASSERT_EQ(U64Table_Get(table, k), k * 3) << k;
    EXPECT_EQ(U64Table_Get(table, 10211), 7u);
    EXPECT_EQ(U64Table_Get(table, 999999), 0u);
    U64Table_Set(table, 42, 10211); // replace
    EXPECT_EQ(U64Table_Get(table, 10211), 42u);
    EXPECT_EQ(table->entryCount, 10211u);
    U64Table_Free(table);

    // Keys that all start at one bucket lie along its probe sequence, each
    // in the first bucket that had room: a look-up stops at a bucket with
    // room, and still finds every key stored behind full ones.
    U64Table* crowded = U64Table_Create(11, 2);
    for (U64 k = 1; k <= 20; ++k)
        U64Table_Set(crowded, k, 11 * k);
    EXPECT_EQ(crowded->bucketCount, 11u);
    for (U64 k = 1; k <= 20; ++k)
        ASSERT_EQ(U64Table_Get(crowded, 11 * k), k) << k;
    EXPECT_EQ(U64Table_Get(crowded, 11 * 21), 0u);
    EXPECT_EQ(U64Table_Get(crowded, 5), 0u);
    U64Table_Free(crowded);

    U64Table* tiny = U64Table_Create(2, 0);
    EXPECT_EQ(tiny->bucketCount, 4u);
    U64Table_Free(tiny);
    U64Table_Set(nullptr, 1, 1);
    EXPECT_EQ(U64Table_Get(nullptr, 1), 0u);

    // Growing drops the reserved key.
    U64Table* small = U64Table_Create(5, 1);
    U64Table_Set(small, 1, U64TableDroppedKey);
    for (U64 k = 1; k <= 5; ++k)
        U64Table_Set(small, k + 100, k);
    EXPECT_EQ(U64Table_Get(small, U64TableDroppedKey), 0u);
    for (U64 k = 1; k <= 5; ++k)
        EXPECT_EQ(U64Table_Get(small, k), k + 100);
    U64Table_Free(small);
}

TEST(U64Table, SetFromAFirstBucketWorkedOutAhead)
{
    // Keys set with their first bucket give the table plain sets give, also
    // across a grow (the bucket was worked out for the old count) and with
    // a bucket of another count (ignored).
    U64Table* hinted = U64Table_Create(11, 2);
    U64Table* plain = U64Table_Create(11, 2);
    const U32 count = hinted->bucketCount;
    for (U64 k = 1; k <= 60; ++k) {
        const U64 key = k * 7919;
        U64Table_SetFrom(hinted, k, key, static_cast<U32>(key % count), count);
        U64Table_Set(plain, k, key);
    }
    U64Table_SetFrom(hinted, 99, 7919, 3, 5); // a bucket of another count
    U64Table_Set(plain, 99, 7919);
    EXPECT_GT(hinted->bucketCount, count);
    EXPECT_EQ(hinted->bucketCount, plain->bucketCount);
    EXPECT_EQ(hinted->entryCount, plain->entryCount);
    for (U64 k = 1; k <= 61; ++k)
        EXPECT_EQ(U64Table_Get(hinted, k * 7919), U64Table_Get(plain, k * 7919)) << k;
    EXPECT_EQ(U64Table_Get(hinted, 7919), 99u);
    U64Table_SetFrom(nullptr, 1, 1, 0, 1);
    U64Table_Free(hinted);
    U64Table_Free(plain);
}

TEST(DwarfCodeNames, NamesAndFallbacks)
{
    EXPECT_STREQ(dwarf::attr_name_text(0x3b), "DW_AT_decl_line");
    EXPECT_STREQ(dwarf::attr_name_text(0x0a), "DW_AT_subscr_data");
    EXPECT_STREQ(dwarf::attr_name_text(0x6e), "DW_AT_linkage_name");
    EXPECT_STREQ(dwarf::attr_name_text(0x2000), "DW_AT_lo_user");
    EXPECT_STREQ(dwarf::attr_name_text(0x88), "0x88");
    EXPECT_STREQ(dwarf::form_name_text(0x1f), "0x1F");
    EXPECT_STREQ(dwarf::form_name_text(0x20), "DW_FORM_ref_sig8");
    const char* name = nullptr;
    EXPECT_EQ(dwarf::op_code_name(0xa5, &name), 0);
    EXPECT_STREQ(name, "DW_OP_regval_type");
    EXPECT_EQ(dwarf::op_code_name(0x96, &name), 0);
    EXPECT_STREQ(name, "DW_OP_nop");
    EXPECT_EQ(dwarf::op_code_name(0xfb, &name), 0);
    EXPECT_STREQ(name, "DW_OP_GNU_addrx");
    EXPECT_EQ(dwarf::op_code_name(0x04, &name), -1);
    EXPECT_EQ(dwarf::form_code_name(0x02, &name), -1);
    EXPECT_STREQ(dwarf::hex_text(0xABCDEF0123ull), "0xABCDEF0123");
    EXPECT_STREQ(dwarf::unit_text(0x1c), "'compilation unit @ 0x1C'");
}

namespace {
// A section provider over a table of named byte arrays.
struct FakeSection {
    const char* name;
    std::string data;
};
struct FakeElf {
    std::vector<FakeSection> sections;
    bool failInfo = false;
};

const DwarfSectionProvider* fakeProvider()
{
    static const DwarfSectionProvider p = {
        [](void* e, U16 i, DwarfSectionInfo* info, int* error) {
            auto* elf = static_cast<FakeElf*>(e);
            if (elf->failInfo || i >= elf->sections.size()) {
                *error = 2;
                return 1;
            }
            info->name = elf->sections[i].name;
            info->size = elf->sections[i].data.size();
            info->address = 0;
            return 0;
        },
        [](void*) { return 1; },
        [](void*) -> U8 { return 4; },
        [](void*) -> U8 { return 4; },
        [](void* e) -> U32 { return static_cast<U32>(static_cast<FakeElf*>(e)->sections.size()); },
        [](void* e, U16 i, const U8** data, int*) {
            *data = reinterpret_cast<const U8*>(static_cast<FakeElf*>(e)->sections[i].data.data());
            return 0;
        },
    };
    return &p;
}

// The same over a provider that lets loads wait, counting them.
struct LazyElf {
    std::vector<FakeSection> sections;
    std::atomic<int> loads[8] = {};
    int unreadable = -1; // loadSection fails for it
    int damaged = -1;    // canLoadSection refuses it
};

const DwarfSectionProvider* lazyProvider()
{
    static const DwarfSectionProvider p = {
        [](void* e, U16 i, DwarfSectionInfo* info, int*) {
            const FakeSection& s = static_cast<LazyElf*>(e)->sections[i];
            info->name = s.name;
            info->size = s.data.size();
            info->address = 0;
            return 0;
        },
        [](void*) { return 1; },
        [](void*) -> U8 { return 4; },
        [](void*) -> U8 { return 4; },
        [](void* e) -> U32 { return static_cast<U32>(static_cast<LazyElf*>(e)->sections.size()); },
        [](void* e, U16 i, const U8** data, int* error) {
            auto* elf = static_cast<LazyElf*>(e);
            ++elf->loads[i];
            if (i == elf->unreadable) {
                *error = 2;
                return 1;
            }
            *data = reinterpret_cast<const U8*>(elf->sections[i].data.data());
            return 0;
        },
        [](void* e, U16 i, int* error) {
            if (i != static_cast<LazyElf*>(e)->damaged)
                return 0;
            *error = 2;
            return 1;
        },
    };
    return &p;
}

std::vector<ELF_ERROR_REPORT> g_reports;
std::vector<std::string> g_texts;
void coreCaptureReport(const ELF_ERROR_REPORT* r)
{
    g_reports.push_back(*r);
    g_texts.push_back(r->text1 ? r->text1 : "");
}

void clearReports()
{
    g_reports.clear();
    g_texts.clear();
}

struct CoreSinkScope {
    CoreSinkScope()
    {
        clearReports();
        ELF_SetErrorSink(coreCaptureReport);
    }
    ~CoreSinkScope() { ELF_SetErrorSink(nullptr); }
};
} // namespace

TEST(DwarfInit, OpensOverProviderAndReadsStrings)
{
    CoreSinkScope sink;
    FakeElf elf;
    elf.sections = {{"", ""}, {".debug_info", "xx"}, {".debug_abbrev", "a"},
                    {".debug_str", std::string("main\0counter\0", 13)}};
    DwarfArena arena;
    DwarfContext* ctx = nullptr;
    ASSERT_EQ(dwarf_elf_init(&elf, fakeProvider(), &arena, &ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->sectionIndex[DW_SECT_INFO], 1);
    EXPECT_EQ(ctx->sectionIndex[DW_SECT_FRAME], -1);
    EXPECT_EQ(ctx->frameRuleTableSize, 515);
    EXPECT_EQ(ctx->frameCfaColumn, 1436);
    EXPECT_EQ(ctx->frameUndefinedValue, 1034);

    const char* text = nullptr;
    U64 length = 0;
    EXPECT_EQ(dwarf_get_str(ctx, 5, &text, &length), 0);
    EXPECT_STREQ(text, "counter");
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(dwarf_get_str(ctx, 13, &text, &length), -1); // at the end
    EXPECT_EQ(dwarf_get_str(ctx, 14, &text, &length), 1);  // beyond
    EXPECT_EQ(dwarf_get_str(ctx, -1, &text, &length), 1);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[0].code, DWE_NOT_AVAILABLE);
    EXPECT_EQ(g_reports[1].code, DWE_ARGUMENT);
    EXPECT_EQ(g_texts[1], "offset");
    EXPECT_STREQ(g_reports[1].functionName, "dwarf_get_str");
    EXPECT_EQ(g_reports[1].detailCount, 1);
    EXPECT_EQ(g_reports[1].kind, 0);
    dwarf_elf_finish(ctx);
}

TEST(DwarfInit, MissingSectionsAndProviderFailures)
{
    CoreSinkScope sink;
    DwarfArena arena;
    DwarfContext* ctx = nullptr;

    FakeElf noAbbrev;
    noAbbrev.sections = {{"", ""}, {".debug_info", "xx"}};
    EXPECT_EQ(dwarf_elf_init(&noAbbrev, fakeProvider(), &arena, &ctx), -1);
    EXPECT_EQ(ctx, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, DWE_NO_DEBUG_INFO);

    FakeElf broken;
    broken.sections = {{"", ""}, {".debug_info", "xx"}, {".debug_abbrev", "a"}};
    broken.failInfo = true;
    clearReports();
    EXPECT_EQ(dwarf_elf_init(&broken, fakeProvider(), &arena, &ctx), 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, DWE_PROVIDER);

    EXPECT_EQ(dwarf_elf_init(&broken, nullptr, &arena, &ctx), 1);

    // Without .debug_str the context opens and every lookup reports code 26.
    FakeElf noStrings;
    noStrings.sections = {{"", ""}, {".debug_info", "xx"}, {".debug_abbrev", "a"}};
    clearReports();
    ASSERT_EQ(dwarf_elf_init(&noStrings, fakeProvider(), &arena, &ctx), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, DWE_NO_SECTION);
    EXPECT_EQ(g_texts[0], ".debug_str");
    const char* text = nullptr;
    U64 length = 0;
    EXPECT_EQ(dwarf_get_str(ctx, 0, &text, &length), -1);
    EXPECT_EQ(g_reports.back().code, DWE_NO_SECTION);
    dwarf_elf_finish(ctx);
}

TEST(DwarfInit, NamedSectionsWaitForTheirFirstRequest)
{
    CoreSinkScope sink;
    const std::vector<FakeSection> sections = {
        {"", ""},           {".text", "code"}, {".debug_info", "xx"},    {".debug_abbrev", "a"},
        {".debug_str", "s"}, {".debug_loc", "l"}, {".debug_line_str", "t"}, {".debug_ranges", "r"},
    };
    const auto loads = [](const LazyElf& elf) {
        std::vector<int> out;
        for (const std::atomic<int>& n : elf.loads)
            out.push_back(n.load());
        return out;
    };
    DwarfArena arena;
    DwarfContext* ctx = nullptr;
    LazyElf elf;
    elf.sections = sections;
    ASSERT_EQ(dwarf_elf_init(&elf, lazyProvider(), &arena, &ctx), 0);
    // At open: the units, the strings, and the debug sections read by name.
    EXPECT_EQ(loads(elf), (std::vector<int>{0, 0, 1, 0, 1, 0, 1, 0}));

    // Threads asking at once: one load, and each gets the whole section.
    std::vector<std::thread> threads;
    std::atomic<int> whole{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            const DwarfSection* s = dwarf::named_section(ctx, DW_SECT_ABBREV);
            if (s && s->size == 1 && s->data && s->data[0] == 'a')
                ++whole;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(whole.load(), 8);
    EXPECT_EQ(elf.loads[3].load(), 1);

    // A section that can no longer be loaded is absent, and not tried again.
    elf.unreadable = 7;
    EXPECT_EQ(dwarf::named_section(ctx, DW_SECT_RANGES), nullptr);
    EXPECT_EQ(dwarf::named_section(ctx, DW_SECT_RANGES), nullptr);
    EXPECT_EQ(loads(elf), (std::vector<int>{0, 0, 1, 1, 1, 0, 1, 1}));
    dwarf_elf_finish(ctx);

    // A damaged section still fails the open, unread.
    LazyElf damaged;
    damaged.sections = sections;
    damaged.damaged = 5;
    clearReports();
    EXPECT_EQ(dwarf_elf_init(&damaged, lazyProvider(), &arena, &ctx), 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, DWE_PROVIDER);
    EXPECT_EQ(damaged.loads[5].load(), 0);
}

TEST(DwarfError, RecordsAndDetails)
{
    CoreSinkScope sink;
    DwarfArena arena;
    FakeElf elf;
    elf.sections = {{"", ""}, {".debug_info", "xx"}, {".debug_abbrev", "a"}, {".debug_str", std::string(1, '\0')}};
    DwarfContext* ctx = nullptr;
    ASSERT_EQ(dwarf_elf_init(&elf, fakeProvider(), &arena, &ctx), 0);
    clearReports();

    // A caller-supplied record is filled and the handler is not called.
    DwarfErrorRecord record;
    dwarf::report_error(ctx, &record, DWE_NO_FDE, "dwarf_get_fde_at_pc", 3);
    EXPECT_EQ(record.code, DWE_NO_FDE);
    EXPECT_STREQ(record.functionName, "dwarf_get_fde_at_pc");
    EXPECT_EQ(record.site, 3);
    EXPECT_EQ(record.text[0], 0);
    EXPECT_TRUE(g_reports.empty());

    dwarf::report_error_details(ctx, DWE_ATTR_FORM, "_dwarf_attr_init", 1, "DW_AT_name", nullptr, "DW_FORM_strp");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].site, 1);
    EXPECT_EQ(dwarf::error_details()->count, 0); // the handler cleared it

    // A detailed report stores the count of non-null texts; while the record
    // still holds texts, later detailed reports are dropped.
    ELF_SetErrorSink(nullptr);
    dwarf::report_error_details(ctx, DWE_NO_ATTRIBUTE, "dwarf_attrval_string", 1, "DW_AT_name", "main");
    EXPECT_EQ(dwarf::error_details()->count, 2);
    dwarf::report_error_details(ctx, DWE_NO_SECTION, "x", 1, ".debug_loc");
    EXPECT_STREQ(dwarf::error_details()->texts[0], "DW_AT_name");
    *dwarf::error_details() = DwarfErrorDetails{};
    dwarf_elf_finish(ctx);
}

TEST(DwarfError, ReportsHeldBackOnAWorkerAreRaisedInOrderOnReplay)
{
    CoreSinkScope sink;
    DwarfArena arena;
    FakeElf elf;
    elf.sections = {{"", ""}, {".debug_info", "xx"}, {".debug_abbrev", "a"}, {".debug_str", std::string(1, '\0')}};
    DwarfContext* ctx = nullptr;
    ASSERT_EQ(dwarf_elf_init(&elf, fakeProvider(), &arena, &ctx), 0);
    clearReports();

    // A worker's allocations come from its own arena, which the file's
    // arena adopts; its reports wait, texts copied, for the replay.
    const size_t ownBlocks = arena.blockCount();
    DwarfArena workerArena;
    DwarfReportCapture held;
    void* fromWorker = nullptr;
    std::thread worker([&] {
        const dwarf::ThreadArenaScope arenaScope(&workerArena);
        const dwarf::ReportCaptureScope captureScope(&held);
        fromWorker = dwarf::calloc_mem(&arena, 64);
        dwarf::report_error_details(ctx, DWE_NO_ENTRY_AT_OFFSET, "dwarf_offdie_b", 3, dwarf::hex_text(0x40));
        dwarf::report_error(ctx, nullptr, DWE_NO_REFERENCE, "dwarf_child_b", 2);
        ELF_ReportWarning(ELF_ERR_COMPILE_UNIT);
    });
    worker.join();
    EXPECT_TRUE(g_reports.empty());
    ASSERT_EQ(held.reports.size(), 3u);
    EXPECT_EQ(arena.blockCount(), ownBlocks);
    EXPECT_EQ(workerArena.blockCount(), 1u);
    ASSERT_NE(fromWorker, nullptr);
    arena.adopt(workerArena);
    EXPECT_EQ(arena.blockCount(), ownBlocks + 1);
    EXPECT_EQ(workerArena.blockCount(), 0u);
    EXPECT_EQ(workerArena.bytesAllocated(), 0u);

    dwarf::replay_reports(held, 0, 2);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].code, DWE_NO_ENTRY_AT_OFFSET);
    EXPECT_EQ(g_texts[0], "0x40");
    EXPECT_EQ(g_reports[1].code, DWE_NO_REFERENCE);
    dwarf::replay_reports(held, 2);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].code, ELF_ERR_COMPILE_UNIT);
    EXPECT_EQ(g_reports[2].kind, ELF_KIND_WARNING);
    dwarf_elf_finish(ctx);
}

namespace {
// Two abbreviation tables. Table 0: codes 1 and 2, code 2 again (the later
// definition counts) and code 100000 far beyond the others. Table 23: its
// own code 1.
const std::string kTwoAbbrevTables("\x01\x11\x00\x00\x00"
                                   "\x02\x24\x00\x00\x00"
                                   "\x02\x16\x00\x00\x00"
                                   "\xa0\x8d\x06\x34\x00\x00\x00"
                                   "\x00"
                                   "\x01\x2e\x01\x00\x00"
                                   "\x00",
                                   29);
} // namespace

TEST(DwarfAbbrevs, FindAnswersEachTableByCode)
{
    CoreSinkScope sink;
    const std::string& abbrev = kTwoAbbrevTables;
    struct Case {
        U64 table;
        U64 code;
        U64 tag; // 0: the table does not define the code
    };
    const Case cases[] = {
        {0, 1, 0x11}, {0, 2, 0x16}, {0, 100000, 0x34}, {0, 3, 0}, {0, 99999, 0}, {0, 100001, 0},
        {23, 1, 0x2e}, {23, 2, 0},
    };
    // filedAhead: a worker reading ahead (a clean-tables-only scope) met both
    // tables first.
    for (const bool filedAhead : {false, true}) {
        FakeElf elf;
        elf.sections = {{"", ""}, {".debug_info", "xx"}, {".debug_abbrev", abbrev}, {".debug_str", std::string(1, '\0')}};
        DwarfArena arena;
        DwarfContext* ctx = nullptr;
        ASSERT_EQ(dwarf_elf_init(&elf, fakeProvider(), &arena, &ctx), 0);
        DwarfUnit units[2];
        units[0].context = units[1].context = ctx;
        units[1].abbrevOffset = 23;
        if (filedAhead) {
            const dwarf::CleanTablesOnlyScope cleanOnly;
            for (DwarfUnit& u : units) {
                DwarfAbbrev* found = nullptr;
                EXPECT_EQ(dwarf::abbrev_find(&u, 1, &found, nullptr), 0);
            }
            EXPECT_FALSE(cleanOnly.metUnclean());
        }
        for (const Case& c : cases) {
            DwarfAbbrev* found = nullptr;
            const int result = dwarf::abbrev_find(&units[c.table == 0 ? 0 : 1], c.code, &found, nullptr);
            if (c.tag == 0) {
                EXPECT_EQ(result, DWE_NOT_AVAILABLE) << filedAhead << " " << c.table << " " << c.code;
                continue;
            }
            ASSERT_EQ(result, 0) << filedAhead << " " << c.table << " " << c.code;
            EXPECT_EQ(found->code, c.code);
            EXPECT_EQ(found->tag, c.tag) << filedAhead << " " << c.table << " " << c.code;
        }
        dwarf_elf_finish(ctx);
    }
}

// Finds on several threads at once, each within a clean-tables-only scope
// as the read-ahead's workers run, give the records one thread's finds give
// and report nothing; a table that reports is left to the finds on the
// loading thread afterwards, which give the same records, codes and reports
// as if the workers had never run.
TEST(DwarfAbbrevs, FindsOnSeveralThreadsMatchFindsOnOne)
{
    CoreSinkScope sink;
    const std::string& abbrev = kTwoAbbrevTables;
    // The units' tables: both, each again, and one past the section's end.
    const U64 tables[] = {23, 0, 23, 0, 400};
    constexpr size_t unitCount = sizeof tables / sizeof tables[0];
    const U64 codes[] = {1, 2, 3, 100000};
    struct Outcome {
        std::vector<std::string> finds; // per unit and code: result and tag
        std::vector<I32> reports;
        bool operator==(const Outcome&) const = default;
    };
    // withSection false: .debug_abbrev cannot be loaded when first asked
    // for, so every table's read reports.
    const auto run = [&](bool withSection, int threads, std::vector<std::string>* workerFinds, bool* metUnclean) {
        LazyElf elf;
        elf.sections = {{"", ""}, {".debug_info", "xx"}, {".debug_abbrev", abbrev}, {".debug_str", std::string(1, '\0')}};
        if (!withSection)
            elf.unreadable = 2;
        DwarfArena arena;
        DwarfContext* ctx = nullptr;
        EXPECT_EQ(dwarf_elf_init(&elf, lazyProvider(), &arena, &ctx), 0);
        clearReports();
        DwarfUnit units[unitCount];
        for (size_t i = 0; i < unitCount; ++i) {
            units[i].context = ctx;
            units[i].abbrevOffset = tables[i];
        }
        const auto findAll = [&](size_t unit, std::vector<std::string>& out) {
            for (const U64 code : codes) {
                DwarfAbbrev* found = nullptr;
                const int result = dwarf::abbrev_find(&units[unit], code, &found, nullptr);
                out.push_back(std::to_string(result) + ":" + std::to_string(found ? found->tag : 0));
            }
        };
        if (threads > 0) {
            EXPECT_TRUE(dwarf::abbrev_cache_ready(ctx));
            // Every worker finds in every unit, starting at a unit of its own.
            std::vector<std::vector<std::string>> found(static_cast<size_t>(threads));
            std::vector<char> unclean(static_cast<size_t>(threads), 0);
            std::atomic<int> arrived{0};
            std::vector<std::unique_ptr<DwarfArena>> arenas;
            std::vector<std::thread> workers;
            for (int w = 0; w < threads; ++w) {
                arenas.push_back(std::make_unique<DwarfArena>());
                workers.emplace_back([&, w, own = arenas.back().get()] {
                    const dwarf::ThreadArenaScope arenaScope(own);
                    const dwarf::CleanTablesOnlyScope cleanOnly;
                    ++arrived;
                    while (arrived.load() < threads) {
                    }
                    std::vector<std::string> mine(unitCount * std::size(codes));
                    for (size_t k = 0; k < unitCount; ++k) {
                        const size_t unit = (k + static_cast<size_t>(w)) % unitCount;
                        std::vector<std::string> one;
                        findAll(unit, one);
                        std::copy(one.begin(), one.end(), mine.begin() + static_cast<std::ptrdiff_t>(unit * one.size()));
                    }
                    found[static_cast<size_t>(w)] = std::move(mine);
                    unclean[static_cast<size_t>(w)] = cleanOnly.metUnclean();
                });
            }
            for (std::thread& t : workers)
                t.join();
            for (const auto& own : arenas)
                arena.adopt(*own);
            for (size_t w = 1; w < found.size(); ++w)
                EXPECT_EQ(found[w], found[0]) << "worker " << w;
            *workerFinds = found[0];
            *metUnclean = std::find(unclean.begin(), unclean.end(), 1) != unclean.end();
            EXPECT_TRUE(g_reports.empty()) << "the workers report nothing";
        }
        Outcome out;
        for (size_t unit = 0; unit < unitCount; ++unit)
            findAll(unit, out.finds);
        for (const ELF_ERROR_REPORT& r : g_reports)
            out.reports.push_back(r.code);
        dwarf_elf_finish(ctx);
        return out;
    };
    for (const bool withSection : {true, false}) {
        const Outcome reference = run(withSection, 0, nullptr, nullptr);
        EXPECT_EQ(reference.reports.empty(), withSection);
        for (const int threads : {1, 2, 4, 8}) {
            std::vector<std::string> workerFinds;
            bool metUnclean = false;
            EXPECT_TRUE(run(withSection, threads, &workerFinds, &metUnclean) == reference) << withSection << " " << threads;
            EXPECT_EQ(metUnclean, !withSection) << threads;
            if (withSection)
                EXPECT_EQ(workerFinds, reference.finds) << threads;
        }
    }
}

TEST(DwarfEntries, SlotsKeepWideCodesAndIndirectForms)
{
    CoreSinkScope sink;
    // One entry: a vendor code whose low 16 bits are DW_AT_name (form
    // string), and DW_AT_byte_size through DW_FORM_indirect (data1).
    const std::string abbrev("\x01\x11\x00" "\x83\x80\x04\x08" "\x0b\x16" "\x00\x00" "\x00", 13);
    const std::string entry("\x01" "mix\0" "\x0b\x2a" "\x00", 8);
    std::string info("\x00\x00\x00\x00" "\x04\x00" "\x00\x00\x00\x00" "\x04", 11);
    info += entry;
    info[0] = static_cast<char>(info.size() - 4);
    FakeElf elf;
    elf.sections = {{"", ""}, {".debug_info", info}, {".debug_abbrev", abbrev}, {".debug_str", std::string(1, '\0')}};
    DwarfArena arena;
    DwarfContext* ctx = nullptr;
    ASSERT_EQ(dwarf_elf_init(&elf, fakeProvider(), &arena, &ctx), 0);

    dwarf::DieBuffer buffer;
    DebugInfoEntry* parsed = nullptr;
    {
        const dwarf::DieBufferScope scope(&buffer);
        ASSERT_EQ(dwarf_offdie_b(ctx, 11, 1, &parsed), 0);
    }
    // The arena copy answers as the parsed record does.
    DebugInfoEntry* copy = dwarf::die_copy_to_arena(parsed, &arena);
    ASSERT_NE(copy, nullptr);
    for (DebugInfoEntry* e : {parsed, copy}) {
        ASSERT_EQ(e->slotCount, 2u);
        EXPECT_STREQ(e->name, "mix"); // found by the low 16 bits, as DW_AT_name
        const dwarf::AttrValuePtr wide(dwarf::attr_fetch(e, 0x10003));
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(wide->attribute, 0x10003u);
        EXPECT_STREQ(reinterpret_cast<const char*>(wide->value), "mix");
        const dwarf::AttrValuePtr size(dwarf::attr_fetch(e, DW_AT_byte_size));
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->attribute, static_cast<U32>(DW_AT_byte_size));
        EXPECT_EQ(size->form, static_cast<U32>(DW_FORM_data1));
        EXPECT_EQ(size->indirect, 1);
        EXPECT_EQ(size->value, 0x2au);
    }
    // A wide code and an indirect form take the parse's long way: so does
    // naming the entry.
    dwarf::EntryNameFacts facts;
    EXPECT_FALSE(dwarf::entry_name_facts(ctx, parsed->unit, 11, &facts));
    dwarf_elf_finish(ctx);
}

// Naming an entry in place tells where its origin and its declaration lie
// (a reference within the unit, or within the section) without following
// them; another kind of reference leaves it to the long way.
TEST(DwarfEntries, NameFactsTellTheLinksOfAnEntry)
{
    CoreSinkScope sink;
    // 1: subprogram, abstract_origin ref4, DW_AT_specification ref_addr. 2:
    // subprogram, name string. 3: subprogram, abstract_origin ref_sig8.
    const std::string abbrev("\x01\x2e\x00" "\x31\x13" "\x47\x10" "\x00\x00"
                             "\x02\x2e\x00" "\x03\x08" "\x00\x00"
                             "\x03\x2e\x00" "\x31\x20" "\x00\x00" "\x00",
                             24);
    std::string info("\x00\x00\x00\x00" "\x04\x00" "\x00\x00\x00\x00" "\x04", 11);
    info += std::string("\x01" "\x14\x00\x00\x00" "\x17\x00\x00\x00", 9); // at 11: origin 20, declaration 23
    info += std::string("\x02" "f\0", 3);                                      // at 20
    info += std::string("\x03" "\x01\x02\x03\x04\x05\x06\x07\x08", 9);          // at 23
    info[0] = static_cast<char>(info.size() - 4);
    FakeElf elf;
    elf.sections = {{"", ""}, {".debug_info", info}, {".debug_abbrev", abbrev}, {".debug_str", std::string(1, '\0')}};
    DwarfArena arena;
    DwarfContext* ctx = nullptr;
    ASSERT_EQ(dwarf_elf_init(&elf, fakeProvider(), &arena, &ctx), 0);
    DebugInfoEntry* parsed = nullptr;
    ASSERT_EQ(dwarf_offdie_b(ctx, 11, 1, &parsed), 0);
    const dwarf::DiePtr owned(parsed);
    DwarfUnit* unit = parsed->unit;
    // Until a find in the cache leaves the unit's table at hand (as the
    // open's reads do), the entry is left to the long way.
    dwarf::EntryNameFacts linked;
    EXPECT_FALSE(dwarf::entry_name_facts(ctx, unit, 11, &linked));
    DwarfAbbrev* abbreviation = nullptr;
    ASSERT_EQ(dwarf::abbrev_find(unit, 1, &abbreviation, nullptr), 0);

    ASSERT_TRUE(dwarf::entry_name_facts(ctx, unit, 11, &linked));
    EXPECT_EQ(linked.name, nullptr);
    EXPECT_EQ(linked.origin, 20u);
    EXPECT_EQ(linked.declaration, 23u);
    dwarf::EntryNameFacts named;
    ASSERT_TRUE(dwarf::entry_name_facts(ctx, unit, 20, &named));
    EXPECT_STREQ(named.name, "f");
    EXPECT_EQ(named.origin, 0u);
    dwarf::EntryNameFacts other;
    EXPECT_FALSE(dwarf::entry_name_facts(ctx, unit, 23, &other)); // a type signature
    EXPECT_FALSE(dwarf::entry_name_facts(ctx, unit, 32, &other)); // past the unit
    EXPECT_FALSE(dwarf::entry_name_facts(ctx, unit, 4, &other));  // inside the header
    EXPECT_TRUE(g_reports.empty());
    dwarf_elf_finish(ctx);
}

// An entry of every kind of plain value the parse steps over: read whole, and
// cut short at each value in turn, where the value that runs past the unit
// is reported by name and form, whether a later value would notice or not.
TEST(DwarfEntries, PlainValuesAreSteppedOverAndAValuePastTheUnitIsReported)
{
    // Code 1, subprogram, no children: name strp, a second name as a
    // string, external flag_present, decl_line udata, frame_base exprloc,
    // low_pc addr, byte_size data2, sibling ref4.
    const std::string abbrev("\x01\x2e\x00"
                             "\x03\x0e" "\x03\x08" "\x3f\x19" "\x3b\x0f" "\x40\x18" "\x11\x01" "\x0b\x05"
                             "\x01\x13"
                             "\x00\x00" "\x00",
                             22);
    const std::string entry("\x01"
                            "\x01\x00\x00\x00" // name: "main" at 1 in .debug_str
                            "cut\0"
                            "\x81\x01"         // decl_line 129
                            "\x01\x9c"         // frame_base: DW_OP_call_frame_cfa
                            "\x00\x10\x00\x00" // low_pc 0x1000
                            "\x10\x00"         // byte_size 16
                            "\x00\x00\x00\x00", // sibling
                            23);
    struct Case {
        size_t kept;           // bytes of the entry inside the unit
        const char* attribute; // the value reported; null: the entry parses
        const char* form;
    };
    const Case cases[] = {
        {23, nullptr, nullptr},
        {22, "DW_AT_sibling", "DW_FORM_ref4"},
        {18, "DW_AT_byte_size", "DW_FORM_data2"},
        {15, "DW_AT_low_pc", "DW_FORM_addr"},
        {12, "DW_AT_frame_base", "DW_FORM_exprloc"},
        {10, "DW_AT_decl_line", "DW_FORM_udata"},
        {7, "DW_AT_name", "DW_FORM_string"},
        {3, "DW_AT_name", "DW_FORM_strp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        CoreSinkScope sink;
        std::string info("\x00\x00\x00\x00" "\x04\x00" "\x00\x00\x00\x00" "\x04", 11);
        info += entry.substr(0, c.kept);
        info[0] = static_cast<char>(info.size() - 4);
        FakeElf elf;
        elf.sections = {{"", ""}, {".debug_info", info}, {".debug_abbrev", abbrev},
                        {".debug_str", std::string("\0main\0", 6)}};
        DwarfArena arena;
        DwarfContext* ctx = nullptr;
        ASSERT_EQ(dwarf_elf_init(&elf, fakeProvider(), &arena, &ctx), 0);
        DebugInfoEntry* parsed = nullptr;
        const int result = dwarf_offdie_b(ctx, 11, 1, &parsed);
        const dwarf::DiePtr owned(parsed);
        // Named in place, the entry reads as the parse reads it: whole, with
        // the later name, or not at all (and without a report).
        // (The unit's table at hand, as a later find in the cache leaves it.)
        DwarfUnit* unit = dwarf::loaded_unit_holding(ctx, 11, DW_UNIT_COMPILE);
        ASSERT_NE(unit, nullptr);
        DwarfAbbrev* abbreviation = nullptr;
        ASSERT_EQ(dwarf::abbrev_find(unit, 1, &abbreviation, nullptr), 0);
        dwarf::EntryNameFacts facts;
        const bool named = dwarf::entry_name_facts(ctx, unit, 11, &facts);
        EXPECT_EQ(named, result == 0);
        if (named) {
            EXPECT_STREQ(facts.name, "cut");
            EXPECT_EQ(facts.tag, static_cast<U64>(DW_TAG_subprogram));
            EXPECT_EQ(facts.origin, 0u);
            EXPECT_EQ(facts.declaration, 0u);
        }
        if (!c.attribute) {
            ASSERT_EQ(result, 0);
            ASSERT_EQ(parsed->slotCount, 8u);
            EXPECT_EQ(parsed->endOffset, 11u + 23u);
            EXPECT_STREQ(parsed->name, "cut"); // the later name counts
            const dwarf::AttrValuePtr first(dwarf::attr_fetch(parsed, DW_AT_name));
            ASSERT_NE(first, nullptr);
            EXPECT_STREQ(static_cast<const char*>(first->value2), "main");
            int external = 0;
            EXPECT_EQ(dwarf_attrval_flag(parsed, DW_AT_external, &external), 0);
            EXPECT_EQ(external, 1);
            U64 number = 0;
            EXPECT_EQ(dwarf_attrval_unsigned(parsed, DW_AT_decl_line, &number), 0);
            EXPECT_EQ(number, 129u);
            EXPECT_EQ(dwarf_attrval_unsigned(parsed, DW_AT_low_pc, &number), 0);
            EXPECT_EQ(number, 0x1000u);
            EXPECT_EQ(dwarf_attrval_unsigned(parsed, DW_AT_byte_size, &number), 0);
            EXPECT_EQ(number, 16u);
            const dwarf::AttrValuePtr frame(dwarf::attr_fetch(parsed, DW_AT_frame_base));
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->value, 1u);
            EXPECT_EQ(*static_cast<const U8*>(frame->value2), 0x9c);
            EXPECT_TRUE(g_reports.empty());
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(parsed, nullptr);
            ASSERT_EQ(g_reports.size(), 1u);
            EXPECT_EQ(g_reports[0].code, DWE_ATTR_FORM);
            EXPECT_STREQ(g_reports[0].functionName, "_dwarf_attr_init");
            EXPECT_EQ(g_texts[0], c.attribute);
            EXPECT_STREQ(g_reports[0].text3, c.form);
        }
        dwarf_elf_finish(ctx);
    }
}
