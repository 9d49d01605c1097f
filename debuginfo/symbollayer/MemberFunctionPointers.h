#pragma once
// Pointers to C++ member functions: what their two words say under the
// program's C++ ABI, and which function a pointer to a virtual one selects.
// The queries take SymbolLayerMutex.
#include "debuginfo/SymbolHandle.h"

#include <QString>

// A pointer to a member function (not to a data member).
bool IsMemberFunctionPointerSym(ELF_SYM_HANDLE handle);
// A pointer to a member function read as its two words: the function's
// address or, for a virtual function, its table offset; and the
// adjustment of "this" in bytes. The C++ ABI of the program's
// architecture says where the mark of a virtual function lies (Arm: the
// adjustment's lowest bit, the adjustment doubled; else the address's
// lowest bit).
struct MemberFunctionPointer {
    bool isVirtual = false;
    U64 address = 0; // or the table offset
    I64 adjustment = 0;
};
MemberFunctionPointer DecodeMemberFunctionPointer(U64 addressWord, U64 adjustmentWord, U32 pointerSize);
// The qualified name of the virtual function in the table slot (the table
// offset over the pointer size) that the pointer of the handle's type
// selects with the adjustment; empty when its class declares none there.
QString GetVirtualMethodName(ELF_SYM_HANDLE handle, U64 slot, I64 adjustment);
