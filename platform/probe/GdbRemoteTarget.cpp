/*
 * Drives a debug target through packets of the GDB remote protocol: an operation becomes a command
 * string sent over m_link, and the reply is parsed into state kept here. Open or OpenSocket comes
 * first and settles the packet size, then Attach builds the register map that stepping, stop
 * handling and register access depend on. m_running, m_hostIoWaiting and m_haltInfo together hold
 * the run state; a stop updates them through TakeStop or TakeHostIoRequest, whether WaitStop waits
 * for it or IsHalted polls. Memory, breakpoint and data event calls work on a running target by
 * wrapping their packets in PauseForAccess and ResumeAfterAccess.
 */
#include "platform/probe/GdbRemoteTarget.h"

#include "platform/probe/BreakpointInfo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace traxo {

namespace {

// The largest request the client makes whatever the server accepts: keeps
// answers within the reader's bound.
constexpr std::size_t kMaxPacket = 16 * 1024;
// Handshake raises smaller server values to this. WriteChunked takes kWriteHeader off and halves
// the rest, so 64 still gives 16 bytes a packet; at 33 the chunk would be zero bytes and its loop
// would not advance.
constexpr std::size_t kMinPacket = 64;
// A target description longer than this is refused.
constexpr std::size_t kMaxDescription = 1024 * 1024;
// Room for "M<addr>,<len>:" in a memory write.
constexpr std::size_t kWriteHeader = 32;

// Packets one look at a running target takes at most.
constexpr int kPacketsPerLook = 256;
// Output of one monitor command kept at most; a server that sends more
// (or never stops) has its command ended.
constexpr std::size_t kMaxMonitorOutput = 1024 * 1024;

// Signal numbers as stop replies carry them in hex: "T02" follows an interrupt, "T05" a trap.
constexpr int kSigInt = 2;
constexpr int kSigTrap = 5;
// How often a step the server reported without moving the PC is repeated.
constexpr int kStepRepeats = 4;

// Monitor commands that reset and halt the target, in the order tried:
// OpenOCD's, then QEMU's (its monitor resets with the machine stopped).
const char* const kResetCommands[] = {"reset halt", "system_reset"};

std::string Lower(std::string s)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 0x7F can have.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsError(const std::string& reply)
{
    // The exact length keeps data apart from errors: hex data has two digits for each byte, so its
    // length is even and cannot be three.
    return reply.size() == 3 && reply[0] == 'E';
}

// "W03" or "X0b": how the program on the target ended, which also ends the
// server's session.
std::string ExitText(const std::string& reply)
{
    std::uint64_t code = 0;
    // Anything after a semicolon is left out. "X0b;process:1" gives end = 3, the digits "0b" and
    // so signal 11; a bare "W" gives end = 1 and falls back to the general text.
    const std::size_t end = std::min(reply.find(';'), reply.size());
    if (end < 2 || !RspParseHexNumber(std::string_view(reply).substr(1, end - 1), code))
        return "the target exited";
    return reply[0] == 'W' ? "the target program exited with code " + std::to_string(code)
                           : "the target program was ended by signal " + std::to_string(code);
}

std::string HexText(const std::string& text)
{
    // The qRcmd packet carries its command in hex: "reset" goes out as 7265736574.
    return RspBytesToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool Contains(const std::vector<MemoryArea>& areas, std::uint64_t addr)
{
    for (const MemoryArea& a : areas) {
        // Comparing the offset with the size avoids forming the end address, which could wrap for
        // an area at the top of the address space. With addr 0x20000000 and size 0x1000,
        // 0x20000FFF is inside and 0x20001000 is not.
        if (addr >= a.addr && addr - a.addr < a.size)
            return true;
    }
    return false;
}

} // namespace

GdbRemoteTarget::GdbRemoteTarget(std::string host, int port, Sink log, Sink logError)
    : m_host(std::move(host))
    , m_port(port)
    , m_log(std::move(log))
    , m_logError(std::move(logError))
{
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    // The lambda holds this, so the object must stay at its address for as long as m_link can
    // deliver packets.
    m_link.SetNoticeSink([this](const std::string& packet) { TakeNotice(packet); });
}

GdbRemoteTarget::~GdbRemoteTarget()
{
    // This closes the connection without telling the server anything. Removing breakpoints and
    // settling the run state is done by Detach, which has to be called before.
    m_link.Close();
}

void GdbRemoteTarget::Error(const std::string& text)
{
    if (m_logError)
        m_logError(text);
}

void GdbRemoteTarget::ReportLinkFailure(const std::string& text)
{
    // One broken link makes many later calls fail; just the first failure is reported. Open and
    // OpenSocket clear the flag, so a new connection can report again.
    if (m_lostReported)
        return;
    m_lostReported = true;
    Error(text);
}

int GdbRemoteTarget::Refuse(const char* what)
{
    // Returns -1 so that a caller can log the refusal and return the failure in one statement.
    Error(std::string(what) + " is not supported by the GDB remote protocol");
    return -1;
}

bool GdbRemoteTarget::Ask(const std::string& command, std::string& reply)
{
    // False means that the link failed, which has been reported by then. A refusal by the server
    // still returns true, so callers must look at the reply: an "E" code is an error and an empty
    // reply means the packet is unknown to the server.
    std::string error;
    if (m_link.Exchange(command, reply, error))
        return true;
    ReportLinkFailure(error);
    return false;
}

// Output of the program goes to the log whenever it comes. A stop reply no
// run or step asked for comes from a server that stopped the target on its
// own (QEMU does so when the connection opens): the client's queries are
// made on a halted target only, which it stays, so the reply says nothing
// new.
void GdbRemoteTarget::TakeNotice(const std::string& packet)
{
    if (RspUnaskedKind(packet) == RspUnasked::Output)
        LogOutput(packet);
}

void GdbRemoteTarget::LogOutput(const std::string& packet)
{
    std::vector<std::uint8_t> text;
    // The first character is the packet's 'O' and not part of the hex text. Output that does not
    // decode is dropped.
    if (RspHexToBytes(std::string_view(packet).substr(1), text))
        m_log(std::string(text.begin(), text.end()));
}

std::string GdbRemoteTarget::Describe() const
{
    return "GDB server at " + m_link.Peer();
}

bool GdbRemoteTarget::Open(std::string& error)
{
    m_lostReported = false;
    if (!m_link.Open(m_host, m_port, m_link.Timeout(), error))
        return false;
    return Handshake(error);
}

bool GdbRemoteTarget::OpenSocket(int fd, std::string& error)
{
    m_lostReported = false;
    // The socket is connected already, so host and port serve here just as the text that names the
    // peer.
    m_link.Adopt(fd, m_host + ":" + std::to_string(m_port));
    return Handshake(error);
}

bool GdbRemoteTarget::Handshake(std::string& error)
{
    std::string reply;
    // Announcing swbreak and hwbreak lets the server name those causes in its stop replies, where
    // TakeStop looks for them.
    if (!m_link.Exchange("qSupported:swbreak+;hwbreak+", reply, error))
        return false;
    m_features = reply;
    // Both values are set afresh for each connection, so nothing learned from an earlier server
    // remains. 400 holds when the reply has no usable PacketSize.
    m_packetSize = 400;
    m_xferFeatures = false;
    std::size_t pos = 0;
    // The bound is inclusive, and the last item sets pos to size + 1, which ends the loop. An
    // empty reply is therefore looked at once, as one empty item that matches nothing.
    while (pos <= reply.size()) {
        const std::size_t end = std::min(reply.find(';', pos), reply.size());
        const std::string item = reply.substr(pos, end - pos);
        if (item.compare(0, 11, "PacketSize=") == 0) {
            std::uint64_t v = 0;
            // The size is in hex: "PacketSize=4000" means 16384, which is just kMaxPacket, while
            // "PacketSize=20" means 32 and is raised to kMinPacket. A value that does not parse
            // leaves the default.
            if (RspParseHexNumber(item.substr(11), v))
                m_packetSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(v, kMinPacket, kMaxPacket));
        } else if (item == "qXfer:features:read+") {
            m_xferFeatures = true;
        }
        pos = end + 1;
    }
    m_log("Connected to the " + Describe() + " (packet size " + std::to_string(m_packetSize) + ")");
    return true;
}

// ---------------------------------------------------------------------------
// Attach and detach

int GdbRemoteTarget::Attach(std::string& error)
{
    if (!m_link.IsOpen()) {
        error = m_link.IsLost() ? m_link.LostReason() : "Not connected to a GDB server";
        return -1;
    }
    // This stop reply is held back until the end of the method, because TakeStop reads the PC and
    // needs the register map for it.
    std::string reply;
    if (!m_link.Exchange("?", reply, error, true))
        return -1;
    // An exit reply or an empty one leaves no halted program to work with, so nothing but a T or S
    // reply is accepted.
    if (reply.empty() || (reply[0] != 'T' && reply[0] != 'S')) {
        error = "The GDB server answered \"" + reply.substr(0, 32) + "\" to the halt status query";
        return -1;
    }

    GdbTargetDescription description;
    if (m_xferFeatures) {
        // Fetches one named document piece by piece. The parser receives the same function, so it
        // can ask for further documents that the first one refers to.
        const GdbFetchDocument fetch = [this](const std::string& name, std::string& text, std::string& why) {
            text.clear();
            for (;;) {
                std::string part;
                // The offset is the length of the decoded text so far, so escape characters in the
                // packets do not count. With a packet size of 400 the first request ends in
                // ":0,188", that is 392 bytes from offset 0.
                const std::string request = "qXfer:features:read:" + name + ":" + RspHexNumber(text.size()) + ","
                    + RspHexNumber(m_packetSize - 8);
                if (!m_link.Exchange(request, part, why))
                    return false;
                if (part.empty() || (part[0] != 'm' && part[0] != 'l')) {
                    why = "The GDB server did not send the target description " + name;
                    return false;
                }
                std::string data;
                if (!RspUnescape(std::string_view(part).substr(1), data)) {
                    why = "malformed target description " + name;
                    return false;
                }
                text += data;
                // Checked after each piece, so a server that keeps sending cannot grow the text by
                // more than one piece beyond the limit.
                if (text.size() > kMaxDescription) {
                    why = "target description " + name + " too long";
                    return false;
                }
                // The letter 'l' marks the last piece, 'm' says that more follows. This test comes
                // before the one for empty data because an empty last piece is valid.
                if (part[0] == 'l')
                    return true;
                // With no new data the next request would have the same offset, and the loop could
                // go on without end.
                if (data.empty()) {
                    why = "target description " + name + " does not end";
                    return false;
                }
            }
        };
        std::string text;
        if (!fetch("target.xml", text, error) || !ParseGdbTargetDescription(text, fetch, description, error))
            return -1;
    }

    // Zero stands for an architecture that could not be told. It is accepted when a device was
    // chosen, since the device then supplies the core, but refused when there is none.
    const std::uint32_t family = GdbRegisterMap::FamilyOf(description.architecture);
    if (m_chosen) {
        const std::uint32_t chosen = TRAXOARM_CORE_FAMILY(m_chosen->coreId);
        if (family != 0 && family != chosen) {
            error = "The GDB server's target (" + description.architecture + ") does not match the device "
                + m_chosen->name;
            return -1;
        }
        m_device = *m_chosen;
    } else {
        if (family == 0) {
            error = "The GDB server does not say which core it debugs; select a device";
            return -1;
        }
        // A stand-alone entry made from the family alone: RISC-V becomes an RV32 core and any
        // other known family a Cortex-M3.
        m_device = ProbeDevice{"GDB remote target", "GDB server",
                               family == TRAXOARM_CORE_FAMILY_RISCV ? TRAXOARM_CORE_RV32 : TRAXOARM_CORE_CORTEX_M3,
                               {}, {}, 0x20000000u, 0, 0};
    }
    // A server without a description, or one whose description lists no registers, gets the usual
    // layout of the core family.
    if (description.registers.empty())
        m_registers.BuildDefault(Family());
    else
        m_registers.Build(description, Family());
    // TakeStop, Stepping and Go all work from the PC, so a map without one is refused at this
    // point.
    if (!m_registers.Find(PcIndex())) {
        error = "The GDB server's target description has no program counter";
        return -1;
    }
    // The lists hold what this session inserted, so they start empty. Breakpoints that the server
    // may still have from someone else are not known here.
    m_breakpoints.clear();
    m_dataEvents.clear();
    m_running = false;
    bool interrupted = false;
    // Needs the register map built above. The request reason makes a plain trap or other signal in
    // the first reply show as a requested halt, not as a breakpoint or fault.
    TakeStop(reply, TRAXO_HALT_REASON_REQUEST, interrupted);
    m_attached = true;
    m_log("GDB remote target: " + std::to_string(m_registers.Size()) + " registers mapped");
    return 0;
}

void GdbRemoteTarget::Detach()
{
    // A request left waiting would hold the program inside it for whoever
    // attaches next.
    if (m_hostIoWaiting && m_link.IsOpen() && !m_link.IsLost())
        AnswerHostIoAndStop();
    // Cleared even when the link is gone and no answer could be sent, so that the request does not
    // outlive the session.
    m_hostIoWaiting = false;
    if (m_link.IsOpen() && !m_link.IsLost()) {
        std::string reply;
        std::string error;
        if (m_running) {
            // "D" removes the server's breakpoints and lets the target run
            // on, as it ran before.
            bool interrupted = false;
            if (m_link.SendInterrupt(error))
                WaitStop(TRAXO_HALT_REASON_REQUEST, interrupted);
            // Checked again because WaitStop abandons the link when the target does not stop in
            // time or has exited.
            if (m_link.IsOpen() && !m_link.IsLost())
                m_link.Exchange("D", reply, error);
        } else {
            // "D" would resume a halted target (QEMU and OpenOCD both do):
            // the breakpoints are taken out one by one and the connection
            // closed, so the target stays halted for whoever attaches next.
            for (const Breakpoint& bp : m_breakpoints) {
                // The removal repeats type, address and kind from the insertion, for example
                // "z0,20000100,2". A refusal is passed over; just a failed exchange ends the loop.
                if (!m_link.Exchange("z" + std::to_string(bp.ztype) + "," + RspHexNumber(bp.addr) + ","
                                         + std::to_string(bp.kind),
                                     reply, error))
                    break;
            }
            // The last field differs from that of a code breakpoint: here it is the length of the
            // watched range, in hex.
            for (const DataEvent& d : m_dataEvents) {
                if (m_link.IsLost()
                    || !m_link.Exchange("z" + std::to_string(d.ztype) + "," + RspHexNumber(d.start) + ","
                                            + RspHexNumber(d.length),
                                        reply, error))
                    break;
            }
        }
    }
    // From here on the local state is cleared whatever the server did, so the object can be opened
    // and attached again.
    m_link.Close();
    m_attached = false;
    m_running = false;
    m_breakpoints.clear();
    m_dataEvents.clear();
}

// ---------------------------------------------------------------------------
// Run control

void GdbRemoteTarget::TakeStop(const std::string& reply, int reason, bool& interrupted)
{
    // Turns a stop reply into m_haltInfo. Causes are tried in a fixed order: watchpoint, interrupt
    // signal, the reason the caller passed, a signal other than a trap, and last a breakpoint at
    // the PC. Callers must pass a reply that is not empty.
    m_running = false;
    interrupted = false;
    // Stays a trap when the reply is too short to carry the two signal digits.
    std::uint64_t signal = kSigTrap;
    if (reply.size() >= 3)
        RspParseHexNumber(std::string_view(reply).substr(1, 2), signal);
    bool watch = false;
    bool breakHit = false;
    std::uint64_t dataAddr = 0;
    if (reply[0] == 'T') {
        // The pairs start behind the letter and the two digits. "T05watch:20000010;" gives the key
        // "watch" and the data address 0x20000010. Register values that the server adds have other
        // keys and are skipped.
        std::size_t pos = 3;
        while (pos < reply.size()) {
            const std::size_t end = std::min(reply.find(';', pos), reply.size());
            const std::string pair = reply.substr(pos, end - pos);
            const std::size_t colon = pair.find(':');
            const std::string key = pair.substr(0, colon);
            const std::string value = colon == std::string::npos ? std::string() : pair.substr(colon + 1);
            // A watch key whose address does not parse leaves watch false, and the stop is then
            // judged by its signal.
            if (key == "watch" || key == "rwatch" || key == "awatch")
                watch = RspParseHexNumber(value, dataAddr);
            else if (key == "swbreak" || key == "hwbreak")
                breakHit = true;
            pos = end + 1;
        }
    }
    m_haltInfo = TRAXO_HALT_INFO{};
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    // Has to come before the PC is read, since it may move the target on by one instruction.
    if (watch)
        StepOverAccess();
    const std::uint64_t pc = Pc();
    m_haltInfo.Addr = pc;
    if (watch) {
        m_haltInfo.Reason = TRAXO_HALT_REASON_DATA_EVENT;
        m_haltInfo.Addr = dataAddr;
        // The first range that holds the address takes the hit. A range at 0x20000000 with length
        // 4 matches up to 0x20000003. Without a match the handle stays zero, but the stop still
        // counts as a data event.
        for (DataEvent& d : m_dataEvents) {
            if (dataAddr >= d.start && dataAddr - d.start < d.length) {
                m_haltInfo.Handle = d.handle;
                ++d.hits;
                break;
            }
        }
        return;
    }
    // PauseForAccess relies on this flag: it tells a stop made by the client's own interrupt from
    // a real one that came first.
    if (signal == kSigInt) {
        interrupted = true;
        m_haltInfo.Reason = TRAXO_HALT_REASON_REQUEST;
        return;
    }
    // After a step or a reset the signal is normally a trap and says nothing more, so the caller's
    // reason is used. With the reason NONE, as IsHalted and PauseForAccess pass it, the cause is
    // worked out below.
    if (reason == TRAXO_HALT_REASON_STEP || reason == TRAXO_HALT_REASON_REQUEST || reason == TRAXO_HALT_REASON_RESET) {
        m_haltInfo.Reason = static_cast<std::uint32_t>(reason);
        return;
    }
    // Any signal left that is not a trap, such as 11 for a bad memory access, is shown as a fault.
    if (signal != kSigTrap) {
        m_haltInfo.Reason = TRAXO_HALT_REASON_FAULT;
        return;
    }
    // Bit 0 of a Cortex-M code address is the Thumb marker. SetBreakpoint stores addresses without
    // it, so it is cleared before comparing: 0x08000101 becomes 0x08000100.
    const std::uint64_t at = Family() == TRAXOARM_CORE_FAMILY_CORTEX_M ? (pc & ~std::uint64_t(1)) : pc;
    for (Breakpoint& bp : m_breakpoints) {
        if (bp.addr == at) {
            m_haltInfo.Reason = TRAXO_HALT_REASON_CODE_BP;
            m_haltInfo.Handle = static_cast<std::uint32_t>(bp.handle);
            ++bp.hits;
            return;
        }
    }
    // A trap with no breakpoint of ours: a breakpoint instruction in the code.
    m_haltInfo.Reason = breakHit ? TRAXO_HALT_REASON_CODE_BP : TRAXO_HALT_REASON_BKPT_INSN;
}

// Arm servers report a watchpoint before the access completes, with the PC
// at the accessing instruction (continuing would stop there again). As gdb
// does, the instruction is stepped with the watchpoints out, so the halt
// comes after the access with the PC at the next instruction.
void GdbRemoteTarget::StepOverAccess()
{
    // Other families keep the PC where the server reported it.
    if (Family() != TRAXOARM_CORE_FAMILY_CORTEX_M)
        return;
    auto zpacket = [](char op, const DataEvent& d) {
        return std::string(1, op) + std::to_string(d.ztype) + "," + RspHexNumber(d.start) + "," + RspHexNumber(d.length);
    };
    std::string reply;
    // All watchpoints come out, not just the one hit, since the stepped instruction could trigger
    // another that covers the same data.
    for (const DataEvent& d : m_dataEvents) {
        if (!Ask(zpacket('z', d), reply))
            return;
    }
    std::string error;
    // The reply is read here and not through WaitStop, which would enter TakeStop again while the
    // outer call is still filling m_haltInfo. Packets other than a T or S reply are passed over.
    if (m_link.Send("s", error)) {
        for (;;) {
            const int n = m_link.Receive(reply, m_link.Timeout(), error);
            if (n <= 0) {
                // A zero from Receive is a time-out, so the link is abandoned first to give
                // LostReason a text to report.
                if (n == 0)
                    m_link.Abandon("the target did not finish a step");
                ReportLinkFailure(m_link.LostReason());
                return;
            }
            if (!reply.empty() && (reply[0] == 'T' || reply[0] == 'S'))
                break;
        }
    } else {
        ReportLinkFailure(error);
        return;
    }
    // Put back in before the halt is reported, so that the next run stops on them again.
    for (const DataEvent& d : m_dataEvents) {
        if (!Ask(zpacket('Z', d), reply))
            return;
    }
}

bool GdbRemoteTarget::WaitStop(int reason, bool& interrupted)
{
    // With the request reason the interrupt has already gone out, so the first time-out is final.
    // With other reasons one interrupt is sent and a full time-out granted once more.
    bool askedToStop = reason == TRAXO_HALT_REASON_REQUEST;
    // The stop must come within the time-out however much output comes
    // meanwhile: a server that floods output and ignores the interrupt
    // would otherwise hold the wait (and the device thread) for ever.
    using StopClock = std::chrono::steady_clock;
    StopClock::time_point deadline = StopClock::now() + std::chrono::milliseconds(m_link.Timeout());
    for (;;) {
        std::string reply;
        std::string error;
        // Worked out anew for each packet, so arriving output does not extend the wait. When no
        // time is left, Receive is not called and the zero below counts as a time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - StopClock::now()).count();
        const int n = left > 0 ? m_link.Receive(reply, int(left), error) : 0;
        if (n < 0) {
            ReportLinkFailure(error);
            return false;
        }
        if (n == 0) {
            // A step that does not end (a core waiting for an interrupt) is
            // interrupted once; a server that does not stop at all is gone.
            if (!askedToStop && m_link.SendInterrupt(error)) {
                askedToStop = true;
                deadline = StopClock::now() + std::chrono::milliseconds(m_link.Timeout());
                continue;
            }
            // A target in an unknown state cannot be worked with, so the link is given up and
            // later calls fail at once instead of waiting again.
            m_link.Abandon("the target did not stop within " + std::to_string(m_link.Timeout()) + " ms");
            ReportLinkFailure(m_link.LostReason());
            return false;
        }
        // The tests below read reply[0], so empty packets must be skipped first.
        if (reply.empty())
            continue;
        if (RspUnaskedKind(reply) == RspUnasked::Output) {
            LogOutput(reply);
            continue;
        }
        if (reply[0] == 'T' || reply[0] == 'S') {
            TakeStop(reply, reason, interrupted);
            return true;
        }
        // The program asks for host I/O, and the target stands still until it is answered, so this
        // counts as a stop. The interrupted flag keeps the caller's value.
        if (reply[0] == 'F') {
            TakeHostIoRequest(reply);
            return true;
        }
        if (reply[0] == 'W' || reply[0] == 'X') {
            m_link.Abandon(ExitText(reply));
            ReportLinkFailure(m_link.LostReason());
            m_running = false;
            return false;
        }
        if (IsError(reply)) {
            // The server refused to run the target: it stays halted.
            Error("The GDB server refused to run the target (" + reply + ")");
            m_running = false;
            return true;
        }
        // Anything else is no stop reply: keep waiting.
    }
}

int GdbRemoteTarget::Halt()
{
    // Returns 0 when the target is halted and 1 on failure. A target that is not running needs no
    // packet.
    if (m_link.IsLost())
        return 1;
    if (!m_running)
        return 0;
    std::string error;
    if (!m_link.SendInterrupt(error)) {
        ReportLinkFailure(error);
        return 1;
    }
    bool interrupted = false;
    // A watchpoint or a host I/O request that comes before the interrupt also counts as success;
    // m_haltInfo then shows that cause instead of a request.
    return WaitStop(TRAXO_HALT_REASON_REQUEST, interrupted) ? 0 : 1;
}

bool GdbRemoteTarget::Stepping(int steps)
{
    // Makes the steps one after another and returns when they are done or something else stops the
    // target. False means that the link failed; the cause of the stop is in m_haltInfo.
    const std::uint32_t pcIndex = PcIndex();
    for (int i = 0; i < steps; ++i) {
        // QEMU now and then reports a step it has not made: the PC has not
        // moved. The step is asked for again, a few times only, since an
        // instruction that branches to itself leaves the PC where it was too.
        std::uint64_t from = 0;
        // Without the PC from before the step there is nothing to compare, so the step is then not
        // repeated.
        const bool known = ReadRegister(pcIndex, from);
        for (int attempt = 0;; ++attempt) {
            std::string error;
            if (!m_link.Send("s", error)) {
                ReportLinkFailure(error);
                return false;
            }
            bool interrupted = false;
            if (!WaitStop(TRAXO_HALT_REASON_STEP, interrupted))
                return false;
            if (m_haltInfo.Reason != TRAXO_HALT_REASON_STEP)
                return true; // stopped by something else: a data event
            std::uint64_t now = 0;
            // attempt runs from 0 to kStepRepeats, so at most five "s" packets are sent for one
            // counted step.
            if (attempt == kStepRepeats || !known || !ReadRegister(pcIndex, now) || now != from)
                break;
        }
    }
    return true;
}

int GdbRemoteTarget::Go(std::uint32_t maxInstructions, std::uint32_t flags)
{
    // Returns 0 when the target runs or has already stopped again, and -1 on failure. A caller has
    // to use IsHalted to tell which.
    if (m_link.IsLost() || !m_attached)
        return -1;
    if (m_running)
        return 0;
    if (m_hostIoWaiting) {
        // The answer resumes the target where the request stopped it; an
        // instruction limit cannot be counted from inside the request.
        if (!SendHostIoAnswer())
            return -1;
        m_running = true;
        m_haltInfo = TRAXO_HALT_INFO{};
        m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
        return 0;
    }
    // The limit is cut to the largest int, since a value such as 0xFFFFFFFF would turn negative
    // and make no steps. This path blocks until the steps are done and leaves the target halted.
    if (maxInstructions > 0) {
        // The protocol has no instruction limit: the steps are counted here.
        if (!Stepping(static_cast<int>(std::min<std::uint32_t>(maxInstructions, 0x7FFFFFFFu))))
            return -1;
        // Renamed just when the last step ended normally; a data event or host I/O request on the
        // way keeps its own reason.
        if (m_haltInfo.Reason == TRAXO_HALT_REASON_STEP)
            m_haltInfo.Reason = TRAXO_HALT_REASON_INSN_LIMIT;
        return 0;
    }
    // Without this flag the target is continued from the PC as it is, even with a breakpoint
    // there.
    if (flags & TRAXOARM_GO_FLAG_OVERSTEP_BP) {
        const std::uint64_t pc = Pc();
        const std::uint64_t at = Family() == TRAXOARM_CORE_FAMILY_CORTEX_M ? (pc & ~std::uint64_t(1)) : pc;
        // The server would stop again at once on the breakpoint at the PC.
        if (std::any_of(m_breakpoints.begin(), m_breakpoints.end(), [at](const Breakpoint& b) { return b.addr == at; })) {
            if (!Stepping(1))
                return -1;
            // Something else stopped the target during the step, so it stays halted for the caller
            // to see.
            if (m_haltInfo.Reason != TRAXO_HALT_REASON_STEP)
                return 0;
        }
    }
    // Nothing is awaited after "c": the stop reply comes later and is picked up by IsHalted, Halt
    // or PauseForAccess.
    std::string error;
    if (!m_link.Send("c", error)) {
        ReportLinkFailure(error);
        return -1;
    }
    m_running = true;
    // Drops the old halt cause, so that it cannot be taken for that of the new run.
    m_haltInfo = TRAXO_HALT_INFO{};
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    return 0;
}

int GdbRemoteTarget::Step()
{
    // Returns 0 for success and 1 for failure, unlike Go with its -1. A running target is not
    // halted for the step; the call fails.
    if (m_link.IsLost() || m_running || !m_attached)
        return 1;
    if (m_hostIoWaiting) {
        // The step completes the request: the server resumes the target
        // with the answer and it is stopped again right behind it.
        if (!AnswerHostIoAndStop())
            return 1;
        // The stop was requested internally, but the caller asked for a step. Other causes, such
        // as a second host I/O request, keep their reason.
        if (m_haltInfo.Reason == TRAXO_HALT_REASON_REQUEST)
            m_haltInfo.Reason = TRAXO_HALT_REASON_STEP;
        return 0;
    }
    return Stepping(1) ? 0 : 1;
}

void GdbRemoteTarget::TakeHostIoRequest(const std::string& reply)
{
    m_running = false;
    m_hostIoWaiting = true;
    // Kept without the leading 'F', as HostIoRequest hands it out.
    m_hostIoRequest = reply.substr(1);
    // The answer sent when the target is resumed before HostIoResult supplies one: a result of -1
    // with error 4. The server thus gets a well-formed answer in any case.
    m_hostIoAnswer = "F-1,4";
    m_haltInfo = TRAXO_HALT_INFO{};
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    m_haltInfo.Reason = TRAXO_HALT_REASON_HOST_IO;
}

bool GdbRemoteTarget::HostIoRequest(std::string& request)
{
    // The request is not used up by reading it. The same text is returned until an answer is sent.
    if (!m_hostIoWaiting || m_link.IsLost())
        return false;
    request = m_hostIoRequest;
    return true;
}

int GdbRemoteTarget::HostIoResult(std::int64_t result, int error)
{
    // The answer is just stored here. It is sent when Go, Step, Reset or Detach next resumes the
    // target, and a later call before that replaces it.
    if (!m_hostIoWaiting)
        return -1;
    if (result >= 0) {
        // Results are sent in hex, so 16 becomes "F10".
        m_hostIoAnswer = "F" + RspHexNumber(static_cast<std::uint64_t>(result));
    } else {
        // Adding one before the negation and again after it avoids overflow for the smallest
        // 64-bit value. For -1 it gives -(0) + 1 = 1, so with error 2 the answer is "F-1,2". An
        // error that is not positive is sent as 9999 in hex.
        m_hostIoAnswer = "F-" + RspHexNumber(static_cast<std::uint64_t>(-(result + 1)) + 1) + ","
            + RspHexNumber(static_cast<std::uint64_t>(error > 0 ? error : 9999));
    }
    return 0;
}

bool GdbRemoteTarget::SendHostIoAnswer()
{
    // Cleared before sending, so that a request is answered at most once even when the send fails.
    // m_running is left to the caller, because the server resumes the target on this answer.
    m_hostIoWaiting = false;
    std::string error;
    if (m_link.Send(m_hostIoAnswer, error))
        return true;
    ReportLinkFailure(error);
    return false;
}

bool GdbRemoteTarget::AnswerHostIoAndStop()
{
    if (!SendHostIoAnswer())
        return false;
    // Must be set before Halt, which otherwise takes the target for halted and sends no interrupt.
    m_running = true;
    return Halt() == 0;
}

int GdbRemoteTarget::IsHalted()
{
    // Returns 1 for halted, 0 for running and -1 when there is no usable link. The stop reply
    // found here is used up, and later calls answer from m_running.
    if (m_link.IsLost() || !m_link.IsOpen())
        return -1;
    if (!m_running)
        return 1;
    // One look takes what has arrived, a bounded amount of it: a server
    // that floods output does not keep the device thread here, and the
    // rest waits for the next look.
    for (int taken = 0; taken < kPacketsPerLook; ++taken) {
        std::string reply;
        std::string error;
        // A time-out of zero makes this a poll that does not wait for packets.
        const int n = m_link.Receive(reply, 0, error);
        if (n < 0) {
            ReportLinkFailure(error);
            return -1;
        }
        if (n == 0)
            return 0;
        if (RspUnaskedKind(reply) == RspUnasked::Output) {
            LogOutput(reply);
            continue;
        }
        if (reply.empty())
            continue;
        if (reply[0] == 'W' || reply[0] == 'X') {
            m_link.Abandon(ExitText(reply));
            ReportLinkFailure(m_link.LostReason());
            return -1;
        }
        if (reply[0] == 'T' || reply[0] == 'S') {
            bool interrupted = false;
            // NONE leaves it to TakeStop to find the cause, since nobody asked for this stop.
            TakeStop(reply, TRAXO_HALT_REASON_NONE, interrupted);
            return 1;
        }
        if (reply[0] == 'F') {
            TakeHostIoRequest(reply);
            return 1;
        }
    }
    // The packet limit was reached without a stop reply, so the target still counts as running.
    return 0;
}

bool GdbRemoteTarget::Monitor(const std::string& command, std::string& output, std::string& error)
{
    output.clear();
    // Does not check the run state. Command and Reset both see to it that the target is halted
    // first.
    if (!m_link.Send("qRcmd," + HexText(command), error))
        return false;
    for (;;) {
        std::string reply;
        // The time-out counts for each packet, so a long command may run on as long as it keeps
        // sending output.
        const int n = m_link.Receive(reply, m_link.Timeout(), error);
        if (n <= 0) {
            // After a time-out the link is given up: an answer that came late would be taken for
            // the reply to the next packet.
            if (n == 0)
                m_link.Abandon("no answer to the monitor command \"" + command + "\"");
            error = m_link.LostReason();
            return false;
        }
        const RspUnasked unasked = RspUnaskedKind(reply);
        if (unasked == RspUnasked::Output) {
            std::vector<std::uint8_t> text;
            if (RspHexToBytes(std::string_view(reply).substr(1), text))
                output.append(text.begin(), text.end());
            if (output.size() > kMaxMonitorOutput) {
                m_link.Abandon("the monitor command \"" + command + "\" sent more than "
                               + std::to_string(kMaxMonitorOutput) + " bytes of output");
                error = m_link.LostReason();
                return false;
            }
            continue;
        }
        if (unasked != RspUnasked::None) {
            // A stop reply is no answer to the command: it follows.
            TakeNotice(reply);
            continue;
        }
        // An empty reply is how a server says that it does not know the qRcmd packet.
        if (reply.empty()) {
            error = "The GDB server has no monitor commands";
            return false;
        }
        if (IsError(reply)) {
            error = "The GDB server refused the monitor command \"" + command + "\" (" + reply + ")";
            return false;
        }
        if (reply != "OK") {
            // Some servers answer with the output itself.
            std::vector<std::uint8_t> text;
            if (RspHexToBytes(reply, text))
                output.append(text.begin(), text.end());
        }
        // A server may answer "OK" although its text says that the command does not exist. Reset
        // needs this reported as a failure, or it would stop at the first candidate and take the
        // target for reset.
        const std::string lower = Lower(output);
        if (lower.find("unknown command") != std::string::npos || lower.find("invalid command") != std::string::npos) {
            error = "The GDB server does not know the monitor command \"" + command + "\"";
            return false;
        }
        return true;
    }
}

int GdbRemoteTarget::Reset()
{
    if (m_link.IsLost() || !m_attached)
        return -1;
    // The monitor command needs a halted target, and an open host I/O request has to be answered
    // before other packets are sent.
    if (m_running && Halt() != 0)
        return -1;
    if (m_hostIoWaiting && !AnswerHostIoAndStop())
        return -1;
    std::vector<std::string> candidates;
    // Once a command has worked, it alone is used from then on.
    if (!m_resetCommand.empty())
        candidates.push_back(m_resetCommand);
    else
        candidates.assign(std::begin(kResetCommands), std::end(kResetCommands));
    std::string tried;
    for (const std::string& command : candidates) {
        std::string output;
        std::string error;
        if (Monitor(command, output, error)) {
            m_resetCommand = command;
            m_running = false;
            bool interrupted = false;
            // The monitor command gives no stop reply, so a plain trap reply is made up to let
            // TakeStop read the new PC and record the reset as the cause.
            TakeStop("S05", TRAXO_HALT_REASON_RESET, interrupted);
            return 0;
        }
        // Monitor fails in two ways: a refused command leads on to the next candidate, while a
        // lost link ends the attempt.
        if (m_link.IsLost()) {
            ReportLinkFailure(error);
            return -1;
        }
        tried += (tried.empty() ? "\"" : ", \"") + command + "\"";
    }
    Error("Reset: the " + Describe() + " has no reset command (tried " + tried + ")");
    return -1;
}

void GdbRemoteTarget::HaltInfo(TRAXO_HALT_INFO& info)
{
    info = m_haltInfo;
    info.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    // While the target runs, the reason is NONE whatever m_haltInfo still holds.
    if (m_running)
        info.Reason = TRAXO_HALT_REASON_NONE;
}

int GdbRemoteTarget::MeasureCoreClock(std::uint32_t)
{
    return Refuse("Measuring the core clock");
}

// ---------------------------------------------------------------------------
// Registers

bool GdbRemoteTarget::ReadRegister(std::uint32_t index, std::uint64_t& value)
{
    // Set first, so that a failed read leaves zero and not an old value; Pc relies on that and
    // returns 0 on failure.
    value = 0;
    const GdbRegisterMap::Slot* slot = m_registers.Find(index);
    if (!slot)
        return false;
    std::string reply;
    if (!Ask("p" + RspHexNumber(slot->number), reply))
        return false;
    if (reply.empty() || IsError(reply) || reply.find('x') != std::string::npos)
        return false; // unknown to the server, or not available now
    std::vector<std::uint8_t> bytes;
    // The size must match the slot exactly, since the loop below indexes the bytes by the slot's
    // offset and width.
    if (!RspHexToBytes(reply, bytes) || bytes.size() != slot->bytes) {
        Error("Malformed register value from the GDB server: \"" + reply.substr(0, 40) + "\"");
        return false;
    }
    // Puts the value together with the lowest byte first: "00010020" becomes 0x20000100.
    // byteOffset picks out a part of a wider register, and bytes beyond the eighth do not fit the
    // result.
    for (unsigned i = 0; i < slot->width && i < 8; ++i)
        value |= std::uint64_t(bytes[slot->byteOffset + i]) << (8 * i);
    return true;
}

bool GdbRemoteTarget::WriteRegister(std::uint32_t index, std::uint64_t value)
{
    const GdbRegisterMap::Slot* slot = m_registers.Find(index);
    if (!slot)
        return false;
    std::vector<std::uint8_t> bytes(slot->bytes, 0);
    // The P packet writes a whole register, so for a part of one the current contents are read
    // first and just the bytes of the slot are replaced.
    if (slot->width != slot->bytes) {
        // Part of a wider register: the rest keeps its value.
        std::string reply;
        if (!Ask("p" + RspHexNumber(slot->number), reply) || !RspHexToBytes(reply, bytes) || bytes.size() != slot->bytes)
            return false;
    }
    for (unsigned i = 0; i < slot->width && i < 8; ++i)
        bytes[slot->byteOffset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    std::string reply;
    // An empty or error reply counts as failure as well; success needs the server's "OK".
    return Ask("P" + RspHexNumber(slot->number) + "=" + RspBytesToHex(bytes.data(), bytes.size()), reply) && reply == "OK";
}

std::uint64_t GdbRemoteTarget::Pc()
{
    std::uint64_t pc = 0;
    ReadRegister(PcIndex(), pc);
    return pc;
}

int GdbRemoteTarget::ReadRegs(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* status, std::uint32_t count)
{
    int result = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Registers are not read by pausing a running target, unlike memory: each entry then
        // fails. One failure does not end the loop, so with the second of three failing, status is
        // 0, 1, 0 and the result -1.
        const bool ok = !m_running && !m_link.IsLost() && ReadRegister(indexes[i], values[i]);
        if (!ok) {
            values[i] = 0;
            result = -1;
        }
        if (status)
            status[i] = ok ? 0 : 1;
    }
    return result;
}

int GdbRemoteTarget::WriteRegs(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* status, std::uint32_t count)
{
    int result = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool ok = !m_running && !m_link.IsLost() && WriteRegister(indexes[i], values[i]);
        if (!ok)
            result = -1;
        // The status array is optional here, as in ReadRegs.
        if (status)
            status[i] = ok ? 0 : 1;
    }
    return result;
}

const char* GdbRemoteTarget::RegisterName(std::uint32_t index) const
{
    return m_registers.Name(index);
}

// ---------------------------------------------------------------------------
// Memory

bool GdbRemoteTarget::PauseForAccess()
{
    // False has several meanings: already halted, stopped by a real cause, or not stopped at all.
    // Callers must therefore test m_running next and give up if it is still set.
    if (!m_running || m_link.IsLost())
        return false;
    std::string error;
    if (!m_link.SendInterrupt(error))
        return false;
    bool interrupted = false;
    // NONE lets TakeStop record the true cause if a breakpoint or fault came before the interrupt.
    if (!WaitStop(TRAXO_HALT_REASON_NONE, interrupted))
        return false;
    // A real halt that came first stays: the caller sees it next time.
    return interrupted;
}

void GdbRemoteTarget::ResumeAfterAccess(bool paused)
{
    // Continues the target just when PauseForAccess stopped it itself. A target halted before, or
    // by a real cause, stays halted.
    if (!paused || m_link.IsLost())
        return;
    std::string error;
    if (!m_link.Send("c", error)) {
        ReportLinkFailure(error);
        return;
    }
    m_running = true;
    m_haltInfo = TRAXO_HALT_INFO{};
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
}

std::uint32_t GdbRemoteTarget::ReadChunked(std::uint64_t addr, std::uint32_t count, std::uint8_t* data)
{
    // A byte takes two hex digits, and some room is held back. At a packet size of 400 this is
    // 198, so 500 bytes are read as 198, 198 and 104.
    const std::uint32_t most = static_cast<std::uint32_t>((m_packetSize - 4) / 2);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t n = std::min(count - done, most);
        std::string reply;
        if (!Ask("m" + RspHexNumber(addr + done) + "," + RspHexNumber(n), reply) || reply.empty() || IsError(reply))
            break;
        std::vector<std::uint8_t> bytes;
        // More bytes than asked for would overrun the caller's buffer in the copy below, so such a
        // reply is refused.
        if (!RspHexToBytes(reply, bytes) || bytes.size() > n) {
            Error("Malformed memory contents from the GDB server (" + std::to_string(reply.size()) + " characters for "
                  + std::to_string(n) + " bytes)");
            break;
        }
        std::memcpy(data + done, bytes.data(), bytes.size());
        done += static_cast<std::uint32_t>(bytes.size());
        // A short answer means that the memory ends or cannot be read further on. The bytes so far
        // are kept and their count returned.
        if (bytes.size() < n)
            break;
    }
    return done;
}

std::uint32_t GdbRemoteTarget::WriteChunked(std::uint64_t addr, std::uint32_t count, const std::uint8_t* data)
{
    // The command itself holds the data here, so its header is taken off as well: a packet size of
    // 400 leaves 184 bytes for each write.
    const std::uint32_t most = static_cast<std::uint32_t>((m_packetSize - kWriteHeader) / 2);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t n = std::min(count - done, most);
        std::string reply;
        if (!Ask("M" + RspHexNumber(addr + done) + "," + RspHexNumber(n) + ":" + RspBytesToHex(data + done, n), reply)
            || reply != "OK")
            break;
        // Counted after the "OK", so the result covers just the chunks that the server confirmed.
        done += n;
    }
    return done;
}

std::uint32_t GdbRemoteTarget::ReadMemory(std::uint64_t addr, std::uint32_t count, std::uint8_t* data, std::uint32_t, MemZone)
{
    // The access size and the memory zone have no effect: the protocol's plain memory packets are
    // used for all of them.
    if (m_link.IsLost())
        return 0;
    const bool paused = PauseForAccess();
    if (m_running)
        return 0; // could not stop it
    const std::uint32_t n = ReadChunked(addr, count, data);
    ResumeAfterAccess(paused);
    return n;
}

std::uint32_t GdbRemoteTarget::WriteMemory(std::uint64_t addr, std::uint32_t count, const std::uint8_t* data, std::uint32_t, MemZone)
{
    if (m_link.IsLost())
        return 0;
    // A write to a running target stops it for a moment, as a read does.
    const bool paused = PauseForAccess();
    if (m_running)
        return 0;
    const std::uint32_t n = WriteChunked(addr, count, data);
    ResumeAfterAccess(paused);
    // Counts what the server confirmed, not what was asked for.
    if (m_downloading)
        m_downloaded += FlashBytes(addr, n);
    return n;
}

// The bytes of a write that went to flash: those inside the device's flash
// areas, or, when the device names none, those outside its RAM. A write of
// RAM alone programs no flash.
std::uint32_t GdbRemoteTarget::FlashBytes(std::uint64_t addr, std::uint32_t count) const
{
    const bool flashKnown = !m_device.flash.empty();
    std::uint32_t n = 0;
    // Adds up the overlap of the write with each area. With flash at 0x08000000 of size 0x1000,
    // 0x20 bytes written to 0x08000FF0 count as 0x10. Areas must not overlap one another, or bytes
    // would be counted twice.
    for (const MemoryArea& a : flashKnown ? m_device.flash : m_device.ram) {
        const std::uint64_t from = std::max<std::uint64_t>(addr, a.addr);
        const std::uint64_t to = std::min<std::uint64_t>(addr + count, std::uint64_t(a.addr) + a.size);
        if (from < to)
            n += static_cast<std::uint32_t>(to - from);
    }
    return flashKnown ? n : count - n;
}

// Flash is written with ordinary memory writes: QEMU's flash is plain
// memory, and OpenOCD programs flash that a memory write reaches when its
// "gdb_memory_map" and flash-write options allow it.
int GdbRemoteTarget::BeginDownload()
{
    // Sends nothing to the server. It just starts the count, and the writes that follow take
    // effect one by one.
    m_downloading = true;
    m_downloaded = 0;
    return 0;
}

int GdbRemoteTarget::EndDownload()
{
    m_downloading = false;
    // The byte count is capped so that it cannot turn negative, which a caller could read as an
    // error.
    return static_cast<int>(std::min<std::uint32_t>(m_downloaded, 0x7FFFFFFFu));
}

void GdbRemoteTarget::CancelDownload()
{
    // Forgets the count; bytes already written stay in the target.
    m_downloading = false;
    m_downloaded = 0;
}

// ---------------------------------------------------------------------------
// Breakpoints

int GdbRemoteTarget::BreakpointKind(std::uint64_t addr)
{
    if (Family() != TRAXOARM_CORE_FAMILY_RISCV)
        return 2; // Thumb: a 16-bit BKPT also stops at a 32-bit instruction
    std::uint8_t low[2] = {};
    // Calls ReadChunked directly, so the target must be halted already. If the code cannot be
    // read, the full instruction length is assumed.
    if (ReadChunked(addr, 2, low) != 2)
        return 4;
    // On RISC-V the two lowest bits tell the length: 0x13 has both set and begins a 4-byte
    // instruction, while 0x01 begins a 2-byte one.
    return (low[0] & 3) == 3 ? 4 : 2; // compressed instructions are 2 bytes
}

bool GdbRemoteTarget::InsertBreakpoint(Breakpoint& bp, bool softAllowed)
{
    const bool soft = (bp.typeFlags & TRAXOARM_BP_TYPE_SW_MASK) && softAllowed;
    const bool hard = (bp.typeFlags & TRAXOARM_BP_TYPE_HW_MASK) != 0;
    // Software breakpoints where memory can be patched cheaply (RAM);
    // hardware units first elsewhere.
    const bool softFirst = soft && Contains(m_device.ram, bp.addr);
    // Holds the Z packet types to try: 0 for software, 1 for hardware, -1 for none. With both
    // allowed this is {0, 1} in RAM and {1, 0} elsewhere. With neither allowed nothing is tried
    // and the insertion fails.
    int order[2] = {-1, -1};
    if (softFirst) {
        order[0] = 0;
        order[1] = hard ? 1 : -1;
    } else {
        order[0] = hard ? 1 : (soft ? 0 : -1);
        order[1] = hard && soft ? 0 : -1;
    }
    bp.kind = BreakpointKind(bp.addr);
    for (const int z : order) {
        if (z < 0)
            continue;
        std::string reply;
        // A failed exchange ends the attempt, whereas a refusal by the server moves on to the
        // other type.
        if (!Ask("Z" + std::to_string(z) + "," + RspHexNumber(bp.addr) + "," + std::to_string(bp.kind), reply))
            return false;
        if (reply == "OK") {
            // Kept because the removal packet must name the same type.
            bp.ztype = z;
            bp.impFlags = z == 1 ? TRAXOARM_BP_IMP_HW
                                 : (Contains(m_device.flash, bp.addr) ? TRAXOARM_BP_IMP_SW_FLASH : TRAXOARM_BP_IMP_SW_RAM);
            return true;
        }
    }
    return false;
}

int GdbRemoteTarget::SetBreakpoint(std::uint64_t addr, std::uint32_t typeFlags, bool softAllowed)
{
    if (m_link.IsLost() || !m_attached)
        return 0;
    // Stored without the Thumb bit, so that 0x08000101 and 0x08000100 are one breakpoint and
    // TakeStop can compare with the PC.
    const std::uint64_t a = Family() == TRAXOARM_CORE_FAMILY_CORTEX_M ? (addr & ~std::uint64_t(1)) : addr;
    for (const Breakpoint& bp : m_breakpoints) {
        // A second request for an address gets the existing handle; its type flags are not looked
        // at.
        if (bp.addr == a)
            return bp.handle;
    }
    const bool paused = PauseForAccess();
    if (m_running)
        return 0;
    Breakpoint bp{m_nextBreakpoint, a, typeFlags, 0, 0, 2, 0};
    const bool ok = InsertBreakpoint(bp, softAllowed);
    // Resumes before the result is examined, so that a refusal does not leave the target stopped.
    ResumeAfterAccess(paused);
    if (!ok) {
        // A lost link was reported as such already.
        if (!m_link.IsLost())
            Error("The GDB server refused a breakpoint at 0x" + RspHexNumber(a));
        return 0;
    }
    // The number is used up just on success, so a refused breakpoint leaves no gap. Zero is the
    // failure result of this method.
    ++m_nextBreakpoint;
    m_breakpoints.push_back(bp);
    return bp.handle;
}

int GdbRemoteTarget::ClearBreakpoint(int handle)
{
    bool found = false;
    bool refused = false;
    const bool paused = PauseForAccess();
    for (auto it = m_breakpoints.begin(); it != m_breakpoints.end();) {
        // The handle -1 selects all breakpoints.
        if (handle != -1 && it->handle != handle) {
            ++it;
            continue;
        }
        found = true;
        if (!m_link.IsLost() && !m_running) {
            std::string reply;
            if (!Ask("z" + std::to_string(it->ztype) + "," + RspHexNumber(it->addr) + "," + std::to_string(it->kind), reply)
                || reply != "OK")
                refused = !m_link.IsLost();
        }
        // The entry goes even when the server refused the removal; the refusal shows in the
        // result.
        it = m_breakpoints.erase(it);
    }
    ResumeAfterAccess(paused);
    // Clearing all succeeds on an empty list as well, while an unknown single handle fails.
    return (found || handle == -1) && !refused ? 0 : 1;
}

int GdbRemoteTarget::FindBreakpoint(std::uint64_t addr)
{
    const std::uint64_t a = Family() == TRAXOARM_CORE_FAMILY_CORTEX_M ? (addr & ~std::uint64_t(1)) : addr;
    for (const Breakpoint& bp : m_breakpoints) {
        if (bp.addr == a)
            return bp.handle;
    }
    // Zero stands for no breakpoint at the address.
    return 0;
}

int GdbRemoteTarget::BreakpointCount()
{
    return static_cast<int>(m_breakpoints.size());
}

bool GdbRemoteTarget::BreakpointInfo(int index, TRAXOARM_BP_INFO& info)
{
    return FillBreakpointInfo(m_breakpoints, index, info);
}

// The protocol does not tell how many units the target has; these are the
// usual counts of the cores (flash patch unit of a Cortex-M3/M4, triggers of
// a small RISC-V core). The server refuses what the target cannot take.
int GdbRemoteTarget::BreakpointUnits() const
{
    return Family() == TRAXOARM_CORE_FAMILY_RISCV ? 4 : 6;
}

int GdbRemoteTarget::DataEventUnits() const
{
    return Family() == TRAXOARM_CORE_FAMILY_RISCV ? 2 : 4;
}

// ---------------------------------------------------------------------------
// Data events

int GdbRemoteTarget::SetDataEvent(const TRAXOARM_DATA_EVENT& event, std::uint32_t& handle)
{
    if (m_link.IsLost() || !m_attached)
        return TRAXOARM_EVENT_ERR_NOT_READY;
    // Bits set in AccessMask are left out of the comparison, so with all size bits set any size
    // matches and the range starts from one byte.
    const bool anySize = (event.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_SIZE) == TRAXOARM_EVENT_ACCESS_MASK_SIZE;
    std::uint32_t size = 1;
    if (!anySize) {
        switch (event.Access & TRAXOARM_EVENT_ACCESS_MASK_SIZE) {
        case TRAXOARM_EVENT_ACCESS_SIZE_BYTE: size = 1; break;
        case TRAXOARM_EVENT_ACCESS_SIZE_HALF: size = 2; break;
        case TRAXOARM_EVENT_ACCESS_SIZE_WORD: size = 4; break;
        default: return TRAXOARM_EVENT_ERR_INVALID;
        }
    }
    // An all-ones mask ignores every data bit. Anything else asks for a comparison of the value,
    // which a Z packet cannot express.
    if (event.DataMask != 0xFFFFFFFFu) {
        Error("Data breakpoints that compare the value are not supported by the GDB remote protocol");
        return TRAXOARM_EVENT_ERR_REFUSED;
    }
    if (!(event.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_PRIV)) {
        Error("Data breakpoints on privileged or unprivileged accesses only are not supported by the GDB remote protocol");
        return TRAXOARM_EVENT_ERR_REFUSED;
    }
    // The protocol watches a range of bytes: the mask must leave an aligned
    // range of 2^n bytes.
    const std::uint32_t mask = event.AddrMask | (size - 1);
    // Tests that the set bits are contiguous from bit 0. A word access with no address mask gives
    // 3, and 3 & 4 is 0; a mask of 5 gives 5 & 6 = 4 and is refused.
    if ((mask & (mask + 1)) != 0) {
        Error("Data breakpoints with address mask 0x" + RspHexNumber(event.AddrMask)
              + " are not supported by the GDB remote protocol (only a range of 2^n aligned bytes)");
        return TRAXOARM_EVENT_ERR_REFUSED;
    }
    const bool access = (event.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_DIR) != 0;
    // The packet types are 2 for writes, 3 for reads and 4 for both. A masked direction bit means
    // that either direction matches.
    const int ztype = access ? 4 : ((event.Access & TRAXOARM_EVENT_ACCESS_W) ? 2 : 3);
    // Rounds down to the start of the range: address 0x20000006 with mask 3 gives 0x20000004.
    const std::uint64_t start = event.Addr & ~mask;
    const std::uint64_t length = std::uint64_t(mask) + 1;
    for (const DataEvent& d : m_dataEvents) {
        // An equal event is not inserted twice; the caller gets the handle of the first.
        if (SameDataEvent(d.event, d.mask, event, mask)) {
            handle = d.handle;
            return 0;
        }
    }
    const bool paused = PauseForAccess();
    if (m_running)
        return TRAXOARM_EVENT_ERR_NOT_READY;
    std::string reply;
    const bool asked = Ask("Z" + std::to_string(ztype) + "," + RspHexNumber(start) + "," + RspHexNumber(length), reply);
    ResumeAfterAccess(paused);
    if (!asked)
        return TRAXOARM_EVENT_ERR_NOT_READY;
    if (reply != "OK") {
        Error(reply.empty() ? "The GDB server has no watchpoints of this kind"
                            : "The GDB server refused a watchpoint at 0x" + RspHexNumber(start) + " (" + reply + ")");
        return TRAXOARM_EVENT_ERR_REFUSED;
    }
    // The handle number is taken after the server's "OK", so refused requests do not use one up.
    DataEvent d{m_nextDataEvent++, event, mask, ztype, start, static_cast<std::uint32_t>(length), 0};
    m_dataEvents.push_back(d);
    handle = d.handle;
    return 0;
}

int GdbRemoteTarget::ClearDataEvent(std::uint32_t handle)
{
    bool found = false;
    bool refused = false;
    const bool paused = PauseForAccess();
    for (auto it = m_dataEvents.begin(); it != m_dataEvents.end();) {
        // 0xFFFFFFFF selects all data events. As in ClearBreakpoint, the entry is dropped even
        // when the server refuses.
        if (handle != 0xFFFFFFFFu && it->handle != handle) {
            ++it;
            continue;
        }
        found = true;
        if (!m_link.IsLost() && !m_running) {
            std::string reply;
            if (!Ask("z" + std::to_string(it->ztype) + "," + RspHexNumber(it->start) + "," + RspHexNumber(it->length), reply)
                || reply != "OK")
                refused = !m_link.IsLost();
        }
        it = m_dataEvents.erase(it);
    }
    ResumeAfterAccess(paused);
    return (found || handle == 0xFFFFFFFFu) && !refused ? 0 : 1;
}

int GdbRemoteTarget::DataEventCount()
{
    return static_cast<int>(m_dataEvents.size());
}

bool GdbRemoteTarget::DataEventInfo(int index, TRAXOARM_WP_INFO& info)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_dataEvents.size())
        return false;
    const DataEvent& d = m_dataEvents[static_cast<std::size_t>(index)];
    // The index is cut to five bits because a shift by 32 or more is undefined: index 33 gives bit
    // 1.
    FillDataEventInfo(d.handle, d.event, d.mask, 1u << (index & 31), d.hits, info);
    return true;
}

// ---------------------------------------------------------------------------

bool GdbRemoteTarget::HasCapability(int cap) const
{
    switch (cap) {
    case TRAXOARM_CAP_HW_BREAKPOINTS:
    case TRAXOARM_CAP_SW_BREAKPOINTS:
    case TRAXOARM_CAP_DATA_EVENTS:
    // Met by stopping a running target for the length of the access and continuing it afterwards.
    case TRAXOARM_CAP_BG_MEM_ACCESS:
    case TRAXOARM_CAP_FLASH_DOWNLOAD:
    case TRAXOARM_CAP_MEM_ZONES:
    case TRAXOARM_CAP_REGISTER_ACCESS:
        return true;
    default:
        return false;
    }
}

bool GdbRemoteTarget::Command(const std::string& name, const std::string& args, std::string& error, int& result)
{
    // The return value says whether the command name is known here, and result whether the command
    // worked. A known command that fails thus returns true with result -1.
    result = 0;
    if (name == "gdbmonitor") {
        if (args.empty()) {
            error = "Expected a monitor command";
            result = -1;
            return true;
        }
        const bool paused = PauseForAccess();
        std::string output;
        // Monitor is skipped when the target could not be stopped, which leaves error empty for
        // the text set below.
        const bool ok = !m_running && Monitor(args, output, error);
        ResumeAfterAccess(paused);
        // Logged on failure too, since the server's own text may tell why the command did not
        // work.
        if (!output.empty())
            m_log(output);
        if (!ok) {
            if (error.empty())
                error = "The target is running";
            result = -1;
        }
        return true;
    }
    return false;
}

} // namespace traxo
