#pragma once
// The item data roles and column flags shared by every model, proxy, view,
// delegate and window of the tree and table windows: one meaning per number.
#include <Qt>

enum ItemDataRole : int {
    ValueRole = Qt::UserRole + 1,           // 33: the value as a number (64-bit integer or double)
    SecondaryValueRole = Qt::UserRole + 2,  // 34: second sort key for equal doubles
    PreviousValueRole = Qt::UserRole + 3,   // 35: value seen at the previous update (stored)
    ChangeMarkRole = Qt::UserRole + 4,      // 36: 1 changed now, 2-3 older, 4+ unchanged (stored)
    RegularRowRole = Qt::UserRole + 5,      // 37: false for a special row sorted last
    ItemKeyRole = Qt::UserRole + 6,         // 38: the item key
    EntryRowRole = Qt::UserRole + 8,        // 40: the trailing row for typing a new entry
    ToolTipTitleColumnRole = Qt::UserRole + 10, // 42: column whose text titles the tool tip
    ToolTipExcludeRole = Qt::UserRole + 11, // 43: > 0 leaves the cell out of the tool tip
    ResizeOnExpandRole = Qt::UserRole + 12, // 44
    ResizeOnCollapseRole = Qt::UserRole + 13, // 45
    ColumnFlagsRole = Qt::UserRole + 14,    // 46: header only
    DisplayFormatRole = Qt::UserRole + 15,  // 47: item (stored) or column (header)
    ItemKindRole = Qt::UserRole + 16,       // 48
    UpdateStateRole = Qt::UserRole + 17,    // 49: 0/absent outdated, 2 requested, 1 current (stored)
    RefreshRateRole = Qt::UserRole + 18,    // 50: stored, inherited from the parent
    MemZoneRole = Qt::UserRole + 19,        // 51: stored, inherited from the parent
    KeyTextRole = Qt::UserRole + 20,        // 52: identifies the item among its siblings
    ExpandedRole = Qt::UserRole + 21,       // 53: stored
    TimeRowRole = Qt::UserRole + 22,        // 54
    ExportTextRole = Qt::UserRole + 23,     // 55
    BranchIconRole = Qt::UserRole + 24,     // 56: pixmap drawn in place of the expand box
    AddressRole = Qt::UserRole + 25,        // 57
    InactiveRole = Qt::UserRole + 1000,     // 1032: the item's flags hold 0x408
};

// Update states (UpdateStateRole).
enum : int { ITEM_DATA_OUTDATED = 0, ITEM_DATA_CURRENT = 1, ITEM_DATA_REQUESTED = 2 };

// Per-column flags of the tree and table windows (header role 46). A column
// without flags counts as a text column.
using COLUMN_FLAGS = unsigned char;
enum : COLUMN_FLAGS {
    COLUMN_TEXT = 1,
    COLUMN_VALUE = 2,   // stored together with COLUMN_TEXT
    COLUMN_NUMERIC = 4,
    COLUMN_HEX = 8,     // each of 8 to 64 is stored together with COLUMN_NUMERIC
    COLUMN_DEC = 16,
    COLUMN_BIN = 32,
    COLUMN_FLOAT = 64,
};

// The flag bits that mark an item as inactive (InactiveRole).
constexpr int ITEM_INACTIVE_FLAGS = 0x408;
