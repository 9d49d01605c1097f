// Core and system register access of the device. Registers always go
// through the core support plug-in, which reaches the probe itself.
#include "target/CDevice.h"

#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "target/CoreModule.h"
#include "target/TraxoApi.h"

namespace {

// Marks a register that has no probe index. It is refused before the plug-in is called.
constexpr U32 kInvalidIndex = 0xFFFFFFFFu;
// More registers than this cannot be one request (the byte size is 32-bit).
constexpr U32 kMaxRegsPerCall = 0x1FFFFFFFu;

// The caller checks count and the pointer first; one invalid index rejects the whole request.
bool HasInvalidIndex(U32 count, const U32* indexes)
{
    for (U32 i = 0; i < count; ++i) {
        if (indexes[i] == kInvalidIndex)
            return true;
    }
    return false;
}


// Some probes report the instruction set in the PC's low bits.
U64 AlignPC(U64 value)
{
    const U32 alignment = Core::GetInstAlignment();
    // All ones stands for an unreadable value and must survive unchanged. An alignment of 0 would
    // divide by zero below, and 1 would change nothing.
    if (value == U64_ALL_ONES || alignment < 2)
        return value;
    // With alignment 2, 0x08000101 has remainder 1 and becomes 0x08000100.
    return value - value % alignment;
}

// Returns -1 if the plug-in offers no ReadRegs. The third argument is the size of values in bytes,
// 8 for each register; states may be null.
int CallReadRegs(U32 count, const U32* indexes, U64* values, U8* states)
{
    const CorePluginReadRegsFn read = Core::GetPluginApi().ReadRegs;
    if (!read)
        return -1;
    return read(count, indexes, count * 8, values, states);
}

} // namespace

int CDevice::ReadRegs(U32 count, const U32* indexes, U64* values, U8* states)
{
    // At the limit the byte size is 0x1FFFFFFF * 8 = 0xFFFFFFF8. One register more would wrap it
    // to 0.
    if (count == 0 || count > kMaxRegsPerCall || !indexes || !values)
        return -1;
    if (!IsConnected()) {
        LogDebugMsg("ReadRegs: not connected");
        return -1;
    }
    if (HasInvalidIndex(count, indexes)) {
        LogWarnMsg("ReadRegs: Invalid register index");
        return -1;
    }
    const int halted = Traxo().TRAXOARM_IsHalted();
    // A negative status is a failed query and gets a warning; a running target is an ordinary
    // refusal and goes to the debug log.
    if (halted < 0) {
        LogWarnMsg("ReadRegs: invalid halt status");
        return -1;
    }
    if (halted != 1) {
        LogDebugMsg("ReadRegs: not halted");
        return -1;
    }
    // Prefilled so that a register the plug-in leaves untouched has state 0xFF and is treated as
    // unreadable below.
    for (U32 i = 0; i < count; ++i) {
        values[i] = 0;
        if (states)
            states[i] = 0xFF;
    }
    if (CallReadRegs(count, indexes, values, states) != 0) {
        LogWarnMsg("ReadRegs: TRAXO API call failed");
        return -1;
    }
    const U32 pc = GetCorePCRegIndex();
    for (U32 i = 0; i < count; ++i) {
        // Any nonzero state is reduced to 1 and its value set to all ones, while the call still
        // returns 0. Callers must look at states to find single failed registers; without that
        // array they are not marked.
        if (states && states[i] != 0) {
            states[i] = 1;
            values[i] = U64_ALL_ONES;
        } else if (indexes[i] == pc) {
            values[i] = AlignPC(values[i]);
        }
    }
    return 0;
}

// The value is zeroed before the remaining checks, so a read refused by them leaves 0 behind.
int CDevice::ReadReg(U32 index, U64* value)
{
    if (!value)
        return -1;
    *value = 0;
    if (!IsConnected()) {
        LogDebugMsg("ReadReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadReg: not halted");
        return -1;
    }
    if (index == kInvalidIndex) {
        LogDebugMsg("ReadReg: invalid register index: -1");
        return -1;
    }
    if (CallReadRegs(1, &index, value, nullptr) != 0) {
        LogWarnMsg("ReadReg: TRAXO API call failed");
        return -1;
    }
    if (index == GetCorePCRegIndex())
        *value = AlignPC(*value);
    return 0;
}

// Checks neither connection nor halt, which is left to the caller, and returns the PC as the
// plug-in gave it, without AlignPC.
int CDevice::ReadRegSimple(U32 index, U64* value)
{
    if (index == kInvalidIndex) {
        WriteLogWarning(QStringLiteral("Attemping to read invalid Traxo register index 0xFFFFFFFF"));
        return -1;
    }
    if (!value)
        return -1;
    return CallReadRegs(1, &index, value, nullptr);
}

int CDevice::WriteRegs(U32 count, const U32* indexes, const U64* values)
{
    if (count == 0 || count > kMaxRegsPerCall || !indexes || !values)
        return -1;
    if (!IsConnected()) {
        LogDebugMsg("WriteRegs: Not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("WriteRegs: Not halted");
        return -1;
    }
    // Checked before the plug-in is called, so a request with one bad index writes no register at
    // all.
    if (HasInvalidIndex(count, indexes)) {
        LogWarnMsg("WriteRegs: Invalid register index");
        return -1;
    }
    const CorePluginWriteRegsFn write = Core::GetPluginApi().WriteRegs;
    // A plug-in without WriteRegs counts as a failure here.
    if (!write || write(count, indexes, count * 8, values, nullptr) != 0) {
        LogWarnMsg("WriteReg: TRAXO API call failed");
        return -1;
    }
    return 0;
}

int CDevice::ReadSysReg(const char* name, U64* value)
{
    if (!value)
        return -1;
    *value = 0;
    if (!name) {
        LogWarnMsg("ReadSysReg: invalid register identifier");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadSysReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadSysReg: not halted");
        return -1;
    }
    const CorePluginReadSysRegFn read = Core::GetPluginApi().ReadSysReg;
    // Without a ReadSysReg function the result is 0 and the value stays 0.
    if (!read)
        return 0;
    // The 8 is the size of the U64 in bytes. A failed call leaves all ones in the value, whereas
    // the refusals above leave 0.
    if (read(name, 8, value) != 0) {
        LogWarnMsg("ReadSysReg: TRAXO API call failed");
        *value = U64_ALL_ONES;
        return -1;
    }
    return 0;
}

int CDevice::WriteSysReg(const char* name, U64 value)
{
    if (!name)
        return -1;
    if (!IsConnected()) {
        LogDebugMsg("WriteSysReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("WriteSysReg: not halted");
        return -1;
    }
    const CorePluginWriteSysRegFn write = Core::GetPluginApi().WriteSysReg;
    // The plug-in gets a pointer to the local copy of the value. If it has no WriteSysReg, nothing
    // is written and the result is 0.
    if (write && write(name, 8, &value) != 0) {
        LogWarnMsg("WriteSysReg: TRAXO API call failed");
        return -1;
    }
    return 0;
}
