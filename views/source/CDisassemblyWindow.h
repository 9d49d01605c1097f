/*
 * Declares the window class plus a process-wide getter and setter for one address, which need no
 * window object. Inside the class, places are named in two ways: by U64 address, which is how
 * device events and requests from other code arrive, and by int line, which is how scrolling,
 * cursor and selection work. FindLineOfAddress goes from address to line and RowAddress from line
 * to address. Overridden CWindow slots, form slots and input handlers act on the same members: the
 * table, the top line, the cursor and the PC address. A change to one of these therefore has to
 * keep the others consistent with it.
 */
#pragma once
// The disassembly window: machine instructions around the program counter or
// any requested address, as one scrolling list over the whole code address
// space. It holds a bounded table of decoded lines and extends it by small
// decodes as the view moves past either end. One instance in the process.
#include "ui/CWindow.h"
#include "views/source/DisassemblyLineTable.h"

#include <QSet>
#include <QVector>

// Forward declarations are enough here because the header uses these types through pointers and
// references. Code that calls into them has to include their full headers.
class CSideBar;
class CTimer;
class QFrame;
class QKeyEvent;
class QPainter;
class QPlainTextEdit;
class QScrollBar;
class QWheelEvent;


// The address last asked to be shown: it always begins a line (the core
// module cuts decoded items at it). All ones: none.
U64 GetLastRequestedAddress();
// To forget the address pass ~U64(0), not 0, because zero is itself a possible code address.
void SetLastRequestedAddress(U64 address);

class CDisassemblyWindow : public CWindow {
    Q_OBJECT
public:
    // The constructor below is public, so the compiler does not enforce a single window; callers
    // keep that rule by coming through here. Code that must not bring the window into being uses
    // Existing() and tests the pointer for null.
    static CDisassemblyWindow* Instance(QWidget* parent = nullptr);
    // Whether the instance exists (without creating it).
    static CDisassemblyWindow* Existing();

    CDisassemblyWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDisassemblyWindow() override;

    // ---- Form
    QFrame* frameMain = nullptr;
    // Like the other form pointers, this is null until the form has been built, so code that can
    // run earlier has to check it.
    CSideBar* sideBar = nullptr;
    QPlainTextEdit* textArea = nullptr;
    QScrollBar* scrollBar = nullptr;
    QFrame* frameHorizScrollBar = nullptr;
    QScrollBar* scrollBarH = nullptr;
    QAction* actionAsmGotoPC = nullptr;
    QAction* actionAsmGotoAddress = nullptr;
    QAction* actionAsmSetNextPC = nullptr;
    QAction* actionAsmRunToCursor = nullptr;
    QAction* actionAsmShowSource = nullptr;
    QAction* actionAsmShowCodeProfile = nullptr;
    QAction* actionAsmResetCodeProfile = nullptr;
    QAction* actionAsmSetPlugin = nullptr;
    QAction* actionAsmEditScript = nullptr;
    QAction* actionAsmReloadPlugin = nullptr;
    QAction* actionAsmExport = nullptr;
    QAction* actionAsmShowLabels = nullptr;
    QAction* actionAsmShowInstEncodings = nullptr;

    // ---- Services for other parts of the program
    void SelectAddress(U64 address, bool emitSignal, bool rearrange, bool align);
    // The flags do not line up with those of SelectAddress: the third argument here is
    // ensureVisible, there it is rearrange. Both are plain bools, so the compiler accepts a mix-up
    // when a call is changed from one to the other.
    void SelectLine(int line, bool emitSignal, bool ensureVisible);
    void ArrangeAt(U64 address, bool findDecodeStart);
    void ShowLine(int line);
    int FindLineOfAddress(U64 address) const;
    void StepInstructionAsync();
    void StepOverInstructionAsync();
    int PaintLineText(QPainter* painter, QRect rect, U64 address, bool plain, bool showEncodings,
                      bool alignComment);
    QString GetInstructionEncodingText(U64 address) const;
    bool ShowToolTipAt(QPoint pos, int xOffset, int charWidth, bool encodingsShown, bool instructionText,
                       const QString& text);
    bool ShowValueToolTip(int x, const QString& word, bool encodingsShown, int delayMs);

    // ---- Model and view state (read by tests and the exports)
    const DisassemblyLineTable& GetLineTable() const { return m_table; }
    int GetTopLine() const { return m_top; }
    // May return kPcLine (-100) while the cursor follows the PC, so check for that before using
    // the result as a row index.
    int GetCursorLine() const { return m_cursor; }
    U64 GetPCAddress() const { return m_pcAddress; }
    int VisibleLineCount() const;
    // Zero until the font has been measured; a caller dividing a pixel height by it must rule that
    // out first.
    int GetLineHeight() const { return m_lineHeight; }
    int GetCharWidth() const { return m_charWidth; }
    bool IsWorkPending() const;
    bool IsExtraLine(int line) const;
    U64 RowAddress(int line) const;
    int GroupFirstLine(int line) const;
    int GroupLastLine(int line) const;
    int FindContextLine(int line) const;
    int ContextTop(int line) const;
    bool IsLineShownWithContext(int line) const;
    QString AddressText(U64 address) const;
    QString InstructionLineText(U64 address) const;
    static QString AlignComment(const QString& text);
    QString GetSelectedText() const;
    int InstructionColumn() const;

    // ---- CWindow
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void ResetExecCounters();

public slots:
    void Clear() override;
    void CancelOperation() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    bool IsEmpty() override;
    bool IsEscapeKeyOpActive() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void SetColor(int id, QColor& colour) override;
    void SetPreference(int id, I64 value) override;
    void ShowContextMenu(QPoint pos) override;
    void SetActive(bool active) override;
    void Update(U64 pc, U8 running) override;
    // The ids returned here feed GetUserSettingName and GetUserSettingValueStr, while
    // GetUserSetting and SetUserSetting work by name. A new setting has to be handled in all five
    // for listing, reading and writing to agree.
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void OnBacktraceSelectionChanged(I64 position) override;
    // count is the sole length that comes with the two raw arrays, so it has to bound any loop
    // over them.
    void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states) override;
    void OnPluginLoaded(QString name, int type) override;
    void OnPluginUnloaded(QString name, int type) override;
    void OnPluginReconfigured(QString name, int type) override;
    void OnProgramFileOpened(QString path) override;
    void OnInstCacheInited() override;
    bool OnPaint(QWidget* widget) override;
    void OnFocusChanged(bool on) override;
    void OnSizeChanged(int width, int height) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnGuiInitComplete() override;
    void OnContentChanged() override;

    void UpdateSidebar();
    void ScheduleRepaintAll();
    void OnDisassArangeDone(U64 start, U64 end);
    void OnDisassArangeFailed(U64 start, U64 end);
    void OnWorkTimerTimeout();
    // Takes the same argument as QAbstractSlider::actionTriggered. Qt emits that signal after
    // sliderPosition has moved but before value follows, so a handler has to work with
    // sliderPosition; value would still be the old one.
    void OnVertScrollbarActionTriggered(int action);
    void OnHorizScrollbarActionTriggered(int action);
    void OnSidebarClicked(int row, int button);
    void OnSideBarContextMenuRequested(QPoint pos);
    void OnActionShowPCTriggered();
    void OnActionGotoAddressTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionRunToCursorTriggered();
    void OnActionExportTriggered();
    void OnActionShowSourceTriggered();
    // No checked state is passed in; Qt drops the bool of QAction::triggered for a slot without
    // parameters, so the state has to come from the action itself.
    void OnActionShowLabelsTriggered();
    void OnActionShowInstEncodingsTriggered();
    void OnActionShowCodeProfileTriggered();
    void OnActionSetPluginTriggered();
    void OnActionEditScriptTriggered();
    void OnActionReloadPluginTriggered();

public:
    void UpdateActions() override;
    void ConnectSignals() override;

    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    // Halt, reset and step events bring the PC with them. Connect and resume events do not, so
    // their handlers cannot take it from an argument.
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStopInstTraceDone() override;
    void OnDeviceConfigParamChanged(int id, int value) override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;
    void OnDeviceWriteAccess(bool registers) override;

    // Input (public for the event filter and the tests).
    bool OnKeyPressed(QKeyEvent* event);
    void OnEditorClicked(QPoint pos, int button);
    void OnEditorDoubleClicked(QPoint pos, int button);
    void OnEditorMouseMoved(QPoint pos, Qt::MouseButtons buttons);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void ShowPC(U64 address);
    void Refresh();
    void ShowProgramStart();

private:
    void BuildForm();
    void CheckCoreConfiguration();
    void AnalyzeAndArrange(U64 start, U64 end);
    void HaltHandling(U64 pc);
    void SetTop(int top);
    void UpdateVerticalScrollBar();
    void UpdateHorizontalScrollBar();
    void UpdateAddressColumnWidth();
    void MarkRowDirty(int row);
    void ScheduleUpdate();
    void ClearSelection();
    void StartSelection(QPoint pos);
    void ExtendSelection(QPoint pos);
    QRect SelectionRect() const;
    bool HasSelection() const;
    QColor LineBackgroundColor(int line) const;
    QColor LineTextColor(int line) const;
    // Not const, unlike the two line colour getters above, so those cannot call it on this object.
    QColor DefaultBackground();
    void PaintRows(QPainter& painter, bool selected);
    void PaintSyntaxColored(QPainter* painter, const QString& text, QRect rect);
    void RefreshCallSites();
    void OnEditorHover(QPoint pos);
    void OnArrowKeyPressed(QKeyEvent* event);
    void OnPageKeyPressed(QKeyEvent* event);
    void OnHomeEndKeyPressed(QKeyEvent* event);
    bool ExtrasShown() const;
    bool EncodingsShown() const;
    bool IsStopped() const;
    U64 DevicePC() const;
    void EmitInstSelected(U64 address);
    QString CursorAddressText() const;
    QString AskGotoLocation();

    // The cursor value that follows the PC line instead of a row.
    static constexpr int kPcLine = -100;

    DisassemblyLineTable m_table;
    int m_top = 0;
    // Test for kPcLine before doing arithmetic: -100 + 1 gives -99, which is neither a row nor the
    // marker.
    int m_cursor = kPcLine;
    int m_mode = 0;
    // All ones means no address. Compare before adding an offset, since unsigned arithmetic wraps:
    // ~U64(0) + 4 is 3, which looks like a real address.
    U64 m_pcAddress = ~U64(0);
    U64 m_restoreAddress = ~U64(0);
    I32 m_coreConfigId = -1;
    int m_lineHeight = 0;
    int m_charWidth = 0;
    int m_addressColumnWidth = 11;
    int m_widest = 0;
    // A set, so marking row 5 twice leaves one entry. Iteration order is unspecified, and painting
    // must not depend on it.
    QSet<int> m_repaintRows;
    // Starts empty, so an index has to be checked against its size.
    QVector<bool> m_callSiteRows;
    bool m_anyCallSite = false;
    QPoint m_selAnchor;  // (column, line)
    QPoint m_selCurrent; // (column, line)
    // A default QColor is invalid, so isValid() tells whether a colour has been stored yet.
    QColor m_defaultBackground;
    CTimer* m_workTimer = nullptr;
    QString m_lastInputText = QStringLiteral("0");
    QString m_programPath;
    // Kept apart from the path because an empty string alone cannot tell a path not yet determined
    // from one determined to be absent.
    bool m_programPathKnown = false;
};
