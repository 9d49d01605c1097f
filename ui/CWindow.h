/*
 * Gives the program's windows a common base whose behaviour subclasses change by overriding
 * virtual slots, and defines the flag bits, update modes and setting ids they share. Device events
 * arrive through the listener overrides, and signals carry news out to whoever connects. Saved
 * settings flow inward from a text line: ApplyUserConfigStr splits it, SetUserSetting turns a name
 * into an id and its text into a number, and the result lands in m_configured and, for the two bar
 * settings, in the window flags. They flow outward through GetUserConfigStr, which reads the live
 * window rather than m_configured.
 */
#pragma once
// The base of every debug window and of the main window: a QMainWindow that
// receives device events. It gives each window its name and former names, a
// display format, the Clear, Add and Toolbar actions, the empty-window page,
// behaviour flags and an update mode that decide how it follows the target,
// focus tracking, a tool bar, scrolling helpers and its per-user settings in
// the project's user file.
#include "commands/CUserFile.h"
#include "debuginfo/SymbolHandle.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "target/CDeviceEventListener.h"
#include "ui/WindowDeviceState.h"

#include <QList>
#include <QPointer>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

// The header needs these types just as pointers, so declarations are enough; a source file that
// uses their members must include the full headers itself.
class CDockWindow;
class CTimer;
class QAction;
class QActionGroup;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QGestureEvent;
class QLabel;
class QMenu;
class QPinchGesture;
class QPushButton;
class QToolBar;

using WINDOW_FLAGS = U32;
// Each value is a single bit, so flags combine with | in one U32. A new flag needs a bit that no
// other flag uses, or setting one would also switch the other.
enum : WINDOW_FLAGS {
    WF_ACTIVATE_ON_TARGET_EVENTS = 1,
    WF_REFRESH_WHILE_RUNNING = 2,
    WF_CLEAR_WHEN_HIDDEN = 4,
    WF_CLEAR_ON_DISCONNECT = 8,
    WF_CLEAR_ON_PROJECT_CLOSE = 16,
    WF_CONTENTS_MODIFIABLE = 32,
    WF_CONFIRM_CLEAR = 64,
    WF_RESIZE_COLUMNS_ON_EXPAND = 128,
    WF_RESIZE_COLUMNS_ON_COLLAPSE = 256,
    WF_FILTER_BAR_SHOWN = 512,
    WF_TOOL_BAR_SHOWN = 1024,
    WF_DISTINCT_TOP_LEVEL_KEYS = 4096,
    WF_ENTRY_ROW = 8192,
};

using WIN_UPDATE_MODES = U32;
// Plain alternatives, not bits: a window is in one mode at a time, so these must not be combined
// with |.
enum : WIN_UPDATE_MODES { WIN_UPDATE_WHEN_VISIBLE = 0, WIN_UPDATE_WHEN_OPEN = 1, WIN_UPDATE_ALWAYS = 2 };

// Base user-setting ids; one id space for all windows.
enum : int {
    // An id is also the index into m_configured, so it must stay below USER_SETTING_COUNT. The ids
    // from USER_SETTING_DOCK_AREA to USER_SETTING_H must remain the unbroken run 1 to 5, because
    // IsUserSettingSaveDisabled tests them as a range; another id placed between them would be
    // treated as part of the layout.
    USER_SETTING_OPEN_WINDOW = 0,
    USER_SETTING_DOCK_AREA = 1,
    USER_SETTING_X = 2,
    USER_SETTING_Y = 3,
    USER_SETTING_W = 4,
    USER_SETTING_H = 5,
    USER_SETTING_FILTER_BAR_SHOWN = 6,
    USER_SETTING_DISPLAY_FORMAT = 13,
    USER_SETTING_TOOL_BAR_SHOWN = 19,
};
// The size of m_configured, which allows ids 0 to 99. SetUserSetting refuses an id outside that
// range before it touches the array.
constexpr int USER_SETTING_COUNT = 100;

// Dock areas of the window settings: Qt's left, right and bottom, and 22 for
// a floating frame.
enum : int { DOCK_AREA_LEFT = 1, DOCK_AREA_RIGHT = 2, DOCK_AREA_BOTTOM = 8, DOCK_AREA_FLOATING = 22 };

// A meta-object cast of a window to its listener part answers this name.
Q_DECLARE_INTERFACE(CDeviceEventListener, "CDeviceEventListener")

class CWindow : public QMainWindow, public CDeviceEventListener {
    Q_OBJECT
    Q_INTERFACES(CDeviceEventListener)
public:
    CWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = Qt::WindowFlags());
    // QObject cuts connections in its own destructor, which runs after those of the derived
    // classes. Without an earlier DisconnectIncoming, a signal sent during teardown could reach a
    // slot whose class members are already destroyed.
    ~CWindow() override;

    // Helpers for all windows.
    static bool IsCurrentHaltPC(U64 pc);
    static CWindow* FindChildWindow(QWidget* widget);
    static CWindow* FindParentWindow(QWidget* widget);
    static void AddMenuSeparator(QMenu* menu, const QString& text);

    // The call stack's news, which the framework hands to every window: a
    // frame's values were evaluated, an unwind completed. Whoever follows the
    // call stack calls these on the user-interface thread; each live window
    // hears them once, in the order the windows were made.
    static void HandCallFrameEvaluated(int frame, U32 count, U64* values, U8* states);
    static void HandCallStackUnwound();

    // The form's widgets, reached by tests and subclasses.
    QAction* actionWinSetDisplayFormatAuto = nullptr;
    // Like the other widget pointers here, this one starts as null, so code that may run before
    // the form exists has to check it.
    QAction* actionWinSetDisplayFormatBinary = nullptr;
    QAction* actionWinSetDisplayFormatDec = nullptr;
    QAction* actionWinSetDisplayFormatHex = nullptr;
    QAction* actionWinSetDisplayFormatChar = nullptr;
    QAction* actionWinClear = nullptr;
    QAction* actionWinAdd = nullptr;
    QAction* actionWinShowToolbar = nullptr;
    QFrame* buttonFrame = nullptr;
    QFrame* frameOuter = nullptr;
    QFrame* frameLabel = nullptr;
    QFrame* buttonFrameInner = nullptr;
    QLabel* labelEmptyWindow = nullptr;
    QPushButton* buttonEmptyWindow = nullptr;

    QSize sizeHint() const override;
    // Qt calls this just for objects on which the window was installed as an event filter.
    // Returning true stops the event from reaching the watched object.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Shows or hides the empty-window page for the current debug state.
    void UpdateEmptyWindowPage();
    // The pointer starts as null, so the caller must allow for a window without a tool bar.
    QToolBar* GetToolBar() const { return m_toolBar; }
    WIN_UPDATE_MODES GetUpdateMode() const { return m_updateMode; }

signals:
    void ActionTriggered(QAction* action);
    void ActionPerformed(QAction* action);
    void ActivationChanged(bool active);
    void BacktraceSelected(I64 frame);
    void BacktraceSelectionChanged(I64 frame);
    void ContentChanged();
    void DisplayFormatChanged(int format);
    void FuncSelected(ELF_SYM_HANDLE function);
    void FocusChanged(bool on);
    void FlagChanged(WINDOW_FLAGS flags, bool on);
    void FloatingStateChanged(bool floating);
    void InstSelected(U64 address);
    // The default argument lets code emit the signal with a location alone; flags then arrives as
    // 0.
    void SrcLocSelected(CSrcLoc location, int flags = 0);
    void SymbolSelected(U64 symbol);
    void StatusTextChanged();
    void SizeChanged(int width, int height);
    void StateChanged(bool enabled);
    void TimeReferencesChanged();
    void TimeSelected(I64 time);
    void VisibilityChanged(bool visible);

public slots:
    // The slots are virtual, so a connection made to the base slot runs the subclass's override.
    // During the base constructor and destructor, however, a call resolves to the base version,
    // because the derived part does not exist then.
    virtual void ApplyEditFocus();
    virtual void BackupState(int kind);
    virtual void Clear();
    virtual void ClearStateBackup();
    virtual void CollapseAll();
    virtual void CancelOperation();
    virtual void ExpandAll();
    // The result is a U8 although SetDisplayFormat takes an int, so a format number has to lie
    // between 0 and 255 to come back unchanged.
    virtual U8 GetDisplayFormat();
    // The other names under which GetUserConfigLineNo accepts a line of the user file. When a
    // window is renamed, its former name must be in this list, or the settings saved under it are
    // no longer found.
    virtual QStringList GetAliasNames();
    // Also the identity of the window in the user file: it is written as the OpenWindow value and
    // compared when the line is looked up, so it should be stable and differ between windows that
    // save settings.
    virtual QString GetName() const;
    virtual QString GetDisplayName();
    virtual QString GetWindowTitle();
    virtual QString GetClearAllPostfix();
    virtual QString GetEmptyWindowText(DEBUG_STATES state);
    virtual QString GetEmptyWindowButtonText(DEBUG_STATES state);
    virtual QPoint GetContextMenuPos(QContextMenuEvent* event);
    // May be null; the settings code then reports 0 for dock area, position and size.
    CDockWindow* GetDock() const;
    virtual QString GetStatusText();
    virtual WINDOW_FLAGS GetFlags();
    virtual bool HasFocus();
    virtual bool IsMatched(const QString& text);
    virtual bool IsContentsModifiable();
    virtual bool IsEnabled();
    virtual bool IsEmpty();
    // Decides whether the window is saved at all: GetUserConfigStr returns an empty string when
    // this is false.
    virtual bool IsOpen();
    virtual bool IsVisible();
    virtual bool IsObscured();
    virtual bool IsFloating();
    virtual bool IsActive();
    virtual bool IsUpdating();
    virtual bool IsEscapeKeyOpActive();
    virtual bool IsBackgrMemAccRequired();
    // An argument left out arrives as an invalid QVariant, which an implementation can detect with
    // isValid(). Default arguments come from the static type of the call, so an override should
    // repeat the same ones.
    virtual int PerformAction(int action, QVariant a1 = QVariant(), QVariant a2 = QVariant(),
                              QVariant a3 = QVariant(), QVariant a4 = QVariant());
    virtual void Repaint();
    virtual void RestoreState(int kind, U32 flags = 0);
    virtual void SetFont(int id, QFont& font);
    virtual void SetColor(int id, QColor& colour);
    virtual void SetPreference(int id, I64 value);
    virtual void SetWindowTitle(const QString& title);
    virtual void ShowContextMenu(QPoint pos);
    virtual void SetSrcLanguage(int language);
    virtual void SetUpdateMode(WIN_UPDATE_MODES mode);
    // Differs from QWidget::setEnabled by its capital letter alone. Both compile, but the Qt
    // function does not pass through this virtual slot; the same care is needed with IsEnabled,
    // HasFocus, IsVisible, SetWindowTitle and Update.
    virtual void SetEnabled(bool enabled);
    virtual void SetActive(bool active);
    virtual void ScrollToTop();
    virtual void ScrollToBottom();
    virtual void ScrollToLeft();
    virtual void ScrollToRight();
    virtual void ScrollBy(int dx, int dy);
    virtual void SetName(const QString& name);
    // SetUserSetting calls this for the filter bar and tool bar settings, so an override also sees
    // values that come from the user file.
    virtual void SetFlag(WINDOW_FLAGS flags, bool on);
    virtual void SetDisplayFormat(int format);
    virtual bool TestFlag(WINDOW_FLAGS flags);
    virtual void Update(U64 pc, U8 running);

    // Per-user settings in the project's user file.
    virtual void ConfigureUser(CUserFile file);
    // Lists the ids to write, in the order of their entries. A subclass with a setting of its own
    // adds the id here and also extends GetUserSetting, GetUserSettingName and
    // GetUserSettingValueStr; ParseUserSettingValueStr needs extending too if the text is not a
    // plain decimal number.
    virtual QList<int> GetUserSettings();
    virtual int GetUserSetting(const QString& name);
    virtual QString GetUserSettingName(int id);
    virtual QString GetUserSettingValueStr(int id);
    // With configured true the value comes from the user file as last applied; with false it is
    // taken from the window as it is now.
    virtual int GetUserSettingValue(int id, bool configured);
    virtual int GetUserConfigLineNo(CUserFile file);
    virtual QString GetUserConfigStr(CUserFile file);
    virtual bool IsUserSettingSaveDisabled(int id);
    virtual int ParseUserSettingValueStr(int id, QString text);
    virtual void ResetUserConfig();
    virtual bool SetUserSetting(const QString& name, const QString& text);

    virtual void OnTimeSelected(I64 time);
    virtual void OnSrcLocSelected(CSrcLoc location, int flags = 0);
    virtual void OnFuncSelected(ELF_SYM_HANDLE function);
    virtual void OnSymbolSelected(U64 symbol);
    virtual void OnInstSelected(U64 address);
    virtual void OnBacktraceSelected(I64 frame);
    virtual void OnBacktraceSelectionChanged(I64 frame);
    virtual void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states);
    virtual void OnCallStackUnwinded();
    virtual void OnSysVarChanged(int id, I64 value);
    virtual void OnPluginLoaded(QString name, int type);
    virtual void OnPluginUnloaded(QString name, int type);
    virtual void OnPluginReconfigured(QString name, int type);
    virtual void OnDebugSnapshotLoaded();
    virtual void OnProgramFileOpened(QString path);
    virtual void OnProgramFileAboutToDownload(QString path);
    virtual void OnProgramFileDownloaded(QString path);
    virtual void OnProjectFileOpened(QString path);
    virtual void OnProjectFileClosed(QString path);
    virtual void OnProjectFileAboutToOpen(QString path);
    virtual void OnTimeReferencesChanged();
    virtual void OnInstCacheInited();
    virtual bool OnPaint(QWidget* widget);
    virtual void OnFocusChanged(QWidget* old, QWidget* now);
    virtual void OnDragEnter(QDragEnterEvent* event);
    virtual void OnDragLeave(QDragLeaveEvent* event);
    virtual void OnDragMove(QDragMoveEvent* event);
    virtual void OnDragDrop(QDropEvent* event);
    virtual void OnDisplayFormatChanged(int format);
    virtual void OnSizeChanged(int width, int height);
    virtual void OnFlagChanged(WINDOW_FLAGS flags, bool on);
    // Shares its name with the slot that takes two widgets, so a connection by function pointer
    // has to pick one with qOverload. A subclass that overrides just one of them hides the other
    // from calls made through the subclass type.
    virtual void OnFocusChanged(bool on);
    virtual void OnStateChanged(bool enabled);
    virtual void OnStatusChanged();
    virtual void OnGestureEvent(QGestureEvent* event);
    virtual void OnPinchGestureEvent(QPinchGesture* gesture);
    virtual void OnFloatingStateChanged(bool floating);
    virtual void OnVisibilityChanged(bool visible);
    virtual void OnActivationChanged(bool active);
    virtual void OnContextMenuRequested(QPoint pos);
    virtual void OnGuiInitComplete();
    virtual void OnEmptyWindowButtonClicked();
    virtual void OnContentChanged();
    virtual void OnActionAddTriggered();
    virtual void OnActionClearTriggered();
    virtual void OnActionTriggered();
    virtual void OnActionPerformed();
    virtual void OnActionSetDispFormTriggered();
    virtual void OnActionShowToolbarTriggered();
    virtual void OnDeactivateTimerTimeout();
    virtual void OnOpened();
    virtual void OnClosed();
    virtual void OnWindowOpened(CWindow* window);
    virtual void OnWindowClosed(CWindow* window);

public:
    // The slots section ends here: these are ordinary virtual methods, which a string-based SLOT()
    // connection cannot name.
    virtual void UpdateContent();
    virtual void AddDisplayFormatMenu(QPoint pos, QMenu* menu);
    virtual void UpdateActions();
    virtual void ConnectSignals();
    virtual void CreateToolBar();
    virtual void ShowCentralWidget(bool on);

    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceSetExecStateDone(U64 pc, U8 pcState, U64 sp, U8 spState) override;
    void OnDeviceSetBPDone(U64 address) override;
    void OnDeviceSetBPFailed(U64 address) override;
    void OnDeviceClearBPDone(U64 address) override;
    void OnDeviceClearBPFailed(U64 address) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Cuts every connection that ends at one of this window's slots; the
    // destructor of each window class that connects its own slots calls it
    // first.
    void DisconnectIncoming();

    // The configured values read from the user file, by setting id.
    int m_configured[USER_SETTING_COUNT] = {};

private:
    void BuildForm();
    bool PassesUpdateGate();
    void FollowHalt(U64 pc, U8 running);
    void UpdateToolBarHeight();
    QList<class QScrollBar*> ScrollBars() const;

    bool m_enabled = true;
    bool m_active = false;
    bool m_opened = false;
    bool m_hasFocus = false;
    int m_displayFormat = 0;
    QString m_title;
    // The starting value is 4 + 8 + 64 = 76. Both bar flags are off, so a new window reports 0 for
    // FilterBarShown and ToolBarShown until something sets them.
    WINDOW_FLAGS m_flags = WF_CLEAR_WHEN_HIDDEN | WF_CLEAR_ON_DISCONNECT | WF_CONFIRM_CLEAR;
    WIN_UPDATE_MODES m_updateMode = WIN_UPDATE_WHEN_VISIBLE;
    CTimer* m_deactivateTimer = nullptr;
    CDockWindow* m_dock = nullptr;
    QToolBar* m_toolBar = nullptr;
    QActionGroup* m_formatGroup = nullptr;
};

// Former window names and their current ones.
QString MapLegacyWindowName(const QString& name);
// The reverse direction returns a list, because several former names can lead to the same current
// one.
QStringList LegacyNamesOf(const QString& currentName);

// The window line of the user file.
int ApplyUserConfigStr(CWindow* window, const QString& line);
QString DockAreaToText(int area);
int DockAreaFromText(const QString& text);

