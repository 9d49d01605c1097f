#pragma once
// An estimate of the most stack a function uses, from the static instruction
// information of the core support plug-in: the stack changes of its
// instructions summed in address order (branches, loops and calls are not
// followed). The call-graph builder asks it once per function symbol.
#include "foundation/Types.h"

// Bytes, 0 or more, for a symbol index of the current program file.
U32 FunctionStackUsage(U32 symbolIndex);
