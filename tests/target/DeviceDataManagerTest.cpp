// The device data manager: which reads it posts for what the caches lack,
// how answers reach the requester, data locations in memory and registers,
// and the cache invalidation on run-control events. The simulated
// Cortex-M3 stands in for the target; the read planning is checked on a
// device that is not connected, with the posted jobs held in the ring.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/MemoryImage.h"
#include "foundation/RegisterCache.h"
#include "target/ActiveTask.h"
#include "target/CDeviceDataManager.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/target/SimDeviceFixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

using namespace target_test;

namespace {

constexpr U64 kRam = 0x20000100;

using Read = std::pair<U64, U32>;

// The memory reads in the read ring posted since the job counter stood at
// `since`, in posting order.
// The read jobs still queued, oldest first: the span between the ring's read
// and write indexes, as the ring's own look-ups walk it. Slots outside it
// hold finished jobs that the device thread releases (zeroes) at any time.
std::vector<Read> QueuedReads(CDevice* device, U64 since = 0)
{
    DeviceJobRings& rings = device->Rings();
    const U32 read = rings.readIndex[1].load(std::memory_order_acquire);
    const U32 write = rings.writeIndex[1].load(std::memory_order_acquire);
    std::vector<Read> reads;
    for (U32 i = read; i != write; i = (i + 1) % JOB_RING_SIZE) {
        const DEVICE_JOB& job = rings.jobs[1][i];
        if (LoadJobType(&job) == JT_READ_MEM && !(LoadJobFlags(&job) & JOB_FLAG_TAKEN) && LoadJobSeqNo(&job) >= since)
            reads.push_back({job.Arg[0], U32(job.Arg[1])});
    }
    return reads;
}

struct DataListener : RecordingListener {
    using RecordingListener::RecordingListener;
    std::vector<U64> regValues;
    std::vector<U8> regStates;
    int regsDone = 0;
    int symDone = 0;
    int symFailed = 0;
    U64 symValue = 0;
    std::vector<std::string> events;

    void OnDeviceReadRegsDone(U32 count, U32*, U64* values, U8* states) override
    {
        ++regsDone;
        regValues.assign(values, values + count);
        regStates.assign(states, states + count);
    }
    void OnSymDataReadDone(const ELF_SYM_LOC*, U32 size, const char*, const U8* data) override
    {
        ++symDone;
        symValue = 0;
        std::memcpy(&symValue, data, std::min<U32>(size, 8));
    }
    void OnSymDataReadFailed(const ELF_SYM_LOC*, U32, const char*) override { ++symFailed; }
    void OnDeviceResumeDone(RESUME_MODES mode) override
    {
        RecordingListener::OnDeviceResumeDone(mode);
        events.push_back("Resume");
    }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override
    {
        RecordingListener::OnDeviceHaltDone(pc, reason);
        events.push_back("Halt");
    }
    void OnDeviceResetDone(U64, RESET_MODES) override { events.push_back("Reset"); }
    void OnDeviceStepInstDone(U64) override { events.push_back("Step"); }
};

ELF_SYM_LOC_PIECE MemPiece(U64 address, U64 size)
{
    ELF_SYM_LOC_PIECE p;
    p.kind = ELF_LOC_ADDR;
    p.address = address;
    p.size = size;
    return p;
}

ELF_SYM_LOC_PIECE RegPiece(U32 reg, U64 size)
{
    ELF_SYM_LOC_PIECE p;
    p.kind = ELF_LOC_REG;
    p.reg = reg;
    p.size = size;
    return p;
}

ELF_SYM_LOC Loc(std::initializer_list<ELF_SYM_LOC_PIECE> pieces)
{
    ELF_SYM_LOC loc;
    for (const ELF_SYM_LOC_PIECE& p : pieces)
        loc.pieces[loc.count++] = p;
    return loc;
}

// ------------------------------------------------ planning without a target

class DataManagerPlan : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SelectMemoryImageApi(4, false);
        dm = CDeviceDataManager::Instance();
        dm->ResetCaches();
    }
    void TearDown() override
    {
        CDeviceDataManager::DeleteInstance();
        DeviceFixture::TearDown();
    }

    // Bytes of the pattern: '3' not cached, 'v' valid, 'p' pending, 'f' failed.
    static void Mark(U64 address, const char* pattern)
    {
        const MemoryImageApi& image = GetMemoryImageApi();
        image.ReadBytes(nullptr, address, std::strlen(pattern), nullptr, nullptr);
        for (size_t i = 0; pattern[i]; ++i) {
            const U8 state = pattern[i] == 'v' ? CS_VALID : pattern[i] == 'p' ? CS_PENDING
                           : pattern[i] == 'f' ? CS_FAILED : CS_NOT_CACHED;
            U8 zero = 0;
            image.WriteBytes(nullptr, address + i, 1, &zero, &state);
        }
    }

    CDeviceDataManager* dm = nullptr;
};

TEST_F(DataManagerPlan, MissingRunsBecomeAsFewReadsAsPossible)
{
    struct Case {
        const char* name;
        U64 address;
        const char* pattern;
        std::vector<Read> reads; // offsets from the address
    };
    const std::vector<Case> cases = {
        {"bytes 4-7 cached", kRam, "3333vvvv33333333", {{0, 4}, {8, 8}}},
        {"4-byte run 2 above a multiple of 4", kRam, "vv3333vv", {{0, 6}}},
        {"2-byte run at an odd address", kRam, "v33v", {{0, 4}}},
        {"8-byte run 4 above a multiple of 8", kRam, "vvvv33333333", {{0, 12}}},
        {"pending and failed bytes are not asked for", kRam, "3333ppppffff3333", {{0, 4}, {12, 4}}},
        {"six runs: five reads and one of the whole range", kRam, "3v3v3v3v3v3v", {{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {0, 12}}},
        {"nothing missing", kRam, "vvvvpf", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm->ResetCaches();
        Mark(c.address, c.pattern);
        std::vector<Read> reads;
        {
            // The device thread takes no job while the lock is held.
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            const U32 count = U32(std::strlen(c.pattern));
            const U64 since = device->Rings().jobCounter.load();
            EXPECT_EQ(dm->RequestMissingMem(c.address, count, nullptr, 0, 0, 0), int(c.reads.size()));
            reads = QueuedReads(device, since);
            for (Read& r : reads)
                r.first -= c.address;
            // What was asked for is pending now.
            for (const Read& r : c.reads)
                EXPECT_EQ(GetMemoryImageApi().StateOfRange(nullptr, c.address + r.first, r.second), CS_PENDING);
        }
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(DataManagerPlan, WithoutATargetEveryRequestIsAnsweredAtOnceFromTheCache)
{
    std::vector<std::string> log;
    DataListener listener("L", &log);
    const U8 bytes[2] = {0x12, 0x34};
    dm->WriteMem(kRam + 1, 2, bytes, 0, 0, 0, nullptr);

    EXPECT_EQ(dm->RequestMem(&listener, kRam, 4, nullptr, 0, 0, 0), CS_NOT_CACHED);
    EXPECT_EQ(listener.readMemDone, 1);
    EXPECT_EQ(listener.lastRead, (std::vector<U8>{0, 0x12, 0x34, 0}));
    EXPECT_EQ(listener.lastStatus, (std::vector<U8>{3, 0, 0, 3}));
    EXPECT_EQ(dm->PendingRequestCount(), 0);
    EXPECT_TRUE(QueuedReads(device).empty());

    // Synchronous reads see the same cache; an item with unknown bytes fails.
    U64 value = 0;
    EXPECT_EQ(dm->ReadMemItem(kRam + 1, 2, 0, &value), 0);
    EXPECT_EQ(value, 0x3412u);
    EXPECT_EQ(dm->ReadMemItem(kRam, 4, 0, &value), -1);
    EXPECT_EQ(dm->WriteMemItem(kRam + 8, 4, 0x11223344, 0), 0);
    EXPECT_EQ(dm->ReadMemItem(kRam + 8, 4, 0, &value), 0);
    EXPECT_EQ(value, 0x11223344u);

    // Refused requests.
    EXPECT_EQ(dm->RequestMem(&listener, kRam, 0, nullptr, 0, 0, 0), CS_FAILED);
    EXPECT_EQ(dm->RequestMem(nullptr, kRam, 4, nullptr, 0, 0, 0), CS_FAILED);
}

TEST_F(DataManagerPlan, SymbolDataLimitsAndConstants)
{
    std::vector<std::string> log;
    DataListener listener("L", &log);
    U8 value[8] = {};

    // Twelve bytes are more than a symbol value may have.
    const ELF_SYM_LOC big = Loc({MemPiece(kRam, 12)});
    EXPECT_EQ(dm->RequestSymData(&listener, &big, 12, 0, nullptr), CS_FAILED);
    EXPECT_EQ(dm->ReadSymData(&big, 12, value), -1);

    // A constant needs no target.
    ELF_SYM_LOC constant = Loc({ELF_SYM_LOC_PIECE{}});
    constant.pieces[0].kind = ELF_LOC_CONST;
    ELF_SetPieceValue(constant.pieces[0], 0xCAFEF00Du);
    EXPECT_EQ(dm->RequestSymData(&listener, &constant, 4, 0, nullptr), CS_VALID);
    EXPECT_EQ(listener.symDone, 1);
    EXPECT_EQ(listener.symValue, 0xCAFEF00Du);
    EXPECT_EQ(dm->ReadSymData(&constant, 2, value), 0);
    EXPECT_EQ(value[0] | value[1] << 8, 0xF00D);

    // A 16-byte piece of a two-piece location is refused when read.
    const ELF_SYM_LOC wide = Loc({MemPiece(kRam, 16), MemPiece(kRam + 32, 4)});
    EXPECT_EQ(dm->RequestSymData(&listener, &wide, 8, 0, nullptr), CS_FAILED);
    EXPECT_EQ(listener.symFailed, 1);

    // Two memory pieces from the cache, without a target.
    const U8 a[2] = {0x11, 0x22};
    const U8 b[2] = {0x33, 0x44};
    dm->WriteMem(kRam + 0x40, 2, a, 0, 0, 0, nullptr);
    dm->WriteMem(kRam + 0x80, 2, b, 0, 0, 0, nullptr);
    const ELF_SYM_LOC split = Loc({MemPiece(kRam + 0x40, 2), MemPiece(kRam + 0x80, 2)});
    EXPECT_EQ(dm->RequestSymData(&listener, &split, 4, 0, nullptr), CS_VALID);
    EXPECT_EQ(listener.symValue, 0x44332211u);
}

// ------------------------------------------------ against the simulated target

class DataManagerSim : public SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SetupCore()) << "Arm core support plug-in not built";
        dm = CDeviceDataManager::Instance();
        CDeviceEventListener::SetDataManagerListener(dm);
        // The halt that ends the connection would make the caches stale.
        DrainAll();
        dm->ResetCaches();
        ASSERT_TRUE(device->IsTargetHaltedCopy());
    }
    void TearDown() override
    {
        CDeviceDataManager::DeleteInstance();
        SimDevice::TearDown();
    }

    void WriteTarget(U64 address, const std::vector<U8>& bytes)
    {
        ASSERT_EQ(Locked([&] { return device->WriteMem(address, U32(bytes.size()), 0, 0, 0, nullptr, bytes.data()); }),
                  int(bytes.size()));
    }

    std::vector<U8> Pattern(U8 first, size_t count)
    {
        std::vector<U8> bytes(count);
        for (size_t i = 0; i < count; ++i)
            bytes[i] = U8(first + i);
        return bytes;
    }

    U32 ProbeIndex(U32 reg) const { return U32(Core::GetPluginApi().GetProbeRegIndex(reg)); }

    CDeviceDataManager* dm = nullptr;
    std::vector<std::string> dlog;
    DataListener data{"D", &dlog};
};

TEST_F(DataManagerSim, CachedBytesAreNotReadAgainAndTheAnswerComesWhenAllIsFinal)
{
    WriteTarget(kRam, Pattern(0x40, 16));
    // Bytes 4-7 are known to the cache (with other values than the target's).
    const U8 cached[4] = {0xA4, 0xA5, 0xA6, 0xA7};
    GetMemoryImageApi().WriteBytes(nullptr, kRam + 4, 4, cached, nullptr);

    std::vector<Read> reads;
    Locked([&] {
        EXPECT_EQ(dm->RequestMem(&data, kRam, 16, nullptr, 0, 0, 0), CS_PENDING);
        // The same request again is stored once.
        EXPECT_EQ(dm->RequestMem(&data, kRam, 16, nullptr, 0, 0, 0), CS_PENDING);
        reads = QueuedReads(device);
        return 0;
    });
    EXPECT_EQ(reads, (std::vector<Read>{{kRam, 4}, {kRam + 8, 8}}));
    EXPECT_EQ(dm->PendingRequestCount(), 1);
    EXPECT_EQ(data.readMemDone, 0);

    ASSERT_TRUE(DrainUntil([&] { return data.readMemDone > 0; }));
    DrainAll();
    EXPECT_EQ(data.readMemDone, 1);
    std::vector<U8> expected = Pattern(0x40, 16);
    std::copy(cached, cached + 4, expected.begin() + 4);
    EXPECT_EQ(data.lastRead, expected);
    EXPECT_EQ(data.lastStatus, std::vector<U8>(16, CS_VALID));
    EXPECT_EQ(dm->PendingRequestCount(), 0);

    // Now the answer arrives within the call.
    EXPECT_EQ(dm->RequestMem(&data, kRam + 2, 8, nullptr, 0, 0, 0), CS_VALID);
    EXPECT_EQ(data.readMemDone, 2);
    EXPECT_TRUE(QueuedReads(device).empty());

    // A fresh read is forced when asked for.
    Locked([&] {
        EXPECT_EQ(dm->RequestMem(&data, kRam, 4, nullptr, 0, 0, MA_NO_CACHE), CS_PENDING);
        EXPECT_EQ(QueuedReads(device), (std::vector<Read>{{kRam, 4}}));
        return 0;
    });
    ASSERT_TRUE(DrainUntil([&] { return data.readMemDone == 3; }));
    EXPECT_EQ(data.lastRead, Pattern(0x40, 4));
}

TEST_F(DataManagerSim, FailedBytesAreAnsweredAtOnceUntilInvalidated)
{
    ASSERT_EQ(Exec("SimNoAccess=0x20000200 8"), "");
    EXPECT_EQ(dm->RequestMem(&data, 0x20000200, 8, nullptr, 0, 0, 0), CS_PENDING);
    ASSERT_TRUE(DrainUntil([&] { return data.readMemDone > 0; }));
    EXPECT_EQ(data.lastStatus, std::vector<U8>(8, CS_FAILED));
    EXPECT_EQ(dm->RequestMem(&data, 0x20000200, 8, nullptr, 0, 0, 0), CS_FAILED);
    EXPECT_EQ(data.readMemDone, 2);
    EXPECT_TRUE(QueuedReads(device).empty());
    ASSERT_EQ(Exec("SimClearFaults"), "");
}

// A read past the target's 32-bit address space (a pointer from a corrupt
// stack plus an offset) fails at once, to the listener too: no job could
// ever answer it, and a request left waiting stalled its reader for good.
TEST_F(DataManagerSim, ReadsPastTheAddressSpaceFailAtOnce)
{
    struct Case {
        U64 address;
        U32 count;
    };
    for (const Case c : {Case{0x100000000ull, 4}, Case{0xFFFFFFFEull, 4}, Case{0x100000013ull, 4}}) {
        SCOPED_TRACE(c.address);
        const int memBefore = data.readMemDone;
        EXPECT_EQ(dm->RequestMem(&data, c.address, c.count, nullptr, 0, 0, 0), CS_FAILED);
        EXPECT_EQ(data.readMemDone, memBefore + 1);
        EXPECT_EQ(data.lastStatus, std::vector<U8>(c.count, CS_FAILED));

        const int symBefore = data.symFailed;
        const ELF_SYM_LOC location = Loc({MemPiece(c.address, 0)});
        EXPECT_EQ(dm->RequestSymData(&data, &location, c.count, 0, nullptr), CS_FAILED);
        EXPECT_EQ(data.symFailed, symBefore + 1);
        EXPECT_EQ(dm->PendingRequestCount(), 0);
        EXPECT_TRUE(QueuedReads(device).empty());
    }
    // The last bytes of the space are still asked of the target.
    const int before = data.readMemDone;
    EXPECT_EQ(dm->RequestMem(&data, 0xFFFFFFFCull, 4, nullptr, 0, 0, 0), CS_PENDING);
    ASSERT_TRUE(DrainUntil([&] { return data.readMemDone > before; }));
}

// With a task shown, its registers are those its RTOS plug-in gave: one it
// did not give (a switch saves no r0, a task that never ran has no saved
// return address) fails at once. The processor's own register is not the
// task's, and a request left waiting for it stalled the task's call stack.
TEST_F(DataManagerSim, ARegisterAShownTaskLacksFailsAtOnce)
{
    ASSERT_EQ(Core::AllocFrameRegs(1, 0), 0);
    CoreRegTable& task = Core::GetFrameRegTables(1)[0];
    ASSERT_EQ(Core::ClearRegTable(&task), 0);
    ASSERT_GT(task.RegCount, 14u);
    task.Values[4] = 0x4444;
    task.States[4] = 0;
    ASSERT_EQ(Locked([&] {
        const U32 indexes[2] = {ProbeIndex(4), ProbeIndex(14)};
        const U64 values[2] = {0x1111, 0x2222};
        return device->WriteRegs(2, indexes, values);
    }), 0);
    SetActiveTaskId(0x20001000);
    struct Case {
        const char* name;
        U32 reg;
        int result;
        U64 value;
    };
    for (const Case& c : {Case{"a saved register", 4, CS_VALID, 0x4444}, Case{"a register not saved", 14, CS_FAILED, 0}}) {
        SCOPED_TRACE(c.name);
        for (const bool cached : {false, true}) {
            if (!cached)
                dm->InvalidateCaches();
            else
                dm->ReadCoreRegs();
            const int done = data.symDone;
            const int failed = data.symFailed;
            const ELF_SYM_LOC location = Loc({RegPiece(c.reg, 4)});
            EXPECT_EQ(dm->RequestSymData(&data, &location, 4, 0, nullptr), c.result);
            EXPECT_EQ(data.symDone + data.symFailed, done + failed + 1);
            if (c.result == CS_VALID) {
                EXPECT_EQ(data.symValue, c.value);
            }
            EXPECT_EQ(dm->PendingRequestCount(), 0);
        }
    }
    SetActiveTaskId(0);
    Core::ClearRegTable(&task);
}

TEST_F(DataManagerSim, ADestroyedListenersRangeIsReadAgainByTheNext)
{
    auto gone = std::make_unique<DataListener>("G", nullptr);
    Locked([&] {
        EXPECT_EQ(dm->RequestMem(gone.get(), kRam, 8, nullptr, 0, 0, 0), CS_PENDING);
        EXPECT_EQ(GetMemoryImageApi().StateOfRange(nullptr, kRam, 8), CS_PENDING);
        gone.reset();
        EXPECT_EQ(dm->PendingRequestCount(), 0);
        EXPECT_EQ(GetMemoryImageApi().StateOfRange(nullptr, kRam, 8), CS_NOT_CACHED);
        // The next requester asks for it once more.
        EXPECT_EQ(dm->RequestMem(&data, kRam, 8, nullptr, 0, 0, 0), CS_PENDING);
        EXPECT_EQ(QueuedReads(device).size(), 2u);
        return 0;
    });
    ASSERT_TRUE(DrainUntil([&] { return data.readMemDone > 0; }));
}

// A read cancelled while queued (a reset, halt, resume or step cancels the
// queued reads before it runs, a reset for a download among them) leaves
// nothing on its way: the requests that were told its bytes or registers
// are coming, the first one and a later one alike, get them from a read
// asked for again. Forced here in the order that lost them: the device
// thread is held while the request, the cancel and the later request are
// made.
TEST_F(DataManagerSim, RequestsWaitingForACancelledReadAreAnswered)
{
    WriteTarget(kRam, Pattern(0x60, 16));
    const U32 r0 = ProbeIndex(0);
    const U32 r1 = ProbeIndex(1);
    ASSERT_EQ(Locked([&] {
        const U32 regs[2] = {r0, r1};
        const U64 values[2] = {0xCAFE, 0xBEEF};
        return device->WriteRegs(2, regs, values);
    }), 0);
    const ELF_SYM_LOC word = Loc({MemPiece(kRam + 8, 4)});

    struct Case {
        const char* what;
        std::function<int(DataListener&)> request;
        std::function<bool(const DataListener&)> answered;
    };
    const std::vector<Case> cases = {
        {"memory", [&](DataListener& l) { return dm->RequestMem(&l, kRam, 16, nullptr, 0, 0, 0); },
         [&](const DataListener& l) { return l.readMemDone > 0 && l.lastRead == Pattern(0x60, 16); }},
        {"registers",
         [&](DataListener& l) {
             dm->VisibleRegList()[0] = r0;
             dm->VisibleRegList()[1] = r1;
             return dm->RequestRegs(&l, 2);
         },
         [&](const DataListener& l) {
             return l.regsDone > 0 && l.regValues == std::vector<U64>({0xCAFE, 0xBEEF});
         }},
        {"data location", [&](DataListener& l) { return dm->RequestSymData(&l, &word, 4, 0, nullptr); },
         [&](const DataListener& l) { return l.symDone > 0 && l.symValue == 0x6B6A6968u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dm->InvalidateCaches();
        DataListener first{"F", nullptr};
        DataListener second{"S", nullptr};
        Locked([&] {
            EXPECT_EQ(c.request(first), CS_PENDING);
            EXPECT_GE(CancelPendingJobs(device, 1, JT_ANY), 1);
            // The cache says the read is on its way.
            EXPECT_EQ(c.request(second), CS_PENDING);
            return 0;
        });
        ASSERT_TRUE(DrainUntil([&] { return c.answered(first) && c.answered(second); }));
        ASSERT_TRUE(DrainUntil([&] { return dm->PendingRequestCount() == 0; }));
    }
}

TEST_F(DataManagerSim, RegistersAreReadOnceAndThenServedFromTheCache)
{
    const std::vector<U32> regs = {ProbeIndex(0), ProbeIndex(1), ProbeIndex(15)};
    ASSERT_EQ(Locked([&] {
        const U64 values[2] = {0x1234, 0x5678};
        return device->WriteRegs(2, regs.data(), values);
    }), 0);
    std::copy(regs.begin(), regs.end(), dm->VisibleRegList());
    EXPECT_EQ(dm->RequestRegs(&data, 3), CS_PENDING);
    EXPECT_EQ(dm->RequestRegs(&data, 3), CS_PENDING);
    ASSERT_TRUE(DrainUntil([&] { return data.regsDone > 0; }));
    DrainAll();
    EXPECT_EQ(data.regsDone, 1);
    ASSERT_EQ(data.regValues.size(), 3u);
    EXPECT_EQ(data.regValues[0], 0x1234u);
    EXPECT_EQ(data.regValues[1], 0x5678u);
    EXPECT_EQ(data.regStates, std::vector<U8>(3, CS_VALID));

    EXPECT_EQ(dm->RequestRegs(&data, 3), CS_VALID);
    EXPECT_EQ(data.regsDone, 2);

    U64 value = 0;
    U8 state = 3;
    EXPECT_EQ(dm->ReadRegs(regs[1], &value, &state), 0);
    EXPECT_EQ(value, 0x5678u);
    EXPECT_EQ(state, CS_VALID);

    // More registers than the core has are never asked for.
    std::vector<U32> many(300, regs[0]);
    std::copy(many.begin(), many.end(), dm->VisibleRegList());
    dm->InvalidateCaches();
    Locked([&] {
        EXPECT_EQ(dm->RequestRegs(&data, 300), CS_PENDING);
        EXPECT_EQ(FindJob(device, JT_READ_REGS), -1);
        return 0;
    });
}

TEST_F(DataManagerSim, SymbolDataInMemoryAndRegisters)
{
    WriteTarget(kRam, {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0x05, 0x06});
    const U32 r0 = ProbeIndex(0);
    const U32 r1 = ProbeIndex(1);
    ASSERT_EQ(Locked([&] {
        const U32 indexes[2] = {r0, r1};
        const U64 values[2] = {0x89ABCDEF, 0x01234567};
        return device->WriteRegs(2, indexes, values);
    }), 0);

    struct Case {
        const char* name;
        ELF_SYM_LOC loc;
        U32 size;
        U64 value;
    };
    const std::vector<Case> cases = {
        {"one memory piece", Loc({MemPiece(kRam, 0)}), 4, 0x04030201},
        {"two memory pieces", Loc({MemPiece(kRam, 2), MemPiece(kRam + 8, 2)}), 4, 0x06050201},
        {"one register", Loc({RegPiece(0, 4)}), 4, 0x89ABCDEF},
        {"two registers", Loc({RegPiece(0, 4), RegPiece(1, 4)}), 8, 0x0123456789ABCDEFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm->InvalidateCaches();
        const int before = data.symDone;
        EXPECT_EQ(dm->RequestSymData(&data, &c.loc, c.size, 0, nullptr), CS_PENDING);
        ASSERT_TRUE(DrainUntil([&] { return data.symDone > before; }));
        EXPECT_EQ(data.symValue, c.value);
        // Cached now: answered within the call.
        EXPECT_EQ(dm->RequestSymData(&data, &c.loc, c.size, 0, nullptr), CS_VALID);
        EXPECT_EQ(data.symDone, before + 2);

        // The synchronous read asks the target itself.
        dm->InvalidateCaches();
        U64 value = 0;
        EXPECT_EQ(dm->ReadSymData(&c.loc, c.size, reinterpret_cast<U8*>(&value)), 0);
        EXPECT_EQ(value, c.value);
        // ... and leaves the answer in the caches.
        EXPECT_EQ(dm->RequestSymData(&data, &c.loc, c.size, 0, nullptr), CS_VALID);
    }
    EXPECT_EQ(data.symFailed, 0);
    EXPECT_EQ(dm->PendingRequestCount(), 0);

    // A write goes to the target through jobs.
    const U8 bytes[4] = {0xDE, 0xC0, 0xAD, 0x0B};
    const ELF_SYM_LOC split = Loc({MemPiece(kRam, 2), RegPiece(1, 2)});
    EXPECT_EQ(dm->WriteSymDataAsync(&split, 4, nullptr, 0, bytes), 0);
    ASSERT_TRUE(FinishPostedJobs(device));
    dm->InvalidateCaches();
    U64 value = 0;
    EXPECT_EQ(dm->ReadMemItem(kRam, 4, MA_NO_CACHE, &value), 0);
    EXPECT_EQ(value, 0x0403C0DEu);
    EXPECT_EQ(dm->ReadRegs(r1, &value, nullptr), 0);
    EXPECT_EQ(value, 0x0BADu);
}

// A variable's write the target does not take (no memory answers at the
// address) is said once its job fails; one it takes says nothing.
TEST_F(DataManagerSim, AValueWriteTheTargetRefusesIsSaid)
{
    core_test::MessageCapture messages;
    const U8 bytes[4] = {1, 2, 3, 4};
    const ELF_SYM_LOC ram = Loc({MemPiece(kRam, 4)});
    EXPECT_EQ(dm->WriteSymDataAsync(&ram, 4, nullptr, 0, bytes), 0);
    ASSERT_TRUE(FinishPostedJobs(device));
    DrainAll();
    EXPECT_TRUE(core_test::MessageCapture::Taken().isEmpty()) << core_test::MessageCapture::Taken().join(u'|').toStdString();

    const ELF_SYM_LOC nowhere = Loc({MemPiece(0xF0000000, 4)});
    EXPECT_EQ(dm->WriteSymDataAsync(&nowhere, 4, nullptr, 0, bytes), 0);
    ASSERT_TRUE(FinishPostedJobs(device));
    DrainAll();
    EXPECT_TRUE(core_test::MessageCapture::Has(
        QStringLiteral("The target did not take the 4 bytes written at 0xf0000000: the variable keeps its value")))
        << core_test::MessageCapture::Taken().join(u'|').toStdString();
}

TEST_F(DataManagerSim, RunControlEventsMakeTheCachesStale)
{
    const std::vector<U32> regs = {ProbeIndex(0)};
    struct Case {
        const char* name;
        std::function<void()> post;
        const char* event;
    };
    const std::vector<Case> cases = {
        {"step", [&] { device->StepInstAsync(); }, "Step"},
        {"resume", [&] { device->ContinueAsync(GO_USER); }, "Resume"},
        {"halt", [&] { device->HaltAsync(); }, "Halt"},
        {"reset", [&] { device->ResetAsync(RM_RESET_HALT); }, "Reset"},
    };
    if (DownloadFirmware().size() < 8)
        GTEST_SKIP() << "test firmware not built";
    ASSERT_EQ(Locked([&] { return device->Reset(RM_RESET_HALT); }), 0);
    DrainAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const U8 bytes[4] = {1, 2, 3, 4};
        GetMemoryImageApi().WriteBytes(nullptr, kRam, 4, bytes, nullptr);
        const U64 value = 0x1234;
        ASSERT_EQ(RegCacheSet(&regs[0], &value), 0);

        data.events.clear();
        c.post();
        ASSERT_TRUE(DrainUntil([&] { return Contains(data.events, c.event); }));
        EXPECT_EQ(GetMemoryImageApi().StateOfRange(nullptr, kRam, 4), CS_NOT_CACHED);
        EXPECT_EQ(RegCacheRead(1, regs.data(), nullptr, nullptr), CS_NOT_CACHED);
        if (!device->IsTargetHaltedCopy()) {
            // While the target runs, registers are not read.
            std::copy(regs.begin(), regs.end(), dm->VisibleRegList());
            EXPECT_EQ(dm->RequestRegs(&data, 1), CS_FAILED);
        }
    }
}

} // namespace
