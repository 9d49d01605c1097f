#pragma once
// Source locations as the user and scripts write them, and the texts the
// system prints for them. The plain record is foundation/SrcLoc.h; what
// reads a location's document goes through the foundation services, so
// without the source view a location has no document text.
// User-interface thread only: the parser evaluates expressions.
#include "foundation/SrcLoc.h"

#include <QString>

// The error codes a failed parse leaves in the record's fourth word.
enum SRC_LOC_ERRORS : int {
    SRC_LOC_OK = 0,
    SRC_LOC_NOT_A_DESCRIPTOR = 1,
    SRC_LOC_BAD_FILE = 2,
    SRC_LOC_BAD_LINE = 3,
    SRC_LOC_ADDRESS_WITHOUT_LINE = 4,
    SRC_LOC_SYMBOL_WITHOUT_LINE = 5,
};

// "file:line[:column]", a hexadecimal address, or (with allowExpression) a
// C expression naming a symbol. Valid with error code 0, or the all-zero
// location with an error code from 1 to 5.
CSrcLoc ParseSourceLocation(const QString& text, bool allowExpression);
// The parser with expressions off: how the program's symbol layer services
// read a source location.
CSrcLoc ParseSourceLocationDescriptor(const QString& text);

inline int SrcLocErrorCode(const CSrcLoc& location)
{
    return int(location.fourth);
}
// The warning text of the error code; empty for 0 and unknown codes.
QString SrcLocErrorText(const CSrcLoc& location);
// "file: line: column" as unsigned decimals; the parser reads it back.
QString SrcLocToNumberText(const CSrcLoc& location);
// "main.c:42" or "main.c:42:7"; empty for an invalid location or a file
// number whose path has no file name.
QString SrcLocToString(const CSrcLoc& location);
// The whole document text of the location's file (line feeds only); with
// load set the document is first loaded without a tab when the file exists.
QString SrcLocOpenInSourceWindow(const CSrcLoc& location, bool load);
// The text of the location's line; empty when the document is not held.
QString SrcLocTextLine(const CSrcLoc& location);
// Character offset of line and column in the document text, clamped to the
// text; -1 when the text has fewer lines.
int SrcLocMultiLineTextOffset(const CSrcLoc& location);
// The same over a given document text.
int SrcLocTextOffsetIn(const QString& text, const CSrcLoc& location);
