#pragma once
// Turning a user's location text into the address it names.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QString>

// The address of the text's value as an expression in no stack frame; else
// what the symbol layer finds for it (a symbol, a function, a file and
// line, or a number); all ones when none.
U64 EvaluateAddressExpression(const QString& text);
// The line table has code for the location's file and line.
bool HasSourceLineCode(const CSrcLoc& location);
