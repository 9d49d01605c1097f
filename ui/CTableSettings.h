#pragma once
// The settings of a tree or table window that its model and delegate show:
// per-column flags, editability, change highlighting and fitted widths, the
// window's display format, and the window state the model's item flags and
// keys depend on. The window owns and sets them (its update cycle keeps
// itemsActive and the options current); the model and the delegate only
// read them, so neither reaches back into the window or the target.
#include "foundation/Types.h"
#include "ui/ItemDataRoles.h"

#include <QFont>
#include <QMap>
#include <QSize>

class CTableSettings {
public:
    // COLUMN_TEXT for a column without flags of its own.
    COLUMN_FLAGS ColumnFlags(int column) const;
    // Value columns are text columns too; hexadecimal, decimal, binary and
    // floating-point columns are numeric.
    void SetColumnFlags(int column, COLUMN_FLAGS flags);
    bool IsColumnEditable(int column) const;
    void SetColumnEditable(int column, bool editable);
    bool IsColumnChangeHighlighted(int column) const;
    void SetColumnChangeHighlighted(int column, bool on);
    // The column's own base (16, 10, 2), else the window's format.
    U8 ColumnDisplayFormat(int column) const;
    // Names in the item name font, values and numbers in the value font.
    QFont ColumnFont(int column) const;
    // 0 until the column was fitted to its contents.
    int FittedWidth(int column) const;
    void SetFittedWidth(int column, int width);
    void ClearFittedWidths();
    QSize HeaderSizeHint(int column) const;
    // The fitted width and the row height; invalid for an unfitted column.
    QVariant ItemSizeHint(int column) const;
    void Clear();

    // The window's display format, used by columns without a base.
    U8 windowFormat = 0;
    int rowHeight = 0;
    // Items can be edited and are not shown inactive: the window is active,
    // or refreshes while the target runs and memory can be read meanwhile.
    bool itemsActive = true;
    // Top-level rows of equal text get keys of their own.
    bool distinctTopLevelKeys = false;
    // The last row is the entry row, editable in every column.
    bool entryRow = false;

private:
    QMap<int, COLUMN_FLAGS> columnFlags;
    QMap<int, bool> editableColumns;
    QMap<int, bool> changeHighlightColumns;
    QMap<int, int> fittedWidths;
};
