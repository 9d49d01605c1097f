// Profile.ExportCSV in a device session on the simulated Cortex-M3: the
// profile firmware runs to its break with the instruction trace on, and the
// code profile window is never shown (its live refresh never ran). The
// exported counts are the run's: each instruction's fetch count as often as
// its address is in the probe's trace.
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/SysVars.h"
#include "target/trace/CodeAnalysis.h"
#include "target/trace/ExecutionCounters.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/target/SimDeviceFixture.h"
#include "views/trace/profile/CCodeProfileWindow.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTemporaryDir>

#include <memory>

#if defined(QUELT_CODEPROFILE_SIM)
#include "tests/platform/probe/ProbeTestSupport.h"

namespace {

class ProfileExportSession : public target_test::SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_profile.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_profile.elf not built";
        const std::vector<probe_test::Segment> segments = probe_test::LoadSegments(elf);
        ASSERT_FALSE(segments.empty());
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok());
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        ClearInstructionCaches();
        ResetExecutionCounters();
        SysVarSetValue(SysVarAt(VAR_TRACE_SOURCE), 1, false); // trace pins
        // The window exists from the program's start on, hidden here; what
        // its making asks of the device is done before the run.
        window = CCodeProfileWindow::Instance(nullptr);
        ASSERT_TRUE(target_test::FinishPostedJobs(device));
        // Downloaded, reset and run to the break with the trace on, the
        // device's trace among them.
        Locked([&] {
            const TraxoApi& api = Traxo();
            EXPECT_EQ(api.TRAXOARM_BeginDownload(0), 0);
            for (const probe_test::Segment& s : segments)
                EXPECT_EQ(api.TRAXOARM_WriteMemEx(s.addr, U32(s.bytes.size()), s.bytes.data(), 0),
                          int(s.bytes.size()));
            EXPECT_GT(api.TRAXOARM_EndDownload(), 0);
            EXPECT_EQ(api.TRAXOARM_Reset(), 0);
            EXPECT_EQ(device->StartSimpleInstTrace(), 0);
            api.TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
            return 0;
        });
        ASSERT_TRUE(probe_test::WaitHalted());
        ASSERT_TRUE(device->IsSimpleInstTraceStarted());
        // The reference: every address the trace recorded, counted.
        Locked([&] {
            std::vector<std::uint32_t> buffer(100000);
            for (;;) {
                const int n = Traxo().TRAXO_STRACE_Read(buffer.data(), U32(buffer.size()));
                if (n <= 0)
                    break;
                for (int i = 0; i < n; ++i)
                    ++traced[buffer[size_t(i)]];
                recorded += U64(n);
            }
            return 0;
        });
        ASSERT_GT(recorded, 10000u);

    }
    void TearDown() override
    {
        if (device)
            Locked([&] { return device->StopSimpleInstTrace(); });
        SysVarSetValue(SysVarAt(VAR_TRACE_SOURCE), 0, false);
        delete CCodeProfileWindow::ExistingInstance();
        CloseProgramSymbols();
        ResetExecutionCounters();
        ClearInstructionCaches();
        session.reset();
        SimDevice::TearDown();
    }

    QString elf;
    std::unique_ptr<core_test::FirmwareSession> session;
    CCodeProfileWindow* window = nullptr;
    QHash<U64, U64> traced;
    U64 recorded = 0;
};

TEST_F(ProfileExportSession, ExportedCountsAreTheTracesWithTheWindowNeverShown)
{
    ASSERT_FALSE(window->isVisible());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("insts.csv"));
    ASSERT_EQ(ExecuteCommand(CommandId::ProfileExportCSV, path, QStringLiteral("CSV_INSTS"), QStringLiteral("0")), 0)
        << GetCommandErrorText(CommandId::ProfileExportCSV).toStdString();
    const QString python = qtest_support::toolPath(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not installed";
    const QString script = QStringLiteral(
        "import csv,sys\nfor r in list(csv.reader(open(sys.argv[1], newline='')))[1:]: print(r[0], r[2])");
    const QStringList rows =
        qtest_support::runTool(python, {QStringLiteral("-c"), script, path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(rows.size(), 20);
    U64 sum = 0;
    int wrong = 0;
    QString firstWrong;
    for (const QString& row : rows) {
        const QStringList cells = row.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(cells.size(), 2) << row.toStdString();
        bool ok = false;
        const U64 address = QString(cells[0]).remove(QStringLiteral("0x")).toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << row.toStdString();
        const U64 fetched = cells[1].toULongLong();
        sum += fetched;
        if (fetched != traced.value(address) && wrong++ == 0)
            firstWrong = row + QStringLiteral(" (trace: ") + QString::number(traced.value(address)) + QLatin1Char(')');
    }
    EXPECT_EQ(wrong, 0) << firstWrong.toStdString();
    EXPECT_EQ(sum, recorded);
}

} // namespace

#endif
