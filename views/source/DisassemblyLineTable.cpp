// Building, merging and cutting disassembly line tables.
#include "views/source/DisassemblyLineTable.h"

#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/SrcLoc.h"
#include "foundation/SysVars.h"
#include "target/CoreModule.h"
#include "ui/AppColors.h"

#include <QColor>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// The line of a location's text, trimmed; asks the source documents without
// opening first, then with opening allowed.
QString SourceLineText(const CSrcLoc& loc)
{
    // Points at the returned text instead of copying a whole source file to extract one line.
    const QString* text = &loc.GetFileText(false);
    if (text->isEmpty())
        text = &loc.GetFileText(true);
    if (text->isEmpty() || loc.line == 0)
        return {};
    qsizetype from = 0;
    for (U32 n = 1; n < loc.line; ++n) {
        from = text->indexOf(QLatin1Char('\n'), from);
        if (from < 0)
            return {};
        ++from;
    }
    qsizetype to = text->indexOf(QLatin1Char('\n'), from);
    // The last line may lack a closing line break and then runs to the end of the text.
    if (to < 0)
        to = text->size();
    return text->mid(from, to - from).trimmed();
}

QString FileNameOf(const QString& path)
{
    // Accepts both separators, whichever comes last. With none, cut is -1 and the whole path is
    // returned; "/a/b.c" has its cut at 2 and gives "b.c".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

// Takes the lines over and leaves other empty. An empty target just swaps the storage, which
// avoids moving line by line.
void DisassemblyLines::append(DisassemblyLines&& other)
{
    if (m_lines.empty()) {
        m_lines.swap(other.m_lines);
        return;
    }
    m_lines.insert(m_lines.end(), std::make_move_iterator(other.m_lines.begin()),
                   std::make_move_iterator(other.m_lines.end()));
    other.m_lines.clear();
}

// Moves only the first count lines of other, with count clamped to its size. The remaining lines
// are discarded, so other ends up empty in either case.
void DisassemblyLines::prepend(DisassemblyLines&& other, qsizetype count)
{
    count = std::clamp<qsizetype>(count, 0, other.size());
    const auto stop = other.m_lines.begin() + count;
    m_lines.insert(m_lines.begin(), std::make_move_iterator(other.m_lines.begin()), std::make_move_iterator(stop));
    other.m_lines.clear();
}

DisassemblyExtras CurrentDisassemblyExtras()
{
    return {SysVarIsOn(PREF_SHOW_ASM_LABELS), SysVarIsOn(PREF_SHOW_ASM_SOURCE)};
}

// One table shared by all callers, who get a reference and work on the same entries. All ones
// marks an unused entry, and BuildLineTable stops at the first one.
QVector<U64>& DisassemblyAddressBuffer()
{
    static QVector<U64> buffer(DASM_MAX_TABLE_INSTRUCTIONS, U64_ALL_ONES);
    return buffer;
}

void ResetDisassemblyAddressBuffer()
{
    DisassemblyAddressBuffer().fill(U64_ALL_ONES);
}

// One number carries two kinds of color: small non-negative codes index the application colors,
// anything else is a packed ARGB value. Opaque colors have the top bit set and are negative as
// I32, so they cannot be mistaken for an index; opaque black is -16777216.
QColor DisassemblyLineColor(I32 code)
{
    if (code >= 0 && code <= DASM_LAST_APP_COLOR_CODE)
        return GetApplicationColor(code);
    return QColor::fromRgba(static_cast<QRgb>(code));
}

I32 DisassemblyColorCode(const QColor& colour)
{
    return static_cast<I32>(colour.rgba());
}

// Builds the lines shown above an instruction, labels first and then source lines. Each carries
// the instruction's address, so cutting a table by address removes them together with the
// instruction.
QList<DisassemblyLine> BuildExtraLines(U64 address)
{
    QList<DisassemblyLine> lines;
    const DisassemblyExtras extras = CurrentDisassemblyExtras();
    if (extras.labels) {
        // Several symbols can share an address and a name; each name is shown once.
        QStringList taken;
        const bool light = GetBaseColor().value() > 100;
        DisassemblyLine label;
        label.address = address;
        if (light) {
            label.textColor = DisassemblyColorCode(
                ShiftColorLightness(GetApplicationColor(COLOR_ASM_LABEL_BACKG), 200));
            label.backColor = COLOR_ASM_LABEL_BACKG;
        } else {
            label.textColor = DisassemblyColorCode(ShiftColorLightness(GetTextColor(true), 100));
            label.backColor = DisassemblyColorCode(ShiftColorLightness(GetBaseColor(), 15));
        }
        for (const ELF_SYM_HANDLE h : FindSymbolsByAddr(address, false, false, true)) {
            QString name;
            bool untypedLocal = false;
            {
                QMutexLocker lock(&SymbolLayerMutex);
                // In ELF, type 0 with binding 0 is an untyped local symbol, the form Arm mapping
                // symbols have. Its text is looked up by address instead of by display name.
                untypedLocal = ELF_GetSymTag(h) == 0 && ELF_GetSymBinding(h) == 0;
            }
            name = untypedLocal ? GetMappingSymbolText(address, true) : GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN);
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || taken.contains(name))
                continue;
            taken.append(name);
            label.text = name;
            lines.append(label);
        }
    }
    if (extras.source) {
        const I64 item = Core::FindDataItem(address);
        U8 kind = 0;
        // An address inside a data item of this kind gets no source lines. A negative index means
        // no item was found, and the item is then not queried.
        const bool dataItem = item >= 0 && Core::GetDataItem(static_cast<U32>(item), nullptr, &kind, nullptr)
            && kind == 1;
        if (!dataItem && IsLineStartAddr(address)) {
            const QList<CSrcLoc> locs = GetSourceLocsAtAddr(address);
            const I32 textColor = DisassemblyColorCode(ShiftColorLightness(GetTextColor(true), 100));
            const I32 backColor =
                DisassemblyColorCode(ShiftColorLightness(GetApplicationColor(COLOR_ASM_BACKG), 15));
            for (const CSrcLoc& loc : locs) {
                if (loc.line == 0)
                    continue;
                QString text = SourceLineText(loc);
                if (text.isEmpty()) {
                    QString path = loc.GetFilePath();
                    if (path.isEmpty())
                        path = GetSourceFilePath(loc.fileId);
                    text = FileNameOf(path) + QStringLiteral(" , ") + QStringLiteral("Line ")
                        + QString::number(loc.line);
                }
                if (!text.isEmpty())
                    lines.append({text, textColor, backColor, address});
            }
        }
    }
    return lines;
}

QList<DisassemblyLine> BuildAddressLines(U64 address, bool withExtras)
{
    QList<DisassemblyLine> lines;
    if (withExtras)
        lines = BuildExtraLines(address);
    // The address line comes last, below its labels and source lines, and is present even without
    // extras.
    lines.append({QString(), DisassemblyColorCode(GetTextColor(true)), 0, address});
    return lines;
}

// Builds the table from the addresses already in the shared buffer, so the buffer must be filled
// for this range beforehand.
DisassemblyLineTable BuildLineTable(U64 start, U64 end, bool withExtras)
{
    DisassemblyLineTable table;
    if (start >= end)
        return table;
    const QVector<U64>& buffer = DisassemblyAddressBuffer();
    const int count = std::min<int>(int(buffer.size()), DASM_MAX_TABLE_INSTRUCTIONS);
    for (int i = 0; i < count; ++i) {
        const U64 a = buffer[i];
        // Also ends at an unused entry, because all ones is never below end.
        if (a < start || a >= end)
            break;
        table.lines.append(BuildAddressLines(a, withExtras));
    }
    if (table.lines.isEmpty())
        return {};
    table.start = table.lines.first().address;
    const U64 last = table.lines.last().address;
    // The table ends behind its last instruction, not at the requested end. With start 0x1000 and
    // a 2-byte instruction last at 0x1004, stop is 0x1006 and size 6. The minimum length covers an
    // item size of 0, and stop saturates at all ones instead of wrapping.
    const U64 len = std::max<U64>(Core::GetMinInstLength(), Core::GetItemSize(last));
    const U64 stop = last > U64_ALL_ONES - len ? U64_ALL_ONES : last + len;
    table.size = stop > table.start ? stop - table.start : 0;
    return table;
}

DisassemblyLineTable MergeLineTables(const DisassemblyLineTable& first, const DisassemblyLineTable& second)
{
    if (first.lines.isEmpty())
        return second;
    if (second.lines.isEmpty())
        return first;
    DisassemblyLineTable merged = first;
    // Both inputs are const, so copies are merged; where they overlap, the lines of second win.
    AppendLineTable(merged, DisassemblyLineTable(second));
    return merged;
}

// Cuts from the back and so relies on ascending addresses. Start and size stay unchanged; the
// caller has to adjust them.
void RemoveLinesFrom(DisassemblyLineTable& table, U64 address)
{
    while (!table.lines.isEmpty() && table.lines.last().address >= address)
        table.lines.removeLast();
}

void AppendLineTable(DisassemblyLineTable& first, DisassemblyLineTable&& second)
{
    if (second.lines.isEmpty())
        return;
    if (first.lines.isEmpty()) {
        first = std::move(second);
        return;
    }
    // Dropping the overlap first keeps addresses ascending without duplicates. If first starts at
    // 0x1000 and second covers 0x10 bytes from 0x1008, lines from 0x1008 on come from second and
    // the new size is 0x18.
    RemoveLinesFrom(first, second.lines.first().address);
    first.lines.append(std::move(second.lines));
    const U64 end = second.size > U64_ALL_ONES - second.start ? U64_ALL_ONES : second.start + second.size;
    first.size = end > first.start ? end - first.start : 0;
}

// The counterpart of AppendLineTable that grows second at its front; second again wins where the
// two overlap.
void PrependLineTable(DisassemblyLineTable&& first, DisassemblyLineTable& second)
{
    if (first.lines.isEmpty())
        return;
    if (second.lines.isEmpty()) {
        second = std::move(first);
        return;
    }
    // First's lines before second's first address, as a merge keeps them.
    const U64 cut = second.lines.first().address;
    qsizetype keep = 0;
    while (keep < first.lines.size() && first.lines[keep].address < cut)
        ++keep;
    second.lines.prepend(std::move(first.lines), keep);
    // The end has to be computed before second.start is overwritten, since it depends on the old
    // start.
    const U64 end = second.size > U64_ALL_ONES - second.start ? U64_ALL_ONES : second.start + second.size;
    second.start = first.start;
    second.size = end > first.start ? end - first.start : 0;
}
