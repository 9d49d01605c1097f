/*
 * Lets the user choose which branches of the register tree are shown, by laying the tree out as a
 * flat list of check boxes. SetProxyModel walks the source model to make the rows, records each
 * source index with its row number in rowOfItem, and unchecks what the proxy's filter already
 * hides. A click is carried down to the rows below it and then up to the parents, with a file-wide
 * flag keeping the dialog's own changes from being handled as clicks. Accepting walks the tree
 * again and hands the topmost unchecked names to the proxy. Call SetProxyModel before showing the
 * dialog, and again if the source model is reset, since the map holds plain model indexes.
 */
#include "views/memory/registers/CRegisterFilterDialog.h"

#include "commands/ActionRegistry.h"
#include "ui/ItemDataRoles.h"
#include "ui/WidgetHelpers.h"
#include "views/memory/registers/CRegisterProxyModel.h"
#include "symbols/registers/RegItems.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSpacerItem>

namespace {

// Set while the dialog changes marks itself; shared by all dialogs.
bool suppressItemChanged = false;

// Restores the earlier value instead of clearing the flag, so an inner scope that ends does not
// let changes through while an outer one still runs.
class SuppressItemChanged {
public:
    SuppressItemChanged() : previous(suppressItemChanged) { suppressItemChanged = true; }
    ~SuppressItemChanged() { suppressItemChanged = previous; }

private:
    bool previous;
};

// The list level of an item kind; 0 for items without a row.
int FilterLevelOf(U32 kind)
{
    // FillList goes on below levels 3 and 4 and stops at 2 and 5. Level 1 is missing here because
    // AddSeparatorRow uses it for its rows.
    switch (kind) {
    case RIK_CPU_GROUP: return 2;
    case RIK_PERIPHERAL_ROOT: return 3;
    case RIK_PERIPHERAL_GROUP: return 4;
    case RIK_PERIPHERAL: return 5;
    default: return 0;
    }
}

} // namespace

// Runs the menu to its end before returning. A chosen action calls its function while exec is
// still running, so the menu can be deleted right after. CRegisterSelectionDialog uses it too.
void ExecSelectAllMenu(QWidget* dialog, const QPoint& globalPos, const std::function<void()>& selectAll,
                       const std::function<void()>& unselectAll)
{
    auto* menu = new QMenu(dialog);
    QObject::connect(menu->addAction(QStringLiteral("&Select All")), &QAction::triggered, dialog, selectAll);
    QObject::connect(menu->addAction(QStringLiteral("&Unselect All")), &QAction::triggered, dialog, unselectAll);
    menu->exec(globalPos);
    delete menu;
}

CRegisterFilterDialog::CRegisterFilterDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("RegisterFilterDialog"));
    resize(314, 364);
    setWindowTitle(QStringLiteral("Display Registers"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    label = new QLabel(QStringLiteral("Select registers to display:"), this);
    label->setObjectName(QStringLiteral("label"));
    grid->addWidget(label, 0, 0);
    listWidget = new QListWidget(this);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Wrapping with a top-to-bottom flow sets the rows in columns, which are laid out anew when
    // the dialog is resized.
    listWidget->setWrapping(true);
    listWidget->setResizeMode(QListView::Adjust);
    listWidget->setFlow(QListView::TopToBottom);
    grid->addWidget(listWidget, 1, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0, 1, 2);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttonBox, 3, 1);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CRegisterFilterDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CRegisterFilterDialog::reject);
    LinkWidgetActions(this);
    InitDialogStyle(this);
    // Only a starting size; SetProxyModel replaces it with one measured from the texts.
    listWidget->setGridSize(QSize(70, 15));
    connect(listWidget, &QListWidget::itemChanged, this, &CRegisterFilterDialog::OnItemChanged);
}

// ---------------------------------------------------------------- Filling

void CRegisterFilterDialog::SetProxyModel(CRegisterProxyModel* model)
{
    proxy = model;
    listWidget->clear();
    rowOfItem.clear();
    if (!proxy || !proxy->sourceModel())
        return;
    int counter = 0;
    {
        // A new item belongs to the list before its text and mark are set, so each of those calls
        // would otherwise reach OnItemChanged with the map half built.
        SuppressItemChanged suppress;
        FillList(QModelIndex(), &counter);
        listWidget->setGridSize(GetGridSize());
    }
    const QStringList filtered = proxy->GetFilteredItems();
    for (auto it = rowOfItem.cbegin(); it != rowOfItem.cend(); ++it) {
        // The filter holds only the topmost hidden names, so the mark has to be carried to the
        // rows below. Only list items change here, not the map being walked.
        if (filtered.contains(it.key().data(KeyTextRole).toString()))
            SetCheckStateRecursive(it.key(), Qt::Unchecked);
    }
    UpdateParentCheckStates(QModelIndex());
}

// The counter must equal the list row of the next item, so it advances for separators as well as
// for item rows. For a root with groups G1 (holding P1) and G2 (empty), then a lone P2, the rows
// are 0 root, 1 line, 2 G1, 3 P1, 4 line, 5 G2, 6 line, 7 P2.
void CRegisterFilterDialog::FillList(const QModelIndex& parent, int* counter)
{
    const QAbstractItemModel* source = proxy->sourceModel();
    const int level = parent.isValid() ? FilterLevelOf(parent.data(ItemKindRole).toUInt()) : 0;
    if (level == 4) {
        AddSeparatorRow();
        ++*counter;
    }
    if (level != 0) {
        AddItemRow(parent, level);
        rowOfItem.insert(parent, (*counter)++);
    }
    // CPU groups and peripherals end the walk, so the registers in them get no row. Items of level
    // 0, such as the CPU root, get no row either but are walked through.
    if (parent.isValid() && level != 0 && level != 3 && level != 4)
        return;
    int previousLevel = 0;
    for (int row = 0; row < source->rowCount(parent); ++row) {
        const QModelIndex child = source->index(row, 0, parent);
        const int childLevel = FilterLevelOf(child.data(ItemKindRole).toUInt());
        // Sets off the peripherals that stand directly under the root from the last group before
        // them.
        if (level == 3 && previousLevel == 4 && childLevel == 5) {
            AddSeparatorRow();
            ++*counter;
        }
        FillList(child, counter);
        previousLevel = childLevel;
    }
}

void CRegisterFilterDialog::AddItemRow(const QModelIndex& index, int level)
{
    auto* item = new QListWidgetItem(listWidget);
    item->setText(index.data(Qt::DisplayRole).toString());
    item->setIcon(index.data(Qt::DecorationRole).value<QIcon>());
    item->setData(KeyTextRole, index.data(KeyTextRole));
    // Holds the list level from FilterLevelOf, not the item kind the source model has under this
    // role.
    item->setData(ItemKindRole, level);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Checked);
}

void CRegisterFilterDialog::AddSeparatorRow()
{
    auto* item = new QListWidgetItem(listWidget);
    // Without the checkable flag the row is passed over by SetAllRows and OnItemChanged.
    item->setFlags(Qt::NoItemFlags);
    item->setData(ItemKindRole, 1);
    auto* line = new QFrame(listWidget);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    listWidget->setItemWidget(item, line);
}

// The cell takes the size of the widest text plus a fixed margin: 120 by 14 gives 176 by 18. An
// unset QSize is -1 by -1, so the first row is always taken, and an empty list gives 55 by 3.
QSize CRegisterFilterDialog::GetGridSize() const
{
    const QFontMetrics metrics(listWidget->font());
    QSize cell;
    for (int row = 0; row < listWidget->count(); ++row) {
        const QRect r = metrics.boundingRect(listWidget->item(row)->text());
        if (r.width() >= cell.width())
            cell = r.size();
    }
    return {cell.width() + 56, cell.height() + 4};
}

// ---------------------------------------------------------------- Marks

QListWidgetItem* CRegisterFilterDialog::RowOf(const QModelIndex& index) const
{
    // Null means the item has no row, as for registers and the CPU root; callers rely on this to
    // skip them.
    const auto it = rowOfItem.constFind(index);
    return it == rowOfItem.cend() ? nullptr : listWidget->item(*it);
}

void CRegisterFilterDialog::SetRowCheckState(const QModelIndex& index, Qt::CheckState state)
{
    QListWidgetItem* row = RowOf(index);
    if (!row || !(row->flags() & Qt::ItemIsUserCheckable))
        return;
    // Keeps OnItemChanged from starting a new walk for each mark set by the walks below.
    SuppressItemChanged suppress;
    row->setCheckState(state);
}

// Goes through the whole source subtree; items without a row are visited but change nothing.
void CRegisterFilterDialog::SetCheckStateRecursive(const QModelIndex& index, Qt::CheckState state)
{
    SetRowCheckState(index, state);
    const QAbstractItemModel* source = proxy->sourceModel();
    for (int row = 0; row < source->rowCount(index); ++row)
        SetCheckStateRecursive(source->index(row, 0, index), state);
}

// Works from the bottom up. A row with no listed children keeps its own mark; otherwise the first
// listed child's mark replaces it, and any later difference makes it partial. Checked, checked,
// unchecked gives partial, and it stays partial whatever follows.
Qt::CheckState CRegisterFilterDialog::UpdateParentCheckStates(const QModelIndex& index)
{
    const QListWidgetItem* own = index.isValid() ? RowOf(index) : nullptr;
    Qt::CheckState result = own ? own->checkState() : Qt::Checked;
    const QAbstractItemModel* source = proxy->sourceModel();
    int listed = 0;
    for (int row = 0; row < source->rowCount(index); ++row) {
        // Items without a row (the CPU root) keep the marks below them.
        const QModelIndex child = source->index(row, 0, index);
        if (!RowOf(child))
            continue;
        const Qt::CheckState state = UpdateParentCheckStates(child);
        if (listed++ == 0)
            result = state;
        else if (result != state)
            result = Qt::PartiallyChecked;
    }
    if (index.isValid())
        SetRowCheckState(index, result);
    return result;
}

void CRegisterFilterDialog::OnItemChanged(QListWidgetItem* item)
{
    if (suppressItemChanged || !item || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    // A partial mark counts as checked, so what is carried down is always one of the two full
    // states.
    const Qt::CheckState state = item->checkState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
    // The map leads from index to row, so finding the index of a clicked item takes a search
    // through it.
    for (auto it = rowOfItem.cbegin(); it != rowOfItem.cend(); ++it) {
        if (listWidget->item(*it) == item) {
            SetCheckStateRecursive(it.key(), state);
            break;
        }
    }
    // Must follow the walk down, as the parents' marks are worked out from the rows below them.
    UpdateParentCheckStates(QModelIndex());
}

// All checkable rows get the same full state, so parents already agree with their children and
// need no update.
void CRegisterFilterDialog::SetAllRows(Qt::CheckState state)
{
    SuppressItemChanged suppress;
    for (int row = 0; row < listWidget->count(); ++row) {
        QListWidgetItem* item = listWidget->item(row);
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setCheckState(state);
    }
}

void CRegisterFilterDialog::OnActionSelectAllTriggered()
{
    SetAllRows(Qt::Checked);
}

void CRegisterFilterDialog::OnActionUnselectAllTriggered()
{
    SetAllRows(Qt::Unchecked);
}

void CRegisterFilterDialog::contextMenuEvent(QContextMenuEvent* event)
{
    ExecSelectAllMenu(this, event->globalPos(), [this] { OnActionSelectAllTriggered(); },
                      [this] { OnActionUnselectAllTriggered(); });
}

// ---------------------------------------------------------------- Accepting

void CRegisterFilterDialog::CollectFilteredItems(const QModelIndex& parent, QStringList& names) const
{
    const QListWidgetItem* row = parent.isValid() ? RowOf(parent) : nullptr;
    if (row && row->checkState() == Qt::Unchecked) {
        names << parent.data(KeyTextRole).toString();
        return;
    }
    if (row && row->checkState() == Qt::Checked)
        return;
    const QAbstractItemModel* source = proxy->sourceModel();
    for (int r = 0; r < source->rowCount(parent); ++r)
        CollectFilteredItems(source->index(r, 0, parent), names);
}

void CRegisterFilterDialog::accept()
{
    if (proxy) {
        QStringList names;
        CollectFilteredItems(QModelIndex(), names);
        // Resets the proxy but not its source model, on whose indexes the names were collected.
        // With everything checked the list is empty, which the proxy takes as no filter.
        proxy->SetFilteredItems(names);
    }
    CDialog::accept();
}
