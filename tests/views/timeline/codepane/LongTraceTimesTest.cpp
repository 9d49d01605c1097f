// A trace of several million instructions: the long firmware run on the
// simulated Cortex-M3 (one cycle an instruction, 100 MHz) fills the probe's
// ring, which reaches the trace store in reads of 500,000 with the probe's
// time stamps, as the device hands them over. Every instruction is 10 ns
// after the one before it, in the CSV export (read back with Python's csv
// module) and in the timeline's tool tips. The export of its two million
// rows answers clicks while it runs, and Cancel leaves no file.
#include "views/timeline/CTimelineWindow.h"

#include "foundation/SysVars.h"
#include "target/trace/InstTraceStore.h"
#include "target/trace/InstTraceTimestamps.h"
#include "target/trace/calls/CallBlockModel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"
#include "ui/CStatusBar.h"
#include "ui/ExportSlices.h"
#include "views/timeline/plot/CTimelineInputHandler.h"
#include "views/trace/itrace/CInstTraceExportDialog.h"
#include "views/trace/itrace/CInstTraceWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

#if defined(QUELT_CODEPROFILE_SIM)
#include "target/trace/CodeAnalysis.h"
#include "tests/views/trace/profile/CodeProfileTestSupport.h"

namespace {

// The device's largest read.
constexpr std::uint32_t kLongTraceRead = 500000;
// About 2.9 million instructions: more than the ring keeps.
constexpr std::uint32_t kLongTracePasses = 55;

class LongTraceTimes : public codeprofile_test::ProfileProbeFixture {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_long.elf"));
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (elf.isEmpty() || nm.isEmpty())
            GTEST_SKIP() << "cm3_long.elf or arm-none-eabi-nm missing";
        const std::optional<std::uint32_t> passes = probe_test::SymbolAddress(nm, elf, "g_long_passes");
        ASSERT_TRUE(passes.has_value());
        std::vector<probe_test::Segment> segments = probe_test::LoadSegments(elf);
        for (probe_test::Segment& s : segments) {
            if (*passes >= s.addr && *passes + 4 <= s.addr + s.bytes.size())
                std::memcpy(s.bytes.data() + (*passes - s.addr), &kLongTracePasses, 4);
        }
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok());
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        ClearInstructionCaches();
        RunToBreak("QUELT_SIM_CM3", segments);
        ASSERT_FALSE(HasFatalFailure());
        SysVarSetValue(SysVarAt(VAR_TRACE_CORE_CLOCK), 100000000, false);
        InitInstTraceStore(INST_TRACE_DEFAULT_MAX, 100000000);
        // The reads as the device delivers them to the trace window, the
        // first one restarting the store.
        traceWindow = CInstTraceWindow::Instance(nullptr);
        std::vector<std::uint32_t> addrs(kLongTraceRead);
        std::vector<TRAXO_STRACE_TIMESTAMP_INFO> stamps(kLongTraceRead);
        std::vector<U64> pcs(kLongTraceRead);
        for (bool first = true;; first = false) {
            int stampCount = 0;
            const int n = TRAXO_STRACE_ReadEx(addrs.data(), kLongTraceRead, stamps.data(), &stampCount, 0);
            if (n <= 0)
                break;
            ASSERT_EQ(stampCount, n);
            std::copy(addrs.begin(), addrs.begin() + n, pcs.begin());
            traceWindow->OnDeviceReadInstTraceDone(kLongTraceRead, n, 0, first, pcs.data(), stamps.data(), stampCount);
            ++reads;
        }
    }
    void TearDown() override
    {
        delete CTimelineWindow::Existing();
        delete traceWindow;
        ClearInstTraceStore();
        FreeCallBlockModel();
        TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        ProbeFixture::TearDown();
        CloseProgramSymbols();
        ClearInstructionCaches();
        SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 3, false);
        session.reset();
    }

    QString elf;
    std::unique_ptr<core_test::FirmwareSession> session;
    CInstTraceWindow* traceWindow = nullptr;
    int reads = 0;
};

TEST_F(LongTraceTimes, EveryInstructionIsOneCycleTimeAfterTheOneBefore)
{
    // The ring was full: its whole length, in more reads than one.
    const I64 n = InstTraceCount();
    ASSERT_EQ(n, I64(TRAXO_STRACE_BUFFER_ENTRIES));
    ASSERT_GT(reads, 4);

    // The CSV export in nanoseconds, newest first: Python's csv module
    // reads the time column and counts the rows whose time is not 10 ns
    // above the next older row's.
    SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 3, false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.csv"));
    CInstTraceExportDialog dialog;
    dialog.SetExportAddressRanges(InstTraceStoreBlocks());
    dialog.editBoxInstCnt->setText(QString());
    // A click queued before the export is answered while it runs.
    QPushButton button(QStringLiteral("Other work"));
    button.resize(120, 30);
    button.show();
    int clicks = 0;
    bool clickedDuringExport = false;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        clickedDuringExport = ExportSlices::Running();
    });
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF at(10, 10);
        QCoreApplication::postEvent(&button, new QMouseEvent(type, at, button.mapToGlobal(at), Qt::LeftButton,
                                                             type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                              : Qt::NoButton,
                                                             Qt::NoModifier));
    }
    ASSERT_EQ(dialog.ExportInstTraceCsv(path), n);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(clickedDuringExport);
    const QString python = qtest_support::toolPath(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not installed";
    const QString script = QStringLiteral(
        "import csv,sys\n"
        "rows=csv.reader(open(sys.argv[1],newline=''))\n"
        "head=next(rows)[0]\n"
        "n=bad=0\n"
        "first=last=None\n"
        "for r in rows:\n"
        "    t=int(r[0])\n"
        "    if last is not None and last-t!=10: bad+=1\n"
        "    if first is None: first=t\n"
        "    last=t\n"
        "    n+=1\n"
        "print(head,n,first,last,bad)\n");
    const QString summary = qtest_support::runTool(python, {QStringLiteral("-c"), script, path}).trimmed();
    EXPECT_EQ(summary, QStringLiteral("Timestamp[ns] %1 %2 0 0").arg(n).arg((n - 1) * 10));

    // The timeline fed from the store: the duration in every block's tool
    // tip is its instruction count times 10 ns.
    CTimelineWindow* timeline = CTimelineWindow::Instance(nullptr);
    timeline->resize(1000, 620);
    timeline->show();
    const QDeadlineTimer limit(qtest_support::WaitLimitMs(120000));
    while (timeline->ProcessedInstructions() < U64(n) && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(timeline->ProcessedInstructions(), U64(n));
    // The figures as shown, their digit groups joined.
    const auto figure = [](const QString& text, const QString& unit) {
        QString digits = text.left(text.indexOf(unit));
        digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        return digits.toULongLong();
    };
    int checked = 0;
    int wrong = 0;
    QString firstWrong;
    for (int level = 0; level <= CallLevelHigh() - CallLevelLow(); ++level) {
        for (int k = 0; k < GetCallBlockCount(level); ++k) {
            CallBlock block{};
            ASSERT_EQ(GetCallBlockAt(level, k, &block), 0);
            const QStringList rows = TimelineTooltipRows(block, 0, 100000000);
            ASSERT_EQ(rows.size(), 2) << rows.join(QStringLiteral(" / ")).toStdString();
            const U64 count = figure(rows[0], QStringLiteral(" instructions executed"));
            ++checked;
            if (count != block.end - block.start || figure(rows[1], QStringLiteral(" ns")) != count * 10) {
                if (wrong++ == 0)
                    firstWrong = rows.join(QStringLiteral(" / ")) + QStringLiteral(" at ") + QString::number(block.start);
            }
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(wrong, 0) << firstWrong.toStdString();
}

TEST_F(LongTraceTimes, CancelStopsTheExportAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.csv"));
    CInstTraceExportDialog dialog;
    dialog.SetExportAddressRanges(InstTraceStoreBlocks());
    dialog.editBoxInstCnt->setText(QString());
    // The status bar's Cancel, pressed from the event loop once the export
    // lets events through.
    QMetaObject::invokeMethod(
        qApp,
        [] {
            ASSERT_TRUE(ExportSlices::Running());
            CStatusBar::Instance()->ui.buttonCancel->click();
        },
        Qt::QueuedConnection);
    EXPECT_EQ(dialog.ExportInstTraceCsv(path), -1);
    EXPECT_TRUE(dialog.ExportCancelled());
    EXPECT_FALSE(ExportSlices::Running());
    // Neither the file nor a part of it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // The next export runs to its end.
    dialog.editBoxInstCnt->setText(QStringLiteral("1000"));
    EXPECT_EQ(dialog.ExportInstTraceCsv(path), 1000);
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace

#endif
