#pragma once
// The disassembly support script as the core support plug-in host reaches
// it: printInstAsm and getInstInfo when the loaded script defines them,
// negative otherwise (see CoreModuleServices).
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

int ScriptPluginPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity);
int ScriptPluginGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info);
