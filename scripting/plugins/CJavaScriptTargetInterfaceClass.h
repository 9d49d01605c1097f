#pragma once
// The script object TargetInterface: target memory reads for RTOS awareness
// scripts, and a message printed to the console.
#include "scripting/engine/ESValue.h"

class CJavaScriptTargetInterfaceClass : public ESClass {
public:
    CJavaScriptTargetInterfaceClass() : ESClass("TargetInterface") {}
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* CreateObject(ESContext* cx) override;

private:
    // The array peekBytes fills (the global PeekBytesData).
    ESObject* m_peekBytes = nullptr;
};
