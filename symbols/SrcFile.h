#pragma once
// The record of one source file of the program or one document of the
// source window, the per-user line that stores an open document in the
// project's user file, and the document number that keys the documents
// table.
#include "foundation/Types.h"

#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QString>

// How CSourceWindow::Open treats a document.
enum DOC_OPEN_MODES : int {
    DOC_OPEN_SHOW = 0,      // tab inserted first and made current
    DOC_OPEN_APPEND = 1,    // tab appended, not selected
    DOC_OPEN_LOAD_ONLY = 2, // record and text loaded, no tab
};

struct CSrcFile {
    U32 fileNo = 0;
    I32 lineCount = 0;
    I32 contentHash = 0;
    U64 codeStart = ~U64(0);
    U64 codeEnd = ~U64(0);
    U64 codeSize = 0;
    U64 instCount = 0;
    U32 lineStats = 0;
    I32 lineEnding = 0;
    I32 line = 0;
    I32 tabIndex = -1;
    QList<int> lineOffsets;
    QPoint cursorPos;
    QString typeName;
    QString suffix;
    QString text;
    QString fileName;
    QString displayName;
    QString path;
    QString cleanPath;
    QString headerBarSymbol;
    QString headerBarScope;
    bool exists = false;
    bool unsavedChanges = false;
    bool external = false;

    CSrcFile() = default;
    // The record of a path: what the disk and the symbol layer say of it.
    // An empty path gives the default record.
    explicit CSrcFile(const QString& filePath);

    bool HasCode() const { return codeStart != codeEnd; }

    // The shared record that lookups answer when they find nothing.
    static const CSrcFile& Default();

    // "OpenDocument=..., FilePath=..., Line=..." of the user file.
    QString GetUserConfigStr() const;
    // Applies a user-file line; the number of pairs applied (FilePath and
    // Line), 0 for a line that does not begin with "OpenDocument".
    int ApplyUserConfigStr(const QString& line);
};

using QSrcFiles = QList<CSrcFile>;
Q_DECLARE_METATYPE(CSrcFile)

// The number of a document: the program's source-file index of the path,
// else the djb2 hash of the lower-cased file name.
U32 SourceDocumentNumber(const QString& path);
