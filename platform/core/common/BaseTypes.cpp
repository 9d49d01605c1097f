/*
 * Maps a base type code to a filled record in one switch over the code. The data model decides
 * what differs between targets: long and pointer width, plain char's sign and the long double
 * size.
 */
#include "platform/core/common/BaseTypes.h"

namespace coreplugin {

int FillBaseTypeInfo(const DataModel& model, std::uint32_t code, CORE_BASE_TYPE_INFO* info)
{
    if (!info)
        return -1;
    // One width serves long, unsigned long and pointers: 8 bytes under LP64, else 4.
    const std::uint32_t longSize = model.lp64 ? 8 : 4;
    std::uint32_t size = 0;
    bool isSigned = false;
    switch (code) {
    case CORE_BT_VOID: size = 0xFFFFFFFFu; break; // void* steps by one byte
    case CORE_BT_CHAR: size = 1; isSigned = model.plainCharSigned; break;
    case CORE_BT_UCHAR: size = 1; break;
    case CORE_BT_SHORT: size = 2; isSigned = true; break;
    case CORE_BT_USHORT: size = 2; break;
    case CORE_BT_INT: size = 4; isSigned = true; break;
    case CORE_BT_UINT: size = 4; break;
    case CORE_BT_LONG: size = longSize; isSigned = true; break;
    case CORE_BT_ULONG: size = longSize; break;
    case CORE_BT_LONGLONG: size = 8; isSigned = true; break;
    case CORE_BT_ULONGLONG: size = 8; break;
    case CORE_BT_FLOAT: size = 4; isSigned = true; break;
    case CORE_BT_DOUBLE: size = 8; isSigned = true; break;
    case CORE_BT_LONGDOUBLE: size = model.longDoubleSize; isSigned = true; break;
    case CORE_BT_BOOL: size = 1; break;
    case CORE_BT_POINTER: size = longSize; break;
    case CORE_BT_ENUM: size = 4; isSigned = true; break;
    // Leaving here keeps the caller's record untouched, as its fields are written after the
    // switch.
    default: return -1;
    }
    info->Code = code;
    info->Size = size;
    // The void marker is tested first, otherwise it would count as above 8 and give 16. An int
    // gives 4, a 16-byte long double 16.
    info->Attributes = size == 0xFFFFFFFFu ? 1 : (size > 8 ? 16 : size);
    info->Signed = isSigned ? 1 : 0;
    return 0;
}

} // namespace coreplugin
