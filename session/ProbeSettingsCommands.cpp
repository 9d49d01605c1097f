// The probe and target-interface settings commands. They hand their values
// to the device as configuration-parameter jobs, queued in the order they
// are to take effect, and return without waiting for them.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/ScriptConstants.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The numbers by which the handlers below address the dispatcher. Each handler must use its own
// number throughout, since arguments, errors and echo are all looked up by it.
enum : int {
    ID_SET_DEVICE = 124,
    ID_SET_TRAXO_SCRIPT = 125,
    ID_SET_TRAXO_LOG_FILE = 126,
    ID_SET_HOST_IF = 128,
    ID_SET_TARGET_IF = 129,
    ID_SET_TIF_SPEED = 130,
    ID_SET_JTAG_CONFIG = 131,
    ID_SET_ENDIANESS = 218,
    ID_TARGET_POWER_ON = 221,
};

constexpr I64 kHostUsb = 1;
constexpr I64 kHostIp = 2;

void SetParam(DEV_CONFIG_PARAMS id, I64 value)
{
    // Without a current device the value is dropped and no error is raised.
    if (CDevice* device = CDevice::Current())
        device->SetConfigParamAsync(id, value);
}

void SetParamText(DEV_CONFIG_PARAMS id, const QString& text)
{
    // The UTF-8 buffer lives until the end of this statement, so the pointer passed is good for
    // the length of the call.
    if (CDevice* device = CDevice::Current())
        device->SetConfigParamStringAsync(id, text.toUtf8().constData());
}

} // namespace

// Interface speed in Hz from the command's text: a plain number counts in
// kHz; otherwise a speed word or a frequency with unit. Rounded to whole kHz
// (a remainder of exactly 500 Hz rounds down), at least 1 kHz; -1 when the
// text is not a speed.
I64 ParseTIFSpeedArgument(const QString& text)
{
    bool ok = false;
    // Base 0 also accepts a 0x prefix: "4000" gives 4000000 Hz and "0x10" gives 16000 Hz. The
    // product is formed in 64 bits, so a large kHz number does not overflow.
    const U32 kHz = text.trimmed().toUInt(&ok, 0);
    I64 value = ok ? I64(kHz) * 1000 : I64(ParseInterfaceSpeedText(text.trimmed().toLatin1().constData()));
    if (value == -1)
        return -1;
    // 0 and 0xFFFF pass through unrounded. A plain number cannot yield 0xFFFF, since its product
    // is a multiple of 1000; typing 65535 gives 65535000.
    if (value != 0 && value != 0xFFFF) {
        if (value < 1000)
            value = 1000;
        else
            value = (value + 499) / 1000 * 1000;
    }
    return value;
}

void CSessionHandlers::OnActionSetDeviceTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_DEVICE, 0))
        return;
    QString name = GetSingleCommandArgument(ID_SET_DEVICE);
    if (name.isEmpty()) {
        // Without a name the user picks the device; the dialog starts on the
        // byte order the device is set to.
        const CDevice* device = CDevice::Current();
        const bool bigEndian = device && device->GetSettings().Endian != 0;
        QString noSettings;
        const DeviceSelection choice = CDeviceSelectionDialog::ChooseDevice(noSettings, bigEndian, QString());
        // Confirming without a device chosen keeps the device as it was.
        if (!choice.accepted || choice.deviceName.isEmpty()) {
            ClearCommandArguments(ID_SET_DEVICE);
            return;
        }
        name = choice.deviceName;
        // Echoes the name picked in the dialog, since the command itself came without one.
        FormatCommandEcho(ID_SET_DEVICE, name);
    }
    SetParamText(DCP_DEVICE_NAME, name);
}

void CSessionHandlers::OnActionSetTraxoScriptTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_TRAXO_SCRIPT, 0))
        return;
    const QString path = CFileFinder::Instance()->ResolveFile(GetSingleCommandArgument(ID_SET_TRAXO_SCRIPT));
    // Also catches an empty path from the finder. Nothing is sent to the device in that case, so
    // its script setting stays as it was.
    if (!QFileInfo(path).isFile()) {
        SetCommandError(ID_SET_TRAXO_SCRIPT, DiagText(38) + QLatin1Char(' ') + path, QString());
        return;
    }
    SetParamText(DCP_SCRIPT_FILE, path);
}

void CSessionHandlers::OnActionSetTraxoLogFileTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_TRAXO_LOG_FILE, 0))
        return;
    const QString path = QDir::cleanPath(CFileFinder::ExpandPath(GetSingleCommandArgument(ID_SET_TRAXO_LOG_FILE)));
    // A path that cleans to "." names the current folder and not a file, so it is sent as an empty
    // text.
    const QString cleaned = path == QLatin1String(".") ? QString() : path;
    if (!CanCreateFile(cleaned))
        SetCommandError(ID_SET_TRAXO_LOG_FILE, DiagText(35) + QLatin1Char(' ') + cleaned, QString());
    SetParamText(DCP_LOG_FILE, cleaned);
}

void CSessionHandlers::OnActionSetHostIFTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_HOST_IF, 1))
        return;
    const QStringList args = GetCommandArguments(ID_SET_HOST_IF);
    const QString kindText = args.value(0);
    QString ident = args.value(1);
    const I64 kind = ParseValueText(kindText);
    // Tested before anything is queued, so an unknown interface leaves the host settings
    // untouched.
    if (kind == -1) {
        SetCommandError(ID_SET_HOST_IF, DiagText(59), kindText);
        return;
    }
    // The kind of interface is queued first; the serial number or host name that goes with it
    // follows.
    SetParam(DCP_HOST_IF, kind);
    if (!ident.isEmpty()) {
        if (kind == kHostUsb) {
            bool ok = false;
            // Base 0 accepts decimal and 0x serial numbers.
            const U32 serial = ident.trimmed().toUInt(&ok, 0);
            if (ok) {
                // The number goes in before the flag that puts it to use, so the flag does not
                // take effect with an earlier number.
                SetParam(DCP_USB_SERIAL_NO, serial);
                SetParam(DCP_USE_SERIAL_NO, 1);
            } else {
                // A serial number that cannot be read clears both parameters, so one from an
                // earlier command does not stay in force, and then raises the error.
                SetParam(DCP_USB_SERIAL_NO, 0);
                SetParam(DCP_USE_SERIAL_NO, 0);
                if (ident.contains(u' '))
                    ident = QuoteIfNeeded(ident);
                SetCommandError(ID_SET_HOST_IF, DiagText(32), ident);
            }
        } else if (kind == kHostIp) {
            SetParamText(DCP_HOST_NAME, ident);
        }
    } else if (kind == kHostUsb) {
        // Choosing an interface without an identifier also resets what an earlier command chose:
        // the serial number here, the host name below.
        SetParam(DCP_USB_SERIAL_NO, 0);
        SetParam(DCP_USE_SERIAL_NO, 0);
    } else if (kind == kHostIp) {
        SetParamText(DCP_HOST_NAME, QString());
    }
    // A missing second argument arrives as a null string and is echoed as an empty one that is not
    // null.
    FormatCommandEcho(ID_SET_HOST_IF, kindText, ident.isNull() ? QString("") : ident);
}

void CSessionHandlers::OnActionSetTargetIFTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_TARGET_IF, -1))
        return;
    const QString text = GetSingleCommandArgument(ID_SET_TARGET_IF);
    const I64 value = ParseValueText(text);
    if (value == -1) {
        SetCommandError(ID_SET_TARGET_IF, DiagText(60), text);
        return;
    }
    SetParam(DCP_TARGET_IF, value);
}

void CSessionHandlers::OnActionSetTIFSpeedTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_TIF_SPEED, -1))
        return;
    const QString text = GetSingleCommandArgument(ID_SET_TIF_SPEED);
    const I64 value = ParseTIFSpeedArgument(text);
    // Tested for -1 alone, because 0 is a valid outcome of the parser and must reach the device.
    if (value == -1) {
        SetCommandError(ID_SET_TIF_SPEED, DiagText(33), text);
        return;
    }
    SetParam(DCP_TIF_SPEED, value);
}

void CSessionHandlers::OnActionSetJTAGConfigTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_JTAG_CONFIG, -1))
        return;
    const QStringList args = GetCommandArguments(ID_SET_JTAG_CONFIG);
    U64 last = 0;
    struct Step {
        int var;
        DEV_CONFIG_PARAMS param;
    };
    // The order matches the command's arguments: the first is the scan chain position, the second
    // its length.
    const Step steps[] = {{VAR_TIF_SCAN_CHAIN_POS, DCP_DR_PRE}, {VAR_TIF_SCAN_CHAIN_LEN, DCP_IR_PRE}};
    for (int i = 0; i < 2; ++i) {
        SysVarEntry* entry = SysVarAt(steps[i].var);
        const QByteArray text = args.value(i).toLatin1();
        // A text that does not parse raises an error but does not end the loop, so the other
        // argument is still applied.
        if (SysVarParseBuffer(entry, 0, text.constData()) != 0) {
            SetCommandError(ID_SET_JTAG_CONFIG, DiagText(32), args.value(i));
            continue;
        }
        // Read back from the system variable, so the device receives the same number that the
        // variable now holds.
        last = SysVarValue(entry);
        SetParam(steps[i].param, I64(last));
    }
    // Decided by the last argument that parsed: 2 and 4 give 1, while 1 and 0 give 0. If the
    // second does not parse, the first decides; if neither does, the 0 set at the start stands.
    SetParam(DCP_MULTIPLE_TARGETS, last != 0 ? 1 : 0);
}

void CSessionHandlers::OnActionTargetSetEndianessTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_ENDIANESS, -1))
        return;
    const QString text = GetSingleCommandArgument(ID_SET_ENDIANESS);
    bool ok = false;
    // Decimal only, so "0x1" is refused. Every nonzero number is sent as 1.
    const U32 value = text.trimmed().toUInt(&ok, 10);
    if (!ok) {
        SetCommandError(ID_SET_ENDIANESS, DiagText(32), text);
        return;
    }
    SetParam(DCP_ENDIAN, value != 0 ? 1 : 0);
}

void CSessionHandlers::OnActionTargetPowerTriggered()
{
    if (!CheckCommandArgumentCount(ID_TARGET_POWER_ON, -1))
        return;
    const QString text = GetSingleCommandArgument(ID_TARGET_POWER_ON);
    bool ok = false;
    // The flag keeps an unreadable text apart from a readable "off", as both could return false.
    const bool on = ParseBoolText(text, &ok);
    if (!ok) {
        SetCommandError(ID_TARGET_POWER_ON, DiagText(32), text);
        return;
    }
    // Power is switched through its system variable; unlike the other handlers here, this one
    // queues no configuration parameter itself.
    SetSysVarAndRun(VAR_TARGET_POWER_ON, on ? 1 : 0, true);
}
