#pragma once
// The program's preprocessor macros by name (MacroDefinitions), built on the
// first lookup. Caller holds SymbolLayerMutex.
#include "debuginfo/symbollayer/SymbolLayer.h"

// Fills MacroDefinitions from the reader's macro records when it is empty.
void BuildMacroTable();
// Splits a definition text at its first blank: the name (parameter list
// included) and the replacement.
void SplitMacroDefinition(const QString& text, QString& name, QString& replacement);
