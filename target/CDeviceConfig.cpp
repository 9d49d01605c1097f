// The device's probe settings and what it knows of the probe and the target:
// the settings XML, the configuration parameters, the device and core facts
// of the probe library's device table, memory zones, capability bytes and
// byte order.
#include "target/CDevice.h"

#include "foundation/DiagCatalogue.h"
#include "foundation/SysVars.h"
#include "foundation/XmlDocument.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/TraxoApi.h"

#include <QLibrary>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Used when the library offers no web server entry, and for some library versions when the entry
// answers port 0.
constexpr int kDefaultWebServerPort = 19080;
// Upper limit of the list built by UpdateSupportedCoresList, which stops with a log message when
// more devices follow.
constexpr size_t kMaxSupportedCores = 1024;
constexpr int kMaxMemZones = 16;

QByteArray WebUrl(int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    return url.toString().toUtf8();
}

// The text cut to size-1 bytes, always terminated.
void CopyCut(char* out, size_t size, const char* text)
{
    // A null text becomes an empty string, so callers may pass optional names straight from
    // library records.
    std::snprintf(out, size, "%s", text ? text : "");
}

QByteArray Cut(const QByteArray& text, int length)
{
    return text.left(length);
}

// A negative 32-bit setting is sign-extended to 64 bits here; Configure casts the number back to
// I32 and so regains the same value.
std::string HexLeaf(I64 value)
{
    return XmlHexValueText(U64(value)).toStdString();
}

// Takes Hz and writes kHz, so 4000000 becomes "4000". The marker 0xFFFF must be tested before the
// division, which would turn it into 65. Values below 1000, zero included, read as "Automatic".
std::string SpeedLeaf(I32 speed)
{
    if (speed == 0xFFFF)
        return "Adaptive";
    const I32 kHz = speed / 1000;
    if (kHz == 0)
        return "Automatic";
    return std::to_string(kHz);
}

// A name with a blank is quoted so the probe library reads it as one word.
std::string DeviceNameLeaf(const char* stored)
{
    // The length is bounded, so a stored name that fills its field without a terminator is not
    // read past 255 bytes.
    std::string name(stored, strnlen(stored, 255));
    // A name that already carries both quotes is left alone. The size test keeps a single quote
    // character from counting as opening and closing quote at once.
    const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    if (name.find(' ') != std::string::npos && !quoted)
        name = '"' + name + '"';
    return name;
}

// Folds every failure into -1: no name, an empty name, no loaded library, or a negative answer
// from the library. Callers need only test the sign.
int DeviceIndexOf(const char* name)
{
    if (!name || !name[0] || !IsTraxoApiLoaded())
        return -1;
    const int index = Traxo().TRAXOARM_DEVICE_GetIndex(name);
    return index < 0 ? -1 : index;
}

bool ReadDeviceRecord(int index, TRAXOARM_DEVICE_INFO* info)
{
    // The record is cleared and given its size before the checks, so a refused index still leaves
    // zeros rather than the previous device's data when one record is reused in a loop. The size
    // has to follow the memset, which would wipe it.
    std::memset(info, 0, sizeof *info);
    info->SizeOfStruct = sizeof *info;
    if (index < 0 || !IsTraxoApiLoaded())
        return false;
    return Traxo().TRAXOARM_DEVICE_GetInfo(index, info) >= 0;
}

// The raw trace control is not part of the bound table: it is looked up in
// the already loaded library when first needed.
using RawTraceControl = int (*)(uint32_t, void*);
RawTraceControl RawTraceControlEntry()
{
    // The lookup runs once per process and its result is kept, null included, so the first call
    // has to come after the library is loaded. ReadStreamingTraceCapability sees to that by
    // checking the connection first.
    static const RawTraceControl entry = [] {
        const QString path = TraxoLibraryPath();
        if (path.isEmpty())
            return RawTraceControl(nullptr);
        return reinterpret_cast<RawTraceControl>(QLibrary::resolve(path, "TRAXOARM_RAWTRACE_Control"));
    }();
    return entry;
}

} // namespace

// --- Settings text --------------------------------------------------------

QByteArray CDevice::BuildTraxoSettingsXml(const DEVICE_SETTINGS& s)
{
    auto document = std::make_unique<XmlDocument>();
    XmlDocument* d = document.get();
    XmlNode* root = XmlNewElement(d, "TraxoSettings", nullptr);
    d->tree.append_node(root);
    auto group = [&](const char* name) {
        XmlNode* node = XmlNewElement(d, name, nullptr);
        root->append_node(node);
        return node;
    };
    auto leaf = [&](XmlNode* parent, const char* name, const std::string& value) {
        parent->append_node(XmlNewElement(d, name, value.c_str()));
    };

    XmlNode* host = group("HostInterface");
    leaf(host, "ConnectMode", HexLeaf(s.HostIF));
    leaf(host, "USBSerialNo", HexLeaf(s.USBSerialNo));
    // Bounded by the field size in case the host name fills the whole field without a terminator.
    leaf(host, "HostName", std::string(s.HostName, strnlen(s.HostName, sizeof s.HostName)));
    leaf(host, "UseSerialNo", HexLeaf(s.UseSerialNo));

    XmlNode* device = group("TargetDevice");
    leaf(device, "CoreIndex", HexLeaf(s.CoreIndex));
    leaf(device, "Endian", HexLeaf(s.Endian));
    leaf(device, "DeviceName", DeviceNameLeaf(s.DeviceName));

    XmlNode* target = group("TargetInterface");
    leaf(target, "TargetIF", HexLeaf(s.TargetIF));
    leaf(target, "DRPre", HexLeaf(s.DRPre));
    leaf(target, "IRPre", HexLeaf(s.IRPre));
    leaf(target, "MultipleTargets", HexLeaf(s.MultipleTargets));
    // Speed may be written as a word instead of a number, so the two flags after it carry the
    // adaptive and maximum choices in numeric form.
    leaf(target, "Speed", SpeedLeaf(s.Speed));
    leaf(target, "UseAdaptive", HexLeaf(s.UseAdaptive));
    leaf(target, "UseMaxSpeed", HexLeaf(s.UseMaxSpeed));

    // The printer escapes markup characters in values; quotes stay plain
    // because the settings dialog shows the quoted device name as typed.
    QByteArray text = XmlDocumentPrint(*d);
    text.replace("&quot;", "\"");
    return text;
}

void CDevice::ResetProbeSettings()
{
    // The device thread reads the record without the configuration lock, so
    // it must not be inside a batch while the record changes.
    std::lock_guard<std::recursive_mutex> batch(DeviceThreadLock());
    m_config.Store(m_config.settings, DefaultDeviceSettings());
}

QByteArray CDevice::GetTraxoSettingsText() const
{
    // Made from the record as it is now, not kept beside it: a copy kept
    // would lag the record between a change and its rebuild.
    return BuildTraxoSettingsXml(GetSettings());
}

DEVICE_SETTINGS CDevice::GetSettings() const
{
    return m_config.Copy(m_config.settings);
}

bool CDevice::AddVDXSearchRange(U64 address, U32 size)
{
    return m_config.AddVdxSearchRange(address, size);
}

// --- Configuration ----------------------------------------------------------

int CDevice::Configure(const char* text)
{
    // Null text leaves the tree empty, and the number lookups are then given their defaults.
    // Configure therefore sets the whole group of settings it handles, not just those named in the
    // text.
    auto document = std::make_unique<XmlDocument>();
    if (text)
        XmlDocumentParseBuffer(document.get(), text, std::strlen(text));
    auto find = [&](const char* name) { return XmlFindChild(&document->tree, name, false); };
    auto number = [&](const char* name, I64 defaultValue) {
        return I64(XmlNodeValueULongLong(find(name), U64(defaultValue)));
    };
    // The lock covers one field at a time. It is a plain mutex, so it must be free again before
    // DeviceRefresh runs, because UpdateDeviceInfo takes it too.
    auto store = [&](I32& field, I64 value) {
        std::lock_guard<std::mutex> lock(m_config.lock);
        field = I32(value);
    };
    // Called after the matching store, so whoever handles the event finds the new value in the
    // settings.
    auto changed = [&](int id, I64 value) {
        PostConfigParamChangedEvent(id, int(value));
    };

    QByteArray name = XmlNodeText(find("DeviceName")).toUtf8();
    // Undoes the quoting of DeviceNameLeaf, since the library lookup and the stored name use the
    // bare text.
    name.replace("\"", "");
    name = Cut(name, 255);

    // One row ties an XML element to its default, its settings field and the event to post, so a
    // plain number setting can be added as a table row.
    struct Leaf {
        const char* element;
        I64 defaultValue;
        I32 DEVICE_SETTINGS::*field;
        int id;
    };
    static const Leaf kHostLeaves[] = {
        {"ConnectMode", 1, &DEVICE_SETTINGS::HostIF, DCP_HOST_IF},
        {"TargetIF", 1, &DEVICE_SETTINGS::TargetIF, DCP_TARGET_IF},
        {"USBSerialNo", 0, &DEVICE_SETTINGS::USBSerialNo, DCP_USB_SERIAL_NO},
        {"UseSerialNo", 0, &DEVICE_SETTINGS::UseSerialNo, DCP_USE_SERIAL_NO},
    };
    for (const Leaf& leaf : kHostLeaves) {
        const I64 value = number(leaf.element, leaf.defaultValue);
        store(m_config.settings.*leaf.field, value);
        changed(leaf.id, value);
    }

    // The index is stored first because the refresh reads the device record through it.
    store(m_config.settings.DeviceIndex, DeviceIndexOf(name.constData()));
    DeviceRefresh();
    // Read back from the settings rather than from the lookup: when the index is negative, the
    // refresh tries again with the stored device name and may have replaced it.
    changed(DCP_DEVICE_INDEX, m_config.settings.DeviceIndex);

    const I64 coreIndex = number("CoreIndex", 0);
    store(m_config.settings.CoreIndex, coreIndex);
    changed(DCP_CORE_INDEX, coreIndex);
    const I64 endian = number("Endian", 0);
    // Must be stored before ApplyDataEndianess, which without a connection takes the order from
    // the settings and ignores its argument.
    store(m_config.settings.Endian, endian);
    ApplyDataEndianess(int(endian));
    changed(DCP_ENDIAN, endian);
    static const Leaf kChainLeaves[] = {
        {"DRPre", 0, &DEVICE_SETTINGS::DRPre, DCP_DR_PRE},
        {"IRPre", 0, &DEVICE_SETTINGS::IRPre, DCP_IR_PRE},
        {"MultipleTargets", 0, &DEVICE_SETTINGS::MultipleTargets, DCP_MULTIPLE_TARGETS},
    };
    for (const Leaf& leaf : kChainLeaves) {
        const I64 value = number(leaf.element, leaf.defaultValue);
        store(m_config.settings.*leaf.field, value);
        changed(leaf.id, value);
    }

    // The text holds kHz and the settings hold Hz: "4000" becomes 4000000. A missing or zero speed
    // stays 0, which also switches UseMaxSpeed on.
    const I64 speed = number("Speed", 0) * 1000;
    store(m_config.settings.Speed, speed);
    store(m_config.settings.UseMaxSpeed, speed == 0);
    store(m_config.settings.UseAdaptive, speed == 0xFFFF);
    ApplySpeedSetting();
    changed(DCP_TIF_SPEED, m_config.settings.Speed);

    // Read after Speed so that a positive flag wins: it overwrites the number just stored with the
    // marker 0xFFFF, and the speed is then applied a second time.
    const I64 adaptive = number("UseAdaptive", 0);
    store(m_config.settings.UseAdaptive, adaptive);
    if (adaptive > 0)
        store(m_config.settings.Speed, 0xFFFF);
    ApplySpeedSetting();
    changed(DCP_USE_ADAPTIVE, adaptive);

    // The default is the flag derived from Speed above, so a text without UseMaxSpeed keeps that
    // choice.
    SetConfigParam(DCP_USE_MAX_SPEED, number("UseMaxSpeed", m_config.settings.UseMaxSpeed));
    // A missing element selects the default host name, while an element that is present but empty
    // stores an empty name.
    XmlNode* hostName = find("HostName");
    SetConfigParam(DCP_HOST_NAME,
                   hostName ? XmlNodeText(hostName).toUtf8().constData() : DefaultDeviceSettings().HostName);
    // Comes last and does more than store the text: it looks up the index again, refreshes the
    // device facts and posts both the index and the name event.
    SetConfigParam(DCP_DEVICE_NAME, name.constData());
    return 0;
}

int CDevice::SetConfigParam(DEV_CONFIG_PARAMS id, I64 value)
{
    // ApplyParam decides whether the id is known. An unknown one ends here, with no side effect on
    // the probe and no event.
    if (!m_config.ApplyParam(id, value)) {
        LogWarnMsg("Unknown configuration parameter with ID %d", int(id));
        return -1;
    }
    // Some settings have to reach further than the record. These steps run before the event, so
    // its handlers meet the refreshed state.
    if (id == DCP_DEVICE_INDEX)
        DeviceRefresh();
    else if (id == DCP_ENDIAN)
        ApplyDataEndianess(int(value));
    else if (id == DCP_TIF_SPEED || id == DCP_USE_MAX_SPEED || id == DCP_USE_ADAPTIVE)
        ApplySpeedSetting();
    PostConfigParamChangedEvent(id, int(value));
    return 0;
}

int CDevice::SetConfigParam(DEV_CONFIG_PARAMS id, const char* text)
{
    if (!text) {
        LogWarnMsg("Invalid configuration parameter string value");
        return -1;
    }
    // Guards the copy into the fixed-size fields. Each path releases it by hand before posting
    // events or logging.
    std::unique_lock<std::mutex> lock(m_config.lock);
    switch (id) {
    case DCP_HOST_NAME:
        CopyCut(m_config.settings.HostName, sizeof m_config.settings.HostName, text);
        break;
    case DCP_DEVICE_NAME: {
        CopyCut(m_config.settings.DeviceName, sizeof m_config.settings.DeviceName, text);
        // Looked up from the stored copy, not from the argument, so index and name still match
        // when a long name was cut. An unknown name gives -1.
        m_config.settings.DeviceIndex = DeviceIndexOf(m_config.settings.DeviceName);
        const int index = m_config.settings.DeviceIndex;
        // Without this unlock DeviceRefresh would deadlock, because UpdateDeviceInfo locks the
        // same non-recursive mutex.
        lock.unlock();
        DeviceRefresh();
        PostConfigParamChangedEvent(DCP_DEVICE_INDEX, index);
        PostConfigParamChangedEvent(DCP_DEVICE_NAME, 0);
        return 0;
    }
    case DCP_SCRIPT_FILE:
        CopyCut(m_config.settings.ScriptFile, sizeof m_config.settings.ScriptFile, text);
        break;
    case DCP_LOG_FILE:
        CopyCut(m_config.settings.LogFile, sizeof m_config.settings.LogFile, text);
        // Without a loaded library the file name is only kept in the settings.
        if (IsTraxoApiLoaded())
            Traxo().TRAXOARM_SetLogFile(m_config.settings.LogFile);
        break;
    default:
        lock.unlock();
        LogWarnMsg("Unknown configuration parameter with ID %d", int(id));
        return -1;
    }
    lock.unlock();
    PostConfigParamChangedEvent(id, 0);
    return 0;
}

// Brings everything that depends on the selected device up to date. Call it without the
// configuration lock. The capability bytes are merely reset here; UpdateHWCapabilityFlags reads
// the real ones once connected.
void CDevice::DeviceRefresh()
{
    UpdateDeviceInfo();
    UpdateTraxoFuncPtrs();
    UpdateMemZones();
    ResetHWCapabilityFlags();
}

// Sends the stored speed and then reads back what the probe reports, which may differ from the
// request. Without a connection the setting just waits in the record.
void CDevice::ApplySpeedSetting()
{
    if (!IsConnected())
        return;
    ApplyTIFSpeed(m_config.settings.Speed);
    UpdateTIFSpeed();
}

void CDevice::ApplyTIFSpeed(I64 speed)
{
    if (!IsTraxoApiLoaded())
        return;
    // The library takes kHz, so 4000000 is sent as 4000. The markers 0 and 0xFFFF go through
    // undivided, otherwise adaptive would arrive as 65 kHz.
    Traxo().TRAXOARM_SetSpeed(speed == 0 || speed == 0xFFFF ? U32(speed) : U32(speed / 1000));
}

void CDevice::UpdateTIFSpeed()
{
    if (!IsConnected())
        return;
    const U32 speed = Traxo().TRAXOARM_GetSpeed();
    // The inverse of ApplyTIFSpeed. Widening before the multiplication keeps large values intact:
    // 5000000 kHz times 1000 does not fit in 32 bits.
    m_config.tifSpeed.store(speed == 0 || speed == 0xFFFF ? speed : U64(speed) * 1000, std::memory_order_release);
}

// --- Device facts -----------------------------------------------------------

int CDevice::UpdateDeviceInfo()
{
    {
        std::lock_guard<std::mutex> lock(m_config.lock);
        m_config.coreName.clear();
        // A negative index is tried again by name, since an earlier lookup also fails when the
        // library was not yet loaded.
        if (m_config.settings.DeviceIndex < 0)
            m_config.settings.DeviceIndex = DeviceIndexOf(m_config.settings.DeviceName);
    }
    // All bits set stands for no known work RAM and core id 0 for no known core. Both remain if
    // the record cannot be read, while the flash and RAM lists then keep their former contents.
    m_config.workRAMAddr.store(~U64(0), std::memory_order_release);
    m_config.coreId.store(0, std::memory_order_release);
    auto info = std::make_unique<TRAXOARM_DEVICE_INFO>();
    if (!ReadDeviceRecord(m_config.settings.DeviceIndex, info.get()))
        return -1;

    // The library writes into a cleared buffer and the last byte is forced to zero, so the text is
    // terminated however much was written.
    char coreName[32] = {};
    Traxo().TRAXOARM_Core2CoreName(info->Core, coreName, sizeof coreName);
    coreName[sizeof coreName - 1] = '\0';
    {
        std::lock_guard<std::mutex> lock(m_config.lock);
        // The name from the device table replaces the one the user gave, so the settings
        // afterwards show the library's own spelling.
        CopyCut(m_config.settings.DeviceName, sizeof m_config.settings.DeviceName,
                info->sName && info->sName[0] ? info->sName : "Unspecified");
        m_config.coreName = coreName;
    }
    m_config.workRAMAddr.store(info->WorkRAMAddr, std::memory_order_release);
    m_config.coreId.store(info->Core, std::memory_order_release);
    UpdateFlashAreaInfo(info.get());
    UpdateRamAreaInfo(info.get());
    return 0;
}

namespace {

// A template because the flash and RAM arrays have different element types. The list ends at the
// first area of size 0 and is flattened to address, size, address, size: two areas followed by an
// empty one give four values.
template <typename Area>
std::vector<U64> AreaPairs(const Area (&areas)[32])
{
    std::vector<U64> pairs;
    for (const Area& area : areas) {
        if (area.Size == 0)
            break;
        pairs.push_back(area.Addr);
        pairs.push_back(area.Size);
    }
    return pairs;
}

} // namespace

// The argument must point to a TRAXOARM_DEVICE_INFO; the cast does not check it. The same holds
// for UpdateRamAreaInfo.
void CDevice::UpdateFlashAreaInfo(const void* deviceInfo)
{
    std::vector<U64> pairs = AreaPairs(static_cast<const TRAXOARM_DEVICE_INFO*>(deviceInfo)->aFlashArea);
    m_config.Store(m_config.flashAreas, std::move(pairs));
}

void CDevice::UpdateRamAreaInfo(const void* deviceInfo)
{
    std::vector<U64> pairs = AreaPairs(static_cast<const TRAXOARM_DEVICE_INFO*>(deviceInfo)->aRAMArea);
    m_config.Store(m_config.ramAreas, std::move(pairs));
}

void CDevice::UpdateSupportedCoresList()
{
    // Collected in a local list and stored in one go, so readers never see a half-built list.
    std::vector<U32> cores;
    UpdateTraxoNumDevices();
    const int count = GetTraxoNumDevices();
    auto info = std::make_unique<TRAXOARM_DEVICE_INFO>();
    for (int index = 0; index < count; ++index) {
        // Tested before the device is read, so a full list ends the walk even if the next device
        // would only repeat a known core.
        if (cores.size() == kMaxSupportedCores) {
            PostLogMsgEvent("Internal error. supported cores list has insufficent size.", MSG_FLAGS(0x44));
            break;
        }
        if (!ReadDeviceRecord(index, info.get()))
            continue;
        const U32 core = info->Core;
        const U32 family = core >> 24;
        // Lets through families 1 to 19, the family being the top byte: 0x060000FF is family 6 and
        // passes, 0x14000000 is family 20 and does not.
        if (core < 0x01000000u || core > 0x13FFFFFFu)
            continue;
        if (family == 2 || family == 4 || family == 5 || family == 13 || family == 16 || family == 17 || family == 18)
            continue;
        // Many devices share a core, so each id is kept once, in the order of its first
        // appearance.
        if (std::find(cores.begin(), cores.end(), core) == cores.end())
            cores.push_back(core);
    }
    m_config.Store(m_config.supportedCores, std::move(cores));
}

void CDevice::UpdateMemZones()
{
    // Without a connection the list read last stays in place.
    if (!IsConnected())
        return;
    TRAXO_MEM_ZONE_INFO zones[kMaxMemZones] = {};
    // A negative error answer becomes 0 zones, and an answer above the array size is cut to 16, so
    // the loop stays within the array.
    const int count = std::clamp(Traxo().TRAXO_GetMemZones(zones, kMaxMemZones), 0, kMaxMemZones);
    std::vector<std::string> names;
    // A zone without a name still adds an empty string, which keeps list positions equal to the
    // library's zone order.
    for (int i = 0; i < count; ++i)
        names.emplace_back(zones[i].sName ? std::string(zones[i].sName, strnlen(zones[i].sName, 127)) : std::string());
    m_config.Store(m_config.memZones, std::move(names));
}

void CDevice::UpdateTraxoFuncPtrs()
{
    // Cleared first, so that without a library no pointer from an earlier lookup survives. The
    // users of these entries test for null before calling.
    m_config.pfByteOrder.store(nullptr, std::memory_order_release);
    m_config.pfBMALevel.store(nullptr, std::memory_order_release);
    m_config.pfWebServer.store(nullptr, std::memory_order_release);
    if (!IsTraxoApiLoaded())
        return;
    const TraxoApi& api = Traxo();
    m_config.pfByteOrder.store(api.TRAXO_GetpFunc(TRAXO_PFUNC_BYTE_ORDER), std::memory_order_release);
    m_config.pfBMALevel.store(api.TRAXO_GetpFunc(TRAXO_PFUNC_BG_MEM_ACCESS_LEVEL), std::memory_order_release);
    m_config.pfWebServer.store(api.TRAXO_GetpFunc(TRAXO_PFUNC_WEB_SERVER), std::memory_order_release);
}

void CDevice::UpdateTraxoLibPath(const char* fileName)
{
    // The loader knows the one library file it loaded; the name only
    // documents which module is meant.
    Q_UNUSED(fileName);
    QString path = TraxoLibraryPath();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    std::lock_guard<std::mutex> lock(m_config.lock);
    m_config.traxoLibPath = path.left(2047);
}

void CDevice::UpdateTraxoWebserverURL()
{
    int port = kDefaultWebServerPort;
    if (void* entry = m_config.pfWebServer.load(std::memory_order_acquire)) {
        // The library fills its description record; only the port word is
        // ours to read.
        alignas(8) U8 record[256] = {};
        reinterpret_cast<int (*)(void*)>(entry)(record);
        U16 answered = 0;
        // The port is a 16-bit word at byte offset 4, copied out bytewise to avoid an aliased
        // read.
        std::memcpy(&answered, record + 4, sizeof answered);
        if (answered != 0) {
            port = answered;
        } else {
            const U32 version = GetTraxoLibVersion();
            // With port 0, versions below 62006 and the versions 62100 and 62101 get the default
            // port. For others, 62006 itself included, the stored URL is left as it is.
            if (!(version < 62006 || version == 62100 || version == 62101))
                return;
        }
    }
    QByteArray url = WebUrl(port);
    m_config.Store(m_config.webServerURL, std::move(url));
}

// The number packs major, two digits of minor and two digits of letter: 62101 gives "6.21a", 60502
// gives "6.05b" and 61000 gives "6.10" without a letter.
QByteArray CDevice::TraxoLibVersionText(U32 version)
{
    const U32 major = version / 10000;
    const U32 minor = (version / 100) % 100;
    const U32 letter = version % 100;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%u.%s%u", major, minor < 10 ? "0" : "", minor);
    // The bound leaves room for both the letter and the new terminator.
    if (letter != 0 && n > 0 && n < int(sizeof text) - 1)
        text[n++] = char('a' + letter - 1), text[n] = '\0';
    return QByteArray(text);
}

const char* CDevice::GetTraxoLibVersionText() const
{
    // One buffer per thread lets the method return a plain pointer. The text is overwritten by the
    // next call on the same thread and is empty without a connection.
    thread_local char text[32];
    text[0] = '\0';
    if (IsConnected())
        CopyCut(text, sizeof text, TraxoLibVersionText(GetTraxoLibVersion()).constData());
    return text;
}

// --- Capabilities -----------------------------------------------------------

void CDevice::ResetHWCapabilityFlags()
{
    m_config.SetCapabilities(1);
}

// Relies on UpdateTraxoFuncPtrs and UpdateDeviceInfo having run, because the readers below use the
// library entry and core id those two store. Without a connection the bytes stay as they were.
void CDevice::UpdateHWCapabilityFlags()
{
    if (!IsConnected())
        return;
    m_config.SetCapabilities(0);
    // This byte holds the access level itself, whereas the next two are plain yes or no answers.
    m_config.capabilities[0].store(ReadBMACapability(), std::memory_order_release);
    m_config.capabilities[1].store(ReadSWOTraceCapability(), std::memory_order_release);
    m_config.capabilities[2].store(ReadStreamingTraceCapability(), std::memory_order_release);
    for (int i = 3; i < 6; ++i)
        m_config.capabilities[i].store(1, std::memory_order_release);
    TRAXO_STRACE_INFO info{};
    info.SizeOfStruct = sizeof info;
    const bool told = Traxo().TRAXO_STRACE_GetInfo(&info) == 0;
    // A failed query is stored as capacity 0 rather than leaving the value of an earlier probe.
    m_config.traceCapacity.store(told ? info.Capacity : 0, std::memory_order_release);
    U32 simulated = 0;
    if (Traxo().TRAXOARM_EMU_HasCapEx(TRAXOARM_CAP_SIMULATED_CLOCK)) {
        // Without a selected device the probe connects to its first.
        auto record = std::make_unique<TRAXOARM_DEVICE_INFO>();
        if (ReadDeviceRecord(std::max(m_config.settings.DeviceIndex, 0), record.get()))
            simulated = record->CoreClockHz;
    }
    // Stored in either case, so a probe without the simulated clock capability resets the clock to
    // 0.
    m_streams.simulatedCoreClock.store(simulated, std::memory_order_release);
}

U64 CDevice::GetSimpleTraceCapacity() const
{
    return m_config.traceCapacity.load(std::memory_order_acquire);
}

U8 CDevice::ReadBMACapability()
{
    void* entry = m_config.pfBMALevel.load(std::memory_order_acquire);
    // The entry is null when the library does not offer the function, and the level then counts as
    // 0.
    if (!IsConnected() || !entry)
        return 0;
    const int level = reinterpret_cast<int (*)()>(entry)();
    if (level == 2) {
        char text[260];
        LogInfoMsg("%s", DiagMessageFormat(DIAG_STOP_MODE_MEMORY_ACCESS, text, sizeof text));
    }
    return U8(level);
}

bool CDevice::ReadSWOTraceCapability()
{
    // Slot 0 holds the reason for the last refusal. It is cleared first so that a success does not
    // keep an old text.
    SetErrorText(0, "");
    // Nothing is ruled out before a probe has been asked, in line with the value 1 set by
    // ResetHWCapabilityFlags.
    if (!IsConnected())
        return true;
    const U32 family = GetCoreFamily();
    // The checks go from core to target interface to probe, so the text names the first obstacle
    // in that order.
    if (family == 1 || family == 3 || family == 6 || family == 14) {
        if (m_config.settings.TargetIF != 1) {
            SetErrorText(0, "SWO trace: target interface not set to SWD");
            return false;
        }
        if (!Traxo().TRAXOARM_EMU_HasCapEx(TRAXOARM_CAP_SWO)) {
            SetErrorText(0, "Traxo emulator does not support SWO.");
            return false;
        }
        return true;
    }
    SetErrorText(0, "SWO trace: not a Cortex-M target device");
    LogDebugMsg("SWO trace: not a Cortex-M target device");
    return false;
}

bool CDevice::ReadStreamingTraceCapability()
{
    SetErrorText(2, "");
    if (!IsConnected())
        return true;
    // 61000 is version 6.10; older libraries are not asked at all.
    if (GetTraxoLibVersion() < 61000)
        return false;
    RawTraceControl control = RawTraceControlEntry();
    if (!control)
        return false;
    U32 caps[4] = {};
    if (control(4, caps) < 0)
        return false;
    // A negative answer has been turned away above, so the first word is valid here and bit 5
    // decides.
    return (caps[0] & 0x20u) != 0;
}

// The index is not checked here, so callers must stay within the slots 0 to 2 that GetErrorText
// reads.
void CDevice::SetErrorText(int index, const char* text)
{
    std::lock_guard<std::mutex> lock(m_config.lock);
    m_config.errorTexts[index] = QByteArray(text).left(2047);
}

// --- Byte order -------------------------------------------------------------

void CDevice::StoreEndianess(int data, int second)
{
    const int previousData = m_config.dataEndian.load(std::memory_order_acquire);
    const int previousSecond = m_config.secondEndian.load(std::memory_order_acquire);
    // The two orders are compared as a pair, so setting the same order again posts no event.
    if (data == previousData && second == previousSecond)
        return;
    // The event carries the values being replaced; the new ones can be read from the accessors
    // once stored.
    PostEndianessChangedEvent(previousData, previousSecond);
    m_config.dataEndian.store(data, std::memory_order_release);
    m_config.secondEndian.store(second, std::memory_order_release);
}

void CDevice::UpdateEndianess()
{
    // The configured order serves both values unless the connected library gives an answer that is
    // not negative.
    int data = m_config.settings.Endian;
    int second = m_config.settings.Endian;
    void* entry = m_config.pfByteOrder.load(std::memory_order_acquire);
    if (IsConnected() && entry) {
        const int answer = reinterpret_cast<int (*)()>(entry)();
        if (answer >= 0) {
            // Bit 0 is the data order and bit 1 the second one, so an answer of 2 means data 0 and
            // second 1.
            data = answer & 1;
            second = (answer >> 1) & 1;
        }
    }
    StoreEndianess(data, second);
}

void CDevice::ApplyDataEndianess(int endian)
{
    if (!IsConnected()) {
        // Uses the settings, not the argument, so callers have to store the new order beforehand.
        StoreEndianess(m_config.settings.Endian, m_config.settings.Endian);
        return;
    }
    Traxo().TRAXOARM_SetEndian(endian);
    // Reads the order back after setting it, so the stored value is what the library reports and
    // not merely what was asked for.
    UpdateEndianess();
}

// Converts the buffers in place, and only when the data order is 1 and the size is 2, 4 or 8;
// otherwise they stay untouched. Either pointer may be null.
void CDevice::ConvertToTargetOrder(U32 size, void* value, void* secondValue) const
{
    if (m_config.dataEndian.load(std::memory_order_acquire) != 1 || (size != 2 && size != 4 && size != 8))
        return;
    for (void* buffer : {value, secondValue}) {
        if (!buffer)
            continue;
        // The swap writes into the buffer it would read from, so it works from a copy. Eight bytes
        // suffice because larger sizes were turned away above.
        U8 copy[8];
        std::memcpy(copy, buffer, size);
        Core::SwapBytes(size, buffer, copy);
    }
}

// --- Accessors --------------------------------------------------------------

const char* CDevice::ResolveMemZone(const char* zone) const
{
    // A zone named by the caller wins. The configured running zone applies only while the target
    // runs, and null means that no zone is given.
    if (zone && zone[0])
        return zone;
    if (!IsConnected() || IsTargetHaltedCopy())
        return nullptr;
    // Keeps the bytes alive after the return. The pointer holds until a later call on the same
    // thread fetches the variable again.
    thread_local QByteArray running;
    running = SysVarText(SysVarAt(VAR_MEM_ZONE_RUNNING)).toUtf8();
    if (running.isEmpty() || running == "Default")
        return nullptr;
    return running.constData();
}

// Results other than 0 and 1 count as final only when there is no connected device that could
// still give a better answer.
bool IsCacheResultFinal(int result)
{
    if (result == 0 || result == 1)
        return true;
    CDevice* device = CDevice::Current();
    return !device || !device->IsConnected();
}

U32 CDevice::GetTraxoSerialNo() const
{
    return m_config.traxoSerialNo.load(std::memory_order_acquire);
}

QByteArray CDevice::GetTraxoFirmwareText() const
{
    return m_config.Copy(m_config.traxoFirmware);
}

QString CDevice::GetTraxoLibPath() const
{
    return m_config.Copy(m_config.traxoLibPath);
}

QByteArray CDevice::GetWebServerURL() const
{
    // The test and the copy happen under one lock, so the URL cannot change between them.
    std::lock_guard<std::mutex> lock(m_config.lock);
    return m_config.webServerURL.isEmpty() ? WebUrl(kDefaultWebServerPort) : m_config.webServerURL;
}

U32 CDevice::GetCoreId() const
{
    return m_config.coreId.load(std::memory_order_acquire);
}

U32 CDevice::GetCoreFamily() const
{
    // The top byte of the core id, so 0x0E0000FF gives 14. It is 0 until a device record has been
    // read.
    return GetCoreId() >> 24;
}

QByteArray CDevice::GetCoreName() const
{
    return m_config.Copy(m_config.coreName);
}

U64 CDevice::GetWorkRAMAddr() const
{
    // All bits set means that no device record has been read.
    return m_config.workRAMAddr.load(std::memory_order_acquire);
}

std::vector<U64> CDevice::GetRamAreas() const
{
    // Flat pairs of address and size, as AreaPairs lays them out, so the count is even.
    // GetFlashAreas has the same form.
    return m_config.Copy(m_config.ramAreas);
}

std::vector<U64> CDevice::GetFlashAreas() const
{
    return m_config.Copy(m_config.flashAreas);
}

std::vector<U32> CDevice::GetSupportedCores() const
{
    return m_config.Copy(m_config.supportedCores);
}

std::vector<std::string> CDevice::GetMemZones() const
{
    return m_config.Copy(m_config.memZones);
}

int CDevice::GetDataEndian() const
{
    return m_config.dataEndian.load(std::memory_order_acquire);
}

int CDevice::GetSecondEndian() const
{
    return m_config.secondEndian.load(std::memory_order_acquire);
}

U64 CDevice::GetTIFSpeed() const
{
    // In Hz as last read from the probe, except for the markers 0 and 0xFFFF, which are kept
    // unscaled.
    return m_config.tifSpeed.load(std::memory_order_acquire);
}

QByteArray CDevice::GetErrorText(int index) const
{
    // An index outside the three slots gives an empty text, the same as a slot without an error.
    if (index < 0 || index > 2)
        return QByteArray();
    std::lock_guard<std::mutex> lock(m_config.lock);
    return m_config.errorTexts[index];
}
