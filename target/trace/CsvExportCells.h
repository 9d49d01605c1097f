#pragma once
// Cells shared by the CSV exports of code: the address width, the kind text
// of the program's code or data marker at an address, the symbol that
// starts at an address, source line texts, and RFC 4180 quoting.
#include "debuginfo/SymbolHandle.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Twice the target's pointer size (8 when it is not known).
int ExportAddressDigits();
// The kind text of the marker item covering the address; empty when none.
QString ExportItemKindText(U64 address);
// A program symbol whose range starts at the address; 0 when none.
ELF_SYM_HANDLE ExportSymbolStartingAt(U64 address);
// Characters below 128 only.
QString ExportAscii7(const QString& text);
// The text in double quotes with every inner double quote doubled.
QString QuoteCsvField(const QString& text);

// Source line texts by file, each file split once.
class ExportSourceLines {
public:
    QString Line(const CSrcLoc& loc);

private:
    QHash<U32, QStringList> m_lines;
};
