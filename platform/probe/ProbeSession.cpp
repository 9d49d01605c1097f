/*
 * Keeps the one probe session behind the library: which probe is selected, whether it is open and
 * connected, the injected faults and the stream settings. Control runs from a Select call through
 * Open and Connect, which sets m_backend, to Close, which undoes both; text commands may change
 * settings before or in between. Most calls take m_mutex, check their arguments, fetch the back
 * end and apply faults or background-access rules before they call it. Failure codes differ
 * between methods (0, 1, -1 or a named error), so read them per method.
 */
#include "platform/probe/ProbeSession.h"

#include "platform/probe/GdbRemoteTarget.h"
#include "platform/probe/ProbeCommandText.h"
#include "platform/probe/ProbeDeviceTable.h"
#include "platform/probe/SimSwo.h"
#include "platform/probe/SimTarget.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace traxo {

namespace {

// The simulated probe on USB address 0.
constexpr std::uint32_t kSimSerial = 600000042u;
constexpr std::uint32_t kSimHardwareVersion = 10000u; // 1.00
constexpr const char* kSimProduct = "Traxo Sim";
constexpr const char* kSimFirmware = "Traxo Sim V1.00 compiled Dec 13 2024 12:00:00";

// Speed() answers in 16 bits, so this ceiling has to stay below 65536.
constexpr std::uint32_t kMaxSpeedKhz = 50000u;
constexpr std::uint32_t kAutoSpeedKhz = 4000u;
// Highest start address accepted for memory access, new breakpoints and trace events: the top of a
// 32-bit space, although the parameters hold 64 bits.
constexpr std::uint64_t kMaxAddress = 0xFFFFFFFFu;

struct ZoneText {
    const char* name;
    const char* description;
    std::uint32_t flags;
};

// The order has to follow MemZone, because ZoneIndex returns a position in this array and the
// memory calls cast it to MemZone. Flag 1 marks the zone that needs no halted core.
const ZoneText kZones[MEM_ZONE_COUNT] = {
    {"Default", "Memory as the core sees it", 0u},
    {"SystemBus", "System bus access, usable while the core runs", 1u},
};

// Commands of the vocabulary that the probe takes without doing more than
// logging them.
const char* const kAcceptedCommands[] = {
    "disableautoupdatefw", "suppresscontrolpanel", "suppressbgthread", "suppressemuusbdialog"};

// A UART receiver copes with this much difference between the rates.
constexpr std::uint32_t kSwoTolerancePercent = 3;

// Cuts the text to fit and still terminates it: "abcdef" into a buffer of 4 becomes "abc". A null
// buffer or a size below 1 is ignored, so callers may pass on optional buffers unchecked.
void CopyText(char* buffer, int size, const std::string& text)
{
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A null or empty name means the default zone, so callers without a zone need no special case.
// Names match without regard to case; an unknown one gives -1, which no MemZone value uses.
int ZoneIndex(const char* zone)
{
    if (!zone || !*zone)
        return MEM_ZONE_DEFAULT;
    for (int i = 0; i < MEM_ZONE_COUNT; ++i) {
        if (strcasecmp(zone, kZones[i].name) == 0)
            return i;
    }
    return -1;
}

// A flag command without a value switches the flag on; otherwise the value must be 0 or 1. On
// failure `value` keeps what it held.
bool ParseFlag(const std::string& args, bool& value)
{
    if (args.empty()) {
        value = true;
        return true;
    }
    const auto v = ParseProbeNumber(args);
    if (!v || (*v != 0 && *v != 1))
        return false;
    value = *v == 1;
    return true;
}

// Removes one surrounding pair of quotes. A lone quote at either end stays, and so do quotes
// inside the text.
std::string Unquote(const std::string& s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

} // namespace

// Built on first use; the language guarantees a single initialisation even when several threads
// arrive at once.
ProbeSession& ProbeSession::Instance()
{
    static ProbeSession session;
    return session;
}

ProbeSession::~ProbeSession()
{
    // The targets stop their threads in their destructors.
    m_targets.clear();
    if (m_logFile)
        std::fclose(m_logFile);
}

// ---------------------------------------------------------------------------
// Output

void ProbeSession::Log(const std::string& text)
{
    // The methods of this class log with m_mutex held. The mutex is recursive, so a handler that
    // calls back into the session on the same thread does not deadlock.
    if (m_logHandler)
        m_logHandler(text.c_str());
    if (m_logFile) {
        std::fprintf(m_logFile, "%s\n", text.c_str());
        // Flushed per line, so lines already logged are not lost in a buffer if the process dies.
        std::fflush(m_logFile);
    }
}

// Errors go to their own handler and not to the log handler. Both kinds share the log file, where
// the prefix tells them apart.
void ProbeSession::LogError(const std::string& text)
{
    if (m_errorHandler)
        m_errorHandler(text.c_str());
    if (m_logFile) {
        std::fprintf(m_logFile, "ERROR: %s\n", text.c_str());
        std::fflush(m_logFile);
    }
}

// 0 selects the log handler, 1 the error handler, and another value the warning handler. A null
// handler turns that output off.
void ProbeSession::SetLogHandler(int which, TRAXO_LOG_FUNC* handler)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    switch (which) {
    case 0: m_logHandler = handler; break;
    case 1: m_errorHandler = handler; break;
    default: m_warnHandler = handler; break;
    }
}

// Closes the current file before opening the next, so a null or empty path simply ends file
// logging. Text is appended to an existing file. If the open fails, m_logFile stays null and the
// warning handler is told, but the caller gets no result.
void ProbeSession::SetLogFile(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_logFile) {
        std::fclose(m_logFile);
        m_logFile = nullptr;
    }
    if (path && *path) {
        m_logFile = std::fopen(path, "a");
        if (!m_logFile && m_warnHandler)
            m_warnHandler((std::string("Cannot open the log file ") + path).c_str());
    }
}

// ---------------------------------------------------------------------------
// Probe selection and connection

int ProbeSession::SelectUsb(int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The selection is frozen while the probe is open, since SerialNumber and Open rely on it. USB
    // address 0 is the one that exists.
    if (m_open || port != 0)
        return -1;
    m_hostIf = TRAXOARM_HOSTIF_USB;
    m_selectedSerial = kSimSerial;
    return 0;
}

int ProbeSession::SelectUsbSerial(std::uint32_t serial)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_open || serial != kSimSerial)
        return -1;
    m_hostIf = TRAXOARM_HOSTIF_USB;
    m_selectedSerial = serial;
    return 0;
}

// Accepts "host" or "host:port" and returns 0 on success, 1 on refusal. The text after the last
// colon must be a port from 1 to 65535, even when the `port` argument makes it superfluous.
char ProbeSession::SelectIp(const char* host, int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_open || !host || !*host || port < 0 || port > 65535)
        return 1;
    std::string h(host);
    int p = port;
    const std::size_t colon = h.rfind(':');
    if (colon != std::string::npos) {
        const auto v = ParseProbeNumber(h.substr(colon + 1));
        if (!v || *v <= 0 || *v > 65535)
            return 1;
        // A port argument other than 0 wins over the one in the text: "localhost:3333" with 0
        // gives 3333, with 2000 it gives 2000. Without either, the default port is filled in
        // below.
        if (p == 0)
            p = static_cast<int>(*v);
        h.resize(colon);
    }
    if (h.empty())
        return 1;
    if (p == 0)
        p = GdbRemoteTarget::kDefaultPort;
    // Stored after the last check, so a refused call keeps the earlier selection. The serial
    // number is cleared because it belongs to the USB probe.
    m_hostIf = TRAXOARM_HOSTIF_IP;
    m_ipHost = h;
    m_ipPort = p;
    m_selectedSerial = 0;
    return 0;
}

// Returns the number of records written, not the number of probes that exist: with maxInfos 0 the
// answer is 0. A null list is accepted in that case alone.
int ProbeSession::ProbeList(int mask, TRAXOARM_PROBE_INFO* list, int maxInfos)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (maxInfos < 0 || (maxInfos > 0 && !list))
        return -1;
    int n = 0;
    if ((mask & TRAXOARM_HOSTIF_USB) && n < maxInfos) {
        TRAXOARM_PROBE_INFO& e = list[n++];
        std::memset(&e, 0, sizeof e);
        e.SerialNo = kSimSerial;
        e.HostIF = TRAXOARM_HOSTIF_USB;
        e.USBAddr = 0;
        e.HWVersion = kSimHardwareVersion;
        CopyText(e.acProduct, sizeof e.acProduct, kSimProduct);
        CopyText(e.acFirmware, sizeof e.acFirmware, kSimFirmware);
    }
    // Probes on TCP/IP are not discovered: GDB servers are named by address.
    return n;
}

// Returns null on success, also when already open, and an error text otherwise. For a GDB server
// the connection to the server is made here, while the target itself is attached in Connect; the
// simulated probe has nothing to contact.
const char* ProbeSession::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_open)
        return nullptr;
    if (m_hostIf == TRAXOARM_HOSTIF_IP) {
        // Held in a local until its Open succeeds, so a failure destroys it and leaves m_gdb null
        // and the session closed. The callbacks capture `this`, which is why the target must not
        // outlive the session.
        auto gdb = std::make_unique<GdbRemoteTarget>(
            m_ipHost, m_ipPort, [this](const std::string& text) { Log(text); },
            [this](const std::string& text) { LogError(text); });
        if (m_gdbTimeoutMs > 0)
            gdb->SetTimeout(m_gdbTimeoutMs);
        std::string error;
        if (!gdb->Open(error)) {
            // Kept in a member because the returned pointer has to stay valid after the call; the
            // next failed Open overwrites the text.
            m_openError = error;
            LogError(m_openError);
            return m_openError.c_str();
        }
        m_gdb = std::move(gdb);
        m_open = true;
        return nullptr;
    }
    // Without an earlier Select call the simulated USB probe is used.
    if (m_hostIf == 0) {
        m_hostIf = TRAXOARM_HOSTIF_USB;
        m_selectedSerial = kSimSerial;
    }
    m_open = true;
    Log("Opened " + std::string(kSimProduct) + " S/N " + std::to_string(m_selectedSerial));
    return nullptr;
}

// Detaches and returns to the unopened state, and does no harm when nothing is open. The simulated
// targets stay in m_targets, and the selected probe, device, interface, speed and GDB time-out
// also carry over to the next Open.
void ProbeSession::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_connected && m_backend)
        m_backend->Detach();
    if (m_open)
        Log("Closed probe");
    m_connected = false;
    m_downloadOpen = false;
    // Cleared before m_gdb is destroyed, because it may point at that object; Detach above needed
    // it alive.
    m_backend = nullptr;
    m_gdb.reset();
    m_open = false;
    // Faults, stream settings and the background access level last for one open session, so a
    // fault injected in one does not leak into the next.
    m_faults = Faults();
    m_streams = StreamSettings();
    m_bmaLevel = 1;
}

bool ProbeSession::IsOpen()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_open;
}

// Attaches to the GDB server's target if Open made one, else to a simulated target. Returns 0 at
// once when already connected, and -1 with a logged reason on failure.
int ProbeSession::Connect()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open) {
        LogError("Connect: probe not open");
        return -1;
    }
    if (m_connected)
        return 0;
    if (m_gdb) {
        // Handed over before Attach. Null means that no device was chosen by command, so the log
        // line below asks the target for its device instead of using m_deviceIndex.
        m_gdb->SetDevice(m_deviceIndex >= 0 ? ProbeDeviceAt(m_deviceIndex) : nullptr);
        std::string error;
        if (m_gdb->Attach(error) != 0) {
            LogError("Connect: " + error);
            return -1;
        }
        m_backend = m_gdb.get();
        m_connected = true;
        // All-stop protocol: memory of a running target is reached by a
        // short halt.
        m_bmaLevel = 2;
        Log("Connected to " + std::string(m_gdb->Device().name) + " through the " + m_gdb->Describe());
        return 0;
    }
    // Without a device the probe finds the board the simulated probe is
    // wired to: the first device of the table.
    const int index = m_deviceIndex >= 0 ? m_deviceIndex : 0;
    const ProbeDevice* device = ProbeDeviceAt(index);
    if (!device) {
        LogError("Connect: no such device");
        return -1;
    }
    // Targets are created on first use and kept by device index beyond Close, so a later
    // connection to the same device attaches to the same object with the state it was left in.
    std::unique_ptr<SimTarget>& target = m_targets[index];
    if (!target)
        target = std::make_unique<SimTarget>(*device);
    std::string error;
    if (target->Attach(error) != 0) {
        LogError("Connect: " + error);
        return -1;
    }
    // Set after Attach has succeeded, so a failure leaves the session open but unconnected and
    // Connect can be called again.
    m_backend = target.get();
    m_connected = true;
    Log(std::string("Connected to ") + device->name + " (" + (ProbeCoreName(device->coreId) ? ProbeCoreName(device->coreId) : "?") + ")");
    return 0;
}

bool ProbeSession::IsConnected()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_open && m_connected;
}

// Reports the selection, so it can answer before Open. It is 0 for a GDB server and before
// anything was selected.
std::uint32_t ProbeSession::SerialNumber()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_hostIf == TRAXOARM_HOSTIF_USB ? m_selectedSerial : 0u;
}

// Returns the length of the text as copied, without the terminator. A text that was cut to `size`
// therefore reports the shorter length.
int ProbeSession::FirmwareText(char* buffer, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open || !buffer || size <= 0)
        return -1;
    CopyText(buffer, size, m_gdb ? m_gdb->Describe() : std::string(kSimFirmware));
    return static_cast<int>(std::strlen(buffer));
}

int ProbeSession::ProductName(char* buffer, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open || !buffer || size <= 0)
        return -1;
    CopyText(buffer, size, m_gdb ? "GDB remote" : kSimProduct);
    return static_cast<int>(std::strlen(buffer));
}

std::uint32_t ProbeSession::HardwareVersion()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_open ? kSimHardwareVersion : 0u;
}

// Answers 0 while the probe is closed. Background access is decided by the session, other
// capabilities by the back end once there is one.
int ProbeSession::HasCapability(int cap)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open)
        return 0;
    // Taken from the session's level and not from the back end, so that the answer agrees with
    // what CheckMemoryCall and KvbStart allow, also after "SimBmaLevel".
    if (cap == TRAXOARM_CAP_BG_MEM_ACCESS)
        return m_bmaLevel != 0;
    if (ProbeBackend* b = Backend())
        return b->HasCapability(cap) ? 1 : 0;
    // Before a connection the probe answers for itself: the capabilities from hardware breakpoints
    // through register access, both ends included. The test relies on these constants being
    // consecutive.
    return cap >= TRAXOARM_CAP_HW_BREAKPOINTS && cap <= TRAXOARM_CAP_REGISTER_ACCESS;
}

// Gives 0 while unconnected, even if a command has already set the level for the coming
// connection.
int ProbeSession::BackgroundAccessLevel()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_connected ? m_bmaLevel : 0;
}

int ProbeSession::ByteOrder()
{
    return Forward(0, &ProbeBackend::ByteOrder);
}

// ---------------------------------------------------------------------------
// Commands

int ProbeSession::ExecCommand(const char* command, char* answer, int answerSize)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Copied first: a caller may hand the same buffer for both.
    const std::string text = command ? command : "";
    // A successful command leaves the answer empty; a failed one puts its error text there, cut to
    // answerSize.
    if (answer && answerSize > 0)
        answer[0] = '\0';
    std::string error;
    if (!command) {
        CopyText(answer, answerSize, "No command given");
        return -1;
    }
    // From here on the pointer names the copy, because clearing the answer may have wiped the
    // caller's text, and the log lines below still print it.
    command = text.c_str();
    const bool ok = RunCommand(text, error);
    if (ok) {
        Log(std::string("Executed command \"") + command + "\"");
        return 0;
    }
    LogError(std::string("Command \"") + command + "\" failed: " + error);
    CopyText(answer, answerSize, error);
    return -1;
}

// Runs one command, with false and a text in `error` on failure; `error` must be empty on entry,
// since the helpers signal failure through it. The session's own names are tried first, then the
// stream commands, then those starting with "sim".
bool ProbeSession::RunCommand(const std::string& text, std::string& error)
{
    const ProbeCommandText cmd = ParseProbeCommand(text);
    if (cmd.name.empty()) {
        error = "Empty command";
        return false;
    }
    if (cmd.name == "device") {
        const std::string name = Unquote(cmd.args);
        if (name.empty()) {
            if (m_connected) {
                error = "Cannot change the device while connected";
                return false;
            }
            // An empty name forgets the choice, and Connect then takes its default.
            m_deviceIndex = -1;
            return true;
        }
        const int index = ProbeDeviceIndex(name.c_str());
        if (index < 0) {
            error = "Unknown device \"" + name + "\"";
            return false;
        }
        // Naming the device already in use is accepted while connected. With no choice made, that
        // is index 0, the same default Connect applies.
        if (m_connected && index != (m_deviceIndex >= 0 ? m_deviceIndex : 0)) {
            error = "Cannot change the device while connected";
            return false;
        }
        m_deviceIndex = index;
        return true;
    }
    if (cmd.name == "hidedeviceselection" || cmd.name == "supplypower") {
        bool on = false;
        // These two commands have their value checked and nothing more; the parsed flag is
        // dropped.
        if (!ParseFlag(cmd.args, on)) {
            error = "Invalid value \"" + cmd.args + "\"";
            return false;
        }
        return true;
    }
    if (cmd.name == "scriptfile") {
        const std::string path = Unquote(cmd.args);
        // The script is opened to prove that it can be read, then closed. Its contents are not
        // run.
        std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
        if (!f) {
            error = "Cannot open script file \"" + path + "\"";
            return false;
        }
        std::fclose(f);
        return true;
    }
    for (const char* accepted : kAcceptedCommands) {
        if (cmd.name == accepted)
            return true;
    }
    if (cmd.name == "gdbtimeout") {
        const auto v = ParseProbeNumber(cmd.args);
        if (!v || *v < 10 || *v > 600000) {
            error = "Time-out must be 10 to 600000 ms";
            return false;
        }
        // Remembered for later Open calls and also applied to a target that is already open.
        m_gdbTimeoutMs = static_cast<int>(*v);
        if (m_gdb)
            m_gdb->SetTimeout(m_gdbTimeoutMs);
        return true;
    }
    if (cmd.name == "gdbmonitor") {
        ProbeBackend* b = Backend();
        int result = 0;
        // Having a GDB target is not enough: it must also be the connected back end, so this fails
        // between Open and Connect.
        if (!m_gdb || b != m_gdb.get()) {
            error = "Not connected to a GDB server";
            return false;
        }
        // The outcome is judged by `result`; the back end puts the reason in `error`.
        b->Command(cmd.name, cmd.args, error, result);
        return result == 0;
    }
    // True from the two helpers means that the name was recognised, not that the command worked.
    // Whether it worked shows in `error`, which is empty on success.
    if (RunStreamCommand(cmd.name, cmd.args, error))
        return error.empty();
    // rfind from position 0 can match at the start of the name alone, which makes it a prefix
    // test.
    if (cmd.name.rfind("sim", 0) == 0 && RunSimCommand(cmd.name, cmd.args, error))
        return error.empty();
    // A text that a helper left behind is more specific, so it is kept.
    if (error.empty())
        error = "Unknown command \"" + ParseProbeCommand(text).name + "\"";
    return false;
}

// Sets the injected faults and hands other names to the back end. Returns true when the name was
// recognised, with a failure in `error`; an invalid value leaves the earlier setting as it was.
bool ProbeSession::RunSimCommand(const std::string& name, const std::string& args, std::string& error)
{
    bool flag = false;
    if (name == "simbmalevel") {
        // 0 forbids background access; 1 and 2 both allow it as far as the checks here go.
        // Connecting to a GDB server sets 2 afterwards, and Close goes back to 1.
        const auto v = ParseProbeNumber(args);
        if (!v || *v < 0 || *v > 2)
            error = "Background access level must be 0, 1 or 2";
        else
            m_bmaLevel = static_cast<int>(*v);
        return true;
    }
    if (name == "simshortread") {
        // Caps the bytes of a single read. 0 turns the fault off, because the read methods test
        // the count for being non-zero.
        const auto v = ParseProbeNumber(args);
        if (!v || *v < 0 || *v > 0xFFFFFFFFll)
            error = "Invalid byte count \"" + args + "\"";
        else
            m_faults.shortRead = static_cast<std::uint32_t>(*v);
        return true;
    }
    if (name == "simhaltstatuslost" || name == "simrefusebp" || name == "simoddpc") {
        // One parse serves three commands; "simrefusebp" is the one left for the final branch.
        if (!ParseFlag(args, flag))
            error = "Invalid value \"" + args + "\"";
        else if (name == "simhaltstatuslost")
            m_faults.haltStatusLost = flag;
        else if (name == "simoddpc")
            m_faults.oddPC = flag;
        else
            m_faults.refuseBreakpoints = flag;
        return true;
    }
    if (name == "simdownloaderror") {
        // EndDownload returns this code in place of a result; 0 turns the fault off.
        const auto v = ParseProbeNumber(args);
        if (!v || *v > 0 || *v < -4)
            error = "Download error code must be 0 or -1 to -4";
        else
            m_faults.downloadError = static_cast<int>(*v);
        return true;
    }
    if (name == "simnoaccess") {
        // "off" drops the collected ranges. Otherwise each command adds one more range to those
        // already there.
        if (strcasecmp(args.c_str(), "off") == 0) {
            m_faults.noAccess.clear();
            return true;
        }
        const auto v = ParseProbeNumbers(args);
        if (!v || v->size() != 2 || (*v)[0] < 0 || (*v)[1] <= 0 || (*v)[0] > static_cast<std::int64_t>(kMaxAddress)) {
            error = "Expected an address and a size";
            return true;
        }
        const std::uint64_t start = static_cast<std::uint64_t>((*v)[0]);
        // Stored as start and end, with the end excluded: "0x20000000 16" blocks 0x20000000
        // through 0x2000000F. ReachableBytes depends on this form.
        m_faults.noAccess.emplace_back(start, start + static_cast<std::uint64_t>((*v)[1]));
        return true;
    }
    if (name == "simclearfaults") {
        m_faults = Faults();
        return true;
    }
    // Names not handled above may belong to the back end. If it does not know the name either, the
    // function returns false and RunCommand reports an unknown command.
    if (ProbeBackend* b = Backend()) {
        int result = 0;
        if (b->Command(name, args, error, result)) {
            if (result != 0 && error.empty())
                error = "Command failed";
            return true;
        }
    } else if (name == "simpowercycle") {
        // Without a back end this name would be reported as unknown; the special case gives the
        // true reason.
        error = "Not connected";
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Target set-up

int ProbeSession::SelectTargetInterface(int tif)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (tif != TRAXOARM_TIF_JTAG && tif != TRAXOARM_TIF_SWD && tif != TRAXOARM_TIF_CJTAG)
        return 1;
    m_tif = tif;
    return 0;
}

// Kept as given, special values included, and neither checked nor limited here. Speed() works out
// what to report.
void ProbeSession::SetSpeed(std::uint32_t khz)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_speedKhz = khz;
}

// Gives 0 while unconnected. The automatic and adaptive settings are codes and not rates, so they
// are handled before the limit is applied: automatic reads as 4000, and a requested 60000 reads as
// 50000.
std::uint16_t ProbeSession::Speed()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_connected)
        return 0;
    if (m_speedKhz == TRAXOARM_SPEED_AUTO)
        return static_cast<std::uint16_t>(kAutoSpeedKhz);
    if (m_speedKhz == TRAXOARM_SPEED_ADAPTIVE)
        return static_cast<std::uint16_t>(TRAXOARM_SPEED_ADAPTIVE);
    return static_cast<std::uint16_t>(std::min(m_speedKhz, kMaxSpeedKhz));
}

// Checks the signs and stores nothing, so a valid call has no effect on later ones.
int ProbeSession::ConfigJtag(int irPre, int drPre)
{
    return (irPre < 0 || drPre < 0) ? -1 : 0;
}

int ProbeSession::SetCoreIndex(std::uint32_t index)
{
    // Every device of the table has one core.
    return index == 0 ? 0 : -1;
}

// Returns the previous setting so that a caller can restore it. The memory calls do not consult
// it: they ask the back end for its byte order.
int ProbeSession::SetEndian(int endian)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int previous = m_endian;
    m_endian = endian ? 1 : 0;
    return previous;
}

// Returns the previous type. The value is not checked, and Reset uses it in its log line without
// passing it to the back end.
int ProbeSession::SetResetType(int type)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int previous = m_resetType;
    m_resetType = type;
    return previous;
}

void ProbeSession::SetResetDelay(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_resetDelay = ms;
}

std::uint32_t ProbeSession::ConnectedCore()
{
    return Forward(0u, &ProbeBackend::CoreId);
}

// Returns the number of zones that exist, even when fewer fit, so maxZones 0 asks for the count.
// The strings are static and need no freeing.
int ProbeSession::MemZones(TRAXO_MEM_ZONE_INFO* zones, int maxZones)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_connected || maxZones < 0 || (maxZones > 0 && !zones))
        return -1;
    for (int i = 0; i < std::min<int>(maxZones, MEM_ZONE_COUNT); ++i) {
        zones[i] = TRAXO_MEM_ZONE_INFO{};
        zones[i].sName = kZones[i].name;
        zones[i].sDesc = kZones[i].description;
        zones[i].Flags = kZones[i].flags;
    }
    return MEM_ZONE_COUNT;
}

// ---------------------------------------------------------------------------
// Run control

char ProbeSession::Halt()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    // Turns the back end's result into 0 for success and 1 for failure; a missing back end counts
    // as failure. Step does the same.
    return (b && b->Halt() == 0) ? 0 : 1;
}

// Gives no result: without a connection, or when the back end refuses, the caller learns it from
// IsHalted.
void ProbeSession::Go(std::uint32_t maxInstructions, std::uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (ProbeBackend* b = Backend())
        b->Go(maxInstructions, flags);
}

char ProbeSession::Step()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    return (b && b->Step() == 0) ? 0 : 1;
}

// 1 halted, 0 running, -1 unknown. The injected fault hides the state from callers of this method
// alone; the access checks ask the back end directly and still see it.
int ProbeSession::IsHalted()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || m_faults.haltStatusLost)
        return -1;
    return b->IsHalted();
}

int ProbeSession::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b)
        return -1;
    Log("Reset (type " + std::to_string(m_resetType) + ")");
    return b->Reset();
}

// Returns the reason as a number, or -1 without a back end. `info` may be null when the reason is
// enough, but a record that is given must declare its size first.
int ProbeSession::HaltReason(TRAXO_HALT_INFO* info)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || (info && info->SizeOfStruct < sizeof(TRAXO_HALT_INFO)))
        return -1;
    // Zeroed first, so a field the back end does not fill reads as 0.
    TRAXO_HALT_INFO h{};
    b->HaltInfo(h);
    if (info)
        *info = h;
    return static_cast<int>(h.Reason);
}

int ProbeSession::MeasureCpuSpeed(std::uint32_t ramAddr)
{
    return Forward(-1, &ProbeBackend::MeasureCoreClock, ramAddr);
}

// Returns the length of the waiting request without its terminator, or -1 when none waits.
int ProbeSession::HostIoRequest(char* text, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    std::string request;
    if (!b || !b->HostIoRequest(request))
        return -1;
    // Copied whole or not at all: a request of 10 characters needs a size of 11. With less room
    // the buffer is untouched, and the caller sees from the returned length how much to provide.
    if (text && size > 0 && request.size() < static_cast<std::size_t>(size))
        std::memcpy(text, request.c_str(), request.size() + 1);
    return static_cast<int>(request.size());
}

int ProbeSession::HostIoResult(std::int64_t result, int error)
{
    return Forward(-1, &ProbeBackend::HostIoResult, result, error);
}

// ---------------------------------------------------------------------------
// Registers

int ProbeSession::ReadRegs(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* status, std::uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // `status` may be null, here and in WriteRegs; the other two arrays may not.
    if (!indexes || !values || count == 0)
        return -1;
    ProbeBackend* b = Backend();
    if (!b) {
        // Without a back end the outputs are still filled, with zero values marked as not read, so
        // a caller that overlooks the -1 does not use stale data.
        for (std::uint32_t i = 0; i < count; ++i) {
            values[i] = 0;
            if (status)
                status[i] = 1;
        }
        return -1;
    }
    const int result = b->ReadRegs(indexes, values, status, count);
    // The fault changes a value after it was read; the registers of the target stay as they are.
    if (m_faults.oddPC) {
        // As probes that report the instruction set in the PC's low bit.
        const std::uint32_t pc = TRAXOARM_CORE_FAMILY(b->CoreId()) == TRAXOARM_CORE_FAMILY_RISCV ? TRAXOARM_RV_REG_PC : TRAXOARM_CM_REG_PC;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A PC that could not be read is left alone. Without a status array there is no
            // telling, so the bit is set.
            if (indexes[i] == pc && (!status || status[i] == 0))
                values[i] |= 1u;
        }
    }
    return result;
}

int ProbeSession::WriteRegs(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* status, std::uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!indexes || !values || count == 0)
        return -1;
    ProbeBackend* b = Backend();
    if (!b) {
        // Marks the registers as not written. The status entries are single bytes, so count is
        // also the size.
        if (status)
            std::memset(status, 1, count);
        return -1;
    }
    return b->WriteRegs(indexes, values, status, count);
}

const char* ProbeSession::RegisterName(std::uint32_t index)
{
    return Forward(nullptr, &ProbeBackend::RegisterName, index);
}

// ---------------------------------------------------------------------------
// Memory

std::uint32_t ProbeSession::ReachableBytes(std::uint64_t addr, std::uint32_t count) const
{
    // Gives the length of the run from addr that touches no blocked range. With 0x100 to 0x110
    // blocked, 0x20 bytes from 0xF8 end at 0x100, which leaves 8. The sum is 64 bits wide, so it
    // does not wrap for the addresses CheckMemoryCall lets through.
    std::uint64_t end = addr + count;
    for (const auto& [start, stop] : m_faults.noAccess) {
        if (addr >= start && addr < stop)
            return 0;
        // The end can only move down, so the nearest blocked range wins whatever order the ranges
        // were added in.
        if (start > addr && start < end)
            end = start;
    }
    return static_cast<std::uint32_t>(end - addr);
}

// The common gate of the memory calls: returns the zone to use, or -1 when the call must not reach
// the back end. The caller holds m_mutex, so the halt state checked here cannot be changed by
// another call of this session before the access.
int ProbeSession::CheckMemoryCall(std::uint64_t addr, std::uint32_t count, const void* data, std::uint32_t width, const char* zone)
{
    ProbeBackend* b = Backend();
    if (!b || !data || count == 0)
        return -1;
    if (width != 0 && width != 1 && width != 2 && width != 4 && width != 8)
        return -1;
    if (addr > kMaxAddress)
        return -1;
    const int z = ZoneIndex(zone);
    if (z < 0)
        return -1;
    // Without background access the default zone needs a halted core.
    if (z == MEM_ZONE_DEFAULT && m_bmaLevel == 0 && b->IsHalted() == 0)
        return -1;
    return z;
}

// Returns the bytes read from the start of the range, or -1 when there were none. Fewer than count
// is not an error, so callers compare the two.
int ProbeSession::ReadBytes(std::uint64_t addr, std::uint32_t count, void* data, std::uint32_t width, const char* zone)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int z = CheckMemoryCall(addr, count, data, width, zone);
    if (z < 0)
        return -1;
    auto* bytes = static_cast<std::uint8_t*>(data);
    // Blocked ranges and the short-read fault can both shorten the request, and the smaller limit
    // holds: 64 bytes with 16 reachable and a cap of 8 become 8.
    std::uint32_t limit = ReachableBytes(addr, count);
    if (m_faults.shortRead)
        limit = std::min(limit, m_faults.shortRead);
    // A limit of 0 skips the back end. m_backend can be used directly because CheckMemoryCall has
    // already refused a call without one.
    const std::uint32_t got = limit ? m_backend->ReadMemory(addr, limit, bytes, width, static_cast<MemZone>(z)) : 0;
    // The unread tail is zeroed instead of keeping the caller's old bytes. This relies on the back
    // end returning no more than `limit`.
    std::memset(bytes + got, 0, count - got);
    // The count is unsigned 32 bits but the result is an int, so it is held at 0x7FFFFFFF to keep
    // it from turning negative.
    return got ? static_cast<int>(std::min<std::uint32_t>(got, 0x7FFFFFFFu)) : -1;
}

// The counterpart of ReadBytes with the same results. Blocked ranges cut a write short too, so the
// part before such a range is written; the short-read fault does not apply.
int ProbeSession::WriteBytes(std::uint64_t addr, std::uint32_t count, const void* data, std::uint32_t width, const char* zone)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int z = CheckMemoryCall(addr, count, data, width, zone);
    if (z < 0)
        return -1;
    const std::uint32_t limit = ReachableBytes(addr, count);
    const std::uint32_t put = limit ? m_backend->WriteMemory(addr, limit, static_cast<const std::uint8_t*>(data), width, static_cast<MemZone>(z)) : 0;
    return put ? static_cast<int>(std::min<std::uint32_t>(put, 0x7FFFFFFFu)) : -1;
}

// Reads whole items and stores them in the host's byte order, whatever order the target uses.
// Returns the number of complete items, which may be 0, while -1 means that the call was refused.
// The address must be a multiple of the item size.
int ProbeSession::ReadItems(std::uint64_t addr, std::uint32_t numItems, std::uint32_t itemSize, void* data, std::uint8_t* status, const char* zone)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Multiplied in 64 bits, because 0x40000000 items of 4 bytes would wrap to 0 in 32 and pass
    // the size check.
    const std::uint64_t total = std::uint64_t(numItems) * itemSize;
    if (!data || numItems == 0 || (addr % itemSize) != 0 || total > 0x7FFFFFFFu)
        return -1;
    const int z = CheckMemoryCall(addr, static_cast<std::uint32_t>(total), data, itemSize, zone);
    if (z < 0)
        return -1;
    // The target's bytes go to a separate buffer, since they still have to be put in order before
    // they reach the caller.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(total), 0);
    std::uint32_t limit = ReachableBytes(addr, static_cast<std::uint32_t>(total));
    if (m_faults.shortRead)
        limit = std::min(limit, m_faults.shortRead);
    const std::uint32_t got = limit ? m_backend->ReadMemory(addr, limit, raw.data(), itemSize, static_cast<MemZone>(z)) : 0;
    // An item read in part is dropped: 5 bytes of 2-byte items make 2 items, and the fifth byte is
    // not used.
    const std::uint32_t items = got / itemSize;
    const bool bigEndian = (m_backend->ByteOrder() & 1) != 0;
    auto* out = static_cast<std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < numItems; ++i) {
        std::uint64_t v = 0;
        if (i < items) {
            for (std::uint32_t k = 0; k < itemSize; ++k) {
                // Takes the least significant byte first. For the bytes 12 34 on a big-endian
                // target, k = 0 picks 34 and k = 1 picks 12, giving 0x1234.
                const std::uint8_t byte = raw[i * itemSize + (bigEndian ? itemSize - 1 - k : k)];
                v |= std::uint64_t(byte) << (8 * k);
            }
        }
        // Narrowed to a host integer before copying, so the result is right on a host of either
        // byte order. memcpy also permits a `data` pointer that is not aligned for the item size.
        switch (itemSize) {
        case 1: { const std::uint8_t x = static_cast<std::uint8_t>(v); std::memcpy(out + i, &x, 1); break; }
        case 2: { const std::uint16_t x = static_cast<std::uint16_t>(v); std::memcpy(out + 2 * i, &x, 2); break; }
        case 4: { const std::uint32_t x = static_cast<std::uint32_t>(v); std::memcpy(out + 4 * i, &x, 4); break; }
        default: std::memcpy(out + 8 * i, &v, 8); break;
        }
        // Items beyond the last complete one are stored as 0, so the status is what tells them
        // from a real zero.
        if (status)
            status[i] = i < items ? 0 : 1;
    }
    return static_cast<int>(items);
}

// Writes one value of 1, 2, 4 or 8 bytes in the target's byte order; 0 on success, else -1.
int ProbeSession::WriteValue(std::uint64_t addr, std::uint64_t value, std::uint32_t size, const char* zone)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::uint8_t bytes[8] = {};
    // The size is passed as both count and width, so a size other than 1, 2, 4 or 8 is refused
    // here, before the loop below indexes the 8-byte array with it.
    const int z = CheckMemoryCall(addr, size, bytes, size, zone);
    if (z < 0)
        return -1;
    const bool bigEndian = (m_backend->ByteOrder() & 1) != 0;
    // Places the lowest byte first, or last on a big-endian target: 0x1234 becomes 34 12 or 12 34.
    for (std::uint32_t k = 0; k < size; ++k)
        bytes[bigEndian ? size - 1 - k : k] = static_cast<std::uint8_t>(value >> (8 * k));
    // Unlike WriteBytes, a value that touches a blocked range is not written in part; nothing is
    // sent.
    if (ReachableBytes(addr, size) < size)
        return -1;
    return m_backend->WriteMemory(addr, size, bytes, size, static_cast<MemZone>(z)) == size ? 0 : -1;
}

int ProbeSession::BeginDownload()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int r = Forward(-1, &ProbeBackend::BeginDownload);
    // Records whether a download really began. EndDownload uses it to tell a result from an end
    // without a beginning.
    m_downloadOpen = r == 0;
    return r;
}

int ProbeSession::EndDownload()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b)
        return TRAXOARM_DL_ERR_GENERIC;
    if (!m_downloadOpen) {
        // Nothing was begun, so nothing was programmed: no count and no
        // failure to report. The back end still closes, for what it does
        // at every end (the simulated core takes its reset vectors again).
        b->EndDownload();
        return 0;
    }
    // Cleared before the outcome is known, so a second EndDownload after a failure counts as one
    // without a beginning.
    m_downloadOpen = false;
    if (m_faults.downloadError) {
        // The injected error has to look like a real failure, so the collected data is dropped and
        // not programmed.
        b->CancelDownload();
        LogError("Download failed with error " + std::to_string(m_faults.downloadError));
        return m_faults.downloadError;
    }
    const int r = b->EndDownload();
    if (r < 0)
        LogError("Download failed with error " + std::to_string(r));
    else if (r > 0) // a download of RAM alone programs no flash: nothing to say
        Log("Downloaded " + std::to_string(r) + " bytes into flash");
    return r;
}

// ---------------------------------------------------------------------------
// Breakpoints and data events

int ProbeSession::SetBreakpoint(std::uint64_t addr, std::uint32_t typeFlags)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    // The result is a handle, so 0 stands for failure, whether from a missing connection, the
    // injected refusal or an address out of range.
    if (!b || m_faults.refuseBreakpoints || addr > kMaxAddress)
        return 0;
    // The flags must allow a hardware or a software breakpoint; with neither there is no kind to
    // choose.
    if (!(typeFlags & (TRAXOARM_BP_TYPE_HW_MASK | TRAXOARM_BP_TYPE_SW_MASK)))
        return 0;
    // The session's software-breakpoint setting is passed along with each request, so changing it
    // affects later breakpoints and does not touch those already set.
    return b->SetBreakpoint(addr, typeFlags, m_softBreakpoints);
}

int ProbeSession::ClearBreakpoint(int handle)
{
    return Forward(1, &ProbeBackend::ClearBreakpoint, handle);
}

int ProbeSession::FindBreakpoint(std::uint64_t addr)
{
    return Forward(0, &ProbeBackend::FindBreakpoint, addr);
}

// Returns the number of breakpoints, or -1. Index -1 without a record asks for that count; with a
// record it looks up the handle stored in it. An index from 0 needs a record, whose size field
// must be set.
int ProbeSession::BreakpointInfo(int index, TRAXOARM_BP_INFO* info)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || index < -1)
        return -1;
    const int count = b->BreakpointCount();
    if (!info)
        return index == -1 ? count : -1;
    if (info->SizeOfStruct < sizeof(TRAXOARM_BP_INFO))
        return -1;
    // A handle that is not found is no failure: the count is still returned. An index that does
    // not exist is one.
    if (!b->BreakpointInfo(index, *info) && index >= 0)
        return -1;
    return count;
}

int ProbeSession::EnableSoftBreakpoints(char enable)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int previous = m_softBreakpoints ? 1 : 0;
    m_softBreakpoints = enable != 0;
    return previous;
}

int ProbeSession::BreakpointUnits()
{
    return Forward(-1, &ProbeBackend::BreakpointUnits);
}

int ProbeSession::SetDataEvent(const TRAXOARM_DATA_EVENT* event, std::uint32_t* handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Faulty arguments are reported ahead of a missing connection, and that ahead of the injected
    // refusal, so the error code names the first obstacle in this order.
    if (!event || !handle || event->SizeOfStruct < sizeof(TRAXOARM_DATA_EVENT) || event->Type != TRAXOARM_EVENT_TYPE_DATA_BP)
        return TRAXOARM_EVENT_ERR_INVALID;
    ProbeBackend* b = Backend();
    if (!b)
        return TRAXOARM_EVENT_ERR_NOT_READY;
    if (m_faults.refuseBreakpoints)
        return TRAXOARM_EVENT_ERR_REFUSED;
    return b->SetDataEvent(*event, *handle);
}

int ProbeSession::ClearDataEvent(std::uint32_t handle)
{
    return Forward(1, &ProbeBackend::ClearDataEvent, handle);
}

// Index -1 gives the count and ignores `info`; unlike BreakpointInfo there is no search by handle.
// Other indexes need a record with its size field set.
int ProbeSession::DataEventInfo(int index, TRAXOARM_WP_INFO* info)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || index < -1)
        return -1;
    const int count = b->DataEventCount();
    if (index == -1)
        return count;
    if (!info || info->SizeOfStruct < sizeof(TRAXOARM_WP_INFO) || !b->DataEventInfo(index, *info))
        return -1;
    return count;
}

// ---------------------------------------------------------------------------
// Trace and transfer set-up commands

bool ProbeSession::RunStreamCommand(const std::string& name, const std::string& args, std::string& error)
{
    // This chain serves both ExecCommand and TraceConfig. It returns true for a name it knows and
    // reports a bad value through `error`, leaving the stored setting unchanged. Settings take
    // effect when a stream method next reads m_streams: the VDX ones at the start command, the
    // time stamps at the next TraceRead.
    if (name == "setvdxaddr") {
        const auto v = ParseProbeNumber(args);
        if (!v || *v < 0 || *v > static_cast<std::int64_t>(kMaxAddress))
            error = "Expected a control block address";
        else // all ones: none, search
            m_streams.vdxAddr = *v == static_cast<std::int64_t>(kMaxAddress) ? ~std::uint64_t(0) : static_cast<std::uint64_t>(*v);
        return true;
    }
    if (name == "setvdxsearchranges") {
        const auto v = ParseProbeNumbers(args);
        if (!v || v->empty() || v->size() % 2 != 0) {
            error = "Expected pairs of address and size";
            return true;
        }
        // Collected in a local list, so one bad pair leaves the earlier ranges complete. On
        // success the new list replaces the old one.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        for (std::size_t i = 0; i < v->size(); i += 2) {
            const std::int64_t start = (*v)[i];
            const std::int64_t size = (*v)[i + 1];
            // A size may be one more than the highest address, 0x100000000, which covers the whole
            // 32-bit space from 0.
            if (start < 0 || size <= 0 || start > static_cast<std::int64_t>(kMaxAddress) || size > static_cast<std::int64_t>(kMaxAddress) + 1) {
                error = "Invalid search range";
                return true;
            }
            ranges.emplace_back(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(size));
        }
        m_streams.vdxRanges = std::move(ranges);
        return true;
    }
    if (name == "portwidth") {
        const auto v = ParseProbeNumber(args);
        if (!v || (*v != 1 && *v != 2 && *v != 4))
            error = "Port width must be 1, 2 or 4";
        else
            m_streams.portWidth = static_cast<int>(*v);
        return true;
    }
    if (name == "selecttracesource") {
        const auto v = ParseProbeNumber(args);
        if (!v || *v < 0 || *v > 3)
            error = "Trace source must be 0 to 3";
        else
            m_streams.traceSource = static_cast<int>(*v);
        return true;
    }
    if (name == "trace_setenabletimestamps") {
        bool on = false;
        if (!ParseFlag(args, on))
            error = "Invalid value \"" + args + "\"";
        else
            m_streams.timestamps = on;
        return true;
    }
    if (name == "readintotracecache") {
        // The simulated trace reads code from the target as it runs: there
        // is nothing to cache, only the request to check.
        const auto v = ParseProbeNumbers(args);
        if (!v || v->size() != 2 || (*v)[0] < 0 || (*v)[1] < 0)
            error = "Expected an address and a size";
        return true;
    }
    if (name == "tracesampleadjust") {
        // Text of whatever form is accepted as long as there is some; the delays are not
        // interpreted or stored.
        if (args.empty())
            error = "Expected data line delays";
        return true;
    }
    return false;
}

bool ProbeSession::StreamAccessAllowed()
{
    ProbeBackend* b = Backend();
    // With background access the core's state does not matter; without it, a running core rules
    // the transfer out. A back end that cannot tell its state (a negative answer) is not treated
    // as running.
    return b && (m_bmaLevel != 0 || b->IsHalted() != 0);
}

// ---------------------------------------------------------------------------
// Instruction trace

int ProbeSession::TraceConfig(const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!text)
        return -1;
    const ProbeCommandText cmd = ParseProbeCommand(text);
    std::string error;
    // Takes stream commands alone, so "device" is refused here. An unknown name leaves `error`
    // empty, and the log line then ends without a reason.
    if (!RunStreamCommand(cmd.name, cmd.args, error) || !error.empty()) {
        LogError(std::string("Trace configuration \"") + text + "\" refused" + (error.empty() ? "" : ": " + error));
        return -1;
    }
    return 0;
}

int ProbeSession::TraceStart()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b)
        return -1;
    const int r = b->TraceStart();
    if (r >= 0)
        Log("Instruction trace started");
    return r;
}

// The mode must be one of the two known ones but makes no further difference: the back end's stop
// takes no argument.
int ProbeSession::TraceStop(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || (mode != TRAXO_STRACE_STOP_MODE_PINS && mode != TRAXO_STRACE_STOP_MODE_SWO))
        return -1;
    return b->TraceStop();
}

int ProbeSession::TraceRead(std::uint32_t* addrs, std::uint32_t count, TRAXO_STRACE_TIMESTAMP_INFO* stamps, int* numStamps, int flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Zeroed before the checks, so a refused call does not leave an old stamp count behind.
    if (numStamps)
        *numStamps = 0;
    ProbeBackend* b = Backend();
    if (!b || !addrs || flags != 0 || count > 0x7FFFFFFFu)
        return -1;
    if (count == 0)
        return 0;
    // Time stamps need both pointers and the setting made by "trace_setenabletimestamps". Without
    // one of them the addresses are still read.
    const bool withStamps = stamps && numStamps && m_streams.timestamps;
    const int n = b->TraceRead(addrs, count, withStamps ? stamps : nullptr);
    // One stamp belongs to each address, so the two counts are equal.
    if (n > 0 && withStamps)
        *numStamps = n;
    return n;
}

// Fills `items` with one list, or with two when both kinds are asked for, and returns the number
// of entries covered by the lists, not bytes. itemSize must match this library's record, since the
// array is indexed with it.
int ProbeSession::TraceStatistics(void* items, std::uint32_t addr, std::uint32_t count, std::uint32_t itemSize, std::uint32_t kinds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !items || itemSize != sizeof(TRAXO_STRACE_INST_STAT))
        return -1;
    const std::uint32_t both = TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED;
    // Each list needs room for at least two entries, so count must be 2 or more for one kind and 4
    // or more for both.
    const std::uint32_t lists = (kinds & both) == both ? 2 : 1;
    if ((kinds & both) == 0 || count < 2 * lists || count > 0x7FFFFFFFu)
        return -1;
    if (b->TraceStatistics(static_cast<TRAXO_STRACE_INST_STAT*>(items), addr, count, kinds & both) < 0)
        return -1;
    // The lists are equally long, so an odd entry is left out: a count of 9 for both kinds gives 2
    // * 4 = 8.
    return static_cast<int>(lists * (count / lists));
}

int ProbeSession::TraceControl(std::uint32_t cmd, void* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b)
        return -1;
    switch (cmd) {
    case TRAXO_STRACE_CMD_ADD_EVENT: {
        auto* e = static_cast<TRAXO_STRACE_EVENT_INFO*>(data);
        if (!e || e->SizeOfStruct < sizeof(TRAXO_STRACE_EVENT_INFO) || e->Type != 0 || e->Addr > kMaxAddress)
            return -1;
        // The handle reaches the caller's record after success alone. It is the value to hand to
        // the remove command.
        std::uint32_t handle = 0;
        if (b->TraceAddEvent(e->Op, e->Addr, handle) < 0)
            return -1;
        e->Handle = handle;
        return 0;
    }
    case TRAXO_STRACE_CMD_REMOVE_EVENT:
        if (!data)
            return -1;
        // `data` points at the handle. All ones is the back end's sign for every event, which is
        // what the command below passes.
        return b->TraceRemoveEvent(*static_cast<const std::uint32_t*>(data)) < 0 ? -1 : 0;
    case TRAXO_STRACE_CMD_REMOVE_EVENTS:
        return b->TraceRemoveEvent(0xFFFFFFFFu) < 0 ? -1 : 0;
    default:
        return -1;
    }
}

int ProbeSession::TraceInfo(TRAXO_STRACE_INFO* info)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !info || info->SizeOfStruct < sizeof(TRAXO_STRACE_INFO))
        return -1;
    // Filled in a local, so a failing back end leaves the caller's record as it was. The size is
    // set again because the copy replaces the whole record.
    TRAXO_STRACE_INFO i{};
    if (b->TraceInfo(i) < 0)
        return -1;
    i.SizeOfStruct = sizeof(TRAXO_STRACE_INFO);
    *info = i;
    return 0;
}

int ProbeSession::RawTraceControl(std::uint32_t cmd, void* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || cmd != TRAXOARM_RAWTRACE_CMD_GET_CAPS || !data)
        return -1;
    // Streaming is found out by asking for trace information: a back end without trace refuses,
    // and the answer is then 0 capabilities, which still counts as success. `data` must have room
    // for 32 bits.
    TRAXO_STRACE_INFO probe{};
    const std::uint32_t caps = b->TraceInfo(probe) >= 0 ? TRAXOARM_RAWTRACE_CAP_STREAMING : 0u;
    std::memcpy(data, &caps, sizeof caps);
    return 0;
}

// ---------------------------------------------------------------------------
// SWO

int ProbeSession::SwoEnable(std::uint32_t cpuHz, std::uint32_t swoHz, int mode, std::uint32_t portMask)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !b->HasCapability(TRAXOARM_CAP_SWO)) {
        LogError("SWO: not supported by the connected target");
        return -1;
    }
    if (m_tif != TRAXOARM_TIF_SWD) {
        LogError("SWO: the target interface is not SWD");
        return -1;
    }
    // The back end is told the port mask but neither clock, so the rates have to be judged here.
    if (cpuHz == 0 || mode != TRAXOARM_SWO_MODE_UART || portMask == 0)
        return -1;
    // Speed 0 lets the library choose: the first compatible speed is written to swoHz, which the
    // log line below reports.
    if (swoHz == 0) {
        if (SimSwo::CompatibleSpeeds(cpuHz, 0, &swoHz, 1) == 0)
            return -1;
    } else {
        // Some whole division of the core clock must come close enough.
        const std::uint32_t k = std::max<std::uint32_t>(1, (cpuHz + swoHz / 2) / swoHz);
        // k is the nearest whole divider, held at 1 or more because a requested speed far above
        // the core clock would round to 0 and divide by it. At 25 MHz, 1 MHz gives k = 25 and fits
        // exactly; 4 MHz gives k = 6 and 4166666 Hz, over 4 percent off, which is refused.
        const std::uint64_t actual = cpuHz / k;
        const std::uint64_t diff = actual > swoHz ? actual - swoHz : swoHz - actual;
        // The product is formed in 64 bits, so the comparison in percent needs no rounding and
        // does not wrap.
        if (swoHz > TRAXOARM_SWO_MAX_SPEED || k > 8192 || diff * 100 > std::uint64_t(swoHz) * kSwoTolerancePercent) {
            LogError("SWO: " + std::to_string(swoHz) + " Hz is not compatible with a core clock of " + std::to_string(cpuHz) + " Hz");
            return -1;
        }
    }
    const int r = b->SwoEnable(portMask);
    if (r >= 0)
        Log("SWO started at " + std::to_string(swoHz) + " Hz");
    return r;
}

int ProbeSession::SwoDisable(std::uint32_t portMask)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !b->HasCapability(TRAXOARM_CAP_SWO))
        return -1;
    return b->SwoDisable(portMask);
}

int ProbeSession::SwoControl(std::uint32_t cmd, void* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !b->HasCapability(TRAXOARM_CAP_SWO))
        return -1;
    switch (cmd) {
    case TRAXOARM_SWO_CMD_FLUSH:
        // `data` may point at a byte count; null passes all ones, which drops everything held.
        return b->SwoDrop(data ? *static_cast<const std::uint32_t*>(data) : 0xFFFFFFFFu);
    case TRAXOARM_SWO_CMD_GET_NUM_BYTES:
        // Limited to what an int holds. A negative answer from the back end passes through as the
        // failure.
        return static_cast<int>(std::min<std::int64_t>(b->SwoHeld(), 0x7FFFFFFF));
    default:
        return -1;
    }
}

int ProbeSession::SwoReadStimulus(int port, std::uint8_t* data, std::uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    // The port number has to be below SimSwo::kPorts whichever back end is connected.
    if (!b || !data || port < 0 || port >= static_cast<int>(SimSwo::kPorts) || count > 0x7FFFFFFFu || !b->HasCapability(TRAXOARM_CAP_SWO))
        return -1;
    if (count == 0)
        return 0;
    return b->SwoRead(static_cast<unsigned>(port), data, count);
}

// Pure arithmetic on the arguments, so it takes no lock and works without an open probe.
int ProbeSession::SwoCompatibleSpeeds(std::uint32_t cpuHz, std::uint32_t maxHz, std::uint32_t* speeds, std::uint32_t count)
{
    if (!speeds || count == 0 || count > 0x7FFFFFFFu)
        return -1;
    return static_cast<int>(SimSwo::CompatibleSpeeds(cpuHz, maxHz, speeds, count));
}

// ---------------------------------------------------------------------------
// Real-time transfer

int ProbeSession::VdxControl(std::uint32_t cmd, void* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b)
        return -1;
    switch (cmd) {
    case TRAXO_VDX_CMD_START: {
        // Uses the address and ranges set by command. An address of all ones makes the back end
        // search the ranges, so these commands have to come before the start.
        const int r = b->VdxStart(m_streams.vdxAddr, m_streams.vdxRanges);
        if (r >= 0)
            Log("VDX started");
        return r;
    }
    case TRAXO_VDX_CMD_STOP:
        return b->VdxStop() < 0 ? -1 : 0;
    case TRAXO_VDX_CMD_GET_STATUS: {
        auto* st = static_cast<TRAXO_VDX_STATUS*>(data);
        if (!st || st->SizeOfStruct < sizeof(TRAXO_VDX_STATUS))
            return -1;
        TRAXO_VDX_STATUS v{};
        v.SizeOfStruct = sizeof v;
        // An unreachable or missing control block is a valid answer and not an error: the record
        // says not found and the call returns 0. The counts are cleared in case the back end had
        // filled some in before it failed.
        if (!StreamAccessAllowed() || b->VdxStatus(v) < 0) {
            v.Found = 0;
            v.Addr = v.NumUpBuffers = v.NumDownBuffers = 0;
        }
        *st = v;
        return 0;
    }
    default:
        return -1;
    }
}

int ProbeSession::VdxRead(std::uint32_t index, char* data, std::uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    // Refused while the core runs without background access, as a buffer in target memory could
    // not be reached then. VdxWrite follows the same rule.
    if (!b || !data || count > 0x7FFFFFFFu || !StreamAccessAllowed())
        return -1;
    if (count == 0)
        return 0;
    return b->VdxRead(index, reinterpret_cast<std::uint8_t*>(data), count);
}

int ProbeSession::VdxWrite(std::uint32_t index, const char* data, std::uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !data || count > 0x7FFFFFFFu || !StreamAccessAllowed())
        return -1;
    if (count == 0)
        return 0;
    return b->VdxWrite(index, reinterpret_cast<const std::uint8_t*>(data), count);
}

// ---------------------------------------------------------------------------
// High-speed sampling and power trace

int ProbeSession::KvbStart(const TRAXO_KVB_BLOCK* blocks, std::uint32_t count, int intervalUs, int flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    // Bit 0 is the flag the data sampling window always passes; other bits
    // name nothing this probe knows.
    if (!b || !blocks || count == 0 || (flags & ~1) != 0)
        return TRAXO_KVB_ERR_GENERIC;
    if (count > TRAXO_KVB_MAX_BLOCKS)
        return TRAXO_KVB_ERR_TOO_MANY_BLOCKS;
    // Sampling reads memory while the core runs, so it needs background access, whether or not the
    // core is halted at the moment.
    if (m_bmaLevel == 0)
        return TRAXO_KVB_ERR_NOT_SUPPORTED;
    // An interval of 0 or less is passed on as 0, and the log then names 1 us. Blocks are not
    // checked here beyond their number.
    const int r = b->KvbStart(blocks, count, intervalUs > 0 ? static_cast<std::uint32_t>(intervalUs) : 0u);
    if (r == 0)
        Log("KVB started: " + std::to_string(count) + " blocks every " + std::to_string(intervalUs > 0 ? intervalUs : 1) + " us");
    return r;
}

int ProbeSession::KvbStop()
{
    return Forward(-1, &ProbeBackend::KvbStop);
}

int ProbeSession::KvbRead(std::uint8_t* data, std::uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !data || count > 0x7FFFFFFFu)
        return -1;
    return count == 0 ? 0 : b->KvbRead(data, count);
}

// `in` is read by the set-up command and `out` by the capability query; the other commands ignore
// both pointers. Results of the back end are returned unchanged.
int ProbeSession::PowerControl(int cmd, void* in, void* out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b)
        return -1;
    switch (cmd) {
    case TRAXO_POWERTRACE_CMD_SETUP: {
        const auto* setup = static_cast<const TRAXO_POWERTRACE_SETUP*>(in);
        // The mask must name at least one channel and none outside the known set.
        if (!setup || setup->SizeOfStruct < sizeof(TRAXO_POWERTRACE_SETUP) || setup->SampleFreq == 0
            || setup->ChannelMask == 0 || (setup->ChannelMask & ~TRAXO_POWERTRACE_CHANNELS) != 0)
            return -1;
        return b->PowerSetup(setup->SampleFreq, (setup->Flags & TRAXO_POWERTRACE_CAP_MICROAMPS) != 0);
    }
    case TRAXO_POWERTRACE_CMD_START:
        return b->PowerStart();
    case TRAXO_POWERTRACE_CMD_STOP:
        return b->PowerStop();
    case TRAXO_POWERTRACE_CMD_FLUSH:
        return b->PowerFlush();
    case TRAXO_POWERTRACE_CMD_GET_CAPS: {
        auto* caps = static_cast<TRAXO_POWERTRACE_CAPS*>(out);
        if (!caps || caps->SizeOfStruct < sizeof(TRAXO_POWERTRACE_CAPS))
            return -1;
        // Only a back end that samples power has channels.
        std::uint64_t probe = 0;
        // Reading 0 samples tests for support without taking a sample; the dummy gives the back
        // end a valid pointer.
        const bool sampling = b->PowerRead(&probe, 0) >= 0;
        // The record is filled even when there is no support, so a caller that ignores the -1
        // finds no channels and not stale ones.
        caps->ChannelMask = sampling ? TRAXO_POWERTRACE_CHANNELS : 0u;
        caps->Flags = sampling ? TRAXO_POWERTRACE_CAP_MICROAMPS : 0u;
        return sampling ? 0 : -1;
    }
    default:
        return -1;
    }
}

int ProbeSession::PowerRead(std::uint64_t* samples, std::uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ProbeBackend* b = Backend();
    if (!b || !samples || count > 0x7FFFFFFFu)
        return -1;
    // A request for nothing is answered here, and the back end sees a count from 1 to 0x7FFFFFFF,
    // which keeps the number read within an int.
    return count == 0 ? 0 : b->PowerRead(samples, count);
}

} // namespace traxo
