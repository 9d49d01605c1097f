// A program opens on a worker thread while the user-interface thread keeps
// handling events. Here the device thread posts events all the while and a
// timer of the user-interface thread reads the program the way the windows
// do; programs are opened one after another. In the thread-sanitizer build a
// read of the half-opened program fails the test; in every build, the reads
// after each open see the new program whole, and the events posted during
// an open are delivered afterwards, none lost.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "session/CSessionHandlers.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts the status messages the device thread posts.
struct OpenRaceListener : CDeviceEventListener {
    std::atomic<int> statusMessages{0};
    void OnDeviceSetStatusMsg(const char*) override { ++statusMessages; }
};

class ProgramOpenRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        large = qtest_support::firmwarePath(QStringLiteral("cm3_g3.elf"));
        small = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (large.isEmpty() || small.isEmpty())
            GTEST_SKIP() << "test firmware cm3_g3/cm3_O0 not built";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
    }

    void TearDown() override
    {
        if (device)
            session_test::TearDownSessionWorld(device, session);
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    QString large;
    QString small;
};

} // namespace

TEST_F(ProgramOpenRace, OpensWhileTimersAndDeviceEventsRun)
{
    OpenRaceListener listener;
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread poster([&] {
        while (!stop.load()) {
            if (PostStatusMsgEvent("open race") == 0)
                ++posted;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // What the windows' timers read: the core module's image, the
    // program's byte order and path.
    int reads = 0;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        const U32 sections = Core::GetProgramSectionCount();
        for (U32 i = 0; i < sections; ++i) {
            ProgramSection s{};
            EXPECT_TRUE(Core::GetProgramSection(i, &s));
        }
        (void)DataManagerDetail::IsProgramBigEndian();
        (void)GetProgramFilePath();
        ++reads;
    });
    reader.start(0);

    const QString order[] = {large, small, large, small};
    for (const QString& path : order) {
        session->OpenProgramFile(path);
        EXPECT_EQ(session->ProgramFilePath(), path);
        EXPECT_EQ(GetProgramFilePath(), path);
        EXPECT_GT(Core::GetProgramSectionCount(), 0u);
        const int before = reads;
        EXPECT_TRUE(QTest::qWaitFor([&] { return reads > before + 3; }, 10000));
    }
    stop = true;
    poster.join();
    reader.stop();
    // Every posted event reaches the listener once the opens are done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.statusMessages.load() >= posted.load(); }, 20000))
        << listener.statusMessages.load() << " of " << posted.load();
}
