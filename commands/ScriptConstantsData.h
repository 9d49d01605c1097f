/*
 * Declares the table of built-in constants, its length fixed by BUILTIN_SCRIPT_CONSTANT_COUNT.
 */
#pragma once
#include "commands/ScriptConstants.h"

extern const ScriptConstant kScriptConstantTable[BUILTIN_SCRIPT_CONSTANT_COUNT];
