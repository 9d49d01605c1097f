// The commands that fill, save and load whole ranges of target memory and
// set the default access width. Reads are answered before the handler
// returns; writes are queued as device jobs while connected and land in the
// memory image otherwise.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptConstants.h"
#include "debuginfo/ElfSymLoc.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberParse.h"
#include "foundation/SaveFile.h"
#include "foundation/SysVars.h"
#include "session/SessionTexts.h"
#include "symbols/CExpression.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"

#include <QDir>
#include <QFileInfo>

#include <new>
#include <vector>

namespace {

// These ids follow on from the 205 to 213 of the single-value commands. Each handler passes its id
// to every argument, result, error and echo call, so two commands sharing one id would read each
// other's arguments and overwrite each other's results.
enum : int {
    ID_FILL_MEMORY = 214,
    ID_SAVE_MEMORY = 215,
    ID_LOAD_MEMORY = 216,
    ID_SET_ACCESS_WIDTH = 217,
};

// The device jobs carry at most this many bytes in one parameter; larger
// ranges are refused before anything is allocated.
constexpr U64 kMaxBlockCommandSize = 1000000000ull;

// Addresses are parsed with base 16 while sizes and values go through BlockNumber, so the same
// digits can mean different numbers: 100 is 0x100 as an address but one hundred as a size. The
// output is written even when parsing fails; callers must test the return value before using it.
bool BlockAddress(const QString& text, U64* value)
{
    bool ok = false;
    *value = U64(ParseIntegerText(text.trimmed(), 16, &ok));
    return ok;
}

// C rules apply here: 0x10 is sixteen, 10 is ten.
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

// The fallback lets a fill go ahead with no device object at all, when the bytes go to the memory
// image.
U32 DefaultFlags()
{
    CDevice* device = CDevice::Current();
    return device ? device->GetDefaultMemAccessFlags() : 27;
}

// A buffer of size bytes, or empty when it cannot be had.
std::vector<U8> NewBlockBuffer(U64 size, U8 fill)
{
    // Only the allocation failure is caught, and it comes back as an empty vector. A size of 0
    // gives the same result, so a caller that accepts empty ranges has to test the size as well.
    try {
        return std::vector<U8>(size_t(size), fill);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

// ---------------------------------------------------------------- Memory blocks

void CSessionHandlers::OnActionTargetFillMemoryTriggered()
{
    const int id = ID_FILL_MEMORY;
    const QStringList args = GetCommandArguments(id);
    if (args.size() < 3)
        SetCommandResult(id, -1);
    // Unlike saving and loading, a fill does not stop here: the error is recorded and the bytes
    // still go to the memory image.
    if (!IsDeviceConnected())
        SetCommandError(id, DiagText(26), QString());
    U64 address = 0;
    U64 size = 0;
    U64 value = 0;
    if (!BlockAddress(args.value(0), &address)) {
        SetCommandError(id, DiagText(32), args.value(0));
        return;
    }
    // The limit also keeps the later narrowing to U32 exact, since 1000000000 is below 2^32.
    if (!BlockNumber(args.value(1), &size) || size > kMaxBlockCommandSize) {
        SetCommandError(id, DiagText(32), args.value(1));
        return;
    }
    if (!BlockNumber(args.value(2), &value)) {
        SetCommandError(id, DiagText(32), args.value(2));
        return;
    }
    // Only the low byte of the value is used as the pattern: 0x1FF fills the range with 0xFF.
    std::vector<U8> buffer = NewBlockBuffer(size, U8(value));
    if (size != 0 && buffer.empty()) {
        SetCommandError(id, DiagText(39), QString());
        return;
    }
    // The zone is an optional fourth argument. This array must stay alive until WriteMem returns,
    // because the call gets a pointer into it; no zone is passed as a null pointer, not as an
    // empty string.
    const QByteArray zone = args.value(3).trimmed().toLatin1();
    // A fill of 0 bytes is accepted: nothing is written, but the command is still echoed and
    // succeeds.
    if (size != 0)
        CDeviceDataManager::Instance()->WriteMem(address, U32(size), buffer.data(), 0,
                                                 I8(SysVarValue(SysVarAt(VAR_ACCESS_WIDTH))), DefaultFlags(),
                                                 zone.isEmpty() ? nullptr : zone.constData());
    FormatCommandEcho(id, QStringLiteral("0x") + QString::number(address, 16),
                      QStringLiteral("0x") + QString::number(size, 16),
                      QStringLiteral("0x") + QString::number(value, 16));
    // The success result needs a full argument list, so it cannot replace the -1 set at the start
    // for a short one.
    if (args.size() >= 3)
        SetCommandResult(id, 0);
}

void CSessionHandlers::OnActionTargetSaveMemoryTriggered()
{
    const int id = ID_SAVE_MEMORY;
    const QStringList args = GetCommandArguments(id);
    // Saving nothing must not pass for a saved file.
    if (!CheckCommandArgumentCount(id, 3))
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
    // An empty buffer means either a failed allocation or a size of 0, and both end here, before
    // the device is read or the file is opened.
    if (buffer.empty()) {
        SetCommandError(id, DiagText(39), QString());
        return;
    }
    std::vector<U8> states(buffer.size(), 3);
    const QByteArray zone = args.value(3).trimmed().toLatin1();
    const int read = CDeviceDataManager::Instance()->ReadMem(address, zone.isEmpty() ? nullptr : zone.constData(),
                                                             U32(size), 0, 0, DefaultFlags(), buffer.data(),
                                                             states.data());
    // A short read counts as a failure too: 4096 bytes asked for and 4000 delivered leaves the
    // file untouched. The test for a negative count comes first because the cast would turn -1
    // into a huge unsigned number.
    if (read < 0 || U64(read) != size) {
        SetCommandError(id, DiagText(37), QString());
        return;
    }
    // Written whole or not at all: a failure leaves an existing file as it was.
    CSaveFile out(file);
    // The chain stops at the first step that fails, so commit is reached only after the file has
    // opened and taken all the bytes.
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
    // ResolveFile may give an empty path, and a path may name a folder; both are refused before
    // any load address is set.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        SetCommandError(id, DiagText(38), args.value(0));
        return;
    }
    U64 address = 0;
    if (!BlockAddress(args.value(1), &address)) {
        SetCommandError(id, DiagText(32), args.value(1));
        return;
    }
    // The load address is not a parameter of StartProgramDownload, so it is set beforehand.
    // Setting it after all the checks means that a refused command leaves no pending address
    // behind.
    SetPendingLoadAddress(I64(address));
    StartProgramDownload(path, args.value(2).trimmed(), DM_MEMORY_IMAGE);
    FormatCommandEcho(id, args.value(0).trimmed(), QStringLiteral("0x") + QString::number(address, 16));
}

void CSessionHandlers::OnActionTargetSetAccessWidthTriggered()
{
    const int id = ID_SET_ACCESS_WIDTH;
    const QString text = GetCommandArguments(id).value(0);
    const I64 value = ParseValueText(text.trimmed());
    // ParseValueText reports unreadable text as -1, so -1 itself can never be stored as a width.
    // The variable keeps its former value then.
    if (value == -1) {
        SetCommandError(id, DiagText(32), text);
        return;
    }
    // The fill command reads this variable each time it runs, so a new width applies from the next
    // fill on.
    SysVarSetValue(SysVarAt(VAR_ACCESS_WIDTH), value, false);
    SetCommandResult(id, 0);
}
