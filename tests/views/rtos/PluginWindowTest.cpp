// The plug-in window and its table model, and the RTOS window's reading of
// the task table, without a target: tables, columns, cells, the by-name
// entry, the "Showing" setting, column widths, task ids and state icons.
#include "foundation/ColorFontTables.h"
#include "views/rtos/CPluginDataModel.h"
#include "views/rtos/CPluginWindow.h"
#include "views/rtos/CRTOSWindow.h"
#include "views/rtos/CTaskDataModel.h"
#include "scripting/OsPluginHost.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/AppFonts.h"
#include "ui/CTreeView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QSplitter>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Records the rows the window reports activated.
class ActivationRecordingWindow : public CPluginWindow {
public:
    ActivationRecordingWindow()
        : CPluginWindow(nullptr, QStringLiteral("PluginTest"))
    {
    }
    // The base class is not called, so an activation is recorded here and has no other effect.
    void OnItemActivated(QObject* source, const QModelIndex& index) override
    {
        sources << source;
        rows << index.row();
    }
    // Both lists grow together: entry i of one belongs to entry i of the other.
    QList<QObject*> sources;
    QList<int> rows;
};

class PluginWindow : public ::testing::Test {
protected:
    // A member and not a shared instance, so each test starts with a new window that has no
    // tables.
    ActivationRecordingWindow window;
};

TEST_F(PluginWindow, CommandsByNameIgnoreCaseAndRunOnlyOnTheUserInterfaceThread)
{
    EXPECT_EQ(window.AddColumn(QStringLiteral("Name")), -1) << "no table yet";
    ASSERT_EQ(window.CreateView(QStringLiteral("Tasks")), 0);
    window.InvokePluginWindowMethod(QStringLiteral("ADDCOLUMN"), QStringLiteral("Name"), {}, {});
    window.InvokePluginWindowMethod(QStringLiteral("addrow"), {}, {}, {});
    // "AddRows" is not a command. It is ignored, which is why one row is counted below and not
    // two.
    window.InvokePluginWindowMethod(QStringLiteral("AddRows"), {}, {}, {});
    window.InvokePluginWindowMethod(QStringLiteral("setvalue"), 0, 0, QStringLiteral("idle"));
    EXPECT_EQ(window.GetColumnCount(), 1);
    EXPECT_EQ(window.GetRowCount(), 1);
    EXPECT_EQ(window.GetCellText(0, 0), QStringLiteral("idle"));

    // The same call that added a row above must do nothing when it comes from another thread.
    QThread* other = QThread::create([this] {
        window.InvokePluginWindowMethod(QStringLiteral("AddRow"), {}, {}, {});
    });
    other->start();
    // The thread has to be finished before it is deleted and before the rows are counted.
    other->wait();
    delete other;
    EXPECT_EQ(window.GetRowCount(), 1);
}

TEST_F(PluginWindow, NewRowsHoldBlanksAndNewColumnsEmptyTexts)
{
    window.CreateView(QStringLiteral("Tasks"));
    window.AddColumn(QStringLiteral("Name"));
    window.AddColumn(QStringLiteral("State"));
    window.AddRow();
    // A new row gets a single space in each column there is at that moment. A column added later
    // gives the rows already present an empty text instead.
    EXPECT_EQ(window.GetCellText(0, 0), QStringLiteral(" "));
    EXPECT_EQ(window.GetCellText(0, 1), QStringLiteral(" "));
    window.AddColumn(QStringLiteral("Priority"));
    EXPECT_EQ(window.GetCellText(0, 2), QString());
    // Every column is laid out at the plug-in width.
    EXPECT_EQ(window.GetCurrentView()->header()->sectionSize(0), 110);

    CPluginDataModel* model = window.GetCurrentModel();
    // Watches the model, so that refused values can be shown to cause no update.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Row 1 and, below, column 3 are each one past the end.
    EXPECT_EQ(window.SetValue(1, 0, QStringLiteral("x")), -1);
    EXPECT_EQ(window.SetValue(0, 3, QStringLiteral("x")), -1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(window.SetValue(0, 2, QStringLiteral("3")), 0);
    ASSERT_EQ(changed.count(), 1);
    // Both corners of the reported range are the same cell, so only that one has to be drawn
    // again.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model->index(0, 2));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model->index(0, 2));

    window.RemoveAllColumns();
    EXPECT_EQ(window.GetColumnCount(), 0);
    // The rows go together with the last of the columns.
    EXPECT_EQ(window.GetRowCount(), 0);
}

TEST_F(PluginWindow, TablesLieInCreationOrderAndAreNamedInNameOrder)
{
    // The names are not in alphabetical order, which lets the test tell creation order from name
    // order.
    for (const char* name : {"Tasks", "Mutexes", "Queues"})
        ASSERT_EQ(window.CreateView(QLatin1String(name)), 0);
    QStringList splitterOrder;
    QSplitter* splitter = window.findChild<QSplitter*>();
    for (int i = 0; i < splitter->count(); ++i)
        splitterOrder << splitter->widget(i)->objectName();
    EXPECT_EQ(splitterOrder, QStringList({"Tasks", "Mutexes", "Queues"}));
    // The main table is the first by name, Mutexes, not the first one created.
    EXPECT_EQ(window.GetMainView(), window.GetView(QStringLiteral("Mutexes")));
    EXPECT_TRUE(window.GetVisibleViews().isEmpty()) << "new tables are hidden";
    EXPECT_EQ(window.GetUserSettingValueStr(USER_SETTING_SHOWING), QStringLiteral("\"\""));
    window.ShowViews({QStringLiteral("Tasks"), QStringLiteral("Mutexes")});
    EXPECT_EQ(window.GetVisibleViews(), QStringList({"Mutexes", "Tasks"}));
    // The setting is a quoted text with the names in order, separated by semicolons.
    EXPECT_EQ(window.GetUserSettingValueStr(USER_SETTING_SHOWING), QStringLiteral("\"Mutexes;Tasks\""));
    // Applying an empty list shows and hides nothing.
    EXPECT_TRUE(window.SetUserSetting(QStringLiteral("Showing"), QStringLiteral("\"\"")));
    EXPECT_EQ(window.GetVisibleViews(), QStringList({"Mutexes", "Tasks"}));
    window.ShowView(QStringLiteral("Tasks"), false);
    EXPECT_TRUE(window.SetUserSetting(QStringLiteral("Showing"), QStringLiteral("\"Queues;Tasks\"")));
    // The setting only adds to what is shown: Mutexes is not in the applied list and stays
    // visible.
    EXPECT_EQ(window.GetVisibleViews(), QStringList({"Mutexes", "Queues", "Tasks"}));

    window.SetCurrentView(QStringLiteral("Queues"));
    // A second table of the same name is refused, but the existing one becomes the current table
    // in place of Queues.
    EXPECT_EQ(window.CreateView(QStringLiteral("Tasks")), -1);
    EXPECT_EQ(window.CurrentViewName(), QStringLiteral("Tasks"));
}

// The tables keep their size hints between layouts (the splitter asks every
// shown table at each table added), but a style change that widens the
// scroll bars reaches them: their hints are the tree view's own again.
TEST_F(PluginWindow, TableSizeHintsFollowAStyleChange)
{
    ASSERT_EQ(window.CreateView(QStringLiteral("Tasks")), 0);
    // New tables are hidden, so this one has to be shown before its hints play a part in the
    // layout.
    window.ShowView(QStringLiteral("Tasks"), true);
    window.resize(400, 300);
    window.show();
    CTreeView* table = window.GetView(QStringLiteral("Tasks"));
    ASSERT_TRUE(table);
    const QSize before = table->minimumSizeHint();
    // The qualified call skips the table's own override and works the hint out anew, which gives a
    // value to hold the kept one against.
    EXPECT_EQ(before, table->CTreeView::minimumSizeHint());
    window.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 61px; } QScrollBar:horizontal { height: 61px; }"));
    const QSize after = table->minimumSizeHint();
    EXPECT_EQ(after, table->CTreeView::minimumSizeHint());
    // Without this the test would prove little: had the style not changed the hint, an outdated
    // one would still compare equal.
    EXPECT_GT(after.width(), before.width());
    EXPECT_EQ(table->sizeHint(), table->CTreeView::sizeHint());
}

TEST_F(PluginWindow, RemovingAColumnKeepsTheNumbersOfTheFlagsBehindIt)
{
    window.CreateView(QStringLiteral("Tasks"));
    for (const char* header : {"Name", "Priority", "Stack"})
        window.AddColumn(QLatin1String(header));
    // The flag is set by header but kept by column number, here 1.
    window.SetSortByNumber(QStringLiteral("Priority"), true);
    CPluginDataModel* model = window.GetCurrentModel();
    // The value font shows from outside which column carries the flag.
    ASSERT_EQ(model->GetColumnFont(1), GetApplicationFont(FONT_ITEM_VALUE));
    // The headers move up by one while the flag stays at number 1. It now applies to Stack, and
    // Priority at 0 is drawn in the name font.
    ASSERT_EQ(window.RemoveColumn(0), 0);
    EXPECT_EQ(model->Headers(), QStringList({"Priority", "Stack"}));
    EXPECT_EQ(model->GetColumnFont(0), GetApplicationFont(FONT_ITEM_NAME));
    EXPECT_EQ(model->GetColumnFont(1), GetApplicationFont(FONT_ITEM_VALUE));
    // Two columns are left, so 2 is out of range.
    EXPECT_EQ(window.RemoveColumn(2), -1);
}

TEST_F(PluginWindow, NarrowColumnsWidenAndReturnActivatesTheCurrentRow)
{
    window.CreateView(QStringLiteral("Tasks"));
    // The last column stretches to the window's edge.
    for (const char* header : {"Name", "State", "Stack"})
        window.AddColumn(QLatin1String(header));
    window.AddRow();
    window.AddRow();
    CTreeView* view = window.GetCurrentView();
    // The two widths lie on either side of the limit: 20 is widened to the plug-in width of 110,
    // and 28 is left alone.
    view->header()->resizeSection(0, 20);
    view->header()->resizeSection(1, 28);
    window.WidenNarrowColumns();
    EXPECT_EQ(view->header()->sectionSize(0), 110);
    EXPECT_EQ(view->header()->sectionSize(1), 28);

    window.SetSelectedRow(1);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The filter is called directly, without the event loop. It returns false for both keys, so
    // the view still gets them, but only Return is reported as an activation.
    EXPECT_FALSE(window.eventFilter(view, &other));
    EXPECT_FALSE(window.eventFilter(view, &enter));
    EXPECT_EQ(window.rows, QList<int>({1}));
    EXPECT_EQ(window.sources, QList<QObject*>({view}));
}

// The RTOS window over a task table filled as a plug-in library fills it.
class RtosTaskTable : public ::testing::Test {
protected:
    // The window has no parent, so the fixture owns it and deletes it after each test.
    void SetUp() override { window = CRTOSWindow::Create(nullptr); }
    void TearDown() override { delete window; }

    // Columns come before rows, because a value for a column that is not there is refused. No
    // table is created here: the window brings its own, and the refresh at the end makes it read
    // the finished table.
    void Fill(const QStringList& headers, const QList<QStringList>& rows)
    {
        for (const QString& header : headers)
            window->AddColumn(header);
        for (int r = 0; r < rows.size(); ++r) {
            window->AddRow();
            for (int c = 0; c < rows[r].size(); ++c)
                window->SetValue(r, c, rows[r][c]);
        }
        window->Refresh(true);
    }

    CRTOSWindow* window = nullptr;
};

TEST_F(RtosTaskTable, TaskIdsComeFromTheHexadecimalIdColumnElseTheRowNumber)
{
    // "A3F" reads as hexadecimal. The empty id and "xyz" do not, so these tasks get their row
    // number counted from 1, which is 2 and 3.
    Fill({"ID", "Name", "Status"}, {{"A3F", "net", "Ready"}, {"", "disk", "RUNNING"}, {"xyz", "idle", "Ready"}});
    ASSERT_NE(window->GetMainView(), nullptr);
    EXPECT_TRUE(window->IsViewVisible(QStringLiteral("Task List")));
    EXPECT_EQ(window->GetTaskInfo(0).id, 0xA3Fu);
    EXPECT_EQ(window->GetTaskInfo(1).id, 2u);
    EXPECT_EQ(window->GetTaskInfo(2).id, 3u);
    EXPECT_EQ(window->GetTaskInfo(1).name, QStringLiteral("disk"));
    // A library gives no handles: the running task is found by its state.
    EXPECT_EQ(window->RunningTaskRow(), 1);
    EXPECT_EQ(window->ActiveTaskRow(), 1);
    // The result is a row counted from 0, and an unknown name also gives 0.
    EXPECT_EQ(window->FindTask(QStringLiteral("idle")), 2);
    EXPECT_EQ(window->FindTask(QStringLiteral("nobody")), 0);
}

// Without a plug-in the window says why it is empty and how to load one;
// a loaded plug-in's tables take the note's place.
TEST_F(RtosTaskTable, WithoutAPluginTheWindowSaysHowToLoadOne)
{
    window->resize(560, 220);
    window->show();
    auto* note = window->findChild<QLabel*>(QStringLiteral("rtosNoPluginNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QLatin1String("Project.SetOSPlugin (\"FreeRTOSPlugin_CM3\");")));
    EXPECT_FALSE(qtest_support::saveScreenshot(window, QStringLiteral("scripting"), QStringLiteral("rtos_no_plugin"))
                     .isEmpty());
    // Loading alone does not change the note; the refresh after it does.
    ASSERT_TRUE(LoadOsPlugin(qtest_support::testBinDir() + QStringLiteral("/rtos/FakeRtosGood.so")));
    window->Refresh(false);
    EXPECT_FALSE(note->isVisible());
    // Also leaves no plug-in loaded for the tests that follow.
    UnloadAllOsPlugins();
    window->Refresh(false);
    EXPECT_TRUE(note->isVisible());
}

TEST_F(RtosTaskTable, WithoutAnIdColumnTheRowNumberIsTheId)
{
    Fill({"Name", "State"}, {{"a", "Executing"}, {"b", "Ready"}});
    EXPECT_EQ(window->GetTaskInfo(1).id, 2u);
    // "Executing" counts as a running state as well, not only "Running".
    EXPECT_EQ(window->RunningTaskRow(), 0);
}

TEST_F(RtosTaskTable, StateIconsFollowThePatterns)
{
    // The third column repeats the texts of the second under another header, so a difference in
    // icons can only come from the header.
    Fill({"Name", "Status", "Task State"},
         {{"a", "Ready", "Ready"}, {"b", "Running", "Running"}, {"c", "Waiting for semaphore", "Waiting for semaphore"},
          {"d", "Suspended", "Suspended"}});
    auto* model = qobject_cast<CTaskDataModel*>(window->GetCurrentModel());
    ASSERT_NE(model, nullptr);
    // Icons are compared as images, pixel by pixel.
    const auto image = [&](int row, int column) { return model->GetIcon(row, column).toImage(); };
    const QImage ready = image(0, 1);
    const QImage running = image(1, 1);
    const QImage waiting = image(2, 1);
    const QImage other = image(3, 1);
    ASSERT_FALSE(ready.isNull());
    EXPECT_NE(ready, running);
    EXPECT_NE(ready, waiting);
    EXPECT_NE(waiting, other);
    const QPoint middle(waiting.width() / 2, waiting.height() / 2);
    // An opaque light red, taken from the middle so that a border does not matter.
    EXPECT_EQ(waiting.pixel(middle), 0xFFFFAAAAu);
    // Only a column headed exactly Status or State gets the rectangles.
    EXPECT_TRUE(model->GetIcon(2, 2).isNull());
    EXPECT_TRUE(model->GetIcon(2, 0).isNull());
    // The active row (the running one after a refresh) carries the marker.
    EXPECT_FALSE(model->GetIcon(1, 0).isNull());
}

} // namespace
