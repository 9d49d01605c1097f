#include "symbols/ProgramGeneration.h"

#include "debuginfo/symbollayer/ProgramDatabase.h"

// The symbol layer's generation of the program in force, not a clock: two
// loads within one clock tick must still name two programs.
U64 CurrentProgramGeneration()
{
    return ProgramGenerationInForce();
}
