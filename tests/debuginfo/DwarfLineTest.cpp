// Line-number programs: header checks, the opcodes, file entries and their
// full paths, the relative-path test, and the version 5 header, on
// programs written byte by byte.
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfLine.h"
#include "debuginfo/DwarfUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<U8>;

void put(Bytes& b, U64 value, int width)
{
    for (int i = 0; i < width; ++i)
        b.push_back(static_cast<U8>(value >> (8 * i)));
}
void uleb(Bytes& b, U64 v)
{
    do {
        U8 byte = v & 0x7F;
        v >>= 7;
        b.push_back(v ? byte | 0x80 : byte);
    } while (v);
}
void sleb(Bytes& b, I64 v)
{
    for (;;) {
        const U8 byte = v & 0x7F;
        v >>= 7;
        if ((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40))) {
            b.push_back(byte);
            return;
        }
        b.push_back(byte | 0x80);
    }
}
void text(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

struct FileDef {
    std::string name;
    U64 dir;
};

// A version 2 to 4 program; headerSlack moves the recorded header length.
struct Program {
    U16 version = 4;
    U8 minInst = 2;
    I8 lineBase = -5;
    U8 lineRange = 14;
    U8 opcodeBase = 13;
    std::vector<std::string> dirs;
    std::vector<FileDef> files{{"main.c", 0}};
    Bytes code;
    int headerSlack = 0;

    Bytes build() const
    {
        Bytes h;
        put(h, minInst, 1);
        if (version >= 4)
            put(h, 1, 1);
        put(h, 1, 1); // default is-statement
        put(h, static_cast<U8>(lineBase), 1);
        put(h, lineRange, 1);
        put(h, opcodeBase, 1);
        const U8 lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
        for (int i = 1; i < opcodeBase; ++i)
            put(h, i <= 12 ? lengths[i - 1] : 1, 1);
        for (const std::string& d : dirs)
            text(h, d);
        h.push_back(0);
        for (const FileDef& f : files) {
            text(h, f.name);
            uleb(h, f.dir);
            uleb(h, 0);
            uleb(h, 0);
        }
        h.push_back(0);
        Bytes unit;
        put(unit, version, 2);
        put(unit, h.size() + headerSlack, 4);
        unit.insert(unit.end(), h.begin(), h.end());
        unit.insert(unit.end(), code.begin(), code.end());
        Bytes out;
        put(out, unit.size(), 4);
        out.insert(out.end(), unit.begin(), unit.end());
        return out;
    }
};

Bytes setAddress(U32 address)
{
    Bytes b{0, 5, 2};
    put(b, address, 4);
    return b;
}
const Bytes kEndSequence{0, 1, 1};

std::vector<I32> g_lineCodes;
void capture(DwarfErrorRecord record, void*)
{
    g_lineCodes.push_back(record.code);
}

// A context over one .debug_line (and optionally .debug_line_str).
struct LineContext {
    DwarfArena arena;
    DwarfContext context;
    DwarfUnit unit;
    DwarfSection sections[2];
    Bytes line;
    Bytes lineStr;

    explicit LineContext(Bytes data, Bytes strings = {}) : line(std::move(data)), lineStr(std::move(strings))
    {
        g_lineCodes.clear();
        sections[0] = {".debug_line", line.data(), 0, line.size()};
        sections[1] = {".debug_line_str", lineStr.data(), 0, lineStr.size()};
        context.sections = sections;
        context.sectionCount = 2;
        for (I32& index : context.sectionIndex)
            index = -1;
        context.sectionIndex[DW_SECT_LINE] = 0;
        context.arena = &arena;
        context.errorHandler = capture;
        unit.context = &context;
        unit.addressSize = 4;
    }

    int read(DwarfLineHeader** header, const char* compDir = nullptr, U64 offset = 0)
    {
        return dwarf::lineno_read(&context, &unit, offset, compDir, header);
    }
};

void append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}
} // namespace

TEST(DwarfLine, OpcodesProduceRowsAsTheProgramSays)
{
    Program p;
    p.files = {{"main.c", 0}, {"util.h", 0}};
    append(p.code, setAddress(0x100));
    p.code.push_back(0x4B);                      // special: address +8, line +1
    p.code.insert(p.code.end(), {3});            // advance_line
    sleb(p.code, -1);
    p.code.insert(p.code.end(), {5, 7, 4, 2, 7}); // column 7, file 2, basic block
    p.code.push_back(1);                          // copy
    p.code.insert(p.code.end(), {8, 6, 2, 3, 9, 0x10, 0x00, 12, 1, 10, 11, 1});
    append(p.code, kEndSequence);
    p.code.push_back(1); // registers start over
    append(p.code, kEndSequence);
    LineContext c(p.build());
    DwarfLineHeader* h = nullptr;
    ASSERT_EQ(c.read(&h, "/w"), 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->rowCount, 4u);
    const DwarfLineRow* r = h->rows;
    const auto place = [h](const DwarfLineRow* row) { return dwarf::line_place(*h, *row); };
    EXPECT_EQ(r->address, 0x108u);
    EXPECT_EQ(r->line, 2u);
    EXPECT_EQ(place(r).file, 1u);
    EXPECT_TRUE(r->isStatement());
    ++r;
    EXPECT_EQ(r->address, 0x108u);
    EXPECT_EQ(r->line, 1u);
    EXPECT_EQ(place(r).column, 7u);
    EXPECT_EQ(place(r).file, 2u);
    EXPECT_TRUE(r->basicBlock());
    ++r;
    // const_add_pc: (255 - 13) / 14 = 17 units of 2 bytes; negate_stmt;
    // advance_pc 3 units; fixed_advance_pc 0x10; set_isa and the operand-free
    // opcodes 10 and 11 read what they should.
    EXPECT_EQ(r->address, 0x108u + 34 + 6 + 0x10);
    EXPECT_FALSE(r->isStatement());
    EXPECT_FALSE(r->basicBlock());
    ++r;
    EXPECT_EQ(r->address, 0u);
    EXPECT_EQ(r->line, 1u);
    EXPECT_EQ(place(r).file, 1u);
    EXPECT_EQ(place(r).column, 0u);
    EXPECT_EQ(h->wideRowCount, 0u);
    EXPECT_TRUE(g_lineCodes.empty());

    // Minimum instruction length 1: const_add_pc adds 17.
    Program q;
    q.minInst = 1;
    q.code = {8, 1};
    LineContext c2(q.build());
    ASSERT_EQ(c2.read(&h), 0);
    ASSERT_EQ(h->rowCount, 1u);
    EXPECT_EQ(h->rows->address, 17u);
}

TEST(DwarfLine, HeaderFaultsAreRefused)
{
    struct Case {
        const char* what;
        Program program;
        I32 code;
    };
    std::vector<Case> cases;
    Program p;
    p.code = {1};
    cases.push_back({"file list ends one byte early", p, DWE_LINE_HEADER});
    cases.back().program.headerSlack = 1;
    cases.push_back({"header length past the file list", p, DWE_LINE_HEADER});
    cases.back().program.headerSlack = -1;
    cases.push_back({"line range 0", p, DWE_LINE_HEADER});
    cases.back().program.lineRange = 0;
    cases.push_back({"directory index beyond the list", p, DWE_LINE_DIR_INDEX});
    cases.back().program.files = {{"a.c", 2}};
    cases.back().program.dirs = {"inc"};
    cases.push_back({"unknown version", p, DWE_LINE_HEADER});
    cases.back().program.version = 6;
    for (const Case& k : cases) {
        LineContext c(k.program.build());
        DwarfLineHeader* h = nullptr;
        EXPECT_EQ(c.read(&h), k.code) << k.what;
        EXPECT_EQ(h, nullptr) << k.what;
        EXPECT_EQ(g_lineCodes, std::vector<I32>{k.code}) << k.what;
    }

    // A unit length past the section, and a header cut off inside.
    Bytes whole = p.build();
    for (size_t cut : {size_t(3), size_t(12), whole.size() - 1}) {
        LineContext c(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        DwarfLineHeader* h = nullptr;
        EXPECT_EQ(c.read(&h), DWE_LINE_HEADER) << cut;
    }
    // No .debug_line: nothing, and no failure.
    LineContext none(whole);
    none.context.sectionIndex[DW_SECT_LINE] = -1;
    DwarfLineHeader* h = nullptr;
    EXPECT_EQ(none.read(&h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST(DwarfLine, ProgramsCutOffOrOddStayInBounds)
{
    // An extended opcode whose length runs past the unit, a truncated
    // ULEB128, and an unknown standard opcode (opcode base 15) whose
    // operand is skipped by the header's count.
    Program p;
    p.opcodeBase = 15;
    p.code = {13, 0x85, 0x01, 1, 14, 0x80};
    LineContext c(p.build());
    DwarfLineHeader* h = nullptr;
    ASSERT_EQ(c.read(&h), 0);
    ASSERT_EQ(h->rowCount, 1u);
    EXPECT_EQ(h->rows->address, 0u);

    Program q;
    q.code = {1, 0, 50, 2, 1};
    LineContext c2(q.build());
    ASSERT_EQ(c2.read(&h), 0);
    EXPECT_EQ(h->rowCount, 1u);
}

TEST(DwarfLine, DefineFileAndFileNamesOfRows)
{
    Program p;
    p.dirs = {"src"};
    p.files = {{"main.c", 1}, {"/abs/x.c", 0}};
    Bytes define{0};
    Bytes body{3};
    text(body, "late.c");
    body.insert(body.end(), {0, 0, 0});
    uleb(define, body.size());
    append(define, body);
    append(p.code, define);
    p.code.insert(p.code.end(), {4, 3, 1, 4, 4, 1, 4, 0, 1});
    // File 2^32 + 1: kept in 32 bits it would read as file 1.
    p.code.insert(p.code.end(), {4, 0x81, 0x80, 0x80, 0x80, 0x10, 1});
    LineContext c(p.build());
    DwarfLineHeader* h = nullptr;
    ASSERT_EQ(c.read(&h, "/work"), 0);
    ASSERT_EQ(h->fileCount, 3u);
    EXPECT_STREQ(h->files[0].fullPath, "/work/src/main.c");
    EXPECT_EQ(h->files[1].fullPath, nullptr);
    EXPECT_STREQ(h->files[2].name, "late.c");
    EXPECT_STREQ(h->files[2].fullPath, "/work/late.c");

    ASSERT_EQ(h->rowCount, 4u);
    const char* name = nullptr;
    EXPECT_EQ(dwarf_linesrc(h, &h->rows[0], &name), 0);
    EXPECT_STREQ(name, "/work/late.c");
    EXPECT_EQ(dwarf_linesrc(h, &h->rows[1], &name), 1); // file 4 of 3
    EXPECT_EQ(dwarf_linesrc(h, &h->rows[2], &name), 0); // file 0: the first
    EXPECT_STREQ(name, "/work/src/main.c");
    EXPECT_EQ(dwarf_linesrc(h, &h->rows[3], &name), 1);
    EXPECT_EQ(dwarf_linesrc(h, nullptr, &name), 1);
    DwarfLineRow orphan;
    EXPECT_EQ(dwarf_linesrc(nullptr, &orphan, &name), 1);
    EXPECT_TRUE(g_lineCodes.empty()); // these reports reach no handler
}

TEST(DwarfLine, FileNumbersAndColumnsTooWideForTheRowKeepTheirValues)
{
    struct Case {
        U64 file;
        U64 column;
        U32 wantFile;
        U32 wantColumn;
        bool wide;
        bool named; // dwarf_linesrc finds the file
    };
    const Case cases[] = {
        {9000, 3, 9000, 3, true, false},
        {1, 70000, 1, 70000, true, true},
        {8191, 65535, 8191, 65535, false, false}, // the largest kept in the row
        {1, (U64{1} << 32) + 5, 1, 5, true, true}, // columns are cut to 32 bits
        {(U64{1} << 32) + 1, 0, 1, 0, true, false}, // a cut file number names no file
        {1, 9, 1, 9, false, true},
    };
    Program p;
    p.files = {{"main.c", 0}};
    for (const Case& k : cases) {
        p.code.push_back(4);
        uleb(p.code, k.file);
        p.code.push_back(5);
        uleb(p.code, k.column);
        p.code.push_back(1);
    }
    LineContext c(p.build());
    DwarfLineHeader* h = nullptr;
    ASSERT_EQ(c.read(&h, "/w"), 0);
    ASSERT_EQ(h->rowCount, std::size(cases));
    EXPECT_EQ(h->wideRowCount, 4u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const DwarfLineRow& row = h->rows[i];
        const DwarfLinePlace place = dwarf::line_place(*h, row);
        EXPECT_EQ(place.file, cases[i].wantFile);
        EXPECT_EQ(place.column, cases[i].wantColumn);
        EXPECT_EQ((row.bits & DwarfLineRow::Wide) != 0, cases[i].wide);
        EXPECT_TRUE(row.isStatement());
        const char* name = nullptr;
        EXPECT_EQ(dwarf_linesrc(h, &row, &name) == 0, cases[i].named);
    }
    // A wide row read against another unit's header names no file.
    Program other;
    other.files = {{"x.c", 0}};
    other.code = {1};
    LineContext c2(other.build());
    DwarfLineHeader* h2 = nullptr;
    ASSERT_EQ(c2.read(&h2, "/w"), 0);
    EXPECT_TRUE(dwarf::line_place(*h2, h->rows[0]).fileCut);
}

TEST(DwarfLine, FullPathsJoinCompilationAndIncludeDirectories)
{
    struct Case {
        const char* name;
        U64 dirIndex;
        const char* includeDir;
        const char* compDir;
        const char* expected; // null: no full path
    };
    const Case cases[] = {
        {"main.c", 1, "src", "C:/work", "C:/work/src/main.c"},
        {"main.c", 1, "D:/lib", "C:/work", "D:/lib/main.c"},
        {"main.c", 1, "/usr/include", "/w", "/usr/include/main.c"},
        {"main.c", 1, "src", nullptr, "src/main.c"},
        {"main.c", 0, "src", "/w", "/w/main.c"},
        {"main.c", 0, "src", nullptr, nullptr},
        {"main.c", 2, "src", nullptr, nullptr},
        {"/abs/x.c", 1, "src", "/w", nullptr},
        {"c:\\x.c", 0, "src", "/w", nullptr},
    };
    DwarfArena arena;
    for (const Case& k : cases) {
        DwarfLineHeader h;
        const char* dirs[] = {k.includeDir};
        h.includeDirectories = dirs;
        h.includeDirectoryCount = 1;
        char* path = reinterpret_cast<char*>(1);
        ASSERT_EQ(dwarf::lineno_full_path(&arena, &h, k.compDir, k.compDir ? std::strlen(k.compDir) : 0,
                                          k.dirIndex, k.name, std::strlen(k.name), &path),
                  0);
        if (k.expected)
            EXPECT_STREQ(path, k.expected) << k.name << " " << k.includeDir;
        else
            EXPECT_EQ(path, nullptr) << k.name << " " << k.includeDir;
    }
}

TEST(DwarfLine, RelativePathTest)
{
    const std::pair<const char*, int> cases[] = {
        {"c:\\src", 0}, {"/usr", 0}, {"  d:x", 0}, {"\\src\\a.c", 0}, {"_:x", 0}, {"", 0},
        {"./a", 1},     {"src/a", 1}, {"ab:c", 1}, {" x y:z", 1},    {":x", 1},  {"..\\a", 1},
    };
    for (const auto& [path, relative] : cases)
        EXPECT_EQ(dwarf::path_is_relative(path, std::strlen(path)), relative) << path;
}

TEST(DwarfLine, Version5HeaderWithEntryFormats)
{
    // Directories by .debug_line_str offset; files by inline text and
    // directory index, with an MD5 to skip.
    Bytes strings;
    text(strings, "/build");
    text(strings, "inc");
    Bytes h;
    put(h, 2, 1);  // minimum instruction length
    put(h, 1, 1);  // maximum operations
    put(h, 1, 1);  // default is-statement
    put(h, 0xFB, 1);
    put(h, 14, 1);
    put(h, 13, 1);
    const U8 lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    h.insert(h.end(), lengths, lengths + 12);
    h.push_back(1);
    uleb(h, 1);    // path
    uleb(h, 0x1f); // line_strp
    uleb(h, 2);
    put(h, 0, 4);
    put(h, 7, 4);
    h.push_back(3);
    uleb(h, 1);
    uleb(h, 0x08); // string
    uleb(h, 2);
    uleb(h, 0x0b); // data1
    uleb(h, 5);
    uleb(h, 0x1e); // data16
    uleb(h, 3);
    for (auto [name, dir] : {std::pair<const char*, int>{"main.c", 0}, {"main.c", 0}, {"defs.h", 1}}) {
        text(h, name);
        h.push_back(static_cast<U8>(dir));
        h.insert(h.end(), 16, 0xAA);
    }
    Bytes unit;
    put(unit, 5, 2);
    put(unit, 4, 1); // address size
    put(unit, 0, 1);
    put(unit, h.size(), 4);
    append(unit, h);
    append(unit, setAddress(0x200));
    unit.insert(unit.end(), {1, 4, 2, 1, 4, 0, 1});
    append(unit, kEndSequence);
    Bytes data;
    put(data, unit.size(), 4);
    append(data, unit);

    LineContext c(data, strings);
    DwarfLineHeader* hdr = nullptr;
    ASSERT_EQ(c.read(&hdr, "/ignored"), 0) << (g_lineCodes.empty() ? 0 : g_lineCodes[0]);
    ASSERT_EQ(hdr->fileCount, 3u);
    EXPECT_EQ(hdr->firstFileNumber, 0);
    EXPECT_STREQ(hdr->files[0].fullPath, "/build/main.c");
    EXPECT_STREQ(hdr->files[2].fullPath, "/ignored/inc/defs.h");
    ASSERT_EQ(hdr->rowCount, 3u);
    EXPECT_EQ(hdr->rows[0].address, 0x200u);
    const char* name = nullptr;
    ASSERT_EQ(dwarf_linesrc(hdr, &hdr->rows[1], &name), 0); // file 2
    EXPECT_STREQ(name, "/ignored/inc/defs.h");
    ASSERT_EQ(dwarf_linesrc(hdr, &hdr->rows[2], &name), 0); // file 0
    EXPECT_STREQ(name, "/build/main.c");

    // A directory index past the table, and a form a table may not use.
    Bytes bad = data;
    const size_t defsDir = std::string(reinterpret_cast<char*>(bad.data()), bad.size()).find("defs.h") + 7;
    bad[defsDir] = 2;
    LineContext c2(bad, strings);
    EXPECT_EQ(c2.read(&hdr), DWE_LINE_DIR_INDEX);
    Bytes badForm = data;
    const size_t form = std::string(reinterpret_cast<char*>(badForm.data()), badForm.size()).find('\x1f');
    badForm[form] = 0x01; // DW_FORM_addr
    LineContext c3(badForm, strings);
    EXPECT_EQ(c3.read(&hdr), DWE_LINE_HEADER);
}

namespace {
// Code lies at 0x100 to 0x200 only.
int codeAtOneHundred(void*, U64 address)
{
    return address >= 0x100 && address < 0x200 ? 1 : 0;
}
} // namespace

// With the program's code sections known, a sequence that starts outside
// them (at 0, where the linker resolves a discarded function, or anywhere
// else no code lies) is left out; the sequences in code stay whole, even
// where a row of theirs runs past the code.
TEST(DwarfLine, SequencesOutsideEveryCodeSectionAreLeftOut)
{
    Program p;
    for (const U32 start : {0x100u, 0x0u, 0x9000u, 0x1F0u}) {
        append(p.code, setAddress(start));
        p.code.push_back(1);    // copy
        p.code.push_back(0x4B); // address +8, line +1
        append(p.code, kEndSequence);
    }
    DwarfSectionProvider provider;
    provider.isCodeAddress = codeAtOneHundred;
    DwarfObjectAccess access;
    access.methods = &provider;
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known);
        LineContext c(p.build());
        if (known)
            c.context.access = &access;
        DwarfLineHeader* h = nullptr;
        ASSERT_EQ(c.read(&h), 0);
        // Two rows a sequence: the copy and the special opcode's.
        std::vector<U64> starts;
        for (U64 i = 0; i < h->rowCount; i += 2)
            starts.push_back(h->rows[i].address);
        const std::vector<U64> expected = known ? std::vector<U64>{0x100, 0x1F0}
                                                : std::vector<U64>{0x100, 0x0, 0x9000, 0x1F0};
        EXPECT_EQ(starts, expected);
        EXPECT_EQ(h->rowCount, expected.size() * 2);
    }
}

namespace {
// Code lies at 0 to 0x100; whether the symbol table has code at 0 (a
// function or a label) or data there (a vector table) is the test's choice.
int codeFromZero(void*, U64 address)
{
    return address < 0x100 ? 1 : 0;
}
int codeStartsAtZero(void*, U64)
{
    return 1;
}
int dataAtZero(void*, U64)
{
    return 0;
}
} // namespace

// A sequence at 0 inside a code section stays where code starts there (a
// start-up routine under a function symbol or a bare label) and is left out
// over a table of data; a sequence at 0 that ends where it starts (a
// discarded function whose address steps the linker resolved to nothing)
// describes no code and is left out either way.
TEST(DwarfLine, SequencesAtZeroStayWhereCodeStartsThere)
{
    Program p;
    append(p.code, setAddress(0));
    p.code.push_back(1);    // copy
    p.code.push_back(0x4B); // address +8, line +1
    append(p.code, kEndSequence);
    append(p.code, setAddress(0));
    p.code.push_back(1); // copy, and the sequence ends at 0
    append(p.code, kEndSequence);
    append(p.code, setAddress(0x40));
    p.code.push_back(1);
    p.code.push_back(0x4B);
    append(p.code, kEndSequence);
    const struct {
        int (*codeStart)(void*, U64);
        std::vector<U64> rows;
        std::vector<U64> sequences; // first row and end of each kept one
    } cases[] = {
        {codeStartsAtZero, {0x0, 0x8, 0x40, 0x48}, {0x0, 0x8, 0x40, 0x48}},
        {dataAtZero, {0x40, 0x48}, {0x40, 0x48}},
    };
    for (const auto& c : cases) {
        DwarfSectionProvider provider;
        provider.isCodeAddress = codeFromZero;
        provider.isCodeStart = c.codeStart;
        DwarfObjectAccess access;
        access.methods = &provider;
        LineContext context(p.build());
        context.context.access = &access;
        DwarfLineHeader* h = nullptr;
        ASSERT_EQ(context.read(&h), 0);
        std::vector<U64> rows;
        for (U64 i = 0; i < h->rowCount; ++i)
            rows.push_back(h->rows[i].address);
        EXPECT_EQ(rows, c.rows);
        // Where the code each kept sequence covers ends: the sequences left
        // out leave no bounds.
        EXPECT_EQ(std::vector<U64>(h->sequenceBounds, h->sequenceBounds + 2 * h->sequenceCount), c.sequences);
    }
}
