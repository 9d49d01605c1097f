// Probe selection, open/close, the device table, capabilities and the text
// commands of the probe library; every call made without an open probe or
// a connection gives its documented error result.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <cstring>

using namespace probe_test;

namespace {

// Adds nothing to ProbeFixture and only names the suite. Most tests here begin with
// TRAXOARM_Close() so that they start without an open probe, whatever state the fixture left;
// DeviceTable goes without, as it only looks up table data.
class ProbeConnection : public ProbeFixture {};

} // namespace

// The failure value depends on what a call returns. Memory access gives -1, while a single
// register read or the found core gives 0 because the value itself is the result, and setting or
// finding a breakpoint gives 0 for "no breakpoint". Checks with LT or NE fix only the sign or that
// the result is not 0, so the exact code may change there.
TEST_F(ProbeConnection, CallsWithoutConnectionGiveTheirErrorResults)
{
    TRAXOARM_Close();
    EXPECT_FALSE(TRAXOARM_IsOpen());
    EXPECT_FALSE(TRAXOARM_IsConnected());
    // Connect does not open the probe by itself: without a successful TRAXOARM_Open() before it,
    // it fails.
    EXPECT_EQ(TRAXOARM_Connect(), -1);

    std::uint8_t bytes[8] = {};
    std::uint8_t status[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::uint16_t h = 0;
    std::uint32_t w = 0;
    std::uint64_t q = 0;
    EXPECT_EQ(TRAXOARM_ReadMemEx(0x20000000u, 4, bytes, 0), -1);
    EXPECT_EQ(TRAXO_ReadMemEx_64(0x20000000u, 4, bytes, 0), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU8(0x20000000u, 1, bytes, status), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU16(0x20000000u, 1, &h, status), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU32(0x20000000u, 1, &w, status), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU64(0x20000000u, 1, &q, status), -1);
    EXPECT_EQ(TRAXO_ReadMemU32_64(0x20000000u, 1, &w, status), -1);
    // The zone variants must fail alike with a zone named and with a null name, so the missing
    // connection decides the result and not the zone argument.
    EXPECT_EQ(TRAXO_ReadMemZonedEx(0x20000000u, 4, bytes, 0, "Default"), -1);
    EXPECT_EQ(TRAXO_ReadMemZonedU32(0x20000000u, 1, &w, status, nullptr), -1);
    EXPECT_EQ(TRAXOARM_WriteMemEx(0x20000000u, 4, bytes, 0), -1);
    EXPECT_EQ(TRAXO_WriteMemZonedEx_64(0x20000000u, 4, bytes, 0, nullptr), -1);
    EXPECT_EQ(TRAXOARM_WriteU8(0x20000000u, 1), -1);
    EXPECT_EQ(TRAXOARM_WriteU16(0x20000000u, 1), -1);
    EXPECT_EQ(TRAXOARM_WriteU32(0x20000000u, 1), -1);
    EXPECT_EQ(TRAXOARM_WriteU64(0x20000000u, 1), -1);
    EXPECT_EQ(TRAXO_WriteZonedU32(0x20000000u, 1, nullptr), -1);
    EXPECT_EQ(TRAXOARM_BeginDownload(0), -1);
    EXPECT_LT(TRAXOARM_EndDownload(), 0);

    EXPECT_NE(TRAXOARM_Halt(), 0);
    EXPECT_NE(TRAXOARM_Step(), 0);
    EXPECT_LT(TRAXOARM_IsHalted(), 0);
    EXPECT_NE(TRAXOARM_Reset(), 0);
    TRAXOARM_GoEx(0, 0); // nothing to resume, no crash
    EXPECT_LT(TRAXO_GetHaltReason(nullptr), 0);
    EXPECT_LT(TRAXOARM_MeasureCPUSpeedEx(0x20000000u, 0, 0), 0);

    const std::uint32_t index = 0;
    std::uint64_t value = 7;
    // Starts at 0 so that the 1 expected below can only have been written by the failed read: a
    // register's status is set even when the whole call returns -1.
    std::uint8_t regStatus = 0;
    EXPECT_EQ(TRAXO_ReadRegs_64(&index, &value, &regStatus, 1), -1);
    EXPECT_EQ(regStatus, 1);
    // The status array is optional for a write; passing null must give the normal error result and
    // not a crash.
    EXPECT_EQ(TRAXO_WriteRegs_64(&index, &value, nullptr, 1), -1);
    EXPECT_EQ(TRAXOARM_ReadReg(0), 0u);
    EXPECT_NE(TRAXOARM_WriteReg(0, 1), 0);
    EXPECT_EQ(TRAXOARM_GetRegisterName(0), nullptr);

    EXPECT_EQ(TRAXO_SetBPEx_64(0x100, TRAXOARM_BP_TYPE_ANY), 0);
    EXPECT_EQ(TRAXOARM_SetBPEx(0x100, TRAXOARM_BP_TYPE_ANY), 0);
    EXPECT_EQ(TRAXOARM_FindBP(0x100), 0);
    EXPECT_NE(TRAXOARM_ClrBPEx(-1), 0);
    EXPECT_LT(TRAXOARM_GetBPInfoEx(-1, nullptr), 0);
    EXPECT_LT(TRAXOARM_GetNumBPUnits(TRAXOARM_BP_TYPE_HW), 0);
    TRAXOARM_DATA_EVENT ev{};
    // The structure is filled in properly, size and type included, so that NOT_READY comes from
    // the missing connection and not from a malformed request.
    ev.SizeOfStruct = sizeof ev;
    ev.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
    std::uint32_t handle = 0;
    EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), TRAXOARM_EVENT_ERR_NOT_READY);
    EXPECT_NE(TRAXOARM_ClrDataEvent(0xFFFFFFFFu), 0);
    EXPECT_LT(TRAXOARM_GetWPInfoEx(-1, nullptr), 0);

    TRAXO_MEM_ZONE_INFO zones[2];
    EXPECT_LT(TRAXO_GetMemZones(zones, 2), 0);
    EXPECT_EQ(TRAXOARM_CORE_GetFound(), 0u);
    EXPECT_EQ(TRAXOARM_GetSpeed(), 0);
    EXPECT_EQ(TRAXOARM_EMU_HasCapEx(TRAXOARM_CAP_HW_BREAKPOINTS), 0);
    char text[64];
    EXPECT_EQ(TRAXOARM_GetFirmwareString(text, sizeof text), -1);
    EXPECT_EQ(TRAXOARM_EMU_GetProductName(text, sizeof text), -1);
    EXPECT_EQ(TRAXOARM_GetHardwareVersion(), 0u);

    // The optional entry points exist but report nothing without a target.
    auto bma = reinterpret_cast<int (*)()>(TRAXO_GetpFunc(TRAXO_PFUNC_BG_MEM_ACCESS_LEVEL));
    // Checked before the call, since calling through a null pointer would end the whole test run.
    // The entry point is found without a connection and reports level 0 until there is a target.
    ASSERT_NE(bma, nullptr);
    EXPECT_EQ(bma(), 0);
    EXPECT_EQ(TRAXO_GetpFunc(TRAXO_PFUNC_WEB_SERVER), nullptr);
    EXPECT_EQ(TRAXO_GetpFunc(-5), nullptr);
}

TEST_F(ProbeConnection, ProbeSelectionAndListing)
{
    TRAXOARM_Close();
    TRAXOARM_PROBE_INFO list[3];
    // Filled with a non-zero pattern so that a field the listing leaves unwritten cannot pass for
    // the 0 expected in USBAddr.
    std::memset(list, 0xAB, sizeof list);
    // The result is the number of probes found, not the room offered: three entries are passed and
    // one is filled.
    ASSERT_EQ(TRAXOARM_EMU_GetList(TRAXOARM_HOSTIF_USB, list, 3), 1);
    EXPECT_EQ(list[0].HostIF, 1u);
    EXPECT_EQ(list[0].USBAddr, 0u);
    EXPECT_STREQ(list[0].acProduct, "Traxo Sim");
    // The firmware text carries the word the device cuts it at.
    EXPECT_NE(std::strstr(list[0].acFirmware, " compiled"), nullptr);
    // Kept for the selections below: serial + 1 has to be refused as belonging to no listed probe,
    // and serial itself selects this one again.
    const std::uint32_t serial = list[0].SerialNo;
    EXPECT_EQ(TRAXOARM_EMU_GetList(TRAXOARM_HOSTIF_IP, list, 3), 0);
    // No room is a valid request that yields 0, whereas a null list or a negative count is a wrong
    // argument and yields -1.
    EXPECT_EQ(TRAXOARM_EMU_GetList(TRAXOARM_HOSTIF_USB, list, 0), 0);
    EXPECT_EQ(TRAXOARM_EMU_GetList(TRAXOARM_HOSTIF_USB, nullptr, 3), -1);
    EXPECT_EQ(TRAXOARM_EMU_GetList(TRAXOARM_HOSTIF_USB, list, -1), -1);

    EXPECT_LT(TRAXOARM_EMU_SelectByUSBSN(serial + 1), 0);
    EXPECT_LT(TRAXOARM_SelectUSB(3), 0);
    // Failure is reported differently by each selection call: the USB ones return a negative
    // number, SelectIP returns 1. A caller testing only for a negative result would miss a bad
    // address.
    EXPECT_EQ(TRAXOARM_SelectIP(nullptr, 0), 1);
    EXPECT_EQ(TRAXOARM_SelectIP("localhost:notaport", 0), 1);

    // TCP/IP is the GDB remote back end, which this build does not have.
    EXPECT_EQ(TRAXOARM_SelectIP("localhost:3333", 0), 0);
    // Open returns null on success and an error text otherwise. Selecting the address succeeded
    // above, so an unusable back end shows up only here, with the host named in the text.
    const char* error = TRAXOARM_Open();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::strstr(error, "localhost"), nullptr);
    EXPECT_FALSE(TRAXOARM_IsOpen());

    // Selecting by serial number also takes the choice back from TCP/IP to USB; without it the
    // Open below would fail as the one above did.
    ASSERT_EQ(TRAXOARM_EMU_SelectByUSBSN(serial), 0);
    EXPECT_EQ(TRAXOARM_GetSN(), serial);
    ASSERT_EQ(TRAXOARM_Open(), nullptr);
    EXPECT_EQ(TRAXOARM_Open(), nullptr); // already open
    EXPECT_TRUE(TRAXOARM_IsOpen());
    EXPECT_LT(TRAXOARM_SelectUSB(0), 0); // not while open
    char text[200];
    EXPECT_GT(TRAXOARM_GetFirmwareString(text, sizeof text), 0);
    EXPECT_STREQ(text, list[0].acFirmware);
    char small[6];
    // Six bytes hold five characters and the terminator, so "Traxo Sim" is cut to "Traxo" and the
    // result is 5, the length copied without the terminator.
    EXPECT_EQ(TRAXOARM_EMU_GetProductName(small, sizeof small), 5);
    EXPECT_STREQ(small, "Traxo");
    EXPECT_EQ(TRAXOARM_GetHardwareVersion(), list[0].HWVersion);
    EXPECT_EQ(TRAXOARM_GetDLLVersion(), TRAXO_DLL_VERSION);
    TRAXOARM_Close();
    EXPECT_FALSE(TRAXOARM_IsOpen());
    ASSERT_EQ(TRAXOARM_SelectUSB(0), 0);
}

TEST_F(ProbeConnection, DeviceTable)
{
    // Index -1 with a null structure asks for the number of devices. It is the one negative index
    // with a meaning: -2 is refused further down.
    const int count = TRAXOARM_DEVICE_GetInfo(-1, nullptr);
    ASSERT_EQ(count, 4);
    struct Row {
        const char* name;
        std::uint32_t core;
        std::uint32_t ram;
        const char* coreName;
    };
    // The index of each row is looked up by name, so the order here is free. The last device
    // differs in that its RAM starts below 0x20000000, which also moves its work RAM address.
    const Row rows[] = {
        {"QUELT_SIM_CM3", TRAXOARM_CORE_CORTEX_M3, 0x20000000u, "Cortex-M3"},
        {"QUELT_SIM_CM4", TRAXOARM_CORE_CORTEX_M4, 0x20000000u, "Cortex-M4"},
        {"QUELT_SIM_RV32", TRAXOARM_CORE_RV32, 0x20000000u, "RV32"},
        {"MK66FN2M0XXX18", TRAXOARM_CORE_CORTEX_M4, 0x1FFF0000u, "Cortex-M4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int index = TRAXOARM_DEVICE_GetIndex(row.name);
        ASSERT_GE(index, 0);
        TRAXOARM_DEVICE_INFO info;
        std::memset(&info, 0, sizeof info);
        // Has to follow the memset, which would clear it. The call uses this size to judge whether
        // the caller's structure is large enough, as the case with 12 below shows.
        info.SizeOfStruct = sizeof info;
        ASSERT_EQ(TRAXOARM_DEVICE_GetInfo(index, &info), 0);
        EXPECT_STREQ(info.sName, row.name);
        EXPECT_NE(info.sManufacturer, nullptr);
        EXPECT_EQ(info.Core, row.core);
        EXPECT_EQ(info.aFlashArea[0].Addr, 0u);
        EXPECT_GT(info.aFlashArea[0].Size, 0u);
        // A size of 0 in the second entry means there is only one flash area, which is why
        // FlashSize can be compared with the first area alone.
        EXPECT_EQ(info.aFlashArea[1].Size, 0u);
        EXPECT_EQ(info.aRAMArea[0].Addr, row.ram);
        EXPECT_EQ(std::uint32_t(info.FlashSize), info.aFlashArea[0].Size);
        EXPECT_EQ(std::uint32_t(info.RAMSize), info.aRAMArea[0].Size);
        EXPECT_EQ(info.WorkRAMAddr, row.ram);
        char name[64];
        EXPECT_GT(TRAXOARM_Core2CoreName(info.Core, name, sizeof name), 0);
        EXPECT_STREQ(name, row.coreName);
    }
    // The core families select the core support plug-ins: Arm (14) and RISC-V (19).
    EXPECT_EQ(TRAXOARM_CORE_FAMILY(TRAXOARM_CORE_CORTEX_M3), 14u);
    EXPECT_EQ(TRAXOARM_CORE_FAMILY(TRAXOARM_CORE_RV32), 19u);

    // Names are matched without regard to case, and the lower-case form finds the first device of
    // the table.
    EXPECT_EQ(TRAXOARM_DEVICE_GetIndex("quelt_sim_cm3"), 0);
    EXPECT_EQ(TRAXOARM_DEVICE_GetIndex("NO_SUCH"), -1);
    EXPECT_EQ(TRAXOARM_DEVICE_GetIndex(nullptr), -1);
    TRAXOARM_DEVICE_INFO info{};
    info.SizeOfStruct = sizeof info;
    // With four devices the valid indexes are 0 to 3, so count itself is the first one past the
    // end.
    EXPECT_EQ(TRAXOARM_DEVICE_GetInfo(count, &info), -1);
    EXPECT_EQ(TRAXOARM_DEVICE_GetInfo(-2, &info), -1);
    EXPECT_EQ(TRAXOARM_DEVICE_GetInfo(0, nullptr), -1);
    info.SizeOfStruct = 12; // too small for the fields
    EXPECT_EQ(TRAXOARM_DEVICE_GetInfo(0, &info), -1);
    char name[8];
    // An unknown core returns -1 but still writes a name. "Unknown" with its terminator fills the
    // 8 bytes exactly.
    EXPECT_EQ(TRAXOARM_Core2CoreName(0, name, sizeof name), -1);
    EXPECT_STREQ(name, "Unknown");
    // Size 4 leaves room for three characters and the terminator: "Cortex-M3" becomes "Cor" and
    // the result is 3.
    EXPECT_EQ(TRAXOARM_Core2CoreName(TRAXOARM_CORE_CORTEX_M3, name, 4), 3);
    EXPECT_STREQ(name, "Cor");
    EXPECT_EQ(TRAXOARM_Core2CoreName(TRAXOARM_CORE_CORTEX_M3, nullptr, 64), -1);
}

TEST_F(ProbeConnection, ConnectConfigurationAndCapabilities)
{
    TRAXOARM_Close();
    // These settings are accepted with no probe open. An unsupported interface and a core index
    // other than 0 are refused at once, not left for the connect to find.
    EXPECT_EQ(TRAXOARM_TIF_Select(TRAXOARM_TIF_SWD), 0);
    EXPECT_NE(TRAXOARM_TIF_Select(9), 0);
    EXPECT_EQ(TRAXOARM_ConfigJTAG(0, 0), 0);
    EXPECT_EQ(TRAXOARM_SetCoreIndex(0), 0);
    EXPECT_NE(TRAXOARM_SetCoreIndex(1), 0);
    EXPECT_EQ(TRAXOARM_SetEndian(0), 0);
    EXPECT_EQ(TRAXOARM_SetResetType(0), 0);
    TRAXOARM_SetResetDelay(0);

    ConnectTo("QUELT_SIM_RV32");
    EXPECT_TRUE(TRAXOARM_IsConnected());
    EXPECT_EQ(TRAXOARM_CORE_GetFound(), TRAXOARM_CORE_RV32);
    EXPECT_EQ(TRAXOARM_Connect(), 0); // already connected

    // The core clock, measured with work RAM of a halted core.
    EXPECT_EQ(TRAXOARM_MeasureCPUSpeedEx(0x20000000u, 1, 0), 32000000);
    EXPECT_LT(TRAXOARM_MeasureCPUSpeedEx(0x00000000u, 1, 0), 0); // flash is no work RAM

    struct SpeedCase {
        std::uint32_t set;
        std::uint16_t get;
    };
    // A speed of 0 reads back as 4000 and 90000 is limited to 50000. 0xFFFF is 65535, above that
    // limit, yet comes back unchanged, so it has to be recognised before the limit is applied.
    for (const SpeedCase c : {SpeedCase{4000, 4000}, SpeedCase{0, 4000}, SpeedCase{0xFFFF, 0xFFFF}, SpeedCase{90000, 50000}, SpeedCase{100, 100}}) {
        TRAXOARM_SetSpeed(c.set);
        EXPECT_EQ(TRAXOARM_GetSpeed(), c.get) << c.set;
    }

    for (int cap : {TRAXOARM_CAP_HW_BREAKPOINTS, TRAXOARM_CAP_SW_BREAKPOINTS, TRAXOARM_CAP_DATA_EVENTS,
             TRAXOARM_CAP_BG_MEM_ACCESS, TRAXOARM_CAP_FLASH_DOWNLOAD, TRAXOARM_CAP_MEM_ZONES, TRAXOARM_CAP_REGISTER_ACCESS})
        EXPECT_NE(TRAXOARM_EMU_HasCapEx(cap), 0) << cap;
    EXPECT_EQ(TRAXOARM_EMU_HasCapEx(TRAXOARM_CAP_SWO), 0);
    EXPECT_EQ(TRAXOARM_EMU_HasCapEx(999), 0);

    auto bma = reinterpret_cast<int (*)()>(TRAXO_GetpFunc(TRAXO_PFUNC_BG_MEM_ACCESS_LEVEL));
    auto order = reinterpret_cast<int (*)()>(TRAXO_GetpFunc(TRAXO_PFUNC_BYTE_ORDER));
    ASSERT_NE(bma, nullptr);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(bma(), 1);
    EXPECT_EQ(order(), 0);
    // Exec gives back the answer text, and an empty one means the command was accepted. The
    // pointer fetched earlier is called again on purpose: it must report the current level, not
    // the one at look-up.
    ASSERT_EQ(Exec("SimBMALevel=2"), "");
    EXPECT_EQ(bma(), 2);
    ASSERT_EQ(Exec("SimBMALevel=0"), "");
    EXPECT_EQ(bma(), 0);
    // The capability follows the level: it was present at level 1 and must be gone at level 0.
    EXPECT_EQ(TRAXOARM_EMU_HasCapEx(TRAXOARM_CAP_BG_MEM_ACCESS), 0);

    TRAXO_MEM_ZONE_INFO zones[4];
    ASSERT_EQ(TRAXO_GetMemZones(zones, 4), 2);
    EXPECT_STREQ(zones[0].sName, "Default");
    EXPECT_STREQ(zones[1].sName, "SystemBus");
    EXPECT_EQ(TRAXO_GetMemZones(zones, 1), 2); // count even when fewer fit
    EXPECT_EQ(TRAXO_GetMemZones(nullptr, 0), 2);
    // A null array is fine only with a count of 0, as a pure query for the number of zones.
    EXPECT_EQ(TRAXO_GetMemZones(nullptr, 2), -1);

    // The device cannot change under a connection.
    EXPECT_NE(Exec("device=QUELT_SIM_CM3"), "");
    // Naming the device already in use changes nothing, so it is accepted even while connected.
    EXPECT_EQ(Exec("device=QUELT_SIM_RV32"), "");

    // Closing clears injected settings: the level is back to 1 next time.
    TRAXOARM_Close();
    EXPECT_FALSE(TRAXOARM_IsConnected());
    ASSERT_EQ(TRAXOARM_Open(), nullptr);
    ASSERT_EQ(TRAXOARM_Connect(), 0);
    // The same pointer is used across the close and reopen, so it must stay valid after
    // TRAXOARM_Close().
    EXPECT_EQ(bma(), 1);
}

TEST_F(ProbeConnection, TextCommands)
{
    TRAXOARM_Close();
    // Accepted before open, as the probe list dialog sends them.
    for (const char* cmd : {"DisableAutoUpdateFW", "SuppressControlPanel", "SuppressBGThread", "SuppressEmuUSBDialog",
             "HideDeviceSelection=1", "SupplyPower=0", "SetVDXAddr 0x20000000", "SetVDXSearchRanges 0x20000000 0x1000",
             "ReadIntoTraceCache 0x00000100 0x40", "TraceSampleAdjust TD = 2000", "PortWidth=4",
             "TRACE_SetEnableTimestamps=1", "SelectTraceSource=3", "device=MK66FN2M0XXX18", "device = \"QUELT_SIM_CM4\"",
             "device=", "  simclearfaults  "})
        EXPECT_EQ(Exec(cmd), "") << cmd;

    struct Refused {
        const char* command;
        // Only a part of the answer is compared, so the wording around it can change without
        // breaking the test.
        const char* answerPart;
    };
    const Refused refused[] = {
        {"NoSuchCommand=1", "Unknown command"},
        {"", "Empty command"},
        {"device=NOT_A_DEVICE", "Unknown device \"NOT_A_DEVICE\""},
        {"SupplyPower=7", "Invalid value"},
        {"ScriptFile=/no/such/file.traxo", "Cannot open script file"},
        {"SimBMALevel=3", "0, 1 or 2"},
        {"SimDownloadError=-5", "-1 to -4"},
        {"SimNoAccess=0x20000000", "address and a size"},
        {"SimShortRead=abc", "Invalid byte count"},
        {"SimPowerCycle", "Not connected"},
        {"SimNoSuchThing", "Unknown command"},
    };
    for (const Refused& r : refused) {
        // Starts as "x" so that a command which returns -1 without writing an answer fails the
        // search for the expected text.
        char answer[128] = "x";
        EXPECT_EQ(TRAXOARM_ExecCommand(r.command, answer, sizeof answer), -1) << r.command;
        EXPECT_NE(std::strstr(answer, r.answerPart), nullptr) << r.command << ": " << answer;
    }
    // A short answer buffer gets a cut, terminated text; none at all is safe.
    char tiny[4] = "xxx";
    EXPECT_EQ(TRAXOARM_ExecCommand("NoSuchCommand", tiny, sizeof tiny), -1);
    EXPECT_EQ(std::strlen(tiny), 3u);
    EXPECT_EQ(TRAXOARM_ExecCommand("NoSuchCommand", nullptr, 0), -1);
    EXPECT_EQ(TRAXOARM_ExecCommand(nullptr, tiny, sizeof tiny), -1);

    // A script file that exists is accepted.
    ASSERT_TRUE(QDir().mkpath(qtest_support::dataHome()));
    const QString script = QDir(qtest_support::dataHome()).filePath(QStringLiteral("probe.traxo"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("// nothing\n");
    // Closed before the command runs, so that the content is on disk and the file is free to be
    // opened.
    f.close();
    EXPECT_EQ(Exec("ScriptFile=" + script.toStdString()), "");
}

namespace {

// The handlers are plain function pointers without a context argument, so what they collect has to
// live in globals. The text is copied into a string, as the pointer need not stay valid after the
// callback.
std::vector<std::string> g_logLines;
std::vector<std::string> g_errorLines;
void CollectLog(const char* text) { g_logLines.emplace_back(text); }
void CollectError(const char* text) { g_errorLines.emplace_back(text); }

} // namespace

TEST_F(ProbeConnection, OutputHandlersAndLogFile)
{
    TRAXOARM_Close();
    g_logLines.clear();
    g_errorLines.clear();
    TRAXOARM_EnableLog(&CollectLog);
    TRAXOARM_SetErrorOutHandler(&CollectError);
    // Warnings and errors share one collector, so the test does not depend on which of the two a
    // refused command is reported as.
    TRAXOARM_SetWarnOutHandler(&CollectError);
    ASSERT_TRUE(QDir().mkpath(qtest_support::dataHome()));
    const QString logPath = QDir(qtest_support::dataHome()).filePath(QStringLiteral("traxo.log"));
    // Removes the log of an earlier run, whose lines could otherwise satisfy the checks at the
    // end.
    QFile::remove(logPath);
    TRAXOARM_SetLogFile(logPath.toUtf8().constData());

    Exec("SupplyPower=1");
    Exec("Bogus");
    // All handlers and the log file are taken out before the first ASSERT, which leaves the test
    // at once on failure and would otherwise keep them installed for later tests.
    TRAXOARM_EnableLog(nullptr);
    TRAXOARM_SetErrorOutHandler(nullptr);
    TRAXOARM_SetWarnOutHandler(nullptr);
    TRAXOARM_SetLogFile(nullptr);

    ASSERT_FALSE(g_logLines.empty());
    // This is the last log line although "Bogus" ran afterwards: the refused command reaches the
    // error or warning handler and adds no log line after this one.
    EXPECT_NE(g_logLines.back().find("SupplyPower=1"), std::string::npos);
    ASSERT_FALSE(g_errorLines.empty());
    EXPECT_NE(g_errorLines.back().find("Bogus"), std::string::npos);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("SupplyPower=1"));
    // The file gets both kinds of output, so the refused command is found here as well as in the
    // handler's lines.
    EXPECT_TRUE(text.contains("Bogus"));
}
