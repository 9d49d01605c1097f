// The locals of the function at the program counter.
#include "debuginfo/symbollayer/LocalScope.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLists.h"

void UpdateLocalScope(U64 pc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE function = GetFunctionAtAddr(pc, false);
    if (!Db().ProgramFile)
        return;
    if (function == Db().CurrentScopeFunction) {
        Db().LocalSymbolsByAddr.clear();
        return;
    }
    FillScopeSymbolList(Db().LocalSymbolList, function);
    ClearLocalSymbolIndexes();
    Db().CurrentScopeFunction = function;
}

SymbolHandleList GetLocalVariableList(bool all)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (all)
        return Db().LocalSymbolList;
    SymbolHandleList result;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().LocalSymbolList)) {
        if (GetSymbolAddress(h, false) != ~U64(0))
            result.append(h);
    }
    return result;
}
