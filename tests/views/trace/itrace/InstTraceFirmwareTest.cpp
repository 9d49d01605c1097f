// The instruction trace window and its CSV export on a real run: the
// profile firmware run to its break instruction on the simulated Cortex-M3
// and RV32, the probe's trace handed to the window as the device hands it
// over. Rows against objdump, blocks, navigation, time stamps and time
// references; the CSV read back with Python's csv module.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/BreakpointRecords.h"
#include "target/CDevice.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/views/trace/itrace/InstTraceTestSupport.h"
#include "tests/views/trace/profile/CodeProfileTestSupport.h"
#include "tests/support/NotApplicable.h"
#include "target/trace/CodeAnalysis.h"
#include "target/trace/InstTraceStore.h"
#include "views/trace/itrace/CInstTraceExportDialog.h"
#include "ui/WindowDeviceState.h"
#include "views/trace/itrace/CInstTraceWindow.h"
#include "target/trace/InstTraceTimestamps.h"

#include <QAction>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#if defined(QUELT_CODEPROFILE_SIM)

using namespace insttrace_test;

namespace {

// Counts the events of one kind its watched objects receive.
struct EventCounter : QObject {
    explicit EventCounter(QEvent::Type counted) : type(counted) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == type ? 1 : 0;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

class TracedRun : public codeprofile_test::ProfileProbeFixture, public ::testing::WithParamInterface<TraceFirmware> {
protected:
    void SetUp() override
    {
        const TraceFirmware& fw = GetParam();
        elf = qtest_support::firmwarePath(QLatin1String(fw.elf));
        objdump = qtest_support::toolPath(QLatin1String(fw.objdump));
        if (elf.isEmpty() || objdump.isEmpty())
            GTEST_SKIP() << "firmware or objdump missing";
        listed = ListInstructions(objdump, elf);
        OpenAndRunToBreak(elf, fw.core, fw.device, session);
        ASSERT_FALSE(HasFatalFailure());
        trace = ReadProbeTrace();
        executed = ProbeExecutedCount();
        SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 1, false);
        window = CInstTraceWindow::Instance(nullptr);
        window->resize(640, 520);
        window->show();
        window->Clear();
        ClearInstTraceStore();
        // As the device delivers it: the first read of a halt restarts.
        std::vector<U64> batch;
        for (size_t done = 0; done < trace.size(); done += batch.size()) {
            batch.assign(trace.begin() + long(done), trace.begin() + long(std::min(done + 500000, trace.size())));
            window->OnDeviceReadInstTraceDone(500000, int(batch.size()), 0, done == 0, batch.data(), nullptr, 0);
        }
        while (window->FetchFromStore() != 0) {
        }
    }
    void TearDown() override
    {
        delete window;
        TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        ProbeFixture::TearDown();
        CloseProgramSymbols();
        ClearInstructionCaches();
        ClearInstTraceStore();
        SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 3, false);
        session.reset();
    }
    QString FunctionName(int block) const
    {
        const ELF_SYM_HANDLE f = window->GetBlock(block).function;
        return f ? GetSymbolDisplayName(f, SYMBOL_NAME_PLAIN) : QString();
    }
    int BlockOf(const QString& name) const
    {
        for (int k = 0; k < window->BlockCount(); ++k) {
            if (FunctionName(k) == name)
                return k;
        }
        return -1;
    }

    QString elf;
    QString objdump;
    QMap<U64, ListedInstruction> listed;
    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<U64> trace;
    U64 executed = 0;
    CInstTraceWindow* window = nullptr;
};

TEST_P(TracedRun, RowsAreTheExecutedInstructionsInBlocksOfOneFunction)
{
    ASSERT_FALSE(trace.empty());
    // Every executed instruction is there, and the PC row on top of them.
    EXPECT_EQ(U64(trace.size()), executed);
    EXPECT_EQ(window->ShownCount(), U64(trace.size()) + 1);
    EXPECT_EQ(window->GetStatusText(),
              QStringLiteral("Instruction trace: ") + FormatUInt64Grouped(trace.size() + 1, true)
                  + QStringLiteral(" instructions"));

    // Blocks follow each other without gaps, each in one function.
    int next = 0;
    for (int k = 0; k < window->BlockCount(); ++k) {
        const InstTraceBlock& b = window->GetBlock(k);
        ASSERT_FALSE(b.addresses.isEmpty());
        EXPECT_EQ(b.first, next);
        next += int(b.addresses.size());
        if (k > 0) {
            EXPECT_NE(b.function, window->GetBlock(k - 1).function) << k;
        }
    }
    EXPECT_EQ(U64(next), window->ShownCount());

    // The PC row alone first (no device here: the PC is not valid, so it
    // is in no function); then prof_done from its entry to the break
    // instruction, below main's call of it, as objdump lists them.
    const InstTraceBlock& pc = window->GetBlock(0);
    EXPECT_EQ(pc.addresses, QList<U64>({~U64(0)}));
    EXPECT_EQ(pc.function, 0u);
    EXPECT_EQ(window->HeaderName(0), QStringLiteral("<unknown>"));
    EXPECT_EQ(FunctionName(1), QStringLiteral("prof_done"));
    EXPECT_EQ(FunctionName(2), QStringLiteral("main"));
    std::vector<ListedInstruction> entry = FunctionInstructions(listed, QStringLiteral("prof_done"));
    size_t stop = 0;
    while (stop < entry.size() && !entry[stop].text.startsWith(QLatin1String("bkpt"))
           && !entry[stop].text.startsWith(QLatin1String("ebreak")))
        ++stop;
    ASSERT_LT(stop, entry.size());
    // The break instruction is where the PC stands: it did not execute.
    QList<U64> expected;
    for (size_t i = 0; i < stop; ++i)
        expected.prepend(entry[i].address);
    EXPECT_EQ(window->GetBlock(1).addresses, expected);
    const U64 callSite = window->GetBlock(2).addresses[0];
    ASSERT_TRUE(listed.contains(callSite));
    EXPECT_TRUE(listed[callSite].text.contains(QLatin1String("<prof_done>"))) << listed[callSite].text.toStdString();
    // The loop: prof_leaf blocks alternate with prof_loop blocks, once per
    // call.
    int leafBlocks = 0;
    for (int k = 0; k < window->BlockCount(); ++k)
        leafBlocks += FunctionName(k) == QLatin1String("prof_leaf");
    EXPECT_EQ(leafBlocks, 1000);

    // A screenshot with the newest blocks and the instruction count column.
    window->repaint();
    qtest_support::saveScreenshot(window, QStringLiteral("InstTraceWindow"),
                                  QStringLiteral("trace-") + QLatin1String(GetParam().name));
}

// The next halt's trace, read with a restart, replaces the rows; both scroll
// bars stay shown throughout (each hide and show lays the whole dock out
// again, at every step).
TEST_P(TracedRun, ANewHaltsTraceReplacesTheRowsWithTheScrollBarsShown)
{
    // Narrow enough for the rows to need the horizontal bar too.
    window->resize(300, 520);
    auto* bar = window->findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"));
    auto* across = window->findChild<QScrollBar*>(QStringLiteral("horizontalScrollBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(across, nullptr);
    window->repaint();
    QCoreApplication::processEvents();
    window->repaint();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(across->isVisible());
    EventCounter counter(QEvent::Hide);
    bar->installEventFilter(&counter);
    across->installEventFilter(&counter);
    // Half the trace as the newest halt's, the rows painted after each
    // read as the event loop does.
    const int n = int(trace.size() / 2);
    window->OnDeviceReadInstTraceDone(500000, n, 0, 1, trace.data(), nullptr, 0);
    window->repaint();
    while (window->FetchFromStore() != 0)
        window->repaint();
    window->repaint();
    bar->removeEventFilter(&counter);
    across->removeEventFilter(&counter);
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(across->isVisible());
    EXPECT_EQ(window->ShownCount(), U64(n) + 1);
}

// The timeline announces no backtrace position at every resume and halt:
// with nothing in the rows changed, the rows are not painted again.
TEST_P(TracedRun, NoBacktracePositionWithNothingChangedPaintsNothing)
{
    QWidget* canvas = window->findChild<QWidget*>(QStringLiteral("canvasWidget"));
    ASSERT_NE(canvas, nullptr);
    // The first announcements paint what changed since the rows were built
    // (a paint measures the rows' width, which the next one takes in).
    for (int settle = 0; settle < 3; ++settle) {
        window->OnBacktraceSelectionChanged(-1);
        QCoreApplication::processEvents();
    }
    EventCounter counter(QEvent::Paint);
    canvas->installEventFilter(&counter);
    window->OnBacktraceSelectionChanged(-1);
    QCoreApplication::processEvents();
    window->OnBacktraceSelectionChanged(-1);
    QCoreApplication::processEvents();
    canvas->removeEventFilter(&counter);
    EXPECT_EQ(counter.count, 0);
}

// Rows a fetch adds are painted once: the canvas alone, not the window
// around it as well.
TEST_P(TracedRun, RowsAFetchAddsArePaintedOnce)
{
    QWidget* canvas = window->findChild<QWidget*>(QStringLiteral("canvasWidget"));
    ASSERT_NE(canvas, nullptr);
    // A halt's trace in two reads; the first's rows painted and settled.
    const int n = int(trace.size() / 2);
    window->OnDeviceReadInstTraceDone(500000, n, 0, 1, trace.data(), nullptr, 0);
    for (int settle = 0; settle < 3; ++settle) {
        window->OnBacktraceSelectionChanged(-1);
        QCoreApplication::processEvents();
    }
    window->OnDeviceReadInstTraceDone(500000, int(trace.size()) - n, 0, 0, trace.data() + n, nullptr, 0);
    EventCounter counter(QEvent::Paint);
    canvas->installEventFilter(&counter);
    ASSERT_GT(window->FetchFromStore(), 0u);
    QCoreApplication::processEvents();
    canvas->removeEventFilter(&counter);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(window->ShownCount(), U64(trace.size()) + 1);
}

TEST_P(TracedRun, ALoadedSnapshotsPcHeadsTheRows)
{
    ASSERT_FALSE(trace.empty());
    ASSERT_EQ(window->GetBlock(0).addresses, QList<U64>({~U64(0)}));
    // The snapshot's halt PC (prof_done's entry here) heads the rows built
    // again from the store; the instructions below it stay.
    const U64 shown = window->ShownCount();
    WindowDeviceState state;
    state.connected = state.halted = true;
    state.haltPc = FunctionInstructions(listed, QStringLiteral("prof_done")).at(0).address;
    SetWindowDeviceStateOverride(&state);
    window->OnDebugSnapshotLoaded();
    while (window->FetchFromStore() != 0) {
    }
    SetWindowDeviceStateOverride(nullptr);
    EXPECT_EQ(window->GetBlock(0).addresses.value(0), state.haltPc);
    EXPECT_EQ(window->ShownCount(), shown);
}

TEST_P(TracedRun, TracepointRowsShowTheirMarkerAndOverlay)
{
    // The three newest rows (prof_done's, then main's) each hold another
    // address; the marker sits at the left of the row's text.
    window->resize(640, 520);
    QList<InstTraceRow> rows;
    for (int k = 1; k < window->BlockCount() && rows.size() < 3; ++k) {
        for (int r = 0; r < window->GetBlock(k).addresses.size() && rows.size() < 3; ++r)
            rows.append({k, r});
    }
    ASSERT_EQ(rows.size(), 3);
    const auto addressOf = [this](InstTraceRow row) { return window->GetBlock(row.block).addresses[row.row]; };
    const auto markerArea = [&](int i) {
        window->repaint();
        const QRect r = window->ToCanvas(window->RowRect(rows[i].block, rows[i].row));
        return window->Canvas()->grab(QRect(r.left(), r.top(), window->RowHeight(), r.height())).toImage();
    };
    const QImage plain[3] = {markerArea(0), markerArea(1), markerArea(2)};
    CDevice device;
    struct {
        int row;
        U8 state;
        U8 op;
    } const cases[] = {{0, 1, TP_OP_START_TRACE}, {1, 1, TP_OP_STOP_TRACE}, {2, 4, TP_OP_START_TRACE}};
    for (const auto& c : cases) {
        TP tp{};
        tp.Addr = addressOf(rows[c.row]);
        tp.State = c.state;
        tp.Op = c.op;
        ASSERT_GE(device.TpListInsert(tp), 0);
    }
    const QImage marked[3] = {markerArea(0), markerArea(1), markerArea(2)};
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(marked[row], plain[row]) << row;
    // The operation's overlay and the disabled icon tell the rows apart.
    EXPECT_NE(marked[0], marked[1]);
    EXPECT_NE(marked[0], marked[2]);
    // A tracepoint that is neither on nor disabled draws nothing.
    TP off{};
    off.Addr = addressOf(rows[0]);
    off.State = 0;
    device.TpListRemove(device.TpListFind(off));
    ASSERT_GE(device.TpListInsert(off), 0);
    EXPECT_EQ(markerArea(0), plain[0]);
    qtest_support::saveScreenshot(window, QStringLiteral("InstTraceWindow"),
                                  QStringLiteral("tracepoints-") + QLatin1String(GetParam().name));
}

TEST_P(TracedRun, NewestRowsAreTheInstructionsQemuRunsBeforeTheBreak)
{
    // The break instruction in prof_done, where both halt.
    U64 stop = ~U64(0);
    for (const ListedInstruction& i : FunctionInstructions(listed, QStringLiteral("prof_done"))) {
        if (i.text.startsWith(QLatin1String("bkpt")) || i.text.startsWith(QLatin1String("ebreak"))) {
            stop = i.address;
            break;
        }
    }
    ASSERT_NE(stop, ~U64(0));
    std::map<std::uint64_t, std::uint32_t> fetched;
    const std::vector<U64> qemu = QemuExecutedBefore(elf, stop, &fetched);
    if (qemu.empty())
        GTEST_SKIP() << "QEMU for this core not installed or it did not reach the break";
    // The trace is newest first; both ran from reset, so the whole run
    // agrees, and the window's newest rows (below the PC row) are QEMU's
    // last instructions.
    ASSERT_EQ(qemu.size(), trace.size());
    const size_t n = std::min<size_t>(qemu.size(), 2000);
    QList<U64> rows;
    for (int k = 1; k < window->BlockCount() && size_t(rows.size()) < n; ++k) {
        for (const U64 a : window->GetBlock(k).addresses) {
            if (size_t(rows.size()) < n)
                rows.append(a);
        }
    }
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(rows[qsizetype(i)], qemu[qemu.size() - 1 - i]) << "row " << i << " from the newest";

    // Every executed instruction is decoded from the bytes the core ran,
    // also those objdump does not list (the RV32 reset jump in a data
    // section) and those the file has other bytes for at the same address
    // (the RISC-V attributes at 0): the export's encodings are QEMU's.
    if (QLatin1String(GetParam().name).startsWith(QLatin1String("RV32"))) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trace.csv"));
        CInstTraceExportDialog dialog;
        dialog.SetExportAddressRanges(InstTraceStoreBlocks());
        ASSERT_EQ(dialog.ExportInstTraceCsv(path), I64(trace.size()));
        const QStringList csv = ReadCsvWithPython(path);
        if (csv.isEmpty())
            GTEST_SKIP() << "python3 not installed";
        QSet<U64> compared;
        for (qsizetype i = 1; i < csv.size(); ++i) {
            const QStringList cells = csv[i].split(QLatin1Char('|'));
            ASSERT_EQ(cells.size(), 9) << csv[i].toStdString();
            const U64 address = cells[1].toULongLong(nullptr, 16);
            if (compared.contains(address))
                continue;
            compared.insert(address);
            ASSERT_EQ(fetched.count(address), 1u) << csv[i].toStdString();
            EXPECT_EQ(QString(cells[2]).remove(QLatin1Char(' ')).toUInt(nullptr, 16), fetched[address]) << csv[i].toStdString();
        }
        EXPECT_TRUE(compared.contains(0)) << "the run starts at 0";
    }
}

TEST_P(TracedRun, NavigationPublishesPositionsAndWalksTheBlocks)
{
    // Block 0 is the PC row, block 1 prof_done, block 2 main.
    QSignalSpy positions(window, &CWindow::BacktraceSelected);
    window->SelectRow({0, 0});
    window->SelectRow({1, 0});
    ASSERT_EQ(positions.count(), 2);
    EXPECT_EQ(positions[0][0].toLongLong(), 0);
    EXPECT_EQ(positions[1][0].toLongLong(), 1);

    const auto press = [this](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        window->eventFilter(window, &event);
    };
    // Down on the PC row stays; Up from a block's top row lands on row 0
    // of the block above, which opens, without visiting its header.
    window->SelectRow({0, 0});
    press(Qt::Key_Down);
    EXPECT_EQ(window->Selection(), (InstTraceRow{0, 0}));
    window->CollapseBlock(2);
    const int top = int(window->GetBlock(1).addresses.size()) - 1;
    window->SelectRow({1, top});
    press(Qt::Key_Up);
    EXPECT_EQ(window->Selection(), (InstTraceRow{2, 0}));
    EXPECT_TRUE(window->GetBlock(2).expanded);
    // Down from an expanded block's header lands on its top row.
    window->SelectRow({2, -1});
    press(Qt::Key_Down);
    EXPECT_EQ(window->Selection(), (InstTraceRow{2, int(window->GetBlock(2).addresses.size()) - 1}));

    // Block End on row 0 of block 2 goes to the top row of block 1, then to
    // its row 0.
    window->SelectRow({2, 0});
    window->OnActionSelectFirstInstrTriggered();
    EXPECT_EQ(window->Selection(), (InstTraceRow{1, top}));
    window->OnActionSelectFirstInstrTriggered();
    EXPECT_EQ(window->Selection(), (InstTraceRow{1, 0}));
    // Block Start from there: the block's top row, then row 0 above.
    window->OnActionSelectLastInstrTriggered();
    EXPECT_EQ(window->Selection(), (InstTraceRow{1, top}));
    window->OnActionSelectLastInstrTriggered();
    EXPECT_EQ(window->Selection(), (InstTraceRow{2, 0}));

    // A collapsed block is one header high; expanding it moves the older
    // blocks up by its rows.
    const I64 above = window->GetBlock(2).offset;
    const int rows = int(window->GetBlock(1).addresses.size());
    window->CollapseBlock(1);
    EXPECT_EQ(window->BlockHeight(1), window->HeaderHeight());
    EXPECT_EQ(window->GetBlock(2).offset, above - rows * window->RowHeight() - 2);
    window->ExpandBlock(1);
    EXPECT_EQ(window->GetBlock(2).offset, above);

    // Backtrace positions map back to rows, also deep in the trace.
    for (const I64 p : {I64(0), I64(1), I64(trace.size() / 2), I64(trace.size())}) {
        const InstTraceRow row = window->RowOfPosition(p);
        ASSERT_GE(row.block, 0) << p;
        EXPECT_EQ(window->PositionOfRow(row), p);
    }
    EXPECT_EQ(window->RowOfPosition(I64(trace.size()) + 1), InstTraceRow());

    // Collapse All keeps new blocks collapsed until something is expanded.
    window->CollapseAll();
    for (int k = 0; k < window->BlockCount(); ++k)
        ASSERT_FALSE(window->GetBlock(k).expanded);
    EXPECT_EQ(window->Selection().row, -1);
    window->ExpandAll();
    EXPECT_TRUE(window->GetBlock(window->BlockCount() - 1).expanded);
}

TEST_P(TracedRun, TimeStampsCountInstructionsAndReferencesResetTheCount)
{
    const I64 n = I64(trace.size());
    // Instruction count: the oldest shows 1, the newest executed n; the PC
    // row "PC".
    EXPECT_EQ(FormatInstTraceTimestamp(-1, true, nullptr), QStringLiteral("PC"));
    EXPECT_EQ(FormatInstTraceTimestamp(n - 1, false, nullptr), QStringLiteral("1"));
    EXPECT_EQ(FormatInstTraceTimestamp(0, false, nullptr), QString::number(n));

    // Time: a reference on position 3 makes it "** REF **"; newer rows
    // count from it, older ones keep their absolute times.
    SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 3, false);
    const QString olderBefore = FormatInstTraceTimestamp(5, false, nullptr);
    QSignalSpy changed(window, &CWindow::TimeReferencesChanged);
    window->SelectRow(window->RowOfPosition(3));
    window->OnActionToggleTimeRefTriggered();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(FormatInstTraceTimestamp(2, false, nullptr), QStringLiteral("** REF **"));
    EXPECT_EQ(FormatInstTraceTimestamp(5, false, nullptr), olderBefore);
    // 100 MHz and one cycle per instruction: two newer rows, 20 ns later.
    EXPECT_EQ(InstTraceTimestampValue(0, true, nullptr), 20);
    EXPECT_GE(InstTraceTimestampColumnWidth(0, 10), 10);
    // Go To Reference from a newer row comes back to the reference row.
    window->SelectRow(window->RowOfPosition(1));
    window->OnActionGotoTimeRefTriggered();
    EXPECT_EQ(window->PositionOfRow(window->Selection()), 3);
    // Toggling again removes it; the menu entries that need one go.
    window->OnActionToggleTimeRefTriggered();
    EXPECT_EQ(TimeMarkerCount(), 0);
    window->UpdateActions();
    EXPECT_FALSE(window->actionITraceGotoTimeRef->isVisible());

    // The header of a block shows its duration only with cycles or time.
    const int leaf = BlockOf(QStringLiteral("prof_leaf"));
    ASSERT_GT(leaf, 0);
    const int rows = int(window->GetBlock(leaf).addresses.size());
    EXPECT_EQ(window->HeaderRightText(leaf),
              QString::number(rows * 10) + QStringLiteral(" ns (") + QString::number(rows) + QStringLiteral(" ) "));
    SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 1, false);
    EXPECT_EQ(window->HeaderRightText(leaf), QString::number(rows) + QLatin1Char(' '));
}

TEST_P(TracedRun, CsvReadsBackWithObjdumpAddressesAndLengths)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.csv"));
    // The store's blocks: the window's without its PC row, which is no
    // executed instruction.
    const InstTraceBlockList blocks = InstTraceStoreBlocks();
    QList<U64> shown;
    QList<U64> stored;
    for (const InstTraceBlock& b : window->Blocks())
        shown += b.addresses;
    for (const InstTraceBlock& b : blocks)
        stored += b.addresses;
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(stored, shown.mid(1));
    CInstTraceExportDialog dialog;
    dialog.SetExportAddressRanges(blocks);
    EXPECT_EQ(dialog.TotalItemCount(), U64(trace.size()));

    // A maximum of 25 writes 25 rows, not 26.
    dialog.editBoxInstCnt->setText(QStringLiteral("25"));
    ASSERT_EQ(dialog.ExportInstTraceCsv(path), 25);
    QStringList rows = ReadCsvWithPython(path);
    if (rows.isEmpty())
        GTEST_SKIP() << "python3 not installed";
    EXPECT_EQ(rows[0], QStringLiteral("Timestamp[#Insts]|Address|Encoding|Length|Type|Opcode|Operands|Label|Source"));

    // Everything: every executed instruction once, the oldest included,
    // with its address and length as objdump lists them, and no empty
    // records between blocks.
    dialog.editBoxInstCnt->setText(QString());
    ASSERT_EQ(dialog.ExportInstTraceCsv(path), I64(trace.size()));
    rows = ReadCsvWithPython(path);
    ASSERT_EQ(rows.size(), qsizetype(trace.size()) + 1);
    int instructions = 0;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char('|'));
        ASSERT_EQ(cells.size(), 9) << rows[i].toStdString();
        ASSERT_NE(cells[0], QLatin1String("PC"));
        const U64 address = cells[1].toULongLong(nullptr, 16);
        if (!listed.contains(address)) {
            // Only the reset jump of the RV32 vector table, which objdump
            // -d does not list (its section is not marked executable).
            EXPECT_EQ(address, 0u) << rows[i].toStdString();
            ++instructions;
            continue;
        }
        EXPECT_EQ(cells[3].toInt(), listed[address].length) << rows[i].toStdString();
        EXPECT_EQ(cells[5].toLower(), listed[address].text.section(QLatin1Char(' '), 0, 0)) << rows[i].toStdString();
        ++instructions;
    }
    EXPECT_EQ(instructions, int(trace.size()));
    // Newest first: the last row is the oldest instruction, the first one
    // the trace recorded.
    EXPECT_EQ(rows.last().section(QLatin1Char('|'), 1, 1).toULongLong(nullptr, 16), InstTraceItem(InstTraceCount() - 1));
    EXPECT_EQ(rows.last().section(QLatin1Char('|'), 0, 0), QStringLiteral("1"));

    // Time stamps in nanoseconds, as the header says: the oldest at 0 (also
    // in the window), 10 ns apart at 100 MHz.
    SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 3, false);
    EXPECT_EQ(InstTraceTimestampValue(I64(trace.size()) - 1, false, nullptr), 0);
    ASSERT_EQ(dialog.ExportInstTraceCsv(path), I64(trace.size()));
    rows = ReadCsvWithPython(path);
    EXPECT_EQ(rows[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("Timestamp[ns]"));
    for (int i = 1; i < rows.size(); ++i) {
        bool number = false;
        const qlonglong ns = rows[i].section(QLatin1Char('|'), 0, 0).toLongLong(&number);
        ASSERT_TRUE(number) << rows[i].toStdString();
        ASSERT_EQ(ns, qlonglong(rows.size() - 1 - i) * 10) << rows[i].toStdString();
    }

    // Trace.ExportCSV takes the store's records, with the window closed
    // too (a closed window holds no rows). The command's action carries its
    // arguments, as the main window's does.
    const QString fromStore = dir.filePath(QStringLiteral("store.csv"));
    window->hide();
    window->Clear();
    QAction action;
    SetCommandActionOfRow(CommandId::TraceExportCSV, &action);
    const auto unlink = qScopeGuard([] { SetCommandActionOfRow(CommandId::TraceExportCSV, nullptr); });
    StoreCommandArguments(CommandId::TraceExportCSV, {fromStore, QStringLiteral("0")});
    RunTraceExportCsvCommand(CommandId::TraceExportCSV);
    ASSERT_EQ(GetCommandResult(CommandId::TraceExportCSV), 0)
        << GetCommandErrorText(CommandId::TraceExportCSV).toStdString();
    const QStringList storeRows = ReadCsvWithPython(fromStore);
    ASSERT_EQ(storeRows.size(), rows.size());
    EXPECT_TRUE(storeRows == rows);
    window->show();
    SysVarSetValue(SysVarAt(PREF_TIMESTAMP_FORMAT), 1, false);

    // A configured maximum of 0 with no count writes the header alone.
    const U64 saved = SysVarValue(SysVarAt(VAR_TRACE_MAX_INST_CNT));
    SysVarSetValue(SysVarAt(VAR_TRACE_MAX_INST_CNT), 0, false);
    EXPECT_EQ(dialog.ExportInstTraceCsv(path), 0);
    SysVarSetValue(SysVarAt(VAR_TRACE_MAX_INST_CNT), saved, false);
    EXPECT_EQ(ReadCsvWithPython(path).first().left(10), QStringLiteral("Timestamp["));

    // An unwritable path writes nothing.
    EXPECT_EQ(dialog.ExportInstTraceCsv(QStringLiteral("/proc/none/trace.csv")), -1);
}

INSTANTIATE_TEST_SUITE_P(Firmware, TracedRun, ::testing::ValuesIn(kTraceFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(CodeAtZero, TracedRun, ::testing::ValuesIn(kTraceFirmwareAtZero),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

} // namespace

#endif
