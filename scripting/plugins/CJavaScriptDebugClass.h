#pragma once
// The script object Debug: C expressions evaluated on the program being
// debugged and returned as script values, the function or symbol at an
// address, and the instruction patterns of the disassembly support.
#include "scripting/engine/ESValue.h"

#include <QString>

class CSymbol;

// The kind name in argument error texts: "NULL", "BOOL", "NUMBER",
// "STRING", "OBJECT" or "UNDEF".
QString GetValueKindName(const ESValue& value);

// A symbol as a script value: structures, unions, classes and functions
// become objects with their members as named properties, arrays become
// array objects (cut at the symbol member limit), scalars numbers, strings
// or booleans; every aggregate has "length" and its address as primitive
// value. The result is attached to parent (an object or array) under the
// symbol's name or index.
ESValue BuildJavaScriptObjectRec(ESContext* cx, const ESValue& parent, CSymbol& symbol, int index, int depth);

class CJavaScriptDebugClass : public ESClass {
public:
    CJavaScriptDebugClass() : ESClass("Debug") {}
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* CreateObject(ESContext* cx) override;
};
