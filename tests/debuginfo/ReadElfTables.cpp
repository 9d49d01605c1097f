/*
 * Runs readelf on a file and turns its wide listings into records, one regular expression per
 * table. A line that does not match is skipped silently, which drops headings and blank lines but
 * would also drop a row in an unexpected layout. Types and bindings stay as the printed text; the
 * code lookups at the end turn them into ELF numbers separately.
 */
#include "ReadElfTables.h"

#include "tests/support/TestSupport.h"

#include <QHash>
#include <QRegularExpression>

namespace {
// Text that does not parse gives 0, since no success flag is requested.
U64 hex(const QString& text)
{
    QString t = text;
    if (t.startsWith(QLatin1String("0x")))
        t = t.mid(2);
    return t.toULongLong(nullptr, 16);
}

// For columns that mix bases: "64" gives 64, while "0x186a0" gives 100000.
U64 number(const QString& text)
{
    return text.startsWith(QLatin1String("0x")) ? hex(text) : text.toULongLong(nullptr, 10);
}

QStringList readelf(const QString& option, const QString& path)
{
    return qtest_support::runTool(QStringLiteral("readelf"), {option, path}).split(QLatin1Char('\n'));
}
} // namespace

QList<ReadElfSection> ReadElfSections(const QString& path)
{
    // The name is matched lazily and may be empty, as for section 0; the flags may be empty too.
    // The address takes 8 to 16 digits, so both 32-bit and 64-bit files match.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*\[\s*(\d+)\]\s(.*?)\s+(\S+)\s+([0-9a-f]{8,16})\s+([0-9a-f]{6,})\s+([0-9a-f]{6,})\s+([0-9a-f]{2,})\s+([A-Za-z]*)\s+(\d+)\s+(\d+)\s+(\d+)\s*$)"));
    QList<ReadElfSection> out;
    for (const QString& line : readelf(QStringLiteral("-SW"), path)) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        ReadElfSection s;
        s.index = m.captured(1).toInt();
        s.name = m.captured(2).trimmed();
        s.type = m.captured(3);
        s.address = hex(m.captured(4));
        s.offset = hex(m.captured(5));
        s.size = hex(m.captured(6));
        s.entsize = hex(m.captured(7));
        s.flags = m.captured(8);
        // Link, info and alignment are printed in decimal, unlike the columns before them: an
        // alignment of "16" is sixteen.
        s.link = m.captured(9).toUInt();
        s.info = m.captured(10).toUInt();
        s.align = m.captured(11).toULongLong();
        out.append(s);
    }
    return out;
}

QList<ReadElfSegment> ReadElfSegments(const QString& path)
{
    // Flags are three fixed columns with blanks for absent permissions, such as "R E", so a
    // non-space match would fail; the blanks stay in the result.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s+(\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.{3})\s+0x([0-9a-f]+)\s*$)"));
    QList<ReadElfSegment> out;
    for (const QString& line : readelf(QStringLiteral("-lW"), path)) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        ReadElfSegment s;
        s.type = m.captured(1);
        s.offset = hex(m.captured(2));
        s.vaddr = hex(m.captured(3));
        s.paddr = hex(m.captured(4));
        s.filesz = hex(m.captured(5));
        s.memsz = hex(m.captured(6));
        s.flags = m.captured(7);
        s.align = hex(m.captured(8));
        out.append(s);
    }
    return out;
}

QList<ReadElfSymbol> ReadElfSymbols(const QString& path)
{
    // The optional bracketed group skips extra notes printed between visibility and section index.
    // The name may be empty.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*\d+:\s+([0-9a-f]+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(?:\[[^\]]*\]\s+)?(\S+)\s?(.*)$)"));
    QList<ReadElfSymbol> out;
    for (const QString& line : readelf(QStringLiteral("-sW"), path)) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        ReadElfSymbol s;
        s.value = hex(m.captured(1));
        s.size = number(m.captured(2));
        s.type = m.captured(3);
        s.bind = m.captured(4);
        // Group 5, the visibility, is not kept. The index stays text because it can be a word such
        // as UND or ABS.
        s.ndx = m.captured(6);
        s.name = m.captured(7);
        out.append(s);
    }
    return out;
}

I64 SectionTypeCode(const QString& name)
{
    // Processor-specific codes overlap, so 0x70000003 has two names and a code cannot be mapped
    // back to one.
    static const QHash<QString, I64> codes = {
        {"NULL", 0}, {"PROGBITS", 1}, {"SYMTAB", 2}, {"STRTAB", 3}, {"RELA", 4},
        {"HASH", 5}, {"DYNAMIC", 6}, {"NOTE", 7}, {"NOBITS", 8}, {"REL", 9},
        {"DYNSYM", 11}, {"INIT_ARRAY", 14}, {"FINI_ARRAY", 15}, {"PREINIT_ARRAY", 16},
        {"GROUP", 17}, {"GNU_HASH", 0x6ffffff6}, {"VERDEF", 0x6ffffffd},
        {"VERNEED", 0x6ffffffe}, {"VERSYM", 0x6fffffff}, {"ARM_EXIDX", 0x70000001},
        {"ARM_ATTRIBUTES", 0x70000003}, {"RISCV_ATTRIBUTES", 0x70000003},
    };
    return codes.value(name, -1);
}

I64 SegmentTypeCode(const QString& name)
{
    // RISCV_ATTRIBUT is the name cut to fourteen characters; the full spelling would give -1.
    static const QHash<QString, I64> codes = {
        {"NULL", 0}, {"LOAD", 1}, {"DYNAMIC", 2}, {"INTERP", 3}, {"NOTE", 4}, {"PHDR", 6},
        {"TLS", 7}, {"GNU_EH_FRAME", 0x6474e550}, {"GNU_STACK", 0x6474e551},
        {"GNU_RELRO", 0x6474e552}, {"GNU_PROPERTY", 0x6474e553}, {"EXIDX", 0x70000001},
        {"ARM_EXIDX", 0x70000001}, {"RISCV_ATTRIBUT", 0x70000003},
    };
    return codes.value(name, -1);
}

int SymbolTypeCode(const QString& name)
{
    static const QHash<QString, int> codes = {
        {"NOTYPE", 0}, {"OBJECT", 1}, {"FUNC", 2}, {"SECTION", 3}, {"FILE", 4},
        {"COMMON", 5}, {"TLS", 6}, {"IFUNC", 10},
    };
    // The fallback is -1 because 0 is already NOTYPE.
    return codes.value(name, -1);
}

int SymbolBindCode(const QString& name)
{
    // Bindings are numbered apart from types: 10 is UNIQUE here but IFUNC there.
    static const QHash<QString, int> codes = {{"LOCAL", 0}, {"GLOBAL", 1}, {"WEAK", 2}, {"UNIQUE", 10}};
    return codes.value(name, -1);
}
