// The ELF reader against readelf on real programs, and its edge cases on
// small built images.
#include "ReadElfTables.h"
#include "TestElfBuilder.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "tests/support/TestSupport.h"

#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
// Lets a unique_ptr own an open ElfFile, so a test that leaves early through an ASSERT still
// closes it. A failed open gives a null pointer, for which unique_ptr does not call the deleter.
struct FileCloser {
    void operator()(ElfFile* f) const { ELF_Close(f); }
};
using ElfPtr = std::unique_ptr<ElfFile, FileCloser>;

// Returns an empty pointer when the open fails, which the refusal tests rely on. The UTF-8 bytes
// are a temporary that lives until ELF_Open has returned.
ElfPtr openElf(const QString& path)
{
    return ElfPtr(ELF_Open(path.toUtf8().constData(), false));
}

// Spells the flag bits as readelf does, in rising bit order, because the result is compared as a
// whole string: 0x6 gives "AX" and 0x3 gives "WA". Bits without a line here are dropped without a
// trace, so keptLetters must drop their letters on the other side.
QString sectionFlagLetters(U64 flags)
{
    QString s;
    if (flags & 0x1) s += 'W';
    if (flags & 0x2) s += 'A';
    if (flags & 0x4) s += 'X';
    if (flags & 0x10) s += 'M';
    if (flags & 0x20) s += 'S';
    if (flags & 0x40) s += 'I';
    if (flags & 0x200) s += 'G';
    if (flags & 0x400) s += 'T';
    return s;
}

// Reduces readelf's flag text to the letters that sectionFlagLetters can produce, keeping their
// order. "AL" becomes "A", which matches flags 0x82, where bit 0x80 has no letter above.
QString keptLetters(const QString& flags)
{
    QString s;
    for (QChar c : flags) {
        if (QStringLiteral("WAXMSIGT").contains(c))
            s += c;
    }
    return s;
}

// Turns readelf's index column into the 16-bit section index stored in the symbol. The three words
// stand for reserved values; other text is read as a decimal number, and text that is not a number
// becomes 0, the same as UND.
int symbolIndexCode(const QString& ndx)
{
    if (ndx == QLatin1String("UND"))
        return 0;
    if (ndx == QLatin1String("ABS"))
        return 0xFFF1;
    if (ndx == QLatin1String("COM"))
        return 0xFFF2;
    return ndx.toInt();
}

// Opens the program with the reader and compares sections, segments and symbols with what readelf
// prints for it. The ASSERTs return from this helper only, so a caller with several programs goes
// on to the next one.
void expectMatchesReadelf(const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    ElfPtr file = openElf(path);
    ASSERT_TRUE(file);

    const QList<ReadElfSection> sections = ReadElfSections(path);
    ASSERT_FALSE(sections.isEmpty());
    // The counts must agree before the loop, since the rows are then used to index the reader's
    // own arrays directly.
    ASSERT_EQ(ELF_GetNumSections(file.get()), static_cast<U32>(sections.size()));
    for (const ReadElfSection& s : sections) {
        const U32 i = static_cast<U32>(s.index);
        SCOPED_TRACE(s.name.toStdString());
        const char* name = ELF_GetSectionName(file.get(), i);
        // A std::string must not be built from a null pointer, so a missing name is compared as an
        // empty one. The null section at index 0 needs this or an empty name.
        EXPECT_EQ(std::string(name ? name : ""), s.name.toStdString());
        // A negative code means the helper has no number for readelf's type text; the type is then
        // left unchecked while the other fields still are.
        if (SectionTypeCode(s.type) >= 0) {
            EXPECT_EQ(ELF_GetSectionType(file.get(), i), static_cast<U32>(SectionTypeCode(s.type)));
        }
        EXPECT_EQ(ELF_GetSectionAddr(file.get(), i), s.address);
        EXPECT_EQ(ELF_GetSectionOffset(file.get(), i), s.offset);
        EXPECT_EQ(ELF_GetSectionSize(file.get(), i), s.size);
        EXPECT_EQ(ELF_GetSectionEntSize(file.get(), i), s.entsize);
        // Both sides are cut down to the same eight letters before they are compared.
        EXPECT_EQ(sectionFlagLetters(ELF_GetSectionFlags(file.get(), i)), keptLetters(s.flags));
        EXPECT_EQ(file->sections[i].link, s.link);
        EXPECT_EQ(file->sections[i].info, s.info);
        EXPECT_EQ(file->sections[i].addralign, s.align);
    }

    const QList<ReadElfSegment> segments = ReadElfSegments(path);
    ASSERT_EQ(ELF_GetNumSegments(file.get()), static_cast<U32>(segments.size()));
    // Segments are paired by position, so readelf's rows must be in program header order.
    for (int k = 0; k < segments.size(); ++k) {
        const ReadElfSegment& s = segments[k];
        const U32 i = static_cast<U32>(k);
        if (SegmentTypeCode(s.type) >= 0) {
            EXPECT_EQ(ELF_GetSegmentType(file.get(), i), static_cast<U32>(SegmentTypeCode(s.type)));
        }
        EXPECT_EQ(file->segments[i].offset, s.offset);
        EXPECT_EQ(ELF_GetSegmentVirtAddr(file.get(), i), s.vaddr);
        EXPECT_EQ(ELF_GetSegmentPhysAddr(file.get(), i), s.paddr);
        EXPECT_EQ(ELF_GetSegmentFileSize(file.get(), i), s.filesz);
        EXPECT_EQ(file->segments[i].memsz, s.memsz);
        EXPECT_EQ(file->segments[i].align, s.align);
        const U32 f = file->segments[i].flags;
        // Builds the fixed three-column form with a space for each missing right: flags 5 give "R
        // E" and flags 6 give "RW ".
        const QString flags = QString(f & 4 ? 'R' : ' ') + (f & 2 ? 'W' : ' ') + (f & 1 ? 'E' : ' ');
        EXPECT_EQ(flags, s.flags);
    }

    const QList<ReadElfSymbol> symbols = ReadElfSymbols(path);
    // With equal counts, row k is record k, the null symbol at 0 included.
    ASSERT_EQ(ELF_GetSymCount(file.get()), static_cast<U32>(symbols.size()));
    for (int k = 0; k < symbols.size(); ++k) {
        const ReadElfSymbol& s = symbols[k];
        const U32 i = static_cast<U32>(k);
        SCOPED_TRACE(QStringLiteral("symbol %1 %2").arg(k).arg(s.name).toStdString());
        const ElfSymbol* rec = ELF_GetSymRecord(file.get(), i);
        // Must be an ASSERT, because the record is dereferenced from here on.
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->value, s.value);
        // The reader derives sizes the table leaves at zero.
        if (s.size != 0) {
            EXPECT_EQ(rec->size, s.size);
        }
        if (SymbolTypeCode(s.type) >= 0) {
            EXPECT_EQ(ELF_GetSymTypeByIndex(file.get(), i), static_cast<U32>(SymbolTypeCode(s.type)));
        }
        // Unlike the types, the binding has no guard for an unknown text, so SymbolBindCode must
        // know each binding that occurs in the compared programs.
        EXPECT_EQ(ELF_GetSymBindByIndex(file.get(), i), static_cast<U32>(SymbolBindCode(s.bind)));
        EXPECT_EQ(rec->shndx, symbolIndexCode(s.ndx));
        // readelf names a section symbol after its section.
        const char* name = s.type == QLatin1String("SECTION") ? ELF_GetSectionName(file.get(), rec->shndx)
                                                              : ELF_GetSymNameByIndex(file.get(), i);
        // readelf adds the version to a dynamic symbol's name ("puts@GLIBC_2.2.5 (2)").
        QString expected = s.name;
        expected.remove(QRegularExpression(QStringLiteral(" \\(\\d+\\)$")));
        const std::string ours = name ? name : "";
        if (ours != expected.toStdString()) {
            EXPECT_EQ(ours, expected.section(QLatin1Char('@'), 0, 0).toStdString());
        }
    }
}

// Rewrites a little-endian 32-bit ELF image as big-endian: header, program
// and section headers and the symbol table; section contents stay as they are.
QByteArray toBigEndian32(QByteArray image)
{
    // Reverses the bytes of one field in place. The image was passed by value, and begin()
    // detaches the shared bytes, so the caller's little-endian copy stays intact.
    auto swap = [&](qsizetype at, int width) {
        std::reverse(image.begin() + at, image.begin() + at + width);
    };
    // These readers expect little-endian bytes, so a field must be read before it is swapped. That
    // decides the order of the steps below: first the symbol tables, found through the section
    // headers, and then the headers themselves.
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(image.constData() + at); };
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(image.constData() + at); };
    // Table offsets, entry sizes and counts are taken from the 32-bit ELF header up front, as the
    // header is swapped at the end.
    const quint32 phoff = u32(28), shoff = u32(32);
    const quint16 phentsize = u16(42), phnum = u16(44), shentsize = u16(46), shnum = u16(48);
    // Symbol tables, before their headers are swapped.
    for (quint16 i = 0; i < shnum; ++i) {
        const qsizetype sh = shoff + i * shentsize;
        // Only sections of type 2, the symbol table, have their contents converted.
        if (u32(sh + 4) != 2)
            continue;
        const quint32 off = u32(sh + 16), size = u32(sh + 20), ent = u32(sh + 36);
        // Only whole records are converted; a shorter rest at the end is left alone. The entry
        // size must not be zero, because e advances by it.
        for (quint32 e = 0; e + ent <= size; e += ent) {
            // Name, value and size are four bytes each. The info and other bytes at 12 and 13 have
            // no byte order, so the next field to swap is the two-byte section index at 14.
            swap(off + e, 4);
            swap(off + e + 4, 4);
            swap(off + e + 8, 4);
            swap(off + e + 14, 2);
        }
    }
    // A 32-bit program header is eight words, 32 bytes, and each of them is swapped.
    for (quint16 i = 0; i < phnum; ++i)
        for (int f = 0; f < 8; ++f)
            swap(phoff + i * phentsize + f * 4, 4);
    // A 32-bit section header is ten words, 40 bytes. This may only run after the symbol loop,
    // which still reads type, offset and size as little-endian.
    for (quint16 i = 0; i < shnum; ++i)
        for (int f = 0; f < 10; ++f)
            swap(shoff + i * shentsize + f * 4, 4);
    // Field widths of the ELF header after its 16 identification bytes. They add up to 36, so the
    // walk from 16 ends at 52, the size of a 32-bit header. A wrong width would shift each field
    // after it.
    const int widths[] = {2, 2, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2};
    qsizetype at = 16;
    for (int w : widths) {
        swap(at, w);
        at += w;
    }
    // Identification byte 5 holds the data encoding, where 2 means big-endian. The identification
    // is single bytes and is not swapped.
    image[5] = 2;
    return image;
}

// Writes a small C program into dir and links it with the given compiler and flags. Returns the
// path of the program, or an empty string when the source cannot be written or the compiler does
// not exit with 0; the caller decides whether that is a failure.
QString compileHostProgram(QTemporaryDir& dir, const QString& compiler, const QStringList& flags)
{
    const QString src = dir.filePath(QStringLiteral("tiny.c"));
    QFile f(src);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The program brings its own _start because both callers pass -nostartfiles. It calls puts
    // only with WITH_LIBC, so it also links with -nostdlib, and with the define it has an import
    // for the dynamic symbol table.
    f.write("static int s_table[8] = {1, 2, 3};\n"
            "int g_value;\n"
            "int helper(int x) { return s_table[x & 7] + x; }\n"
            "#ifdef WITH_LIBC\n"
            "extern int puts(const char*);\n"
            "#define SAY(t) puts(t)\n"
            "#else\n"
            "#define SAY(t)\n"
            "#endif\n"
            "int main(void) { SAY(\"x\"); g_value = helper(3); return g_value; }\n"
            "void _start(void) { main(); for (;;) {} }\n");
    // Flushes the buffered text to disk; the compiler would otherwise read an incomplete source.
    f.close();
    // The compiler's name is part of the output name, so two compilers can share one directory:
    // gcc gives tiny_gcc.elf.
    const QString out = dir.filePath(QStringLiteral("tiny_") + QFileInfo(compiler).fileName() + QStringLiteral(".elf"));
    // Starts as a failure, so the path is returned only if an exit code of 0 was really stored.
    int code = -1;
    qtest_support::runTool(compiler, flags + QStringList{src, QStringLiteral("-o"), out}, &code);
    return code == 0 ? out : QString();
}
} // namespace

// Compares the firmware images that exist and collects the names of the others. The list is handed
// to the skip macro only after the loop, so one unbuilt image does not keep the rest from being
// compared.
TEST(ElfReader, FirmwareMatchesReadelf)
{
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    QStringList unbuilt;
    for (const char* name : {"cm3_O0.elf", "cm3_be.elf", "rv32_O0.elf", "cm4_O2.elf"}) {
        const QString path = qtest_support::firmwarePath(QString::fromLatin1(name));
        if (path.isEmpty()) {
            unbuilt << QString::fromLatin1(name);
            continue;
        }
        expectMatchesReadelf(path);
    }
    QUELT_SKIP_UNBUILT_FIRMWARE(unbuilt);
}

// Each compiler is optional, but the two differ in what a failed build means. With the RISC-V
// compiler present the build must succeed; a host gcc that cannot link the program is just not
// counted.
TEST(ElfReader, SixtyFourBitProgramsMatchReadelf)
{
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    // Holds the source and the programs and deletes them at the end of the test, so it must
    // outlive each open file below.
    QTemporaryDir dir;
    int built = 0;
    const QString rv64 = qtest_support::toolPath(QStringLiteral("riscv64-unknown-elf-gcc"));
    if (!rv64.isEmpty()) {
        const QString path = compileHostProgram(dir, rv64,
            {"-march=rv64imac", "-mabi=lp64", "-nostdlib", "-nostartfiles", "-g", "-O1"});
        ASSERT_FALSE(path.isEmpty());
        expectMatchesReadelf(path);
        ++built;
    }
    // A non-PIE host program brings a dynamic symbol table whose names live
    // in .dynstr.
    const QString gcc = qtest_support::toolPath(QStringLiteral("gcc"));
    if (!gcc.isEmpty()) {
        const QString path = compileHostProgram(dir, gcc, {"-no-pie", "-g", "-O1", "-nostartfiles", "-DWITH_LIBC"});
        if (!path.isEmpty()) {
            expectMatchesReadelf(path);
            ElfPtr file = openElf(path);
            ASSERT_TRUE(file);
            // Shows that the host program really took the 64-bit path and has a dynamic symbol
            // table, since the readelf comparison alone would also pass for a program without one.
            EXPECT_EQ(ELF_GetFileClass(file.get()), ELFCLASS64);
            EXPECT_GE(ELF_FindSection(file.get(), ".dynsym"), 0);
            ++built;
        }
    }
    // Skips only if neither program was compared; one is enough for the test to count.
    if (built == 0)
        GTEST_SKIP() << "no compiler for a 64-bit program";
}

// Opens the same firmware in both byte orders and expects equal records, derived sizes and
// indexes. Code above the reader can then use its records without asking for the byte order of the
// file.
TEST(ElfReader, BigEndianNormalisesToLittleEndianRecords)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray little = in.readAll();
    const QString bePath = TestElfBuilder::write(toBigEndian32(little), QStringLiteral("cm3_O0_be.elf"));

    ElfPtr le = openElf(path);
    ElfPtr be = openElf(bePath);
    ASSERT_TRUE(le && be);
    // 0 stands for little-endian and 1 for big-endian; this shows that the rewritten image was
    // really taken as big-endian.
    EXPECT_EQ(ELF_GetEndianness(le.get()), 0);
    EXPECT_EQ(ELF_GetEndianness(be.get()), 1);

    ElfHeader hl = *le->header, hb = *be->header;
    // The header record keeps the file's own encoding byte, the one rightful difference. Copying
    // it over lets the memcmp cover the whole rest of the header.
    hb.ident[5] = hl.ident[5];
    EXPECT_EQ(std::memcmp(&hl, &hb, sizeof hl), 0);
    // The ASSERT on the counts comes first because the memcmp takes its length from the
    // little-endian file and reads that much from both.
    ASSERT_EQ(ELF_GetNumSections(le.get()), ELF_GetNumSections(be.get()));
    EXPECT_EQ(std::memcmp(le->sections, be->sections, sizeof(ElfSectionHeader) * ELF_GetNumSections(le.get())), 0);
    ASSERT_EQ(ELF_GetNumSegments(le.get()), ELF_GetNumSegments(be.get()));
    EXPECT_EQ(std::memcmp(le->segments, be->segments, sizeof(ElfProgramHeader) * ELF_GetNumSegments(le.get())), 0);
    ASSERT_EQ(ELF_GetSymCount(le.get()), ELF_GetSymCount(be.get()));
    for (U32 i = 0; i < ELF_GetSymCount(le.get()); ++i) {
        const ElfSymbol* a = ELF_GetSymRecord(le.get(), i);
        const ElfSymbol* b = ELF_GetSymRecord(be.get(), i);
        EXPECT_TRUE(a->name == b->name && a->info == b->info && a->other == b->other && a->shndx == b->shndx
                    && a->value == b->value && a->size == b->size)
            << "symbol " << i;
        // The address order must agree symbol by symbol, also among symbols that share an address.
        EXPECT_EQ(ELF_SortedToSym(le.get(), i), ELF_SortedToSym(be.get(), i));
    }
    ASSERT_EQ(le->funcIndexCount, be->funcIndexCount);
    for (U32 i = 0; i < le->funcIndexCount; ++i)
        EXPECT_EQ(ELF_FuncIndexToSym(le.get(), i), ELF_FuncIndexToSym(be.get(), i));
}

// Header checks stop at the first failure, in the order of the table.
TEST(ElfReader, HeaderChecksReportTheirCodes)
{
    // One byte to overwrite in a good image and the single error code this must lead to.
    struct Case {
        const char* what;
        int offset;
        char value;
        I32 code;
    };
    // Offsets 1 to 6 lie in the identification bytes, 16 is the file type and 20 the header's
    // version. The last two are little-endian numbers, so the patched byte is their lowest one.
    const Case cases[] = {
        {"magic", 1, 'X', ELF_ERR_NO_MAGIC},
        {"relocatable type", 16, 1, ELF_ERR_NOT_EXECUTABLE},
        {"shared object type", 16, 3, ELF_ERR_NOT_EXECUTABLE},
        {"class none", 4, 0, ELF_ERR_CLASS_NONE},
        {"data none", 5, 0, ELF_ERR_DATA_NONE},
        {"ident version", 6, 0, ELF_ERR_HEADER_VERSION},
        {"header version", 20, 0, ELF_ERR_FILE_VERSION},
    };
    // Static, because a lambda without captures can reach it; it therefore has to be cleared
    // before each open.
    static QList<I32> codes;
    ELF_SetErrorSink([](const ELF_ERROR_REPORT* r) { codes.append(r->code); });
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(16, '\x11')});
    // The image is built once and each case patches its own copy, so no case sees the damage of
    // another.
    const QByteArray good = b.build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = good;
        bad[c.offset] = c.value;
        codes.clear();
        EXPECT_FALSE(openElf(TestElfBuilder::write(bad, QStringLiteral("bad.elf"))));
        // Comparing the whole list checks the code and also that the open reported exactly once.
        EXPECT_EQ(codes, QList<I32>{c.code});
    }
    // Takes the sink away again, so later tests do not write into this list.
    ELF_SetErrorSink(nullptr);
}

// Tables, names and symbols that point outside the image fail cleanly or
// answer none; nothing is read beyond the file.
TEST(ElfReader, TablesOutsideTheImageAreRefused)
{
    static QList<I32> codes;
    ELF_SetErrorSink([](const ELF_ERROR_REPORT* r) { codes.append(r->code); });
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(16, '\x11')});
    b.symbols.append({"f", 0x100, 4, 2, 1, TestElfBuilder::sectionIndex(0)});
    b.segments.append({1, 5, 0x100, 0x100, 0});
    const QByteArray good = b.build();
    // The section header table offset is at byte 32 of a 32-bit header. The cases below patch
    // section header s at shoff + s * 40.
    const U32 shoff = qFromLittleEndian<quint32>(good.constData() + 32);

    struct Patch {
        const char* what;
        qsizetype at;
        quint32 value;
        int width;
    };
    // Each patch breaks one header field. The program header offset of size - 8 starts inside the
    // file, but a 32-byte entry no longer fits. Entry sizes 20 and 8 are below the records of 40
    // and 32 bytes, and 65535 section headers of 40 bytes would need about 2.6 MB.
    const Patch patches[] = {
        {"section header offset past the end", 32, 0x7FFFFFF0u, 4},
        {"program header offset past the end", 28, static_cast<quint32>(good.size() - 8), 4},
        {"section entry size below the record", 46, 20, 2},
        {"program entry size below the record", 42, 8, 2},
        {"huge section count", 48, 0xFFFF, 2},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        QByteArray bad = good;
        // Writes the value with its lowest byte first and only as wide as the field, so 20 with
        // width 2 becomes 14 00 in hex and the neighbouring field stays whole.
        for (int i = 0; i < p.width; ++i)
            bad[p.at + i] = static_cast<char>(p.value >> (8 * i));
        codes.clear();
        EXPECT_FALSE(openElf(TestElfBuilder::write(bad, QStringLiteral("bad_table.elf"))));
        EXPECT_EQ(codes, QList<I32>{ELF_ERR_READ});
    }

    // A symbol table whose data runs past the image.
    {
        QByteArray bad = good;
        const int symtab = 2; // .text, .symtab, .strtab, .shstrtab after the null section
        // The size is at byte 20 of a section header, so this field is 2 * 40 + 20 = 100 bytes
        // after the start of the table.
        const qsizetype sizeField = shoff + symtab * 40 + 20;
        qToLittleEndian<quint32>(0x100000, bad.data() + sizeField);
        codes.clear();
        EXPECT_FALSE(openElf(TestElfBuilder::write(bad, QStringLiteral("bad_symtab.elf"))));
        EXPECT_EQ(codes, QList<I32>{ELF_ERR_READ});
    }
    // Name offsets outside their string tables give no name, not a crash.
    {
        QByteArray bad = good;
        // The name offset is the first field of a section header, so the four named sections all
        // lose their names. The file must still open, as a missing name is no reason to refuse it.
        for (int s = 1; s <= 4; ++s)
            qToLittleEndian<quint32>(0x7FFFFFFF, bad.data() + shoff + s * 40);
        ElfPtr file = openElf(TestElfBuilder::write(bad, QStringLiteral("bad_names.elf")));
        ASSERT_TRUE(file);
        EXPECT_EQ(ELF_GetSectionName(file.get(), 1), nullptr);
        // A section without a readable name cannot be found by name, and the search has to pass
        // over it without comparing a null pointer.
        EXPECT_EQ(ELF_FindSection(file.get(), ".text"), -1);
        EXPECT_EQ(ELF_GetSymNameByIndex(file.get(), 1), nullptr);
    }
    // A string table whose last text has no terminator: that name is refused.
    {
        QByteArray bad = good;
        const qsizetype sh = shoff + 3 * 40; // .strtab
        const quint32 offset = qFromLittleEndian<quint32>(bad.constData() + sh + 16);
        const quint32 size = qFromLittleEndian<quint32>(bad.constData() + sh + 20);
        // Overwrites the last byte of .strtab, the terminator of the last name. Symbol 1's name
        // would now run on past the end of its table.
        bad[offset + size - 1] = 'x';
        ElfPtr file = openElf(TestElfBuilder::write(bad, QStringLiteral("open_name.elf")));
        ASSERT_TRUE(file);
        EXPECT_EQ(ELF_GetSymNameByIndex(file.get(), 1), nullptr);
        // Section names come from .shstrtab, which was not touched, so they are still answered.
        EXPECT_STREQ(ELF_GetSectionName(file.get(), 1), ".text");
    }
    // Truncated files: every prefix opens or fails with a code, never more.
    for (qsizetype n : {qsizetype(0), qsizetype(3), qsizetype(40), qsizetype(60), good.size() / 2, good.size() - 1}) {
        // Lengths 0 and 3 end inside the magic, 40 inside the 52-byte header and 60 shortly after
        // it. Even a file that lacks only its last byte is refused, and each refusal reports
        // exactly once.
        codes.clear();
        ElfPtr file = openElf(TestElfBuilder::write(good.left(n), QStringLiteral("short.elf")));
        EXPECT_FALSE(file) << n;
        EXPECT_EQ(codes.size(), 1) << n;
    }
    ELF_SetErrorSink(nullptr);
}

// An ELF file may have no section headers at all. It has to open with empty tables, and the
// queries must answer none.
TEST(ElfReader, FileWithoutSectionHeadersOpens)
{
    TestElfBuilder b;
    QByteArray image = b.build();
    qToLittleEndian<quint16>(0, image.data() + 48); // no section headers
    ElfPtr file = openElf(TestElfBuilder::write(image, QStringLiteral("nosections.elf")));
    ASSERT_TRUE(file);
    // Index 0 is the null section, so it can stand for a table that was not found.
    EXPECT_EQ(file->strtabIndex, 0);
    EXPECT_EQ(file->symtabIndex, 0);
    EXPECT_EQ(ELF_GetNumSections(file.get()), 0u);
    EXPECT_EQ(ELF_GetSymCount(file.get()), 0u);
    EXPECT_EQ(ELF_GetSymNameByIndex(file.get(), 0), nullptr);
}

// Symbols with size 0 get a size from what follows them, and functions get an index of their own
// by address. The numbers in the symbol list are the record indexes used below; they start at 1
// because record 0 is the null symbol.
TEST(ElfReader, DerivedSizesAndFunctionIndex)
{
    TestElfBuilder b;
    const U16 text = TestElfBuilder::sectionIndex(0), data = TestElfBuilder::sectionIndex(1);
    const U16 high = TestElfBuilder::sectionIndex(2);
    b.sections.append({".text", 1, 6, 0x1000, QByteArray(0x100, '\0')});
    b.sections.append({".data", 1, 3, 0x2000, QByteArray(0x40, '\0')});
    b.sections.append({".high", 1, 3, 0x3000, QByteArray(0x10, '\0')});
    b.symbols = {
        {"a", 0x1000, 0, 2, 1, text},      // 1: function, next function at 0x1010
        {"a_alias", 0x1000, 0x20, 2, 1, text}, // 2: same start, larger size: kept
        {"b", 0x1010, 0, 2, 1, text},      // 3: last function: up to the section end
        {"$t", 0x1010, 0, 0, 0, text},     // 4: mapping symbol, never a function
        {"?x", 0x1000, 0x40, 2, 0, text},  // 5: "?" name, never in the function index
        {"obj1", 0x2000, 0, 1, 1, data},   // 6: object: up to the next symbol (+8)
        {"obj2", 0x2008, 0, 1, 1, data},   // 7: last of .data, next symbol in .high
        {"top", 0x3000, 0, 1, 1, high},    // 8: highest symbol: stays 0
        {".Llocal", 0x1010, 0, 0, 0, text}, // 9
        {"untyped", 0x1010, 0, 0, 1, text}, // 10
    };
    ElfPtr file = openElf(TestElfBuilder::write(b.build(), QStringLiteral("sizes.elf")));
    ASSERT_TRUE(file);
    // The next function start counts, not the alias at the same address: 0x1010 - 0x1000 = 0x10.
    EXPECT_EQ(ELF_GetSymRecord(file.get(), 1)->size, 0x10u);
    // No function follows b, so it reaches to the end of .text: 0x1100 - 0x1010 = 0xF0.
    EXPECT_EQ(ELF_GetSymRecord(file.get(), 3)->size, 0xF0u);
    EXPECT_EQ(ELF_GetSymRecord(file.get(), 6)->size, 8u);
    // The next symbol is in another section, so the size stops at the end of .data: 0x2040 -
    // 0x2008 = 0x38.
    EXPECT_EQ(ELF_GetSymRecord(file.get(), 7)->size, 0x38u);
    EXPECT_EQ(ELF_GetSymRecord(file.get(), 8)->size, 0u);

    // One entry for each start address, here 0x1000 and 0x1010. "?x" is left out although its size
    // 0x40 is the largest at 0x1000.
    ASSERT_EQ(file->funcIndexCount, 2u);
    EXPECT_EQ(ELF_FuncIndexToSym(file.get(), 0), 2); // the larger of a and a_alias
    EXPECT_EQ(ELF_FuncIndexToSym(file.get(), 1), 3);
    // The position is that of the last function starting at or below the address, so 0x1008
    // belongs to the entry at 0x1000.
    EXPECT_EQ(ELF_FindFuncPos(file.get(), 0x1008), 0);
    EXPECT_EQ(ELF_FindFuncPos(file.get(), 0x1010), 1);
    // An address below the first function gives position 0 and not -1, so a caller must still
    // compare the address with the function found.
    EXPECT_EQ(ELF_FindFuncPos(file.get(), 0x0FFF), 0);

    // Filter 0 prefers a local label or mapping symbol over another untyped one.
    const I64 label = ELF_FindSymAtAddr(file.get(), 0x1010, true, 0);
    // Two symbols at this address qualify, and the test leaves open which of them is returned.
    EXPECT_TRUE(label == 4 || label == 9) << label;
    EXPECT_EQ(ELF_FindSymAtAddr(file.get(), 0x1010, true, 2), 3);
    // An exact search needs a symbol that starts at the address itself, and none starts at 0x1014.
    EXPECT_EQ(ELF_FindSymAtAddr(file.get(), 0x1014, true, 16), -1);
    EXPECT_EQ(ELF_FindSymAtAddr(file.get(), 0x1014, false, 2), 3); // floor hit
    // With filter 16 the search takes other types than functions as well. The symbols at 0x1010
    // are 3, 4, 9 and 10, and the test does not fix which one wins.
    EXPECT_EQ(ELF_FindSymAtAddr(file.get(), 0x1014, false, 16) >= 3, true);
    EXPECT_EQ(ELF_SortedToSym(file.get(), ELF_FindSortedPos(file.get(), 0x0FFF)), 0); // the null symbol at 0
    // The all-ones address has no position, although symbols lie below it.
    EXPECT_EQ(ELF_FindSortedPos(file.get(), ~U64(0)), -1);
}

// A table of a megabyte of records or more keeps its symbols and indexes in
// huge pages, and the index build works in their spare room: what it derives
// must be what a small table gets.
TEST(ElfReader, LargeTableDerivesWhatASmallOneDoes)
{
    constexpr U16 Abs = 0xFFF1;
    constexpr int Kept = 8; // the symbols compared, after the null one
    // Builds the same eight symbols in front, followed by the given number of padding symbols. The
    // compared symbols thus keep the record indexes 1 to 8 in both files.
    const auto open = [](int padding) {
        TestElfBuilder b;
        const U16 text = TestElfBuilder::sectionIndex(0), data = TestElfBuilder::sectionIndex(1);
        const U16 pad = TestElfBuilder::sectionIndex(2);
        b.sections.append({".text", 1, 6, 0x1000, QByteArray(0x100, '\0')});
        b.sections.append({".data", 1, 3, 0x2000, QByteArray(0x40, '\0')});
        b.sections.append({".pad", 1, 3, 0x100, QByteArray(0x10, '\0')});
        b.symbols = {
            {"f.c", 0, 0, 4, 0, Abs},          // file symbol
            {"a", 0x1000, 0, 2, 1, text},      // up to the next function
            {"a_alias", 0x1000, 0x20, 2, 1, text},
            {"b", 0x1010, 0, 2, 1, Abs},       // absolute, last function: up to the next absolute one
            {"mark", 0x1018, 0, 0, 1, Abs},
            {"g.c", 0, 0, 4, 0, Abs},
            {"obj1", 0x2000, 0, 1, 1, data},   // up to the next symbol
            {"obj2", 0x2008, 0, 1, 1, data},   // up to the section end
        };
        // Below every symbol above, so that none of their sizes changes.
        for (int i = 0; i < padding; ++i)
            b.symbols.append({"pad", 0x100, 0, 0, 0, pad});
        // The padding count is part of the file name, table0.elf and table30000.elf, so the second
        // image does not replace the first while that is open.
        return openElf(TestElfBuilder::write(b.build(), QStringLiteral("table%1.elf").arg(padding)));
    };
    const ElfPtr small = open(0);
    const ElfPtr large = open(30000);
    ASSERT_TRUE(small && large);
    // Makes sure that the two files really use different storage. If the threshold changed, both
    // could take the same path and the comparison would prove nothing.
    ASSERT_EQ(small->symbolArea.memory, nullptr);
    ASSERT_NE(large->symbolArea.memory, nullptr);

    for (U32 i = 1; i <= Kept; ++i)
        EXPECT_EQ(ELF_GetSymRecord(large.get(), i)->size, ELF_GetSymRecord(small.get(), i)->size) << i;
    // Fixed sizes as well, since two files could agree on wrong ones: a gets 0x1010 - 0x1000 =
    // 0x10, b gets 0x1018 - 0x1010 = 8 and obj1 gets 0x2008 - 0x2000 = 8.
    EXPECT_EQ(ELF_GetSymRecord(small.get(), 2)->size, 0x10u);
    EXPECT_EQ(ELF_GetSymRecord(small.get(), 4)->size, 8u);
    EXPECT_EQ(ELF_GetSymRecord(small.get(), 7)->size, 8u);
    ASSERT_EQ(large->funcIndexCount, small->funcIndexCount);
    for (U32 k = 0; k < small->funcIndexCount; ++k)
        EXPECT_EQ(ELF_FuncIndexToSym(large.get(), k), ELF_FuncIndexToSym(small.get(), k)) << k;
    // The two symbols of type 4, f.c and g.c, are the file symbols.
    ASSERT_EQ(large->fileSymIndexCount, 2u);
    ASSERT_EQ(small->fileSymIndexCount, 2u);
    for (U32 i = 1; i <= Kept; ++i)
        EXPECT_EQ(ELF_FindFileSymPos(large.get(), i), ELF_FindFileSymPos(small.get(), i)) << i;
    // One address below the first function, one at its start, one inside b and one after the end
    // of both functions.
    for (const U64 address : {U64(0x0FFF), U64(0x1000), U64(0x1014), U64(0x1030)})
        EXPECT_EQ(ELF_FindFuncPos(large.get(), address), ELF_FindFuncPos(small.get(), address)) << address;
}

// A derived size may be at most 10000000 bytes. The two gaps sit on either side of that limit: the
// first is accepted, and the second leaves the size at 0 and reports it.
TEST(ElfReader, SizeSanityLimit)
{
    static QList<QByteArray> infos;
    ELF_SetErrorSink([](const ELF_ERROR_REPORT* r) {
        // Reports with code 0 are messages and not errors, so an error does not end up in this
        // list.
        if (r->code == 0)
            infos.append(r->message);
    });
    for (U64 gap : {U64(10000000), U64(10000001)}) {
        TestElfBuilder b;
        // The section is 0x2000000 bytes long, about 33.5 million, so both symbols lie inside it
        // and only the limit decides. It has type 8 and takes no room in the file.
        TestElfSection big{".big", 8, 3, 0x20000000, {}, 0x2000000};
        b.sections.append(big);
        const U16 s = TestElfBuilder::sectionIndex(0);
        b.symbols = {{"first", 0x20000000, 0, 1, 1, s}, {"second", 0x20000000 + gap, 4, 1, 1, s}};
        infos.clear();
        ElfPtr file = openElf(TestElfBuilder::write(b.build(), QStringLiteral("sanity.elf")));
        ASSERT_TRUE(file);
        if (gap == 10000000) {
            EXPECT_EQ(ELF_GetSymRecord(file.get(), 1)->size, gap);
            EXPECT_TRUE(infos.isEmpty());
        } else {
            EXPECT_EQ(ELF_GetSymRecord(file.get(), 1)->size, 0u);
            EXPECT_EQ(infos, QList<QByteArray>{"Symbol at address 20000000: did not pass allocation size sanity check"});
        }
    }
    ELF_SetErrorSink(nullptr);
}

// Checks the answer each query gives when it has none. These differ from query to query, and
// callers depend on the exact values.
TEST(ElfReader, QueriesAnswerNoneForBadHandlesAndIndexes)
{
    TestElfBuilder b;
    b.wide = true;
    // Starts 255 bytes below the highest address but holds 512 bytes, so its end would wrap around
    // to low addresses.
    b.sections.append({".top", 1, 2, ~U64(0) - 0xFF, QByteArray(0x200, '\0')});
    b.sections.append({".bss", 8, 3, 0x1000, {}, 0x100});
    // 32 bytes with an entry size of 16 make two relocation entries, so index 1 is the last valid
    // one.
    b.sections.append({".rel.text", 9, 0, 0, QByteArray(32, '\x01'), 0, 16});
    ElfPtr file = openElf(TestElfBuilder::write(b.build(), QStringLiteral("queries.elf")));
    ASSERT_TRUE(file);
    EXPECT_EQ(ELF_GetSectionSize(file.get(), 1), 255u); // clipped at the top of the address space
    EXPECT_EQ(ELF_GetSectionData(file.get(), 2), nullptr); // no bytes in the file
    ElfRelocEntry e{};
    EXPECT_EQ(ELF_GetRelocEntry(file.get(), 3, 1, &e), 0);
    EXPECT_EQ(e.offset, 0x0101010101010101u);
    // A 64-bit entry packs the symbol into the upper half of its info word and the type into the
    // lower half; with all bytes 1, each half is 0x01010101.
    EXPECT_EQ(e.symbol, 0x01010101u);
    EXPECT_EQ(e.type, 0x01010101u);
    EXPECT_EQ(ELF_GetRelocEntry(file.get(), 3, 2, &e), -1); // n equal to the entry count

    // A file object that ELF_Open did not produce; queries must answer none for it.
    ElfFile stranger;
    EXPECT_EQ(ELF_GetNumSections(&stranger), 0u);
    EXPECT_EQ(ELF_GetSectionAddr(file.get(), 99), ~U64(0));
    // Bindings have four bits, 0 to 15, so 16 cannot be confused with a real one.
    EXPECT_EQ(ELF_GetSymBindByIndex(file.get(), 99), 16u);
    EXPECT_EQ(ELF_GetEntryPoint(nullptr), ~U64(0));
    // Neither 0 nor 1, the answers for the two byte orders.
    EXPECT_EQ(ELF_GetEndianness(nullptr), 2);
    // The top 12 bits of a symbol handle carry a fixed tag, so a handle is nonzero even for symbol
    // 0, and 0 is free to mean no handle.
    EXPECT_EQ(ELF_MakeSymHandle(file.get(), 0) >> 52, 0xB23u);
    EXPECT_EQ(ELF_MakeSymHandle(file.get(), 99), 0u);
    EXPECT_FALSE(ELF_IsFileReady(&stranger));
    EXPECT_TRUE(ELF_IsFileReady(file.get()));
}

// The data of a segment begins at the first allocated section in its range and not at the segment
// start.
TEST(ElfReader, SegmentDataSkipsToFirstAllocatedSection)
{
    TestElfBuilder b;
    QByteArray bytes(0x200, '\0');
    // Each byte holds the low eight bits of its own offset, so byte 0x110 holds 0x10.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    b.sections.append({".seg", 1, 0, 0x8000, bytes});             // not allocated
    b.sections.append({".text", 1, 6, 0x8100, QByteArray(0x10, 'x')}); // inside the segment's range
    b.segments.append({1, 5, 0x8000, 0x8000, 0});
    ElfPtr file = openElf(TestElfBuilder::write(b.build(), QStringLiteral("segoff.elf")));
    ASSERT_TRUE(file);
    // .text at 0x8100 is the first section with the allocate flag, 0x100 above the segment start;
    // .seg has no flags and does not count.
    EXPECT_EQ(ELF_GetSegmentDataOffset(file.get(), 0), 0x100u);
    const U8* data = ELF_GetSegmentData(file.get(), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0x10], 0x10);
}
