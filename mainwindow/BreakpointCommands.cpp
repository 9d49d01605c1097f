// The code-breakpoint commands on an address, so that a person can set and
// clear a breakpoint from the console or a script: Break.Set and
// Break.Clear. The address is a symbol, an expression, a source location or
// a number; the device holds the breakpoint table.
#include "mainwindow/CMainWindow.h"

#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"

#include <memory>

namespace {

enum : int {
    kCommandBreakSet = 189,
    kCommandBreakClear = 191,
};

enum : int {
    kMessageNoDevice = 26,
    kMessageInvalidParameter = 32,
    kMessageAlreadySet = 128,
    kMessageNotSet = 129,
};

QString MessageText(int n)
{
    char buffer[512] = {};
    return QString::fromLatin1(DiagPlainMessageFormat(n, buffer, int(sizeof buffer)));
}

// The instruction address the text names; all ones when none. A Thumb
// function's symbol has bit 0 set, the instruction does not.
U64 BreakpointAddressOf(const QString& text)
{
    U64 address = GetAddrOfExpression(text.trimmed());
    if (address == ~U64(0))
        return address;
    const U32 alignment = Core::IsInitialized() && Core::GetInstAlignment() ? Core::GetInstAlignment() : 2;
    return address - address % alignment;
}

// The state of the device's breakpoint on the address; off when none.
BP_STATES DeviceBreakpointState(const CDevice& device, U64 address)
{
    auto list = std::make_unique<BP[]>(BP_LIST_SIZE);
    const int count = device.BpListCopyUsed(list.get());
    for (int i = 0; i < count; ++i) {
        if (list[i].Addr == address)
            return list[i].State;
    }
    return BP_STATE_OFF;
}

// The one argument of the command resolved to an address; false (with the
// command's error set) when there is no device or the text names none.
bool ReadBreakpointAddress(int id, CDevice** device, U64* address)
{
    const QString text = GetSingleCommandArgument(id);
    *device = CDevice::Current();
    if (!*device) {
        SetCommandError(id, MessageText(kMessageNoDevice), QString());
        return false;
    }
    *address = text.trimmed().isEmpty() ? ~U64(0) : BreakpointAddressOf(text);
    if (*address == ~U64(0)) {
        SetCommandError(id, MessageText(kMessageInvalidParameter), text);
        return false;
    }
    return true;
}

} // namespace

void CMainWindow::OnActionBreakSetTriggered()
{
    const int id = kCommandBreakSet;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    CDevice* device = nullptr;
    U64 address = 0;
    if (!ReadBreakpointAddress(id, &device, &address))
        return;
    if (DeviceBreakpointState(*device, address) == BP_STATE_ON) {
        SetCommandError(id, MessageText(kMessageAlreadySet), QString());
        return;
    }
    const auto type = BP_TYPES(SysVarValue(SysVarAt(VAR_BREAKPOINT_TYPE)));
    device->SetBreakpointAsync(address, BP_STATE_ON, type);
}

void CMainWindow::OnActionBreakClearTriggered()
{
    const int id = kCommandBreakClear;
    CDevice* device = nullptr;
    U64 address = 0;
    if (!ReadBreakpointAddress(id, &device, &address))
        return;
    if (DeviceBreakpointState(*device, address) == BP_STATE_OFF) {
        SetCommandError(id, MessageText(kMessageNotSet), GetSingleCommandArgument(id));
        return;
    }
    device->ClearBreakpointAsync(address);
}
