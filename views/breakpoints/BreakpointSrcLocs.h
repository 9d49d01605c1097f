#pragma once
// Source locations for breakpoints: a user's location text resolved to a
// line with code, and the diagnostic texts the breakpoint code reports.
#include "foundation/SrcLoc.h"

#include <QString>

// The location the text names, moved to a line with code; error gets the
// parser's text or, when no line with code follows, diagnostic 127's.
CSrcLoc ResolveBreakpointSrcLoc(const QString& text, QString* error);
// The location when its line has code (or its document has unsaved edits:
// the program's lines no longer match the text); else the first location
// of the next line with code; an invalid location when there is none.
CSrcLoc MoveToCodeLine(const CSrcLoc& location);

// The plain text of a diagnostic of the catalogue.
QString BreakpointDiagText(int number);
