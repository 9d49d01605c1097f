/*
 * Asks the loaded probe library for a register's name and gives it as a one-element list, or an
 * empty list when the index is negative or no name comes back.
 */
#include "symbols/LocRegisterNames.h"

#include "foundation/Types.h"
#include "target/TraxoApi.h"

QStringList ProbeRegisterNames(int probeRegisterIndex)
{
    if (probeRegisterIndex < 0 || !IsTraxoApiLoaded() || !Traxo().TRAXOARM_GetRegisterName)
        return {};
    const char* name = Traxo().TRAXOARM_GetRegisterName(U32(probeRegisterIndex));
    if (!name || !*name)
        return {};
    return {QString::fromLatin1(name)};
}
