// The commands that fill, save and load whole ranges of target memory, set
// the default access width, and read and write registers by name. Reads
// are answered before the handler returns; writes are queued as device
// jobs while connected and land in the memory image otherwise.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptConstants.h"
#include "debuginfo/ElfSymLoc.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "session/SessionTexts.h"
#include "symbols/CExpression.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <new>
#include <vector>

namespace {

enum : int {
    ID_SET_REG = 203,
    ID_GET_REG = 204,
    ID_FILL_MEMORY = 214,
    ID_SAVE_MEMORY = 215,
    ID_LOAD_MEMORY = 216,
    ID_SET_ACCESS_WIDTH = 217,
    ID_REGISTER_ADDR = 222,
};

// The device jobs carry at most this many bytes in one parameter; larger
// ranges are refused before anything is allocated.
constexpr U64 kMaxBlockCommandSize = 1000000000ull;

bool BlockAddress(const QString& text, U64* value)
{
    bool ok = false;
    *value = U64(ParseIntegerText(text.trimmed(), 16, &ok));
    return ok;
}

bool BlockNumber(const QString& text, U64* value)
{
    bool ok = false;
    *value = ToUInt64CRules(text.trimmed(), &ok);
    return ok;
}

bool IsDeviceConnected()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

U32 DefaultFlags()
{
    CDevice* device = CDevice::Current();
    return device ? device->GetDefaultMemAccessFlags() : 27;
}

// A buffer of size bytes, or empty when it cannot be had.
std::vector<U8> NewBlockBuffer(U64 size, U8 fill)
{
    try {
        return std::vector<U8>(size_t(size), fill);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The location of a register name: a CPU register as the expression
// evaluator knows it, else none (the name is then a system register).
bool RegisterLocation(const QString& name, ELF_SYM_LOC* location)
{
    U32 size = 0;
    return CExpression::EvaluateToLocation(name, location, &size) && location->count > 0;
}

enum RegisterKind { REGISTER_CPU, REGISTER_MEMORY, REGISTER_SYSTEM };

// A CPU register with its index, a memory-mapped one with its address, or
// else a system register known by name only.
RegisterKind ClassifyRegister(const QString& name, ELF_SYM_LOC* loc)
{
    if (!RegisterLocation(name, loc))
        return REGISTER_SYSTEM;
    const ELF_SYM_LOC_PIECE& first = loc->pieces[0];
    const bool cpu = (first.kind == ELF_LOC_REG || first.kind == ELF_LOC_REG_OFFSET)
        && (loc->count == 1 || !ELF_IsLocsMixed(*loc));
    if (cpu && I32(first.reg) != -1)
        return REGISTER_CPU;
    if (!cpu && ELF_IsLocsInMemory(*loc) && first.address != ~0ull)
        return REGISTER_MEMORY;
    return REGISTER_SYSTEM;
}

int SetRegisterValue(const QString& name, U64 value)
{
    if (name.isEmpty())
        return -1;
    ELF_SYM_LOC loc;
    switch (ClassifyRegister(name, &loc)) {
    case REGISTER_CPU:
        if (!CheckTargetRegisterAccess())
            return -2;
        CDeviceDataManager::Instance()->WriteRegs(loc.pieces[0].reg, value);
        return 0;
    case REGISTER_MEMORY:
        if (!CheckTargetMemoryAccess())
            return -1;
        return CDeviceDataManager::Instance()->WriteMemItem(loc.pieces[0].address, U32(loc.pieces[0].size), value,
                                                            DefaultFlags())
                < 0
            ? -1
            : 0;
    case REGISTER_SYSTEM:
        break;
    }
    if (!CheckTargetRegisterAccess())
        return -2;
    CDevice* device = CDevice::Current();
    return device && device->WriteSysRegAsync(name.toLatin1().constData(), value) == 0 ? 0 : -1;
}

int GetRegisterValue(const QString& name, U64* value)
{
    if (name.isEmpty())
        return -1;
    ELF_SYM_LOC loc;
    const RegisterKind kind = ClassifyRegister(name, &loc);
    CDeviceDataManager* data = CDeviceDataManager::Instance();
    // Not connected: the caches answer.
    if (IsDeviceConnected() && !(kind == REGISTER_MEMORY ? CheckTargetMemoryAccess() : CheckTargetRegisterAccess()))
        return kind == REGISTER_MEMORY ? -1 : -2;
    U8 state = 0;
    switch (kind) {
    case REGISTER_CPU:
        return data->ReadRegs(loc.pieces[0].reg, value, &state) == 0 ? 0 : -1;
    case REGISTER_MEMORY:
        return data->ReadMemItem(loc.pieces[0].address, U32(loc.pieces[0].size), DefaultFlags(), value) < 0 ? -1 : 0;
    case REGISTER_SYSTEM:
        break;
    }
    return data->ReadSysReg(name.toLatin1().constData(), value) == 0 ? 0 : -1;
}

// The register commands' shared checks: connected and halted.
bool RegisterCommandReady(int id)
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        SetCommandError(id, DiagText(26), QString());
        return false;
    }
    if (!device->IsTargetHaltedCopy()) {
        SetCommandError(id, DiagText(28), QString());
        return false;
    }
    return true;
}

void ReportRegisterResult(int id, int result, const QString& name)
{
    if (result == -2)
        SetCommandError(id, DiagText(83), name);
    else if (result == -1)
        SetCommandError(id, DiagText(32), name);
}

} // namespace

// ---------------------------------------------------------------- Memory blocks

void CSessionHandlers::OnActionTargetFillMemoryTriggered()
{
    const int id = ID_FILL_MEMORY;
    const QStringList args = GetCommandArguments(id);
    if (args.size() < 3)
        SetCommandResult(id, -1);
    if (!IsDeviceConnected())
        SetCommandError(id, DiagText(26), QString());
    U64 address = 0;
    U64 size = 0;
    U64 value = 0;
    if (!BlockAddress(args.value(0), &address)) {
        SetCommandError(id, DiagText(32), args.value(0));
        return;
    }
    if (!BlockNumber(args.value(1), &size) || size > kMaxBlockCommandSize) {
        SetCommandError(id, DiagText(32), args.value(1));
        return;
    }
    if (!BlockNumber(args.value(2), &value)) {
        SetCommandError(id, DiagText(32), args.value(2));
        return;
    }
    std::vector<U8> buffer = NewBlockBuffer(size, U8(value));
    if (size != 0 && buffer.empty()) {
        SetCommandError(id, DiagText(39), QString());
        return;
    }
    const QByteArray zone = args.value(3).trimmed().toLatin1();
    if (size != 0)
        CDeviceDataManager::Instance()->WriteMem(address, U32(size), buffer.data(), 0,
                                                 I8(SysVarValue(SysVarAt(VAR_ACCESS_WIDTH))), DefaultFlags(),
                                                 zone.isEmpty() ? nullptr : zone.constData());
    FormatCommandEcho(id, QStringLiteral("0x") + QString::number(address, 16),
                      QStringLiteral("0x") + QString::number(size, 16),
                      QStringLiteral("0x") + QString::number(value, 16));
    if (args.size() >= 3)
        SetCommandResult(id, 0);
}

void CSessionHandlers::OnActionTargetSaveMemoryTriggered()
{
    const int id = ID_SAVE_MEMORY;
    const QStringList args = GetCommandArguments(id);
    if (args.size() < 3)
        return;
    if (!IsDeviceConnected()) {
        SetCommandError(id, DiagText(26), QString());
        return;
    }
    const QString file = QDir::cleanPath(args[0].trimmed());
    U64 address = 0;
    U64 size = 0;
    if (!BlockAddress(args[1], &address)) {
        SetCommandError(id, DiagText(32), args[1]);
        return;
    }
    if (!BlockNumber(args[2], &size) || size > kMaxBlockCommandSize) {
        SetCommandError(id, DiagText(32), args[2]);
        return;
    }
    std::vector<U8> buffer = NewBlockBuffer(size, 0);
    if (buffer.empty()) {
        SetCommandError(id, DiagText(39), QString());
        return;
    }
    std::vector<U8> states(buffer.size(), 3);
    const QByteArray zone = args.value(3).trimmed().toLatin1();
    const int read = CDeviceDataManager::Instance()->ReadMem(address, zone.isEmpty() ? nullptr : zone.constData(),
                                                             U32(size), 0, 0, DefaultFlags(), buffer.data(),
                                                             states.data());
    if (read < 0 || U64(read) != size) {
        SetCommandError(id, DiagText(37), QString());
        return;
    }
    // Written whole or not at all: a failure leaves an existing file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(reinterpret_cast<const char*>(buffer.data()), qint64(size)) != qint64(size) || !out.commit()) {
        SetCommandError(id, DiagText(40), QString());
        return;
    }
    FormatCommandEcho(id, args[0].trimmed(), QStringLiteral("0x") + QString::number(address, 16),
                      QStringLiteral("0x") + QString::number(size, 16));
}

void CSessionHandlers::OnActionTargetLoadMemoryTriggered()
{
    const int id = ID_LOAD_MEMORY;
    const QStringList args = GetCommandArguments(id);
    if (!IsDeviceConnected()) {
        SetCommandError(id, DiagText(26), QString());
        return;
    }
    const QString path = CFileFinder::Instance()->ResolveFile(args.value(0).trimmed());
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        SetCommandError(id, DiagText(38), args.value(0));
        return;
    }
    U64 address = 0;
    if (!BlockAddress(args.value(1), &address)) {
        SetCommandError(id, DiagText(32), args.value(1));
        return;
    }
    SetPendingLoadAddress(I64(address));
    StartProgramDownload(path, args.value(2).trimmed(), DM_MEMORY_IMAGE);
    FormatCommandEcho(id, args.value(0).trimmed(), QStringLiteral("0x") + QString::number(address, 16));
}

void CSessionHandlers::OnActionTargetSetAccessWidthTriggered()
{
    const int id = ID_SET_ACCESS_WIDTH;
    const QString text = GetCommandArguments(id).value(0);
    const I64 value = ParseValueText(text.trimmed());
    if (value == -1) {
        SetCommandError(id, DiagText(32), text);
        return;
    }
    SysVarSetValue(SysVarAt(VAR_ACCESS_WIDTH), value, false);
    SetCommandResult(id, 0);
}

// ---------------------------------------------------------------- Registers by name

void CSessionHandlers::OnActionTargetSetRegTriggered()
{
    const int id = ID_SET_REG;
    const QStringList args = GetCommandArguments(id);
    if (!RegisterCommandReady(id))
        return;
    const QString name = args.value(0).trimmed();
    U64 value = 0;
    if (!BlockNumber(args.value(1), &value)) {
        SetCommandError(id, DiagText(30), args.value(1));
        return;
    }
    SetCommandResult(id, 0);
    ReportRegisterResult(id, SetRegisterValue(name, value), name);
}

void CSessionHandlers::OnActionTargetGetRegTriggered()
{
    const int id = ID_GET_REG;
    if (!RegisterCommandReady(id))
        return;
    const QString name = GetCommandArguments(id).value(0).trimmed();
    U64 value = 0;
    const int result = GetRegisterValue(name, &value);
    if (result == 0)
        SetCommandResult(id, I64(value));
    else
        ReportRegisterResult(id, result, name);
}

void CSessionHandlers::OnActionRegisterGetAddrTriggered()
{
    // Registers and peripherals have addresses only through a register
    // window's descriptions; without one no name has a range.
    SetCommandResult(ID_REGISTER_ADDR, -1);
}
