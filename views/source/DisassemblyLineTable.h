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

#include <deque>
#include <utility>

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
Q_DECLARE_TYPEINFO(DisassemblyLine, Q_RELOCATABLE_TYPE);

// A table's lines, kept in small blocks. A table grows to hundreds of
// thousands of lines while paging through a large image, at either end: one
// contiguous array would copy every line into fresh memory at each doubling,
// megabytes in one step of the user-interface thread. Lines never move once
// in, and adding at either end costs only the lines added.
class DisassemblyLines {
public:
    using Store = std::deque<DisassemblyLine>;
    using const_iterator = Store::const_iterator;

    qsizetype size() const { return qsizetype(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    const DisassemblyLine& operator[](qsizetype i) const { return m_lines[size_t(i)]; }
    DisassemblyLine& operator[](qsizetype i) { return m_lines[size_t(i)]; }
    const DisassemblyLine& first() const { return m_lines.front(); }
    const DisassemblyLine& last() const { return m_lines.back(); }
    const_iterator begin() const { return m_lines.begin(); }
    const_iterator end() const { return m_lines.end(); }

    void append(const DisassemblyLine& line) { m_lines.push_back(line); }
    void append(DisassemblyLine&& line) { m_lines.push_back(std::move(line)); }
    void append(const QList<DisassemblyLine>& lines) { m_lines.insert(m_lines.end(), lines.begin(), lines.end()); }
    // Moves the other's lines in after these.
    void append(DisassemblyLines&& other);
    // Moves lines [0, count) of the other in before these.
    void prepend(DisassemblyLines&& other, qsizetype count);
    void removeLast() { m_lines.pop_back(); }
    void clear() { m_lines.clear(); }

private:
    Store m_lines;
};

struct DisassemblyLineTable {
    U64 start = 0;
    U64 size = 0;
    DisassemblyLines lines;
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
// MergeLineTables(first, second) into second, without copying second's
// lines.
void PrependLineTable(DisassemblyLineTable&& first, DisassemblyLineTable& second);

// The colour of a line's colour code.
class QColor;
QColor DisassemblyLineColor(I32 code);
I32 DisassemblyColorCode(const QColor& colour);
