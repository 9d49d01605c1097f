/*
 * Creates, copies and destroys the records of the register tree and supplies its mask, shift and
 * write-range arithmetic. The records have no virtual functions, so an item's kind alone says
 * which record type it is; copying and deleting both go through WithRecordType, which turns the
 * kind into a static type. New items take their starting properties by value, so a later change to
 * the item above does not reach them. They are returned unlinked: joining a child list and setting
 * the parent pointer is left to others.
 */
#include "symbols/registers/RegItems.h"

#include <type_traits>

bool IsGroupKind(U32 kind)
{
    // AsGroup casts to CRegGroup on the strength of this list, so a kind may stand here only if
    // its record derives from CRegGroup. Registers and peripherals do; fields do not.
    switch (kind) {
    case RIK_CPU_ROOT:
    case RIK_CPU_GROUP:
    case RIK_REG_GROUP:
    case RIK_REGISTER:
    case RIK_PERIPHERAL_ROOT:
    case RIK_PERIPHERAL_GROUP:
    case RIK_PERIPHERAL:
    case RIK_DEVICE:
        return true;
    default:
        return false;
    }
}

U64 RegBitMask(U32 width, U32 offset)
{
    // Shifting a 64-bit value by 64 or more is undefined in C++, hence this test and the one on
    // the width. Width 3 at offset 4 gives 7 << 4 = 0x70; bits pushed past bit 63 are lost.
    if (width == 0 || offset >= 64)
        return 0;
    const U64 ones = width >= 64 ? U64_ALL_ONES : (U64(1) << width) - 1;
    return ones << offset;
}

U64 RegShiftRight(U64 value, U32 shift)
{
    return shift >= 64 ? 0 : value >> shift;
}

U64 RegShiftLeft(U64 value, U32 shift)
{
    return shift >= 64 ? 0 : value << shift;
}

REG_WRITE_CONSTRAINT DefaultWriteConstraint(U64 widthBits, U32 coreRegisterBits)
{
    if (widthBits == 0)
        widthBits = coreRegisterBits;
    // The minimum stays 0. A width other than 8, 16 or 32 gets all ones, so a 5-bit field is not
    // held to 31 here.
    REG_WRITE_CONSTRAINT c;
    c.maximum = widthBits == 8 ? 0xFF : widthBits == 16 ? 0xFFFF : widthBits == 32 ? 0xFFFFFFFFull : U64_ALL_ONES;
    return c;
}

QString ReadActionName(U32 value)
{
    switch (value) {
    case RA_SET: return QStringLiteral("set");
    case RA_CLEAR: return QStringLiteral("clear");
    case RA_MODIFY: return QStringLiteral("modify");
    case RA_MODIFY_EXTERNAL: return QStringLiteral("modifyExternal");
    default: return QStringLiteral("None");
    }
}

CRegGroup* NewRegGroup(U32 kind, const QString& name, U32 coreRegisterBits)
{
    auto* group = new CRegGroup;
    group->kind = kind;
    group->name = name;
    group->size = coreRegisterBits;
    return group;
}

CRegPeripheral* NewPeripheral(const CRegGroup* deviceDefaults, U32 coreRegisterBits)
{
    auto* peripheral = new CRegPeripheral;
    peripheral->kind = RIK_PERIPHERAL;
    peripheral->size = coreRegisterBits;
    if (deviceDefaults) {
        peripheral->name = deviceDefaults->name;
        peripheral->description = deviceDefaults->description;
        peripheral->type = deviceDefaults->type;
        peripheral->access = deviceDefaults->access;
        peripheral->resetValue = deviceDefaults->resetValue;
        // A default size of 0 means no size was given, so the core register size stands in.
        peripheral->size = deviceDefaults->size ? deviceDefaults->size : coreRegisterBits;
        peripheral->cpuModeItem = deviceDefaults->cpuModeItem;
    }
    return peripheral;
}

CRegister* NewRegisterOf(const CRegItem* parent, U32 coreRegisterBits)
{
    auto* reg = new CRegister;
    reg->kind = RIK_REGISTER;
    reg->size = coreRegisterBits;
    if (parent) {
        reg->name = parent->name;
        reg->description = parent->description;
        reg->type = parent->type;
        reg->access = parent->access;
        // A parent that is no group has neither reset value nor size to pass on; the register then
        // keeps the core size set above.
        if (const CRegGroup* group = AsGroup(parent)) {
            reg->resetValue = group->resetValue;
            if (group->size)
                reg->size = group->size;
        }
    }
    // This goes by the core size even when the parent lent another; ReadSvdRegisterProperties
    // works it out again once the register's own size is read.
    reg->writeConstraint = DefaultWriteConstraint(coreRegisterBits, coreRegisterBits);
    return reg;
}

CRegField* NewFieldOf(const CRegister* reg)
{
    auto* field = new CRegField;
    field->kind = RIK_FIELD;
    // These are copied as they stand now, so the register must have read its own access and write
    // rules before its fields are made.
    if (reg) {
        field->access = reg->access;
        field->writeConstraint = reg->writeConstraint;
        field->modifiedWriteValues = reg->modifiedWriteValues;
        field->readAction = reg->readAction;
    }
    return field;
}

namespace {

// Calls f with a null pointer of the record type that items of the kind are.
template <typename F>
decltype(auto) WithRecordType(U32 kind, F&& f)
{
    switch (kind) {
    case RIK_CPU_ROOT:
    case RIK_CPU_GROUP:
    case RIK_REG_GROUP:
    case RIK_PERIPHERAL_ROOT:
    case RIK_PERIPHERAL_GROUP:
    case RIK_DEVICE:
        return f(static_cast<CRegGroup*>(nullptr));
    case RIK_REGISTER:
        return f(static_cast<CRegister*>(nullptr));
    case RIK_FIELD:
        return f(static_cast<CRegField*>(nullptr));
    case RIK_PERIPHERAL:
        return f(static_cast<CRegPeripheral*>(nullptr));
    default:
        return f(static_cast<CRegItem*>(nullptr));
    }
}

} // namespace

CRegItem* CopyRegItem(const CRegItem* item)
{
    if (!item)
        return nullptr;
    return WithRecordType(item->kind, [item](auto* type) -> CRegItem* {
        using T = std::remove_pointer_t<decltype(type)>;
        // The copy constructor also copies the child pointers. They are cleared below before the
        // children are copied, or both trees would own the same children.
        T* copy = new T(*static_cast<const T*>(item));
        copy->parent = nullptr;
        copy->children.clear();
        copy->children.reserve(item->children.size());
        for (const CRegItem* child : item->children)
            copy->children.append(CopyRegItem(child));
        if (copy->kind == RIK_REGISTER)
            copy->row = 0;
        return copy;
    });
}

void DestroyRegChildren(CRegItem* item)
{
    if (!item)
        return;
    // Children are taken off first so a deep tree is not walked twice.
    QList<CRegItem*> children;
    children.swap(item->children);
    for (CRegItem* child : std::as_const(children))
        DestroyRegItem(child);
}

void DestroyRegItem(CRegItem* item)
{
    if (!item)
        return;
    DestroyRegChildren(item);
    // Deleting through a CRegItem pointer would be undefined without a virtual destructor and
    // would skip the members of the derived record.
    WithRecordType(item->kind, [item](auto* type) {
        delete static_cast<decltype(type)>(item);
    });
}
