/*
 * Recognises pointers to member functions by their DWARF type tags, splits the two raw words of
 * such a pointer into its parts, and finds the name of the virtual function it selects. A decoded
 * virtual pointer carries a table offset, which the caller divides by the pointer size to get the
 * slot for the name lookup.
 */
#include "debuginfo/symbollayer/MemberFunctionPointers.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

#include <QMutexLocker>

namespace {

DebugInfoEntry* MemberPointerTypeOf(DebugInfoEntry* entry, int typeStands)
{
    return ELF_TypeEntry(entry, typeStands);
}

} // namespace

bool IsMemberFunctionPointerSym(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(MemberPointerTypeOf, handle, 1);
    if (type == 0 || GetSymbolTag(type) != DW_TAG_ptr_to_member_type)
        return false;
    const ELF_SYM_HANDLE target = ELF_GetRelatedSymByIndex(MemberPointerTypeOf, type, 0);
    return target != 0 && GetSymbolTag(target) == DW_TAG_subroutine_type;
}

MemberFunctionPointer DecodeMemberFunctionPointer(U64 addressWord, U64 adjustmentWord, U32 pointerSize)
{
    constexpr U32 MachineArm = 40;
    // A shift by 64 bits is undefined in C++, so 8-byte pointers take the full mask directly.
    const U64 mask = pointerSize >= 8 ? ~U64(0) : (U64(1) << (pointerSize * 8)) - 1;
    addressWord &= mask;
    adjustmentWord &= mask;
    const int signBit = int(pointerSize * 8) - 1;
    // Sign-extends from the pointer's width: with 4-byte pointers 0xfffffff8 has bit 31 set and
    // becomes -8.
    const I64 adjustment = (adjustmentWord >> signBit) & 1 ? I64(adjustmentWord | ~mask) : I64(adjustmentWord);
    MemberFunctionPointer p;
    U32 machine = 0;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        machine = ELF_GetMachine();
    }
    if (machine == MachineArm) {
        // A Thumb function's address is odd, so the mark is in the
        // adjustment.
        p.isVirtual = (adjustment & 1) != 0;
        p.address = addressWord;
        // The shift drops the mark: a word of 17 means virtual with an adjustment of 8.
        p.adjustment = adjustment >> 1;
    } else {
        p.isVirtual = (addressWord & 1) != 0;
        p.address = p.isVirtual ? addressWord - 1 : addressWord;
        p.adjustment = adjustment;
    }
    return p;
}

QString GetVirtualMethodName(ELF_SYM_HANDLE handle, U64 slot, I64 adjustment)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(MemberPointerTypeOf, handle, 1);
    // A negative adjustment skips the search, since the cast to unsigned would turn it into a huge
    // offset.
    DebugInfoEntry* function = adjustment < 0 ? nullptr : ELF_FindVirtualMethod(ELF_GetDie(type), slot, U64(adjustment));
    return QString::fromStdString(ELF_GetScopedName(function));
}
