// The memory window's side of the hex editor's callback table: memory
// through the device data manager, messages to the console, the Show
// commands, settings in the application store, expressions and the
// overwrite question.
#include "views/memory/hexedit/CMemoryWindow.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/AppSettings.h"
#include "foundation/MessageLog.h"
#include "symbols/CExpression.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "ui/StandardQuestions.h"
#include "views/memory/hexedit/CHexEditor.h"

#include <QDialogButtonBox>
#include <QFileInfo>

#include <cstring>

namespace {

// True only when a current device exists and answers 1 for capability 0. With no device it is
// false, so both flag choices below then use their larger base.
bool HasNativeBMA()
{
    CDevice* device = CDevice::Current();
    return device && device->GetCapability(0) == 1;
}

// The base is 20 with native BMA and 28 without, and a direct request adds 2: a direct read
// without native BMA gives 28 + 2 = 30. Bit 1 is clear in both bases, so the addition acts like
// setting that bit. HostReadMem and HostRequestMem share this, so a read and a request for the
// same bytes carry equal flags.
U32 ReadFlags(const HexMemRequest* request)
{
    return (HasNativeBMA() ? 20u : 28u) + (request->direct ? 2u : 0u);
}

// An empty zone name becomes null, so the data manager is given no name instead of an empty
// string.
const char* ZoneOf(const HexMemRequest* request)
{
    return request->zone[0] ? request->zone : nullptr;
}

int HostReadMem(const HexMemRequest* request, U8* data, U8* states)
{
    return CDeviceDataManager::Instance()->ReadMem(request->address, ZoneOf(request), U32(request->count),
                                                   U32(request->bytesPerRow), I8(request->accessWidth),
                                                   ReadFlags(request), data, states);
}

// The base here differs by 8 between the two cases, as in ReadFlags, but the request's direct mark
// is not used. The result is 0 whatever the write does.
int HostWriteMem(const HexMemRequest* request, const U8* data)
{
    CDeviceDataManager::Instance()->WriteMem(request->address, U32(request->count), data, 0,
                                             I8(request->accessWidth), HasNativeBMA() ? 16u : 24u,
                                             ZoneOf(request));
    return 0;
}

// Fills the buffer with a comma-separated list that is cut to fit and always terminated once size
// is positive. The return value is the number of zones, not of characters, and it also counts
// zones whose names did not fit.
int HostGetZoneNames(char* buffer, int size)
{
    if (size <= 0)
        return 0;
    buffer[0] = 0;
    CDevice* device = CDevice::Current();
    if (!device)
        return 0;
    const std::vector<std::string> zones = device->GetMemZones();
    QByteArray text;
    for (size_t i = 0; i < zones.size(); ++i) {
        if (i)
            text += ',';
        // From the 17th zone on only the comma is added, and each name is cut to 127 bytes.
        if (i < 16)
            text += QByteArray::fromStdString(zones[i]).left(127);
    }
    // One byte stays free for the terminator: with size 8 and the text "Memory,IO", 7 bytes are
    // copied and buffer[7] gets the zero.
    const int n = std::min(int(text.size()), size - 1);
    std::memcpy(buffer, text.constData(), size_t(n));
    buffer[n] = 0;
    return int(zones.size());
}

int HostLog(const QString& text, int kind)
{
    // Kinds 1 and 4 have flags of their own; every other kind falls to 0x42.
    const MSG_FLAGS flags = kind == 1 ? 0x41 : kind == 4 ? 0x44 : 0x42;
    return WriteLogMessage(text.toLocal8Bit().constData(), flags);
}

// "0x" and two digits per address byte of the core, or as many as needed
// while the core's address size is not known.
QString ShowCommandAddress(U64 address)
{
    CDevice* device = CDevice::Current();
    const int bytes = device ? int(device->GetTargetAddressSize()) : 0;
    QString digits = QString::number(address, 16).toUpper();
    // Padding and cutting both aim at two digits per byte: with 4 bytes, 8000 becomes 00008000,
    // while 123456789 loses its top digit and becomes 23456789.
    if (bytes > 0)
        digits = digits.rightJustified(2 * bytes, u'0').right(2 * bytes);
    return QStringLiteral("0x") + digits;
}

int HostShowDisassembly(U64 address)
{
    return int(ExecuteCommand(CommandId::ShowDisassembly, ShowCommandAddress(address)));
}

int HostShowSource(U64 address)
{
    return int(ExecuteCommand(CommandId::ShowSource, ShowCommandAddress(address)));
}

U8 HostIsSourceLineAddr(U64 address)
{
    return IsSourceLineAddr(address) ? 1 : 0;
}

int HostSaveSetting(const QString& name, const QStringList& keys, const QList<QVariant>& values)
{
    // Stops at the shorter list, so a key without a value is not written.
    for (int i = 0; i < keys.size() && i < values.size(); ++i)
        SetAppSetting({QStringLiteral("AppData"), name}, keys[i], values[i]);
    return 0;
}

int HostLoadSetting(const QString& name, const QStringList& keys, QList<QVariant>& values)
{
    // Appends one value per key in key order, with an empty QVariant as the default, so the caller
    // can match values to keys by position.
    for (const QString& key : keys)
        values.append(GetAppSetting({QStringLiteral("AppData"), name}, key, QVariant()));
    return 0;
}

int HostEvaluateAddress(const QString& text, U64* address, U32* size)
{
    *size = 0;
    return CExpression::EvaluateToAddress(text, address, size, ExpressionContext::Current()) ? 0 : -1;
}

int HostRequestMem(CHexEditor* editor, const HexMemRequest* request)
{
    // The request is made in the name of the window, so the editor must be its direct child; under
    // another parent nothing is requested.
    auto* window = qobject_cast<CMemoryWindow*>(editor->parentWidget());
    if (!window)
        return 0;
    CDeviceDataManager::Instance()->RequestMem(window, request->address, U32(request->count), ZoneOf(request),
                                               U32(request->bytesPerRow), I8(request->accessWidth),
                                               ReadFlags(request));
    return 0;
}

// Returns 1 to go on, 0 for a refusal and -1 when the question gives a negative answer. A path
// that does not exist, or is a directory, gives 1 without asking.
int HostConfirmOverwrite(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return 1;
    const int answer = AskConfirmOverwrite(info.fileName());
    return answer == QDialogButtonBox::Yes ? 1 : answer < 0 ? -1 : 0;
}

} // namespace

const HexEditorHostCallbacks& CMemoryWindow::HostCallbacks()
{
    // Built on the first call and kept until the program ends, so editors may hold the reference.
    static const HexEditorHostCallbacks table = [] {
        HexEditorHostCallbacks t;
        t.readMem = &HostReadMem;
        t.writeMem = &HostWriteMem;
        t.getZoneNames = &HostGetZoneNames;
        t.log = &HostLog;
        t.showDisassembly = &HostShowDisassembly;
        t.showSource = &HostShowSource;
        t.isSourceLineAddr = &HostIsSourceLineAddr;
        t.saveSetting = &HostSaveSetting;
        t.loadSetting = &HostLoadSetting;
        t.evaluateAddress = &HostEvaluateAddress;
        t.requestMem = &HostRequestMem;
        t.confirmOverwrite = &HostConfirmOverwrite;
        return t;
    }();
    return table;
}
