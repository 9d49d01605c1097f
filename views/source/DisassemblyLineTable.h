#pragma once
// The disassembly view's model: one contiguous address range as lines.
// Each instruction line may follow label lines (symbol names at its address)
// and source lines (the statements that begin there); together they form
// the address's group, the instruction line last. Instruction lines hold no
// text: it comes from the code-analysis cache when drawn.
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QTypeInfo>
#include <QVector>

// A colour code up to this value names an application colour; a larger one
// is a colour value with alpha (0xAARRGGBB).
constexpr I32 DASM_LAST_APP_COLOR_CODE = 40;
// At most this many instructions are decoded and held at a time.
constexpr int DASM_MAX_TABLE_INSTRUCTIONS = 10000;

struct DisassemblyLine {
    QString text;
    I32 textColor = 0;
    I32 backColor = 0; // 0: the window's default background
    U64 address = ~U64(0);
};
// A table grows to hundreds of thousands of lines while paging through a
// large image: its growth moves the lines' bytes instead of copying each.
Q_DECLARE_TYPEINFO(DisassemblyLine, Q_RELOCATABLE_TYPE);

struct DisassemblyLineTable {
    U64 start = 0;
    U64 size = 0;
    QVector<DisassemblyLine> lines;
};

// What the extra lines of an address show; read from the preferences by
// default.
struct DisassemblyExtras {
    bool labels = true;
    bool source = true;
};
DisassemblyExtras CurrentDisassemblyExtras();

// The analysis address buffer the decoder fills, all ones before each
// decode.
QVector<U64>& DisassemblyAddressBuffer();
void ResetDisassemblyAddressBuffer();

QList<DisassemblyLine> BuildExtraLines(U64 address);
QList<DisassemblyLine> BuildAddressLines(U64 address, bool withExtras);
// Lines for the buffered addresses that lie in [start, end).
DisassemblyLineTable BuildLineTable(U64 start, U64 end, bool withExtras);
DisassemblyLineTable MergeLineTables(const DisassemblyLineTable& first, const DisassemblyLineTable& second);
void RemoveLinesFrom(DisassemblyLineTable& table, U64 address);
// MergeLineTables(first, second) into first, without copying first's lines.
void AppendLineTable(DisassemblyLineTable& first, DisassemblyLineTable&& second);

// The colour of a line's colour code.
class QColor;
QColor DisassemblyLineColor(I32 code);
I32 DisassemblyColorCode(const QColor& colour);
