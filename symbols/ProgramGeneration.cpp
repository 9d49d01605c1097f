#include "symbols/ProgramGeneration.h"

#include "debuginfo/symbollayer/SymbolLayer.h"

// The symbol layer's load counter, not a clock: two loads within one clock
// tick must still empty the caches.
U64 CurrentProgramGeneration()
{
    return ProgramFileIdentity();
}
