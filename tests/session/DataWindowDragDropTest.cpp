// Drag and drop between the data windows and their context menus, on the
// Cortex-M3 test firmware halted on the simulated target: text dropped on
// the watched data window lands where it was dropped, symbols dragged out of
// the global and local data windows carry their expressions and show the
// same values in the watch, and the context menus offer their commands and
// run them on the selected item.
#include "tests/session/SessionWorld.h"
#include "tests/support/WaitLimit.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "symbols/CSymbol.h"
#include "tests/support/Screenshot.h"
#include "target/TraxoApi.h"
#include "ui/CTreeView.h"
#include "ui/CWindow.h"
#include "ui/ItemDataRoles.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/data/CFunctionsDataModel.h"
#include "views/data/CFunctionsWindow.h"
#include "views/data/CGlobalsWindow.h"
#include "views/data/CLocalsWindow.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

constexpr int kDataDragLimitMs = qtest_support::WaitLimitMs(60000);
using M = CSymbolsDataModel;

// Delivers a drag over the widget and a drop at the point as the window
// system does: to the first widget from the one under the point upwards
// that takes drops, the drop only when the drag was accepted. True when the
// drop was accepted.
bool DropMimeAt(QWidget* under, const QPoint& point, const QMimeData* mime)
{
    QWidget* target = under;
    QPoint at = point;
    while (target && !target->acceptDrops() && !target->isWindow()) {
        at = target->mapToParent(at);
        target = target->parentWidget();
    }
    if (!target || !target->acceptDrops())
        return false;
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The entries of the context menu the request opens (object names, else
// texts; a submenu's entries as "submenu/entry"; ticked ones end in "*";
// hidden entries and separators left out). The entry named `choose` is
// triggered while the menu is open, as a click on it would.
QStringList OpenContextMenu(const std::function<void()>& request, const QString& choose = QString())
{
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* chosen = nullptr;
        std::function<void(QMenu*, const QString&)> walk = [&](QMenu* m, const QString& prefix) {
            for (QAction* a : m->actions()) {
                if (a->isSeparator() || !a->isVisible())
                    continue;
                if (a->menu()) {
                    walk(a->menu(), prefix + a->text() + QLatin1Char('/'));
                    continue;
                }
                const QString name = prefix + (a->objectName().isEmpty() ? a->text() : a->objectName());
                if (name == choose)
                    chosen = a;
                seen << name + (a->isChecked() ? QStringLiteral("*") : QString());
            }
        };
        walk(menu, QString());
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    request();
    return seen;
}


class DataWindowDragDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_O0.elf"), &elf);
            !missing.empty())
            GTEST_SKIP() << missing;
        session_test::SetUpSessionWorld(device, main, session);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(session_test::ShowMainWindow(main));
        const QString project = dir.filePath(QStringLiteral("drag.tqproj"));
        ASSERT_TRUE(session_test::WriteSimulatedProject(project, elf));
        session->OpenProjectAsync(project);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf; }, kDataDragLimitMs));
        ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kDataDragLimitMs));
        watch = qobject_cast<CWatchWindow*>(main->watchWindow);
        globals = qobject_cast<CGlobalsWindow*>(main->globalsWindow);
        locals = qobject_cast<CLocalsWindow*>(main->localsWindow);
        ASSERT_TRUE(watch && globals && locals);
        for (CWindow* window : {static_cast<CWindow*>(watch), static_cast<CWindow*>(globals),
                                static_cast<CWindow*>(locals)})
            main->ActivateDebugWindow(window, false);
    }

    void TearDown() override
    {
        if (session) {
            EXPECT_TRUE(session_test::StopSessionAndWait(device, kDataDragLimitMs)) << "the session did not end";
            session_test::TearDownSessionWorld(device, session);
        }
    }

    QStringList Expressions() const
    {
        QStringList texts;
        for (const CExpression& e : watch->GetWatchModel()->expressions)
            texts << e.GetText();
        return texts;
    }

    // The view index of the row reached by the path of names ("g_state",
    // "id"), expanding the rows on the way; invalid when one is missing.
    static QModelIndex Row(CSymbolsWindow* window, const QStringList& path)
    {
        CSymbolsDataModel* model = window->GetSymbolsModel();
        QModelIndex parent;
        QModelIndex found;
        for (const QString& name : path) {
            if (parent.isValid())
                window->GetView()->expand(window->MapFromSource(parent));
            found = QModelIndex();
            (void)QTest::qWaitFor(
                [&] {
                    for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r) {
                        const QModelIndex item = model->index(r, M::COLUMN_NAME, parent);
                        if (item.data().toString() == name)
                            found = item;
                    }
                    return found.isValid();
                },
                kDataDragLimitMs);
            if (!found.isValid()) {
                QStringList names;
                for (int r = 0; r < model->rowCount(parent); ++r)
                    names << model->index(r, M::COLUMN_NAME, parent).data().toString();
                ADD_FAILURE() << "no row " << name.toStdString() << " among: " << names.join(' ').toStdString();
                return {};
            }
            parent = found;
        }
        const QModelIndex shown = window->MapFromSource(found);
        window->GetView()->scrollTo(shown);
        return shown;
    }

    // The value text of the item, once one has arrived from the target;
    // the item is looked up on every poll, as updates may reset the model.
    static QString ValueOf(const std::function<QModelIndex()>& item)
    {
        const auto value = [&] { return item().siblingAtColumn(M::COLUMN_VALUE).data().toString(); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !value().isEmpty(); }, kDataDragLimitMs)) << "no value arrived";
        return value();
    }

    // What a drag carried: its text and the size of its picture.
    struct DraggedRow {
        bool started = false;
        QString text;
        QSize picture;
    };

    // Presses on the row and moves the mouse past the start-drag distance:
    // what the drag the window starts carries. Read at once: Qt deletes the
    // drag once events are processed again.
    static DraggedRow DragRow(CSymbolsWindow* window, const QModelIndex& viewIndex)
    {
        QWidget* viewport = window->GetView()->viewport();
        const QList<QDrag*> before = window->GetView()->findChildren<QDrag*>();
        const QPoint press = window->GetView()->visualRect(viewIndex).center();
        QMouseEvent down(QEvent::MouseButtonPress, press, viewport->mapToGlobal(press), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &down);
        const QPoint to = press + QPoint(QApplication::startDragDistance() + 5, 0);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(viewport, &up);
        for (QDrag* drag : window->GetView()->findChildren<QDrag*>()) {
            if (!before.contains(drag) && drag->mimeData())
                return {true, drag->mimeData()->text(), drag->pixmap().size()};
        }
        return {};
    }

    bool DropText(const QPoint& viewportPoint, const QString& text)
    {
        QMimeData mime;
        mime.setText(text);
        return DropMimeAt(watch->GetView()->viewport(), viewportPoint, &mime);
    }

    QStringList MenuOver(CModelViewWindow* window, const QModelIndex& viewIndex, const QString& choose = QString())
    {
        CTreeView* view = window->GetView();
        view->setCurrentIndex(viewIndex);
        const QPoint at = viewIndex.isValid() ? view->visualRect(viewIndex).center()
                                              : QPoint(5, view->viewport()->height() - 5);
        return OpenContextMenu([&] { emit view->customContextMenuRequested(at); }, choose);
    }

    QString elf;
    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    CWatchWindow* watch = nullptr;
    CGlobalsWindow* globals = nullptr;
    CLocalsWindow* locals = nullptr;
};

// Text dropped on an expression row goes in before that row; on the
// new-expression row or below the rows it is appended; a drag without text
// adds nothing.
TEST_F(DataWindowDragDrop, TextDroppedOnTheWatchGoesBeforeTheRowOrAtTheEnd)
{
    using namespace CommandId;
    const struct {
        const char* what;
        int onRow; // -1: the new-expression row, -2: empty space below
        QStringList expected;
    } drops[] = {
        {"on the first row", 0, {"g_word", "g_counter", "g_mode"}},
        {"on the second row", 1, {"g_counter", "g_word", "g_mode"}},
        {"on the new-expression row", -1, {"g_counter", "g_mode", "g_word"}},
        {"below the rows", -2, {"g_counter", "g_mode", "g_word"}},
    };
    CTreeView* view = watch->GetView();
    for (const auto& d : drops) {
        SCOPED_TRACE(d.what);
        watch->Clear();
        ASSERT_EQ(ExecuteCommand(WatchAdd, QStringLiteral("g_counter")), 0);
        ASSERT_EQ(ExecuteCommand(WatchAdd, QStringLiteral("g_mode")), 0);
        const int row = d.onRow >= 0 ? d.onRow : 2;
        const QModelIndex target = watch->MapFromSource(watch->GetWatchModel()->index(row, 0));
        const QPoint at = d.onRow == -2 ? QPoint(10, view->viewport()->height() - 3)
                                        : view->visualRect(target).center();
        EXPECT_TRUE(DropText(at, QStringLiteral("g_word")));
        EXPECT_EQ(Expressions(), d.expected);
    }

    // Only the symbol format and no text: taken over the window, but there
    // is nothing to add.
    QMimeData symbolOnly;
    symbolOnly.setData(QStringLiteral(".symbol"), QByteArray("g_word"));
    const QStringList before = Expressions();
    DropMimeAt(view->viewport(), QPoint(10, 5), &symbolOnly);
    EXPECT_EQ(Expressions(), before);
}

// A member dragged out of the global data window, and a parameter out of
// the local data window, carry their expressions; dropped on the watch they
// show the value their own window shows.
TEST_F(DataWindowDragDrop, SymbolsDraggedIntoTheWatchShowTheirValues)
{
    using namespace CommandId;
    // Halted in level2, whose parameter v is a local.
    const U64 level2 = GetAddrOfExpression(QStringLiteral("level2")) & ~U64(1);
    // The locals window shows level2's once the session has taken the halt.
    const session_test::StatusTextWatch halted(QStringLiteral("CPU halted"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ExecuteCommand(DebugRunTo, QStringLiteral("level2")) == 0; },
                                kDataDragLimitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return device->IsTargetHaltedCopy() && (U64(device->GetCurrentPC()) & ~U64(1)) == level2 && halted.Seen();
        },
        kDataDragLimitMs));

    const struct {
        CSymbolsWindow* window;
        QStringList path;
        const char* expression;
    } drags[] = {
        {globals, {"g_state", "id"}, "g_state.id"},
        {globals, {"g_state_ptr", "origin", "y"}, "g_state_ptr->origin.y"},
        {locals, {"v"}, "v"},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.expression);
        const QModelIndex item = Row(d.window, d.path);
        ASSERT_TRUE(item.isValid());
        const QModelIndex source = d.window->MapToSource(item);
        const QString shown = ValueOf([&] { return source; });
        const DraggedRow drag = DragRow(d.window, item);
        ASSERT_TRUE(drag.started);
        EXPECT_EQ(drag.text, QString::fromLatin1(d.expression));
        // The picture frames the text, as high as the row.
        EXPECT_EQ(drag.picture.height(), d.window->GetView()->visualRect(item).height());
        EXPECT_GT(drag.picture.width(), QFontMetrics(d.window->GetView()->font()).horizontalAdvance(drag.text));

        // Dropped on the new-expression row of an empty watch (only rows in
        // view get their values).
        watch->Clear();
        CWatchDataModel* model = watch->GetWatchModel();
        const QModelIndex entry = watch->MapFromSource(model->index(model->RootCount(), 0));
        watch->GetView()->scrollTo(entry);
        EXPECT_TRUE(DropText(watch->GetView()->visualRect(entry).center(), drag.text));
        ASSERT_EQ(Expressions(), QStringList{QString::fromLatin1(d.expression)});
        EXPECT_EQ(ValueOf([&] { return watch->GetWatchModel()->index(0, 0); }), shown);
    }
    qtest_support::saveScreenshot(watch, QStringLiteral("DataWindowDragDrop"), QStringLiteral("dropped"));
}

// The context menus of the three symbol windows: the item commands over an
// item, the window-wide ones over empty space, and the chosen entry run on
// the item under the menu.
TEST_F(DataWindowDragDrop, ContextMenusRunTheirCommandsOnTheSelectedItem)
{
    using namespace CommandId;
    const QModelIndex id = Row(globals, {"g_state", "id"});
    ASSERT_TRUE(id.isValid());
    globals->OnItemClicked(globals->MapToSource(id));
    QStringList entries = MenuOver(globals, id, QStringLiteral("actionWatchAdd"));
    for (const char* name : {"actionWatchAdd", "actionWatchQuick", "actionShowSource", "actionShowData",
                             "actionShowMemoryMap"})
        EXPECT_TRUE(entries.contains(QString::fromLatin1(name))) << name << "\n"
                                                                 << entries.join(' ').toStdString();
    EXPECT_EQ(Expressions(), QStringList{"g_state.id"});

    // Over empty space: no item commands, the window-wide format menu.
    entries = MenuOver(globals, QModelIndex());
    EXPECT_FALSE(entries.contains(QStringLiteral("actionWatchAdd"))) << entries.join(' ').toStdString();
    EXPECT_FALSE(entries.filter(QStringLiteral("Display &All As/")).isEmpty()) << entries.join(' ').toStdString();

    // The watch: a top-level row can be removed, a member cannot; the
    // refresh rate the menu ticks is the row's, and choosing one sets it.
    ASSERT_EQ(ExecuteCommand(WatchAdd, QStringLiteral("g_state")), 0);
    const QModelIndex state = watch->MapFromSource(watch->GetWatchModel()->index(1, 0));
    entries = MenuOver(watch, state, QStringLiteral("Re&fresh Rate/2 Hz"));
    EXPECT_TRUE(entries.contains(QStringLiteral("actionSymRemove"))) << entries.join(' ').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Re&fresh Rate/Off*"))) << entries.join(' ').toStdString();
    EXPECT_EQ(watch->GetWatchModel()->index(1, 0).data(RefreshRateRole).toInt(), 2);
    entries = MenuOver(watch, state);
    EXPECT_TRUE(entries.contains(QStringLiteral("Re&fresh Rate/2 Hz*"))) << entries.join(' ').toStdString();

    const QModelIndex member = Row(watch, {"g_state", "id"});
    ASSERT_TRUE(member.isValid());
    entries = MenuOver(watch, member);
    EXPECT_FALSE(entries.contains(QStringLiteral("actionSymRemove"))) << entries.join(' ').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("actionShowData"))) << entries.join(' ').toStdString();

    MenuOver(watch, watch->MapFromSource(watch->GetWatchModel()->index(0, 0)), QStringLiteral("actionSymRemove"));
    EXPECT_EQ(Expressions(), QStringList{"g_state"});
}

// The functions window's menu offers to set a breakpoint on a function
// without one and to clear those of a function that has them; each entry
// does what it says.
TEST_F(DataWindowDragDrop, FunctionsMenuSetsAndClearsTheFunctionsBreakpoints)
{
    auto* functions = qobject_cast<CFunctionsWindow*>(main->functionsWindow);
    ASSERT_NE(functions, nullptr);
    main->ActivateDebugWindow(functions, false);
    CFunctionsDataModel* model = functions->GetFunctionsModel();
    QModelIndex level3;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int r = 0; r < model->TopLevelCount() && !level3.isValid(); ++r) {
                if (model->TopLevelRow(r)->name == QLatin1String("level3"))
                    level3 = functions->MapFromSource(model->index(r, 0));
            }
            return level3.isValid();
        },
        kDataDragLimitMs));
    functions->OnItemClicked(functions->MapToSource(level3));
    CBreakpointManager* manager = CBreakpointManager::Instance();
    const auto breakpoints = [&] { return manager->GetBreakpoints(true).size(); };
    const qsizetype before = breakpoints();

    QStringList entries = MenuOver(functions, level3, QStringLiteral("actionFuncSetBP"));
    EXPECT_FALSE(entries.contains(QStringLiteral("actionFuncClearAllBP"))) << entries.join(' ').toStdString();
    for (const char* name : {"actionFuncSetBP", "actionShowSource", "actionShowDisassembly"})
        EXPECT_TRUE(entries.contains(QString::fromLatin1(name))) << name << "\n" << entries.join(' ').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return breakpoints() == before + 1 && !manager->IsUpdating(); },
                                kDataDragLimitMs));
    const U64 start = GetAddrOfExpression(QStringLiteral("level3")) & ~U64(1);
    const BP_PROPERTIES set = manager->GetBreakpoints(true).last();
    const U64 at = set.Address != U64_ALL_ONES ? set.Address : GetSourceLineAddr(set.SrcLoc);
    EXPECT_GE(at, start);
    EXPECT_LT(at, start + model->TopLevelRow(functions->MapToSource(level3).row())->size);

    ASSERT_TRUE(QTest::qWaitFor([&] { return model->TopLevelRow(functions->MapToSource(level3).row())->hasBreakpoint; },
                                kDataDragLimitMs));
    entries = MenuOver(functions, level3, QStringLiteral("actionFuncClearAllBP"));
    EXPECT_FALSE(entries.contains(QStringLiteral("actionFuncSetBP"))) << entries.join(' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return breakpoints() == before; }, kDataDragLimitMs));
}

} // namespace
