#pragma once
// The hooks through which a lower layer reaches one that comes later (the
// windows, the call stack, the scripts, the device). Each hook registers
// itself here, by the name of its setter, with a test of whether it has been
// installed, so that the program's set-up can be checked for one it left at
// its default.
#include <QList>

struct HookInfo {
    const char* name = nullptr;
    bool (*installed)() = nullptr;
};

// Returns true, so that a hook's own file can register it in the
// initialiser of a namespace-scope constant.
bool RegisterHook(const char* name, bool (*installed)());
// Every registered hook, in no particular order.
QList<HookInfo> RegisteredHooks();
