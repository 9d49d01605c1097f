/*
 * Gives a fixed set of scriptable commands a working handler on the current device. Installing
 * creates one owner object, then attaches a handler per command to an action, either one a window
 * already has or a new one under that owner. When an action runs, its handler fetches the
 * arguments by command id, validates them, calls the device and stores a result or an error under
 * the same id. Installation therefore has to follow the creation of the application object and of
 * the command catalogue's rows.
 */
#include "app/CommandHandlerStandIns.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ConsoleInterpreter.h"
#include "foundation/NumberParse.h"
#include "target/CDevice.h"
#include "target/DeviceTypes.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QObject>
#include <QPointer>

#include <functional>

namespace {

// Reads larger than this are refused rather than allocated.
constexpr U32 kMaxReadMemorySize = 16u * 1024 * 1024;
constexpr int kHostUsb = 1;
constexpr int kHostIp = 2;

struct StandIns {
    // A child of the application, so that the actions go (and unlink
    // themselves) before the registry's own state does.
    QPointer<QObject> owner;
};

StandIns& State()
{
    // Built on first use; the QPointer in it turns null by itself when the application deletes the
    // owner first.
    static StandIns state;
    return state;
}

void Add(const char* name, const std::function<void(int id, CDevice& device)>& handler)
{
    const int id = FindCommandIdByName(QString::fromLatin1(name));
    // A name the catalogue does not hold is skipped silently, so that command simply gets no
    // handler here.
    if (id < 0)
        return;
    const QString actionName = GetCommandDefinition(id).actionName;
    // A window's own action of the command (the main window's form) runs
    // the handler when there is one; it keeps its link when the stand-ins go.
    QAction* action = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if ((action = window->findChild<QAction*>(actionName)))
            break;
    }
    if (!action) {
        action = new QAction(State().owner);
        action->setObjectName(actionName);
    }
    // An action found in a window may already be linked to this row; only an unlinked or
    // differently linked one is linked now.
    if (GetCommandIdOfAction(action) != id)
        LinkCommandAction(id, action);
    ConnectCommandHandler(action, State().owner, [id, handler] {
        // The device is looked up at each run rather than captured at installation, so a handler
        // never holds a pointer to a device that has since been deleted.
        if (CDevice* device = CDevice::Current())
            handler(id, *device);
        else
            SetCommandError(id, QStringLiteral("Not connected to target"), QString());
    });
}

// Surrounding blanks are allowed. The value is written even when parsing fails, so callers may use
// it only after a true return.
bool Number(const QString& text, U64* value)
{
    bool ok = false;
    *value = ToUInt64CRules(text.trimmed(), &ok);
    return ok;
}

// The first `least` arguments, with the address (and a second number) read.
bool ReadArguments(int id, int least, QStringList* arguments)
{
    *arguments = GetCommandArguments(id);
    // Only a shortage is an error; surplus arguments pass, which leaves room for optional ones
    // such as the quiet flag.
    if (arguments->size() < least) {
        SetCommandError(id, QStringLiteral("Wrong parameter count"), QString());
        return false;
    }
    return true;
}

bool IsBigEndian(const CDevice& device)
{
    // Any value other than 1 is treated as little endian.
    return device.GetDataEndian() == 1;
}

// Assembles the value from its least significant byte up. Bytes 12 34 (hex) with size 2 give
// 0x1234 in big-endian order, where i = 0 picks the last byte, and 0x3412 in little-endian order.
// The cast to U64 comes before the shift because shifts reach 56 bits at size 8.
U64 FromTargetOrder(const U8* bytes, unsigned size, bool bigEndian)
{
    U64 value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= U64(bytes[bigEndian ? size - 1 - i : i]) << (8 * i);
    return value;
}

// The inverse of FromTargetOrder. Bits above the given size are dropped: 0x1FF with size 1 stores
// FF.
void ToTargetOrder(U64 value, unsigned size, bool bigEndian, U8* bytes)
{
    for (unsigned i = 0; i < size; ++i)
        bytes[bigEndian ? size - 1 - i : i] = U8(value >> (8 * i));
}

bool Quiet(const QStringList& arguments, int index)
{
    // A missing argument counts as not quiet, and so does any text but "true", for example "1".
    return arguments.size() > index && arguments[index].trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The size is in bytes and may not exceed 8, the length of the local buffers.
void ReadValue(int id, CDevice& device, unsigned size)
{
    QStringList args;
    U64 address = 0;
    if (!ReadArguments(id, 1, &args))
        return;
    if (!Number(args[0], &address)) {
        SetCommandError(id, QStringLiteral("Invalid parameter"), args[0]);
        return;
    }
    U8 bytes[8] = {};
    U8 status[8] = {};
    // A short read counts as a failure too, so a partly filled buffer never becomes a result.
    if (device.ReadMemDirect(address, nullptr, size, 0, 0, device.GetDefaultMemAccessFlags(), bytes, status)
        != int(size)) {
        SetCommandError(id, QStringLiteral("Could not read target memory"), args[0]);
        return;
    }
    // Narrow values are zero-extended: a byte FF gives 255, not -1. An 8-byte value with its top
    // bit set comes out negative.
    SetCommandResult(id, I64(FromTargetOrder(bytes, size, IsBigEndian(device))));
    // A quiet read (the plug-in classes') is not echoed.
    if (Quiet(args, 1))
        ClearCommandArguments(id);
}

void WriteValue(int id, CDevice& device, unsigned size)
{
    QStringList args;
    U64 address = 0;
    U64 value = 0;
    if (!ReadArguments(id, 2, &args))
        return;
    if (!Number(args[0], &address) || !Number(args[1], &value)) {
        SetCommandError(id, QStringLiteral("Invalid parameter"), args.join(QLatin1String(", ")));
        return;
    }
    U8 bytes[8] = {};
    ToTargetOrder(value, size, IsBigEndian(device), bytes);
    // Zero means the device accepted the write; the command's result is then a plain 0, not the
    // value written.
    if (device.WriteMemAsync(address, size, bytes, 0, 0, device.GetDefaultMemAccessFlags(), nullptr) != 0) {
        SetCommandError(id, QStringLiteral("Could not write target memory"), args[0]);
        return;
    }
    SetCommandResult(id, 0);
}

void ReadMemory(int id, CDevice& device)
{
    QStringList args;
    U64 address = 0;
    U64 size = 0;
    if (!ReadArguments(id, 2, &args))
        return;
    // The range check precedes the narrowing casts below: at most 16777216 bytes fits U32 and int
    // alike. A size of zero is refused.
    if (!Number(args[0], &address) || !Number(args[1], &size) || size == 0 || size > kMaxReadMemorySize) {
        SetCommandError(id, QStringLiteral("Invalid parameter"), args.join(QLatin1String(", ")));
        return;
    }
    QByteArray data(qsizetype(size), '\0');
    if (device.ReadMemDirect(address, nullptr, U32(size), 0, 0, device.GetDefaultMemAccessFlags(),
                             reinterpret_cast<U8*>(data.data()), nullptr)
        != int(size)) {
        // The data result is emptied along with the error, so the partly read buffer is not handed
        // on.
        SetCommandDataResult(id, QByteArray());
        SetCommandError(id, QStringLiteral("Could not read target memory"), args[0]);
        return;
    }
    SetCommandDataResult(id, data);
    // The number result is the byte count; the bytes themselves travel in the data result.
    SetCommandResult(id, I64(size));
    if (Quiet(args, 2))
        ClearCommandArguments(id);
}

// The host interface ("USB" with an optional serial number, "IP" with a
// host name or host:port) goes into the probe settings.
void SetHostIF(int id, CDevice& device)
{
    QStringList args;
    if (!ReadArguments(id, 1, &args))
        return;
    const QString kind = args[0].trimmed();
    const QString ident = args.size() > 1 ? args[1].trimmed() : QString();
    int r = -1;
    if (kind.compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0) {
        U64 serial = 0;
        // The serial number is checked before the first setting is touched, so a bad one changes
        // nothing.
        if (!ident.isEmpty() && (!Number(ident, &serial) || serial > 0x7FFFFFFF)) {
            SetCommandError(id, QStringLiteral("Invalid parameter"), ident);
            return;
        }
        // Each step runs only if the one before returned 0. The use flag comes last, so it is
        // switched on only after the number was accepted; plain "USB" sets it to 0 and leaves the
        // stored number alone.
        r = device.SetConfigParamAsync(DCP_HOST_IF, kHostUsb);
        if (r == 0 && !ident.isEmpty())
            r = device.SetConfigParamAsync(DCP_USB_SERIAL_NO, I64(serial));
        if (r == 0)
            r = device.SetConfigParamAsync(DCP_USE_SERIAL_NO, ident.isEmpty() ? 0 : 1);
    } else if (kind.compare(QLatin1String("IP"), Qt::CaseInsensitive) == 0 && !ident.isEmpty()) {
        // The host text is passed on whole, with any port still in it. "IP" without a host falls
        // through to the error branch.
        r = device.SetConfigParamAsync(DCP_HOST_IF, kHostIp);
        if (r == 0)
            r = device.SetConfigParamStringAsync(DCP_HOST_NAME, ident.toUtf8().constData());
    } else {
        SetCommandError(id, QStringLiteral("Invalid parameter"), args.join(QLatin1String(", ")));
        return;
    }
    if (r != 0) {
        SetCommandError(id, QStringLiteral("Could not change the probe settings"), QString());
        return;
    }
    SetCommandResult(id, 0);
}

} // namespace

void InstallCommandHandlerStandIns()
{
    // Removing first keeps a repeated installation from leaving two handlers on one action.
    RemoveCommandHandlerStandIns();
    // Must precede the Add calls, which use the owner as parent of new actions and as context of
    // the connections.
    State().owner = new QObject(QCoreApplication::instance());
    Add("Debug.Halt", [](int id, CDevice& d) {
        // Add only makes sure that a device object exists; halting also needs a live connection.
        if (!d.IsConnected()) {
            SetCommandError(id, QStringLiteral("Not connected to target"), QString());
            return;
        }
        if (d.HaltAsync() != 0) {
            SetCommandError(id, QStringLiteral("Could not halt the target"), QString());
            return;
        }
        SetCommandResult(id, 0);
    });
    Add("Target.ReadU8", [](int id, CDevice& d) { ReadValue(id, d, 1); });
    Add("Target.ReadU16", [](int id, CDevice& d) { ReadValue(id, d, 2); });
    Add("Target.ReadU32", [](int id, CDevice& d) { ReadValue(id, d, 4); });
    Add("Target.ReadU64", [](int id, CDevice& d) { ReadValue(id, d, 8); });
    Add("Target.WriteU8", [](int id, CDevice& d) { WriteValue(id, d, 1); });
    Add("Target.WriteU16", [](int id, CDevice& d) { WriteValue(id, d, 2); });
    Add("Target.WriteU32", [](int id, CDevice& d) { WriteValue(id, d, 4); });
    Add("Target.WriteU64", [](int id, CDevice& d) { WriteValue(id, d, 8); });
    Add("Target.ReadMemory", [](int id, CDevice& d) { ReadMemory(id, d); });
    Add("Project.SetHostIF", [](int id, CDevice& d) { SetHostIF(id, d); });
}

// May be called repeatedly or before any installation: the pointer is then null, and deleting null
// does nothing. Actions that belong to a window are not children of the owner and survive.
void RemoveCommandHandlerStandIns()
{
    // Deleting the actions unlinks them from their rows.
    delete State().owner.data();
}
