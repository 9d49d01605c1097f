#pragma once
// The item view of the tree and table windows: every expansion and collapse
// passes the owner's veto signals, keys and mouse follow the debugger's own
// rules for expanding, collapsing and checking items, item tool tips go
// through the shared tool tip window, and the branch area is drawn here (an
// expand box, or the item's branch pixmap). Always carries a table header
// and an item delegate.
#include <QModelIndex>
#include <QTreeView>

class CTreeView : public QTreeView {
    Q_OBJECT
public:
    CTreeView(QWidget* parent, bool sortingEnabled);

    // Asks the veto signal for every top-level item but entry rows.
    void ExpandTopLevel();
    // Checks (2) or unchecks (0) column 1 of every top-level row but entry
    // rows.
    void SetTopLevelChecked(bool on);
    QModelIndex GetEditIndex() const { return editIndex; }
    using QTreeView::edit;

    // Top-level row above which a dragged item would land; -1 for none.
    int dropMarkerRow = -1;

signals:
    void AboutToExpand(const QModelIndex& index, bool& allow);
    void AboutToCollapse(const QModelIndex& index, bool& allow);

public slots:
    // Run the standard expansion or collapse only when no receiver vetoed.
    void expand(const QModelIndex& index);
    void collapse(const QModelIndex& index);
    bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) override;

protected slots:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void editorDestroyed(QObject* editor) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void ToggleExpansion(const QModelIndex& index);
    // Space on a row: the first visible checkable column toggles, else the
    // first editable column opens its editor.
    void ActivateRow(const QModelIndex& current);
    static void ToggleCheckState(QAbstractItemModel* model, const QModelIndex& index);
    // Width of the indentation and branch area in front of an item.
    int BranchAreaWidth(const QModelIndex& index) const;

    QPersistentModelIndex editIndex;
};
