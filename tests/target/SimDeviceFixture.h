#pragma once
// A device connected to the simulated Cortex-M3 of the probe library, with
// helpers for the memory and register tests: running operations under the
// device thread lock, the simulated target's text commands, the core support
// plug-in, the test firmware in flash, and a patch of the probe entry
// points that counts halts and resumes or makes the probe report a
// big-endian target.
#include "target/CorePluginHost.h"
#include "target/CoreModule.h"
#include "target/DeviceJobRing.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"

#include <QFile>

#include <atomic>
#include <mutex>
#include <string>

namespace target_test {

class SimDevice : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        DeviceFixture::SetUp();
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        ResetCoreHost();
        {
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_TRUE(Connect(CM_ATTACH_HALT));
        // The halt of an attach-and-halt is posted after the connection, as
        // the session does: an earlier test may have left the target running.
        // The device reports it one pass later, so a loaded machine can run
        // the test body before it: wait for it.
        // The halt job itself must be over too (a target that halted on its
        // own reports first), or a test counting probe halts would see it:
        // the device thread runs a job under its lock.
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(FinishPostedJobs(device));
        ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:HaltDone"); }));
        { std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock()); }
        DrainAll();
        ASSERT_TRUE(device->IsTargetHaltedCopy());
    }

    void TearDown() override
    {
        ResetCoreHost();
        if (device)
            DeviceFixture::TearDown();
    }

    static void ResetCoreHost()
    {
        DeinitCorePlugin();
        SetCorePluginInteractive(false);
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
    }

    bool Connect(CONNECT_MODES mode)
    {
        log.clear();
        EXPECT_EQ(device->ConnectAsync(mode), 0);
        EXPECT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
        return Contains(log, "L:ConnectDone");
    }

    // The probe's answer text to a command; empty on success.
    static std::string Exec(const char* command)
    {
        char error[256] = {};
        Traxo().TRAXOARM_ExecCommand(command, error, sizeof error);
        return error;
    }

    template <typename F>
    auto Locked(F f)
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        return f();
    }

    // Binds the core support plug-in of the connected core.
    bool SetupCore() { return SetupCorePlugin(device->GetCoreId()) >= 0 && Core::IsInitialized(); }

    // Writes the test firmware's raw image into flash through a download;
    // empty when it is not built.
    QByteArray DownloadFirmware()
    {
        QFile file(qtest_support::firmwarePath(QStringLiteral("cm3_O0.bin")));
        if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray image = file.readAll();
        const int written = Locked([&] {
            return device->WriteMem(0, U32(image.size()), 0, 0, MA_ALLOW_AT_STARTUP | MA_FLASH_DOWNLOAD, nullptr,
                                    reinterpret_cast<const U8*>(image.constData()));
        });
        EXPECT_EQ(written, image.size());
        return image;
    }

    // The device messages so far.
    std::vector<std::string>& Messages()
    {
        DrainAll();
        return listener.messages;
    }

    std::vector<std::string> log;
    RecordingListener listener{"L", &log};
};

// Replaces probe entry points for one test: counts halt requests and
// resumes, and can make the probe report a big-endian target. The device
// thread calls the probe only while it holds its thread lock, so the table
// is swapped (both ways) under that lock.
class ProbePatch {
public:
    explicit ProbePatch(std::recursive_mutex& deviceThreadLock)
        : m_lock(deviceThreadLock)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_saved = Traxo();
        s_saved = &m_saved;
        s_halts = 0;
        s_resumes = 0;
        s_bigEndian = false;
        TraxoApi& api = const_cast<TraxoApi&>(Traxo());
        api.TRAXOARM_Halt = &Halt;
        api.TRAXOARM_GoEx = &GoEx;
        api.TRAXO_GetpFunc = &GetpFunc;
    }
    ~ProbePatch()
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const_cast<TraxoApi&>(Traxo()) = m_saved;
        // The device may still hold the byte-order entry.
        s_bigEndian = false;
    }
    ProbePatch(const ProbePatch&) = delete;
    ProbePatch& operator=(const ProbePatch&) = delete;

    static int halts() { return s_halts; }
    static int resumes() { return s_resumes; }
    static void SetBigEndian(bool on) { s_bigEndian = on; }

private:
    static char Halt()
    {
        ++s_halts;
        return s_saved->TRAXOARM_Halt();
    }
    static void GoEx(uint32_t max, uint32_t flags)
    {
        ++s_resumes;
        s_saved->TRAXOARM_GoEx(max, flags);
    }
    static int ByteOrder() { return s_bigEndian ? 3 : 0; }
    static void* GetpFunc(int number)
    {
        if (number == TRAXO_PFUNC_BYTE_ORDER)
            return reinterpret_cast<void*>(&ByteOrder);
        return s_saved->TRAXO_GetpFunc(number);
    }

    std::recursive_mutex& m_lock;
    TraxoApi m_saved{};
    static inline const TraxoApi* s_saved = nullptr;
    // Counted on the device thread, read by the test.
    static inline std::atomic<int> s_halts{0};
    static inline std::atomic<int> s_resumes{0};
    static inline std::atomic<bool> s_bigEndian{false};
};

} // namespace target_test
