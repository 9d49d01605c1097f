/*
 * Keeps per-column settings in maps keyed by column number, where a missing entry reads as a
 * default, so a column needs no setup before it is asked about. Flags are completed when they are
 * stored, and a column's display format and font are derived from them on each call.
 */
#include "ui/CTableSettings.h"

#include "foundation/ColorFontTables.h"
#include "ui/AppFonts.h"

#include <QVariant>

namespace {
// The width of a column that was never fitted.
constexpr int kUnfittedColumnWidth = 27;
} // namespace

COLUMN_FLAGS CTableSettings::ColumnFlags(int column) const
{
    return columnFlags.value(column, COLUMN_TEXT);
}

void CTableSettings::SetColumnFlags(int column, COLUMN_FLAGS flags)
{
    if (flags & COLUMN_VALUE)
        flags |= COLUMN_TEXT;
    if (flags & (COLUMN_HEX | COLUMN_DEC | COLUMN_BIN | COLUMN_FLOAT))
        flags |= COLUMN_NUMERIC;
    // Replaces the column's earlier flags rather than adding to them; COLUMN_HEX alone is stored
    // as COLUMN_HEX | COLUMN_NUMERIC.
    columnFlags.insert(column, flags);
}

bool CTableSettings::IsColumnEditable(int column) const
{
    return editableColumns.value(column, false);
}

void CTableSettings::SetColumnEditable(int column, bool editable)
{
    editableColumns.insert(column, editable);
}

bool CTableSettings::IsColumnChangeHighlighted(int column) const
{
    return changeHighlightColumns.value(column, false);
}

void CTableSettings::SetColumnChangeHighlighted(int column, bool on)
{
    changeHighlightColumns.insert(column, on);
}

U8 CTableSettings::ColumnDisplayFormat(int column) const
{
    const COLUMN_FLAGS flags = ColumnFlags(column);
    // With several base flags set, hexadecimal wins over decimal and decimal over binary.
    // COLUMN_FLOAT names no base, so such a column falls through to windowFormat.
    if (flags & COLUMN_HEX)
        return 16;
    if (flags & COLUMN_DEC)
        return 10;
    if (flags & COLUMN_BIN)
        return 2;
    return windowFormat;
}

QFont CTableSettings::ColumnFont(int column) const
{
    const COLUMN_FLAGS flags = ColumnFlags(column);
    // Value columns carry COLUMN_TEXT too, so the text flag alone would give them the name font.
    return GetApplicationFont((flags & COLUMN_TEXT) && !(flags & COLUMN_VALUE) ? FONT_ITEM_NAME : FONT_ITEM_VALUE);
}

int CTableSettings::FittedWidth(int column) const
{
    return fittedWidths.value(column, 0);
}

void CTableSettings::SetFittedWidth(int column, int width)
{
    fittedWidths.insert(column, width);
}

void CTableSettings::ClearFittedWidths()
{
    fittedWidths.clear();
}

QSize CTableSettings::HeaderSizeHint(int column) const
{
    return QSize(fittedWidths.value(column, kUnfittedColumnWidth), GetLineHeight(FONT_TABLE_HEADER));
}

QVariant CTableSettings::ItemSizeHint(int column) const
{
    const int width = FittedWidth(column);
    return width ? QVariant(QSize(width, rowHeight)) : QVariant();
}

// Empties the maps only; windowFormat, rowHeight and the three switches keep their values.
void CTableSettings::Clear()
{
    columnFlags.clear();
    editableColumns.clear();
    changeHighlightColumns.clear();
    fittedWidths.clear();
}
