// The session asks the main window it was made for, and nothing once that
// main window says it is being destroyed: the main window's children go
// after its own parts, and what they set off must not reach it.
#include "mainwindow/SessionMainWindow.h"
#include "tests/session/SessionWorld.h"
#include "ui/CTimer.h"
#include "ui/CWindow.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A main window that answers nothing but counts the windows it was asked to
// close; its widget is the session's parent, as the real one is.
class CountingMainWindow final : public QObject, public SessionMainWindow {
    Q_OBJECT
public:
    // The signal goes out in the destructor body, while the members still exist, so a slot may
    // still call into this object. The timers and then the widget are destroyed only after it
    // returns.
    ~CountingMainWindow() override { emit Destroying(); }

    QWidget* Widget() override { return &widget; }
    // The enum value is used directly as an index and is not checked, so it must lie between 0 and
    // 2.
    CTimer* SessionTimer(Timer which) override { return &timers[int(which)]; }
    CWindow* DebugWindow(Window) override { return nullptr; }
    ModeControls StartControls() override { return {}; }
    ModeControls ResetControls() override { return {}; }
    QAction* ContinueAction() override { return nullptr; }
    QAction* HaltAction() override { return nullptr; }
    QList<CWindow*> DebugWindows() const override { return {}; }
    CWindow* FindWindowByTitle(const QString&, bool) override { return nullptr; }
    CWindow* GetRegisterWindow(int) const override { return nullptr; }
    CWindow* FocusWindowMember() const override { return nullptr; }
    void FocusNextDockWindow() override {}
    void CloseAllWindows() override { ++closeAllRequests; }
    QList<CToolBar*> MainToolBars() const override { return {}; }
    void UpdateTabBars() override {}
    void UpdateActions() override {}
    void UpdateWindowTitle() override {}
    int UpdateDataWindows() override { return 0; }
    void ActivateCodeViewForPC(U64) override {}
    void ActivateDebugWindow(CWindow*, bool) override {}
    void SetSrcLanguage(int) override {}
    void BackupWindowStates(const QString&) override {}
    void RestoreWindowStates(const QString&) override {}
    int ReloadCorePlugin(unsigned int, int) override { return -1; }
    bool IsBackgrMemAccRequired() override { return false; }
    void AskEnableBackgroundMemoryAccessEmulation() override {}
    void ResetInstTraceData() override {}
    int UpdateInstTraceCapture(bool) override { return 0; }
    void ReadRangesIntoTraceCache() override {}
    void InitInstCache() override {}
    U64 InstCacheStart() const override { return 0; }
    U64 InstCacheSize() const override { return 0; }
    void SetInstCacheRange(U64, U64) override {}
    int OpenRequestFlags() const override { return 0; }
    void SetOpenRequestFlags(int) override {}
    QString DefaultOpenFolder() const override { return {}; }
    void SetDefaultOpenFolder(const QString&) override {}
    void SetDefaultSaveFolder(const QString&) override {}
    QStringList RecentProgramPaths() const override { return {}; }
    void UpdateRecentProgramList(const QString&, const QString&) override {}
    void UpdateRecentProjectList(const QString&, const QString&) override {}
    bool QueryDownloadProgram() override { return false; }
    int QuerySaveChanges() override { return 0; }
    void SetPendingActionAfterStop(int, const QString&) override {}
    int ShowDownloadErrorBox(int) override { return 0; }
    void AnnounceProgramFile(ProgramEvent, const QString&) override {}
    void AnnouncePluginReconfigured(const QString&, int) override {}
    void AnnounceInstCacheInited() override {}
    void AnnounceWindowClosed(CWindow*) override {}
    void AnnounceSysVarEdited(int, I64) override {}
    void AnnounceUserPreferenceEdited(int, I64) override {}
    void AnnounceScriptPluginLoaded(const QString&, int) override {}
    void AnnounceRtosLibraryLoaded(const QString&) override {}
    void FollowEdits(QObject*, std::function<void(int, I64)>, std::function<void(int, I64)>) override {}
    void FollowProjectWizard(QObject*, std::function<void(const QStringList&)>) override {}
    void FollowDestruction(QObject* context, std::function<void()> destroyed) override
    {
        // With context as the receiver, Qt drops the connection when context is destroyed first,
        // so the callback cannot run for an object that is gone. Slots run in the order they were
        // connected.
        connect(this, &CountingMainWindow::Destroying, context, std::move(destroyed));
    }

    int closeAllRequests = 0;

signals:
    void Destroying();

private:
    // Held by value: its destructor deletes its children, so a session parented to it must be on
    // the heap and must not be deleted again after it.
    QWidget widget;
    // Declared after the widget and therefore destroyed before it: children of the widget are
    // still alive when the timers are already gone.
    CTimer timers[3];
};

} // namespace

TEST(SessionMainWindow, TheSessionAsksTheMainWindowItWasMadeForUntilThatIsDestroyed)
{
    // On the heap, so that the test chooses the moment of destruction with the delete below; the
    // session goes along as a child of the widget.
    auto* main = new CountingMainWindow;
    auto* session = new CSessionHandlers(main);
    EXPECT_EQ(session->parent(), main->Widget());
    EXPECT_EQ(session->Main(), main);
    session->OnActionWindowCloseAllTriggered();
    EXPECT_EQ(main->closeAllRequests, 1);

    // The session outlives the main window's own parts, as a child of its
    // widget: from the notice on it asks nothing.
    SessionMainWindow* seenAtNotice = main;
    // Neither this -1 nor the pointer set to main above matches what is expected below, so the
    // test also fails if the notice never arrives.
    int closeRequestsAfterNotice = -1;
    // Connected after the session was built, so it runs after whatever the session connected in
    // its constructor. The locals captured by reference outlive the delete.
    QObject::connect(main, &CountingMainWindow::Destroying, [&] {
        session->OnActionWindowCloseAllTriggered();
        seenAtNotice = session->Main();
        closeRequestsAfterNotice = main->closeAllRequests;
    });
    bool sessionWent = false;
    QObject::connect(session, &QObject::destroyed, [&] { sessionWent = true; });
    delete main;
    EXPECT_EQ(seenAtNotice, nullptr);
    // The count is still 1 from the first trigger; a request passed on during the notice would
    // have made it 2.
    EXPECT_EQ(closeRequestsAfterNotice, 1);
    EXPECT_TRUE(sessionWent);
}

TEST(SessionMainWindow, TheMainWindowsChildrenGoAfterTheSessionStoppedAskingIt)
{
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    session_test::SetUpSessionWorld(device, main, session);
    // A fatal failure inside a helper returns only from that helper, so the test has to stop here
    // itself before it uses the pointers.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(session->Main(), main);

    // The program's end: the session goes with the main window, its parent,
    // after the children made before it (its timers, the device event
    // worker, the docks).
    int wentBeforeTheSession = 0;
    int askedWhileGoing = 0;
    // Becomes null when the session is destroyed, so the slots below can tell whether a child goes
    // before or after it without touching a dead object.
    const QPointer<CSessionHandlers> alive(session);
    for (QObject* child : main->children()) {
        if (child == session)
            continue;
        QObject::connect(child, &QObject::destroyed, [&] {
            if (!alive)
                return;
            ++wentBeforeTheSession;
            // Adds 1 if the session still names a main window at that moment, else 0.
            askedWhileGoing += alive->Main() != nullptr;
        });
    }
    CMainWindow::DeleteInstance();
    EXPECT_TRUE(alive.isNull());
    // Without at least one child going first, the zero expected below would prove nothing.
    EXPECT_GT(wentBeforeTheSession, 0);
    EXPECT_EQ(askedWhileGoing, 0);
    // The session was deleted with the main window, so null is passed instead of the dangling
    // pointer.
    session_test::TearDownSessionWorld(device, nullptr);
}

#include "SessionMainWindowTest.moc"
