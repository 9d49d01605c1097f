// The trace and session settings commands with the session's handlers:
// what reaches the system variables, what a bad argument leaves alone.
#include "tests/session/SessionWorld.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"

namespace {

// The tests send settings commands through the dispatcher and read the system variables back, for
// good arguments as well as bad ones. The variables outlive a test, and one command can touch
// several of them, so TearDown resets the whole range, the last index included, before the session
// goes.
class TraceSettingsCommands : public ::testing::Test {
protected:
    void SetUp() override { session_test::SetUpSessionWorld(device, main, session); }
    void TearDown() override
    {
        for (int i = 0; i <= SYSVAR_LAST_INDEX; ++i)
            ResetSysVar(i);
        session_test::TearDownSessionWorld(device, session);
    }
    // Values come back unsigned. The checks on signed settings cast the result first.
    static U64 Value(int index) { return SysVarValue(SysVarAt(index)); }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(TraceSettingsCommands, SwoSwitchesTheSourceOnlyFromAndToSwo)
{
    EXPECT_EQ(ExecuteCommand(CommandId::ProjSetSWO, QStringLiteral("on"), QStringLiteral("6 MHz"),
                             QStringLiteral("72 MHz")),
              0);
    EXPECT_EQ(Value(VAR_SWO_SPEED), 6000000u);
    EXPECT_EQ(Value(VAR_SWO_CPU_SPEED), 72000000u);
    EXPECT_EQ(Value(VAR_TRACE_SOURCE), 3u);

    // Off over trace pins keeps the pins; only the speeds change.
    ASSERT_EQ(ExecuteCommand(CommandId::ProjSetTraceSource, QStringLiteral("Trace Pins")), 0);
    EXPECT_EQ(Value(VAR_TRACE_SOURCE), 1u);
    // The result is not checked here, only the effect: "2 MHz" is taken, while "fast" is no
    // frequency and leaves the CPU speed at 72,000,000.
    ExecuteCommand(CommandId::ProjSetSWO, QStringLiteral("off"), QStringLiteral("2 MHz"), QStringLiteral("fast"));
    EXPECT_EQ(Value(VAR_TRACE_SOURCE), 1u);
    EXPECT_EQ(Value(VAR_SWO_SPEED), 2000000u);
    EXPECT_EQ(Value(VAR_SWO_CPU_SPEED), 72000000u);
}

TEST_F(TraceSettingsCommands, DelaysFileBreakpointTypeAndSessionSave)
{
    EXPECT_EQ(ExecuteCommand(CommandId::ProjSetTraceTiming, QStringLiteral("0"), QStringLiteral("120"),
                             QStringLiteral("-120"), QStringLiteral("1000")),
              0);
    // The second argument lands in delay 1, where 120 is cut to 100. In the same way -120 becomes
    // -100 in delay 2, while 1000 reaches delay 3 unchanged.
    EXPECT_EQ(I64(Value(VAR_TRACE_PORT_DELAY_1)), 100);
    // The cast keeps the low 32 bits, so the comparison works whether or not the negative value
    // was sign-extended to 64 bits.
    EXPECT_EQ(I32(Value(VAR_TRACE_PORT_DELAY_2)), -100);
    EXPECT_EQ(I64(Value(VAR_TRACE_PORT_DELAY_3)), 1000);
    EXPECT_EQ(ExecuteCommand(CommandId::ProjSetTraceTiming, QStringLiteral("0"), QStringLiteral("0"),
                             QStringLiteral("0"), QStringLiteral("x")),
              -1);
    // One bad argument rejects the whole call: the 0 given for delay 1 was valid, yet the earlier
    // 100 stands.
    EXPECT_EQ(I64(Value(VAR_TRACE_PORT_DELAY_1)), 100);

    const QString longPath = QStringLiteral("/tmp/") + QString(145, u'p');
    ExecuteCommand(CommandId::ProjSetTraceFile, longPath, QStringLiteral("4096"), QStringLiteral("on"));
    // The path has 5 + 145 = 150 characters, and the variable keeps the first 99 without the other
    // two arguments being lost.
    EXPECT_EQ(SysVarText(SysVarAt(VAR_TRACE_FILE_PATH)), longPath.left(99));
    EXPECT_EQ(Value(VAR_TRACE_FILE_MAX_SIZE), 4096u);
    EXPECT_EQ(Value(VAR_TRACE_FILE_KEEP_START), 1u);

    // An unknown type keeps the type in effect.
    ASSERT_EQ(ExecuteCommand(CommandId::ProjSetBPType, QStringLiteral("BP_TYPE_HARD")), 0);
    EXPECT_EQ(ExecuteCommand(CommandId::ProjSetBPType, QStringLiteral("BP_TYPE_HRAD")), -1);
    EXPECT_EQ(Value(VAR_BREAKPOINT_TYPE), 1u);

    // A typo does not switch off the saving of everything.
    ASSERT_EQ(ExecuteCommand(CommandId::ProjDisableSessionSave, QStringLiteral("DISABLE_SAVE_BREAKPOINTS")), 0);
    EXPECT_EQ(Value(PREF_SESSION_SAVE_FLAGS), 8u);
    EXPECT_EQ(ExecuteCommand(CommandId::ProjDisableSessionSave, QStringLiteral("DISABLE_SAVE_BRAEKPOINTS")), -1);
    EXPECT_EQ(Value(PREF_SESSION_SAVE_FLAGS), 8u);
    ASSERT_EQ(ExecuteCommand(CommandId::ProjDisableSessionSave, QStringLiteral("DISABLE_SAVE_ANY")), 0);
    // Saving nothing at all is stored with every bit set, which reads as -1 when taken as a signed
    // 32-bit value.
    EXPECT_EQ(I32(Value(PREF_SESSION_SAVE_FLAGS)), -1);
}
