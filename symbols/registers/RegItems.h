#pragma once
// The records of the register tree: groups, peripherals, registers and bit
// fields, told apart by their kind. Items are plain records owned by their
// parent's child list; destroying an item destroys its subtree. Copies
// carry the inherited properties down the tree as the readers build it.
#include "foundation/AllOnes.h"
#include "foundation/Types.h"

#include <QList>
#include <QMap>
#include <QString>

enum REG_ITEM_KINDS : U32 {
    RIK_NONE = 0,
    RIK_CPU_ROOT = 1,
    RIK_CPU_GROUP = 2,
    RIK_REG_GROUP = 3,
    RIK_REGISTER = 5,
    RIK_FIELD = 6,
    RIK_PERIPHERAL_ROOT = 7,
    RIK_PERIPHERAL_GROUP = 8,
    RIK_PERIPHERAL = 9,
    RIK_DEVICE = 11,
};

// Access codes in the numbering of AT_READ_ONLY, AT_WRITE_ONLY, AT_READ_WRITE.
enum : U32 { REG_ACCESS_READ_ONLY = 0, REG_ACCESS_WRITE_ONLY = 1, REG_ACCESS_READ_WRITE = 2 };

enum READ_ACTIONS : U32 {
    RA_NONE = 0,
    RA_SET = 1,
    RA_CLEAR = 2,
    RA_MODIFY = 3,
    RA_MODIFY_EXTERNAL = 4,
};

enum MODIFIED_WRITE_VALUES : U32 {
    MWV_MODIFY = 0,
    MWV_ONE_TO_CLEAR = 1,
    MWV_ONE_TO_SET = 2,
    MWV_ONE_TO_TOGGLE = 3,
    MWV_ZERO_TO_CLEAR = 4,
    MWV_ZERO_TO_SET = 5,
    MWV_ZERO_TO_TOGGLE = 6,
    MWV_CLEAR = 7,
    MWV_SET = 8,
};

// The type code of an item without a type element: unsigned long long.
constexpr U32 kRegDefaultType = 10;

struct REG_WRITE_CONSTRAINT {
    U8 writeAsRead = 0;
    U8 useEnumeratedValues = 0;
    U64 minimum = 0;
    U64 maximum = U64_ALL_ONES;
};

struct REG_ENUM_VALUE {
    QString name;
    QString description;
};

struct CRegItem {
    U32 kind = RIK_NONE;
    QString name;
    QString description;
    U32 type = kRegDefaultType;
    U32 access = REG_ACCESS_READ_WRITE;
    U32 row = 0; // 32 bits: a peripheral may hold more than 65535 registers
    CRegItem* parent = nullptr;
    U32 registerCount = 0;
    QList<CRegItem*> children;
};

struct CRegGroup : CRegItem {
    U64 resetValue = 0;
    U64 size = 0; // bits
    bool cpuModeItem = false;
};

struct CRegPeripheral : CRegGroup {
    QString groupName;
    U64 baseAddress = 0;
};

struct CRegister : CRegGroup {
    QString displayName;
    QString groupName;
    QString aliasName;
    QString id;
    U64 addressOffset = 0;
    I32 index = -1;
    U64 fieldsMask = 0;
    U8 fieldsWidth = 0;
    U8 fieldsLsb = 0;
    bool autoUpdate = false;
    bool selected = false;
    REG_WRITE_CONSTRAINT writeConstraint;
    U32 modifiedWriteValues = MWV_MODIFY;
    U32 readAction = RA_NONE;
};

struct CRegField : CRegItem {
    U64 mask = 0;
    U8 bitWidth = 0;
    U8 bitOffset = 0;
    QMap<U64, REG_ENUM_VALUE> enumValues;
    REG_WRITE_CONSTRAINT writeConstraint;
    U32 modifiedWriteValues = MWV_MODIFY;
    U32 readAction = RA_NONE;
};

// Kinds stored as CRegGroup (or an extension of it).
bool IsGroupKind(U32 kind);

// width one-bits shifted left by offset; 0 for a width of 0 or an offset of
// 64 or more, all ones for a width of 64 or more at offset 0.
U64 RegBitMask(U32 width, U32 offset);
// value >> shift, 0 for a shift of 64 or more.
U64 RegShiftRight(U64 value, U32 shift);
U64 RegShiftLeft(U64 value, U32 shift);

// Width in bits; 0 stands for the core register size.
REG_WRITE_CONSTRAINT DefaultWriteConstraint(U64 widthBits, U32 coreRegisterBits);
QString ReadActionName(U32 value);

// Construction by the rules that pass properties down the tree. Each
// returns a new item owned by the caller.
CRegGroup* NewRegGroup(U32 kind, const QString& name, U32 coreRegisterBits);
CRegPeripheral* NewPeripheral(const CRegGroup* deviceDefaults, U32 coreRegisterBits);
CRegister* NewRegisterOf(const CRegItem* parent, U32 coreRegisterBits);
CRegField* NewFieldOf(const CRegister* reg);

// A deep copy by kind, parent cleared.
CRegItem* CopyRegItem(const CRegItem* item);
// Destroys the item and its subtree; null does nothing.
void DestroyRegItem(CRegItem* item);
// Destroys and removes every child.
void DestroyRegChildren(CRegItem* item);

inline CRegister* AsRegister(CRegItem* item)
{
    return item && item->kind == RIK_REGISTER ? static_cast<CRegister*>(item) : nullptr;
}
inline const CRegister* AsRegister(const CRegItem* item)
{
    return item && item->kind == RIK_REGISTER ? static_cast<const CRegister*>(item) : nullptr;
}
inline CRegField* AsField(CRegItem* item)
{
    return item && item->kind == RIK_FIELD ? static_cast<CRegField*>(item) : nullptr;
}
inline const CRegField* AsField(const CRegItem* item)
{
    return item && item->kind == RIK_FIELD ? static_cast<const CRegField*>(item) : nullptr;
}
inline CRegPeripheral* AsPeripheral(CRegItem* item)
{
    return item && item->kind == RIK_PERIPHERAL ? static_cast<CRegPeripheral*>(item) : nullptr;
}
inline const CRegPeripheral* AsPeripheral(const CRegItem* item)
{
    return item && item->kind == RIK_PERIPHERAL ? static_cast<const CRegPeripheral*>(item) : nullptr;
}
inline CRegGroup* AsGroup(CRegItem* item)
{
    return item && IsGroupKind(item->kind) ? static_cast<CRegGroup*>(item) : nullptr;
}
inline const CRegGroup* AsGroup(const CRegItem* item)
{
    return item && IsGroupKind(item->kind) ? static_cast<const CRegGroup*>(item) : nullptr;
}
