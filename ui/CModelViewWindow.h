/*
 * Ties an item view, its header and its model to the window's own events: device events,
 * preferences, timers and user input. Two index spaces run through the interface. Parameters named
 * sourceIndex refer to the window's model, while the view works on the proxy's indexes, and
 * MapToSource and MapFromSource lead from one to the other. Column settings pass from the window
 * to the model through the shared tableSettings member. Around a model rebuild, BackupState has to
 * run first and RestoreState last, because indexes taken before the rebuild don't survive it.
 */
#pragma once
// The base of every tree and table window: one view (a CTreeView with its
// CTableHeader) over a sort and filter proxy over the window's CTableModel,
// per-column settings the model reads back (flags, titles, editability,
// change highlighting), a deferred update timer with a watchdog, expansion
// through the view's veto signals, and sorting and finding of items.
// Subclasses build their model and view, configure the columns and override
// the item operations.
#include "foundation/Types.h"
#include "ui/CTableSettings.h"
#include "ui/CWindow.h"
#include "ui/ItemDataRoles.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QSize>

// Forward declarations are enough here because the header handles these types by pointer or
// reference alone. Code that calls into one of them, for instance through GetView(), has to
// include that type's own header.
class CFilterHeaderView;
class CSortFilter;
class CTableModel;
class CTimer;
class CTreeView;
class QDrag;
class QHeaderView;
class QKeyEvent;
class QMouseEvent;
struct ModelViewStateBackup;

// Skip bits of RestoreState: a set bit leaves that part as it is.
enum : U32 {
    // Each value is a separate bit, so parts combine with |: skipping widths and scroll position
    // is 1 | 4 = 5, and 31 skips all five. A new part needs the next free bit, 32, or it would
    // overlap an existing one.
    RESTORE_SKIP_WIDTHS = 1,
    RESTORE_SKIP_EXPANSION = 2,
    RESTORE_SKIP_SCROLL = 4,
    RESTORE_SKIP_SORT = 8,
    RESTORE_SKIP_CURRENT = 16,
};

// Most operations are virtual, and an override replaces the version here completely: the base work
// runs only if the override calls it. Mark subclass versions with override, since a signature that
// differs slightly would otherwise declare a new function that calls through this class never
// reach.
class CModelViewWindow : public CWindow {
    Q_OBJECT
public:
    CModelViewWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = Qt::WindowFlags());
    // The members go right after this body and before the base class destructor, which is where Qt
    // deletes child objects. A child that is still alive by then must not reach back into this
    // class's fields while it is being destroyed.
    ~CModelViewWindow() override;

    // The form's item-level actions.
    QAction* actionExpandAll = nullptr;
    // These pointers start out null and are public, so code that runs before the form is built has
    // to test them before use.
    QAction* actionCollapseAll = nullptr;
    QAction* actionDisplayAsBinary = nullptr;
    QAction* actionDisplayAsDec = nullptr;
    QAction* actionDisplayAsDefault = nullptr;
    QAction* actionDisplayAsHex = nullptr;
    QAction* actionDisplayAsChar = nullptr;
    QAction* actionRefreshItem = nullptr;
    QAction* actionRefreshAll = nullptr;
    QAction* actionToggleFilterBar = nullptr;

    // Own operations.
    virtual bool IsFlat();
    virtual bool AreAllTopLevelItemsExpanded();
    virtual bool AreAllTopLevelItemsCollapsed();
    virtual bool IsCurrentItem(const QModelIndex& index);
    virtual bool IsItemBeingEdited(const QModelIndex& index);
    virtual bool IsItemExpanded(const QModelIndex& index);
    virtual bool IsItemInViewport(const QModelIndex& first, const QModelIndex& last);
    virtual bool IsHighlightedItem(const QModelIndex& index);
    virtual bool CanSort();
    virtual bool IsSortingEnabled();
    virtual bool IsFilterBarShown();
    // Shown, and not hidden for all windows by the preference.
    bool IsFilterBarWanted();
    virtual bool IsColumnHideable(int column);
    virtual bool IsColumnEditable(int column);
    virtual bool IsItemHighlightable(const QModelIndex& index);
    virtual bool IsColumnChangeHighlighted(int column);
    // Called from a constructor, a virtual function runs the version of the class under
    // construction. A subclass override of Init therefore takes effect only when the call comes
    // after the whole object has been constructed.
    virtual void Init();
    virtual void AddWindowActions();
    // False when the window refuses the text (it has said why in the
    // message log); a window without items ignores it.
    virtual bool AddItem(const QString& text);
    virtual bool InsertItem(const QString& text, int position);
    virtual void ClearValueCache();
    virtual void FitNarrowColumns();
    virtual void ClearCache();
    virtual void UpdateViewport();
    virtual void ClearItemCache(const QModelIndex& index, bool recurse, bool includeSelf);
    virtual void ResizeColumnToContents(int column);
    virtual void RemoveItem(const QString& text);
    virtual void SetItemText(const QModelIndex& index, const QString& text);
    virtual void UpdateVisibleItems();
    virtual QByteArray SaveHeaderState();
    virtual bool RestoreHeaderState(const QByteArray& state);
    virtual void SetFilterBarShown(bool shown);
    // Qt::AscendingOrder is 0 and Qt::DescendingOrder is 1, so an int taken straight from
    // Qt::SortOrder does not read as a yes or no for ascending.
    virtual void SetSortIndicator(int column, int ascending);
    virtual void SetUpdateScope(int scope);
    virtual int GetUpdateScope();
    virtual bool IsItemUpdateRequired(const QModelIndex& sourceIndex);
    virtual void SetColumnChangeHighlighted(int column, bool on);
    virtual void SetView(CTreeView* view, bool withFilterBar);
    virtual void SetDataModel(CTableModel* model, CSortFilter* proxy);
    virtual void SetSortingEnabled(bool on);
    virtual void SetSyntaxColouring(bool on);
    virtual void SetColumnVisible(int column, bool visible, bool refit);
    virtual void SetColumnHideable(int column, bool hideable);
    virtual void SetColumnEditable(int column, bool editable);
    virtual void SetColumnFlags(int column, COLUMN_FLAGS flags);
    virtual void SetColumnTitle(int column, const QString& title);
    virtual void SetIndentation(int indentation);
    virtual void SetGridLines(bool horizontal, bool vertical);
    // The two trailing flags are neighbouring bools, so the compiler accepts them in the wrong
    // order. The same goes for ClearItemCache and GetChildItems.
    virtual void SetItemRoleRecursive(const QModelIndex& index, int role, unsigned value, bool recurse,
                                      bool setSelf);
    virtual bool IsResizeOnExpand(const QModelIndex& index);
    virtual bool IsResizeOnCollapse(const QModelIndex& index);
    virtual U8 GetItemChangeMark(const QModelIndex& index);
    virtual U8 GetItemDisplayFormat(const QModelIndex& index);
    virtual U8 GetColumnDisplayFormat(int column);
    virtual QColor GetItemTextColor(const QModelIndex& sourceIndex);
    virtual QColor GetItemBackgroundColor(const QModelIndex& sourceIndex);
    virtual QSize GetHeaderSizeHint(int column);
    virtual QVariant GetItemSizeHint(const QModelIndex& index, int role);
    virtual QFont GetColumnFont(int column);
    virtual COLUMN_FLAGS GetColumnFlags(int column);
    virtual int GetLastVisibleColumn();
    virtual int GetSortColumn();
    virtual int GetSortOrder();
    virtual QString GetColumnTitleOverride(int column);
    virtual QString GetColumnTitle(int column);
    virtual int GetColumnWidth(int column);
    virtual void SetColumnLanguage(int column, int language);
    virtual int GetIndentation();
    virtual int GetRowCount(bool withEntryRow);
    virtual int GetColumnCount();
    virtual int GetVisibleRowCapacity();
    virtual int GetVisibleColumnCount();
    virtual void SetCurrentRow(int row);
    virtual void SetCurrentIndex(const QModelIndex& index);
    virtual void ExpandItem(const QModelIndex& index);
    virtual void ExpandTopLevel();
    virtual void RefreshCurrentIndex();
    virtual void ResetCurrentIndex();
    virtual void ScrollToItem(const QModelIndex& index, int hint);
    virtual QRect GetContentRect();
    virtual QRect GetHeaderRect();
    virtual void ScrollToCurrentRow(const QModelIndex& index, int hint);
    virtual QModelIndex RevealItem(const QModelIndex& index);
    // A QModelIndex is valid only with the model that created it. Sorting or filtering makes row
    // numbers differ: row 0 in the view may be row 7 in the window's model. Convert before passing
    // an index to an operation that expects the other space. Don't keep a plain index across model
    // changes either, as it isn't updated.
    virtual QModelIndex MapToSource(const QModelIndex& index);
    virtual QModelIndex MapFromSource(const QModelIndex& sourceIndex);
    virtual QModelIndex GetNextSibling(const QModelIndex& index);
    virtual QModelIndex GetTopLevelIndex(int row);
    virtual QModelIndex GetTopLevelAncestor(const QModelIndex& index);
    virtual QModelIndex GetIndexAbove(const QModelIndex& index);
    virtual QModelIndex GetIndexBelow(const QModelIndex& index);
    virtual QModelIndex MoveIndex(const QModelIndex& index, int steps);
    virtual QModelIndex GetIndexAboveByPosition(const QModelIndex& index);
    virtual QModelIndex GetIndexBelowByPosition(const QModelIndex& index);
    virtual QList<QModelIndex> GetRowIndexes(const QModelIndex& index);
    virtual QModelIndex GetItemAt(const QPoint& pos);
    virtual QModelIndex FindItemContaining(int column, const QString& text);
    virtual QModelIndex FindVisibleItemByName(int column, const QString& text);
    virtual QModelIndex FindItem(const QString& text, Qt::CaseSensitivity cs);
    virtual QModelIndex GetCurrentIndex(int column);
    virtual QModelIndex FindItemByPath(int column, const QList<int>& path);
    virtual QList<QModelIndex> GetAllRows(int column, bool toSource);
    virtual QList<QModelIndex> GetViewportRows(int column);
    virtual QList<QModelIndex> GetRowsToUpdate(int column);
    virtual QList<QModelIndex> GetChildItems(const QModelIndex& index, bool throughExpanded, bool all);

    // These getters return the fields as they stand, without a check, so a pointer is null until
    // its field has been set. Ownership stays where it was; callers must not delete the result.
    CTreeView* GetView() const { return view; }
    CTableModel* GetModel() const { return model; }
    CSortFilter* GetProxy() const { return proxy; }
    QHeaderView* GetHeader() const { return header; }
    int GetRowHeight() const { return rowHeight; }
    CTimer* GetUpdateTimer() const { return updateTimer; }
    CTimer* GetWatchdogTimer() const { return watchdogTimer; }

    // Window-base operations this class replaces.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ApplyEditFocus() override;
    // A subclass brackets a model rebuild with these two (id 0, skip 0).
    void BackupState(int id) override;
    // Default arguments follow the static type of the call, not the override that runs. A call
    // through a CWindow pointer uses the default declared there, so both declarations should agree
    // on skip. With 0 no part is skipped.
    void RestoreState(int id, U32 skip = 0) override;
    void ClearStateBackup() override;
    void Clear() override;
    void CollapseAll() override;
    void ExpandAll() override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    bool IsEmpty() override;
    bool IsVisible() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, I64 value) override;
    void ShowContextMenu(QPoint pos) override;
    void SetSrcLanguage(int language) override;
    void SetEnabled(bool enabled) override;
    void SetActive(bool active) override;
    void ScrollToTop() override;
    void ScrollToBottom() override;
    void ScrollBy(int dx, int dy) override;
    void SetDisplayFormat(int format) override;
    void Update(U64 pc, U8 running) override;
    void AddDisplayFormatMenu(QPoint pos, QMenu* menu) override;
    void UpdateActions() override;
    void ConnectSignals() override;

    // The device handlers are overrides too, so a subclass that handles one of these events itself
    // should decide deliberately whether to call this version as well.
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceSetExecStateDone(U64 pc, U8 pcState, U64 sp, U8 spState) override;
    void OnDeviceWriteAccess(bool registers) override;

public slots:
    // A connection made to one of these virtual slots reaches the subclass override by itself.
    // Connecting the override again in the subclass would run it twice for each signal.
    virtual void OnActionExpandAllTriggered();
    virtual void OnActionCollapseAllTriggered();
    virtual void OnActionRefreshItemTriggered();
    virtual void OnActionRefreshAllTriggered();
    virtual void OnActionToggleFilterBarTriggered();
    virtual void OnKeyPressed(QKeyEvent* event);
    virtual void OnKeyPlusPressed();
    virtual void OnKeyMinusPressed();
    virtual void OnUpdateTimerTimeout();
    virtual void OnWatchdogTimerTimeout();
    virtual void OnMouseMoved(QMouseEvent* event);
    virtual void OnContentAreaClicked(QMouseEvent* event);
    virtual void OnTableAreaDoubleClicked(QMouseEvent* event);
    virtual void OnItemClicked(const QModelIndex& sourceIndex);
    virtual void OnItemDoubleClicked(const QModelIndex& sourceIndex);
    virtual void OnItemActivated(const QModelIndex& sourceIndex);
    virtual void OnItemDisplayFormatActionTriggered();
    // The answer goes back through allow, which the sender reads once the signal returns. The
    // connection must therefore be direct; a queued one would deliver the veto too late.
    virtual void OnItemAboutToExpand(const QModelIndex& index, bool& allow);
    virtual void OnItemAboutToCollapse(const QModelIndex& index, bool& allow);
    virtual void OnItemExpanded(const QModelIndex& index);
    virtual void OnItemCollapsed(const QModelIndex& index);
    virtual void OnSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
    // Qt's dataChanged signal also carries a list of roles. A slot may take fewer arguments than
    // its signal, so here a change of any role looks the same.
    virtual void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    virtual void OnScrollBarValueChanged();
    virtual void OnHeaderContextMenuRequested(QPoint pos);
    virtual void OnColumnResized(int column);
    virtual void OnSortIndicatorChanged(int column, Qt::SortOrder order);
    virtual void OnHeaderContextMenuActionTriggered();
    virtual void OnTableHeaderColDividerDoubleClicked(int column);
    void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states) override;
    void OnFlagChanged(WINDOW_FLAGS flags, bool on) override;
    void OnDisplayFormatChanged(int format) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContentChanged() override;

public:
    virtual void AddItemDisplayFormatMenu(QPoint pos, QMenu* menu);
    // Subclasses call this while they fill their item menus.
    void AddExpandActions(QMenu* menu);
    // Qt expects a QDrag to be allocated on the heap and deletes it itself after the drag, so
    // neither an override nor its caller should delete it once it has been executed.
    virtual QDrag* CreateDrag(const QModelIndex& index);

protected:
    // The drag of CreateDrag carrying, and picturing, the given text.
    QDrag* CreateTextDrag(const QModelIndex& index, const QString& text);
    void BuildModelViewForm();
    // Brings the settings the model reads up to the window's state: the
    // display format, the options among its flags, and whether its items
    // are active (the window is, or it refreshes while the target runs and
    // memory can be read meanwhile).
    void SyncTableSettings();
    // Fills the record, hence the non-const reference, whereas RestoreExpandedItems takes it as
    // const and leaves it unchanged.
    void BackupExpandedItems(ModelViewStateBackup& record, const QModelIndex& item, int depth);
    void RestoreExpandedItems(const ModelViewStateBackup& record, const QModelIndex& item, int depth,
                              int maxChildren);

    CFilterHeaderView* filterBar = nullptr;
    QHeaderView* header = nullptr;
    CTreeView* view = nullptr;
    CTableModel* model = nullptr;
    CSortFilter* proxy = nullptr;
    CTimer* updateTimer = nullptr;
    CTimer* watchdogTimer = nullptr;
    // Held by value, so its address stays the same for the window's whole life. The model sees
    // what is stored here, not the window's state, so a changed window setting has no effect on it
    // until SyncTableSettings has run.
    CTableSettings tableSettings;
    // Reading a missing column with operator[] inserts an empty title. Use contains() or value()
    // to ask whether an entry exists.
    QMap<int, QString> columnTitles;
    QMap<int, bool> fixedColumns;
    // Keyed by the id given to BackupState. QMap doesn't delete what its pointers refer to, so a
    // record must be freed before its entry is overwritten or removed.
    QMap<int, ModelViewStateBackup*> stateBackups;
    // Qt's own scroll hints start at 0 (EnsureVisible), so -1 matches none of them.
    int scrollHint = -1;
    int updateScope = 0;
    // Starts as (0, 0), which is also a real position, so isNull() can't tell an unset point from
    // a press in the top left corner.
    QPoint pressPos;
    int rowHeight = 0;
    int indentation = 14;
};
