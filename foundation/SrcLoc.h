#pragma once
// A source location {file id, line, column, fourth word} and the text hooks
// through which the source views answer questions about a location's file.
// Until the source views install their hooks a location has no path, no text
// and no offset.
#include "foundation/Types.h"

#include <QString>

struct CSrcLoc {
    U32 fileId = 0;
    U32 line = 0;
    U32 column = 0;
    U32 fourth = 0;

    bool IsValid() const { return line != 0 && fileId != 0 && fileId != 0xFFFFFFFFu; }
    friend bool operator==(const CSrcLoc&, const CSrcLoc&) = default;

    // The path of the location's file; empty while unknown.
    QString GetFilePath() const;
    // The full text of the location's file as the source documents hold it
    // (opened first under openFile); an empty text when it is not held.
    const QString& GetFileText(bool openFile) const;
    // Character offset of the line and column in that text, or -1.
    int GetTextOffset() const;
};

