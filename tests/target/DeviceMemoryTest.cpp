// Memory access of the device against the simulated target: validation,
// short reads with their per-byte states, the chunk and item fallbacks,
// halting for an access, writes on a big-endian target and the flash
// download bracket.
#include "foundation/SysVars.h"
#include "tests/target/SimDeviceFixture.h"

#include <array>
#include <cstring>

using namespace target_test;

namespace {

constexpr U64 kMemoryRam = 0x20000000u;

struct ProgressListener : RecordingListener {
    using RecordingListener::RecordingListener;
    std::vector<std::string> progressTexts;
    std::vector<std::pair<int, int>> starts;
    std::vector<int> values;
    int ends = 0;
    std::vector<int> downloadErrors;
    void OnDeviceSetProgressMsg(const char* text) override { progressTexts.emplace_back(text); }
    void OnDeviceStartProgress(int first, int last) override { starts.emplace_back(first, last); }
    void OnDeviceSetProgressValue(int value) override { values.push_back(value); }
    void OnDeviceEndProgress() override { ++ends; }
    void OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES, int error) override
    {
        downloadErrors.push_back(error);
    }
};

class DeviceMemory : public SimDevice {
protected:
    U32 Read(U64 address, U32 count, U32 chunk, U32 flags, U8* data, U8* status, I8 width = 0)
    {
        return Locked([&] { return device->ReadMem(address, count, chunk, width, flags, nullptr, data, status); });
    }
    int Write(U64 address, const std::vector<U8>& bytes, U32 chunk = 0, U32 flags = MA_ALLOW_AT_STARTUP, I8 width = 0)
    {
        return Locked([&] { return device->WriteMem(address, U32(bytes.size()), chunk, width, flags, nullptr, bytes.data()); });
    }
    // The bytes as the probe holds them, bypassing the device.
    static std::vector<U8> Raw(U64 address, U32 count)
    {
        std::vector<U8> bytes(count);
        EXPECT_EQ(Traxo().TRAXOARM_ReadMemEx(U32(address), count, bytes.data(), 1), int(count));
        return bytes;
    }
    // Loads the test firmware and lets it run, with the device aware of it.
    bool StartFirmware()
    {
        if (DownloadFirmware().isEmpty())
            return false;
        EXPECT_EQ(Locked([&] { return device->Reset(RM_RESET_HALT); }), 0);
        Traxo().TRAXOARM_GoEx(0, 0);
        Locked([&] { return device->TestConnectionLost(); });
        return device->IsMarkedRunning() && !device->IsTargetHaltedCopy();
    }
    void SetBMALevel(const char* command)
    {
        ASSERT_EQ(Exec(command), "");
        Locked([&] {
            device->UpdateHWCapabilityFlags();
            return 0;
        });
    }
};

} // namespace

TEST_F(DeviceMemory, RefusalsNameTheirReason)
{
    ASSERT_TRUE(SetupCore());
    ASSERT_EQ(device->GetDefaultMemAccessFlags(), 0x13u);
    U8 data[8] = {};
    U8 status[8] = {};
    // On a 4-byte target the last four bytes are inside the address space.
    EXPECT_EQ(Locked([&] { return device->ValidateMemoryAccessParams(true, 0xFFFFFFFCu, 4, 0, data, status); }), 0);

    struct Case {
        bool read;
        U64 address;
        U32 count;
        const char* message;
    };
    const Case cases[] = {
        {true, kMemoryRam, 0, "ReadMem: byte count is 0"},
        {true, 0xFFFFFFFCu, 5, "ReadMem: attempting to access 5 bytes at invalid address FFFFFFFC"},
        {true, ~U64(0), 1, "ReadMem: attempting to access 1 bytes at invalid address FFFFFFFFFFFFFFFF"},
        {false, 0xFFFFFFFFu, 2, "WriteMem: attempting to access 2 bytes at invalid address FFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        listener.messages.clear();
        if (c.read) {
            EXPECT_EQ(Read(c.address, c.count, 0, 0, data, status), 0u);
        } else {
            EXPECT_EQ(Locked([&] { return device->WriteMem(c.address, c.count, 0, 0, 0, nullptr, data); }), -1);
        }
        EXPECT_TRUE(Contains(Messages(), c.message));
    }

    // While the session starts up only accesses that say so are allowed.
    ASSERT_TRUE(Connect(CM_DOWNLOAD_RESET));
    listener.messages.clear();
    EXPECT_EQ(Read(kMemoryRam, 4, 0, 0, data, status), 0u);
    EXPECT_TRUE(Contains(Messages(), "ReadMem: cannot access memory during debug session startup"));
    EXPECT_EQ(Read(kMemoryRam, 4, 0, MA_ALLOW_AT_STARTUP, data, status), 4u);

    Locked([&] { return device->Disconnect(); });
    listener.messages.clear();
    EXPECT_EQ(Read(kMemoryRam, 4, 0, MA_ALLOW_AT_STARTUP, data, status), 0u);
    EXPECT_TRUE(Contains(Messages(), "ReadMem: not connected to target"));
}

TEST_F(DeviceMemory, ShortReadsGivePerByteStates)
{
    ASSERT_EQ(Write(kMemoryRam, {1, 2, 3, 4, 5, 6, 7, 8}), 8);
    struct Case {
        const char* fault;
        U32 count;
        U32 chunk;
        U32 flags;
        U32 result;
        std::vector<U8> data;
        std::vector<U8> status;
    };
    const Case cases[] = {
        // The probe delivers 4 of 6 bytes.
        {"SimShortRead=4", 6, 0, 0, 4, {1, 2, 3, 4, 0, 0}, {0, 0, 0, 0, 1, 1}},
        // Chunks read the rest.
        {"SimShortRead=4", 6, 1, 0, 6, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}},
        // A gap: a rest that is one chunk is not read plainly again ...
        {"SimNoAccess=0x20000003 2", 7, 7, 0, 3, {1, 2, 3, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 1}},
        // ... but item by item, which finds the bytes behind the gap.
        {"SimNoAccess=0x20000003 2", 7, 7, MA_ITEM_FALLBACK, 5, {1, 2, 3, 0, 0, 6, 7}, {0, 0, 0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " chunk " + std::to_string(c.chunk));
        ASSERT_EQ(Exec("SimClearFaults"), "");
        ASSERT_EQ(Exec(c.fault), "");
        std::vector<U8> data(c.count, 0xEE);
        std::vector<U8> status(c.count, 0xEE);
        EXPECT_EQ(Read(kMemoryRam, c.count, c.chunk, c.flags, data.data(), status.data()), c.result);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(status, c.status);
    }

    // Through the job: a partial read is done with its states, a read that
    // brings nothing fails.
    CDeviceEventListener::SetDataManagerListener(&listener);
    ASSERT_EQ(Exec("SimClearFaults"), "");
    ASSERT_EQ(Exec("SimShortRead=4"), "");
    ASSERT_EQ(device->ReadMemAsync(kMemoryRam, 6, 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.readMemDone + listener.readMemFailed > 0; }));
    EXPECT_EQ(listener.readMemDone, 1);
    EXPECT_EQ(listener.lastStatus, (std::vector<U8>{0, 0, 0, 0, 1, 1}));
    ASSERT_EQ(Exec("SimNoAccess=0x20000000 8"), "");
    ASSERT_EQ(device->ReadMemAsync(kMemoryRam, 6, 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.readMemFailed > 0; }));
    CDeviceEventListener::SetDataManagerListener(nullptr);
}

TEST_F(DeviceMemory, LongChunkedReadReportsProgress)
{
    ProgressListener progress("P", nullptr);
    std::vector<U8> pattern(10000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = U8(i * 7);
    ASSERT_EQ(Write(kMemoryRam, pattern, 1000), 10000);
    DrainAll();
    progress.progressTexts.clear();
    progress.starts.clear();
    progress.values.clear();
    progress.ends = 0;

    // The end of the progress is reported only while the target is halted.
    ASSERT_EQ(Locked([&] { return device->Reset(RM_RESET_HALT); }), 0);
    ASSERT_EQ(Exec("SimShortRead=1000"), "");
    std::vector<U8> data(10000);
    std::vector<U8> status(10000);
    EXPECT_EQ(Read(kMemoryRam, 10000, 1000, 0, data.data(), status.data()), 10000u);
    EXPECT_EQ(data, pattern);
    DrainAll();
    // The first 1000 bytes came in one go; the other nine chunks report.
    EXPECT_EQ(progress.progressTexts, std::vector<std::string>{"Reading Memory..."});
    EXPECT_EQ(progress.starts, (std::vector<std::pair<int, int>>{{0, 8}}));
    EXPECT_EQ(progress.values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(progress.ends, 1);
}

TEST_F(DeviceMemory, HaltIfRunningNeedsBackgroundAccess)
{
    if (!StartFirmware())
        GTEST_SKIP() << "test firmware not built";
    SysVarEntry* emulation = SysVarAt(VAR_ALLOW_BMA_EMULATION);
    const U64 savedEmulation = SysVarValue(emulation);
    SysVarSetValue(emulation, 1, false);
    ProbePatch patch(device->DeviceThreadLock());
    U8 data[4] = {};
    U8 status[4] = {};

    // Without background access a running target is refused before any halt.
    SetBMALevel("SimBMALevel=0");
    listener.messages.clear();
    EXPECT_EQ(Read(kMemoryRam, 4, 0, device->GetDefaultMemAccessFlags(), data, status), 0u);
    EXPECT_TRUE(Contains(Messages(), "ReadMem: cannot access memory while target is running"));
    EXPECT_EQ(patch.halts(), 0);

    // Emulated access: halted for the access, resumed afterwards.
    SetBMALevel("SimBMALevel=2");
    ASSERT_EQ(device->GetCapability(0), 2);
    ASSERT_EQ(device->GetDefaultMemAccessFlags(), 0x1Bu);
    EXPECT_EQ(Read(kMemoryRam, 4, 0, device->GetDefaultMemAccessFlags(), data, status), 4u);
    EXPECT_EQ(patch.halts(), 1);
    EXPECT_EQ(patch.resumes(), 1);
    EXPECT_EQ(Traxo().TRAXOARM_IsHalted(), 0);

    // The running-state check reports a lost halt status as a lost connection.
    ASSERT_EQ(Exec("SimHaltStatusLost=1"), "");
    EXPECT_TRUE(Locked([&] { return device->TestConnectionLost(); }));
    EXPECT_TRUE(device->IsConnectionLost());
    ASSERT_EQ(Exec("SimHaltStatusLost=0"), "");
    SysVarSetValue(emulation, savedEmulation, false);
}

TEST_F(DeviceMemory, BigEndianWritesLeaveTheCallersBytesAlone)
{
    ProbePatch patch(device->DeviceThreadLock());
    patch.SetBigEndian(true);
    Locked([&] {
        device->UpdateTraxoFuncPtrs();
        device->UpdateEndianess();
        return 0;
    });
    ASSERT_EQ(device->GetDataEndian(), 1);

    // A word write and read keep target order in the caller's buffers; the
    // probe takes the word as a number.
    const std::vector<U8> word = {0x11, 0x22, 0x33, 0x44};
    std::vector<U8> buffer = word;
    ASSERT_EQ(Write(kMemoryRam + 0x100, buffer), 4);
    EXPECT_EQ(buffer, word);
    EXPECT_EQ(Raw(kMemoryRam + 0x100, 4), (std::vector<U8>{0x44, 0x33, 0x22, 0x11}));
    U8 data[4] = {};
    U8 status[4] = {1, 1, 1, 1};
    ASSERT_EQ(Read(kMemoryRam + 0x100, 4, 0, 0, data, status), 4u);
    EXPECT_EQ(std::vector<U8>(data, data + 4), word);

    // The word write fails on a gap; the byte-wise retry writes the bytes
    // the caller gave, not a swapped copy.
    ASSERT_EQ(Write(kMemoryRam + 0x200, {0, 0, 0, 0}), 4);
    ASSERT_EQ(Exec("SimNoAccess=0x20000202 2"), "");
    buffer = {0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_EQ(Write(kMemoryRam + 0x200, buffer, 4, MA_ALLOW_AT_STARTUP | MA_ITEM_FALLBACK, 1), 2);
    EXPECT_EQ(buffer, (std::vector<U8>{0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(Raw(kMemoryRam + 0x200, 2), (std::vector<U8>{0xA1, 0xA2}));
}

TEST_F(DeviceMemory, WriteJobsAndTheDownloadBracket)
{
    ProgressListener progress("P", nullptr);
    // Two ranges out of one data block; a partial write fails its job.
    const U64 ranges[4] = {kMemoryRam + 0x300, kMemoryRam + 0x302, kMemoryRam + 0x310, kMemoryRam + 0x314};
    const U8 bytes[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(device->WriteMemMultipleAsync(2, ranges, 6, bytes, 0, MA_ALLOW_AT_STARTUP, nullptr), 0);
    const U8 word[4] = {9, 9, 9, 9};
    ASSERT_EQ(Exec("SimNoAccess=0x20000402 2"), "");
    ASSERT_EQ(device->WriteMemAsync(kMemoryRam + 0x400, 4, word, 0, 0, MA_ALLOW_AT_STARTUP, nullptr), 0);
    struct Writes : CDeviceEventListener {
        int multiDone = 0, done = 0, failed = 0;
        void OnDeviceWriteMemMultipleDone(U32, U64*, U8*) override { ++multiDone; }
        void OnDeviceWriteMemDone(U64, U32, U8*) override { ++done; }
        void OnDeviceWriteMemFailed(U64, U32, U8*) override { ++failed; }
    } writes;
    ASSERT_TRUE(DrainUntil([&] { return writes.multiDone + writes.failed >= 2; }));
    EXPECT_EQ(writes.multiDone, 1);
    EXPECT_EQ(writes.failed, 1);
    EXPECT_EQ(Raw(kMemoryRam + 0x300, 2), (std::vector<U8>{1, 2}));
    EXPECT_EQ(Raw(kMemoryRam + 0x310, 4), (std::vector<U8>{3, 4, 5, 6}));

    // Flash writes go through the download; a failing one is reported with
    // the probe's code, to the log and to the end-of-download listeners.
    const QByteArray image = DownloadFirmware();
    if (image.isEmpty())
        GTEST_SKIP() << "test firmware not built";
    const auto head = Raw(0, 64);
    EXPECT_EQ(0, std::memcmp(head.data(), image.constData(), head.size()));
    EXPECT_EQ(device->GetLastDownloadResult(), 0);

    ASSERT_EQ(Exec("SimDownloadError=-2"), "");
    listener.messages.clear();
    const std::vector<U8> patch = {0xAA, 0xBB, 0xCC, 0xDD};
    Write(0x1000, patch, 0, MA_ALLOW_AT_STARTUP | MA_FLASH_DOWNLOAD);
    EXPECT_TRUE(Contains(Messages(), "TRAXOARM_EndDownload: Traxo API call returned error code -2"));
    EXPECT_EQ(device->GetLastDownloadResult(), -2);
    EXPECT_NE(Raw(0x1000, 4), patch);

    ASSERT_EQ(Locked([&] { return device->BeginDownload(); }), 0);
    ASSERT_EQ(device->EndDownloadAsync("Program", DOWNLOAD_MODES(0)), 0);
    ASSERT_TRUE(DrainUntil([&] { return !progress.downloadErrors.empty(); }));
    EXPECT_EQ(progress.downloadErrors, std::vector<int>{-2});
    EXPECT_EQ(Exec("SimDownloadError=0"), "");
}
