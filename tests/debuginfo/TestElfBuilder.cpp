/*
 * Lays out an ELF image in memory and saves it as a file for tests to open. build() turns the
 * symbols into a symbol table and its strings, appends both to the caller's sections, and places
 * the section bytes behind a zeroed gap. The section header table follows, and the ELF and program
 * headers are written over the gap last, because they need offsets known only by then. Multi-byte
 * fields go through Writer, so byte order is decided in one place.
 */
#include "TestElfBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Appends integers to an array it refers to but does not own, so raw appends to the same array can
// be mixed with put(), as for the ELF header.
class Writer {
public:
    Writer(QByteArray& out, bool big) : m_out(out), m_big(big) {}
    void put(U64 value, int width)
    {
        for (int i = 0; i < width; ++i) {
            // put(0x1234, 2) shifts by 8 then 0 for big-endian, giving 12 34, and by 0 then 8 for
            // little-endian, giving 34 12. Bits above the width are dropped.
            const int shift = m_big ? (width - 1 - i) * 8 : i * 8;
            m_out.append(static_cast<char>((value >> shift) & 0xFF));
        }
    }

private:
    QByteArray& m_out;
    bool m_big;
};

// A size of 52 with to = 8 grows to 56; a size that is already a multiple gets no padding.
void align(QByteArray& out, int to)
{
    while (out.size() % to)
        out.append('\0');
}
} // namespace

QByteArray TestElfBuilder::build() const
{
    const int word = wide ? 8 : 4;
    QList<TestElfSection> all = sections;

    // .strtab and .symtab
    QByteArray strtab(1, '\0');
    QByteArray symtab;
    Writer sw(symtab, bigEndian);
    QList<TestElfSymbol> syms = symbols;
    syms.prepend(TestElfSymbol{});
    for (const TestElfSymbol& s : syms) {
        U32 nameOffset = 0;
        // An unnamed symbol keeps offset 0, the leading zero byte of the table, which reads as an
        // empty name.
        if (!s.name.isEmpty()) {
            nameOffset = static_cast<U32>(strtab.size());
            strtab.append(s.name);
            strtab.append('\0');
        }
        const U8 info = static_cast<U8>((s.bind << 4) | (s.type & 0xF));
        // The classes differ in field order as well as width: 24 bytes with value and size last,
        // or 16 bytes with both right after the name.
        if (wide) {
            sw.put(nameOffset, 4);
            sw.put(info, 1);
            sw.put(0, 1);
            sw.put(s.shndx, 2);
            sw.put(s.value, 8);
            sw.put(s.size, 8);
        } else {
            sw.put(nameOffset, 4);
            sw.put(s.value, 4);
            sw.put(s.size, 4);
            sw.put(info, 1);
            sw.put(0, 1);
            sw.put(s.shndx, 2);
        }
    }
    TestElfSection strSection{".strtab", 3, 0, 0, strtab, 0, 0};
    TestElfSection symSection{".symtab", 2, 0, 0, symtab, 0, static_cast<U32>(wide ? 24 : 16)};
    all.append(symSection);
    all.append(strSection);
    const int symIndex = all.size() - 1; // in all (file index = +1)
    const int strIndex = all.size();      // file index of .strtab

    QByteArray shstrtab(1, '\0');
    QList<U32> nameOffsets;
    for (const TestElfSection& s : all) {
        nameOffsets.append(static_cast<U32>(shstrtab.size()));
        shstrtab.append(s.name);
        shstrtab.append('\0');
    }
    // The table has to contain its own name before it is copied into its section.
    nameOffsets.append(static_cast<U32>(shstrtab.size()));
    shstrtab.append(".shstrtab");
    shstrtab.append('\0');
    all.append(TestElfSection{".shstrtab", 3, 0, 0, shstrtab, 0, 0});

    const int headerSize = wide ? 64 : 52;
    const int phentsize = wide ? 56 : 32;
    const int shentsize = wide ? 64 : 40;

    QByteArray out(headerSize + phentsize * segments.size(), '\0');
    QList<U64> offsets;
    for (const TestElfSection& s : all) {
        align(out, 8);
        offsets.append(static_cast<U64>(out.size()));
        // A no-bits section (type 8) gets an offset but adds no bytes, so the next section can
        // have the same offset.
        if (s.type != 8)
            out.append(s.data);
    }
    align(out, 8);
    const U64 shoff = static_cast<U64>(out.size());

    QByteArray sh;
    Writer w(sh, bigEndian);
    for (int i = 0; i < shentsize; ++i)
        sh.append('\0');
    for (int i = 0; i < all.size(); ++i) {
        const TestElfSection& s = all[i];
        const U64 size = s.type == 8 ? s.size : static_cast<U64>(s.data.size());
        w.put(nameOffsets[i], 4);
        w.put(s.type, 4);
        w.put(s.flags, word);
        w.put(s.address, word);
        w.put(offsets[i], word);
        w.put(size, word);
        w.put(i == symIndex ? static_cast<U32>(strIndex) : 0, 4);
        w.put(i == symIndex ? 1 : 0, 4);
        w.put(1, word);
        w.put(s.entsize, word);
    }
    out.append(sh);

    QByteArray head;
    Writer h(head, bigEndian);
    head.append("\x7F" "ELF", 4);
    head.append(static_cast<char>(wide ? 2 : 1));
    head.append(static_cast<char>(bigEndian ? 2 : 1));
    head.append('\1');
    head.append(QByteArray(9, '\0'));
    h.put(type, 2);
    h.put(machine, 2);
    h.put(1, 4);
    h.put(entry, word);
    h.put(segments.isEmpty() ? 0 : headerSize, word);
    h.put(shoff, word);
    h.put(0, 4);
    h.put(headerSize, 2);
    h.put(phentsize, 2);
    h.put(segments.size(), 2);
    h.put(shentsize, 2);
    h.put(all.size() + 1, 2);
    h.put(all.size(), 2); // .shstrtab is last
    for (const TestElfSegment& seg : segments) {
        const bool hasSection = seg.section >= 0 && seg.section < all.size();
        const U64 offset = hasSection ? offsets[seg.section] : 0;
        const U64 filesz = hasSection ? static_cast<U64>(all[seg.section].data.size()) : 0;
        // A memsz of 0 means as large as the file bytes, so a segment with extra zeroed memory
        // must set it.
        const U64 memsz = seg.memsz ? seg.memsz : filesz;
        h.put(seg.type, 4);
        if (wide) {
            h.put(seg.flags, 4);
            h.put(offset, 8);
            h.put(seg.vaddr, 8);
            h.put(seg.paddr, 8);
            h.put(filesz, 8);
            h.put(memsz, 8);
            h.put(4, 8);
        } else {
            h.put(offset, 4);
            h.put(seg.vaddr, 4);
            h.put(seg.paddr, 4);
            h.put(filesz, 4);
            h.put(memsz, 4);
            h.put(seg.flags, 4);
            h.put(4, 4);
        }
    }
    // head is exactly as long as the gap (64 + 56 = 120 bytes for one wide segment), so no section
    // moves and the offsets written above stay true.
    out.replace(0, head.size(), head);
    return out;
}

QString TestElfBuilder::write(const QByteArray& image, const QString& name)
{
    // Static, so the folder outlives the call and the returned paths stay usable until the process
    // ends. Writing the same name again replaces the earlier file.
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(image);
    return path;
}
