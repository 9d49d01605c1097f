#pragma once
// The source viewer: one dockable window that shows source documents in the
// source editor, one at a time, with a tab bar of open documents, a header
// bar of scope and symbol boxes, a side bar and its own scroll bars. It
// marks the program counter, expands lines into instructions, and is the
// store of every source document's text that the rest of the system reads.
// One per process.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "ui/CWindow.h"
#include "views/source/SourceEditorTypes.h"
#include "symbols/SrcFile.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>

class CPopupMenu;
class CSideBar;
class CSourceEditor;
class CTimer;
class QComboBox;
class QContextMenuEvent;
class QMenu;
class QMouseEvent;
class QWheelEvent;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QRect;
class QScrollBar;
class QTabBar;
class QTabWidget;
class QToolButton;

class CSourceWindow : public CWindow {
    Q_OBJECT
public:
    // The form's widgets and actions.
    struct Form {
        QWidget* centralwidget = nullptr;
        QGridLayout* gridLayout_2 = nullptr;
        QFrame* frameTabBar = nullptr;
        QHBoxLayout* horizontalLayout_2 = nullptr;
        QWidget* spacerWidget = nullptr;
        QTabWidget* tabWidget = nullptr;
        QToolButton* tabBarDropDownButton = nullptr;
        QFrame* lineHeaderBarTop = nullptr;
        QFrame* frameHeaderBar = nullptr;
        QGridLayout* gridLayout = nullptr;
        QComboBox* comboBoxScope = nullptr;
        QComboBox* comboBoxSymbols = nullptr;
        QFrame* line = nullptr;
        CSideBar* sideBar = nullptr;
        CSourceEditor* textEditor = nullptr;
        QScrollBar* verticalScrollBar = nullptr;
        QScrollBar* horizontalScrollBar = nullptr;
        QAction* actionSrcShowPC = nullptr;
        QAction* actionSrcBreakOnChange = nullptr;
        QAction* actionSrcOpenIncludeFile = nullptr;
        QAction* actionSrcShowLine = nullptr;
        QAction* actionSrcFindNext = nullptr;
        QAction* actionSrcFindNextUnderCursor = nullptr;
        QAction* actionSrcFindPrev = nullptr;
        QAction* actionSrcShowNextDocument = nullptr;
        QAction* actionSrcSetNextStmnt = nullptr;
        QAction* actionSrcSetNextPC = nullptr;
        QAction* actionSrcRunToCursor = nullptr;
        QAction* actionSrcExpandLine = nullptr;
        QAction* actionSrcCollapseLine = nullptr;
        QAction* actionSrcExpandAllLines = nullptr;
        QAction* actionSrcCollapseAllLines = nullptr;
        QAction* actionSrcShowPrevObsvPoint = nullptr;
        QAction* actionSrcShowNextObsvPoint = nullptr;
        QAction* actionSrcShowCodeProfile = nullptr;
        QAction* actionSrcShowInstEncodings = nullptr;
        QAction* actionSrcLockHeaderBar = nullptr;
        QAction* actionSrcResetCodeProfile = nullptr;
        QAction* actionSrcGotoHeaderFile = nullptr;
        QAction* actionSrcCut = nullptr;
        QAction* actionSrcPaste = nullptr;
        QAction* actionSrcSelectAll = nullptr;
    };

    // Catalogue rows the window runs.
    static constexpr int COMMAND_FILE_CLOSE = 6;

    // Created on first use with that parent; every later call returns it.
    static CSourceWindow* Instance(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    static CSourceWindow* ExistingInstance();
    ~CSourceWindow() override;

    Form ui;

    // ---- services for the source locations (installed as hooks)
    // The whole text of the location's document (loaded first, without a
    // tab, with load set and the file on disk); empty when not held.
    static QString OpenSrcLocDocument(const CSrcLoc& loc, bool load);
    // One line of the location's document; empty when not held.
    static QString SrcLocTextLine(const CSrcLoc& loc);
    // The text of the held document of the location, or null.
    static const QString* HeldDocumentText(const CSrcLoc& loc, bool openFile);
    // Character offset of the location's line and column in that text, or -1.
    static int DocumentTextOffset(const CSrcLoc& loc);

    // ---- documents
    static U32 GetFileNo(const QString& path);
    // The path of a location's file: the installed hook's, else the symbol layer's.
    static QString PathOfSrcLoc(const CSrcLoc& loc);
    void Open(const QString& path, DOC_OPEN_MODES mode = DOC_OPEN_SHOW, int line = -1, QPoint cursor = QPoint());
    void Close(const QString& path);
    void CloseAll();
    void CloseAllButThis();
    void CloseAllUneditedDocuments();
    int NotifyUserClose(const QString& path);
    int NotifyUserCloseAll();
    int NotifyUserCloseAllButThis();
    void Save(const QString& path);
    // Writes one document whole; false (the document stays modified, the
    // failure reported) when it could not be written or the line-ending
    // question was cancelled.
    bool SaveDocument(U32 number);
    bool SaveAll();
    bool IsDocumentModified(U32 number) const;
    void ResetFileSaveStates();
    void ReopenResolvedDocuments();
    void SaveDocumentTabs();
    void RestoreDocumentTabs();
    const CSrcFile& GetFile(U32 number) const;
    const CSrcFile& GetFile(const QString& path) const;
    const CSrcFile& GetFile(int tabIndex) const;
    const CSrcFile& GetActiveFile() const;
    QSrcFiles GetOpenDocs() const;
    QStringList GetFilePaths() const;
    U32 GetFileCount() const { return U32(m_documents.size()); }
    bool IsDocumentOpen(const QString& path) const;
    QString GetDocText(const QString& path, bool noDiskRead = true) const;
    QString GetFileTextLine(const CSrcLoc& loc) const;
    QString GetActiveDocTextLine(const CSrcLoc& loc) const;
    bool ResolveSrcLineColumn(CSrcLoc& loc, const QString& text);
    QStringList GetDocsWithUnsavedChangesFileNames(bool withActive = true) const;
    I32 GetActiveDocumentNumber() const { return m_activeDoc; }

    // ---- tab bar
    void UpdateDocTabBar();
    void UpdateDocTabBarHighlights();
    void UpdateDocTabBarTexts();
    void UpdateTabIndexes();
    void UpdateTabToolTips();
    void KeepCurrentTabVisible();
    void SwapTabWithFirst(int index);
    void InitTabBarArrowButton();
    QTabBar* GetTabBar() const;
    // The tab texts of the drop-down list, in tab order.
    QStringList GetTabListTexts() const;

    // ---- program counter
    void UpdatePcLocation(const CSrcLoc& loc);
    void SetPcLocation(const CSrcLoc& loc);
    CSrcLoc GetPcLocation() const { return m_pcLocation; }
    U64 GetPcAddress() const { return m_pcAddress; }
    void HighlightPcLine();
    void HighlightCallSites();
    void ScrollToPc(bool centre);
    QPoint GetPcTextPos() const;
    void UpdateSidebarRowAddrs();
    void UpdateSidebarIcons();

    // ---- program counter, call sites, side bar, mouse, tool tips and
    // navigation history
    // One visited position of the navigation history.
    struct NavigationPoint {
        U32 fileNo = 0;
        int line = 0; // 1-based
        int column = 0;
        int hScroll = 0;
        int vScroll = 0;
    };
    void SelectPcLine();
    void SelectSrcLoc(const CSrcLoc& loc, int count, bool takeFocus, bool addToHistory);
    void SelectSrcLoc(const CSrcLoc& loc, int count, bool takeFocus);
    void SelectSrcLoc(const CSrcLoc& loc, int count);
    void SelectSrcLoc(const CSrcLoc& loc);
    void SelectText(const QString& path, QPoint pos, int count, bool centre);
    void SelectText(const QString& path, QPoint pos, int count);
    void SelectTextIn(const QString& path, QPoint pos, int count);
    // Line `number` (1-based; 0 is line 1, beyond the end the last line) of
    // the active document: the caret at its start, the line centred in
    // view, the place added to the navigation history.
    void SelectLineOfActiveDocument(U64 number);
    void ShowProgramEntryPoint();
    void EnsurePcVisible(bool centre);
    void EnsureTextLineVisible(int row, bool centre);
    void ExpandPcLine();
    // The line-state word of a visible row (SIDEBAR_LINE_* bits).
    U32 GetSidebarLineState(int row);
    void AddNavigationPoint(QPoint pos);
    const QList<NavigationPoint>& GetNavigationHistory() const { return m_navigation; }
    int GetNavigationIndex() const { return m_historyIndex; }
    static QMenu* CreateLineNumbersMenu(CSourceWindow* window, QWidget* parent);
    QString GetSelectedTextOrWordUnderCursor() const;
    QString GetFileNameUnderCursor() const;
    QPoint GetTextPosAt(QPoint point) const;
    QPoint GetWindowPos(QPoint pos) const;
    void SetCursorTextPos(QPoint pos);
    void UnselectAll();
    void RemoveCursor();
    bool IsEscapeKeyOpActive() override;
    void CancelOperation() override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    void SetMenuOpen(bool open) { m_menuOpen = open; }
    CTimer* GetTooltipDelayTimer() const { return m_tooltipDelayTimer; }
    // The value tool tip of a text at a canvas point on a document row.
    void ShowValueToolTip(const QString& text, QPoint editorPoint, int row, bool wordUnderMouse);
    QPoint GetLastMousePoint() const { return m_lastMousePoint; }
    // The drags of selected text started so far and the last one's text.
    int GetTextDragCount() const { return m_textDragCount; }
    QString GetLastTextDragText() const { return m_lastTextDragText; }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;
    void OnDeviceSetBPsDone(U32 count, U64* addresses) override;
    void OnDeviceClearBPsDone(U32 count, U64* addresses) override;
    void OnDeviceClearAllBPsDone() override;
    void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states) override;
    void OnCallStackUnwinded() override;
    void OnBacktraceSelectionChanged(I64 position) override;
    void OnPluginLoaded(QString name, int type) override;
    void OnPluginReconfigured(QString name, int type) override;

public slots:
    void OnMouseButtonClicked(QObject* object, QMouseEvent* event);
    void OnMouseButtonReleased(QObject* object, QMouseEvent* event);
    void OnMouseButtonDoubleClicked(QObject* object, QMouseEvent* event);
    void OnMouseMoved(QMouseEvent* event);
    bool OnMouseWheelScrolled(QObject* object, QWheelEvent* event);
    void OnEditorClicked(QPoint pos, int button = 0);
    void OnEditorDoubleClicked(QPoint pos, int button = 0);
    void ShowTooltipDelayed(QPoint pos);
    void HideTooltipWhenCursorOutsideEditor();

private:
    // Mouse events of the editor, its canvas, the tab bar and the window;
    // true when the event is consumed.
    bool FilterMouseEvent(QObject* watched, QEvent* event);
    void ShowSelectionToolTip(QPoint editorPoint, int row);
    void StartTextDrag();
    // The row of the PC in the shown document: its instruction row when the
    // line is expanded, else its source row; -1 when not shown.
    int GetPcRow() const;
    QList<NavigationPoint> m_navigation;
    // ---- end of the program counter, side bar and mouse block

public:
    // ---- window virtuals
    void Clear() override;
    QString GetName() const override;
    QString GetStatusText() override;
    QString GetCursorInfoStr() const;
    bool IsEmpty() override;
    bool IsVisible() override;
    void Repaint() override;
    void Refresh();
    void Update(U64 pc, U8 running) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void OnProgramFileOpened(QString path) override;
    void OnGuiInitComplete() override;
    void OnSizeChanged(int width, int height) override;
    void OnSrcLocSelected(CSrcLoc location, int flags = 0) override;
    void ConfigureUser(CUserFile file) override;
    QString GetUserConfigStr(CUserFile file) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ==== Commands, menus, header bar, document queries and settings ====
    // Catalogue rows the commands, menus and availability rules use.
    enum : int {
        COMMAND_FILE_CLOSE_ALL_BUT_THIS = 8,
        COMMAND_FILE_CLOSE_ALL_UNEDITED = 9,
        COMMAND_FILE_SELECT_IN_EXPLORER = 10,
        COMMAND_FILE_LOCATE = 11,
        COMMAND_EDIT_COPY = 21,
        COMMAND_FIND_TEXT = 29,
        COMMAND_DEBUG_SET_NEXT_PC = 50,
        COMMAND_DEBUG_SET_NEXT_STATEMENT = 51,
        COMMAND_DEBUG_RUN_TO = 52,
        COMMAND_SHOW_DATA = 155,
        COMMAND_SHOW_MEMORY_MAP = 156,
        COMMAND_SHOW_DEFINITION = 158,
        COMMAND_SHOW_DECLARATION = 159,
        COMMAND_SHOW_DISASSEMBLY = 160,
        COMMAND_SHOW_CALL_GRAPH = 161,
        COMMAND_SHOW_LINE = 164,
        COMMAND_SHOW_PC_LINE = 166,
        COMMAND_BREAK_SET_ON_SYMBOL = 185,
        COMMAND_WATCH_QUICK = 247,
        COMMAND_WATCH_ADD = 248,
        COMMAND_SRC_SHOW_LINE = 268,
        COMMAND_SRC_GOTO_HEADER_FILE = 269,
        COMMAND_SRC_SHOW_PC = 270,
        COMMAND_SRC_SET_NEXT_STATEMENT = 271,
        COMMAND_SRC_SET_NEXT_PC = 272,
        COMMAND_SRC_RUN_TO_CURSOR = 273,
        COMMAND_SRC_EXPAND_LINE = 274,
        COMMAND_SRC_EXPAND_ALL_LINES = 275,
        COMMAND_SRC_COLLAPSE_LINE = 276,
        COMMAND_SRC_COLLAPSE_ALL_LINES = 277,
        COMMAND_SRC_SHOW_CODE_PROFILE = 280,
        COMMAND_SRC_SHOW_INST_ENCODINGS = 281,
        COMMAND_SRC_LOCK_HEADER_BAR = 282,
        COMMAND_SRC_RESET_CODE_PROFILE = 283,
        COMMAND_BREAK_ON_CHANGE = 284,
        COMMAND_SRC_OPEN_INCLUDE_FILE = 285,
        COMMAND_DATA_GRAPH_ADD = 317,
        COMMAND_BP_SET = 348,
        COMMAND_BP_CLEAR = 349,
        COMMAND_BP_EDIT_DIALOG = 352,
        COMMAND_BP_SET_START_TP = 362,
        COMMAND_BP_CLEAR_START_TP = 363,
        COMMAND_BP_SET_STOP_TP = 366,
        COMMAND_BP_CLEAR_STOP_TP = 367,
    };
    // The window's own user setting: whether the execution counters show.
    static constexpr int USER_SETTING_EXEC_COUNTERS_SHOWN = 7;

    // One entry of the navigation history.
    struct ObsvPoint {
        CSrcLoc location;
        int hScroll = 0;
        int vScroll = 0;
    };

    // Availability: shows, enables and arms the actions for the cursor.
    void UpdateExecutionActions();
    void UpdateLineExpansionActions();
    void UpdateSymbolActions();
    // withHeaderPart: also the header/implementation counterpart (on
    // activating a document).
    void UpdateIncludeFileActions(bool withHeaderPart);
    void UpdateCodeProfileActions();
    // The active document's code ranges go to the code profile's requests.
    void UpdateCodeProfile();
    void UpdateCopyAction();
    // The steps of the Debug commands: by line on a source row, by
    // instruction on an instruction row of the PC.
    int StepIntoAsync();
    int StepOverAsync();
    int StepOutAsync();

    // Menus, built from the actions after UpdateActions; the caller owns them.
    CPopupMenu* CreateEditorContextMenu();
    CPopupMenu* CreateTabBarContextMenu(QPoint point);
    CPopupMenu* CreateSideBarContextMenu(QPoint point);
    CPopupMenu* CreateHeaderBarContextMenu();
    bool IsMenuOpen() const { return m_menuOpen; }

    // Document queries.
    QString GetHeaderFilePath() const;
    QString GetImplFilePath() const;
    QStringList GetDocTextLines(const QString& path, bool withInstructions) const;
    // The same, with the source line (from 1) of each row.
    QStringList GetDocTextLines(const QString& path, bool withInstructions, QList<int>* lineNumbers) const;
    bool HasDocumentWithUnsavedChanges(bool onlySourceFiles = false) const;
    bool HasModifiedDocument(bool onlySourceFiles = false) const;
    // Whether the editor shows the address as an instruction row of an
    // expanded line.
    bool IsExpandedInstAddr(U64 address) const;

    // Navigation history.
    const QList<ObsvPoint>& GetObsvPoints() const { return m_obsvPoints; }
    int GetObsvPointIndex() const { return m_historyIndex; }
    void SetObsvPoints(const QList<ObsvPoint>& points, int index);

    // Header bar.
    void InitHeaderBar(U32 fileNo);
    void SetHeaderBarSelection(ELF_SYM_HANDLE handle);
    // The function box follows the cursor wherever it is put (a find,
    // Show.Source, a click): the function of the file that starts last at
    // or before the cursor's line.
    void FollowCursorInHeaderBar(int lineNumber);
    static void FillSymbolComboBox(QComboBox* box, const SymbolHandleList& handles, bool keepDuplicates);
    QRect GetHeaderBarHotZone() const;
    void SetHeaderBarLocked(bool locked);
    void AdjustHeaderBarLeftMargin();
    void SetHeaderBarVisible(bool visible);
    // A mouse move over the editor: the unlocked bar is checked again soon.
    void RestartHeaderBarUpdateTimer();
    CTimer* GetHeaderBarUpdateTimer() const { return m_headerBarUpdateTimer; }

    // Settings of the per-user file.
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    QStringList GetOpenDocumentLines() const;

    // Window virtuals of appearance, focus and menus.
    void SetFont(int id, QFont& font) override;
    void SetColor(int id, QColor& colour) override;
    void SetPreference(int id, I64 value) override;
    void SetActive(bool active) override;
    using CWindow::OnFocusChanged;
    void OnFocusChanged(bool hasFocus) override;
    void OnContextMenuRequested(QPoint point) override;
    void CollapseAll() override;

public slots:
    void OnTabBarContextMenuRequested(QPoint point);
    void OnSideBarContextMenuRequested(QPoint point);
    void OnHeaderBarContextMenuRequested(QPoint point);
    void OnFontChanged();
    void SelectNextObsvPoint();
    void SelectPrevObsvPoint();
    void ClearPC();
    void ViewPC();
    void CollapseAll(bool forget);
    void SelectAll();
    void EnsureTextColVisible(int column);
    void SetFocus();
    CSrcLoc GetPcLoc() const { return m_pcLocation; }
    QPoint GetCursorTextPos() const;
    void UpdateSidebar();
    CSourceEditor* GetTextEditor() const { return ui.textEditor; }
    CSideBar* GetSideBar() const { return ui.sideBar; }
    void ClearHighlights(const QColor& colour);
    void ClearHighlights();
    void ClearSidebar();
    void OnDocLineExpansionStateToggled(int line);
    void OnActionLineNumberFreqTriggered(QAction* action);

private:
    void ConnectCommandSignals();
    void ShowMenu(CPopupMenu* menu, QWidget* from, QPoint point);
    void GoToObsvPoint(int index);
    void SetCommandShown(int id, bool shown);
    QString CounterpartPath() const;

    QList<ObsvPoint> m_obsvPoints;
    bool m_lockHeaderBar = false;
    // ==== end of commands, menus, header bar, document queries and settings ====

signals:
    // Find next (0), find previous (1) and find next of the word under the
    // cursor (2): the find services above this window take the step.
    void FindStepRequested(int kind);
    void ResetExecCounters();
    void DocumentStateChanged(U32 number, bool modified);

public slots:
    void OnTabIndexChanged(int index);
    void OnTabCloseRequested(int index);
    void OnTabMoved();
    void OnTabBarArrowButtonPressed();
    void OnTabBarClicked(QPoint pos, int button);
    void SetCurrentTab(int index);
    void OnDocumentStateChanged(U32 number, bool unsavedChanges);
    void OnDocumentEdited(const EDIT_EVENT& event);
    void SetShowSrcDocModifiedNotifications(bool on);
    // The notice that the active document no longer matches the program,
    // once per document (run whenever the PC location is shown).
    void NotifySourceChangedOnce();
    void SetAutoExpandPcLine(bool on);
    void OnVerticalScrollbarValueChanged(int value);
    void OnVerticalScrollbarRangeChanged();
    void OnVerticalScrollbarActionTriggered(int action);
    void OnHorizontalScrollbarActionTriggered(int action);
    void OnCursorPositionChanged();
    void OnTextSelectionChanged();
    void OnLineExpansionStateToggled(int line);
    void OnLineExpansionRequested();
    void OnSidebarClicked(int row, int button);
    void OnTooltipDelayTimerTimeout();
    void OnHeaderBarUpdateTimerTimeout();
    void OnComboBoxScopeIndexChanged();
    void OnComboBoxSymbolsIndexChanged();
    void OnProjectFileSaved(const QString& path);
    void OnActionShowPCTriggered();
    void OnActionBreakOnChangeTriggered();
    void OnActionOpenIncludeFileTriggered();
    void OnActionGotoLineTriggered();
    void OnActionFindNextTriggered();
    void OnActionFindNextUnderCursorTriggered();
    void OnActionFindPrevTriggered();
    void OnActionShowNextDocumentTriggered();
    void OnActionSetNextStmntTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionRunToCursorTriggered();
    void OnActionExpandLineTriggered();
    void OnActionCollapseLineTriggered();
    void OnActionExpandAllLinesTriggered();
    void OnActionCollapseAllLinesTriggered();
    void OnActionShowPrevObsvPointTriggered();
    void OnActionShowNextObsvPointTriggered();
    void OnActionShowCodeProfileTriggered();
    void OnActionShowInstEncodingsTriggered();
    void OnActionLockHeaderBarTriggered();
    void OnActionGotoHeaderFileTriggered();
    void OnActionCutTriggered();
    void OnActionPasteTriggered();
    void OnActionSelectAllTriggered();

protected:
    CSourceWindow(QWidget* parent, Qt::WindowFlags flags);

private:
    // The save question for the modified documents, then the close; 2 when
    // cancelled or a save failed (nothing is closed then).
    int AskSaveThenClose(bool withActive, const std::function<void()>& close);

private:
    void BuildForm();
    void LoadText(CSrcFile& record);
    void ShowActiveDocument(CSrcFile& record);
    // Shows the current tab's document when it is not the active one.
    void ShowCurrentTabIfNotActive();
    CSrcFile* FindDocument(U32 number);
    QString DocumentCurrentText(U32 number) const;
    bool TargetStopped() const;
    static U32 GetSourceFileIndexOfPath(const QString& path);

    bool m_dragArmed = false;
    QString m_dragText;
    int m_textDragCount = 0;
    QString m_lastTextDragText;
    bool m_scrollToPcWhenShown = false;
    bool m_pcCursorWhenShown = false;
    bool m_autoExpandPcLine = false;
    CTimer* m_tooltipDelayTimer = nullptr;
    CTimer* m_headerBarUpdateTimer = nullptr;
    // Senders outside the window, cut off when it goes.
    QPointer<QObject> m_project;
    QPoint m_lastMousePoint;
    QHash<U32, CSrcFile> m_documents;
    QList<CSrcFile> m_savedState;
    QHash<U32, bool> m_savedDocuments;
    // Documents the changed-source notice has been shown for.
    QHash<U32, bool> m_notifiedDocuments;
    CSrcLoc m_pcLocation;
    U64 m_pcAddress = ~U64(0);
    I32 m_activeDoc = -1;
    bool m_menuOpen = false;
    bool m_showModifiedNotifications = false;
    int m_historyIndex = 0;
    int m_savedCurrentTab = -1;
};
