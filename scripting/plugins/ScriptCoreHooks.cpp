/*
 * Lets the disassembly support script answer the two core plug-in hooks through the script
 * manager. Each hook first asks whether the script defines the function and returns -1 without
 * calling it when it does not.
 */
#include "scripting/plugins/ScriptCoreHooks.h"

#include "scripting/plugins/CJavaScriptManager.h"

#include <algorithm>
#include <climits>

namespace {

bool DefinesPrintInstAsm()
{
    return CJavaScriptManager::Instance()->IsFunctionDefined(PSF_DASM_PRINTINSTASM);
}

bool DefinesGetInstInfo()
{
    return CJavaScriptManager::Instance()->IsFunctionDefined(PSF_DASM_GETINSTINFO);
}

} // namespace

int ScriptPluginPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity)
{
    // The script is only asked when it defines the function.
    if (!DefinesPrintInstAsm())
        return -1;
    // The manager takes a signed length, so a capacity such as 0xFFFFFFFF is cut to INT_MAX
    // instead of turning negative.
    const int room = int(std::min<U32>(capacity, INT_MAX));
    return CJavaScriptManager::Instance()->PrintInstAsm(address, size, mode, flag != 0, buffer, room);
}

int ScriptPluginGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info)
{
    if (!info || !DefinesGetInstInfo())
        return -1;
    return CJavaScriptManager::Instance()->GetInstInfo(address, size, mode, flag != 0, info);
}
