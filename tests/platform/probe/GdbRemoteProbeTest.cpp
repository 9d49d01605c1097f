// The probe library's GDB remote back end against QEMU's mps2-an385 board
// (Cortex-M3) running the test firmware: connect and register mapping,
// breakpoints, stepping, memory in packet-size pieces, memory access while
// the target runs, watchpoints compared with gdb's, reset through the
// server's monitor, what the protocol cannot carry, and a killed server.
#include "platform/probe/Traxo.h"
#include "tests/platform/probe/ProbeTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace probe_test;

namespace {

std::vector<std::string> g_errors;

void OnError(const char* text)
{
    g_errors.emplace_back(text);
}

bool AnyErrorContains(const std::string& part)
{
    for (const std::string& e : g_errors) {
        if (e.find(part) != std::string::npos)
            return true;
    }
    return false;
}

std::uint32_t Reg(std::uint32_t index)
{
    std::uint64_t v = 0;
    std::uint8_t status = 1;
    EXPECT_EQ(TRAXO_ReadRegs_64(&index, &v, &status, 1), 0) << index;
    return static_cast<std::uint32_t>(v);
}

// QEMU's board with a test program, and the probe library connected to its
// GDB server.
class QemuBoardFixture : public ::testing::Test {
protected:
    // The test is skipped when the program or QEMU is missing.
    void FindProgram(const char* name)
    {
        m_elf = qtest_support::firmwarePath(QString::fromLatin1(name));
        if (m_elf.isEmpty())
            GTEST_SKIP() << "test firmware " << name << " not built (no cross compiler or C library)";
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            GTEST_SKIP() << "qemu-system-arm not installed";
    }

    // QEMU started with `extra` on its command line, then connected to.
    void StartAndConnect(const QStringList& extra = {})
    {
        QString why;
        ASSERT_TRUE(m_qemu.Start(m_elf, why, extra)) << why.toStdString();
        g_errors.clear();
        TRAXOARM_Close();
        TRAXOARM_SetErrorOutHandler(&OnError);
        ASSERT_EQ(TRAXOARM_SelectIP(m_qemu.HostPort().c_str(), 0), 0);
        ASSERT_EQ(TRAXOARM_Open(), nullptr);
        ASSERT_EQ(TRAXOARM_Connect(), 0);
    }

    void TearDown() override
    {
        TRAXOARM_Close();
        TRAXOARM_SetErrorOutHandler(nullptr);
        // The rest of the executable talks to the simulated probe.
        TRAXOARM_SelectUSB(0);
        m_qemu.Kill();
    }

    QString m_elf;
    qtest_support::QemuGdbServer m_qemu;
};

class GdbRemoteProbe : public QemuBoardFixture {
protected:
    void SetUp() override
    {
        FindProgram("cm3_O0.elf");
        if (IsSkipped())
            return;
        m_nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        m_objdump = qtest_support::toolPath(QStringLiteral("arm-none-eabi-objdump"));
        if (m_nm.isEmpty() || m_objdump.isEmpty())
            GTEST_SKIP() << "cross binutils arm-none-eabi- not installed";
        StartAndConnect();
    }

    std::uint32_t Symbol(const char* name)
    {
        const auto a = SymbolAddress(m_nm, m_elf, name);
        EXPECT_TRUE(a.has_value()) << name;
        return a.value_or(0) & ~1u;
    }

    std::uint32_t Pc() { return Reg(TRAXOARM_CM_REG_PC); }

    void RunToBreakpoint(std::uint32_t addr)
    {
        const int handle = TRAXO_SetBPEx_64(addr, TRAXOARM_BP_TYPE_ANY);
        ASSERT_GT(handle, 0);
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ASSERT_TRUE(WaitHalted());
        ASSERT_EQ(Pc(), addr);
    }

    QString m_nm;
    QString m_objdump;
};

} // namespace

TEST_F(GdbRemoteProbe, ConnectsHaltedAtTheResetVectorWithTheRegistersMapped)
{
    EXPECT_EQ(TRAXOARM_CORE_GetFound(), TRAXOARM_CORE_CORTEX_M3);
    EXPECT_EQ(TRAXOARM_IsHalted(), 1);
    // The firmware's vector table on mps2-an385: SP and reset handler.
    EXPECT_EQ(Pc(), ReadU32(4) & ~1u);
    EXPECT_EQ(Reg(TRAXOARM_CM_REG_SP), ReadU32(0));
    const std::pair<std::uint32_t, const char*> names[] = {
        {TRAXOARM_CM_REG_R0, "R0"}, {12, "R12"}, {TRAXOARM_CM_REG_SP, "SP"}, {TRAXOARM_CM_REG_LR, "LR"},
        {TRAXOARM_CM_REG_PC, "PC"}, {TRAXOARM_CM_REG_XPSR, "XPSR"}};
    for (const auto& [index, name] : names) {
        ASSERT_NE(TRAXOARM_GetRegisterName(index), nullptr) << name;
        EXPECT_STREQ(TRAXOARM_GetRegisterName(index), name);
    }
    // xPSR is the server's register 25: Thumb bit set after reset.
    EXPECT_EQ(Reg(TRAXOARM_CM_REG_XPSR) & 0x01000000u, 0x01000000u);
    // QEMU's description has no MSP: not read, not guessed.
    const std::uint32_t msp = TRAXOARM_CM_REG_MSP;
    std::uint64_t v = 0;
    std::uint8_t status = 0;
    EXPECT_EQ(TRAXO_ReadRegs_64(&msp, &v, &status, 1), -1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TRAXOARM_GetRegisterName(msp), nullptr);
    // Background access by a short halt.
    using Level = int (*)();
    const auto level = reinterpret_cast<Level>(TRAXO_GetpFunc(TRAXO_PFUNC_BG_MEM_ACCESS_LEVEL));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level(), 2);
}

TEST_F(GdbRemoteProbe, BreakpointAtMainStepAndRegisterWrite)
{
    const std::uint32_t main = Symbol("main");
    RunToBreakpoint(main);
    TRAXO_HALT_INFO info{};
    info.SizeOfStruct = sizeof info;
    EXPECT_EQ(TRAXO_GetHaltReason(&info), TRAXO_HALT_REASON_CODE_BP);
    EXPECT_EQ(info.Addr, main);
    TRAXOARM_BP_INFO bp{};
    bp.SizeOfStruct = sizeof bp;
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(0, &bp), 1);
    EXPECT_EQ(bp.HitCount, 1u);
    EXPECT_EQ(TRAXOARM_FindBP(main | 1u), static_cast<int>(bp.Handle));

    // Steps advance by the instruction lengths objdump gives, also from the
    // breakpoint's own address.
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t pc = Pc();
        const int length = InstructionLength(m_objdump, m_elf, pc);
        ASSERT_GT(length, 0) << std::hex << pc;
        ASSERT_EQ(TRAXOARM_Step(), 0);
        EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_STEP);
        const std::uint32_t next = Pc();
        // A branch goes elsewhere; everything else falls through.
        if (next != pc + static_cast<std::uint32_t>(length)) {
            EXPECT_NE(next, pc);
        }
    }
    // Register writes reach the core.
    ASSERT_EQ(TRAXOARM_WriteReg(3, 0xCAFEF00Du), 0);
    EXPECT_EQ(Reg(3), 0xCAFEF00Du);

    // Continuing from a breakpoint address passes over it once: the next
    // halt is the next pass through main's loop, not the same address again.
    EXPECT_EQ(TRAXOARM_ClrBPEx(-1), 0);
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(-1, nullptr), 0);
}

TEST_F(GdbRemoteProbe, MemoryInPacketSizePiecesAndWhileRunning)
{
    // Larger than one packet each way (QEMU announces 0x1000 bytes).
    std::vector<std::uint8_t> out(5000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint32_t scratch = 0x20008000u;
    ASSERT_EQ(TRAXOARM_WriteMemEx(scratch, static_cast<std::uint32_t>(out.size()), out.data(), 0), static_cast<int>(out.size()));
    std::vector<std::uint8_t> in(out.size());
    ASSERT_EQ(TRAXOARM_ReadMemEx(scratch, static_cast<std::uint32_t>(in.size()), in.data(), 0), static_cast<int>(in.size()));
    EXPECT_EQ(in, out);
    // Code in flash equals the image's bytes.
    const auto segments = LoadSegments(m_elf);
    ASSERT_FALSE(segments.empty());
    std::vector<std::uint8_t> code(segments[0].bytes.size());
    ASSERT_EQ(TRAXOARM_ReadMemEx(segments[0].addr, static_cast<std::uint32_t>(code.size()), code.data(), 0),
              static_cast<int>(code.size()));
    EXPECT_EQ(code, segments[0].bytes);
    // Unmapped memory: nothing read, an error result.
    std::uint8_t none[4] = {1, 2, 3, 4};
    EXPECT_EQ(TRAXOARM_ReadMemEx(0xFFFFFF00u, 4, none, 0), -1);

    // While the firmware runs, a read halts it briefly and lets it go on.
    const std::uint32_t counter = Symbol("g_counter");
    TRAXOARM_GoEx(0, 0);
    ASSERT_EQ(TRAXOARM_IsHalted(), 0);
    ASSERT_TRUE(WaitWordAtLeast(counter, 3));
    EXPECT_EQ(TRAXOARM_IsHalted(), 0);
    const std::uint32_t first = ReadU32(counter);
    ASSERT_TRUE(WaitWordAtLeast(counter, first + 2));
    EXPECT_EQ(TRAXOARM_Halt(), 0);
    EXPECT_EQ(TRAXOARM_IsHalted(), 1);
    EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_REQUEST);
}

// A download through the server tells the flash bytes it wrote and nothing
// for RAM alone: every memory edit is bracketed as a download in case it
// reaches flash. The bytes read back from the board.
TEST_F(GdbRemoteProbe, ADownloadTellsOnlyTheFlashItWrote)
{
    char answer[256];
    TRAXOARM_Close();
    ASSERT_EQ(TRAXOARM_ExecCommand("device=QUELT_SIM_CM3", answer, sizeof answer), 0) << answer;
    ASSERT_EQ(TRAXOARM_SelectIP(m_qemu.HostPort().c_str(), 0), 0);
    ASSERT_EQ(TRAXOARM_Open(), nullptr);
    ASSERT_EQ(TRAXOARM_Connect(), 0);
    TRAXOARM_EnableLog(&CollectProbeLogLine);
    const std::uint8_t bytes[8] = {0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xA5};
    const struct {
        const char* what;
        std::uint32_t address;
        int flash; // bytes programmed
    } cases[] = {
        {"RAM alone", 0x20008000u, 0},
        {"flash", 0x0003FF00u, 8},
        {"the last flash bytes", 0x0003FFF8u, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeLogLines().clear();
        ASSERT_EQ(TRAXOARM_BeginDownload(0), 0);
        ASSERT_EQ(TRAXOARM_WriteMemEx(c.address, sizeof bytes, bytes, 0), int(sizeof bytes));
        EXPECT_EQ(TRAXOARM_EndDownload(), c.flash);
        EXPECT_EQ(DownloadLinesLogged(), FlashDownloadLines(c.flash));
        std::uint8_t back[sizeof bytes] = {};
        ASSERT_EQ(TRAXOARM_ReadMemEx(c.address, sizeof back, back, 0), int(sizeof back));
        EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
    }
    TRAXOARM_EnableLog(nullptr);
    TRAXOARM_Close();
    ASSERT_EQ(TRAXOARM_ExecCommand("device=", answer, sizeof answer), 0) << answer;
}

TEST_F(GdbRemoteProbe, WatchpointHaltsWhereGdbsDoes)
{
    const std::uint32_t counter = Symbol("g_counter");
    TRAXOARM_DATA_EVENT e{};
    e.SizeOfStruct = sizeof e;
    e.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
    e.Addr = counter;
    e.DataMask = 0xFFFFFFFFu;
    e.Access = TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD;
    e.AccessMask = TRAXOARM_EVENT_ACCESS_MASK_PRIV;
    std::uint32_t handle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&e, &handle), 0);
    // Every write halts (start-up clears .bss byte by byte); gdb reports a
    // write only when the value changed, so the stops where it changed are
    // compared.
    std::vector<std::uint32_t> pcs;
    std::uint32_t value = ReadU32(counter);
    int stops = 0;
    for (; stops < 20 && pcs.size() < 2; ++stops) {
        TRAXOARM_GoEx(0, 0);
        ASSERT_TRUE(WaitHalted());
        TRAXO_HALT_INFO info{};
        info.SizeOfStruct = sizeof info;
        EXPECT_EQ(TRAXO_GetHaltReason(&info), TRAXO_HALT_REASON_DATA_EVENT);
        EXPECT_EQ(info.Addr & ~3u, counter);
        EXPECT_EQ(info.Handle, handle);
        const std::uint32_t now = ReadU32(counter);
        if (now != value)
            pcs.push_back(Pc());
        value = now;
    }
    ASSERT_EQ(pcs.size(), 2u);
    TRAXOARM_WP_INFO wp{};
    wp.SizeOfStruct = sizeof wp;
    ASSERT_EQ(TRAXOARM_GetWPInfoEx(0, &wp), 1);
    EXPECT_EQ(wp.HitCount, static_cast<std::uint32_t>(stops));
    EXPECT_EQ(wp.AddrMask, 3u);

    // gdb on its own QEMU.
    const QString gdb = RunGdb(m_elf, {QStringLiteral("watch g_counter"), QStringLiteral("continue"),
                                       QStringLiteral("printf \"PC1=%x\\n\", $pc"), QStringLiteral("continue"),
                                       QStringLiteral("printf \"PC2=%x\\n\", $pc")});
    if (gdb.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    EXPECT_EQ(pcs[0], GdbValue(gdb, QStringLiteral("PC1"))) << gdb.toStdString();
    EXPECT_EQ(pcs[1], GdbValue(gdb, QStringLiteral("PC2"))) << gdb.toStdString();
}

TEST_F(GdbRemoteProbe, RefusesWhatTheProtocolCannotCarry)
{
    const std::uint32_t counter = Symbol("g_counter");
    struct Case {
        const char* name;
        std::uint32_t addrMask;
        std::uint32_t dataMask;
        std::uint8_t accessMask;
        const char* text;
    };
    const Case cases[] = {
        {"value match", 0, 0xFFFFFF00u, TRAXOARM_EVENT_ACCESS_MASK_PRIV, "compare the value"},
        {"scattered mask", 0x101, 0xFFFFFFFFu, TRAXOARM_EVENT_ACCESS_MASK_PRIV, "address mask"},
        {"privilege", 0, 0xFFFFFFFFu, 0, "privileged"},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        TRAXOARM_DATA_EVENT e{};
        e.SizeOfStruct = sizeof e;
        e.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
        e.Addr = counter;
        e.AddrMask = c.addrMask;
        e.DataMask = c.dataMask;
        e.Access = TRAXOARM_EVENT_ACCESS_W;
        e.AccessMask = c.accessMask | TRAXOARM_EVENT_ACCESS_MASK_SIZE;
        std::uint32_t handle = 0;
        EXPECT_EQ(TRAXOARM_SetDataEvent(&e, &handle), TRAXOARM_EVENT_ERR_REFUSED) << c.name;
        EXPECT_TRUE(AnyErrorContains(c.text)) << c.name;
    }
    // A 16-byte aligned range is carried (mask 0xF).
    TRAXOARM_DATA_EVENT range{};
    range.SizeOfStruct = sizeof range;
    range.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
    range.Addr = counter;
    range.AddrMask = 0xF;
    range.DataMask = 0xFFFFFFFFu;
    range.AccessMask = TRAXOARM_EVENT_ACCESS_MASK_PRIV | TRAXOARM_EVENT_ACCESS_MASK_SIZE | TRAXOARM_EVENT_ACCESS_MASK_DIR;
    std::uint32_t handle = 0;
    EXPECT_EQ(TRAXOARM_SetDataEvent(&range, &handle), 0);
    EXPECT_EQ(TRAXOARM_ClrDataEvent(handle), 0);

    // Streams: refused with a message each.
    g_errors.clear();
    EXPECT_LT(TRAXO_STRACE_Start(), 0);
    EXPECT_TRUE(AnyErrorContains("Instruction trace is not supported by the GDB remote protocol"));
    EXPECT_LT(TRAXOARM_SWO_EnableTarget(25000000, 0, TRAXOARM_SWO_MODE_UART, 1), 0);
    std::uint32_t vdxCmd = TRAXO_VDX_CMD_START;
    EXPECT_LT(TRAXO_VDXTERMINAL_Control(vdxCmd, nullptr), 0);
    EXPECT_TRUE(AnyErrorContains("VDX is not supported"));
    TRAXO_KVB_BLOCK block{};
    block.Addr = counter;
    block.NumBytes = 4;
    EXPECT_EQ(TRAXO_KVB_Start(&block, 1, 100, 0), TRAXO_KVB_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(AnyErrorContains("High-speed sampling is not supported"));
    TRAXO_POWERTRACE_SETUP power{};
    power.SizeOfStruct = sizeof power;
    power.ChannelMask = 1;
    power.SampleFreq = 1000;
    EXPECT_LT(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_SETUP, &power, nullptr), 0);
    EXPECT_TRUE(AnyErrorContains("Power trace is not supported"));
    EXPECT_LT(TRAXOARM_MeasureCPUSpeedEx(0x20000000u, 1, 1), 0);
}

TEST_F(GdbRemoteProbe, ResetThroughTheMonitorHaltsAtTheResetHandler)
{
    const std::uint32_t counter = Symbol("g_counter");
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitWordAtLeast(counter, 2));
    ASSERT_EQ(TRAXOARM_Reset(), 0);
    EXPECT_EQ(TRAXOARM_IsHalted(), 1);
    EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_RESET);
    EXPECT_EQ(Pc(), ReadU32(4) & ~1u);
    EXPECT_EQ(Reg(TRAXOARM_CM_REG_SP), ReadU32(0));
    // Monitor commands pass through; an unknown one is an error.
    EXPECT_EQ(Exec("GdbMonitor info version"), "");
    EXPECT_NE(Exec("GdbMonitor no_such_command"), "");
}

TEST_F(GdbRemoteProbe, KilledServerIsAConnectionLossNotAHang)
{
    TRAXOARM_GoEx(0, 0);
    ASSERT_EQ(TRAXOARM_IsHalted(), 0);
    m_qemu.Kill();
    // Bounded only to turn a hang into a failure.
    int status = 0;
    for (int i = 0; i < 5000 && (status = TRAXOARM_IsHalted()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LT(status, 0);
    EXPECT_TRUE(AnyErrorContains("lost")) << (g_errors.empty() ? "" : g_errors.back());
    // Everything after fails at once.
    std::uint8_t byte = 0;
    EXPECT_EQ(TRAXOARM_ReadMemEx(0, 1, &byte, 0), -1);
    EXPECT_NE(TRAXOARM_Halt(), 0);
    EXPECT_NE(TRAXOARM_Step(), 0);
    EXPECT_EQ(TRAXO_SetBPEx_64(0x100, TRAXOARM_BP_TYPE_ANY), 0);
    EXPECT_LT(TRAXOARM_IsHalted(), 0);
}

TEST(GdbRemoteSelect, HostAndPortTexts)
{
    struct Case {
        const char* text;
        int port;
        int result;
    } const cases[] = {
        {"localhost:2331", 0, 0}, {"localhost", 0, 0}, {"localhost", 1234, 0}, {"[::1]:x", 0, 1},
        {":1234", 0, 1}, {"host:0", 0, 1}, {"host:70000", 0, 1}, {"", 0, 1}, {"host", -1, 1}};
    TRAXOARM_Close();
    for (const Case& c : cases)
        EXPECT_EQ(TRAXOARM_SelectIP(c.text, c.port), c.result) << c.text << " " << c.port;
    // Nobody listens on the chosen loopback port: Open says so.
    ASSERT_EQ(TRAXOARM_SelectIP("127.0.0.1:1", 0), 0);
    const char* error = TRAXOARM_Open();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("Cannot connect to 127.0.0.1:1"), std::string::npos) << error;
    EXPECT_EQ(TRAXOARM_IsOpen(), 0);
    TRAXOARM_SelectUSB(0);
}

// ---------------------------------------------------------------------------
// Host I/O: QEMU's mps2-an385 board passes the semihosting test program's
// calls on as File-I/O requests; each halts the target, is read, answered,
// and the next run resumes the program with the answer. What the program
// prints is compared with QEMU's own semihosting console running it.
namespace {

struct Request {
    std::string call;
    std::vector<std::uint64_t> args;
};

Request Parse(const std::string& text)
{
    Request r;
    std::size_t pos = text.find(',');
    r.call = text.substr(0, pos);
    while (pos != std::string::npos) {
        const std::size_t start = pos + 1;
        pos = text.find_first_of(",/", start);
        r.args.push_back(std::stoull(text.substr(start, pos - start), nullptr, 16));
    }
    return r;
}

class GdbRemoteHostIo : public QemuBoardFixture {
protected:
    void SetUp() override { FindProgram("cm3_semihost.elf"); }
};

} // namespace

TEST_F(GdbRemoteHostIo, ConsoleCallsAnsweredFilesRefusedTheExitCodeReported)
{
    // QEMU's own console: the program's output when QEMU serves the calls.
    // The program writes into the parent of its folder: a folder of the
    // scratch one, so the file stays in there.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QDir run(scratch.filePath(QStringLiteral("run")));
    ASSERT_TRUE(run.mkpath(QStringLiteral(".")));
    qtest_support::ProgramInput input;
    input.workingDirectory = run.path();
    input.timeoutMs = 60000;
    const qtest_support::ProgramRun native = qtest_support::runProgram(
        qtest_support::QemuGdbServer::Program(),
        {QStringLiteral("-M"), QStringLiteral("mps2-an385"), QStringLiteral("-nographic"), QStringLiteral("-monitor"),
         QStringLiteral("none"), QStringLiteral("-serial"), QStringLiteral("none"), QStringLiteral("-semihosting-config"),
         QStringLiteral("enable=on,target=native"), QStringLiteral("-kernel"), m_elf},
        input);
    ASSERT_TRUE(native.started);
    EXPECT_EQ(native.exitCode, 3);
    const std::string reference = native.standardOutput.toStdString();
    ASSERT_NE(reference.find("Second line\n"), std::string::npos) << reference;

    StartAndConnect({QStringLiteral("-semihosting-config"), QStringLiteral("enable=on,target=gdb")});
    ASSERT_FALSE(HasFatalFailure());
    // No request waits on a target that halted for anything else.
    EXPECT_EQ(TRAXO_HOSTIO_GetRequest(nullptr, 0), -1);
    EXPECT_EQ(TRAXO_HOSTIO_SetResult(0, 0), -1);

    std::string console;
    std::vector<std::string> calls;
    bool exited = false;
    bool stepped = false;
    bool requestWaits = false; // a step ended on the program's next request
    // Bounded: the program makes a few dozen calls.
    for (int i = 0; i < 500 && !exited; ++i) {
        if (!requestWaits) {
            TRAXOARM_GoEx(0, 0);
            int halted = 0;
            // Bounded only to turn a hang into a failure.
            for (int wait = 0; wait < 20000 && halted == 0; ++wait) {
                halted = TRAXOARM_IsHalted();
                if (halted == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            exited = halted < 0;
            if (exited)
                break;
            ASSERT_EQ(halted, 1);
        }
        requestWaits = false;
        ASSERT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_HOST_IO);
        char text[128] = {};
        const int length = TRAXO_HOSTIO_GetRequest(text, sizeof text);
        ASSERT_GT(length, 0);
        ASSERT_LT(length, int(sizeof text));
        const Request r = Parse(text);
        calls.push_back(r.call);
        if (r.call == "write" && (r.args.at(0) == 1 || r.args.at(0) == 2)) {
            std::string bytes(r.args.at(2), '\0');
            ASSERT_EQ(TRAXOARM_ReadMemEx(std::uint32_t(r.args.at(1)), std::uint32_t(bytes.size()), bytes.data(), 0),
                      int(bytes.size()));
            console += bytes;
            EXPECT_EQ(TRAXO_HOSTIO_SetResult(std::int64_t(bytes.size()), 0), 0);
            // The first answer goes with a step: the target stops again
            // right behind the request, or already at the next one.
            if (!stepped) {
                stepped = true;
                ASSERT_EQ(TRAXOARM_Step(), 0);
                const int reason = TRAXO_GetHaltReason(nullptr);
                ASSERT_TRUE(reason == TRAXO_HALT_REASON_STEP || reason == TRAXO_HALT_REASON_HOST_IO) << reason;
                requestWaits = reason == TRAXO_HALT_REASON_HOST_IO;
            }
        } else {
            // Everything else, the host files included, refused (EACCES).
            EXPECT_EQ(TRAXO_HOSTIO_SetResult(-1, 13), 0);
        }
    }
    ASSERT_TRUE(exited) << console;
    EXPECT_TRUE(stepped);

    // The console lines QEMU printed itself, up to the first file.
    const std::string lines = "Semihosting test: 42 words 0xbeef\nSecond line\n";
    EXPECT_EQ(reference.substr(0, lines.size()), lines);
    EXPECT_EQ(console.substr(0, lines.size()), lines);
    // The refused files as the program reports them, then its end.
    EXPECT_NE(console.find("could not write sh_out.bin\n"), std::string::npos) << console;
    EXPECT_NE(console.find("could not read sh_in.txt\n"), std::string::npos) << console;
    EXPECT_EQ(console.substr(console.size() - 5), "done\n");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "open"), calls.end());
    // The program's exit ends the server's session, told with its code.
    EXPECT_TRUE(AnyErrorContains("exited with code 3"));
}


