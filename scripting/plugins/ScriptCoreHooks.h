#pragma once
// The disassembly support script as the core support plug-in host reaches
// it: whether the loaded script defines printInstAsm and getInstInfo, and
// their calls.
#include "target/CoreHooks.h"

CoreScriptHooks ScriptPluginCoreHooks();
