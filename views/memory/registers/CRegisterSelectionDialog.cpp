/*
 * Lets the user mark registers in the register window's own model and gives the marks back as
 * names, register numbers or address ranges. The dialog has no model of its own: Model() finds
 * that of the first register window on each use and attaches it to the tree view. While the dialog
 * is shown, the model's check marks mean "selected" and the register window is not repainted;
 * hiding the dialog undoes both. The marks are changed in the model at once, so cancelling has to
 * put back the names saved when the dialog was opened. The tree walks share a depth limit and
 * mostly run inside a scope that turns selection mode on.
 */
#include "views/memory/registers/CRegisterSelectionDialog.h"

#include "commands/ActionRegistry.h"
#include "ui/AppColors.h"
#include "ui/CFilterHeaderView.h"
#include "ui/CTreeView.h"
#include "ui/ItemDataRoles.h"
#include "ui/WidgetHelpers.h"
#include "views/memory/registers/CRegisterFilterDialog.h"
#include "symbols/registers/CRegisterTree.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Bounds the recursion of the tree walks. The tests use "greater than", so depths 0 to 100 are
// walked and anything deeper is left out without notice.
constexpr int kMaxSelectionDepth = 100;

// The tree view of the live dialog; the row colours read it.
CTreeView* selectionDialogView = nullptr;

// Check marks set and read while the walk runs mean "selected".
class SelectionModeScope {
public:
    explicit SelectionModeScope(CRegistersDataModel* model) : m_model(model)
    {
        if (m_model)
            m_model->selectionMode = true;
    }
    // Turns the mode off even if it was on before the scope began. Code that needs it afterwards
    // must set it again, as showEvent does.
    ~SelectionModeScope()
    {
        if (m_model)
            m_model->selectionMode = false;
    }

private:
    CRegistersDataModel* m_model;
};

// Takes a null item, so a register's parent can be passed without a test. It looks only at the
// direct parent.
bool IsCpuRegisterGroup(const CRegItem* item)
{
    return item && (item->kind == RIK_CPU_GROUP || item->kind == RIK_REG_GROUP);
}

} // namespace

CRegisterSelectionDialog::CRegisterSelectionDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("RegisterSelectionDialog"));
    resize(693, 623);
    setWindowTitle(QStringLiteral("Select Registers"));
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setContentsMargins(8, 8, 8, 8);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* inner = new QVBoxLayout(frame);
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    filterHeader = new CFilterHeaderView(frame);
    filterHeader->setObjectName(QStringLiteral("filterHeader"));
    filterHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    filterHeader->setFocusPolicy(Qt::StrongFocus);
    inner->addWidget(filterHeader);
    outer->addWidget(frame);
    outer->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
    buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(buttonBox);
    LinkWidgetActions(this);
    InitDialogStyle(this);

    // The view has to exist before Model() is called, because Model() compares and sets the view's
    // model.
    treeView = new CTreeView(filterHeader, false);
    treeView->setObjectName(QStringLiteral("treeView"));
    filterHeader->SetView(treeView);
    treeView->setSortingEnabled(false);
    treeView->header()->setObjectName(objectName());
    Model();
    filterHeader->shown = false;
    filterHeader->OnDataModelReset();
    filterHeader->setFocusProxy(treeView->viewport());

    buttonBox->clear();
    QPushButton* save = buttonBox->addButton(QDialogButtonBox::Save);
    QPushButton* ok = buttonBox->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttonBox->addButton(QDialogButtonBox::Cancel);
    save->setText(QStringLiteral("  Save to Project  "));
    // Each button has its own handler instead of the box's accepted signal, since Save and Ok both
    // accept and differ only in the exitButton they leave for the caller.
    connect(ok, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonCancelClicked);
    connect(save, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonSaveToProjectClicked);
    selectionDialogView = treeView;
}

CRegisterSelectionDialog::~CRegisterSelectionDialog()
{
    // A dialog made later has taken the pointer over, and its row colours must go on working when
    // this one is destroyed.
    if (selectionDialogView == treeView)
        selectionDialogView = nullptr;
}

// Looks the model up anew each time, as the register window may have gone or come since the last
// call. The result is null without a window or model, and the view is then detached as well.
CRegistersDataModel* CRegisterSelectionDialog::Model()
{
    CRegisterWindow* window = CRegisterWindow::First();
    CRegistersDataModel* model = window ? window->GetRegisterModel() : nullptr;
    if (treeView->model() != model) {
        // QTreeView makes a new selection model in setModel and leaves the old one to the caller,
        // so it is deleted here.
        QItemSelectionModel* old = treeView->selectionModel();
        treeView->setModel(model);
        if (old && old != treeView->selectionModel())
            delete old;
        if (model) {
            treeView->header()->setSectionHidden(CRegistersDataModel::COL_VALUE, true);
            treeView->header()->setSectionHidden(CRegistersDataModel::COL_AUTO, false);
            // Brings the check mark column to the front. Without the test, attaching a model again
            // could swap the columns back.
            if (treeView->header()->visualIndex(CRegistersDataModel::COL_AUTO) != 0)
                treeView->header()->swapSections(CRegistersDataModel::COL_NAME, CRegistersDataModel::COL_AUTO);
            treeView->setCurrentIndex(treeView->indexAt(QPoint(0, 0)));
        }
    }
    return model;
}

// Gives the model only while it is loading; null means either no model or one that is not being
// read.
CRegistersDataModel* CRegisterSelectionDialog::ModelBeingRead()
{
    CRegistersDataModel* model = Model();
    return model && model->IsLoading() ? model : nullptr;
}

// ---------------------------------------------------------------- Showing

void CRegisterSelectionDialog::FreezeRegisterWindow(bool frozen)
{
    CRegisterWindow* window = CRegisterWindow::First();
    if (window && window->GetView())
        window->GetView()->setUpdatesEnabled(!frozen);
}

void CRegisterSelectionDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    CRegistersDataModel* model = Model();
    FreezeRegisterWindow(true);
    if (model) {
        model->colorFunction = &CRegisterSelectionDialog::GetRowColor;
        model->selectionMode = true;
    }
    CenterWidgetOnParent(this);
    treeView->ExpandTopLevel();
    const int width = treeView->viewport()->width();
    // The shares add up to the whole width: 600 pixels give 60, 180, 120 and 240. The value column
    // is hidden and gets none.
    treeView->setColumnWidth(CRegistersDataModel::COL_AUTO, int(0.1 * width));
    treeView->setColumnWidth(CRegistersDataModel::COL_NAME, int(0.3 * width));
    treeView->setColumnWidth(CRegistersDataModel::COL_ADDRESS, int(0.2 * width));
    treeView->setColumnWidth(CRegistersDataModel::COL_DESCRIPTION, int(0.4 * width));
    savedSelection = GetSelectedNames();
    // Needed a second time because the scope in GetSelectedNames has just turned the mode off, and
    // the view must show selection marks while the dialog is open.
    if (model)
        model->selectionMode = true;
}

void CRegisterSelectionDialog::hideEvent(QHideEvent* event)
{
    if (CRegistersDataModel* model = Model()) {
        // Another colour function set in the meantime is left in place.
        if (model->colorFunction == &CRegisterSelectionDialog::GetRowColor)
            model->colorFunction = nullptr;
        model->selectionMode = false;
    }
    FreezeRegisterWindow(false);
    CDialog::hideEvent(event);
}

int CRegisterSelectionDialog::Run()
{
    // Records what reject puts back. showEvent records it once more when the dialog appears.
    savedSelection = GetSelectedNames();
    return RunModal();
}

// The model calls this through a plain function pointer, so it finds the view through the file's
// pointer and gives an empty value when no dialog is alive. Row and parent are compared but not
// the column, so the whole current row is highlighted.
QVariant CRegisterSelectionDialog::GetRowColor(const QModelIndex& index, bool background)
{
    if (!selectionDialogView)
        return {};
    const QModelIndex current = selectionDialogView->currentIndex();
    const bool focused = selectionDialogView->hasFocus();
    if (current.isValid() && current.row() == index.row() && current.parent() == index.parent())
        return background ? GetHighlightColor(focused) : GetHighlightedTextColor(focused);
    return background ? GetBaseColor() : GetTextColor(true);
}

// ---------------------------------------------------------------- Buttons

void CRegisterSelectionDialog::OnButtonSaveToProjectClicked()
{
    exitButton = EXIT_SAVE_TO_PROJECT;
    accept();
}

void CRegisterSelectionDialog::OnButtonOkClicked()
{
    exitButton = EXIT_OK;
    accept();
}

void CRegisterSelectionDialog::OnButtonCancelClicked()
{
    exitButton = EXIT_CANCEL;
    reject();
}

// Everything is unchecked first because SetSelection only adds marks. The work is done here and
// not in the Cancel handler, so any other way into reject restores the selection too.
void CRegisterSelectionDialog::reject()
{
    UnselectAll();
    SetSelection(savedSelection);
    CDialog::reject();
}

void CRegisterSelectionDialog::contextMenuEvent(QContextMenuEvent* event)
{
    ExecSelectAllMenu(this, event->globalPos(), [this] { OnActionSelectAllTriggered(); },
                      [this] { OnActionUnselectAllTriggered(); });
}

// Sets the top rows only; nothing here goes further down, so marks below them depend on the
// model's setData.
void CRegisterSelectionDialog::SetTopLevelCheckState(Qt::CheckState state)
{
    CRegistersDataModel* model = Model();
    if (!model)
        return;
    SelectionModeScope scope(model);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, CRegistersDataModel::COL_AUTO);
        // Entry rows are passed over and keep whatever mark they have.
        if (!model->index(row, 0).data(EntryRowRole).toBool())
            model->setData(index, int(state), Qt::CheckStateRole);
    }
}

void CRegisterSelectionDialog::OnActionSelectAllTriggered()
{
    SetTopLevelCheckState(Qt::Checked);
}

void CRegisterSelectionDialog::OnActionUnselectAllTriggered()
{
    SetTopLevelCheckState(Qt::Unchecked);
}

// ---------------------------------------------------------------- Selection

void CRegisterSelectionDialog::UnselectAll()
{
    SetTopLevelCheckState(Qt::Unchecked);
}

void CRegisterSelectionDialog::SetSelection(const QStringList& names)
{
    CRegistersDataModel* model = Model();
    if (!model)
        return;
    SelectionModeScope scope(model);
    // SelectNamedItems removes each name it finds, so it works on a copy and the caller's list
    // stays whole.
    QStringList rest = names;
    SelectNamedItems(QModelIndex(), rest, 0);
}

// Each name is used up by the first row that carries it, and the walk ends as soon as none are
// left. A matched group is checked as a whole and not entered, which fits the lists of
// GetSelectedNames, where a fully checked group stands for its content. Names that match nothing
// are ignored.
void CRegisterSelectionDialog::SelectNamedItems(const QModelIndex& parent, QStringList& names, int depth)
{
    CRegistersDataModel* model = Model();
    if (depth > kMaxSelectionDepth)
        return;
    for (int row = 0; row < model->rowCount(parent) && !names.isEmpty(); ++row) {
        const QModelIndex item = model->index(row, 0, parent);
        const qsizetype at = names.indexOf(item.data(KeyTextRole).toString());
        if (at >= 0) {
            model->setData(item.siblingAtColumn(CRegistersDataModel::COL_AUTO), int(Qt::Checked), Qt::CheckStateRole);
            names.removeAt(at);
        } else if (!AsRegister(CRegistersDataModel::ItemOf(item))) {
            // Registers are not entered, so what lies below a register cannot be selected by name.
            SelectNamedItems(item, names, depth + 1);
        }
    }
}

// Adds the core registers to the present selection and unchecks nothing. A caller that wants only
// those has to call UnselectAll first.
void CRegisterSelectionDialog::ResetSelection()
{
    CRegistersDataModel* model = Model();
    if (!model)
        return;
    SelectionModeScope scope(model);
    SelectCpuRegisters(QModelIndex(), 0);
}

void CRegisterSelectionDialog::SelectCpuRegisters(const QModelIndex& parent, int depth)
{
    CRegistersDataModel* model = Model();
    VisitRegisters(parent, depth, [model](const QModelIndex& item, const CRegister* reg) {
        // Both tests must hold: the register sits directly in a CPU or register group, and it is a
        // core register.
        if (IsCpuRegisterGroup(reg->parent) && IsCoreRegister(reg))
            model->setData(item.siblingAtColumn(CRegistersDataModel::COL_AUTO), int(Qt::Checked), Qt::CheckStateRole);
    });
}

// Visits registers in tree order, parents before what follows them. A register ends its branch, so
// its own children are not visited, while any other item is entered one level deeper.
void CRegisterSelectionDialog::VisitRegisters(const QModelIndex& parent, int depth,
                                              const std::function<void(const QModelIndex&, const CRegister*)>& visit)
{
    CRegistersDataModel* model = Model();
    if (depth > kMaxSelectionDepth)
        return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex item = model->index(row, 0, parent);
        if (const CRegister* reg = AsRegister(CRegistersDataModel::ItemOf(item)))
            visit(item, reg);
        else
            VisitRegisters(item, depth + 1, visit);
    }
}

QStringList CRegisterSelectionDialog::GetSelectedNames()
{
    QStringList names;
    CRegistersDataModel* model = Model();
    if (!model)
        return names;
    // The check marks read below mean "selected" only in this mode. It is off again when the
    // function returns.
    SelectionModeScope scope(model);
    CollectSelectedNames(QModelIndex(), names, 0);
    return names;
}

// Gives the shortest list that describes the marks: a checked row adds its own name and is not
// entered, a partial one is searched for what is checked below. A group with all three registers
// checked gives one name; with two checked it gives those two.
void CRegisterSelectionDialog::CollectSelectedNames(const QModelIndex& parent, QStringList& names, int depth)
{
    CRegistersDataModel* model = Model();
    if (depth > kMaxSelectionDepth)
        return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex item = model->index(row, 0, parent);
        const QVariant state = item.siblingAtColumn(CRegistersDataModel::COL_AUTO).data(Qt::CheckStateRole);
        // A row without a check mark is skipped together with everything below it.
        if (!state.isValid())
            continue;
        if (state.toInt() == Qt::Checked)
            names << item.data(KeyTextRole).toString();
        else if (state.toInt() == Qt::PartiallyChecked)
            CollectSelectedNames(item, names, depth + 1);
    }
}

// Reads the registers' own selected field and not the check marks, so it needs no selection mode
// scope and can be called after the dialog is hidden. The list is empty without a model.
QList<U32> CRegisterSelectionDialog::GetSelectedRegisters()
{
    QList<U32> numbers;
    if (Model())
        CollectSelectedRegisters(QModelIndex(), numbers, 0);
    return numbers;
}

// Leaves out memory-mapped registers, which have no place in a list of register numbers and are
// reached through GetSelectedAddresses, and registers outside the CPU groups.
void CRegisterSelectionDialog::CollectSelectedRegisters(const QModelIndex& parent, QList<U32>& numbers, int depth)
{
    VisitRegisters(parent, depth, [&numbers](const QModelIndex&, const CRegister* reg) {
        // A register without a number (a system register) gives all ones.
        if (reg->selected && IsCpuRegisterGroup(reg->parent) && !IsMemoryMappedRegister(reg))
            numbers << U32(reg->index);
    });
}

QAddrRanges CRegisterSelectionDialog::GetSelectedAddresses()
{
    QAddrRanges ranges;
    if (Model())
        CollectSelectedAddresses(QModelIndex(), ranges, 0);
    return ranges;
}

// Takes each selected register for which an address range can be found, whatever group it is in.
// Ranges are added in tree order, one per register, and neighbours are not joined here.
void CRegisterSelectionDialog::CollectSelectedAddresses(const QModelIndex& parent, QAddrRanges& ranges, int depth)
{
    VisitRegisters(parent, depth, [&ranges](const QModelIndex&, const CRegister* reg) {
        CAddrRange range;
        // The range is used only when the call reports success, so a register without an address
        // adds nothing.
        if (reg->selected && GetRegisterAddressRange(reg, &range))
            ranges.append(range);
    });
}
