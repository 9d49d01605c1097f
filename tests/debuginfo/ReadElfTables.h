#pragma once
// The section, segment and symbol tables as readelf prints them, for
// comparison with what the reader normalised.
#include "foundation/Types.h"

#include <QList>
#include <QString>

struct ReadElfSection {
    int index = 0;
    QString name;
    QString type;
    U64 address = 0;
    U64 offset = 0;
    U64 size = 0;
    U64 entsize = 0;
    QString flags;
    U32 link = 0;
    U32 info = 0;
    U64 align = 0;
};

struct ReadElfSegment {
    QString type;
    U64 offset = 0;
    U64 vaddr = 0;
    U64 paddr = 0;
    U64 filesz = 0;
    U64 memsz = 0;
    QString flags;
    U64 align = 0;
};

struct ReadElfSymbol {
    U64 value = 0;
    U64 size = 0;
    QString type;
    QString bind;
    QString ndx;
    QString name;
};

QList<ReadElfSection> ReadElfSections(const QString& path);
QList<ReadElfSegment> ReadElfSegments(const QString& path);
// Every symbol table in file order, as readelf -sW lists them.
QList<ReadElfSymbol> ReadElfSymbols(const QString& path);

// The numeric codes of readelf's names; -1 for a name not in the tables.
I64 SectionTypeCode(const QString& name);
I64 SegmentTypeCode(const QString& name);
int SymbolTypeCode(const QString& name);
int SymbolBindCode(const QString& name);
