// Connect, reset and probe commands of the device against the simulated
// target of the probe library.
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace target_test;

namespace {

// Keeps reset and command answers in lists of their own, so a test can wait for a number of
// answers and then check what each one said.
struct Listener : RecordingListener {
    using RecordingListener::RecordingListener;
    std::vector<std::pair<int, bool>> resets;  // mode, done
    std::vector<std::string> commandsDone, commandsFailed;
    void OnDeviceResetDone(U64, RESET_MODES mode) override { resets.emplace_back(mode, true); }
    void OnDeviceResetFailed(U64, RESET_MODES mode) override { resets.emplace_back(mode, false); }
    void OnDeviceExecCmdDone(const char* command) override { commandsDone.emplace_back(command); }
    void OnDeviceExecCmdFailed(const char* command, const char*) override { commandsFailed.emplace_back(command); }
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Leaves the connecting to the tests, since the settings that a connect starts from are part of
// what they check. The helpers pair each job with a wait for its answer.
class DeviceConnect : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        DeviceFixture::SetUp();
        // The test bodies call the library's functions directly, so without the library they must
        // not run; a skip in SetUp keeps them from starting.
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    }

    // Both overloads hold the device thread's lock for the one call only. It is free again on
    // return, so a connect job can follow at once.
    int Configure(DEV_CONFIG_PARAMS id, I64 value)
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        return device->SetConfigParam(id, value);
    }
    int Configure(DEV_CONFIG_PARAMS id, const char* text)
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        return device->SetConfigParam(id, text);
    }

    // Connects and answers whether the connect job was reported done.
    bool ConnectJob(CONNECT_MODES mode)
    {
        // Some tests connect several times; an answer from the time before would otherwise end the
        // wait at once.
        log.clear();
        EXPECT_EQ(device->ConnectAsync(mode), 0);
        EXPECT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
        return Contains(log, "L:ConnectDone");
    }

    bool ResetJob(RESET_MODES mode)
    {
        listener.resets.clear();
        EXPECT_EQ(device->ResetAsync(mode), 0);
        EXPECT_TRUE(DrainUntil([&] { return !listener.resets.empty(); }));
        // Success needs the first answer to be a done for this very mode. The check for an empty
        // list comes first, because after a wait that ran out there is no element to read.
        return !listener.resets.empty() && listener.resets[0] == std::make_pair(int(mode), true);
    }

    // Has to stay ahead of the listener, so that it is built before it and destroyed after it.
    std::vector<std::string> log;
    Listener listener{"L", &log};
};

} // namespace

TEST_F(DeviceConnect, HostInterfaces)
{
    struct Case {
        int hostIF;
        const char* hostName;
        const char* message;  // the warning of a failed connect; null: connects
    };
    // The one interface that connects comes last, so the device is left connected for the final
    // check and the failures before it start from a closed probe.
    const Case cases[] = {
        {0, nullptr, "Connect: unknown host interface"},
        {3, nullptr, "Connect: unknown host interface"},
        {2, "", "Connect: error during configuration of IP interface"},
        // Nothing listens on loopback port 1: the GDB server cannot be reached.
        {2, "127.0.0.1:1", "Open: TRAXO API call failed with error message: Cannot connect to 127.0.0.1:1: Connection refused"},
        {1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostIF);
        ASSERT_EQ(Configure(DCP_HOST_IF, I64(c.hostIF)), 0);
        // An empty name is still a name and replaces the default address; a null one leaves the
        // setting alone.
        if (c.hostName) {
            ASSERT_EQ(Configure(DCP_HOST_NAME, c.hostName), 0);
        }
        // ConnectJob clears only the log. Without this, a message from an earlier case could
        // satisfy the search below.
        listener.messages.clear();
        const bool done = ConnectJob(CM_ATTACH);
        EXPECT_EQ(done, c.message == nullptr) << Joined(listener.messages);
        if (c.message) {
            EXPECT_TRUE(Contains(listener.messages, c.message)) << Joined(listener.messages);
            EXPECT_FALSE(device->IsConnected());
            EXPECT_FALSE(Traxo().TRAXOARM_IsOpen());
        }
        // An interface number other than 1 and 2 is refused before the device announces that it is
        // opening the probe.
        if (c.hostIF != 1 && c.hostIF != 2) {
            EXPECT_FALSE(Contains(listener.messages, "Opening connection to Traxo...")) << Joined(listener.messages);
        }
    }
    EXPECT_TRUE(device->IsConnected());
}

// Connects with a name that the library's table does not hold and checks that the device stops at
// the configuration step.
TEST_F(DeviceConnect, UnknownDeviceFailsAfterHidingTheSelectionDialog)
{
    ASSERT_EQ(Configure(DCP_DEVICE_NAME, "NO_SUCH_DEVICE"), 0);
    EXPECT_FALSE(ConnectJob(CM_ATTACH));
    const auto& m = listener.messages;
    EXPECT_TRUE(Contains(m, "Executed Traxo command \"HideDeviceSelection=1\"")) << Joined(m);
    EXPECT_TRUE(Contains(m, "Connect: could not configure Traxo")) << Joined(m);
    // The probe's own log names the command the device sent.
    bool deviceCommand = false;
    // Looks inside each line because the library's log may put other text around the command, and
    // |= keeps a hit from an earlier line.
    for (const std::string& line : m)
        deviceCommand |= line.find("device=NO_SUCH_DEVICE") != std::string::npos;
    EXPECT_TRUE(deviceCommand) << Joined(m);
    EXPECT_FALSE(device->IsConnected());
    // A connect that fails must not leave the probe open behind it.
    EXPECT_FALSE(Traxo().TRAXOARM_IsOpen());
}

TEST_F(DeviceConnect, ConnectReadsTheProbeAndTargetFacts)
{
    ASSERT_EQ(Configure(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
    ASSERT_EQ(Configure(DCP_TARGET_IF, I64(1)), 0);
    // There is no disconnect between the rounds, so the second and third connects start from a
    // device that is already connected. The facts checked after the loop are those left by the
    // plain attach.
    for (CONNECT_MODES mode : {CM_DOWNLOAD_RESET, CM_ATTACH_HALT, CM_ATTACH}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(ConnectJob(mode)) << Joined(listener.messages);
        EXPECT_TRUE(device->IsConnected());
        // After CM_DOWNLOAD_RESET the session is not ready yet, while both attach modes end with
        // it ready.
        EXPECT_EQ(device->IsSessionReady(), mode != CM_DOWNLOAD_RESET);
    }
    // With a known device name, the selection dialog did not have to be suppressed.
    EXPECT_FALSE(Contains(listener.messages, "Executed Traxo command \"HideDeviceSelection=1\""));
    EXPECT_NE(device->GetTraxoSerialNo(), 0u);
    EXPECT_EQ(device->GetTraxoFirmwareText().indexOf("compiled"), -1);
    EXPECT_EQ(device->GetWebServerURL().toStdString(), "http://127.0.0.1:19080");
    EXPECT_STREQ(device->GetTraxoLibVersionText(), CDevice::TraxoLibVersionText(TRAXO_DLL_VERSION).constData());
    EXPECT_EQ(device->GetCapability(0), 1);  // background access by default
    EXPECT_EQ(device->GetCapability(3), 1);
    EXPECT_EQ(device->GetDataEndian(), 0);
    EXPECT_FALSE(device->GetMemZones().empty());
    EXPECT_EQ(device->GetCoreFamily(), TRAXOARM_CORE_FAMILY_CORTEX_M);
    // The library is asked whether the simulated probe has SWO, so the test holds either way: the
    // capability follows the answer, and its error text is empty exactly when SWO is there.
    const bool swo = Traxo().TRAXOARM_EMU_HasCapEx(TRAXOARM_CAP_SWO) != 0;
    EXPECT_EQ(device->GetCapability(1), swo ? 1 : 0);
    EXPECT_EQ(device->GetErrorText(0).isEmpty(), swo);

    device->ExecTraxoCmdAsync("SimBMALevel=2");
    ASSERT_TRUE(DrainUntil([&] { return !listener.commandsDone.empty(); }));
    {
        // The level was changed in the simulation after the connect, so the device is told to read
        // the capabilities again before 2 is expected.
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        device->UpdateHWCapabilityFlags();
    }
    EXPECT_EQ(device->GetCapability(0), 2);

    // Disconnecting closes the probe.
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    EXPECT_EQ(device->Disconnect(), 0);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_FALSE(Traxo().TRAXOARM_IsOpen());
}

TEST_F(DeviceConnect, ResetModes)
{
    // Without a connection the job is accepted but answered as failed, and a message gives the
    // reason.
    EXPECT_FALSE(ResetJob(RM_RESET_HALT));
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "Reset: not connected"));

    ASSERT_EQ(Configure(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
    ASSERT_TRUE(ConnectJob(CM_ATTACH)) << Joined(listener.messages);
    // The vector table at address 0 (flash) decides where the core starts;
    // the test's own table is replaced by what was there at the end.
    U32 saved[2] = {};
    ASSERT_EQ(Traxo().TRAXOARM_ReadMemU32(0, 2, saved, nullptr), 2);
    // A Cortex-M takes its stack pointer from the first word and its start address from the
    // second. The lowest bit of the second only marks Thumb code, so 0x201 starts the core at
    // 0x200, the PC expected below.
    const U32 vector[2] = {0x20001000u, 0x00000201u};
    ASSERT_EQ(Traxo().TRAXOARM_WriteMemEx(0, sizeof vector, vector, 4), int(sizeof vector));
    // Restoring from a destructor also covers a fatal assertion, which leaves the test early.
    // saved is declared before it and so is still there.
    struct Restore {
        const U32* saved;
        ~Restore() { Traxo().TRAXOARM_WriteMemEx(0, 8, saved, 4); }
    } restore{saved};

    for (RESET_MODES mode : {RM_RESET_HALT, RM_BREAK_AT_SYMBOL, RM_RESET_AND_RUN, RM_HARDWARE_ONLY}) {
        SCOPED_TRACE(mode);
        // Sets the core running first, so that the halt found afterwards is the reset's work and
        // not left over.
        Traxo().TRAXOARM_GoEx(0, 0);
        // ResetJob would wait for an answer here that does not come, so this mode is called
        // directly.
        if (mode == RM_HARDWARE_ONLY) {
            // Reported to nobody: the hardware reset is a step of other
            // sequences.
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            ASSERT_EQ(device->Reset(mode), 0);
        } else {
            ASSERT_TRUE(ResetJob(mode)) << Joined(listener.messages);
        }
        // This holds for RM_RESET_AND_RUN as well: the reset itself ends with the core halted at
        // its start address, before the program has run.
        EXPECT_GT(Traxo().TRAXOARM_IsHalted(), 0);
        EXPECT_EQ(Traxo().TRAXOARM_ReadReg(TRAXOARM_CM_REG_PC), 0x200u);
        if (mode != RM_HARDWARE_ONLY) {
            // Startup counts as complete after RM_RESET_HALT alone; the other two reported modes
            // leave it open.
            EXPECT_EQ(device->IsStartupComplete(), mode == RM_RESET_HALT);
            EXPECT_TRUE(device->IsTargetHaltedCopy());
        }
    }
    EXPECT_FALSE(Contains(listener.messages, "Reset: target did not halt following reset"));

    // The target does not report halted after the reset: the reset still
    // succeeds, with a warning.
    char answer[256];
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        // The fault is set, used and cleared under one hold of the lock, so that no job on the
        // device thread runs into it.
        ASSERT_EQ(device->ExecTraxoCmd("SimHaltStatusLost=1", sizeof answer, answer, 0), 0);
        EXPECT_EQ(device->ResetHardware(), 0);
        device->ExecTraxoCmd("SimClearFaults", sizeof answer, answer, 0);
    }
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "Reset: target did not halt following reset"))
        << Joined(listener.messages);
}

TEST_F(DeviceConnect, ProbeCommands)
{
    // Without a connection the library still answers text commands.
    ASSERT_EQ(device->ExecTraxoCmdAsync("PortWidth=4"), 0);
    ASSERT_EQ(device->ExecTraxoCmdAsync("NoSuchCommand"), 0);
    // Counts both lists, so an answer on the wrong one ends the wait and is then caught by the
    // comparisons.
    ASSERT_TRUE(DrainUntil([&] { return listener.commandsDone.size() + listener.commandsFailed.size() >= 2; }));
    EXPECT_EQ(listener.commandsDone, std::vector<std::string>{"PortWidth=4"});
    EXPECT_EQ(listener.commandsFailed, std::vector<std::string>{"NoSuchCommand"});
    DrainAll();
    const auto& m = listener.messages;
    EXPECT_TRUE(Contains(m, "Executed Traxo command \"PortWidth=4\"")) << Joined(m);
    bool failure = false;
    // rfind with position 0 matches at the start of the line only. The library's own error text
    // after the colon is left open.
    for (const std::string& line : m)
        failure |= line.rfind("Error executing Traxo command \"NoSuchCommand\": ", 0) == 0;
    EXPECT_TRUE(failure) << Joined(m);

    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    char answer[8] = "x";
    // The command itself worked above, so -1 comes from the answer buffer, given once with size 0
    // and once as null.
    EXPECT_EQ(device->ExecTraxoCmd("PortWidth=4", 0, answer, 1), -1);
    EXPECT_EQ(device->ExecTraxoCmd("PortWidth=4", sizeof answer, nullptr, 1), -1);
    QTemporaryDir dir;
    const QString script = dir.filePath("probe.script");
    QFile file(script);
    // Creates the script and leaves it empty: running it succeeds, while a path without a file
    // does not.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(device->ExecTraxoScript(script.toUtf8().constData()), 0);
    EXPECT_NE(device->ExecTraxoScript(dir.filePath("missing.script").toUtf8().constData()), 0);
    EXPECT_EQ(device->SetSuppressDeviceSelectionDialog(false), 0);
    EXPECT_EQ(device->SelectDeviceByName("QUELT_SIM_RV32"), 0);
    EXPECT_EQ(device->SelectDeviceByName("NO_SUCH_DEVICE"), -1);
    EXPECT_TRUE(device->TurnOnTargetPower());
    // Turned off again so that the test does not leave the simulated target powered by the probe.
    device->TurnOffTargetPower();
}

TEST_F(DeviceConnect, ProbeListDetails)
{
    TRAXOARM_PROBE_INFO probes[2] = {};
    // There is room for two entries, but the simulation lists a single USB probe.
    ASSERT_EQ(Traxo().TRAXOARM_EMU_GetList(TRAXOARM_HOSTIF_USB, probes, 2), 1);
    // Wiped so that a product name and hardware version found afterwards must have been filled in
    // by ReadProbeListDetails.
    std::memset(probes[0].acProduct, 0, sizeof probes[0].acProduct);
    probes[0].HWVersion = 0;
    EXPECT_EQ(ReadProbeListDetails(probes, 1), 1);
    EXPECT_NE(probes[0].acProduct[0], '\0');
    EXPECT_NE(probes[0].HWVersion, 0u);
    EXPECT_EQ(std::strstr(probes[0].acFirmware, " compiled"), nullptr);
    // Reading the details must not leave a probe open, as a later connect has to open it itself.
    EXPECT_FALSE(Traxo().TRAXOARM_IsOpen());
}
