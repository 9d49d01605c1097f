/*
 * Reads a whole 32-bit ELF file into memory and picks out what the tests look up later. Load
 * checks the header, then walks the program headers, the section headers and last the symbol
 * tables, which need the section list to find their names. Number reads are bounds-checked and
 * give 0 outside the file. Load appends to the lists, so an object should be loaded only once.
 */
#include "tests/platform/core/ElfImage.h"

#include <QFile>

bool ElfImage::InFile(qsizetype offset, qsizetype size) const
{
    // Comparing size with the space left, not offset + size with the total, avoids an overflowing
    // sum.
    return offset >= 0 && size >= 0 && offset <= data_.size() && size <= data_.size() - offset;
}

uint16_t ElfImage::U16(qsizetype o) const
{
    if (!InFile(o, 2))
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(data_.constData() + o);
    return big_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
}

uint32_t ElfImage::U32(qsizetype o) const
{
    if (!InFile(o, 4))
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(data_.constData() + o);
    // The top byte is made unsigned first, since 0x80 or more shifted by 24 does not fit an int.
    return big_ ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                : (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

bool ElfImage::Load(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = "cannot open " + path;
        return false;
    }
    data_ = f.readAll();
    // The literal is split because E is a hex digit and would join the escape before it. 52 is the
    // size of a 32-bit ELF header.
    if (data_.size() < 52 || !data_.startsWith("\x7F" "ELF") || data_[4] != 1) {
        error_ = "not a 32-bit ELF file";
        return false;
    }
    // Must be set before the first U16 or U32, which take the byte order from it.
    big_ = data_[5] == 2;
    machine_ = U16(18);
    entry_ = U32(24);
    const uint32_t phoff = U32(28), shoff = U32(32);
    const uint16_t phentsize = U16(42), phnum = U16(44), shentsize = U16(46), shnum = U16(48), shstrndx = U16(50);
    for (uint16_t i = 0; i < phnum; ++i) {
        const qsizetype ph = qsizetype(phoff) + qsizetype(i) * phentsize;
        if (!InFile(ph, 32) || U32(ph) != 1 /* PT_LOAD */)
            continue;
        const uint32_t offset = U32(ph + 4), vaddr = U32(ph + 8), paddr = U32(ph + 12), filesz = U32(ph + 16);
        // A segment with no bytes in the file, such as pure .bss, is left out.
        if (filesz && InFile(offset, filesz))
            segments_.push_back({vaddr, paddr, data_.mid(offset, filesz)});
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        const qsizetype sh = qsizetype(shoff) + qsizetype(i) * shentsize;
        // Stops instead of skipping, so that positions in sections_ stay equal to the section
        // numbers in shstrndx and link.
        if (!InFile(sh, 40))
            break;
        sections_.push_back({QString(), U32(sh + 4), U32(sh + 12), U32(sh + 16), U32(sh + 20), U32(sh + 24)});
        sections_.back().name = QString::number(U32(sh)); // resolved below
    }
    auto stringAt = [&](const SectionInfo& table, uint32_t index) {
        const qsizetype o = qsizetype(table.offset) + index;
        if (index >= table.size || !InFile(o, 1))
            return QString();
        const qsizetype end = data_.indexOf('\0', o);
        return end < 0 ? QString() : QString::fromLatin1(data_.constData() + o, end - o);
    };
    if (shstrndx < sections_.size()) {
        const SectionInfo names = sections_[shstrndx];
        for (SectionInfo& s : sections_)
            s.name = stringAt(names, s.name.toUInt());
    }
    for (const SectionInfo& s : sections_) {
        if (s.type != 2 /* SHT_SYMTAB */ || s.link >= uint32_t(sections_.size()))
            continue;
        const SectionInfo strtab = sections_[s.link];
        // Entries are 16 bytes long, and the first is the reserved null symbol.
        for (uint64_t o = 16; o + 16 <= s.size; o += 16) {
            const qsizetype e = qsizetype(s.offset + o);
            if (!InFile(e, 16))
                break;
            // The low four bits are the symbol type: 0x12, a global function, gives 2.
            const uint8_t info = uint8_t(data_[e + 12]);
            symbols_.push_back({stringAt(strtab, U32(e)), U32(e + 4), U32(e + 8), (info & 0xF) == 2});
        }
    }
    return true;
}

bool ElfImage::Section(const QString& name, uint64_t* address, uint64_t* size) const
{
    for (const SectionInfo& s : sections_) {
        if (s.name == name) {
            *address = s.address;
            *size = s.size;
            return true;
        }
    }
    return false;
}

QByteArray ElfImage::Bytes(uint64_t address, uint32_t length) const
{
    // The range must lie within one segment; a range that crosses into the next gives an empty
    // result.
    for (const Segment& s : segments_) {
        if (address >= s.address && address - s.address + length <= uint64_t(s.bytes.size()))
            return s.bytes.mid(qsizetype(address - s.address), length);
    }
    return {};
}
