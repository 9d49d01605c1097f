#pragma once
// The filter bar of the tree and table windows. It takes a tree view over
// and lays out its header, a one-row table of filter cells right under the
// header (cell i under the i-th visible column, as wide as that column),
// the view, and the view's vertical scroll bar beside all three. Every
// keystroke in a cell becomes the column's filter in the window's
// CSortFilter proxy; the cells only show what the proxy holds. Layout work
// is merged into the ticks of a short single-shot timer.
#include "ui/CSortFilter.h"

#include <QAbstractItemDelegate>
#include <QWidget>

class CFilterHeaderItemDelegate;
class CTimer;
class QFrame;
class QGridLayout;
class QKeyEvent;
class QScrollArea;
class QTableWidget;
class QTreeView;
class QVBoxLayout;
class QHBoxLayout;

class CFilterHeaderView : public QWidget {
    Q_OBJECT
public:
    struct Ui {
        QGridLayout* gridLayout = nullptr;
        QFrame* frameTableHeader = nullptr;
        QVBoxLayout* layoutTableHeader = nullptr;
        QFrame* frameFilterBar = nullptr;
        QScrollArea* scrollAreaFilterBar = nullptr;
        QWidget* scrollAreaWidgetContents = nullptr;
        QTableWidget* filterBarWidget = nullptr;
        QFrame* frameTableView = nullptr;
        QVBoxLayout* layoutTableView = nullptr;
        QFrame* frameVerticalScrollBar = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QHBoxLayout* layoutVerticalScrollBar = nullptr;
    };

    explicit CFilterHeaderView(QWidget* parent = nullptr);

    void SetView(QTreeView* view);
    QTreeView* GetView() const { return view; }
    void UpdateFont();
    QAbstractItemModel* GetSourceModel() const;

    // Cells are numbered by visible position.
    void ClearAllFilters();
    void SetColumnFilter(int cell, const QString& text);
    void SetColumnFilterEntry(int cell, const FilterEntry& entry);
    QString GetCellFilterText(int cell) const;
    FilterEntry GetCellFilterEntry(int cell) const;
    void RefreshFilterTexts();
    void EditFilterCell(int cell);
    void ApplyCurrentCell();
    void AlignCells();
    void AlignScrollBar();
    void RunSetFilterDialog();

    Ui ui;
    // The owner wants the filter row; it sets this, then calls OnDataModelReset.
    bool shown = false;
    int contextColumn = -1;

public slots:
    void OnSectionLayoutChanged();
    void OnSectionCountChanged();
    void OnSectionVisibilityChanged(int section, bool visible);
    void OnHScrollBarValueChanged(int value);
    void OnHScrollBarRangeChanged();
    void OnVScrollBarRangeChanged();
    void OnFilterCellEditorClosed(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
    void OnFilterCellClicked(int row, int column);
    void OnFilterBarContextMenuRequested(QPoint pos);
    bool OnTreeViewKeyPressed(QKeyEvent* event);
    bool OnFilterBarKeyPressed(QKeyEvent* event);
    void OnFilterBarTextChanged(QString text);
    void OnFilterBarEditingFinished();
    void OnDataModelReset();
    void OnTimerTimeout();
    void OnActionClearAllFiltersTriggered();
    void OnActionSetFilterTriggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CSortFilter* Proxy() const;
    int LogicalColumnOfCell(int cell) const;
    void RequestLayout(int ticks);
    void RequestScrollBar();
    void StartTimer();
    void PlaceView();

    CTimer* timer = nullptr;
    CFilterHeaderItemDelegate* filterDelegate = nullptr;
    QTreeView* view = nullptr;
    bool refreshing = false;
    bool setFilterRequested = false;
    bool editSubmitted = false;
    bool editReverted = false;
    int layoutRequests = 0;
    int scrollBarRequests = 0;
};
