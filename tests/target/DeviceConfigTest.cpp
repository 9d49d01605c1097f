// The device's probe settings: the settings XML, the configuration
// parameters, the device facts of the probe library's table and the small
// formatting and byte-order helpers.
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace target_test;

namespace {

// Loads the probe library for its device table but works without a connection: the tests change
// settings on the device and read them back as fields or as the settings text.
class DeviceConfig : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        DeviceFixture::SetUp();
    }

    // Configuration runs on the device thread; holding its lock keeps the
    // thread out while the test calls the operation itself.
    template <typename F>
    auto OnDevice(F f)
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        return f();
    }

    // Messages wait in the queue until a drain, so a listener that joins only now still gets those
    // raised earlier in the test. Draining uses them up; a second call would return just what came
    // since.
    std::vector<std::string> Messages()
    {
        RecordingListener listener("L", nullptr);
        DrainAll();
        return listener.messages;
    }
};

std::string Text(const QByteArray& text)
{
    return text.toStdString();
}

// xmllint's verdict on the text; the empty string when it is well formed.
std::string XmlLintErrors(const QString& xmllint, const QByteArray& text)
{
    // The directory is removed with everything in it when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.xml");
    QFile file(path);
    // A short write counts as a failure as well, so that xmllint does not judge a truncated text.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return "cannot write " + path.toStdString();
    // QFile buffers its output. Without the close, the separate xmllint process could find the
    // file incomplete.
    file.close();
    // Starting at -1 makes a run that sets no exit code count as an error.
    int exitCode = -1;
    const QString out = qtest_support::runTool(xmllint, {"--noout", path}, &exitCode);
    return exitCode == 0 ? std::string() : "exit " + std::to_string(exitCode) + ": " + out.toStdString();
}

} // namespace

TEST_F(DeviceConfig, DefaultSettingsTextIsWellFormedAndHoldsTheDefaults)
{
    QUELT_REQUIRE_TOOL(xmllint, "xmllint");
    const QByteArray text = device->GetTraxoSettingsText();
    EXPECT_EQ(XmlLintErrors(xmllint, text), "") << Text(text);
    const std::string t = Text(text);
    // Numbers are written in hex, while the speed is a word: it reads Automatic because
    // UseMaxSpeed is 1 by default.
    for (const char* leaf : {"<ConnectMode>0x1</ConnectMode>", "<USBSerialNo>0x0</USBSerialNo>",
                             "<HostName>192.168.0.1</HostName>", "<Speed>Automatic</Speed>",
                             "<UseMaxSpeed>0x1</UseMaxSpeed>", "<UseAdaptive>0x0</UseAdaptive>"})
        EXPECT_NE(t.find(leaf), std::string::npos) << leaf << "\n" << t;
    // Compares positions in the text, which fixes the order of the three sections.
    EXPECT_LT(t.find("<HostInterface>"), t.find("<TargetDevice>"));
    EXPECT_LT(t.find("<TargetDevice>"), t.find("<TargetInterface>"));
}

// Writes each name into the settings text, then reads that text back into the device and expects
// the name without the quotes that the text may put around it.
TEST_F(DeviceConfig, DeviceNamesSurviveTheSettingsText)
{
    QUELT_REQUIRE_TOOL(xmllint, "xmllint");
    struct Case {
        const char* name;
        const char* stored;   // after a write and a read
        const char* leaf;     // as it stands in the text
    };
    // A name with a blank is written in quotes, so R&D board becomes "R&amp;D board". A name that
    // arrives quoted is stored without the quotes. a<b has no blank, so only its < is escaped.
    const Case cases[] = {
        {"my device", "my device", "<DeviceName>\"my device\"</DeviceName>"},
        {"\"quoted name\"", "quoted name", "<DeviceName>\"quoted name\"</DeviceName>"},
        {"a<b", "a<b", "<DeviceName>a&lt;b</DeviceName>"},
        {"R&D board", "R&D board", "<DeviceName>\"R&amp;D board\"</DeviceName>"},
        {"x>y & 'z'", "x>y & 'z'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_DEVICE_NAME, c.name); }), 0);
        const QByteArray text = device->GetTraxoSettingsText();
        EXPECT_EQ(XmlLintErrors(xmllint, text), "") << Text(text);
        // Quotes are legal inside element text and are written as they are.
        EXPECT_EQ(Text(text).find("&quot;"), std::string::npos);
        // The case without a leaf checks the round trip alone and leaves the spelling in the text
        // open.
        if (c.leaf) {
            EXPECT_NE(Text(text).find(c.leaf), std::string::npos) << Text(text);
        }

        // With another name in place, the stored name can come only from the Configure that
        // follows.
        ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_DEVICE_NAME, "other"); }), 0);
        ASSERT_EQ(OnDevice([&] { return device->Configure(text.constData()); }), 0);
        EXPECT_STREQ(device->GetSettings().DeviceName, c.stored);
        // The library's device table has no entry for these names, which leaves the index at -1.
        EXPECT_EQ(device->GetSettings().DeviceIndex, -1);
    }
}

TEST_F(DeviceConfig, ConfigureReadsEveryLeafAndFillsMissingOnesWithDefaults)
{
    // Leaves come in hex, like 0x2, and in decimal, like 123, and both have to be understood.
    // DeviceName and others are absent on purpose.
    const char* text = "<TraxoSettings><HostInterface><ConnectMode>0x2</ConnectMode>"
                       "<HostName>probe.local</HostName><USBSerialNo>123</USBSerialNo></HostInterface>"
                       "<TargetInterface><TargetIF>0x1</TargetIF><IRPre>4</IRPre><Speed>4000</Speed>"
                       "<UseMaxSpeed>0x0</UseMaxSpeed></TargetInterface></TraxoSettings>";
    ASSERT_EQ(OnDevice([&] { return device->Configure(text); }), 0);
    const DEVICE_SETTINGS s = device->GetSettings();
    EXPECT_EQ(s.HostIF, 2);
    EXPECT_EQ(s.USBSerialNo, 123);
    // A serial number in the text does not by itself turn its use on; UseSerialNo has no leaf here
    // and stays 0.
    EXPECT_EQ(s.UseSerialNo, 0);
    EXPECT_STREQ(s.HostName, "probe.local");
    EXPECT_EQ(s.TargetIF, 1);
    EXPECT_EQ(s.IRPre, 4);
    // The leaf counts in thousands and the field in units: 4000 is read as 4000000 and written as
    // 4000 again.
    EXPECT_EQ(s.Speed, 4000000);
    EXPECT_EQ(s.UseMaxSpeed, 0);
    EXPECT_STREQ(s.DeviceName, "");
    EXPECT_NE(Text(device->GetTraxoSettingsText()).find("<Speed>4000</Speed>"), std::string::npos);

    // Not XML at all: every leaf takes its default.
    ASSERT_EQ(OnDevice([&] { return device->Configure("not <xml"); }), 0);
    // The text before this one had set 2, so 1 shows that the default replaced it instead of the
    // old value staying.
    EXPECT_EQ(device->GetSettings().HostIF, 1);
    EXPECT_EQ(device->GetSettings().TargetIF, 1);
    EXPECT_STREQ(device->GetSettings().HostName, "192.168.0.1");
    // A null text is no error either; the call answers 0 as it does for text that is not XML.
    EXPECT_EQ(OnDevice([&] { return device->Configure(nullptr); }), 0);
}

TEST_F(DeviceConfig, IntegerParametersAndTheirLeaves)
{
    struct Case {
        DEV_CONFIG_PARAMS id;
        I64 value;
        const char* leaf;
    };
    // Negative numbers are written as 64-bit hex, so -1 becomes sixteen Fs. The speed leaf depends
    // on three parameters: 4000000 gives 4000, 0 gives Automatic, and the adaptive and maximum
    // speed flags put a word in place of the number.
    const Case cases[] = {
        {DCP_CORE_INDEX, 0x2A, "<CoreIndex>0x2A</CoreIndex>"},
        {DCP_CORE_INDEX, -1, "<CoreIndex>0xFFFFFFFFFFFFFFFF</CoreIndex>"},
        {DCP_TIF_SPEED, 4000000, "<Speed>4000</Speed>"},
        {DCP_TIF_SPEED, 0, "<Speed>Automatic</Speed>"},
        {DCP_USE_ADAPTIVE, 1, "<Speed>Adaptive</Speed>"},
        {DCP_USE_MAX_SPEED, 1, "<Speed>Automatic</Speed>"},
        {DCP_MULTIPLE_TARGETS, 1, "<MultipleTargets>0x1</MultipleTargets>"},
    };
    // The cases share one device, so settings carry over. UseMaxSpeed, for one, has to bring the
    // leaf back from Adaptive to Automatic.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(c.id, c.value); }), 0);
        EXPECT_NE(Text(device->GetTraxoSettingsText()).find(c.leaf), std::string::npos)
            << Text(device->GetTraxoSettingsText());
    }
    // The cast picks the integer overload. A bare 0 would fit the const char* overload equally
    // well, and the call would be ambiguous.
    ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_TIF_SPEED, I64(0)); }), 0);
    // A speed of 0 means automatic, which goes with the maximum speed flag on and the adaptive
    // flag off.
    EXPECT_EQ(device->GetSettings().UseMaxSpeed, 1);
    EXPECT_EQ(device->GetSettings().UseAdaptive, 0);
    // The address needs 33 bits; cut to 32 it would come back as 0x23456789.
    ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_BREAK_ADDR, I64(0x123456789)); }), 0);
    EXPECT_EQ(device->GetSettings().BreakAddress, 0x123456789u);
}

// Three calls are refused with -1 and a message each: an unknown ID, a null text, and a text for a
// parameter that takes a number.
TEST_F(DeviceConfig, UnknownParametersAndNullTextsAreRefused)
{
    const std::string before = Text(device->GetTraxoSettingsText());
    EXPECT_EQ(OnDevice([&] { return device->SetConfigParam(DEV_CONFIG_PARAMS(23), I64(5)); }), -1);
    EXPECT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_CORE_INDEX, static_cast<const char*>(nullptr)); }),
              -1);
    EXPECT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_CORE_INDEX, "7"); }), -1);
    // Fetched once for all three refusals, since the drain hands each message out a single time.
    const auto messages = Messages();
    EXPECT_TRUE(Contains(messages, "Unknown configuration parameter with ID 23"));
    EXPECT_TRUE(Contains(messages, "Invalid configuration parameter string value"));
    // The text "7" was meant for DCP_CORE_INDEX, and the refusal names that parameter by its
    // number, 1.
    EXPECT_TRUE(Contains(messages, "Unknown configuration parameter with ID 1"));
    // Comparing the whole text shows a change in any leaf, not just in the parameters tried.
    EXPECT_EQ(Text(device->GetTraxoSettingsText()), before);
}

TEST_F(DeviceConfig, ParametersTravelAsJobs)
{
    // Sorts the answers into separate lists, so the test sees which callback a parameter came back
    // through and with what value.
    struct Listener : RecordingListener {
        using RecordingListener::RecordingListener;
        std::vector<std::pair<int, I64>> done, failed;
        void OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS id, I64 value) override { done.emplace_back(id, value); }
        void OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS id, I64 value) override
        {
            failed.emplace_back(id, value);
        }
        std::vector<std::string> strDone;
        void OnDeviceSetConfigParamStrDone(DEV_CONFIG_PARAMS, const char* text) override { strDone.emplace_back(text); }
    } listener("L", nullptr);
    ASSERT_EQ(device->SetConfigParamAsync(DCP_IR_PRE, 3), 0);
    // Posting succeeds even for an ID that the device does not know. The refusal comes later,
    // through the failed callback.
    ASSERT_EQ(device->SetConfigParamAsync(DEV_CONFIG_PARAMS(99), 1), 0);
    ASSERT_EQ(device->SetConfigParamStringAsync(DCP_SCRIPT_FILE, "/tmp/probe.script"), 0);
    // The sum lets an integer answer on the wrong list end the wait too; the comparisons below
    // then show it.
    ASSERT_TRUE(DrainUntil([&] { return listener.done.size() + listener.failed.size() + listener.strDone.size() >= 3; }));
    EXPECT_EQ(listener.done, (std::vector<std::pair<int, I64>>{{DCP_IR_PRE, 3}}));
    EXPECT_EQ(listener.failed, (std::vector<std::pair<int, I64>>{{99, 1}}));
    EXPECT_EQ(listener.strDone, std::vector<std::string>{"/tmp/probe.script"});
    EXPECT_STREQ(device->GetSettings().ScriptFile, "/tmp/probe.script");
}

TEST(DeviceConfigText, LibraryVersionText)
{
    // The number splits into major, minor and revision: 62006 is 6, 20 and 6, and the sixth letter
    // makes it 6.20f. Revision 0 adds no letter, and 26 in 123426 gives z.
    const std::pair<U32, const char*> cases[] = {
        {62006, "6.20f"}, {61000, "6.10"}, {60902, "6.09b"}, {70000, "7.00"}, {0, "0.00"}, {123426, "12.34z"},
    };
    for (const auto& [version, text] : cases)
        EXPECT_EQ(CDevice::TraxoLibVersionText(version).toStdString(), text) << version;
}

TEST(DeviceConfigText, ProbeCommandNames)
{
    EXPECT_STREQ(GetTraxoCmdName(0), "SetVDXAddr");
    EXPECT_STREQ(GetTraxoCmdName(7), "ScriptFile");
    EXPECT_STREQ(GetTraxoCmdName(8), "device");
    EXPECT_STREQ(GetTraxoCmdName(9), "HideDeviceSelection");
    EXPECT_STREQ(GetTraxoCmdName(10), "SupplyPower");
    // Past either end of the names the answer is an empty string and not null, which EXPECT_STREQ
    // tells apart.
    EXPECT_STREQ(GetTraxoCmdName(11), "");
    EXPECT_STREQ(GetTraxoCmdName(-1), "");
}

TEST_F(DeviceConfig, ByteOrderFollowsTheSettingWhileDisconnected)
{
    U32 value = 0x11223344;
    U16 second = 0xAABB;
    // With the default order nothing is swapped, and the null second pointer is passed over.
    device->ConvertToTargetOrder(4, &value, nullptr);
    EXPECT_EQ(value, 0x11223344u);
    ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_ENDIAN, I64(1)); }), 0);
    EXPECT_EQ(device->GetDataEndian(), 1);
    EXPECT_EQ(device->GetSecondEndian(), 1);
    // The setting now reverses the four bytes, 11 22 33 44 to 44 33 22 11, although no target is
    // connected.
    device->ConvertToTargetOrder(4, &value, nullptr);
    EXPECT_EQ(value, 0x44332211u);
    device->ConvertToTargetOrder(2, nullptr, &second);
    EXPECT_EQ(second, 0xBBAA);
}

// Selecting a device by a name in the library's table fills in core, family and memory areas
// without a connection, and an unknown name empties them again.
TEST_F(DeviceConfig, KnownDeviceFillsTheDeviceFacts)
{
    if (!IsTraxoApiLoaded())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM4"); }), 0);
    // A name found in the table gets an index from 0 up; -1, as at the end of the test, means not
    // found.
    EXPECT_GE(device->GetSettings().DeviceIndex, 0);
    EXPECT_STREQ(device->GetSettings().DeviceName, "QUELT_SIM_CM4");
    EXPECT_EQ(device->GetCoreId(), TRAXOARM_CORE_CORTEX_M4);
    EXPECT_EQ(device->GetCoreFamily(), TRAXOARM_CORE_FAMILY_CORTEX_M);
    EXPECT_FALSE(device->GetCoreName().isEmpty());
    EXPECT_FALSE(device->GetFlashAreas().empty());
    EXPECT_FALSE(device->GetRamAreas().empty());
    // Areas stand in one flat list with two entries each, so its length has to be even.
    EXPECT_EQ(device->GetFlashAreas().size() % 2, 0u);

    U32 core = 0;
    EXPECT_EQ(GetDeviceInfo("QUELT_SIM_RV32", &core), 0);
    EXPECT_EQ(core, TRAXOARM_CORE_RV32);
    EXPECT_EQ(GetDeviceInfo(nullptr, &core), -1);

    // Builds the list that GetSupportedCores reads, so it has to come first.
    OnDevice([&] { device->UpdateSupportedCoresList(); return 0; });
    const std::vector<U32> cores = device->GetSupportedCores();
    EXPECT_NE(std::find(cores.begin(), cores.end(), TRAXOARM_CORE_CORTEX_M3), cores.end());
    EXPECT_NE(std::find(cores.begin(), cores.end(), TRAXOARM_CORE_RV32), cores.end());

    // An unknown name clears the facts again.
    ASSERT_EQ(OnDevice([&] { return device->SetConfigParam(DCP_DEVICE_NAME, "NO_SUCH_DEVICE"); }), 0);
    EXPECT_EQ(device->GetSettings().DeviceIndex, -1);
    EXPECT_EQ(device->GetCoreId(), 0u);
    // All bits set means that no work RAM address is known, since 0 could be a real address.
    EXPECT_EQ(device->GetWorkRAMAddr(), ~U64(0));
}
