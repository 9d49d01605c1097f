/*
 * Exercises the code that picks, loads, reconfigures and unloads the core support plug-in for a
 * core ID. The tests drive it through host functions such as SetupCorePlugin, LocateCorePlugin and
 * InitCorePlugin, then check the return code, the host's and the core module's state, and the
 * console lines caught by MessageCapture. Host settings, the loaded plug-in and the captured lines
 * are process-wide, so the fixture resets the host around each test, and loops clear the capture
 * between cases. Some tests load the real Arm and RISC-V plug-ins and skip when those are not
 * built; others use a test plug-in whose answers and description can be set.
 */
#include "tests/target/CoreModuleTestSupport.h"

#include "foundation/PluginLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace core_test;

namespace {

// The capture is a member, so it is installed before SetUp runs and removed after TearDown.
// Messages from both resets therefore land in it too, and a test that counts lines must clear it
// first.
class CorePluginHostTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHost(); }
    // Unloads whatever the test left loaded and drops its project path, folder and asker, which
    // would otherwise steer the next test's plug-in lookup.
    void TearDown() override { ResetHost(); }

    static QString ArmPlugin() { return qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"); }
    static QString RiscVPlugin() { return qtest_support::binDir() + QStringLiteral("/Core/libQuelt_RISCV.so"); }

    MessageCapture messages;
};

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body,
// ahead of the steps that need the file. In a helper it would leave just the helper and the test
// would carry on.
#define REQUIRE_FILE(path)                                                                      \
    if (!QFile::exists(path))                                                                   \
    GTEST_SKIP() << qPrintable(path) << " not built"

// The family is the top byte of the core ID: 14 << 24 | 0x0300FF gives 0x0E0300FF, which is
// kCortexM3, and 19 (0x13) is the family of kRv32. An empty file name in the table marks a family
// without a default plug-in.
TEST_F(CorePluginHostTest, CoreFamilySelectsThePluginFile)
{
    struct Case {
        U32 family;
        const char* file;
    } cases[] = {
        {3, "libQuelt_Arm.so"},   {6, "libQuelt_Arm.so"},   {12, "libQuelt_Arm.so"}, {14, "libQuelt_Arm.so"},
        {15, "libQuelt_Arm.so"},  {20, "libQuelt_Arm.so"},  {19, "libQuelt_RISCV.so"}, {0, ""},
        {4, ""},                  {5, ""},                  {13, ""},                {16, ""},
        {18, ""},                 {21, ""},                 {33, ""},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the isEmpty check below proves a failed selection clears the
        // output, not merely that it left it alone.
        QString path = QStringLiteral("stale");
        const int rc = SelectCorePluginFile((c.family << 24) | 0x0300FFu, &path);
        if (*c.file) {
            EXPECT_EQ(rc, 0) << c.family;
            EXPECT_EQ(path, qtest_support::binDir() + QStringLiteral("/Core/") + QLatin1String(c.file)) << c.family;
        } else {
            EXPECT_EQ(rc, -1) << c.family;
            EXPECT_TRUE(path.isEmpty()) << c.family;
        }
    }
}

// Both slash styles count as folder separators and case is ignored, so a path written on Windows
// can match a local one. The last pair shares its folder but not its file name and must differ.
TEST_F(CorePluginHostTest, SamePluginFileComparesFileNamesOnly)
{
    EXPECT_TRUE(IsSameCorePluginFile(QStringLiteral("/opt/a/libQuelt_Arm.so"),
                                     QStringLiteral("C:\\Other\\Folder\\LIBQUELT_ARM.SO")));
    EXPECT_TRUE(IsSameCorePluginFile(QStringLiteral("libQuelt_Arm.so"), QStringLiteral("/x/libquelt_arm.so")));
    EXPECT_FALSE(IsSameCorePluginFile(QStringLiteral("/opt/a/libQuelt_Arm.so"),
                                      QStringLiteral("/opt/a/libQuelt_RISCV.so")));
}

TEST_F(CorePluginHostTest, LoadsArmForCortexMAndRiscVForFamily19)
{
    REQUIRE_FILE(ArmPlugin());
    REQUIRE_FILE(RiscVPlugin());
    ASSERT_EQ(SetupCorePlugin(kCortexM3), 0);
    EXPECT_TRUE(IsCorePluginLoaded());
    EXPECT_TRUE(Core::IsInitialized());
    EXPECT_EQ(GetCurrentCoreId(), kCortexM3);
    EXPECT_TRUE(GetCurrentCorePluginPath().endsWith(QStringLiteral("/libQuelt_Arm.so")));
    EXPECT_EQ(Core::GetStaticInfo().InstAlignment, 2u);

    // Another plug-in file: the Arm one goes, the RISC-V one is loaded.
    const U32 loads = GetCorePluginLoadCount();
    // The load count is compared with the value taken just before, since it is not reset between
    // tests. One more load shows that the plug-in was really exchanged and not reconfigured in
    // place.
    ASSERT_EQ(SetupCorePlugin(kRv32), 0);
    EXPECT_EQ(GetCorePluginLoadCount(), loads + 1);
    EXPECT_TRUE(GetCurrentCorePluginPath().endsWith(QStringLiteral("/libQuelt_RISCV.so")));
    EXPECT_EQ(Core::GetConfig().CoreId, kRv32);

    // Unloading must clear both sides: the host's own record with its core ID, and the core
    // module's link to the plug-in.
    EXPECT_EQ(DeinitCorePlugin(), 0);
    EXPECT_FALSE(IsCorePluginLoaded());
    EXPECT_FALSE(Core::IsPluginLoaded());
    EXPECT_EQ(GetCurrentCoreId(), 0u);
}

// Two different failures. 0x04000001 and 0x21000001 carry families 4 and 33, which have no default
// plug-in, while 0 and 0x80000000 are turned down as unknown devices with another text.
TEST_F(CorePluginHostTest, UnknownCoresGiveTheProjectWarnings)
{
    struct Case {
        U32 coreId;
        const char* text;
    } cases[] = {
        {0x04000001u, "Project Warning: target core support plugin not specified and could not determine default."},
        {0x21000001u, "Project Warning: target core support plugin not specified and could not determine default."},
        {0, "Project Warning: unknown target device specified."},
        {0x80000000u, "Project Warning: unknown target device specified."},
    };
    for (const Case& c : cases) {
        // Neighbouring cases expect the same text, so without this a line left by the previous
        // case would satisfy the check.
        MessageCapture::Clear();
        EXPECT_EQ(SetupCorePlugin(c.coreId), -1) << c.coreId;
        EXPECT_TRUE(MessageCapture::Has(QLatin1String(c.text))) << c.coreId << " " << qPrintable(
            MessageCapture::Taken().join(QLatin1Char('|')));
        EXPECT_FALSE(IsCorePluginLoaded());
    }
}

// Locating and loading fail separately: LocateCorePlugin still succeeds with a path that does not
// exist, and it is SetupCorePlugin that returns -1 and reports it.
TEST_F(CorePluginHostTest, MissingDefaultFileIsReportedWhenNotInteractive)
{
    SetCorePluginFolder(QStringLiteral("/nonexistent/quelt"));
    QString path;
    // Without the dialog the default path is taken even though it is missing.
    ASSERT_EQ(LocateCorePlugin(kCortexM3, &path), 0);
    EXPECT_EQ(path, QStringLiteral("/nonexistent/quelt/libQuelt_Arm.so"));
    EXPECT_EQ(SetupCorePlugin(kCortexM3), -1);
    EXPECT_TRUE(MessageCapture::Has(
        QStringLiteral("Project Warning: target core support plugin not found at /nonexistent/quelt/libQuelt_Arm.so")));
}

// Globals, because RecordingAsker is a free function with no object to keep its state in. They
// outlive a test, so a test using them has to set g_asked and g_answer itself.
QString g_askedTitle, g_askedText, g_askedIcon, g_answer;
int g_asked = 0;

QString RecordingAsker(const QString& title, const QString& text, const QString& icon)
{
    ++g_asked;
    g_askedTitle = title;
    g_askedText = text;
    g_askedIcon = icon;
    return g_answer;
}

// The first round has the asker return an empty string, which counts as no choice: the result is
// -1 and the path is cleared. The second returns a real file, which is loaded and stored as the
// project's path.
TEST_F(CorePluginHostTest, InteractiveLocationAsksAndRemembersTheChoice)
{
    REQUIRE_FILE(ArmPlugin());
    // This folder is deleted when the test body ends, before TearDown unloads the plug-in. That
    // works on Linux, where a mapped library stays usable after its file is removed.
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("libQuelt_Arm.so"));
    ASSERT_TRUE(QFile::copy(ArmPlugin(), copy));
    SetCorePluginFolder(QStringLiteral("/nonexistent/quelt"));
    SetCorePluginInteractive(true);
    SetCorePluginLocationAsker(&RecordingAsker);

    g_asked = 0;
    g_answer.clear();
    QString path = QStringLiteral("stale");
    EXPECT_EQ(LocateCorePlugin(kCortexM3, &path), -1);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(g_askedTitle, QStringLiteral("Project Warning"));
    EXPECT_EQ(g_askedIcon, QStringLiteral("exclamation.png"));
    EXPECT_EQ(g_askedText, QStringLiteral("Quelt could not locate the target core support plugin for the selected "
                                          "device.\nPlease specify the file location manually."));

    g_answer = copy;
    ASSERT_EQ(SetupCorePlugin(kCortexM3), 0);
    EXPECT_EQ(GetCurrentCorePluginPath(), copy);
    EXPECT_EQ(GetProjectCorePluginPath(), copy);
    // The next setup takes the stored choice without asking again.
    EXPECT_EQ(SetupCorePlugin(kCortexM4), 2);
    EXPECT_EQ(g_asked, 2);

    // A chosen file that is not the default for the core is dropped when
    // the device changes.
    EXPECT_EQ(GetCorePluginPath(kRv32, &path), -1);
    EXPECT_TRUE(GetProjectCorePluginPath().isEmpty());
}

TEST_F(CorePluginHostTest, SamePluginFileReconfiguresWithoutReloading)
{
    REQUIRE_FILE(ArmPlugin());
    ASSERT_EQ(SetupCorePlugin(kCortexM3), 0);
    const U32 loads = GetCorePluginLoadCount();
    const U32 m3Registers = Core::GetStaticInfo().RegCount;

    EXPECT_EQ(SetupCorePlugin(kCortexM4), 2);
    EXPECT_EQ(GetCorePluginLoadCount(), loads);
    EXPECT_EQ(GetCurrentCoreId(), kCortexM4);
    EXPECT_EQ(Core::GetConfig().CoreId, kCortexM4);
    // The Cortex-M4 description has the floating-point registers; their
    // register map entries follow the new description.
    const U32 m4Registers = Core::GetStaticInfo().RegCount;
    EXPECT_GT(m4Registers, m3Registers);
    // The Cortex-M4 count is the larger one, so its last index lies beyond the Cortex-M3
    // registers. A map left over from the first setup would have no entry for it.
    EXPECT_GE(Core::GetProbeRegIndex(m4Registers - 1), 0);

    // A project path in another folder with the same file name counts as
    // the same plug-in.
    QTemporaryDir elsewhere;
    // Differs from the loaded file in folder and in case. The unchanged load count below shows
    // that the loaded library was kept and this copy not loaded in its place.
    const QString copy = elsewhere.filePath(QStringLiteral("LIBQUELT_ARM.SO"));
    ASSERT_TRUE(QFile::copy(ArmPlugin(), copy));
    SetProjectCorePluginPath(copy);
    EXPECT_EQ(SetupCorePlugin(kCortexM3), 2);
    EXPECT_EQ(GetCorePluginLoadCount(), loads);
}

// SetAnswers takes the init answer first and the reconfigure answer second. With 1 the plug-in is
// kept and SetupCorePlugin returns 1; with 7 it is initialised again, so the result is 0 and the
// init count rises by one. ReconfigureCorePlugin called directly passes the 7 through, and gives
// -1 once nothing is loaded.
TEST_F(CorePluginHostTest, ReconfigureAnswersDecideBetweenKeepingAndReloading)
{
    TestPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << qPrintable(plugin.path);
    plugin.SetInfo(nullptr);
    plugin.SetAnswers(0, 1, 2);
    SetProjectCorePluginPath(plugin.path);
    ASSERT_EQ(SetupCorePlugin(kCortexM3), 0);
    const int inits = plugin.InitCalls();

    EXPECT_EQ(SetupCorePlugin(kCortexM4), 1);
    EXPECT_EQ(plugin.InitCalls(), inits);

    // Any other answer falls back to a fresh load.
    plugin.SetAnswers(0, 7, 2);
    EXPECT_EQ(SetupCorePlugin(kCortexM3), 0);
    EXPECT_EQ(plugin.InitCalls(), inits + 1);
    EXPECT_EQ(ReconfigureCorePlugin(), 7);

    DeinitCorePlugin();
    EXPECT_EQ(ReconfigureCorePlugin(), -1);
}

// The missing export is reported twice, once for the failed function lookup and once by the host
// as an invalid plug-in. The library log callback must be back to its earlier value even on this
// failing path.
TEST_F(CorePluginHostTest, PluginWithoutItsNameExportIsRejected)
{
    const QString path = TestPluginPath("Core_NoName");
    REQUIRE_FILE(path);
    const LibraryLogCallback before = GetLibraryLogCallback();
    SetProjectCorePluginPath(path);
    EXPECT_EQ(SetupCorePlugin(kCortexM3), -1);
    EXPECT_TRUE(MessageCapture::Has(QStringLiteral("DLL function CORE_PLUGIN_GetName(...) not found !")));
    EXPECT_TRUE(MessageCapture::Has(
        QStringLiteral("invalid target core support plugin: required function 'CORE_PLUGIN_GetName' not found.")));
    EXPECT_FALSE(IsCorePluginLoaded());
    EXPECT_FALSE(Core::IsPluginLoaded());
    EXPECT_FALSE(Core::IsInitialized());
    EXPECT_EQ(GetLibraryLogCallback(), before);
}

TEST_F(CorePluginHostTest, LibraryThatCannotBeLoadedIsReported)
{
    QTemporaryDir dir;
    const QString bogus = dir.filePath(QStringLiteral("libQuelt_Arm.so"));
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists, so the lookup succeeds and the failure comes from the loader itself.
    // Closing it first makes sure the text is on disk before the load.
    f.write("not a library");
    f.close();
    SetProjectCorePluginPath(bogus);
    EXPECT_EQ(SetupCorePlugin(kCortexM3), -1);
    EXPECT_TRUE(MessageCapture::Has(QStringLiteral("Failed to load library at ") + bogus));
    EXPECT_FALSE(Core::IsPluginLoaded());
}

TEST_F(CorePluginHostTest, InconsistentStaticInfoIsRefusedAndThePluginUnloaded)
{
    TestPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << qPrintable(plugin.path);
    // Init itself answers 0 here, so a refusal below can come only from the check of the
    // description.
    plugin.SetAnswers(0, 0, 2);
    using Edit = void (*)(CoreStaticInfo&);
    // Each edit is applied to a fresh default description, so one case cannot affect the next.
    // Sizes are in bytes: 16 means 128 bits, over the 64-bit limit. Register indexes run from 0 to
    // RegCount - 1, so setting one to RegCount tests the first value out of range.
    struct Case {
        Edit edit;
        const char* text;
    } cases[] = {
        {[](CoreStaticInfo& i) { i.MinInstLength = 2, i.MaxInstLength = 1; }, "invalid minimum instruction length."},
        {[](CoreStaticInfo& i) { i.MinInstLength = 0; }, "invalid minimum instruction length."},
        {[](CoreStaticInfo& i) { i.MaxMnemonicLength = 0; }, "invalid maximum mnemonic length"},
        {[](CoreStaticInfo& i) { i.InstAlignment = 0; }, "invalid instruction alignment"},
        {[](CoreStaticInfo& i) { i.RegCount = 0; }, "invalid register count"},
        {[](CoreStaticInfo& i) { i.RegSize = 0; }, "invalid register size"},
        {[](CoreStaticInfo& i) { i.RegSize = 16; }, "Warning: register sizes > 64 bit are not yet supported"},
        {[](CoreStaticInfo& i) { i.SPRegSize = 16; },
         "Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility."},
        {[](CoreStaticInfo& i) { i.PCRegSize = 16; },
         "Warning: PC register is larger than 64 bit. This is not yet supported"},
        {[](CoreStaticInfo& i) { i.SPRegIndex = i.RegCount; }, "invalid SP register index"},
        {[](CoreStaticInfo& i) { i.PCRegIndex = i.RegCount; }, "invalid PC register index"},
        {[](CoreStaticInfo& i) { i.MaxUnwindRegIndex = i.RegCount; }, "invalid maximum unwindable register index"},
        // The first failing check in the order wins.
        {[](CoreStaticInfo& i) { i.MinInstLength = 0, i.RegCount = 0; }, "invalid minimum instruction length."},
        {[](CoreStaticInfo& i) { i.RegCount = 0, i.InstAlignment = 0; }, "invalid instruction alignment"},
    };
    for (const Case& c : cases) {
        CoreStaticInfo info = plugin.DefaultInfo();
        c.edit(info);
        plugin.SetInfo(&info);
        MessageCapture::Clear();
        // Passes a ready configuration straight to InitCorePlugin, so neither the project path nor
        // the default folder plays a part.
        EXPECT_EQ(InitCorePlugin(ConfigFor(kCortexM3, plugin.path)), -1) << c.text;
        // Exactly one line, because checking stops at the first failure. The cases with two bad
        // fields depend on this to show the order.
        EXPECT_EQ(MessageCapture::Taken().size(), 1) << c.text;
        EXPECT_TRUE(MessageCapture::Has(QLatin1String(c.text)))
            << c.text << ": " << qPrintable(MessageCapture::Taken().join(QLatin1Char('|')));
        EXPECT_FALSE(Core::IsInitialized()) << c.text;
        EXPECT_FALSE(Core::IsPluginLoaded()) << c.text;
        EXPECT_FALSE(IsCorePluginLoaded()) << c.text;
        // After a refusal the core module reports alignment 2 and maximum length 1, not the
        // rejected values; the case that sets InstAlignment to 0 shows the difference.
        EXPECT_EQ(Core::GetStaticInfo().InstAlignment, 2u);
        EXPECT_EQ(Core::GetStaticInfo().MaxInstLength, 1u);
    }
    // Null withdraws the edited description. The same plug-in then loads, which shows that the
    // refusals left nothing behind that blocks a later init.
    plugin.SetInfo(nullptr);
    EXPECT_EQ(InitCorePlugin(ConfigFor(kCortexM3, plugin.path)), 0);
    EXPECT_TRUE(IsCorePluginLoaded());
}

// The plug-in's own init result, 5, appears in the message, while the caller of InitCorePlugin
// just gets -1.
TEST_F(CorePluginHostTest, FailingInitIsReportedWithItsCode)
{
    TestPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    plugin.SetInfo(nullptr);
    plugin.SetAnswers(5, 0, 2);
    EXPECT_EQ(InitCorePlugin(ConfigFor(kCortexM3, plugin.path)), -1);
    EXPECT_TRUE(MessageCapture::Has(QStringLiteral(
        "Target core support plugin initialization failed: plugin API function 'Init' returned error code 5")));
    EXPECT_FALSE(Core::IsPluginLoaded());
    plugin.SetAnswers(0, 0, 2);
}

TEST_F(CorePluginHostTest, HostCallbacksRefuseBadRequests)
{
    // A marker value: if it is still 0xAA afterwards, the refused read did not touch the caller's
    // buffer.
    U8 byte = 0xAA;
    EXPECT_EQ(CoreHostReadMem(0x100, 0, &byte), -1);
    EXPECT_EQ(byte, 0xAA);
    EXPECT_TRUE(MessageCapture::Has(QStringLiteral("invalid target memory read request of size 0")));
    EXPECT_EQ(GetCorePluginHostApi()->ReadMem, &CoreHostReadMem);
    EXPECT_EQ(GetCorePluginHostApi()->ReadProgramBytes, &Core::ReadProgramBytes);

    MessageCapture::Clear();
    // 7 is not an accepted log level, so the call fails and writes no line; the exact list
    // compared below would otherwise hold a third entry.
    EXPECT_EQ(CoreHostLogMessage("from the plug-in", 7), -1);
    EXPECT_EQ(CoreHostLogMessage("plug-in error", CORE_LOG_ERROR), 0);
    EXPECT_EQ(CoreHostLogMessage("plug-in info", CORE_LOG_INFO), 0);
    // Warnings go only to a log file, and these tests have none.
    EXPECT_EQ(CoreHostLogMessage("plug-in warning", CORE_LOG_WARNING), 0);
    // Unlike MessageCapture::Has, this comparison is case-sensitive, so it expects the capital
    // first letter that the log puts in. It also fixes the order of the lines.
    EXPECT_EQ(MessageCapture::Taken(), QStringList({QStringLiteral("Plug-in error"), QStringLiteral("Plug-in info")}));

    // No call stack and no disassembly script yet: nothing handles these.
    const U32 frame = 1;
    U64 value = 0;
    EXPECT_EQ(CoreHostReadFrameReg(&frame, 0, 0, &value), -1);
    char text[16];
    EXPECT_EQ(CoreHostPrintInstAsm(0, 2, 1, 1, text, sizeof text), -1);
    INST_INFO info{};
    EXPECT_EQ(CoreHostGetInstInfo(0, 2, 1, 1, &info), -1);
    CoreRegTable* frames = nullptr;
    EXPECT_EQ(CoreHostGetRegTables(&frames), -1);
}

} // namespace
