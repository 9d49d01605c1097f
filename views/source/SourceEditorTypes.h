#pragma once
// The records of the source editor: an edit event, the selection, one row
// (a source line or an instruction of an expanded line) and the shown
// document.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QRgb>
#include <QString>

#include <memory>
#include <vector>

// What an edit did to the line count.
struct EDIT_EVENT {
    enum : int { EDIT_LINES_UNCHANGED = 0, EDIT_LINES_INSERTED = 1, EDIT_LINES_REMOVED = 2 };
    int type = EDIT_LINES_UNCHANGED;
    int row = 0;   // where the change began
    int delta = 0; // new line count minus the old one
};
Q_DECLARE_METATYPE(EDIT_EVENT)

// Start is the anchor; it need not precede end. All -1: no selection.
struct EditorSelection {
    bool blockMode = false;
    int startColumn = -1;
    int startRow = -1;
    int endColumn = -1;
    int endRow = -1;
    bool IsEmpty() const
    {
        return startColumn < 0 || startRow < 0 || endColumn < 0 || endRow < 0
            || (startColumn == endColumn && startRow == endRow);
    }
    // Started (by a press or a key) though perhaps still empty.
    bool IsAnchored() const { return startColumn >= 0 && startRow >= 0 && endColumn >= 0 && endRow >= 0; }
    void Clear() { *this = EditorSelection(); }
};

// The normalised selection: in block mode lastRow is one past the block.
struct SelectionRect {
    int firstColumn = 0;
    int firstRow = 0;
    int lastColumn = 0;
    int lastRow = 0;
};
SelectionRect GetSelectionRect(const EditorSelection& selection);

struct FormatRange {
    int start = 0;
    int length = 0;
    QRgb color = 0;
};

struct SourceLine {
    bool isSourceLine = false;
    bool isExpanded = false;
    bool isAscii = true;
    int hasCode = 0; // -1 not asked yet
    int commentState = 0;
    int textStart = -1; // -1: no such row
    int textLength = 0;
    int indent = 0;     // -1 not computed
    int tabCount = 0;   // -1 not counted
    int ownerOffset = 0;
    int subLineCount = 0;
    int lineNumber = 0;
    int block = 0;
    U64 address = ~U64(0);
    U64 blockEnd = ~U64(0);
    QList<U64> instructionAddresses;
    QList<FormatRange> formatRanges;
};

struct EditorDocument {
    U32 number = 0;
    int lineCount = 0;
    int codeLineCount = 0;
    int maxLineWidth = -1;
    QString text;
    QString suffix;
    QString path;
    std::vector<std::unique_ptr<SourceLine>> lines;
    QHash<U64, QString> instructionTexts;
    QMap<U64, QRgb> addressHighlights;
    QHash<U64, int> addressRows;
    QMap<int, QRgb> lineHighlights;
};

struct DocumentEditState {
    int undoStepsAtSave = 0;
    bool editedWithUndo = false;
};
