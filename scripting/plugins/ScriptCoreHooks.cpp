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

int ScriptPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity)
{
    const int room = int(std::min<U32>(capacity, INT_MAX));
    return CJavaScriptManager::Instance()->PrintInstAsm(address, size, mode, flag != 0, buffer, room);
}

int ScriptGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info)
{
    return CJavaScriptManager::Instance()->GetInstInfo(address, size, mode, flag != 0, info);
}

} // namespace

CoreScriptHooks ScriptPluginCoreHooks()
{
    CoreScriptHooks hooks;
    hooks.HasPrintInstAsm = &DefinesPrintInstAsm;
    hooks.HasGetInstInfo = &DefinesGetInstInfo;
    hooks.PrintInstAsm = &ScriptPrintInstAsm;
    hooks.GetInstInfo = &ScriptGetInstInfo;
    return hooks;
}
