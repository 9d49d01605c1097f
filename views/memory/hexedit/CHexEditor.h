#pragma once
// A hex editor over target memory: rows of 1, 2, 4 or 8-byte items with
// their characters, an edit cursor, a selection, in-place editing, the
// clipboard, load, save and fill, and navigation through the whole address
// space. It reaches the target only through its host's callback table
// (HexEditorHost.h) and reads in the background where the host can: only
// the visible bytes are ever asked for, and painting never reads.
#include "foundation/Types.h"
#include "views/memory/hexedit/HexEditorHost.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class CEditOverlay;
class QAction;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QPainter;
class QPlainTextEdit;
class QScrollBar;
class QTimer;
class QToolBar;
class QWheelEvent;

class CHexEditor : public QMainWindow {
    Q_OBJECT
public:
    // A run of bytes with one state per byte: the view buffer, and typed
    // bytes waiting to be written.
    struct Block {
        U64 address = 0;
        QByteArray data;
        QByteArray states;
        U64 size() const { return U64(data.size()); }
    };
    struct Cursor {
        U64 address = 0;
        U8 digit = 0; // 0 high-order digit of the byte, 1 low-order
    };
    struct Selection {
        U64 anchor = 0;
        U64 end = 0;
        U64 length = 0; // 0: none
        U64 firstRowAddress = 0;
        U64 lastRowEnd = 0;
        bool mouseSelecting = false;
        QPoint pressPos;
    };

    // Rows never hold more bytes than this, so a very wide window cannot
    // make a row longer than the formatting can hold.
    static constexpr U32 kMaxBytesPerRow = 256;
    static const QStringList kRefreshRateTexts;
    static const int kRefreshRateIntervals[7];

    CHexEditor(QWidget* parent, Qt::WindowFlags flags, const QString& name,
               const HexEditorHostCallbacks& host = HexEditorHostCallbacks());
    ~CHexEditor() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The form's actions, in the order the menus and tool bar use them.
    QAction* pActionMemoryView1ByteItems = nullptr;
    QAction* pActionMemoryView2ByteItems = nullptr;
    QAction* pActionMemoryView4ByteItems = nullptr;
    QAction* pActionMemoryView8ByteItems = nullptr;
    QAction* pActionMemoryAccess1ByteItems = nullptr;
    QAction* pActionMemoryAccess2ByteItems = nullptr;
    QAction* pActionMemoryAccess4ByteItems = nullptr;
    QAction* pActionMemoryAccess8ByteItems = nullptr;
    QAction* pActionMemoryAccessWidthAuto = nullptr;
    QAction* pActionMemoryFill = nullptr;
    QAction* pActionMemoryLoad = nullptr;
    QAction* pActionMemorySave = nullptr;
    QAction* pActionMemoryGoto = nullptr;
    QAction* pActionMemoryAutoRefresh = nullptr;
    QAction* pActionMemoryShowToolbar = nullptr;
    QAction* pActionMemoryCopy = nullptr;
    QAction* pActionMemoryPaste = nullptr;
    QAction* pActionMemoryCopyText = nullptr;
    QAction* pActionMemoryCopyHex = nullptr;
    QAction* pActionMemoryCopyBinary = nullptr;
    QAction* pActionMemoryCopyIntList = nullptr;
    QAction* pActionMemoryGoBack = nullptr;
    QAction* pActionMemoryShowData = nullptr;
    QAction* pActionMemoryShowDasm = nullptr;
    QAction* pActionMemoryShowSrc = nullptr;
    QPlainTextEdit* pTextEditor = nullptr;
    QScrollBar* pScrollBar = nullptr;
    QToolBar* pToolBar = nullptr;
    QComboBox* pAddressBox = nullptr;
    QComboBox* pRefreshRateBox = nullptr;

    // --- State the host and the tests read and set -----------------------
    const HexEditorHostCallbacks& Host() const { return m_host; }
    U32 AutoRefreshAllowed = 0;
    U8 AutoRefreshActive = 0;
    U32 BigEndian = 0;
    QTimer* AutoUpdateTimer = nullptr;
    QTimer* EditUpdateTimer = nullptr;
    QString LastInputText = QStringLiteral("0");

    U64 ViewBase() const { return m_view.address; }
    const Block& ViewBuffer() const { return m_view; }
    const Cursor& CursorRecord() const { return m_cursor; }
    const Selection& SelectionRecord() const { return m_selection; }
    const QList<Block>& PendingWrites() const { return m_pending; }
    const QHash<U64, U8>& ChangedBytes() const { return m_changed; }
    const std::vector<U64>& GoBackHistory() const { return m_goBack; }
    QString MemZone() const { return m_memZone; }
    int BytesPerItem() const { return m_bytesPerItem; }
    int AccessWidth() const { return m_accessWidth; }
    int GroupSize() const { return m_groupSize; }
    int LineHeight() const { return m_lineHeight; }
    int CharWidth() const { return m_charWidth; }
    int Margin() const { return m_margin; }
    bool CursorInText() const { return m_cursorInText; }
    void SetCursorInText(bool on) { m_cursorInText = on; }
    CEditOverlay* EditOverlay() const { return m_overlay; }

    // --- Frame ------------------------------------------------------------
    void SetFont(const QFont& font);
    void SetToolbarVisible(bool on);
    void UpdateAddressBoxWidth();
    void GetDefaultRange(U64* start, U64* size) const;
    void LogInfo(const QString& text) const;
    void LogWarning(const QString& text) const;
    void AddAddressToHistory(QString text);
    void SetAddressBoxItems(const QStringList& items);
    QStringList GetAddressBoxItems() const;
    QString GetAddressBoxText() const;
    void HideEditOverlay();
    void RepaintAll();
    void LoadSettings();
    void SaveSettings();
    // Writes what was typed and is still waiting for the edit timer.
    void FlushPendingWrites();
    static void MergePendingWrites(QList<Block>& blocks);

    // The view buffer's operations.
    void BufferReset();
    void BufferResize(U64 size);
    void BufferScroll(I64 delta);
    // The part of the view buffer that covers the row; 0 when all of it.
    int FillRowBuffers(U64 address, U32 length, U8* data, U8* states) const;

    // --- Display ----------------------------------------------------------
    void Refresh();
    void RequestVisibleData(U64 address, U64 count, U8 direct);
    void ReadVisibleData(U64 address, U64 count);
    I32 ReadTargetMem(U64 address, U64 count, U8* data, U8* states);
    I32 WriteTargetMem(U64 address, U64 count, const U8* data);
    void StoreReadData(U64 address, U64 count, const U8* data, const U8* states);
    void MarkBytesChanged(U64 address, U64 count);
    void AgeChangeMarks();
    void InvalidateCache();
    void MarkAllRowsDirty();
    U64 ItemValueAt(U64 address, U32 size, bool* present) const;
    U64 ItemValueOf(const U8* bytes, U32 size) const;
    void SetAddressSize(int bytes);
    void SetBytesPerItem(int bytes);
    void SetEnabled(bool on);
    bool IsEditorEnabled() const;
    void UpdateWindowTitle();
    // One row as the view shows it (address, hex area, characters).
    QString FormatRow(U64 rowStart, U32 count, const U8* data, const U8* states) const;
    QString FormatHexArea(U64 rowStart, U32 count, const U8* data, const U8* states) const;
    QString FormatTextColumn(U32 count, const U8* data, const U8* states) const;

    // --- Geometry, cursor and selection --------------------------------------
    U32 BytesPerRow() const;
    U32 VisibleRowCount() const;
    U32 BytesPerView() const;
    U64 RowStartAddress(U64 address) const;
    I32 RowOfAddress(U64 address) const;
    I32 DisplayByteIndex(U64 address) const;
    I32 HexColumnOfAddress(U64 address, U8 digit) const;
    I32 TextColumnOfAddress(U64 address) const;
    I32 HexAreaWidth() const;
    U64 AddressAtCell(I32 row, I32 cell) const;
    U8 DigitAtColumn(I32 cell) const;
    void SetCursorAddress(U64 address, U8 digit);
    void MoveCursorToPoint(QPoint point);
    void ClearSelection();
    void ExtendSelectionToCursor(bool shiftHeld);
    void MoveCursorUp();
    void MoveCursorDown();
    void MoveCursorRight();
    void MoveCursorLeft();
    void PageUp();
    void PageDown();
    void MoveCursorToRowEnd();
    void MoveCursorToRowStart();
    void MoveCursorToMemoryEnd();
    void MoveCursorToMemoryStart();

    // --- Navigation ------------------------------------------------------------
    void GoTo(U64 address, U64 size, bool remember);
    void PushGoBackAddress(U64 address);
    void ScrollRows(I32 rows);
    void SetSelection(U64 start, U64 size);
    void SetSelectionCells(QPoint anchorCell, QPoint endCell);
    void WidenSelectionToItems();
    void UpdateSelectionRows();
    U64 ItemStart(U64 address) const;
    void UpdateActionStates();
    // Whether the editor acts on the key; the others are left to the windows
    // around it.
    static bool IsEditorKey(const QKeyEvent* event, bool cursorInText);
    bool HandleKey(QKeyEvent* event);
    void OnAddrBoxEditingFinished();
    // Moves the view without the history (the host's saved address and
    // followed expressions).
    void MoveViewTo(U64 address);
    void SetMemZone(const QString& zone);
    QMenu* BuildContextMenu();

    // --- Clipboard --------------------------------------------------------------
    QString SelectionHexText();
    QString SelectionCharText();
    QByteArray ReadSelectionBytes();
    QString SelectionIntList();

    // --- Memory commands ------------------------------------------------------------
    bool LoadMemoryFromFile(U64 start, U64 size, const QString& file);
    bool SaveMemoryToFile(U64 start, U64 size, const QString& file);
    bool FillMemory(U64 start, U64 size, U32 value);
    void SetAccessWidth(int width);
    void SetRefreshInterval(int milliseconds);
    void SetPeriodicRefreshAvailable(bool on);
    void AddMemZoneMenu(QMenu* menu);
    // The Go To and refresh-rate questions; tests replace them.
    using TextQuestion = QString (*)(CHexEditor* editor);
    static void SetGoToQuestion(TextQuestion question);
    static void SetRefreshQuestion(TextQuestion question);
    // The memory data dialog's answer; tests replace the dialog.
    struct MemDialogAnswer {
        bool accepted = false;
        QString value;
        U64 start = 0;
        U64 size = 0;
    };
    using MemDialogRunner = MemDialogAnswer (*)(CHexEditor* editor, int mode, U64 start, U64 size, bool range);
    static void SetMemDialogRunner(MemDialogRunner runner);

    // --- In-place editing ------------------------------------------------------------
    void BeginItemEdit(U64 address, U8 digit, const QString& typed);
    void TypeTextCharacter(QKeyEvent* event);

signals:
    void TitleChanged(const QString& title);

public slots:
    void OnActionDisplayFormatTriggered();
    void OnActionAccessWidthTriggered();
    void OnActionGotoTriggered();
    void OnActionFillTriggered();
    void OnActionSaveTriggered();
    void OnActionLoadTriggered();
    void OnActionAutoRefreshTriggered();
    void OnActionShowToolbarTriggered();
    void OnActionShowDataTriggered();
    void OnActionShowDasmTriggered();
    void OnActionShowSrcTriggered();
    void OnActionCopyTriggered();
    void OnActionPasteTriggered();
    void OnActionCopyTextTriggered();
    void OnActionCopyHexTriggered();
    void OnActionCopyBinaryTriggered();
    void OnActionCopyIntListTriggered();
    void OnActionGoBackTriggered();
    void OnItemEditingFinished();
    void OnEditUpdateTimerTimeout();
    void OnAutoUpdateTimerTimeout();
    void OnComboBoxRefreshRateIndexChanged();

private:
    void InitForm();
    void CreateActions();
    void CreateAddressBox();
    void CreateRefreshRateBox();
    void ConnectSignals();
    QAction* NewAction(const char* name, const QString& text, const QString& tip, const QString& statusTip,
                       const QString& shortcut, const char* icon, bool checkable);
    void ApplyLoadedSetting(int index, const QVariant& value);
    void RequestRepaint();
    HexMemRequest MakeRequest(U64 address, U64 count) const;
    void CollectChangedRows(U64 address, U64 last, const U8* data, QSet<int>& rows) const;
    void RecordChangedBytes(U64 first, U64 last, const U8* data, const U8* states);
    void UpdateScrollBarFromBase();
    U64 ClampedLastAddress(U64 address, U64 count) const;
    // Painting.
    bool PaintView(QPaintEvent* event);
    void PaintRow(QPainter& painter, int row);
    bool SelectionInRow(int row, U64* lo, U64* hi, U64* first, U64* last) const;
    void HexSelectionCells(int row, int* first, int* last) const;
    // The cells from the first digit to the last of the bytes shown.
    void HexCellsOfBytes(U64 from, U64 to, int* first, int* last) const;
    // The rows of a selection, each read from the target (Copy Hex, Copy Text).
    QStringList SelectionRows(bool hex);
    // The rows that fit the view, in bytes (a page step).
    U32 PageBytes() const;
    void FinishPageMove(U64 base);
    void TextSelectionCells(int row, int* first, int* last) const;
    U8 ChangeAgeOfItem(U64 address) const;
    // Input.
    void OnMouseButtonPressed(QMouseEvent* event);
    void OnMouseMoved(QMouseEvent* event);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void OnScrollbarActionTriggered(int action);
    void OnScrollbarReleased();
    void OnAutoScrollSelectionTimerTimeout();
    void OnDragDrop(QDropEvent* event);
    void OnContextMenuRequested(bool keyboard, QPoint position);
    void OnToolbarChevronClicked();
    void OnResizeTimerTimeout();
    void OnItemFormatChanged();
    void MoveBaseTo(U64 base);
    U64 LastViewBase() const;
    bool EvaluateText(const QString& text, U64* address, U32* size) const;
    void PasteBytes(const QByteArray& bytes);
    void SetClipboard(class QMimeData* data, const QString& format);
    bool WriteMemoryFile(U64 start, const QByteArray& data, const QString& file);

    HexEditorHostCallbacks m_host;
    Block m_view;
    QList<Block> m_pending;
    Selection m_selection;
    Cursor m_cursor;
    CEditOverlay* m_overlay = nullptr;
    QHash<U64, U8> m_changed;
    std::vector<U64> m_goBack;
    QSet<int> m_dirtyLines;
    QTimer* m_autoScrollTimer = nullptr;
    QTimer* m_resizeTimer = nullptr;
    QString m_memZone;
    int m_lastKey = -1;
    int m_lineHeight = 1;
    int m_charWidth = 1;
    int m_margin = 2;
    int m_bytesPerItem = 1;
    int m_accessWidth = 0;
    int m_groupSize = 8;
    U8 m_directRead = 0;
    bool m_addrBoxReady = false;
    bool m_cursorInText = false;
    qint64 m_contextMenuClosedTime = 0;
    QAction* m_refreshLabelAction = nullptr;
    QAction* m_refreshBoxAction = nullptr;
    QWidget* m_centralWidget = nullptr;
    QHBoxLayout* m_layout = nullptr;
};
