// The symbol layer's lock and the program-image bound of the current program.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include "debuginfo/ElfRelocation.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"

std::recursive_mutex SymbolLayerMutex;

void SetProgramImageLowestAddr(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    Db().ImageLowestRun = address;
}

U64 ProgramImageLowestAddr()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().ImageLowestRun;
}

// Asked once per symbol by the build steps, which hold the lock already.
bool IsBelowProgramImage(U64 address)
{
    return ELF_UnrelocateAddr(address, 0) < Db().ImageLowestRun;
}
