#pragma once
// Writes small ELF executables for tests that need exact symbol and section
// layouts, in either class and byte order.
#include "foundation/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TestElfSection {
    QByteArray name;
    U32 type = 1; // PROGBITS
    U64 flags = 0;
    U64 address = 0;
    QByteArray data;
    U64 size = 0; // for no-bits sections; else data.size()
    U32 entsize = 0;
};

struct TestElfSymbol {
    QByteArray name;
    U64 value = 0;
    U64 size = 0;
    U8 type = 0;
    U8 bind = 0;
    U16 shndx = 0;
};

struct TestElfSegment {
    U32 type = 1;
    U32 flags = 5;
    U64 vaddr = 0;
    U64 paddr = 0;
    int section = -1; // the file bytes of sections[section]; -1 none
    U64 memsz = 0;
};

class TestElfBuilder {
public:
    bool wide = false;
    bool bigEndian = false;
    U16 type = 2;
    U16 machine = 40;
    U64 entry = 0;
    QList<TestElfSection> sections; // index 0 (null) is added by build()
    QList<TestElfSymbol> symbols;   // index 0 (null) is added by build()
    QList<TestElfSegment> segments;

    // Section index (as the file numbers it) of sections[i].
    static U16 sectionIndex(int i) { return static_cast<U16>(i + 1); }

    QByteArray build() const;
    // Writes the image to a file in a temporary folder; the path.
    static QString write(const QByteArray& image, const QString& name);
};
