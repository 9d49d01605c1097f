#pragma once
// What the evaluator needs of layers above it: the value of a script
// constant named in an expression. The program installs it once at
// start-up; without it no name is a script constant.
#include "foundation/Types.h"

#include <QString>

using ExpressionConstantLookup = bool (*)(const QString& name, I64* value);
void SetExpressionConstantLookup(ExpressionConstantLookup lookup);
// False when no lookup is installed or it does not know the name.
bool LookupExpressionConstant(const QString& name, I64* value);
