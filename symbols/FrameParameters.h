#pragma once
// The parameters of the function of a visible call frame, read in that
// frame: what the call stack window shows behind a function's name.
// User-interface thread only.
#include "symbols/CSymbol.h"

#include <QList>

// The parameters as symbols with their values read in frame frameIndex of
// the visible call stack, in declaration order. Returns their number; 0 for
// a prototyped function without parameters; -1 when they cannot be known:
// the frame has no function, its program counter is not valid, or the
// function has no parameters and no prototype.
int EvaluateFrameParameters(int frameIndex, QList<CSymbol>& parameters);
