#pragma once
// Constants a running project script receives after it was loaded
// (Script.DefineConst); defined in ScriptHost.cpp.
#include "foundation/Types.h"

#include <QString>

// Enters one constant into the loaded interpreter, so that a running script
// sees it at once; nothing without an interpreter or without room.
void DefineLoadedScriptConstant(const QString& name, I64 value);
