/*
 * Lets the user check core registers in a tree with one group and hands the checked ones back as
 * names or as register indexes. ReadRegisters builds the tree from what the core reports at that
 * moment. Run notes the checked names before showing the dialog, and reject puts them back. The
 * two accepting buttons keep the new marks and record which of them was pressed, for the caller to
 * read afterwards.
 */
#include "views/timeline/CRegisterSelectionDialog.h"

#include "symbols/LocRegisterNames.h"
#include "target/CoreModule.h"
#include "ui/WidgetHelpers.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kRegisterIndexRole = Qt::UserRole + 1;

} // namespace

CRegisterSelectionDialog::CRegisterSelectionDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("RegisterSelectionDialog"));
    setWindowTitle(QStringLiteral("Select Registers"));
    resize(300, 400);
    auto* layout = new QVBoxLayout(this);
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("treeWidget"));
    tree->setHeaderLabels({QStringLiteral("Register")});
    layout->addWidget(tree);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->button(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    layout->addWidget(buttonBox);
    InitDialogStyle(this);
    connect(buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &CRegisterSelectionDialog::OnButtonSaveToProjectClicked);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CRegisterSelectionDialog::OnButtonOkClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CRegisterSelectionDialog::OnButtonCancelClicked);
    ReadRegisters();
}

QTreeWidgetItem* CRegisterSelectionDialog::CpuGroup() const
{
    return tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
}

void CRegisterSelectionDialog::ReadRegisters()
{
    tree->clear();
    auto* group = new QTreeWidgetItem(tree, {QStringLiteral("CPU")});
    // With automatic tristate the group's mark follows its children, and checking the group checks
    // them all, so no code here has to keep the two in step.
    group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    group->setCheckState(0, Qt::Unchecked);
    // Before the core is initialized the group stays empty; ResetSelection can read the list again
    // later.
    const U32 count = Core::IsInitialized() ? Core::GetStaticInfo().RegCount : 0;
    for (U32 i = 0; i < count; ++i) {
        const QStringList names = ProbeRegisterNames(Core::GetProbeRegIndex(i));
        if (names.isEmpty())
            continue;
        auto* item = new QTreeWidgetItem(group, {names.first()});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Registers without a name are skipped, so the position in the tree is not the register's
        // index: if only register 2 has none, register 3 sits at position 2 and carries 3 here.
        item->setData(0, kRegisterIndexRole, i);
        item->setCheckState(0, Qt::Unchecked);
    }
    group->setExpanded(true);
}

QStringList CRegisterSelectionDialog::GetSelectedNames() const
{
    QStringList names;
    QTreeWidgetItem* group = CpuGroup();
    if (!group)
        return names;
    if (group->childCount() > 0 && group->checkState(0) == Qt::Checked)
        return {group->text(0)};
    for (int i = 0; i < group->childCount(); ++i) {
        if (group->child(i)->checkState(0) == Qt::Checked)
            names.append(group->child(i)->text(0));
    }
    return names;
}

// Unlike GetSelectedNames, this lists each checked register even when the whole group is checked.
QList<U32> CRegisterSelectionDialog::GetSelectedRegisters() const
{
    QList<U32> indexes;
    if (QTreeWidgetItem* group = CpuGroup()) {
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->checkState(0) == Qt::Checked)
                indexes.append(group->child(i)->data(0, kRegisterIndexRole).toUInt());
        }
    }
    return indexes;
}

// Only adds marks, so a caller that wants exactly these names has to call UnselectAll first. The
// group's name stands for all its registers, matching what GetSelectedNames returns for a full
// group.
void CRegisterSelectionDialog::SetSelection(const QStringList& names)
{
    QTreeWidgetItem* group = CpuGroup();
    if (!group)
        return;
    if (names.contains(group->text(0))) {
        for (int i = 0; i < group->childCount(); ++i)
            group->child(i)->setCheckState(0, Qt::Checked);
        return;
    }
    for (int i = 0; i < group->childCount(); ++i) {
        if (names.contains(group->child(i)->text(0)))
            group->child(i)->setCheckState(0, Qt::Checked);
    }
}

void CRegisterSelectionDialog::ResetSelection()
{
    // Rebuilding deletes the old tree items, so pointers to them must not be kept across this
    // call.
    ReadRegisters();
    if (QTreeWidgetItem* group = CpuGroup()) {
        for (int i = 0; i < group->childCount(); ++i)
            group->child(i)->setCheckState(0, Qt::Checked);
    }
}

void CRegisterSelectionDialog::UnselectAll()
{
    if (QTreeWidgetItem* group = CpuGroup()) {
        for (int i = 0; i < group->childCount(); ++i)
            group->child(i)->setCheckState(0, Qt::Unchecked);
    }
}

int CRegisterSelectionDialog::Run()
{
    m_savedSelection = GetSelectedNames();
    return RunModal();
}

// The marks are restored from names rather than item pointers, so this also works if the tree was
// rebuilt since Run.
void CRegisterSelectionDialog::reject()
{
    UnselectAll();
    SetSelection(m_savedSelection);
    CDialog::reject();
}

void CRegisterSelectionDialog::OnButtonSaveToProjectClicked()
{
    // Set before accept, so that code reacting to the closing already sees the right button.
    m_exitButton = EXIT_SAVE_TO_PROJECT;
    accept();
}

void CRegisterSelectionDialog::OnButtonOkClicked()
{
    m_exitButton = EXIT_OK;
    accept();
}

void CRegisterSelectionDialog::OnButtonCancelClicked()
{
    m_exitButton = EXIT_CANCEL;
    reject();
}
