// The sampling windows on the test firmware running on the simulated
// Cortex-M3: data sampling of the firmware's pass counter at 1 kHz and power
// sampling at 10 kHz, both exported through their catalogue commands and
// read back with Python's csv module; a halt ends the recording and the next
// run starts a new one; screenshots of both windows with data.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/NumberFormat.h"
#include "foundation/SourceScanner.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/RepeatedText.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/views/timeline/SamplingTargetFixture.h"
#include "tests/symbols/TargetSession.h"
#include "ui/CFileNameQuestion.h"
#include "ui/CTableWidget.h"
#include "ui/CTreeView.h"
#include "ui/ColorPreference.h"
#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingModel.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "target/samples/SamplingStores.h"
#include "views/timeline/SamplingWindowHooks.h"
#include "target/snapshot/DebugSnapshot.h"
#include "target/samples/KvbSampleStore.h"
#include "target/samples/PowerSampleStore.h"
#include "views/timeline/ProgramSnapshotHost.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using namespace symbols_test;

namespace {

// Python's csv reader: one line per row, the fields joined by "|".
QStringList SamplingCsvRows(const QString& path)
{
    const QString python = qtest_support::toolPath(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    const QString script = QStringLiteral(
        "import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='')): print('|'.join(r))");
    return qtest_support::runTool(python, {QStringLiteral("-c"), script, path})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every Time field of an export through Python's float(): the count of
// fields it took, or -1 when one failed.
int SamplingFloatTimes(const QString& path)
{
    const QString python = qtest_support::toolPath(QStringLiteral("python3"));
    const QString script = QStringLiteral(
        "import csv,sys\nrows=list(csv.DictReader(open(sys.argv[1], newline='')))\n"
        "try:\n  print(len([float(r['Time']) for r in rows]))\nexcept Exception:\n  print(-1)");
    return qtest_support::runTool(python, {QStringLiteral("-c"), script, path}).trimmed().toInt();
}

// Pixels of a view cell in the syntax keyword colour.
int SamplingKeywordPixels(QAbstractItemView* view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    const QRect cell = view->visualRect(index);
    const QImage image = view->viewport()->grab().toImage();
    const QColor keyword = GetColorPreference(STK_KEYWORD);
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - keyword.red()) + std::abs(c.green() - keyword.green())
                    + std::abs(c.blue() - keyword.blue()) < 24)
                ++count;
        }
    }
    return count;
}

// The samples that the power reads delivered since the target last
// resumed, counted from the device events themselves.
struct PowerReadCounter : CDeviceEventListener {
    U64 samples = 0;
    int resumes = 0;
    void OnDeviceAboutToResume(RESUME_MODES) override
    {
        samples = 0;
        ++resumes;
    }
    void OnDeviceReadPowerTraceDone(U32, int count, U64*) override { samples += U64(std::max(count, 0)); }
};

class SamplingTarget : public sampling_test::SamplingTargetBase {
protected:
    void SetUp() override
    {
        if (!Open("cm3_O0.elf")) {
            GTEST_SKIP() << skipReason;
        }
        ASSERT_TRUE(StartTarget());
        if (qtest_support::toolPath(QStringLiteral("python3")).isEmpty())
            GTEST_SKIP() << "python3 not found";
    }

    void TearDown() override
    {
        if (device && device->IsConnected() && !device->IsTargetHaltedCopy())
            Halt();
        delete CDataSamplingWindow::Existing();
        delete CPowerSamplingWindow::Existing();
        SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
        SysVarSetValue(SysVarAt(VAR_POWER_SAMPLING_SPEED), 0, false);
        SysVarSetValue(SysVarAt(PREF_DATA_SAMPLING_DATA_LIMIT), 16000, false);
        SamplingTargetBase::TearDown();
    }

    // Runs to main, so that samples begin once the start-up code has set the
    // data up: at the reset halt RAM still holds whatever was there before,
    // as a board's RAM does across a reset (the simulated board keeps it from
    // one session to the next).
    void RunToMain()
    {
        const ELF_SYM_HANDLE main = FindSymbolsByName(QStringLiteral("main"), true, false, false, true, false).value(0);
        ASSERT_NE(main, 0u);
        RunTo(GetSymbolAddress(main, true));
    }

    void Resume()
    {
        ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
        ASSERT_TRUE(Pump([&] { return !device->IsTargetHaltedCopy(); }));
    }

    // The export commands run as a script runs them, through the catalogue.
    QString ExportThrough(int command)
    {
        if (!GetCommandAction(command)) {
            auto* action = new QAction(&actionOwner);
            action->setObjectName(command == CommandId::FileExportDataGraphs ? QStringLiteral("actionFileExportDataGraphs")
                                                                            : QStringLiteral("actionFileExportPowerGraphs"));
            LinkCommandAction(command, action);
            QObject::connect(action, &QAction::triggered, [command] { RunSamplingExportCommand(command); });
        }
        const QString path = dir.path() + (command == CommandId::FileExportDataGraphs ? QStringLiteral("/data.csv")
                                                                                     : QStringLiteral("/power.csv"));
        ExecuteCommand(command, path);
        return path;
    }

    QObject actionOwner;
    class SamplingHost final : public ProgramSnapshotHost {};

    // Saves a snapshot of the samples only, empties the stores and loads it
    // back.
    void SnapshotRoundTrip()
    {
        // The program's host: a load tells the windows.
        static SamplingHost host;
        SetSnapshotHostServices(&host);
        const QString path = dir.path() + QStringLiteral("/samples.tqsnap");
        const U32 mask = SNAPSHOT_EXCLUDE_MEMORY | SNAPSHOT_EXCLUDE_REGISTERS | SNAPSHOT_EXCLUDE_TRACE
            | SNAPSHOT_EXCLUDE_TERMINAL | SNAPSHOT_EXCLUDE_CONSOLE;
        ASSERT_EQ(SaveDebugSnapshot(path, mask), 0) << CopySnapshotMessage().toStdString();
        ClearSamplingForSnapshotLoad();
        ASSERT_EQ(GetKvbRecordCount(), 0u);
        ASSERT_EQ(GetPowerStoreCount(), 0);
        const int loaded = LoadDebugSnapshot(path);
        SetSnapshotHostServices(nullptr);
        ASSERT_EQ(loaded, 0) << CopySnapshotMessage().toStdString();
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

} // namespace

// A halt drops the reads still queued unseen. The data window's read loop
// waits for each read's answer before it asks again: the halt must not leave
// it waiting for one that never comes, or the samples taken before the halt
// stay unread and the window counts as updating for good.
TEST_F(SamplingTarget, AHaltThatDropsAQueuedReadLeavesTheReadLoopGoing)
{
    ASSERT_NO_FATAL_FAILURE(RunToMain());
    SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
    CDataSamplingWindow* window = CDataSamplingWindow::Instance(nullptr);
    window->show();
    window->AddItem(QStringLiteral("g_counter"));
    ASSERT_TRUE(Pump([&] { return device->IsKVBStarted(); }));
    Resume();
    ASSERT_TRUE(Pump([&] { return kvb_samples::Held() >= 20; })) << kvb_samples::Held();
    {
        // The device thread waits: the window's next read and the halt are
        // both queued before it takes either, and it takes the halt first.
        std::unique_lock hold(device->DeviceThreadLock());
        ASSERT_TRUE(Pump([&] { return FindJob(device, JT_READ_KVB) >= 0; })) << "the window asked for no read";
        const size_t before = listener->halts.size();
        ASSERT_EQ(device->HaltAsync(), 0);
        hold.unlock();
        ASSERT_TRUE(Pump([&] { return listener->halts.size() > before; }));
    }
    EXPECT_TRUE(Pump([&] { return !window->IsUpdating(); }, qtest_support::WaitLimitMs(20000)))
        << "the read loop waits for a read the halt dropped";
}

TEST_F(SamplingTarget, DataSamplingOfTheCounterExportsEvenSteps)
{
    ASSERT_NO_FATAL_FAILURE(RunToMain());
    SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
    CDataSamplingWindow* window = CDataSamplingWindow::Instance(nullptr);
    window->resize(700, 360);
    window->show();
    QAbstractItemModelTester setupTester(window->GetSetupModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    window->AddItem(QStringLiteral("g_counter"));
    window->AddItem(QStringLiteral("g_counter"));
    window->AddItem(QStringLiteral("(unsigned char)g_counter"));
    // One too complex to be an expression (a chain of 100,000 terms) is
    // refused.
    EXPECT_FALSE(window->AddItem(qtest_support::RepeatedText("g_counter", "+g_counter", 99999)));
    // The same text twice is listed once.
    ASSERT_EQ(window->GetSampledExpressionTexts(),
              QStringList({QStringLiteral("g_counter"), QStringLiteral("(unsigned char)g_counter")}));
    // A variable and one of its bytes read one merged range.
    ASSERT_EQ(GetMergedSampleRanges().size(), 1);
    ASSERT_TRUE(Pump([&] { return device->IsKVBStarted(); }));

    Resume();
    ASSERT_TRUE(Pump([&] { return kvb_samples::Held() >= 60; })) << kvb_samples::Held();
    Halt();
    // The loop reads on until four reads came back empty, then stops.
    ASSERT_TRUE(Pump([&] { return !window->IsUpdating(); }));
    const U64 held = kvb_samples::Held();
    ASSERT_GE(held, 60u);

    const QString path = ExportThrough(CommandId::FileExportDataGraphs);
    const QStringList rows = SamplingCsvRows(path);
    ASSERT_EQ(U64(rows.size()), held + 1);
    EXPECT_EQ(rows.first(), QStringLiteral("Index|Time|g_counter|(unsigned char)g_counter"));
    QList<double> values;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(u'|');
        ASSERT_EQ(fields.size(), 4) << rows[i].toStdString();
        EXPECT_EQ(fields[0].toInt(), i - 1);
        // Times step by exactly one millisecond.
        EXPECT_EQ(fields[1], QString::asprintf("%d.%06d", (i - 1) / 1000, ((i - 1) % 1000) * 1000))
            << rows[i].toStdString();
        values << fields[2].toDouble();
        EXPECT_EQ(fields[3].toULongLong(), fields[2].toULongLong() & 0xFF);
    }
    const double step = (values.last() - values.first()) / double(values.size() - 1);
    EXPECT_GT(values.last(), values.first());
    for (int i = 1; i < values.size(); ++i)
        EXPECT_LE(std::fabs(values[i] - values[i - 1] - step), 1.0) << i << " step " << step;

    // The table's own Export... entry (its context menu's): the file asked
    // for is written whole, and the command reports no error.
    const QByteArray exported = ReadAll(path);
    {
        const QString chosen = dir.path() + QStringLiteral("/from-menu.csv");
        int asked = 0;
        SetDialogAnswerHook([&](CDialog& dialog) {
            if (auto* question = qobject_cast<CFileNameQuestion*>(&dialog)) {
                ++asked;
                question->ChooseFile(chosen);
            }
        });
        window->ui.tableWidgetSamples->ui.actionExport->trigger();
        SetDialogAnswerHook({});
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(ReadAll(chosen), exported);
        EXPECT_EQ(GetCommandErrorText(CommandId::FileExportDataGraphs).toStdString(), "");
    }
    // A path no file can have (300,000 characters) is refused with the
    // reason, and nothing is written.
    {
        static QStringList errors;
        errors.clear();
        SetLogErrorHook([](const QString& text) { errors.append(text); });
        const QString tooLong = dir.filePath(QString(300000, QLatin1Char('d')) + QStringLiteral(".csv"));
        ExecuteCommand(CommandId::FileExportDataGraphs, tooLong);
        SetLogErrorHook(nullptr);
        ASSERT_EQ(errors.size(), 1) << errors.join(" | ").left(2000).toStdString();
        EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Invalid filename: \"") + dir.path()))
            << errors.first().left(400).toStdString();
        EXPECT_TRUE(errors.first().endsWith(QStringLiteral("\" (File name too long)"))) << errors.first().left(400).toStdString();
        EXPECT_LT(errors.first().size(), 400);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("ddd")), QStringList());
    }
    // A snapshot keeps the samples: the same export after its round trip.
    SnapshotRoundTrip();
    EXPECT_EQ(kvb_samples::Held(), held);
    EXPECT_EQ(ReadAll(ExportThrough(CommandId::FileExportDataGraphs)), exported);

    // The setup page's statistics follow the samples.
    window->Repaint();
    CDataSamplingSetupModel* setup = window->GetSetupModel();
    EXPECT_EQ(setup->data(setup->index(0, 4), ValueRole).toDouble(), values.last());
    EXPECT_EQ(setup->data(setup->index(0, 3), ValueRole).toDouble(), values.first());
    qtest_support::saveScreenshot(window, QStringLiteral("DataSampling"), QStringLiteral("Setup"));
    // The Type column is coloured as C++: its "uchar" shows keyword pixels;
    // the Expression column, whose cast names the same type, does not.
    EXPECT_EQ(setup->data(setup->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("uchar"));
    window->GetView()->selectionModel()->clear();
    EXPECT_GT(SamplingKeywordPixels(window->GetView(), 1, 1), 0);
    EXPECT_EQ(SamplingKeywordPixels(window->GetView(), 1, 0), 0);
    window->ui.tabWidget->setCurrentIndex(1);
    qtest_support::saveScreenshot(window, QStringLiteral("DataSampling"), QStringLiteral("Samples"));

    // The next run starts a new recording.
    const U64 firstTime = kvb_samples::RecordTime(0);
    Resume();
    ASSERT_TRUE(Pump([&] { return kvb_samples::Held() >= 120; }));
    EXPECT_GT(kvb_samples::RecordTime(0), firstTime);
    Halt();
    ASSERT_TRUE(Pump([&] { return !window->IsUpdating(); }));

    // A smaller data limit keeps the newest records that fit (1 KB: 83
    // records of 12 bytes); a larger one keeps them all.
    const U64 before = kvb_samples::Held();
    ASSERT_GT(before, 83u);
    const U64 newest = kvb_samples::RecordTime(before - 1);
    const U64 kept = kvb_samples::RecordTime(before - 83);
    for (const U64 limit : {U64(1), U64(16000)}) {
        SysVarSetValue(SysVarAt(PREF_DATA_SAMPLING_DATA_LIMIT), limit, false);
        window->SetPreference(PREF_DATA_SAMPLING_DATA_LIMIT, I64(limit));
        ASSERT_EQ(kvb_samples::Held(), 83u) << limit;
        EXPECT_EQ(kvb_samples::RecordTime(0), kept) << limit;
        EXPECT_EQ(kvb_samples::RecordTime(82), newest) << limit;
        EXPECT_EQ(window->GetSamplesModel()->rowCount(), 83) << limit;
    }
}

TEST_F(SamplingTarget, PowerSamplingExportsTimesPythonReads)
{
    SysVarSetValue(SysVarAt(VAR_POWER_SAMPLING_SPEED), 10000, false);
    CPowerSamplingWindow* window = CPowerSamplingWindow::Instance(nullptr);
    window->resize(560, 400);
    window->show();
    QAbstractItemModelTester tester(window->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Resume();
    ASSERT_TRUE(Pump([&] { return power_samples::Count() >= 200; })) << power_samples::Count();
    Halt();
    // The halt stops the read loop and the probe's power trace (its job runs
    // on the device thread, so it is waited for too).
    EXPECT_TRUE(Pump([&] { return !window->GetReadTimer()->isActive() && !device->IsPowerTraceStarted(); }));
    const U64 count = power_samples::Count();

    const QString path = ExportThrough(CommandId::FileExportPowerGraphs);
    EXPECT_EQ(U64(SamplingFloatTimes(path)), count);
    const QStringList rows = SamplingCsvRows(path);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.first(), QStringLiteral("Index|Time|Ch 0 [mA]"));
    EXPECT_EQ(rows[1].section(u'|', 1, 1), QStringLiteral("0.000000"));
    // 10 kHz: a sample every 100 microseconds.
    EXPECT_EQ(rows[2].section(u'|', 1, 1), QStringLiteral("0.000100"));
    // The value column in milliamperes, by the scale the device reports.
    const double value = rows[1].section(u'|', 2, 2).toDouble();
    const double stored = double(power_samples::Value(0));
    EXPECT_DOUBLE_EQ(value, device->GetPowerTraceTimeBase() == 1000000 ? stored / 1000.0 : stored);
    qtest_support::saveScreenshot(window, QStringLiteral("PowerSampling"), QStringLiteral("table"));

    const QByteArray exported = ReadAll(path);
    SnapshotRoundTrip();
    EXPECT_EQ(power_samples::Count(), count);
    EXPECT_EQ(ReadAll(ExportThrough(CommandId::FileExportPowerGraphs)), exported);

    // The next run discards the old samples: however late the store is
    // looked at, it holds no more than the reads since the resume brought.
    PowerReadCounter reads;
    Resume();
    ASSERT_TRUE(Pump([&] { return power_samples::Count() >= 50; }, qtest_support::WaitLimitMs(20000)));
    EXPECT_LE(power_samples::Count(), reads.samples);
    EXPECT_GT(reads.resumes, 0);
    Halt();
}

// Signed values and counters that step by one: the setup page's figures and
// the samples table say what the export, read back with Python's csv module,
// holds.
TEST_F(SamplingTarget, SignedValuesAndCounterStepsAgreeWithTheExport)
{
    ASSERT_NO_FATAL_FAILURE(RunToMain());
    SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
    CDataSamplingWindow* window = CDataSamplingWindow::Instance(nullptr);
    window->resize(700, 360);
    window->show();
    // Signed values of the firmware's data (a bit field among them), then
    // two counters.
    const QStringList expressions = {QStringLiteral("g_array[15] * 255"), QStringLiteral("(short)(g_array[15] * 255)"),
                                     QStringLiteral("g_state.origin.x"), QStringLiteral("g_flags.delta"),
                                     QStringLiteral("g_counter >> 6"), QStringLiteral("-(int)(g_counter >> 6)")};
    // The first two never change; the others start at these.
    const long long firstValues[] = {-255, -255, -3, -2};
    for (const QString& e : expressions)
        window->AddItem(e);
    ASSERT_EQ(window->GetSampledExpressionTexts(), expressions);
    ASSERT_TRUE(Pump([&] { return device->IsKVBStarted(); }));
    Resume();
    ASSERT_TRUE(Pump([&] { return kvb_samples::Held() >= 300; })) << kvb_samples::Held();
    Halt();
    ASSERT_TRUE(Pump([&] { return !window->IsUpdating(); }));

    const QStringList rows = SamplingCsvRows(ExportThrough(CommandId::FileExportDataGraphs));
    ASSERT_GT(rows.size(), 2);
    std::vector<std::vector<long long>> columns(size_t(expressions.size()));
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(u'|');
        ASSERT_EQ(fields.size(), expressions.size() + 2) << rows[i].toStdString();
        for (int c = 0; c < expressions.size(); ++c) {
            bool ok = false;
            columns[size_t(c)].push_back(fields[c + 2].toLongLong(&ok));
            ASSERT_TRUE(ok) << fields[c + 2].toStdString();
        }
    }
    for (size_t c = 0; c < std::size(firstValues); ++c)
        EXPECT_EQ(columns[c].front(), firstValues[c]) << expressions[int(c)].toStdString();

    window->Repaint();
    CDataSamplingSetupModel* setup = window->GetSetupModel();
    const auto text = [setup](int row, int column) {
        return setup->data(setup->index(row, column), Qt::DisplayRole).toString().toStdString();
    };
    for (int c = 0; c < expressions.size(); ++c) {
        SCOPED_TRACE(expressions[c].toStdString());
        const std::vector<long long>& v = columns[size_t(c)];
        const auto [low, high] = std::minmax_element(v.cbegin(), v.cend());
        long long minChange = LLONG_MAX;
        long long maxChange = LLONG_MIN;
        for (size_t k = 1; k < v.size(); ++k) {
            if (v[k] != v[k - 1]) {
                minChange = std::min(minChange, v[k] - v[k - 1]);
                maxChange = std::max(maxChange, v[k] - v[k - 1]);
            }
        }
        EXPECT_EQ(text(c, CDataSamplingSetupModel::COLUMN_MIN), FormatInt64Grouped(*low, true).toStdString());
        EXPECT_EQ(text(c, CDataSamplingSetupModel::COLUMN_MAX), FormatInt64Grouped(*high, true).toStdString());
        EXPECT_EQ(text(c, CDataSamplingSetupModel::COLUMN_MIN_CHANGE),
                  minChange == LLONG_MAX ? "N/A" : FormatInt64Grouped(minChange, true).toStdString());
        EXPECT_EQ(text(c, CDataSamplingSetupModel::COLUMN_MAX_CHANGE),
                  maxChange == LLONG_MIN ? "N/A" : FormatInt64Grouped(maxChange, true).toStdString());
        if (c < 2) {
            EXPECT_EQ(text(c, CDataSamplingSetupModel::COLUMN_AVERAGE), FormatInt64Grouped(*low, true).toStdString());
        }
        // The samples table's first row.
        const QAbstractItemModel* samples = window->GetSamplesModel();
        EXPECT_EQ(samples->data(samples->index(0, c + 2), Qt::DisplayRole).toString().toStdString(),
                  FormatInt64Grouped(v.front(), true).toStdString());
    }
    // The counters step by one (or more, between two samples) up and down.
    EXPECT_EQ(text(4, CDataSamplingSetupModel::COLUMN_MIN_CHANGE), "1");
    EXPECT_EQ(text(5, CDataSamplingSetupModel::COLUMN_MAX_CHANGE), "-1");
}
