// The register commands (Target.SetReg, Target.GetReg, Register.Addr): names
// resolve through the first register window's catalogue to a CPU register
// number, a memory-mapped address or, failing both, a system register the
// probe knows by name. Also what keeps the project's register description
// files in line with the target's core.
#include "session/CSessionHandlers.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptCommandServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberParse.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"

namespace {

constexpr int kRegNotConnected = 26;
constexpr int kRegProgramRunning = 28;
constexpr int kRegNotANumber = 30;
constexpr int kRegInvalidParameter = 32;
constexpr int kRegNotReady = 83;
constexpr int kRegDefaultCpuFile = 110;

// Outcomes of the two access functions, turned into messages by ReportRegisterAccessError.
// NOT_READY is used when register access is refused; a refused memory access comes back as
// INVALID.
enum : int { REG_ACCESS_OK = 0, REG_ACCESS_INVALID = -1, REG_ACCESS_NOT_READY = -2 };

// Without a register window the location is a default one with no pieces, and the callers then go
// on to the system register of that name.
ELF_SYM_LOC RegisterLocationOf(const QString& name)
{
    const CRegisterWindow* window = CRegisterWindow::First();
    return window ? window->GetRegisterLocation(name) : ELF_SYM_LOC();
}

// True when the value lives in a CPU register. With several pieces only the first one's kind is
// looked at, so a location that mixes kinds is refused.
bool IsCpuRegisterLocation(const ELF_SYM_LOC& loc)
{
    if (loc.count == 0)
        return false;
    const U32 kind = loc.pieces[0].kind;
    if (kind != ELF_LOC_REG && kind != ELF_LOC_REG_OFFSET)
        return false;
    return loc.count == 1 || !ELF_IsLocsMixed(loc);
}

// Register by name: a CPU register, a memory-mapped register, else the
// probe's system register of that name.
int SetRegisterValue(const QString& name, U64 value)
{
    if (name.isEmpty())
        return REG_ACCESS_INVALID;
    const ELF_SYM_LOC loc = RegisterLocationOf(name);
    const ELF_SYM_LOC_PIECE& piece = loc.pieces[0];
    // A register number of all ones means none is known. The name then falls through to the memory
    // test and at last to the system register.
    if (IsCpuRegisterLocation(loc) && piece.reg != ~U32(0)) {
        if (!CheckTargetRegisterAccess())
            return REG_ACCESS_NOT_READY;
        CDeviceDataManager::Instance()->WriteRegs(piece.reg, value);
        return REG_ACCESS_OK;
    }
    if (loc.count > 0 && ELF_IsLocsInMemory(loc) && piece.address != ~U64(0)) {
        if (!CheckTargetMemoryAccess())
            return REG_ACCESS_INVALID;
        // The device is used without a null check here and below: the command handlers call
        // CheckRegisterCommandState first, which needs a connected and halted device.
        CDevice* device = CDevice::Current();
        CDeviceDataManager::Instance()->WriteMemItem(piece.address, U32(piece.size), value,
                                                     device->GetDefaultMemAccessFlags());
        return REG_ACCESS_OK;
    }
    if (!CheckTargetRegisterAccess())
        return REG_ACCESS_NOT_READY;
    // A name the catalogue does not know ends up here, misspelt ones included. OK means that the
    // write was handed to the device, not that the register took it.
    CDevice::Current()->WriteSysRegAsync(name.toLatin1().constData(), value);
    return REG_ACCESS_OK;
}

int GetRegisterValue(const QString& name, U64* value)
{
    if (name.isEmpty())
        return REG_ACCESS_INVALID;
    const ELF_SYM_LOC loc = RegisterLocationOf(name);
    const ELF_SYM_LOC_PIECE& piece = loc.pieces[0];
    CDeviceDataManager* data = CDeviceDataManager::Instance();
    if (IsCpuRegisterLocation(loc) && piece.reg != ~U32(0)) {
        if (!CheckTargetRegisterAccess())
            return REG_ACCESS_NOT_READY;
        U8 state = 0;
        return data->ReadRegs(piece.reg, value, &state) < 0 ? REG_ACCESS_INVALID : REG_ACCESS_OK;
    }
    if (loc.count > 0 && ELF_IsLocsInMemory(loc) && piece.address != ~U64(0)) {
        if (!CheckTargetMemoryAccess())
            return REG_ACCESS_INVALID;
        // Read as Target.ReadU32 reads: straight from the target, without
        // the memory window's zone and cache, which a simulated target
        // need not serve for peripheral addresses.
        CDevice* device = CDevice::Current();
        const U32 size = U32(piece.size);
        U8 bytes[8] = {};
        U8 status[8] = {};
        // The size is tested before the read, because both buffers hold 8 bytes and the value must
        // fit a U64. Reading fewer bytes than asked counts as a failure.
        if ((size != 1 && size != 2 && size != 4 && size != 8)
            || device->ReadMemDirect(piece.address, nullptr, size, 0, 0, device->GetDefaultMemAccessFlags(), bytes,
                                     status)
                   != int(size))
            return REG_ACCESS_INVALID;
        const bool big = device->GetDataEndian() == 1;
        U64 v = 0;
        // Builds the value from its lowest byte up. With size 2 and the bytes 12 34 (hex), a
        // big-endian target takes bytes[1] first and gives 0x1234, a little-endian one gives
        // 0x3412.
        for (U32 i = 0; i < size; ++i)
            v |= U64(bytes[big ? size - 1 - i : i]) << (8 * i);
        *value = v;
        return REG_ACCESS_OK;
    }
    if (!CheckTargetRegisterAccess())
        return REG_ACCESS_NOT_READY;
    return data->ReadSysReg(name.toLatin1().constData(), value) < 0 ? REG_ACCESS_INVALID : REG_ACCESS_OK;
}

// The errors both commands share before the register is touched.
bool CheckRegisterCommandState(int id)
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        SetCommandError(id, DiagText(kRegNotConnected), QString());
        return false;
    }
    // The halt is required for every kind of register, memory-mapped ones included.
    if (!device->IsTargetHalted()) {
        SetCommandError(id, DiagText(kRegProgramRunning), QString());
        return false;
    }
    return true;
}

void ReportRegisterAccessError(int id, int result, const QString& name)
{
    if (result == REG_ACCESS_NOT_READY)
        SetCommandError(id, DiagText(kRegNotReady), name);
    else if (result != REG_ACCESS_OK)
        SetCommandError(id, DiagText(kRegInvalidParameter), name);
}

} // namespace

void CSessionHandlers::OnActionTargetSetRegTriggered()
{
    const int id = CommandId::TargetSetReg;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList args = GetCommandArguments(id);
    const QString name = args.value(0).trimmed();
    const QString valueText = args.value(1).trimmed();
    FormatCommandEcho(id, name, valueText);
    // Set before the checks, so that the command has a result of 0 on the paths that end early as
    // well.
    SetCommandResult(id, 0);
    if (!CheckRegisterCommandState(id))
        return;
    bool ok = false;
    // Parsed only after the state check: with no connection, the missing connection is reported
    // even if the value is not a number either.
    const U64 value = ToUInt64CRules(valueText, &ok);
    if (!ok) {
        SetCommandError(id, DiagText(kRegNotANumber), valueText);
        return;
    }
    ReportRegisterAccessError(id, SetRegisterValue(name, value), name);
}

void CSessionHandlers::OnActionTargetGetRegTriggered()
{
    const int id = CommandId::TargetGetReg;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString name = GetSingleCommandArgument(id).trimmed();
    FormatCommandEcho(id, name);
    if (!CheckRegisterCommandState(id))
        return;
    U64 value = 0;
    const int result = GetRegisterValue(name, &value);
    // The 64 bits are passed on as a signed number, so a register holding 0xFFFFFFFFFFFFFFFF gives
    // -1. The result is set on success only; a failure sets an error instead.
    if (result == REG_ACCESS_OK)
        SetCommandResult(id, I64(value));
    else
        ReportRegisterAccessError(id, result, name);
}

void CSessionHandlers::OnActionRegisterGetAddrTriggered()
{
    const int id = CommandId::RegisterGetAddr;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    // Stays as the answer when there is no register window or the group has no address range; no
    // error is raised for either. The lookup needs no connected device.
    SetCommandResult(id, -1);
    const CRegisterWindow* window = CRegisterWindow::First();
    const QAddrRanges ranges = window ? window->GetGroupAddressRanges(GetSingleCommandArgument(id).trimmed())
                                      : QAddrRanges();
    if (!ranges.isEmpty())
        SetCommandResult(id, I64(ranges.first().start));
}

// Adds the register file for the current CPU through the same command a project would use. It can
// run twice for one request: a call made while files load only connects itself to the end of
// loading and is then called again.
void CSessionHandlers::LoadDefaultCpuRegisterFile()
{
    const CRegisterWindow* window = CRegisterWindow::First();
    CRegistersDataModel* model = window ? window->GetRegisterModel() : nullptr;
    // Files being read are not waited for (the open would hold the window
    // for as long): it is decided once they are shown.
    if (model && model->IsLoading()) {
        // The unique connection keeps repeated calls during one load from queuing several runs.
        connect(model, &CRegistersDataModel::RegisterFilesLoaded, this, &CSessionHandlers::LoadDefaultCpuRegisterFile,
                Qt::UniqueConnection);
        return;
    }
    // Dropped before the command below makes the model load again; otherwise the end of that load
    // would call this method once more.
    if (model)
        disconnect(model, &CRegistersDataModel::RegisterFilesLoaded, this, &CSessionHandlers::LoadDefaultCpuRegisterFile);
    if (model && model->HasGroup(QString()))
        return;
    const QString file = GetCurrentCpuRegisterFileName();
    if (file.isEmpty())
        return;
    WriteLogWarning(DiagText(kRegDefaultCpuFile, file));
    // The arguments must be stored before the action is triggered, since the handler fetches them
    // by command number. The file then passes the handler's own checks for existence and name
    // pattern.
    StoreCommandArguments(CommandId::ProjAddSvdFile, {file});
    FormatCommandEcho(CommandId::ProjAddSvdFile, file);
    TriggerCommandAction(CommandId::ProjAddSvdFile);
}

// Carries the register window's file list back into the project, the opposite way to
// Project.AddSvdFile. When the window reports no change, the project's list is left alone.
void CSessionHandlers::SyncProjectRegisterFiles()
{
    const CRegisterWindow* window = CRegisterWindow::First();
    QStringList files;
    if (!window || !window->RegisterFilesChanged(files))
        return;
    CProject* project = CProject::Instance();
    // The list is emptied and refilled in the window's order rather than merged, so files removed
    // in the window leave the project too. If no file is left, the project ends up with none.
    project->ClearSvdFiles();
    for (const QString& file : std::as_const(files)) {
        if (!file.isEmpty())
            project->AddSvdFile(file);
    }
}
