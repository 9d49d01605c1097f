// The virtual-row table: the current row as an offset from the page under
// keys, wheel, clicks and a growing list; Go To Time with 64-bit times;
// the comma-separated export read back by a CSV reader; the device dialog's
// table view; a screenshot.
#include "UiTestSupport.h"

#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/CInputDialog.h"
#include "ui/CTableView.h"
#include "ui/CStatusBar.h"
#include "ui/CTableWidget.h"
#include "ui/ItemDataRoles.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>

#include <vector>

namespace {

// Samples one millisecond apart: row r holds the time r * 1000 us; the
// start time (row 0's value) only moves times given as negative. Cells are
// computed, so millions of rows cost nothing.
class SampleModel : public QAbstractTableModel, public TimeRowLookup {
public:
    explicit SampleModel(int rows)
        : m_rows(rows)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    // Display text is made from the position, so row 7, column 2 reads v7.2. ValueRole in the time
    // column gives the start time whatever the row, which is where Go To Time finds the base for
    // negative input.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? QString::number(index.row())
                                       : QStringLiteral("v%1.%2").arg(index.row()).arg(index.column());
        if (role == ValueRole && index.column() == 1)
            return QVariant::fromValue<qulonglong>(start);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        // value() returns an empty string for a section outside the list instead of failing.
        if (role == Qt::DisplayRole)
            return QStringList{"Index", "Time", "Value"}.value(section);
        if (role == Qt::TextAlignmentRole && section == 0)
            return int(Qt::AlignRight);
        return {};
    }
    // Whole milliseconds are rows and the rest is dropped: 200200 us gives row 200, 106 us gives
    // row 0. The result is not limited to the row count.
    U64 GetRowOfTime(U64 timeUs) const override { return timeUs / 1000; }
    void Grow(int count)
    {
        // The last row passed to Qt is inclusive, so growing 200 rows by 50 announces 200 to 249.
        // The count changes between the two calls, as Qt requires, and must be at least 1.
        beginInsertRows({}, m_rows, m_rows + count - 1);
        m_rows += count;
        endInsertRows();
    }
    U64 start = 0;

private:
    int m_rows;
};

// The widget on screen with a known page: page rows of one font height.
struct Fixture {
    // Shows and paints the widget before reading the page size, which depends on the height and
    // font on screen. The connection captures this, so a Fixture must stay at the address where it
    // was built.
    explicit Fixture(int rows)
        : model(rows)
    {
        widget.resize(420, 300);
        widget.SetModel(&model);
        widget.SetFont(widget.font());
        widget.show();
        exposed = QTest::qWaitForWindowExposed(&widget);
        widget.repaint(); // sets the scroll range
        widget.ui.table->viewport()->repaint();
        page = widget.GetPageRowCount();
        QObject::connect(&widget, &CTableWidget::RowSelected, [this](U64 row) { selected.push_back(row); });
    }
    void Key(int key) { QTest::keyClick(&widget, Qt::Key(key)); }
    // Paints at once rather than queueing an update, so that what the widget works out while
    // painting is in place for the next check.
    void Paint() { widget.ui.table->viewport()->repaint(); }
    I64 First() const { return widget.GetFirstVisibleRow(); }
    I64 Current() const { return widget.GetCurrentRow(); }

    // Declared before the widget and so destroyed after it: the widget does not outlive the model
    // it shows.
    SampleModel model;
    CTableWidget widget;
    int page = 0;
    std::vector<U64> selected;
    bool exposed = false;
};

// Collects logged errors while it lives. The list is static because the hook's lambda captures
// nothing, so the constructor empties it and there should be one ErrorLog at a time.
struct ErrorLog {
    ErrorLog()
    {
        texts().clear();
        SetLogErrorHook([](const QString& text) { texts().append(text); });
    }
    ~ErrorLog() { SetLogErrorHook(nullptr); }
    static QStringList& texts()
    {
        static QStringList list;
        return list;
    }
};

TEST(TableWidget, KeysMoveThePageFromTheMiddleAndTheHighlightAtTheEnds)
{
    Fixture f(1000);
    // The checks are written in terms of the page size, which depends on the font. With a page of
    // 10 rows, the last page starts at 990.
    const int p = f.page;
    ASSERT_GE(p, 8) << "page too small for the test";
    const int last = 1000 - p;

    // With 10 rows the highlight starts on row 5 of the page. Down scrolls to first row 1 and
    // makes 6 current, still 5 below the top.
    f.widget.SetCurrentRow(p / 2, false);
    f.Key(Qt::Key_Down); // at the middle: the page scrolls, the highlight stays
    EXPECT_EQ(f.First(), 1);
    EXPECT_EQ(f.Current(), p / 2 + 1);
    ASSERT_FALSE(f.selected.empty());
    EXPECT_EQ(f.selected.back(), U64(p / 2 + 1));

    f.Key(Qt::Key_End); // the page goes to its end, the highlight to the last visible row
    EXPECT_EQ(f.First(), last);
    EXPECT_EQ(f.Current(), 999);
    EXPECT_EQ(f.selected.back(), 999u);
    // Already on the last row, so neither the page nor the highlight has anywhere to go.
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.Current(), 999);

    f.Key(Qt::Key_Up); // lower half at the end: only the highlight moves
    EXPECT_EQ(f.First(), last);
    EXPECT_EQ(f.Current(), 998);

    f.Key(Qt::Key_Home);
    EXPECT_EQ(f.First(), 0);
    EXPECT_EQ(f.Current(), 0);
    EXPECT_EQ(f.selected.back(), 0u);

    // Page Down near the end: scroll bar to its maximum, highlight to the
    // last visible row.
    f.widget.ui.verticalScrollBar->setValue(last - 2);
    // Two rows of scrolling are left, less than a page. With 10 rows the page goes from 988 to 990
    // and the highlight from 993 to 999.
    f.widget.SetCurrentRow(last - 2 + p / 2, false);
    f.Key(Qt::Key_PageDown);
    EXPECT_EQ(f.First(), last);
    EXPECT_EQ(f.Current(), 999);
    // A full page is free above, so page and highlight both move up by the page size and the
    // highlight keeps its place on the page.
    f.Key(Qt::Key_PageUp);
    EXPECT_EQ(f.First(), last - p);
    EXPECT_EQ(f.Current(), 999 - p);
}

TEST(TableWidget, WheelAtTheEndMovesTheHighlightClampedToThePage)
{
    Fixture f(100);
    f.Key(Qt::Key_End);
    f.widget.SetCurrentRow(100 - f.page, false); // top row of the last page
    // An angle delta of -120 is one notch towards the user. The page is at its end and cannot
    // scroll, so the notch moves the highlight down from the top row, stopping at 99.
    QWheelEvent down(QPointF(10, 10), f.widget.ui.table->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.widget.ui.table->viewport(), &down);
    EXPECT_EQ(f.Current(), 99);

    // Elsewhere the wheel scrolls the page.
    f.widget.ScrollToRow(50);
    const I64 first = f.First();
    QWheelEvent up(QPointF(10, 10), f.widget.ui.table->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.widget.ui.table->viewport(), &up);
    // Just the direction is checked, since the number of rows per notch is not this test's
    // concern.
    EXPECT_LT(f.First(), first);
}

TEST(TableWidget, ClicksSelectTheRowUnderThePointer)
{
    Fixture f(100);
    f.widget.ScrollToRow(40);
    const I64 first = f.First();
    const int h = f.widget.GetRowHeight();
    // Half a row is added to hit the middle of the row three below the first, clear of its
    // borders.
    QTest::mouseClick(f.widget.ui.table->viewport(), Qt::LeftButton, {}, QPoint(30, 3 * h + h / 2));
    EXPECT_EQ(f.Current(), first + 3);
    ASSERT_FALSE(f.selected.empty());
    EXPECT_EQ(f.selected.back(), U64(first + 3));

    // No rows: a click reports -1 and keys do nothing.
    Fixture empty(0);
    QTest::mouseClick(empty.widget.ui.table->viewport(), Qt::LeftButton, {}, QPoint(30, h / 2));
    ASSERT_EQ(empty.selected.size(), 1u);
    // The signal carries an unsigned row, so -1 arrives with its 64 bits set.
    EXPECT_EQ(empty.selected.back(), ~U64(0));
    empty.Key(Qt::Key_Down);
    empty.Key(Qt::Key_End);
    EXPECT_EQ(empty.selected.size(), 1u);
}

TEST(TableWidget, GrowingListFollowsItsEndOnlyWhenScrolledThere)
{
    Fixture f(200);
    f.Key(Qt::Key_End);
    f.widget.SetCurrentRow(195, false);
    // The last page starts at 200 - page, so the offset is page - 5. With 10 rows it is 5, and
    // after growing to 250 the page starts at 240 with 245 current.
    const I64 offset = 195 - f.First();
    // The End key has already reported a row; clearing leaves just what the growth itself would
    // report.
    f.selected.clear();
    f.model.Grow(50);
    f.Paint();
    EXPECT_EQ(f.First(), 250 - f.page);
    EXPECT_EQ(f.Current() - f.First(), offset) << "the highlight keeps its place on the page";
    EXPECT_TRUE(f.selected.empty());

    // Away from the end, so the next growth must leave page and highlight where they are.
    f.widget.ScrollToRow(100);
    const I64 first = f.First();
    const I64 current = f.Current();
    f.model.Grow(50);
    f.Paint();
    EXPECT_EQ(f.First(), first);
    EXPECT_EQ(f.Current(), current);
    EXPECT_TRUE(f.selected.empty()) << "centring a row notifies nobody";
}

// Answers Go To Time with a text, or cancels with a null one.
struct GotoAnswer {
    explicit GotoAnswer(const QString& text)
    {
        // The hook fills in and closes the dialog that the action opens, so it must be installed
        // before the action is triggered. It captures this, and the destructor removes it so that
        // it cannot run after the object is gone.
        SetDialogAnswerHook([text, this](CDialog& dialog) {
            auto* input = qobject_cast<CInputDialog*>(&dialog);
            // Other dialogs are left unanswered.
            if (!input)
                return;
            // The texts are read before a button is clicked, while the dialog is still open.
            title = input->windowTitle();
            group = input->ui.groupBox->title();
            hintShown = !input->ui.frameTextEdit->isHidden();
            hint = input->ui.textEdit->toPlainText();
            // Null and empty differ here: a null text cancels, while an empty one would be entered
            // and confirmed.
            if (text.isNull()) {
                input->ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            input->ui.lineEdit->setText(text);
            input->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        });
    }
    ~GotoAnswer() { SetDialogAnswerHook({}); }
    QString title, group, hint;
    bool hintShown = false;
};

TEST(TableWidget, GoToTimeJumpsToTheRowOfTheTimeAlsoPast32Bits)
{
    // The time is turned into microseconds and then into a row. 2147.484s is 2147484000 us, just
    // above 2^31 = 2147483648, and gives row 2147484. With the start at 5000000, -2s is 3000000
    // us, row 3000.
    const struct {
        const char* text;
        U64 start;
        I64 row;
    } cases[] = {
        {"1.5", 0, 1500},           // a plain number is seconds
        {"200.2ms", 0, 200},
        {"106us", 0, 0},
        {"3000s", 0, 3000000},      // 3e9 us: past 2^31
        {"2147.484s", 0, 2147484},  // just past 2^31 us
        {"-2s", 5000000, 3000},     // before the start: counted from it
    };
    // Enough rows for the largest case, row 3000000, to exist.
    Fixture f(4000000);
    for (const auto& c : cases) {
        f.model.start = c.start;
        f.selected.clear();
        GotoAnswer answer(QString::fromLatin1(c.text));
        f.widget.ui.actionGotoTime->trigger();
        EXPECT_EQ(f.Current(), c.row) << c.text;
        // The row found becomes the top of the page; the second bound matters just for a target on
        // the last page.
        EXPECT_EQ(f.First(), std::min<I64>(c.row, 4000000 - f.page)) << c.text;
        ASSERT_FALSE(f.selected.empty()) << c.text;
        EXPECT_EQ(f.selected.back(), U64(c.row)) << c.text;
        EXPECT_EQ(answer.title, QStringLiteral(" Go To Time"));
        EXPECT_EQ(answer.group, QStringLiteral("Time:"));
        EXPECT_TRUE(answer.hintShown);
        EXPECT_EQ(answer.hint, QStringLiteral("e.g:    100s,      200.2ms,     106us,..."));
    }

    // Cancel does nothing; a time before the start is an error.
    f.model.start = 0;
    const I64 current = f.Current();
    {
        // The scope ends this answer's hook before the next answer installs its own.
        GotoAnswer cancel{QString()};
        f.widget.ui.actionGotoTime->trigger();
    }
    EXPECT_EQ(f.Current(), current);
    ErrorLog log;
    // With the start at 0, one second earlier would be a negative time, so the row stays and the
    // typed text is quoted in the error.
    GotoAnswer early(QStringLiteral("-1s"));
    f.widget.ui.actionGotoTime->trigger();
    EXPECT_EQ(f.Current(), current);
    EXPECT_EQ(ErrorLog::texts(), QStringList{"Go To Time: input value out of bounds: -1s"});
}

TEST(TableWidget, GoToTimeAsksModelsWithoutLookupThroughTheTimeRowRole)
{
    // The time in microseconds is the row of the lookup item; it answers
    // with the sample row under TimeRowRole.
    class RoleModel : public QStandardItemModel {
    public:
        using QStandardItemModel::QStandardItemModel;
        // The lookup item lies outside the model's 500 rows and 2 columns, where the base class
        // returns an invalid index. createIndex makes one regardless, with the role number
        // standing in as the column.
        QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
        {
            if (column == TimeRowRole)
                return createIndex(row, column);
            return QStandardItemModel::index(row, column, parent);
        }
        QVariant data(const QModelIndex& index, int role) const override
        {
            // One row per 100 us: 25ms is row 25000 of the lookup column and answers 250.
            if (index.column() == TimeRowRole)
                return role == TimeRowRole ? QVariant::fromValue<qulonglong>(index.row() / 100) : QVariant();
            return QStandardItemModel::data(index, role);
        }
    } model(500, 2);
    CTableWidget widget;
    widget.resize(300, 200);
    widget.SetModel(&model);
    widget.SetFont(widget.font());
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    GotoAnswer answer(QStringLiteral("25ms"));
    widget.ui.actionGotoTime->trigger();
    EXPECT_EQ(widget.GetCurrentRow(), 250);

    // Past what a row number carries: no jump to a wrong row.
    ErrorLog log;
    // 3000s is 3000000000 us, more than the 2147483647 an int row can hold, so the lookup index
    // cannot be formed.
    GotoAnswer far(QStringLiteral("3000s"));
    widget.ui.actionGotoTime->trigger();
    EXPECT_EQ(widget.GetCurrentRow(), 250);
    EXPECT_EQ(ErrorLog::texts().size(), 1);
}

// The file read back by Python's csv module, one JSON list of rows.
QString ReadCsvWithPython(const QString& path)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // An empty result means there is no Python and lets the test be skipped. A failed run returns
    // a text instead, so that it shows up as a mismatch.
    if (python.isEmpty())
        return {};
    int exitCode = -1;
    // newline='' hands line breaks inside quoted fields to the csv module unchanged, and
    // ensure_ascii=False keeps the umlauts readable for the comparison.
    const QString rows = qtest_support::runTool(
        python,
        {QStringLiteral("-c"),
         QStringLiteral("import csv, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                        "    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))\n"),
         path},
        &exitCode);
    if (exitCode != 0)
        return QStringLiteral("python failed: exit code %1").arg(exitCode);
    return rows.trimmed();
}

TEST(TableWidget, ExportQuotesOnlyWhatNeedsItAndReadsBackAsWritten)
{
    QStandardItemModel model(3, 3);
    model.setHorizontalHeaderLabels({" Time ", "Name", "Note"});
    // A separate export text replaces the displayed header, so Remark is written instead of Note.
    model.setHeaderData(2, Qt::Horizontal, QStringLiteral(" Remark "), ExportTextRole);
    // Covers a comma, quotes, a line break, non-ASCII text and outer blanks, next to a plain cell.
    const char* cells[3][3] = {
        {"0", "a,b", "say \"hi\""},
        {"1", "plain", "Grüße µs"},
        {"2", "line\nbreak", " padded "},
    };
    // The model takes ownership of the items. The source texts are UTF-8 and must be decoded as
    // such.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, new QStandardItem(QString::fromUtf8(cells[r][c])));
    model.setData(model.index(0, 0), QStringLiteral("0.000"), ExportTextRole);

    CTableWidget widget;
    widget.SetModel(&model);
    widget.progressText = QStringLiteral("Exporting");
    QList<int> progress;
    QString begun;
    int ended = 0;
    widget.onExportBegin = [&](int first, int total, const QString& text) {
        begun = QStringLiteral("%1 %2 %3").arg(first).arg(total).arg(text);
    };
    widget.onExportProgress = [&](int done) { progress.append(done); };
    widget.onExportEnd = [&] { ++ended; };

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("samples.csv"));
    ASSERT_TRUE(widget.ExportRows(path, QStringLiteral("Export")));
    EXPECT_EQ(widget.exportPath, path);
    // The total counts cells, not rows: 3 * 3 = 9, with the header line left out. Progress then
    // runs from 0 to 8, once per cell.
    EXPECT_EQ(begun, QStringLiteral("0 9 Exporting"));
    EXPECT_EQ(progress, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ended, 1);

    const QString read = ReadCsvWithPython(path);
    // Placed after the checks on path and progress, so those also run on a machine without Python.
    if (read.isEmpty())
        GTEST_SKIP() << "python3 not found";
    // The header texts come back without their outer blanks, while the blanks of the padded cell
    // survive.
    EXPECT_EQ(read, QString::fromUtf8("[[\"Time\", \"Name\", \"Remark\"], [\"0.000\", \"a,b\", \"say \\\"hi\\\"\"], "
                                      "[\"1\", \"plain\", \"Grüße µs\"], [\"2\", \"line\\nbreak\", \" padded \"]]"));
}

TEST(TableWidget, ExportOfCommaFreeDataIsPlainAndFailuresWriteNothing)
{
    Fixture f(3);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("plain.csv"));
    ASSERT_TRUE(f.widget.ExportRows(path, QString()));
    // No field needs quotes, so none are written, and the last row ends with a line break too.
    const QByteArray plain("Index,Time,Value\n0,v0.1,v0.2\n1,v1.1,v1.2\n2,v2.1,v2.2\n");
    // An unreadable file yields a text that no expected content equals, so a missing file fails
    // the comparison.
    auto contents = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    };
    EXPECT_EQ(contents(path), plain);

    // An unopenable file: false, the catalogue's message with the path (a
    // long one cut short) and the reason, no file left.
    const struct {
        QString path;
        // The path as the message shows it: unchanged when short, cut by ElidedText with a limit
        // of 160 when long.
        QString quoted;
        const char* reason;
    } unopenable[] = {
        {dir.filePath(QStringLiteral("missing/folder/out.csv")), dir.filePath(QStringLiteral("missing/folder/out.csv")),
         "No such file or directory"},
        {dir.filePath(QString(300000, QLatin1Char('n'))), ElidedText(dir.filePath(QString(300000, QLatin1Char('n'))), 160),
         "File name too long"},
    };
    for (const auto& c : unopenable) {
        SCOPED_TRACE(c.reason);
        // Made anew for each path, which empties the list, so the comparison also proves that a
        // failure logs exactly one message.
        ErrorLog log;
        QString bad = c.path;
        EXPECT_FALSE(f.widget.ExportRows(bad, QString()));
        EXPECT_EQ(ErrorLog::texts(), QStringList{QStringLiteral("Invalid filename: \"%1\" (%2)").arg(c.quoted, QLatin1String(c.reason))});
        EXPECT_FALSE(QFile::exists(bad));
    }

    // A model that goes away while the export processes events leaves the
    // old file as it was.
    auto* doomed = new SampleModel(50);
    f.widget.SetModel(doomed);
    // Deletes the model at cell 20 of 150, in the middle of the export. The widget has to notice
    // this before reading the next cell.
    f.widget.onExportProgress = [&](int done) {
        if (done == 20)
            delete doomed;
    };
    EXPECT_FALSE(f.widget.ExportRows(path, QString()));
    // The file still holds the first export: a run that fails must not touch the target that is
    // already there.
    EXPECT_EQ(contents(path), plain);

    // Without a model the export fails before a file is created.
    CTableWidget none;
    QString any = dir.filePath(QStringLiteral("none.csv"));
    EXPECT_FALSE(none.ExportRows(any, QString()));
    EXPECT_FALSE(QFile::exists(any));
}

// Esc pressed in the table while its export runs (the key reaches it while
// the rows are written): the export stops, says so and leaves no file; a
// second export asked for meanwhile is refused; the next one runs whole.
TEST(TableWidget, EscCancelsARunningExportAndNothingIsWritten)
{
    Fixture f(20000);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("cancelled.csv"));
    int cells = 0;
    bool secondRefused = false;
    f.widget.onExportBegin = [&](int, int, const QString&) {
        // Posted rather than sent: the key waits in the queue until the running export processes
        // events, instead of arriving before the first cell. Qt deletes the event after delivery.
        QCoreApplication::postEvent(&f.widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    f.widget.onExportProgress = [&](int) {
        // Asks for the second export from inside the first, once, and checks in the same step that
        // no file appeared.
        if (++cells == 1) {
            QString other = dir.filePath(QStringLiteral("other.csv"));
            secondRefused = !f.widget.ExportRows(other, QString()) && !QFile::exists(other);
        }
    };
    EXPECT_FALSE(f.widget.ExportRows(path, QString()));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(secondRefused);
    // Fewer than the 60000 cells were reported, so the export stopped on its way and did not
    // merely discard a finished file.
    EXPECT_LT(cells, 20000 * 3);
    EXPECT_FALSE(f.widget.IsExporting());

    // Without the begin callback no further Esc is posted, so this run can reach its end.
    f.widget.onExportBegin = nullptr;
    f.widget.onExportProgress = nullptr;
    ASSERT_TRUE(f.widget.ExportRows(path, QString()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line break for each of the 20000 rows and one for the header.
    EXPECT_EQ(file.readAll().count('\n'), 20001);
}

// The status bar's Cancel, offered while a sampling table's export runs,
// stops it as Esc does: no file.
TEST(TableWidget, TheStatusBarsCancelStopsARunningExport)
{
    Fixture f(20000);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("cancelled.csv"));
    CStatusBar* bar = CStatusBar::Instance();
    f.widget.onExportBegin = [bar](int first, int total, const QString& text) {
        CStatusBar::ProgressStartCallback(first, total, text);
        bar->SetCancellable(true);
        // Queued, so the click comes while the export is processing events, not inside the begin
        // callback.
        QMetaObject::invokeMethod(bar->ui.buttonCancel, &QToolButton::click, Qt::QueuedConnection);
    };
    // The end callback is needed for a stopped export as well, to take the progress display down;
    // afterwards the bar no longer offers Cancel.
    f.widget.onExportEnd = [] { CStatusBar::ProgressEndCallback(); };
    EXPECT_FALSE(f.widget.ExportRows(path, QString()));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(bar->cancellable);
}

TEST(TableWidget, Screenshot)
{
    Fixture f(5000);
    f.widget.setFocus();
    f.widget.ScrollToRow(1200);
    f.widget.SetCurrentRow(1203, false);
    f.Paint();
    // 5000 rows do not fit on the page, so the scroll bar's frame must be showing.
    EXPECT_TRUE(f.widget.ui.frameScrollbar->isVisible());
    EXPECT_FALSE(qtest_support::saveScreenshot(&f.widget, "table_widget", "sample_rows").isEmpty());
}

TEST(TableView, IBeamOverEditableCellsAndTheFirstValueEditorStaysOpen)
{
    QStandardItemModel model(3, 2);
    // Items are editable by default, so just the name column is switched off, giving one cell of
    // each kind per row.
    for (int r = 0; r < 3; ++r) {
        model.setItem(r, 0, new QStandardItem(QStringLiteral("name")));
        model.item(r, 0)->setEditable(false);
        model.setItem(r, 1, new QStandardItem(QStringLiteral("value")));
    }
    CTableView view;
    view.setModel(&model);
    // Without tracking, the view gets no move events unless a button is held, and the cursor would
    // not change.
    view.setMouseTracking(true);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Taken after the window is exposed, when the cells have their final places.
    const QPoint editable = view.visualRect(model.index(1, 1)).center();
    const QPoint fixed = view.visualRect(model.index(1, 0)).center();
    QTest::mouseMove(view.viewport(), editable);
    UI_WAIT_FOR(view.viewport()->cursor().shape() == Qt::IBeamCursor);
    QTest::mouseMove(view.viewport(), fixed);
    UI_WAIT_FOR(view.viewport()->cursor().shape() == Qt::ArrowCursor);

    // A widget gets keyboard focus just in an active window, and the editor needs it for the key
    // presses below.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setCurrentIndex(model.index(2, 1));
    view.edit(model.index(2, 1));
    // indexWidget also returns an editor that is open on the index, and null when there is none.
    QWidget* editor = view.indexWidget(model.index(2, 1));
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    UI_WAIT_FOR(editor->hasFocus());
    // Escape closes it and the first row's value editor opens in its place.
    QTest::keyClick(editor, Qt::Key_Escape);
    // Waited for instead of checked at once, as the new editor may open in a later pass of the
    // event loop.
    UI_WAIT_FOR(view.indexWidget(model.index(0, 1)) != nullptr);
    EXPECT_EQ(view.indexWidget(model.index(2, 1)), nullptr);

    // A submitted edit keeps its editor open.
    QWidget* first = view.indexWidget(model.index(0, 1));
    first->setFocus();
    UI_WAIT_FOR(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Return);
    // Gives a queued close the chance to run, so that the check would catch it.
    QCoreApplication::processEvents();
    // The same pointer is required: an editor closed and opened anew would not do.
    EXPECT_EQ(view.indexWidget(model.index(0, 1)), first);
}

} // namespace
