// The device's breakpoint, data breakpoint and tracepoint tables, alone and
// against the simulated target of the probe library.
#include "target/BreakpointRecords.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace target_test;

namespace {

// Joins the recorded messages one per line, so that a failed expectation can print everything the
// device reported up to then.
std::string BreakpointTableJoined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Counts the answers to watchpoint jobs. The counters run on for the life of the listener, so a
// test that posts several jobs compares with the value it saw before the post.
struct BreakpointTableListener : RecordingListener {
    using RecordingListener::RecordingListener;
    int setWPsDone = 0;
    int setWPsFailed = 0;
    void OnDeviceSetWPsDone(U32, WP*) override { ++setWPsDone; }
    void OnDeviceSetWPsFailed(U32, WP*) override { ++setWPsFailed; }
};

// Builds the record on zeroed memory, so fields that are not passed in, such as DataMask, InTable
// and ErrorCode, start at 0. The state is on unless the caller says otherwise.
WP Watch(U64 address, AT_TYPES access, AW_WIDTHS width, BP_STATES state = BP_STATE_ON)
{
    WP wp;
    std::memset(&wp, 0, sizeof wp);
    wp.Addr = address;
    wp.State = state;
    wp.AccessType = access;
    wp.AccessWidth = width;
    return wp;
}

// Gives the tests a snapshot of the breakpoint table and a way to run one breakpoint job to its
// answer. Work that the tests do without a job is done directly on the device, under the device
// thread's lock.
class DeviceBreakpointTable : public DeviceFixture {
protected:
    // Makes room for a full table, lets the device copy its used slots to the front and cuts the
    // vector to the returned count. It takes no lock of its own, which the test of reads during a
    // held job depends on.
    std::vector<BP> Breakpoints() const
    {
        std::vector<BP> used(BP_LIST_SIZE);
        used.resize(size_t(device->BpListCopyUsed(used.data())));
        return used;
    }

    // Runs a job on the device thread and answers whether it was reported
    // done.
    bool RunBreakpointJob(BP_STATES state, U64 address)
    {
        // An answer left over from an earlier job would end the wait below at once and be taken
        // for this one's.
        log.clear();
        EXPECT_EQ(device->SetBreakpointAsync(address, state, BP_TYPE_ANY), 0);
        EXPECT_TRUE(DrainUntil([&] { return Contains(log, "L:SetBPDone") || Contains(log, "L:SetBPFailed"); }));
        // A wait that ran out also gives false, but by then the expectation above has already
        // failed the test.
        return Contains(log, "L:SetBPDone");
    }

    // Declared ahead of the listener, which is handed its address: members are built in this order
    // and destroyed in reverse, so the log outlives its writer.
    std::vector<std::string> log;
    BreakpointTableListener listener{"L", &log};
};

// Connects to the simulated Cortex-M3 before each test, so that setting a breakpoint has to reach
// the probe as well as the table. The tests then compare the device's table with what the probe
// library itself reports.
class DeviceBreakpointProbe : public DeviceBreakpointTable {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        DeviceFixture::SetUp();
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        {
            // The parameter is set by a direct call, so the device thread has to be kept out. The
            // scope ends before the connect, since that job needs the thread to be free.
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        // Waiting for either answer lets a refused connect fail at the next line, with the
        // device's messages, instead of using up the wait limit.
        ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
        ASSERT_TRUE(device->IsConnected()) << BreakpointTableJoined(listener.messages);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip or a fatal failure in SetUp, so there may be
        // no device or no connection here.
        if (device && device->IsConnected()) {
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            // Switched off even if the test stopped early with refusal on, so that the setting is
            // not carried along in the library.
            Traxo().TRAXOARM_ExecCommand("SimRefuseBP=0", nullptr, 0);
            device->Disconnect();
        }
        DeviceFixture::TearDown();
    }

    // Switches the simulated probe's refusal of breakpoints and data events. A failed ASSERT in
    // here leaves only this helper; the calling test goes on.
    void RefuseBreakpoints(bool on)
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        ASSERT_EQ(Traxo().TRAXOARM_ExecCommand(on ? "SimRefuseBP=1" : "SimRefuseBP=0", nullptr, 0), 0);
    }

    // Index -1 without a record asks for the number of data events in the probe, which is
    // independent of the device's own watchpoint table.
    static int DataEventCount() { return Traxo().TRAXOARM_GetWPInfoEx(-1, nullptr); }
};

} // namespace

// Fills the table, checks how the search for a slot, the insert and the job each turn down one
// more address, then frees a slot and checks that the job gets through.
TEST_F(DeviceBreakpointTable, FullTableRefusesAndRemovalCompacts)
{
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        // Slot i gets 0x1000 + 4 * i, so after the removal each address tells which slot it came
        // from.
        for (U64 i = 0; i < BP_LIST_SIZE; ++i)
            ASSERT_EQ(device->SetBreakpoint(0x1000 + 4 * i, BP_STATE_ON, BP_TYPE_ANY), 0) << i;
        EXPECT_EQ(device->BpListGetInsertPos(), -1);
        EXPECT_EQ(device->BpListInsert(0x9000, BP_STATE_ON, BP_TYPE_ANY), -1);
        // An address already recorded is updated in place even when full.
        EXPECT_EQ(device->BpListInsert(0x1000, BP_STATE_ON_HIDDEN, BP_TYPE_HARD), 0);
    }
    // The job of one too many is reported failed.
    EXPECT_FALSE(RunBreakpointJob(BP_STATE_ON, 0x9000));
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "breakpoint list full.")) << BreakpointTableJoined(listener.messages);
    EXPECT_EQ(device->BpListFind(0x9000), -1);
    ASSERT_EQ(Breakpoints().size(), size_t(BP_LIST_SIZE));

    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        // Slot 1 holds 0x1004. Taking it out moves the later records down by one, so the used
        // slots stay together at the front and the last one becomes free.
        ASSERT_EQ(device->BpListRemove(1), 0);
        EXPECT_EQ(device->BpListOccupied(BP_LIST_SIZE - 1), 0);
        // Below the range, past its end, and a valid slot that is free since the removal.
        for (int slot : {-1, BP_LIST_SIZE, BP_LIST_SIZE - 1})
            EXPECT_EQ(device->BpListRemove(slot), -1) << slot;
    }
    std::vector<BP> used = Breakpoints();
    ASSERT_EQ(used.size(), size_t(BP_LIST_SIZE - 1));
    EXPECT_EQ(used[0].Addr, 0x1000u);
    EXPECT_EQ(used[0].State, BP_STATE_ON_HIDDEN);
    // Slot 1 now holds what was in slot 2, 0x1000 + 4 * 2 = 0x1008, and so on to the end.
    for (size_t slot = 1; slot < used.size(); ++slot)
        ASSERT_EQ(used[slot].Addr, 0x1000 + 4 * (slot + 1)) << slot;
    EXPECT_TRUE(RunBreakpointJob(BP_STATE_ON, 0x9000));
    EXPECT_EQ(device->BpListFind(0x9000), BP_LIST_SIZE - 1);
}

TEST_F(DeviceBreakpointTable, ClearingByStateExaminesMovedSlots)
{
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    // The two hidden records are neighbours, in slots 2 and 3. Removing the first moves the second
    // into slot 2, so a loop that simply stepped on would miss it and count 1 instead of 2.
    const BP_STATES states[] = {BP_STATE_ON, BP_STATE_ON, BP_STATE_ON_HIDDEN, BP_STATE_ON_HIDDEN, BP_STATE_DISABLED};
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(device->SetBreakpoint(0x200 + 2 * i, states[i], BP_TYPE_ANY), 0);
    // Given a state, the call answers how many records it removed. Without one, as further down,
    // it answers 0 although the table was not empty.
    EXPECT_EQ(device->ClearAllBreakpoints(BP_STATE_ON_HIDDEN), 2);
    std::vector<BP> used = Breakpoints();
    ASSERT_EQ(used.size(), 3u);
    // This is 0x200 + 2 * 4, the disabled record, moved from slot 4 to slot 2.
    EXPECT_EQ(used[2].Addr, 0x208u);
    EXPECT_EQ(used[2].State, BP_STATE_DISABLED);

    // The manager's record reaches the slot whole; a reset zeroes hit counts.
    BP bp = used[0];
    bp.HitCount = 7;
    bp.HasCondition = 1;
    EXPECT_EQ(device->SetBreakpoint(bp), 0);
    EXPECT_EQ(Breakpoints()[0].HitCount, 7u);
    // The answer tells whether the address is in the table: 0x200 is, 0x999 is not.
    EXPECT_TRUE(device->SetBpConditionFlag(0x200, false));
    EXPECT_FALSE(device->SetBpConditionFlag(0x999, true));
    EXPECT_EQ(device->ResetBreakpoints(), 0);
    EXPECT_EQ(Breakpoints()[0].HitCount, 0u);
    EXPECT_EQ(Breakpoints()[0].HasCondition, 0);

    // Nothing saved: the restore after a download does nothing.
    EXPECT_EQ(device->ClearAllBreakpoints(), 0);
    EXPECT_EQ(device->ClearBreakpointsBeforeFlashDL(), 0);
    EXPECT_EQ(device->RestoreBreakpointsAfterFlashDL(), 0);
    EXPECT_TRUE(Breakpoints().empty());
}

// Unlike breakpoints, the records of these two tables keep their slots: a removal leaves a free
// slot in the middle, and the next insert takes it.
TEST_F(DeviceBreakpointTable, WatchpointAndTracepointRemovalLeavesHoles)
{
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    // A free slot is all zero; a watchpoint or tracepoint on address 0 must
    // still not be found in one.
    const WP zero = Watch(0, AT_READ_ONLY, AW_ANY, BP_STATE_OFF);
    EXPECT_EQ(device->WpListFind(zero), -1);
    TP tp;
    std::memset(static_cast<void*>(&tp), 0, sizeof tp);
    EXPECT_EQ(device->TpListFind(tp), -1);

    for (U64 i = 0; i < 3; ++i) {
        EXPECT_EQ(device->SetWatchpoint(Watch(0x20000000 + 4 * i, AT_WRITE_ONLY, AW_WORD)), 0);
        tp.Addr = 0x100 + 2 * i;
        // The insert answers the slot it used, so the table is seen to fill from the front.
        EXPECT_EQ(device->TpListInsert(tp), int(i));
    }
    EXPECT_EQ(device->ClearWatchpoint(Watch(0x20000004, AT_WRITE_ONLY, AW_WORD)), 0);
    // The loop left 0x104 in tp; the record in slot 1 is the one at 0x102.
    tp.Addr = 0x102;
    EXPECT_EQ(device->TpListRemove(device->TpListFind(tp)), 0);
    EXPECT_EQ(device->WpListOccupied(1), 0);
    EXPECT_EQ(device->TpListOccupied(1), 0);
    EXPECT_EQ(device->WpListRemove(1), -1);

    // The all-zero watchpoint that was not found in a free slot can still be stored as a real one.
    // Its InTable of 1, checked below, tells it from an empty slot.
    EXPECT_EQ(device->WpListInsert(zero), 1);
    tp.Addr = 0;
    EXPECT_EQ(device->TpListInsert(tp), 1);
    WP wps[BP_LIST_SIZE];
    // The copy follows slot order, so the record that filled the hole stands between the two older
    // ones.
    ASSERT_EQ(device->WpListCopyUsed(wps), 3);
    EXPECT_EQ(wps[1].Addr, 0u);
    EXPECT_EQ(wps[1].InTable, 1);
    EXPECT_EQ(wps[2].Addr, 0x20000008u);
    TP tps[BP_LIST_SIZE];
    EXPECT_EQ(device->TpListCopyUsed(tps), 3);

    // Different access types at one address are different watchpoints.
    EXPECT_EQ(device->WpListFind(Watch(0x20000000, AT_READ_ONLY, AW_WORD)), -1);
    // The two records that are on go; the one at address 0 was stored as off and stays.
    EXPECT_EQ(device->ClearAllWatchpoints(BP_STATE_ON), 2);
    EXPECT_EQ(device->WpListCopyUsed(wps), 1);
}

TEST_F(DeviceBreakpointTable, VectorCatchWithoutPluginFails)
{
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        EXPECT_EQ(device->WriteVectorCatch(0x1), -1);
    }
    // The direct call returns its -1 at once, but the warning is queued for the listeners and can
    // be looked for only after a drain.
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "SetVectorCatch: CORE API call failed")) << BreakpointTableJoined(listener.messages);
}

// Takes one address through a refused set, a set, hiding, disabling, a refused replacement and a
// clear, and asks both the device's table and the probe along the way, since a step may change one
// and not the other.
TEST_F(DeviceBreakpointProbe, RefusedSetLeavesNeitherTableNorProbeHoldingIt)
{
    const U64 address = 0x100;
    RefuseBreakpoints(true);
    EXPECT_FALSE(RunBreakpointJob(BP_STATE_ON, address));
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "SetBreakpoint: TRAXO API call failed")) << BreakpointTableJoined(listener.messages);
    EXPECT_EQ(device->BpListFind(address), -1);
    // The library answers a handle here, and 0 when it has no breakpoint at the address.
    EXPECT_EQ(Traxo().TRAXOARM_FindBP(U32(address)), 0);

    RefuseBreakpoints(false);
    ASSERT_TRUE(RunBreakpointJob(BP_STATE_ON, address)) << BreakpointTableJoined(listener.messages);
    EXPECT_NE(Traxo().TRAXOARM_FindBP(U32(address)), 0);
    ASSERT_EQ(Breakpoints().size(), 1u);
    // Flash below 0x20000000 on the simulated Cortex-M3: a hardware unit.
    EXPECT_EQ(Breakpoints()[0].ImplType, BP_TYPE_HARD);

    // Hidden and shown differ only in the table.
    EXPECT_TRUE(RunBreakpointJob(BP_STATE_ON_HIDDEN, address));
    EXPECT_EQ(Breakpoints()[0].State, BP_STATE_ON_HIDDEN);
    EXPECT_NE(Traxo().TRAXOARM_FindBP(U32(address)), 0);

    // Disabling takes it out of the probe and keeps the slot.
    EXPECT_TRUE(RunBreakpointJob(BP_STATE_DISABLED, address));
    EXPECT_EQ(Traxo().TRAXOARM_FindBP(U32(address)), 0);
    ASSERT_EQ(Breakpoints().size(), 1u);
    EXPECT_EQ(Breakpoints()[0].State, BP_STATE_DISABLED);

    // A replacement the probe refuses: the old one is gone from the probe,
    // the table shows it disabled and the set reports failure.
    EXPECT_TRUE(RunBreakpointJob(BP_STATE_ON, address));
    RefuseBreakpoints(true);
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        // RunBreakpointJob passes BP_TYPE_ANY, so the direct call is needed to ask for another
        // type, which is what makes this a replacement.
        EXPECT_EQ(device->SetBreakpoint(address, BP_STATE_ON, BP_TYPE_SOFT), -1);
    }
    EXPECT_EQ(Traxo().TRAXOARM_FindBP(U32(address)), 0);
    // The record stays because it was there before the refusal. After the refused first set at the
    // top there was none to keep.
    ASSERT_EQ(Breakpoints().size(), 1u);
    EXPECT_EQ(Breakpoints()[0].State, BP_STATE_DISABLED);

    // Clearing everything empties both.
    RefuseBreakpoints(false);
    // The record is disabled at this point. Setting it again puts something into both the table
    // and the probe for the clear to remove.
    EXPECT_TRUE(RunBreakpointJob(BP_STATE_ON, address));
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        EXPECT_EQ(device->ClearAllBreakpoints(), 0);
    }
    EXPECT_TRUE(Breakpoints().empty());
    EXPECT_EQ(Traxo().TRAXOARM_FindBP(U32(address)), 0);
}

namespace {

// A probe command that holds the device thread inside its job until the
// test lets it go (or the wait limit passes, so a reader that waits for the
// device thread's lock shows as a failure, not as a hang).
struct HeldCommand {
    // The members are static because Exec takes the place of a plain function pointer in the
    // library's table and has no object to work on.
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    // Tells the test that the device thread is inside the job and not merely has it in the queue.
    static inline bool entered = false;
    static inline bool released = false;
    static inline bool timedOut = false;

    // Announces itself, then waits. The wait gives the mutex up, so the test can take it to set
    // released.
    static int Exec(const char*, char*, int)
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // With a predicate, wait_for returns the predicate's last value, so false means that the
        // limit passed without a release. A release that came before the wait began is seen too.
        timedOut = !changed.wait_for(lock, std::chrono::milliseconds(qtest_support::WaitLimitMs(20000)),
                                     [] { return released; });
        return 0;
    }
};

} // namespace

// The windows read the breakpoint, watchpoint and tracepoint tables and ask
// whether a run-to is under way while the device thread holds its lock
// through a long job (a step of a large program): they get the tables as
// the device published them, what another thread set between two batches
// included, without waiting for the job.
TEST_F(DeviceBreakpointProbe, TablesAndRunToAreReadWhileAJobHoldsTheDevice)
{
    ASSERT_TRUE(RunBreakpointJob(BP_STATE_ON, 0x1000));
    WP wp = Watch(0x20000100, AT_WRITE_ONLY, AW_WORD);
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = JT_SET_WPS;
    // Arg[0] carries the number of watchpoints, parameter 0 the records.
    job.Arg[0] = 1;
    ASSERT_EQ(CopyJobParam(&job, 0, sizeof wp, &wp), 0);
    ASSERT_EQ(ScheduleJob(device, &job), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.setWPsDone > 0 || listener.setWPsFailed > 0; }));
    ASSERT_EQ(listener.setWPsFailed, 0);

    decltype(TraxoApi::TRAXOARM_ExecCommand) saved = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        // Set by this thread between the device's batches.
        ASSERT_EQ(device->SetBreakpoint(0x2000, BP_STATE_ON, BP_TYPE_ANY), 0);
        TP tp{};
        tp.Addr = 0x3000;
        tp.State = 1;
        ASSERT_GE(device->TpListInsert(tp), 0);
        // Traxo() gives a const table, and the cast lets the test swap one entry. The lock keeps a
        // job from calling through the entry meanwhile.
        TraxoApi& api = const_cast<TraxoApi&>(Traxo());
        saved = api.TRAXOARM_ExecCommand;
        api.TRAXOARM_ExecCommand = &HeldCommand::Exec;
        // The flags are static and keep their values when the test is repeated in one process; an
        // old released would let the command through at once.
        HeldCommand::entered = HeldCommand::released = HeldCommand::timedOut = false;
    }
    ASSERT_GE(device->ExecTraxoCmdAsync("Held"), 0);
    {
        std::unique_lock<std::mutex> lock(HeldCommand::mutex);
        // Reading before the command is entered could pass without ever meeting a busy device
        // thread.
        ASSERT_TRUE(HeldCommand::changed.wait_for(lock, std::chrono::milliseconds(qtest_support::WaitLimitMs(10000)),
                                                  [] { return HeldCommand::entered; }));
    }

    // Everything is read first and checked only after the release: a failed ASSERT in between
    // would leave the test with the command still held.
    std::vector<BP> bps = Breakpoints();
    WP wps[BP_LIST_SIZE];
    const int wpCount = device->WpListCopyUsed(wps);
    TP tps[BP_LIST_SIZE];
    const int tpCount = device->TpListCopyUsed(tps);
    const bool runToUnderway = device->IsRunToUnderway();
    {
        std::lock_guard<std::mutex> lock(HeldCommand::mutex);
        HeldCommand::released = true;
        HeldCommand::changed.notify_all();
    }
    {
        // The device thread holds this lock through its job, so the entry is put back only once
        // the held command has returned.
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        const_cast<TraxoApi&>(Traxo()).TRAXOARM_ExecCommand = saved;
    }
    DrainAll();
    EXPECT_FALSE(HeldCommand::timedOut) << "a read waited for the device thread's job";
    ASSERT_EQ(bps.size(), 2u);
    EXPECT_EQ(bps[0].Addr, 0x1000u);
    EXPECT_EQ(bps[1].Addr, 0x2000u);
    ASSERT_EQ(wpCount, 1);
    EXPECT_EQ(wps[0].Addr, 0x20000100u);
    ASSERT_EQ(tpCount, 1);
    EXPECT_EQ(tps[0].Addr, 0x3000u);
    EXPECT_FALSE(runToUnderway);
}

// Posts each watchpoint as a job, compares the data event in the probe with the expected values,
// then sets, disables, enables and clears it by direct calls. A round has to leave the probe
// empty, because the next one expects exactly one event.
TEST_F(DeviceBreakpointProbe, DataEventSetAndClearRoundTrip)
{
    struct Case {
        AT_TYPES access;
        AW_WIDTHS width;
        U32 probeAccess;
        U32 probeAccessMask;
        U32 probeAddrMask;
    };
    // A word event covers four addresses and has the address mask 3, a half word has 1, and AW_ANY
    // leaves the mask at 0.
    const Case cases[] = {
        {AT_WRITE_ONLY, AW_WORD, 5, 0x10, 3},
        {AT_READ_WRITE, AW_ANY, 0, 0x17, 0},
        {AT_READ_ONLY, AW_HALF_WORD, 2, 0x10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probeAccessMask);
        WP wp = Watch(0x20000100, c.access, c.width);
        wp.DataMask = 0xFFFFFFFFu;
        // Through the job the breakpoint manager posts.
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = JT_SET_WPS;
        job.Arg[0] = 1;
        ASSERT_EQ(CopyJobParam(&job, 0, sizeof wp, &wp), 0);
        // Successes add up over the cases, so this round's answer is a rise above the count taken
        // here.
        const int before = listener.setWPsDone;
        ASSERT_EQ(ScheduleJob(device, &job), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener.setWPsDone > before || listener.setWPsFailed > 0; }));
        ASSERT_EQ(listener.setWPsFailed, 0);

        ASSERT_EQ(DataEventCount(), 1);
        TRAXOARM_WP_INFO info;
        std::memset(&info, 0, sizeof info);
        info.SizeOfStruct = sizeof info;
        ASSERT_GE(Traxo().TRAXOARM_GetWPInfoEx(0, &info), 1);
        EXPECT_EQ(info.Addr, 0x20000100u);
        EXPECT_EQ(info.Access, c.probeAccess);
        EXPECT_EQ(info.AccessMask, c.probeAccessMask);
        EXPECT_EQ(info.AddrMask, c.probeAddrMask);

        // Held to the end of the round for the direct calls and released with the scope, so that
        // the next round's job can run.
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        // The lookup goes by what is watched and must arrive at the same handle that the probe
        // reports.
        EXPECT_EQ(device->FindDataEvent(wp), int(info.Handle));
        EXPECT_GE(device->WpListFind(wp), 0);
        // Setting it again finds the event instead of adding one.
        EXPECT_EQ(device->SetWatchpoint(wp), 0);
        EXPECT_EQ(DataEventCount(), 1);
        // Disabled: out of the probe, kept in the table.
        wp.State = BP_STATE_DISABLED;
        EXPECT_EQ(device->SetWatchpoint(wp), 0);
        EXPECT_EQ(DataEventCount(), 0);
        WP used[BP_LIST_SIZE];
        ASSERT_EQ(device->WpListCopyUsed(used), 1);
        EXPECT_EQ(used[0].State, BP_STATE_DISABLED);
        wp.State = BP_STATE_ON;
        EXPECT_EQ(device->SetWatchpoint(wp), 0);
        EXPECT_EQ(DataEventCount(), 1);
        EXPECT_EQ(device->ClearWatchpoint(wp), 0);
        EXPECT_EQ(DataEventCount(), 0);
        // A second record, made by disabling or enabling, would still be counted here.
        EXPECT_EQ(device->WpListCopyUsed(used), 0);
    }

    // A refused data event stays in the table, disabled, with the probe's
    // error code.
    RefuseBreakpoints(true);
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    const WP wp = Watch(0x20000200, AT_WRITE_ONLY, AW_BYTE);
    const int result = device->SetWatchpoint(wp);
    EXPECT_LT(result, 0);
    EXPECT_EQ(DataEventCount(), 0);
    WP used[BP_LIST_SIZE];
    ASSERT_EQ(device->WpListCopyUsed(used), 1);
    EXPECT_EQ(used[0].State, BP_STATE_DISABLED);
    EXPECT_EQ(used[0].ErrorCode, result);
    // Refusal is still on, yet the call for a whole array answers 0: its result does not tell that
    // a single event was refused.
    EXPECT_EQ(device->SetWatchpoints(1, &wp), 0);
    EXPECT_EQ(device->ClearAllWatchpoints(), 0);
    EXPECT_EQ(device->WpListCopyUsed(used), 0);
}
