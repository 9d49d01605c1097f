#pragma once
// What the debug session asks of the main window, and nothing more. The main
// window answers it; whoever makes the session hands it the main window, and
// the session stops asking once the main window says it is being destroyed.
// The session sees neither its members nor its signals.
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CTimer;
class CToolBar;
class CWindow;
class QAction;
class QObject;
class QToolButton;
class QWidget;

class SessionMainWindow {
public:
    // The interface timers the session drives and listens to.
    enum class Timer { PeriodicUpdate, TargetHalted, MessageBox };
    // The debug windows the session hands work to.
    enum class Window { Source, SourceFiles, Console, Rtos };
    // What the windows hear of the program file.
    enum class ProgramEvent { Opened, AboutToDownload, Downloaded };
    // Bits of the open request: the program file was chosen interactively
    // (a download is offered), or a reload of the changed file was accepted.
    // Both are cleared after each program file open.
    enum OpenRequestFlag : int { kOpenInteractive = 1, kOpenReload = 2 };
    // What to do once a session stopped on request: nothing, open the
    // remembered project, or close the main window.
    enum PendingAfterStop : int { kAfterStopNothing = 0, kAfterStopOpenProject = 2, kAfterStopCloseWindow = 3 };
    // The Start or the Reset control: its tool button, its menu's action and
    // its three mode actions, in the order of the mode's system variable.
    struct ModeControls {
        QToolButton* button = nullptr;
        QAction* menu = nullptr;
        QAction* modes[3] = {};
    };

    // The line a failed download's error code gives, in the error box and
    // the log.
    static QString DownloadErrorText(int code);

    // Parent of the session's dialogs.
    virtual QWidget* Widget() = 0;
    virtual CTimer* SessionTimer(Timer which) = 0;
    virtual CWindow* DebugWindow(Window which) = 0;
    virtual ModeControls StartControls() = 0;
    virtual ModeControls ResetControls() = 0;
    virtual QAction* ContinueAction() = 0;
    virtual QAction* HaltAction() = 0;

    // The debug windows, for the commands that act on a window by name.
    virtual QList<CWindow*> DebugWindows() const = 0;
    // The debug window with that title or name (surrounding quotes dropped);
    // one whose visibility equals onlyVisible is preferred; null when none.
    virtual CWindow* FindWindowByTitle(const QString& title, bool onlyVisible) = 0;
    virtual CWindow* GetRegisterWindow(int index) const = 0;
    // The debug window that had the keyboard last; null when none.
    virtual CWindow* FocusWindowMember() const = 0;
    virtual void FocusNextDockWindow() = 0;
    // Hides every debug window's dock, announcing each.
    virtual void CloseAllWindows() = 0;
    // The File, View, Debug and Breakpoints tool bars.
    virtual QList<CToolBar*> MainToolBars() const = 0;
    virtual void UpdateTabBars() = 0;

    virtual void UpdateActions() = 0;
    virtual void UpdateWindowTitle() = 0;
    // Drops the windows' cached target values; the number of windows.
    virtual int UpdateDataWindows() = 0;
    virtual void ActivateCodeViewForPC(U64 pc) = 0;
    virtual void ActivateDebugWindow(CWindow* window, bool focus) = 0;
    virtual void SetSrcLanguage(int language) = 0;
    virtual void BackupWindowStates(const QString& oldProgramPath) = 0;
    virtual void RestoreWindowStates(const QString& newProgramPath) = 0;
    virtual int ReloadCorePlugin(unsigned int core, int interactive) = 0;
    virtual bool IsBackgrMemAccRequired() = 0;
    virtual void AskEnableBackgroundMemoryAccessEmulation() = 0;

    // Trace capture and the instruction cache.
    virtual void ResetInstTraceData() = 0;
    virtual int UpdateInstTraceCapture(bool stopOnly) = 0;
    virtual void ReadRangesIntoTraceCache() = 0;
    virtual void InitInstCache() = 0;
    virtual U64 InstCacheStart() const = 0;
    virtual U64 InstCacheSize() const = 0;
    virtual void SetInstCacheRange(U64 start, U64 size) = 0;

    // Opening files and projects.
    virtual int OpenRequestFlags() const = 0;
    virtual void SetOpenRequestFlags(int flags) = 0;
    virtual QString DefaultOpenFolder() const = 0;
    virtual void SetDefaultOpenFolder(const QString& folder) = 0;
    virtual void SetDefaultSaveFolder(const QString& folder) = 0;
    // The recent-programs menu's paths, newest first.
    virtual QStringList RecentProgramPaths() const = 0;
    virtual void UpdateRecentProgramList(const QString& oldPath, const QString& newPath) = 0;
    virtual void UpdateRecentProjectList(const QString& oldPath, const QString& newPath) = 0;
    virtual bool QueryDownloadProgram() = 0;
    virtual int QuerySaveChanges() = 0;
    virtual void SetPendingActionAfterStop(int action, const QString& projectPath) = 0;
    // The download-failed dialog; its result.
    virtual int ShowDownloadErrorBox(int code) = 0;

    // What the windows are told.
    virtual void AnnounceProgramFile(ProgramEvent event, const QString& path) = 0;
    virtual void AnnouncePluginReconfigured(const QString& name, int type) = 0;
    virtual void AnnounceInstCacheInited() = 0;
    // A debug window's dock was closed by a command.
    virtual void AnnounceWindowClosed(CWindow* window) = 0;
    virtual void AnnounceSysVarEdited(int id, I64 value) = 0;
    virtual void AnnounceUserPreferenceEdited(int id, I64 value) = 0;
    // A plug-in script of the kind was loaded from the path.
    virtual void AnnounceScriptPluginLoaded(const QString& path, int kind) = 0;
    // An RTOS plug-in library was loaded by the command argument given.
    virtual void AnnounceRtosLibraryLoaded(const QString& argument) = 0;
    // The receiver hears every edit the windows are told of, for as long as
    // context lives.
    virtual void FollowEdits(QObject* context, std::function<void(int, I64)> sysVarEdited,
                             std::function<void(int, I64)> userPreferenceEdited) = 0;
    // The receiver makes the project of a finished new-project wizard's
    // lines, for as long as context lives.
    virtual void FollowProjectWizard(QObject* context, std::function<void(const QStringList&)> finished) = 0;
    // The receiver hears, for as long as context lives, that the main
    // window is being destroyed: from then on nothing may ask it anything,
    // though its windows, children of it, are destroyed after.
    virtual void FollowDestruction(QObject* context, std::function<void()> destroyed) = 0;

protected:
    SessionMainWindow() = default;
    ~SessionMainWindow() = default;
};
