#pragma once
// "Display Registers": a wrapping list of check boxes, one per CPU register
// group, the Peripherals root, each peripheral group and each peripheral.
// Accepting stores the full names of the unchecked items, topmost first, as
// the register window's filter.
#include "ui/CDialog.h"

#include <QMap>
#include <QModelIndex>

class CRegisterProxyModel;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

class CRegisterFilterDialog : public CDialog {
    Q_OBJECT
public:
    explicit CRegisterFilterDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void SetProxyModel(CRegisterProxyModel* model);
    void accept() override;

    QLabel* label = nullptr;
    QListWidget* listWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnActionSelectAllTriggered();
    void OnActionUnselectAllTriggered();
    void OnItemChanged(QListWidgetItem* item);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FillList(const QModelIndex& parent, int* counter);
    void AddItemRow(const QModelIndex& index, int level);
    void AddSeparatorRow();
    QSize GetGridSize() const;
    QListWidgetItem* RowOf(const QModelIndex& index) const;
    void SetRowCheckState(const QModelIndex& index, Qt::CheckState state);
    void SetCheckStateRecursive(const QModelIndex& index, Qt::CheckState state);
    Qt::CheckState UpdateParentCheckStates(const QModelIndex& index);
    void CollectFilteredItems(const QModelIndex& parent, QStringList& names) const;
    void SetAllRows(Qt::CheckState state);

    CRegisterProxyModel* proxy = nullptr;
    QMap<QModelIndex, int> rowOfItem;
};

// The "&Select All" / "&Unselect All" menu of the register dialogs.
void ExecSelectAllMenu(QWidget* dialog, const QPoint& globalPos, const std::function<void()>& selectAll,
                       const std::function<void()>& unselectAll);
