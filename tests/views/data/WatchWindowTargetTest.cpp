// The watched data window on the test firmware halted on the simulated
// Cortex-M3: every member of structures, arrays, pointers, bit fields and
// unions shows what gdb's print (and print/x) gives for the same program
// halted at the same place in QEMU; edits write the target (a bit field
// only its bits, the current value nothing, a text no more than its array
// holds); live update re-reads a 2 Hz row while the target runs and leaves a
// row without rate alone; hundreds of rows are evaluated in slices after a
// step. Model and proxy run under QAbstractItemModelTester.
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "symbols/CCallStack.h"
#include "target/CoreModule.h"
#include "tests/support/CoreModuleOverrides.h"
#include "foundation/SysVars.h"
#include "symbols/CSymbol.h"
#include "target/BreakpointRecords.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"
#include "ui/WindowDeviceState.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/Screenshot.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/views/data/SymbolsWindowSettle.h"
#include "ui/CTimer.h"
#include "ui/CTreeView.h"
#include "views/data/CQuickWatchDialog.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>
#include <QTreeView>
#include <QRegularExpression>
#include <QTest>

#include <climits>
#include <memory>

using namespace symbols_test;

namespace {

using M = CSymbolsDataModel;

// An address text's digits, its group separators left out.
QString WatchAddressDigits(QString text)
{
    text.removeIf([](QChar ch) { return !ch.isLetterOrNumber(); });
    return text;
}

// The first token of a value text: a number (digit groups joined), a
// pointer's address, or a name; an enumerator's number in parentheses when
// the other side wrote a number.
QString WatchLeadingToken(QString text, bool wantNumber)
{
    static const QRegularExpression groups(QStringLiteral(R"((?<=[0-9A-Fa-f])\p{Zs}(?=[0-9A-Fa-f]))"));
    text = text.trimmed().replace(groups, QString());
    static const QRegularExpression pointer(QStringLiteral(R"(^\(.*?\)\s*(0x[0-9a-fA-F]+))"));
    if (const auto m = pointer.match(text); m.hasMatch())
        return m.captured(1);
    static const QRegularExpression token(QStringLiteral(R"(^(-?0x[0-9a-fA-F]+|-?[0-9A-Fa-f]+\b|[A-Za-z_]\w*))"));
    const QString first = token.match(text).captured(1);
    if (wantNumber && !first.isEmpty() && (first[0].isLetter() || first[0] == QLatin1Char('_'))) {
        static const QRegularExpression inner(QStringLiteral(R"(\((-?0x[0-9a-fA-F]+|-?[0-9]+)\))"));
        if (const auto m = inner.match(text); m.hasMatch())
            return m.captured(1);
    }
    return first;
}

bool IsNumberToken(const QString& t)
{
    return !t.isEmpty() && (t[0].isDigit() || t[0] == QLatin1Char('-'));
}

// The same value, whatever base each side wrote it in.
bool SameValue(const QString& ours, const QString& theirs, int base)
{
    const QString b = WatchLeadingToken(theirs, false);
    QString a = WatchLeadingToken(ours, IsNumberToken(b));
    // Our hexadecimal texts may leave the prefix out.
    static const QRegularExpression bareHex(QStringLiteral(R"(^[0-9A-Fa-f]+$)"));
    if (base == 16 && IsNumberToken(b) && bareHex.match(a).hasMatch())
        a.prepend(QLatin1String("0x"));
    if (!IsNumberToken(a) || !IsNumberToken(b))
        return a == b;
    const auto read = [](QString t, bool* ok) {
        const bool negative = t.startsWith(QLatin1Char('-'));
        if (negative)
            t.remove(0, 1);
        const U64 v = t.startsWith(QLatin1String("0x")) ? t.mid(2).toULongLong(ok, 16) : t.toULongLong(ok, 10);
        return negative ? U64(0) - v : v;
    };
    bool okA = false;
    bool okB = false;
    const U64 x = read(a, &okA);
    const U64 y = read(b, &okB);
    // A negative decimal against a hexadecimal of its width.
    return okA && okB && (x == y || (x & 0xFFFFFFFFu) == (y & 0xFFFFFFFFu));
}

class WatchTarget : public HaltedExpressions {
protected:
    void TearDown() override
    {
        window.reset();
        HaltedExpressions::TearDown();
    }

    bool StartAtFact() { return StartIn("cm3_O0.elf", QStringLiteral("fact")); }

    bool StartIn(const char* firmware, const QString& function)
    {
        if (!Open(firmware) || !StartTarget())
            return false;
        halt = LineAddress(function, -1);
        Halt(halt);
        window = std::make_unique<CWatchWindow>(nullptr);
        window->resize(900, 1400);
        window->show();
        // Every row of the expanded tree takes part, not only those in view.
        window->SetUpdateScope(1);
        testers.clear();
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->GetWatchModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return !HasFailure();
    }

    CWatchDataModel* Model() const { return window->GetWatchModel(); }

    // Every item of the tree expanded, through the view as a user would.
    void ExpandEverything()
    {
        CTreeView* view = window->GetView();
        for (int pass = 0; pass < 6; ++pass) {
            for (const QModelIndex& row : window->GetAllRows(0, false)) {
                if (view->model()->hasChildren(row) && !view->isExpanded(row))
                    view->expand(row);
            }
            Settle();
        }
    }

    void Settle() { SettleSymbolsWindow(window.get()); }

    // The leaves of the tree: (expression, value text) of every item with
    // a symbol and no children.
    QList<QPair<QString, QString>> Leaves()
    {
        QList<QPair<QString, QString>> leaves;
        for (const QModelIndex& row : window->GetAllRows(0, true)) {
            CSymbol* symbol = Model()->SymbolOf(row);
            if (!symbol || Model()->rowCount(row) > 0)
                continue;
            leaves.append({symbol->GetExpression(), row.sibling(row.row(), M::COLUMN_VALUE).data().toString()});
        }
        return leaves;
    }

    // Rows "g_counter + 0" to "g_counter + count-1", then an instruction
    // step and the update timer's call: the rows' evaluation begins, a slice
    // at a time.
    void StartSlicedEvaluation(int count)
    {
        for (int i = 0; i < count; ++i)
            window->AddItem(QStringLiteral("g_counter + %1").arg(i));
        Settle();
        const size_t steps = listener->steps.size();
        ASSERT_EQ(device->StepInstAsync(), 0);
        // Until the call stack shows the step's frame: a frame published
        // between two calls would start the evaluation over.
        const CCallStack* stack = CCallStack::Instance();
        ASSERT_TRUE(DrainUntil([&] {
            QCoreApplication::processEvents();
            if (listener->steps.size() <= steps || stack->IsPassActive())
                return false;
            const CCallFrame& frame = stack->GetSelectedFrame();
            return !frame.IsEmpty() && frame.pcState == 0 && frame.function != 0 && frame.pc == listener->steps.back();
        }));
        window->OnUpdateTimerTimeout();
        ASSERT_TRUE(window->IsEvaluating()) << "all rows were evaluated in one go";
    }

    // Each of the rows shows g_counter's value on the target plus its own
    // added number, row + added.
    void ExpectCounterRows(std::initializer_list<int> rows, int added)
    {
        bool ok = false;
        const U64 counter = Eval(QStringLiteral("g_counter")).GetUnsignedValue(&ok, false);
        ASSERT_TRUE(ok);
        window->SetUpdateScope(1);
        for (int row : rows) {
            const QString expected = QString::number(U32(counter + U64(row + added)));
            const auto shown = [&] { return Model()->index(row, M::COLUMN_VALUE).data().toString(); };
            EXPECT_TRUE(DrainUntil([&] {
                window->UpdateVisibleItems();
                QCoreApplication::processEvents();
                return SameValue(shown(), expected, 10);
            })) << "row " << row << " shows \"" << shown().toStdString() << "\", expected " << expected.toStdString();
        }
    }

    std::unique_ptr<CWatchWindow> window;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    U64 halt = ~U64(0);
};

#define WATCH_START_OR_SKIP()                                                                  \
    if (!StartAtFact())                                                                        \
    GTEST_SKIP() << (skipReason.empty() ? std::string("probe library not built") : skipReason)

// gdb's raw answers to the print commands, with the firmware halted in QEMU
// at the address.
bool WatchGdbAnswers(const QString& gdbPath, const QString& elf, U64 halt, const QStringList& prints,
                     QStringList& answers, QString& why)
{
    qtest_support::QemuGdbServer qemu;
    if (!qemu.Start(elf, why))
        return false;
    QStringList commands{QStringLiteral("set pagination off"), QStringLiteral("set print elements 0"),
                         QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                         QStringLiteral("break *0x%1").arg(halt, 0, 16), QStringLiteral("continue")};
    commands << prints << QStringLiteral("kill");
    static const QRegularExpression result(QStringLiteral(R"(^\$(\d+) = (.*)$)"));
    for (const QString& line : Gdb(gdbPath, elf, commands)) {
        if (const auto m = result.match(line.trimmed()); m.hasMatch())
            answers << m.captured(2).trimmed();
    }
    return true;
}

const QStringList kWatchTargetExpressions = {
    QStringLiteral("g_state"),   QStringLiteral("g_word"),      QStringLiteral("g_flags"),
    QStringLiteral("g_array"),   QStringLiteral("g_state_ptr"), QStringLiteral("g_mode"),
    QStringLiteral("g_counter"), QStringLiteral("g_const_table"), QStringLiteral("n"),
};

TEST_F(WatchTarget, EveryMemberShowsWhatGdbPrints)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    WATCH_START_OR_SKIP();
    for (const QString& text : kWatchTargetExpressions)
        window->AddItem(text);
    ExpandEverything();
    qtest_support::saveScreenshot(window.get(), QStringLiteral("WatchWindow"), QStringLiteral("expanded"));

    for (const int format : {10, 16}) {
        SCOPED_TRACE(format);
        window->SetDisplayFormat(format);
        window->OnDisplayFormatChanged(format);
        QList<QPair<QString, QString>> leaves = Leaves();
        // Floating-point members are compared in their own format below.
        leaves.removeIf([](const QPair<QString, QString>& leaf) { return leaf.first.endsWith(QLatin1String(".f")); });
        ASSERT_GT(leaves.size(), 40);
        QStringList prints;
        for (const auto& leaf : leaves)
            prints << (format == 16 ? QStringLiteral("print/x ") : QStringLiteral("print ")) + leaf.first;
        QStringList gdb;
        QString why;
        ASSERT_TRUE(WatchGdbAnswers(gdbPath, elf, halt, prints, gdb, why)) << why.toStdString();
        ASSERT_EQ(gdb.size(), leaves.size());
        for (int i = 0; i < leaves.size(); ++i)
            EXPECT_TRUE(SameValue(leaves[i].second, gdb[i], format))
                << leaves[i].first.toStdString() << ": ours " << leaves[i].second.toStdString() << ", gdb "
                << gdb[i].toStdString();
    }
}

// In the caller's frame of an inline expansion (the frames share one PC)
// watched names are that frame's locals and the members of its object, as
// gdb prints them after "frame 1".
TEST_F(WatchTarget, InlinedCallersFrameWatchesItsOwnScope)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    SYMBOLS_OPEN_OR_SKIP("cm3_locations_O2.elf");
    Core::BuildDataItems();
    SetSelectedFrameSource(CallStackFrameSource());
    struct FrameSourceReset {
        ~FrameSourceReset()
        {
            SetSelectedFrameSource({});
            CCallStack::Instance()->Clear();
            Core::FreeDataItems();
        }
    } reset;
    if (!StartTarget())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    // The expansion's first line, two below the inlined function's
    // declaration.
    for (ELF_SYM_HANDLE h : FindSymbolsByName(QStringLiteral("Boost"), true, false, false, false, true)) {
        CSrcLoc line = GetSymbolDeclLoc(h);
        line.line += 2;
        line.column = 0;
        if (line.IsValid() && (halt = GetSourceLineAddr(line)) != ~U64(0))
            break;
    }
    ASSERT_NE(halt, ~U64(0));
    Halt(halt);
    CCallStack* stack = CCallStack::Instance();
    bool done = false;
    const auto connection = QObject::connect(stack, &CCallStack::UnwindComplete, [&] { done = true; });
    stack->UnwindAll();
    ASSERT_TRUE(DrainUntil([&] { return done || !stack->IsPassActive(); }));
    QObject::disconnect(connection);
    ASSERT_GE(stack->GetFrames().size(), 2);
    ASSERT_TRUE(stack->GetFrame(0, CCallFrame::kVisibleStack).inlined);
    stack->SelectFrame(1);

    window = std::make_unique<CWatchWindow>(nullptr);
    window->resize(600, 400);
    window->show();
    const QStringList expressions{QStringLiteral("v"), QStringLiteral("v * 2"), QStringLiteral("level"),
                                  QStringLiteral("gain"), QStringLiteral("this->gain")};
    for (const QString& text : expressions)
        window->AddItem(text);
    // The frame selected as the call stack window selects it.
    window->OnCallFrameEvaluated(1, 0, nullptr, nullptr);
    Settle();
    QStringList prints{QStringLiteral("frame 1")};
    for (const QString& text : expressions)
        prints << QStringLiteral("print ") + text;
    QStringList gdb;
    QString why;
    ASSERT_TRUE(WatchGdbAnswers(gdbPath, elf, halt, prints, gdb, why)) << why.toStdString();
    ASSERT_EQ(gdb.size(), expressions.size());
    // The rows of the expressions, then the row that takes a new one.
    const QList<QModelIndex> rows = window->GetAllRows(0, false);
    ASSERT_EQ(rows.size(), expressions.size() + 1);
    for (int i = 0; i < expressions.size(); ++i) {
        const QString ours = rows[i].sibling(rows[i].row(), M::COLUMN_VALUE).data().toString();
        EXPECT_TRUE(SameValue(ours, gdb[i], 10))
            << expressions[i].toStdString() << ": ours " << ours.toStdString() << ", gdb " << gdb[i].toStdString();
    }
}

// Values the optimised code holds where a plain read misses them, in the
// watch as gdb prints them: a lambda's captures at their offset in the
// closure (in the operator's frame), and a value kept in LR in the frame of
// an inline expansion's caller, which runs on the halted frame's registers.
TEST_F(WatchTarget, HeldValuesShowWhatGdbPrints)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    SYMBOLS_OPEN_OR_SKIP("cm3_heldforms_O2.elf");
    SetSelectedFrameSource(CallStackFrameSource());
    struct FrameSourceReset {
        ~FrameSourceReset()
        {
            SetSelectedFrameSource({});
            CCallStack::Instance()->Clear();
        }
    } reset;
    if (!StartTarget())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const struct {
        U64 halt;
        int frame;
        QStringList expressions;
    } cases[] = {
        // In the order the program reaches them, each for the first time as
        // gdb's breakpoint stops there.
        {InsideFirstExpansion(QStringLiteral("held_lr_step")), 1, {"s4", "s4 + 1", "s0"}},
        {LineAddress(QStringLiteral("operator()"), 0), 0, {"a", "c", "b - c", "a * 3 + c"}},
    };
    CCallStack* stack = CCallStack::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expressions.join(QLatin1Char(' ')).toStdString());
        ASSERT_NE(c.halt, ~U64(0));
        halt = c.halt;
        Halt(halt);
        ASSERT_TRUE(UnwindCallStack());
        ASSERT_GT(stack->GetFrames().size(), c.frame);
        stack->SelectFrame(c.frame);
        window = std::make_unique<CWatchWindow>(nullptr);
        window->resize(600, 400);
        window->show();
        for (const QString& text : c.expressions)
            window->AddItem(text);
        // The frame selected as the call stack window selects it.
        window->OnCallFrameEvaluated(c.frame, 0, nullptr, nullptr);
        Settle();
        QStringList prints{QStringLiteral("frame %1").arg(c.frame)};
        for (const QString& text : c.expressions)
            prints << QStringLiteral("print ") + text;
        QStringList gdb;
        QString why;
        ASSERT_TRUE(WatchGdbAnswers(gdbPath, elf, halt, prints, gdb, why)) << why.toStdString();
        ASSERT_EQ(gdb.size(), c.expressions.size());
        const QList<QModelIndex> rows = window->GetAllRows(0, false);
        ASSERT_EQ(rows.size(), c.expressions.size() + 1);
        for (int i = 0; i < c.expressions.size(); ++i) {
            const QString ours = rows[i].sibling(rows[i].row(), M::COLUMN_VALUE).data().toString();
            EXPECT_TRUE(SameValue(ours, gdb[i], 10)) << c.expressions[i].toStdString() << ": ours "
                                                     << ours.toStdString() << ", gdb " << gdb[i].toStdString();
        }
        window.reset();
    }
}

TEST_F(WatchTarget, EditsWriteOnlyWhatTheyMean)
{
    WATCH_START_OR_SKIP();
    window->AddItem(QStringLiteral("g_flags"));
    window->AddItem(QStringLiteral("g_state"));
    ExpandEverything();
    const auto item = [&](const QString& expression) {
        for (const QModelIndex& row : window->GetAllRows(0, true)) {
            if (CSymbol* s = Model()->SymbolOf(row); s && s->GetExpression() == expression)
                return row.sibling(row.row(), M::COLUMN_VALUE);
        }
        return QModelIndex();
    };
    CDeviceDataManager* data = CDeviceDataManager::Instance();
    const U64 flagsAddress = Eval(QStringLiteral("&g_flags")).GetUnsignedValue(nullptr, false);
    const U64 stateAddress = Eval(QStringLiteral("&g_state")).GetUnsignedValue(nullptr, false);
    const auto readWord = [&](U64 address) {
        U64 value = 0;
        data->InvalidateCaches();
        EXPECT_EQ(data->ReadMemItem(address, 4, 0, &value), 0);
        return value;
    };
    const auto commit = [&] {
        EXPECT_EQ(WaitForPostedJobs(device, false, qtest_support::WaitLimitMs(60000)), 0);
        DrainDeviceEvents(INT_MAX);
    };

    // A hexadecimal text into a plain member.
    const QModelIndex id = item(QStringLiteral("g_state.id"));
    ASSERT_TRUE(id.isValid());
    EXPECT_TRUE(Model()->setData(id, QStringLiteral("0x10"), Qt::EditRole));
    commit();
    EXPECT_TRUE(DrainUntil([&] { return readWord(stateAddress) == 16u; }));

    // A bit field: only its bits change.
    const U64 before = readWord(flagsAddress);
    const QModelIndex count = item(QStringLiteral("g_flags.count"));
    ASSERT_TRUE(count.isValid());
    EXPECT_TRUE(Model()->setData(count, QStringLiteral("0x10"), Qt::EditRole));
    commit();
    EXPECT_TRUE(DrainUntil([&] { return ((readWord(flagsAddress) >> 4) & 0xFFF) == 16u; }));
    const U64 after = readWord(flagsAddress);
    EXPECT_EQ((after >> 4) & 0xFFF, 16u);
    EXPECT_EQ(after & ~(U64(0xFFF) << 4), before & ~(U64(0xFFF) << 4));

    // The value it holds already: nothing is written.
    Model()->ClearValueCache();
    Settle();
    const QModelIndex delta = item(QStringLiteral("g_flags.delta"));
    ASSERT_TRUE(delta.isValid());
    EXPECT_FALSE(Model()->setData(delta, delta.data().toString(), Qt::EditRole));

    // Text into an eight-byte array: eight bytes at most, the last a NUL,
    // and the member behind it untouched.
    const QModelIndex bytes = item(QStringLiteral("g_state.bytes"));
    ASSERT_TRUE(bytes.isValid());
    // Its control characters as C escapes, as gdb prints them (no NUL ends
    // the text within the array).
    EXPECT_TRUE(bytes.data().toString().startsWith(QStringLiteral(R"("\001\002\003\004\005\006\a\b)")))
        << bytes.data().toString().toStdString();
    const U64 pathAddress = stateAddress + 16;
    const U64 pathBefore = readWord(pathAddress);
    QByteArray typed(12, 'A');
    bool isText = false;
    CSymbol* bytesSymbol = Model()->SymbolOf(bytes.sibling(bytes.row(), 0));
    ASSERT_NE(bytesSymbol, nullptr);
    if (!CSymbolsDataModel::ValueTextToBytes(*bytesSymbol, QString::fromLatin1(typed), 0, &isText).isEmpty()
        && isText) {
        EXPECT_TRUE(Model()->setData(bytes, QString::fromLatin1(typed), Qt::EditRole));
        commit();
        const auto written = [&] {
            U8 bytes8[8] = {};
            U8 status[8] = {};
            data->InvalidateCaches();
            data->ReadMem(stateAddress + 8, nullptr, 8, 0, 0, 0, bytes8, status);
            return QByteArray(reinterpret_cast<const char*>(bytes8), 8);
        };
        EXPECT_TRUE(DrainUntil([&] { return written() == QByteArray("AAAAAAA\0", 8); })) << written().toHex().data();
        EXPECT_EQ(readWord(pathAddress), pathBefore);
    }
}

TEST_F(WatchTarget, LiveRowsFollowTheRunningTarget)
{
    WATCH_START_OR_SKIP();
    window->AddItem(QStringLiteral("g_counter"));
    window->AddItem(QStringLiteral("g_work_sum"));
    Settle();
    window->UpdateLiveAccessFlag();
    ASSERT_TRUE(window->TestFlag(WF_REFRESH_WHILE_RUNNING));
    window->SetItemRefreshRate(Model()->index(0, 0), 3);
    EXPECT_EQ(Model()->index(0, M::COLUMN_REFRESH).data().toString(), QStringLiteral("2 Hz"));
    EXPECT_EQ(Model()->index(1, M::COLUMN_REFRESH).data().toString(), QStringLiteral("Off"));

    ASSERT_EQ(device->ContinueAsync(RESUME_MODES(0)), 0);
    ASSERT_TRUE(DrainUntil([&] { return ReadWindowDeviceState().running; }));
    const QString quiet = Model()->index(1, M::COLUMN_VALUE).data().toString();
    // The 2 Hz row keeps changing while the 0 Hz row stays. How often it
    // changes on a loaded machine is no test's business: the gap is recorded.
    QElapsedTimer clock;
    clock.start();
    QString last = Model()->index(0, M::COLUMN_VALUE).data().toString();
    int changes = 0;
    qint64 lastChange = 0;
    qint64 longestGap = 0;
    while (changes < 3 && clock.elapsed() < qtest_support::WaitLimitMs(60000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        DrainDeviceEvents(INT_MAX);
        const QString now = Model()->index(0, M::COLUMN_VALUE).data().toString();
        if (now != last) {
            longestGap = qMax(longestGap, clock.elapsed() - lastChange);
            lastChange = clock.elapsed();
            last = now;
            ++changes;
        }
    }
    RecordProperty("longest_gap_ms", int(longestGap));
    EXPECT_GE(changes, 3);
    EXPECT_EQ(Model()->index(1, M::COLUMN_VALUE).data().toString(), quiet);
    EXPECT_TRUE(window->IsLiveMode());

    // Without background access nothing is requested while it runs.
    window->SetFlag(WF_REFRESH_WHILE_RUNNING, false);
    Model()->ClearValueCache();
    const int before = CDeviceDataManager::Instance()->PendingRequestCount();
    window->UpdateVisibleItems();
    EXPECT_EQ(CDeviceDataManager::Instance()->PendingRequestCount(), before);
    EXPECT_EQ(Model()->index(0, 0).data(UpdateStateRole).toInt(), 0);

    ASSERT_EQ(device->HaltAsync(), 0);
    ASSERT_TRUE(DrainUntil([&] { return !ReadWindowDeviceState().running; }));
}

// Rows added and a step (a resume) each make the window look briefly for
// live rows; with none, the rows look as before, so no change of every row
// is announced: with a thousand rows that walk held the window each time.
TEST_F(WatchTarget, LookingForLiveRowsAnnouncesNoChangeOfEveryRow)
{
    WATCH_START_OR_SKIP();
    // The window's timers run: events are served while waiting.
    const auto serveUntil = [](const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                DrainDeviceEvents(INT_MAX);
                return done();
            },
            qtest_support::WaitLimitMs(60000));
    };
    int everyRow = 0;
    const QMetaObject::Connection counting = QObject::connect(
        Model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
            everyRow += !first.parent().isValid() && first.row() == 0 && last.row() == Model()->rowCount() - 1 ? 1 : 0;
        });
    for (const char* name : {"g_counter", "g_work_sum", "g_mode"})
        window->AddItem(QString::fromLatin1(name));
    Settle();
    ASSERT_TRUE(window->GetLiveTimer()->isActive());
    ASSERT_TRUE(serveUntil([&] { return !window->GetLiveTimer()->isActive(); }));
    EXPECT_EQ(everyRow, 0) << "after the rows were added";

    const size_t steps = listener->steps.size();
    ASSERT_EQ(device->StepInstAsync(), 0);
    ASSERT_TRUE(serveUntil([&] { return listener->steps.size() > steps; }));
    ASSERT_TRUE(serveUntil([&] { return !window->GetLiveTimer()->isActive() && !window->IsEvaluating(); }));
    QObject::disconnect(counting);
    EXPECT_FALSE(window->IsLiveMode());
    EXPECT_EQ(everyRow, 0) << "after a step";
}

// Rows added one after another, each once the window has shown the one
// before (and the empty line below it), with only the rows in view read:
// every row shows its value, the second as the first.
TEST_F(WatchTarget, EachAddedRowShowsItsValue)
{
    WATCH_START_OR_SKIP();
    window->SetUpdateScope(0);
    const QStringList names{QStringLiteral("g_counter"), QStringLiteral("g_work_sum"), QStringLiteral("g_mode")};
    for (int row = 0; row < names.size(); ++row) {
        window->AddItem(names[row]);
        Settle();
        // Painted as a person sees it: the entry line below the row too.
        (void)window->grab();
        bool ok = false;
        const QString expected = QString::number(Eval(names[row]).GetUnsignedValue(&ok, false));
        ASSERT_TRUE(ok) << names[row].toStdString();
        const auto shown = [&] { return Model()->index(row, M::COLUMN_VALUE).data().toString(); };
        EXPECT_TRUE(DrainUntil([&] {
            window->UpdateVisibleItems();
            return SameValue(shown(), expected, 10);
        })) << names[row].toStdString() << ": shows \"" << shown().toStdString() << "\", target " << expected.toStdString();
    }
}

// Hundreds of rows are evaluated a slice at a time after a step, with the
// event loop running between; a row removed meanwhile starts the evaluation
// again, so each row still shows its own expression's value.
TEST_F(WatchTarget, ManyRowsAreEvaluatedInSlicesAfterAStep)
{
    WATCH_START_OR_SKIP();
    const int count = 250;
    ASSERT_NO_FATAL_FAILURE(StartSlicedEvaluation(count));
    const auto evaluate = [&] {
        for (int i = 0; i < 100000 && window->IsEvaluating(); ++i) {
            DrainDeviceEvents(INT_MAX);
            QCoreApplication::processEvents();
        }
        return !window->IsEvaluating();
    };
    // The first row goes after the first slice.
    ASSERT_TRUE(window->RemoveExpression(QStringLiteral("g_counter + 0")));
    ASSERT_TRUE(evaluate());
    ASSERT_EQ(window->ExpressionCount(), count - 1);
    // Row n now holds "g_counter + (n+1)".
    ExpectCounterRows({0, 1, 120, count - 2}, 1);
}

// Calls from elsewhere (the update timer) while a slice is queued leave the
// rows to it: had each queued one more, every later pass of the event loop
// would run a slice per call and hold the window that much longer.
TEST_F(WatchTarget, CallsWhileASliceIsQueuedLeaveTheRowsToIt)
{
    WATCH_START_OR_SKIP();
    const int count = 450;
    ASSERT_NO_FATAL_FAILURE(StartSlicedEvaluation(count));
    const qsizetype first = window->RowsEvaluatedSoFar();
    for (int i = 0; i < 3; ++i)
        window->OnUpdateTimerTimeout();
    EXPECT_EQ(window->RowsEvaluatedSoFar(), first);
    // Then one slice a pass, of at most a hundred rows.
    qsizetype before = first;
    for (int i = 0; i < 100000 && window->IsEvaluating(); ++i) {
        DrainDeviceEvents(INT_MAX);
        QCoreApplication::processEvents();
        const qsizetype now = window->IsEvaluating() ? window->RowsEvaluatedSoFar() : count;
        ASSERT_LE(now - before, 100) << "pass " << i;
        before = now;
    }
    ASSERT_FALSE(window->IsEvaluating());
    ExpectCounterRows({0, 299, count - 1}, 0);
}

// A row's memory zone is the zone its expression's evaluation reads
// through: the pointer followed and the member read at its end.
TEST_F(WatchTarget, EvaluationReadsThroughTheRowsMemoryZone)
{
    WATCH_START_OR_SKIP();
    window->AddItem(QStringLiteral("g_state_ptr->id"));
    Settle();
    const U64 id = Eval(QStringLiteral("g_state.id")).GetUnsignedValue(nullptr, false);
    const struct {
        const char* zone;
        bool reads;
    } cases[] = {{"", true}, {"Default", true}, {"SystemBus", true}, {"NoSuchZone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        Model()->setData(Model()->index(0, 0), QString::fromLatin1(c.zone), MemZoneRole);
        CDeviceDataManager::Instance()->InvalidateCaches();
        const QList<CSymbol> results = window->EvaluateRows({});
        ASSERT_EQ(results.size(), 1);
        bool ok = false;
        const U64 value = results.first().GetUnsignedValue(&ok, false);
        EXPECT_EQ(ok && value == id, c.reads) << ok << " " << value;
    }
}

TEST_F(WatchTarget, QuickWatchShowsTheValueOfItsExpression)
{
    WATCH_START_OR_SKIP();
    window.reset();
    CQuickWatchDialog dialog(nullptr);
    dialog.show();
    dialog.AddExpressionToHistory(QStringLiteral("g_state"));
    CWatchDataModel* model = dialog.GetWatchWindow()->GetWatchModel();
    // Taken anew after each pass of the event loop: the window's first update
    // sets its rows again (a model reset), which frees the symbols an index
    // taken before names.
    const auto id = [model] { return model->index(0, M::COLUMN_VALUE, model->index(0, 0)); };
    EXPECT_TRUE(DrainUntil([&] {
        QCoreApplication::processEvents();
        return id().data().toString() == QStringLiteral("74");
    })) << id().data().toString().toStdString();
    // The size, type and access texts are not cut: their columns widen to
    // them once the expression shows.
    QTreeView* view = dialog.GetWatchWindow()->GetView();
    for (const int column : {M::COLUMN_SIZE, M::COLUMN_TYPE, M::COLUMN_ACCESS}) {
        const QString text = id().sibling(id().row(), column).data().toString();
        ASSERT_FALSE(text.isEmpty()) << column;
        EXPECT_GE(view->header()->sectionSize(column), view->fontMetrics().horizontalAdvance(text)) << column;
    }
    qtest_support::saveScreenshot(&dialog, QStringLiteral("QuickWatch"), QStringLiteral("dialog"));
}

TEST_F(WatchTarget, ActiveDataBreakpointMarksItsItem)
{
    WATCH_START_OR_SKIP();
    // g_state.origin lies behind g_state's first member, so the two
    // addresses differ.
    window->AddItem(QStringLiteral("g_state"));
    window->AddItem(QStringLiteral("g_state.origin"));
    const QModelIndex state = Model()->index(0, 0);
    const QModelIndex origin = Model()->index(1, 0);
    const auto marked = [](const QModelIndex& index) {
        return !index.data(Qt::DecorationRole).value<QIcon>().isNull();
    };
    bool ok = false;
    const U64 address = WatchAddressDigits(Model()->index(1, M::COLUMN_LOCATION).data().toString()).toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << Model()->index(1, M::COLUMN_LOCATION).data().toString().toStdString();
    CDevice* device = CDevice::Current();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(marked(origin));
    WP wp{};
    wp.Addr = address;
    wp.DataMask = ~U64(0);
    wp.State = BP_STATE_ON;
    wp.AccessType = AT_WRITE_ONLY;
    const int slot = device->WpListInsert(wp);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(marked(origin));
    EXPECT_FALSE(marked(state));
    // A disabled data breakpoint marks nothing.
    device->WpListRemove(slot);
    wp.State = BP_STATE_OFF;
    ASSERT_GE(device->WpListInsert(wp), 0);
    EXPECT_FALSE(marked(origin));
    device->WpListRemove(device->WpListFind(wp));
}

} // namespace

// A pointer's value is an address and reads as the Location column writes
// the address of what it points at, in flash and in RAM alike; both are the
// addresses nm gives.
TEST_F(WatchTarget, PointersReadAsTheLocationsTheyPointAt)
{
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    WATCH_START_OR_SKIP();
    QHash<QString, U64> addresses;
    for (const QString& line : qtest_support::runTool(nm, {elf}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() == 3)
            addresses.insert(f[2], f[0].toULongLong(nullptr, 16));
    }
    const struct {
        const char* object;
        const char* pointer;
    } cases[] = {{"g_const_table", "&g_const_table[0]"}, {"g_state", "g_state_ptr"}};
    int row = 0;
    for (const auto& c : cases) {
        window->AddItem(QString::fromLatin1(c.object));
        window->AddItem(QString::fromLatin1(c.pointer));
    }
    Settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        const auto text = [&](int r, int column) {
            return Model()->index(r, column).data().toString();
        };
        QString location;
        ASSERT_TRUE(DrainUntil([&] {
            window->UpdateVisibleItems();
            location = text(row, M::COLUMN_LOCATION);
            return !location.isEmpty() && !text(row + 1, M::COLUMN_VALUE).isEmpty();
        }));
        EXPECT_EQ(text(row + 1, M::COLUMN_VALUE).toStdString(), location.toStdString());
        const QString digits = WatchAddressDigits(location);
        ASSERT_TRUE(addresses.contains(QString::fromLatin1(c.object)));
        EXPECT_EQ(digits.toULongLong(nullptr, 16), addresses.value(QString::fromLatin1(c.object)));
        EXPECT_EQ(digits.size(), 8) << location.toStdString();
        row += 2;
    }
}

// Negative numbers typed into one-byte and two-byte unsigned and signed
// items of an array and of a structure are written as their two's
// complement in the item's width, as gdb's "set var" writes them, and a
// text into a one-byte item goes in only when it fits: every byte beside
// the item, the text array behind it among them, stays as it was.
TEST_F(WatchTarget, NegativeNumbersStayInTheirItems)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (!StartIn("cm3_valueforms_O0.elf", QStringLiteral("forms_far")))
        GTEST_SKIP() << (skipReason.empty() ? std::string("probe library not built") : skipReason);
    const QStringList objects{"g_edit_bytes", "g_edit_text", "g_edit_small", "g_edit_halves", "g_edit_rec"};
    for (const QString& object : objects)
        window->AddItem(object);
    ExpandEverything();
    const auto item = [&](const QString& expression) {
        for (const QModelIndex& row : window->GetAllRows(0, true)) {
            if (CSymbol* s = Model()->SymbolOf(row); s && s->GetExpression() == expression)
                return row.sibling(row.row(), M::COLUMN_VALUE);
        }
        return QModelIndex();
    };
    const struct {
        const char* item;
        const char* typed;
        const char* gdb; // the same value for gdb's "set var"; null: refused
    } edits[] = {{"g_edit_bytes[1]", "-12", "-12"},        {"g_edit_bytes[3]", "-128", "-128"},
                 {"g_edit_small[2]", "-100", "-100"},      {"g_edit_halves[1]", "-2", "-2"},
                 {"g_edit_halves[3]", "-32768", "-32768"}, {"g_edit_rec.u8", "-12", "-12"},
                 {"g_edit_rec.i8", "-128", "-128"},        {"g_edit_rec.u16", "-300", "-300"},
                 {"g_edit_rec.tail[1]", "Z", "'Z'"},       {"g_edit_rec.tail[2]", "-12x", nullptr},
                 {"g_edit_rec.tail[3]", "-129", nullptr}};
    for (const auto& e : edits) {
        const QModelIndex index = item(QLatin1String(e.item));
        ASSERT_TRUE(index.isValid()) << e.item;
        EXPECT_EQ(Model()->setData(index, QLatin1String(e.typed), Qt::EditRole), e.gdb != nullptr) << e.item;
    }
    EXPECT_EQ(WaitForPostedJobs(device, false, qtest_support::WaitLimitMs(60000)), 0);
    DrainDeviceEvents(INT_MAX);

    // gdb's bytes of every object after the same edits, against ours.
    QStringList commands;
    for (const auto& e : edits) {
        if (e.gdb)
            commands << QStringLiteral("set var %1 = %2").arg(QLatin1String(e.item), QLatin1String(e.gdb));
    }
    CDeviceDataManager* data = CDeviceDataManager::Instance();
    QList<QByteArray> ours;
    for (const QString& object : objects) {
        const CSymbol whole = Eval(object);
        commands << QStringLiteral("print/x *(unsigned char (*)[%1])&%2").arg(whole.GetByteSize()).arg(object);
        QByteArray bytes(qsizetype(whole.GetByteSize()), '\0');
        QByteArray status(bytes.size(), '\0');
        data->InvalidateCaches();
        data->ReadMem(whole.GetAddress(), nullptr, U32(bytes.size()), 0, 0, 0, reinterpret_cast<U8*>(bytes.data()),
                      reinterpret_cast<U8*>(status.data()));
        ours << bytes;
    }
    QStringList gdb;
    QString why;
    ASSERT_TRUE(WatchGdbAnswers(gdbPath, elf, halt, commands, gdb, why)) << why.toStdString();
    ASSERT_EQ(gdb.size(), objects.size()) << gdb.join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < objects.size(); ++i) {
        QStringList hex;
        for (const char b : ours[i])
            hex << QStringLiteral("0x%1").arg(U8(b), 0, 16);
        EXPECT_EQ((QLatin1Char('{') + hex.join(QStringLiteral(", ")) + QLatin1Char('}')).toStdString(),
                  gdb[i].toStdString())
            << objects[i].toStdString();
    }
}
