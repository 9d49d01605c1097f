#pragma once
// What the evaluator needs of layers above it: the value of a script
// constant named in an expression, and the location of a register or
// register group by name (the register window's catalogue). The program installs it once at
// start-up; without it no name is a script constant.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/Types.h"

#include <QString>

using ExpressionConstantLookup = bool (*)(const QString& name, I64* value);
void SetExpressionConstantLookup(ExpressionConstantLookup lookup);
// False when no lookup is installed or it does not know the name.
bool LookupExpressionConstant(const QString& name, I64* value);

// A location with count 0 when the name is no register. Without a source the
// evaluator asks the probe library for the names of the core's registers.
using ExpressionRegisterLocationSource = ELF_SYM_LOC (*)(const QString& name);
void SetExpressionRegisterLocationSource(ExpressionRegisterLocationSource source);
ExpressionRegisterLocationSource GetExpressionRegisterLocationSource();
