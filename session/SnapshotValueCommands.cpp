// The snapshot value commands a project's OnSnapshotSave and OnSnapshotLoad
// use: registers and 32-bit values put on the next snapshot's item list, and
// read back from, or written back to the target from, a loaded snapshot.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/AddressRanges.h"
#include "foundation/CAddrRange.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "target/snapshot/DebugSnapshot.h"
#include "target/snapshot/SnapshotHost.h"

#include <QtEndian>

namespace {

constexpr int kSnapshotInvalidParameter = 32;
// The memory access flags of a register range write, with and without
// access while the target runs.
constexpr U32 kSnapshotRangeFlagsBackground = 19;
constexpr U32 kSnapshotRangeFlagsHalted = 27;

// Without a current device the answer is little-endian. Saving and reading both ask here, so a
// value round-trips only if the answer is the same both times.
bool SnapshotBigEndian()
{
    CDevice* device = CDevice::Current();
    return device && device->GetDataEndian() == 1;
}

// Hexadecimal, with or without "0x".
bool ParseSnapshotHex(const QString& text, U64* value)
{
    // Text without a prefix is still base 16: "10" is 16 here, while ReadNumberArgument would read
    // it as 10.
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    *value = digits.toULongLong(&ok, 16);
    return ok && !digits.isEmpty();
}

// A size of 0 or above 8 becomes 8, because register values travel in a U64; a size of 4 stays 4.
// The size is part of the item key, so saving and reading must both take it from here.
U64 SnapshotCoreRegisterSize()
{
    const U32 size = Core::GetStaticInfo().RegSize;
    return size == 0 || size > 8 ? 8 : size;
}

// The CPU register index of a name in the first register window; -1 when
// the name is no CPU register.
I64 SnapshotCpuRegisterIndex(const QString& name)
{
    const CRegisterWindow* window = CRegisterWindow::First();
    if (!window || name.isEmpty())
        return -1;
    const ELF_SYM_LOC loc = window->GetRegisterLocation(name);
    if (loc.count == 0)
        return -1;
    // The first piece decides the result. Several pieces are accepted only when ELF_IsLocsMixed is
    // false, and a register number of all ones also counts as no register.
    const ELF_SYM_LOC_PIECE& piece = loc.pieces[0];
    if (piece.kind != ELF_LOC_REG && piece.kind != ELF_LOC_REG_OFFSET)
        return -1;
    if (loc.count > 1 && ELF_IsLocsMixed(loc))
        return -1;
    return piece.reg == ~U32(0) ? -1 : I64(piece.reg);
}

// An empty list stands for no window, an empty name or a name without ranges; callers treat these
// alike.
QAddrRanges SnapshotRegisterRanges(const QString& name)
{
    const CRegisterWindow* window = CRegisterWindow::First();
    return window && !name.isEmpty() ? window->GetGroupAddressRanges(name) : QAddrRanges();
}

// The lowest byte comes first: the bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234. Bytes past the
// eighth are ignored, since a shift by 64 is undefined, and an empty array gives 0. The U8 cast
// keeps a byte such as 0xFF from being sign-extended over the higher bytes.
U64 LittleEndianValue(const QByteArray& bytes)
{
    U64 value = 0;
    for (qsizetype i = 0; i < qMin<qsizetype>(bytes.size(), 8); ++i)
        value |= U64(U8(bytes[i])) << (8 * i);
    return value;
}

// A failed read is both the command's error and a load warning.
void ReportSnapshotMiss(int id, const QString& text)
{
    AddSnapshotWarning(text);
    SetCommandError(id, text, QString());
}

// What a register name resolved to and the data read for it. The blocks hold the CPU register's
// data first when index is not negative, then one block per entry of ranges in the same order; the
// load command relies on these positions.
struct SnapshotRegisterData {
    I64 index = -1;
    QAddrRanges ranges;
    QList<QByteArray> blocks;
};

bool ReadSnapshotRegister(int id, SnapshotRegisterData* out)
{
    *out = SnapshotRegisterData();
    if (!CheckCommandArgumentCount(id, -1))
        return false;
    const QString name = GetCommandArguments(id).value(0);
    bool found = false;
    out->index = SnapshotCpuRegisterIndex(name);
    if (out->index >= 0) {
        QByteArray data;
        found = ReadSnapshotMemory({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_CPU_REGISTER, U64(out->index),
                                    SnapshotCoreRegisterSize()},
                                   data);
        // The block is appended even when the read fails, so that later blocks keep their
        // positions.
        out->blocks.append(data);
    }
    out->ranges = SnapshotRegisterRanges(name);
    for (const CAddrRange& range : std::as_const(out->ranges)) {
        QByteArray data;
        found = ReadSnapshotMemory({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_REGISTER_RANGE, range.start, range.size},
                                   data);
        out->blocks.append(data);
    }
    if (!found)
        ReportSnapshotMiss(id, QStringLiteral("snapshot does not contain data for register ") + name);
    return found;
}

// Shared by the read and load commands; the parsed address is handed back so that the load knows
// where to write. On false the command error is already recorded, so callers just return. A
// malformed address gives only that error, while absent data also adds a load warning.
bool ReadSnapshotU32(int id, U64* address, U32* value)
{
    *value = 0;
    if (!CheckCommandArgumentCount(id, -1))
        return false;
    const QString text = GetCommandArguments(id).value(0);
    if (!ParseSnapshotHex(text, address)) {
        SetCommandError(id, DiagText(kSnapshotInvalidParameter), QString());
        return false;
    }
    QByteArray data;
    // A block under four bytes counts as absent, because the conversion below reads four bytes
    // without checking.
    if (!ReadSnapshotMemory({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, *address, 4}, data) || data.size() < 4) {
        ReportSnapshotMiss(id, QStringLiteral("snapshot does not contain 32 bit integer value @ ") + text);
        return false;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    *value = SnapshotBigEndian() ? qFromBigEndian<U32>(bytes) : qFromLittleEndian<U32>(bytes);
    return true;
}

} // namespace

void CSessionHandlers::OnActionSnapshotSaveRegTriggered()
{
    const int id = CommandId::SnapshotSaveReg;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString name = GetCommandArguments(id).value(0);
    bool added = false;
    // A name may match a CPU register, address ranges or both, and each match adds its own items.
    // Only a name with neither is an invalid parameter.
    if (const I64 index = SnapshotCpuRegisterIndex(name); index >= 0) {
        AddSnapshotMemoryItem(
            {SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_CPU_REGISTER, U64(index), SnapshotCoreRegisterSize()});
        added = true;
    }
    QAddrRanges ranges = SnapshotRegisterRanges(name);
    MergeAddressRanges(ranges, 0);
    for (const CAddrRange& range : std::as_const(ranges)) {
        AddSnapshotMemoryItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_REGISTER_RANGE, range.start, range.size});
        added = true;
    }
    if (!added)
        SetCommandError(id, DiagText(kSnapshotInvalidParameter), QString());
}

void CSessionHandlers::OnActionSnapshotSaveU32Triggered()
{
    const int id = CommandId::SnapshotSaveU32;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    U64 address = 0;
    U64 value = 0;
    if (!ParseSnapshotHex(arguments.value(0), &address) || !ParseSnapshotHex(arguments.value(1), &value)) {
        SetCommandError(id, DiagText(kSnapshotInvalidParameter), QString());
        return;
    }
    // The bytes are laid out in the target's order, as ReadSnapshotU32 expects: 0x12345678 is
    // stored as 78 56 34 12 on a little-endian target and as 12 34 56 78 on a big-endian one.
    QByteArray data(4, '\0');
    auto* bytes = reinterpret_cast<uchar*>(data.data());
    if (SnapshotBigEndian())
        qToBigEndian(U32(value), bytes);
    else
        qToLittleEndian(U32(value), bytes);
    AddSnapshotMemoryItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, address, 4}, data);
}

void CSessionHandlers::OnActionSnapshotReadRegTriggered()
{
    const int id = CommandId::SnapshotReadReg;
    SnapshotRegisterData data;
    // The result is a single number, so only the first block is used: the CPU register's when the
    // name has one, otherwise that of the first range.
    if (ReadSnapshotRegister(id, &data) && !data.blocks.isEmpty())
        SetCommandResult(id, I64(LittleEndianValue(data.blocks.first())));
}

void CSessionHandlers::OnActionSnapshotReadU32Triggered()
{
    const int id = CommandId::SnapshotReadU32;
    U64 address = 0;
    U32 value = 0;
    // Widening from unsigned 32 bits keeps the result non-negative: 0xFFFFFFFF is returned as
    // 4294967295, not -1.
    if (ReadSnapshotU32(id, &address, &value))
        SetCommandResult(id, I64(value));
}

void CSessionHandlers::OnActionSnapshotLoadRegTriggered()
{
    const int id = CommandId::SnapshotLoadReg;
    SnapshotRegisterData data;
    if (!ReadSnapshotRegister(id, &data))
        return;
    CDeviceDataManager* manager = CDeviceDataManager::Instance();
    // Address ranges take precedence. The CPU register is written only when the name has no
    // ranges, so a name that is both goes back through memory alone.
    if (data.ranges.isEmpty()) {
        if (data.index >= 0 && !data.blocks.isEmpty())
            manager->WriteRegs(U32(data.index), LittleEndianValue(data.blocks.first()));
        return;
    }
    // Having no device selects the halted flags, just like a device without HasBMACapability.
    CDevice* device = CDevice::Current();
    const U32 flags =
        device && device->HasBMACapability() ? kSnapshotRangeFlagsBackground : kSnapshotRangeFlagsHalted;
    // A CPU register's block comes first when the name is both.
    const qsizetype first = data.index >= 0 ? 1 : 0;
    for (qsizetype i = 0; i < data.ranges.size(); ++i) {
        const CAddrRange& range = data.ranges[i];
        // For a name with a CPU register and two ranges, block 0 is the register and blocks 1 and
        // 2 are the ranges, so range i is found at i + 1.
        const QByteArray block = data.blocks.value(first + i);
        // Only whole ranges go back: a short block would write bytes it does
        // not hold.
        if (U64(block.size()) < range.size)
            continue;
        manager->WriteMem(range.start, U32(range.size), reinterpret_cast<const U8*>(block.constData()), 0, 0, flags,
                          nullptr);
    }
}

void CSessionHandlers::OnActionSnapshotLoadU32Triggered()
{
    const int id = CommandId::SnapshotLoadU32;
    U64 address = 0;
    U32 value = 0;
    if (!ReadSnapshotU32(id, &address, &value))
        return;
    // Reverses the decoding done in ReadSnapshotU32, which restores the byte order held in the
    // snapshot.
    U8 bytes[4];
    if (SnapshotBigEndian())
        qToBigEndian(value, bytes);
    else
        qToLittleEndian(value, bytes);
    // Queued while connected; into the memory image otherwise.
    CDevice* device = CDevice::Current();
    CDeviceDataManager::Instance()->WriteMem(address, 4, bytes, 0, 0,
                                             device ? device->GetDefaultMemAccessFlags() : 0, nullptr);
}
