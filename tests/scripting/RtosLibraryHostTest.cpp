// The RTOS plug-in library host with libraries built for the test: a whole
// one, and one each without PLUGIN_GetName, with a refused name and with a
// refused entry point table. The test keeps each library open through a
// handle of its own (the system's, not a QLibrary, whose instances share
// one load count), so that the library's call counters survive the host
// letting it go.
#include "foundation/MessageLog.h"
#include "views/rtos/CRTOSWindow.h"
#include "scripting/OsPluginHost.h"
#include "tests/support/TestSupport.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct FakeCalls {
    int getName, getVersion, setApi, getApi, onInit, onDebugStart, onDebugEnd, onUpdate, getTaskRegs,
        getTaskRegsV2;
    const DebuggerApi* api;
};

QString FakeLibraryPath(const QString& variant)
{
    return qtest_support::testBinDir() + QStringLiteral("/rtos/FakeRtos") + variant + QStringLiteral(".so");
}

class RtosLibraryHost : public ::testing::Test {
protected:
    void TearDown() override
    {
        UnloadAllOsPlugins();
        Release();
    }

    void Release()
    {
        if (handle)
            dlclose(handle);
        handle = nullptr;
    }

    // Loads the variant through the test's own handle; its counters.
    FakeCalls* Hold(const QString& variant)
    {
        handle = dlopen(FakeLibraryPath(variant).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        auto* calls = static_cast<FakeCalls*>(dlsym(handle, "fake_calls"));
        if (calls)
            std::memset(calls, 0, sizeof *calls);
        return calls;
    }

    void* handle = nullptr;
};

TEST_F(RtosLibraryHost, EachBrokenLibraryGivesItsMessageAndIsNeverCalledAgain)
{
    struct Case {
        const char* variant;
        const char* message;
        bool pathRecorded;
        int setApiCalls;
    } const cases[] = {
        {"NoName", "Plugin does not provide all required functions", false, 0},
        {"BadName", "Plugin does not provide a valid name", true, 0},
        {"BadApi", "Plugin does not provide required API structure", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        FakeCalls* calls = Hold(QLatin1String(c.variant));
        ASSERT_NE(calls, nullptr) << dlerror();
        EXPECT_FALSE(LoadOsPlugin(FakeLibraryPath(QLatin1String(c.variant))));
        EXPECT_EQ(GetOsPluginMessage(), QLatin1String(c.message));
        EXPECT_FALSE(IsOsPluginLoaded());
        EXPECT_EQ(!GetOsPluginFile().isEmpty(), c.pathRecorded);
        EXPECT_EQ(calls->setApi, c.setApiCalls);
        // Whatever the library wrote into the table is gone.
        uint64_t values[4] = {};
        uint8_t states[4] = {3, 3, 3, 3};
        EXPECT_EQ(OsPluginOnUpdate(0), -1);
        EXPECT_EQ(OsPluginOnDebugStart(), -1);
        EXPECT_EQ(OsPluginOnDebugEnd(), -1);
        EXPECT_EQ(OsPluginGetTaskRegsV2(1, values, states, "R0", 1), -1);
        EXPECT_EQ(OsPluginGetTaskRegs(1, values, states, "R0", 1), -1);
        int init = 0;
        EXPECT_FALSE(OsPluginOnInit(&init));
        EXPECT_EQ(calls->onUpdate + calls->onDebugStart + calls->onDebugEnd + calls->getTaskRegs
                      + calls->getTaskRegsV2 + calls->onInit,
                  0);
        UnloadAllOsPlugins();
        Release();
    }
}

TEST_F(RtosLibraryHost, AMissingFileIsReportedAsNotLoaded)
{
    EXPECT_FALSE(LoadOsPlugin(FakeLibraryPath(QStringLiteral("Missing"))));
    EXPECT_EQ(GetOsPluginMessage(), QStringLiteral("Plugin libary was not found or could not be loaded"));
    EXPECT_TRUE(GetOsPluginFile().isEmpty());
}

TEST_F(RtosLibraryHost, AWholeLibraryIsBoundAndItsEntryPointsAreWrapped)
{
    FakeCalls* calls = Hold(QStringLiteral("Good"));
    ASSERT_NE(calls, nullptr);
    ASSERT_TRUE(LoadOsPlugin(FakeLibraryPath(QStringLiteral("Good"))));
    EXPECT_TRUE(IsOsPluginLoaded());
    EXPECT_EQ(GetOsPluginName(), QStringLiteral("FakeOS"));
    EXPECT_EQ(calls->api, GetDebuggerApi());
    EXPECT_EQ(GetDebuggerApi()->count, 17u);
    int init = 0;
    EXPECT_TRUE(OsPluginOnInit(&init));
    EXPECT_EQ(init, 7);
    // The session flag lets the plug-in hear of a session once.
    EXPECT_EQ(OsPluginOnDebugStart(), 0);
    EXPECT_EQ(OsPluginOnDebugStart(), 0);
    EXPECT_EQ(calls->onDebugStart, 1);
    EXPECT_EQ(OsPluginOnDebugEnd(), 0);
    EXPECT_EQ(OsPluginOnDebugStart(), 0);
    EXPECT_EQ(calls->onDebugStart, 2);
    EXPECT_EQ(OsPluginOnUpdate(5), 5);
    uint64_t values[2] = {};
    uint8_t states[2] = {3, 3};
    EXPECT_EQ(OsPluginGetTaskRegsV2(0x20, values, states, "R0,R1", 2), -1);
    EXPECT_EQ(OsPluginGetTaskRegs(0x20, values, states, "R0,R1", 2), 0);
    EXPECT_EQ(values[1], 0x121u);
    EXPECT_EQ(states[1], 0);
    // Unloading forgets everything of the library.
    UnloadOsPlugin(1);
    EXPECT_FALSE(IsOsPluginLoaded());
    EXPECT_TRUE(GetOsPluginName().isEmpty());
    EXPECT_EQ(OsPluginOnUpdate(5), -1);
    EXPECT_EQ(calls->onUpdate, 1);
}

// The debugger services that need no program: bad arguments, the window
// handle, and texts copied out of the current table.
TEST_F(RtosLibraryHost, ServicesCheckTheirArgumentsAndTheWindowHandle)
{
    const DebuggerApi* api = GetDebuggerApi();
    char buffer[8] = {};
    EXPECT_EQ(api->GetVar("1 + 2", buffer, 0), -5);
    EXPECT_EQ(api->GetVar(nullptr, buffer, 4), -5);
    EXPECT_EQ(api->ReadMem(0x20000000, 0, buffer), -1);
    EXPECT_EQ(api->ReadMem(0x20000000, 4, nullptr), -1);
    int address = 5;
    unsigned size = 5;
    EXPECT_EQ(api->GetSymInfo("no_such_symbol_anywhere", nullptr, &address, &size), 0);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(api->GetListViewHandle(0), 0) << "no RTOS window";
    EXPECT_EQ(api->AddRow(1), -1);

    CRTOSWindow* window = CRTOSWindow::Create(nullptr);
    const int handle = api->GetListViewHandle(0);
    EXPECT_EQ(U32(handle), window->GetWindowId());
    EXPECT_EQ(api->GetListViewHandle(1), 0);
    ASSERT_EQ(api->AddColumn(handle, "Name"), 0);
    ASSERT_EQ(api->AddRow(handle), 0);
    ASSERT_EQ(api->SetValue(handle, 0, 0, "Sensors"), 0);
    EXPECT_EQ(api->GetRowCount(handle), 1);
    EXPECT_EQ(api->GetColumnCount(handle), 1);
    EXPECT_EQ(api->GetColumnIndex(handle, "NAME"), 0);
    EXPECT_EQ(api->GetColumnIndex(handle, "State"), -1);
    char cell[4];
    std::memset(cell, 'x', sizeof cell);
    EXPECT_EQ(api->GetValue(handle, 0, 0, cell, sizeof cell), 0);
    EXPECT_STREQ(cell, "Sen");
    // A handle made before the window took another name is refused.
    ASSERT_TRUE(LoadOsPlugin(FakeLibraryPath(QStringLiteral("Good"))));
    EXPECT_EQ(window->GetName(), QStringLiteral("FakeOS"));
    EXPECT_EQ(api->AddRow(handle), -1);
    EXPECT_EQ(api->GetRowCount(handle), -1);
    EXPECT_EQ(api->GetRowCount(api->GetListViewHandle(0)), 1);
    EXPECT_EQ(api->ClearList(api->GetListViewHandle(0)), 0);
    EXPECT_EQ(window->GetRowCount(), 0);
    delete window;
    EXPECT_EQ(CRTOSWindow::Instance(), nullptr);
}

} // namespace
