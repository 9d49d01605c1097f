// The main window as the application's event filter and its dynamic menus:
// start-up completion once, hot keys and Escape, the Window menu and the
// View sub-menus, and the project's per-user layout file written and read
// back.
#include "../support/Screenshot.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHandlers.h"
#include "commands/ScriptHost.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/CMainWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "ui/CComboBox.h"
#include "ui/CDialog.h"
#include "ui/CDockWindow.h"
#include "ui/CMenuSeparator.h"
#include "ui/CTimer.h"
#include "ui/CToolBar.h"
#include "ui/WidgetHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidgetAction>

namespace {

class MainWindowEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        SaveAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        SetActionStateInputsOverride(&inputs);
    }
    void TearDown() override
    {
        SetDialogAnswerHook({});
        CMainWindow::DeleteInstance();
        SetActionStateInputsOverride(nullptr);
        ResetSysVar(PREF_SESSION_SAVE_FLAGS);
        ClearAppSettings();
        SaveAppSettings();
    }
    CMainWindow* Main() { return CMainWindow::Instance(); }
    // The texts of a menu's entries: actions by text, titled separators by
    // their title in brackets.
    static QStringList Texts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (auto* w = qobject_cast<QWidgetAction*>(a)) {
                auto* separator = qobject_cast<CMenuSeparator*>(w->defaultWidget());
                texts.append("[" + (separator ? separator->title : QString()) + "]");
            } else {
                texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
            }
        }
        return texts;
    }
    // Counts the runs of a command, as its handler while context lives.
    static int* CountTriggers(int id, QObject* context)
    {
        auto* count = new int(0);
        EXPECT_TRUE(AddCommandHandlers(context, {{id, [count] { ++*count; }}}).isEmpty());
        return count;
    }

    ActionStateInputs inputs;
};

TEST_F(MainWindowEvents, StartUpCompletesOnceAtTheFirstPaint)
{
    CMainWindow* main = Main();
    QSignalSpy complete(main, &CMainWindow::InitComplete);
    main->show();
    ASSERT_TRUE(complete.wait(10000));
    main->hide();
    main->show();
    main->repaint();
    QCoreApplication::processEvents();
    // A second start-up would follow the paint on the start-up timer: it
    // has either run (a second signal) or is still waiting to.
    EXPECT_FALSE(main->windowShownTimer->isActive());
    EXPECT_EQ(complete.count(), 1);
}

TEST_F(MainWindowEvents, StartUpWithoutRecentProjectsRunsNewProjectAndTheWizard)
{
    CMainWindow::SetWelcomeScreenEnabled(true);
    CMainWindow* main = Main();
    QStringList dialogs;
    SetDialogAnswerHook([&dialogs](CDialog& d) {
        dialogs.append(QString::fromLatin1(d.metaObject()->className()));
        d.reject();
    });
    QObject context;
    std::unique_ptr<int> newProject(CountTriggers(0, &context));
    QSignalSpy complete(main, &CMainWindow::InitComplete);
    main->show();
    ASSERT_TRUE(complete.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.isEmpty(); }, 10000));
    EXPECT_EQ(*newProject, 1);
    EXPECT_EQ(dialogs, QStringList{"CProjectWizard"});
}

TEST_F(MainWindowEvents, StartUpOpensTheMostRecentProjectWhenAsked)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("recent.tqproj");
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("void OnProjectLoad(void)\n{\n}\n");
    file.close();
    SetAppSetting(CMainWindowLayout::SettingsGroups(), "RecentProjects", QStringList{project});
    SaveAppSettings();
    CMainWindow::SetWelcomeScreenEnabled(true);
    CMainWindow* main = Main();
    // The main window loads the stored preferences while it is built.
    SysVarParseBuffer(SysVarAt(PREF_START_WITH_MOST_RECENT_PROJ), 0, "1");
    ASSERT_EQ(main->RecentProjects(), QStringList{project});
    QStringList dialogs;
    SetDialogAnswerHook([&dialogs](CDialog& d) {
        dialogs.append(QString::fromLatin1(d.metaObject()->className()));
        d.reject();
    });
    QStringList opened;
    QObject context;
    ASSERT_TRUE(AddCommandHandlers(&context, {{2, [&opened] { opened += GetCommandArguments(2); }}}).isEmpty());
    QSignalSpy complete(main, &CMainWindow::InitComplete);
    main->show();
    ASSERT_TRUE(complete.wait(10000));
    const bool wasOpened = QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000);
    ResetSysVar(PREF_START_WITH_MOST_RECENT_PROJ);
    ASSERT_TRUE(wasOpened);
    EXPECT_EQ(opened, QStringList{project});
    // No welcome screen (the opened project may show its warnings).
    EXPECT_FALSE(dialogs.contains("CWelcomeScreen")) << dialogs.join(",").toStdString();
}

TEST_F(MainWindowEvents, HotKeysAndEscape)
{
    CMainWindow* main = Main();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QObject context;
    std::unique_ptr<int> newProject(CountTriggers(0, &context));

    // A main-window command's hot key triggers it once, from anywhere in
    // the main window.
    main->callStackWindow->GetDock()->show();
    main->callStackWindow->setFocus();
    QTest::keyClick(main->callStackWindow, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(*newProject, 1);

    // Alt+Shift+S makes the source window the active code view.
    main->disassemblyWindow->SetActive(true);
    QTest::keyClick(main->callStackWindow, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(main->sourceWindow->IsActive());
    EXPECT_FALSE(main->disassemblyWindow->IsActive());

    // Escape in a line edit belongs to the line edit (once an earlier combo
    // box's closing is forgotten).
    CComboBox::TakePopupClosedFlag();
    auto* edit = new QLineEdit(main->callStackWindow);
    edit->show();
    edit->setFocus();
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(main->focusWidget() == edit);
    EXPECT_FALSE(main->OnEscapeKeyPressed());
    // The Escape that closed a combo box's list is swallowed once.
    {
        CComboBox combo(main->callStackWindow);
        combo.addItems({"a", "b"});
        combo.show();
        combo.showPopup();
        combo.hidePopup();
    }
    edit->setFocus();
    EXPECT_TRUE(main->OnEscapeKeyPressed());
    EXPECT_FALSE(main->OnEscapeKeyPressed());
    // Otherwise the focus returns to the source window.
    delete edit;
    main->callStackWindow->setFocus();
    EXPECT_TRUE(main->OnEscapeKeyPressed());
    EXPECT_TRUE(main->sourceWindow->hasFocus());
    // A visible dialog keeps its Escape.
    QDialog dialog(main);
    dialog.show();
    EXPECT_FALSE(main->OnEscapeKeyPressed());
}

TEST_F(MainWindowEvents, WindowMenuListsOpenWindowsAndDocuments)
{
    CMainWindow* main = Main();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));

    // The View menu's groups are labelled.
    QStringList labels;
    for (const QString& t : Texts(main->ui.menuView)) {
        if (t.startsWith("["))
            labels.append(t);
    }
    EXPECT_EQ(labels, (QStringList{"[General]", "[Advanced]", "[Static]", "[Information]"}));

    main->ActivateDebugWindow(main->breakpointWindow);
    main->ActivateDebugWindow(main->callStackWindow);
    QApplication::processEvents();
    // Two documents with tabs (the second active and edited) and one loaded
    // without a tab.
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    ASSERT_NE(source, nullptr);
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
    QTemporaryDir sources;
    const auto file = [&sources](const char* name) {
        const QString path = sources.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("int x;\n");
        return path;
    };
    const QString mainC = file("main.c");
    source->Open(mainC);
    source->Open(file("hidden.c"), DOC_OPEN_LOAD_ONLY);
    source->Open(file("util.c"), DOC_OPEN_SHOW);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    source->GetTextEditor()->OnKeyPressed(&key);
    ASSERT_TRUE(source->HasDocumentWithUnsavedChanges(false));
    emit main->ui.menuWindow->aboutToShow();
    const QStringList texts = Texts(main->ui.menuWindow);
    // Open windows by name; the View menu's mnemonic; the ampersand doubled.
    QString listed;
    for (const QString& t : texts) {
        if (t.contains("Tracepoints"))
            listed = t;
    }
    ASSERT_FALSE(listed.isEmpty()) << texts.join("|").toStdString();
    // One ampersand shown: the title's own doubled, plus the mnemonic's.
    EXPECT_EQ(QString(listed).replace("&&", "+").count('+'), 1) << listed.toStdString();
    const QChar mnemonic = main->GetWindowMnemonic(main->breakpointWindow);
    if (!mnemonic.isNull()) {
        EXPECT_TRUE(QString(listed).replace("&&", "+").contains(QString("&") + mnemonic)) << listed.toStdString();
    }
    // The documents in the source window's order, the edited one marked.
    EXPECT_TRUE(texts.contains(QStringLiteral("&1 util.c*"))) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("&2 main.c")));
    EXPECT_FALSE(texts.join("|").contains("hidden.c"));
    for (QAction* a : main->ui.menuWindow->actions()) {
        if (a->text() == "&1 util.c*") {
            EXPECT_TRUE(a->isChecked());
        } else if (a->text() == "&2 main.c") {
            EXPECT_FALSE(a->isChecked());
        }
    }

    // Choosing the window's entry shows it.
    main->breakpointWindow->GetDock()->hide();
    for (QAction* a : main->ui.menuWindow->actions()) {
        if (a->text() == listed)
            emit main->ui.menuWindow->triggered(a);
    }
    EXPECT_FALSE(main->breakpointWindow->GetDock()->isHidden());
    // A document's entry shows its tab.
    for (QAction* a : main->ui.menuWindow->actions()) {
        if (a->text() == "&2 main.c")
            emit main->ui.menuWindow->triggered(a);
    }
    EXPECT_EQ(source->GetActiveFile().path, mainC);
    qtest_support::saveScreenshot(main, "mainwindow", "window_menu_state");
}

TEST_F(MainWindowEvents, NewMemoryWindowShowsAClosedOneFirst)
{
    CMainWindow* main = Main();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->AddMemoryWindow();
    for (int i = 0; i < main->MemoryWindowCount(); ++i)
        main->GetMemoryWindow(i)->GetDock()->hide();
    main->GetMemoryWindow(0)->GetDock()->show();
    QApplication::processEvents();
    main->ui.actionWindowNewMemoryWindow->trigger();
    QApplication::processEvents();
    EXPECT_EQ(main->MemoryWindowCount(), 2);
    EXPECT_FALSE(main->GetMemoryWindow(1)->GetDock()->isHidden());
    main->ui.actionWindowNewMemoryWindow->trigger();
    QApplication::processEvents();
    EXPECT_EQ(main->MemoryWindowCount(), 3);
    // The sub-menu lists the open ones after its "New" entry.
    QMenu* sub = main->ui.actionWindowShowMemory->menu();
    ASSERT_NE(sub, nullptr);
    emit sub->aboutToShow();
    EXPECT_EQ(sub->actions().value(0), main->ui.actionWindowNewMemoryWindow);
    EXPECT_EQ(sub->actions().size(), 2 + 3);
}

TEST_F(MainWindowEvents, UserFileLayoutRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("board.tqproj.user");
    CMainWindow* main = Main();
    main->resize(1200, 800);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->AddMemoryWindow();
    main->AddMemoryWindow();
    for (CWindow* w : {main->callStackWindow, main->breakpointWindow, main->GetMemoryWindow(0),
                       main->GetMemoryWindow(1), main->GetMemoryWindow(2), main->consoleWindow})
        main->ActivateDebugWindow(w);
    main->functionsWindow->GetDock()->hide();
    main->ui.toolBarFile->show();
    QApplication::processEvents();

    main->SaveProjectUserFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    EXPECT_TRUE(first.contains("\r\n"));
    for (const char* name : {"Call Stack", "Break & Tracepoints", "Memory 1", "Memory 2", "Memory 3", "Console"})
        EXPECT_TRUE(first.contains(QByteArray("OpenWindow=\"") + name + "\"")) << name;
    EXPECT_FALSE(first.contains("OpenWindow=\"Functions\""));
    EXPECT_TRUE(first.contains("OpenToolbar="));
    // Saving again without changes writes the same file.
    main->SaveProjectUserFile(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first);
    file.close();

    // A fresh main window reads it back: three memory windows, the same
    // windows open, the rest closed.
    CMainWindow::DeleteInstance();
    main = Main();
    main->resize(1200, 800);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_FALSE(main->functionsWindow->GetDock()->isHidden());
    ASSERT_TRUE(main->LoadProjectUserFile(path));
    QApplication::processEvents();
    EXPECT_EQ(main->MemoryWindowCount(), 3);
    for (CWindow* w : {main->callStackWindow, main->breakpointWindow, main->GetMemoryWindow(2), main->consoleWindow})
        EXPECT_FALSE(w->GetDock()->isHidden()) << w->GetName().toStdString();
    EXPECT_TRUE(main->functionsWindow->GetDock()->isHidden());
    EXPECT_FALSE(main->ui.toolBarFile->isHidden());
    EXPECT_TRUE(main->ui.actionToolbarShowFile->isChecked());
    qtest_support::saveScreenshot(main, "mainwindow", "user_file_layout_restored");
    // A damaged file naming thousands of memory windows, and one window many
    // times, opens one window a name and no more than a person would.
    {
        const QList<QByteArray> fileLines = first.split('\n');
        const auto memory3 = std::find_if(fileLines.cbegin(), fileLines.cend(),
                                          [](const QByteArray& l) { return l.contains("OpenWindow=\"Memory 3\""); });
        ASSERT_NE(memory3, fileLines.cend());
        QByteArray damaged = first;
        for (int n = 4; n < 3000; ++n)
            damaged += QByteArray(*memory3).replace("Memory 3", "Memory " + QByteArray::number(n)) + '\n';
        for (int n = 0; n < 3000; ++n)
            damaged += *memory3 + '\n';
        const QString damagedPath = dir.filePath("damaged.tqproj.user");
        QFile out(damagedPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(damaged) == damaged.size());
        out.close();
        ASSERT_TRUE(main->LoadProjectUserFile(damagedPath));
        EXPECT_EQ(main->MemoryWindowCount(), 64);
        ASSERT_TRUE(main->LoadProjectUserFile(path));
    }
    // A missing file changes nothing.
    EXPECT_FALSE(main->LoadProjectUserFile(dir.filePath("none.tqproj.user")));
    EXPECT_FALSE(main->callStackWindow->GetDock()->isHidden());

    // With the window layout excluded, the file's tool-bar lines stay.
    SysVarParseBuffer(SysVarAt(PREF_SESSION_SAVE_FLAGS), 0, "1");
    main->ui.toolBarFile->hide();
    main->SaveProjectUserFile(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    file.close();
    ResetSysVar(PREF_SESSION_SAVE_FLAGS);
    auto toolBarLines = [](const QByteArray& text) {
        QList<QByteArray> lines;
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith("OpenToolbar"))
                lines.append(line);
        }
        return lines;
    };
    EXPECT_EQ(toolBarLines(kept), toolBarLines(first));
}

TEST_F(MainWindowEvents, CtrlTabCyclesThroughTheDockedWindows)
{
    CMainWindow* main = Main();
    main->resize(1200, 800);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    main->CloseAllWindows();
    QApplication::processEvents();
    // Nothing open: nothing happens.
    main->FocusNextDockWindow();

    // Left (call stack), bottom (console), right (register window).
    main->addDockWidget(Qt::LeftDockWidgetArea, main->callStackWindow->GetDock());
    main->addDockWidget(Qt::BottomDockWidgetArea, main->ui.dockWidgetConsole);
    main->addDockWidget(Qt::RightDockWidgetArea, main->GetRegisterWindow(0)->GetDock());
    for (CWindow* w : {main->callStackWindow, main->consoleWindow, main->GetRegisterWindow(0)})
        w->GetDock()->show();
    QApplication::processEvents();
    QList<CWindow*> order;
    for (int i = 0; i < 4; ++i) {
        main->FocusNextDockWindow();
        QApplication::processEvents();
        for (CWindow* w : {main->callStackWindow, main->consoleWindow, main->GetRegisterWindow(0)}) {
            if (w->HasFocus())
                order.append(w);
        }
    }
    EXPECT_EQ(order, (QList<CWindow*>{main->callStackWindow, main->consoleWindow, main->GetRegisterWindow(0),
                                      main->callStackWindow}));
}

} // namespace
