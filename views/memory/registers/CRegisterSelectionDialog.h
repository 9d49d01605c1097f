#pragma once
// "Select Registers": the register tree of the first register window, the
// same model, switched into its selection mode so that the check column
// marks registers as selected instead of polled. The snapshot dialog keeps
// one, stores the selection by full names and takes the register numbers
// and address ranges of what is selected.
#include "foundation/CAddrRange.h"
#include "foundation/Types.h"
#include "ui/CDialog.h"

#include <QList>
#include <QModelIndex>
#include <QStringList>

#include <functional>

class CFilterHeaderView;
class CRegistersDataModel;
class CTreeView;
struct CRegister;
class QDialogButtonBox;

class CRegisterSelectionDialog : public CDialog {
    Q_OBJECT
public:
    enum : int { EXIT_SAVE_TO_PROJECT = 2048, EXIT_OK = 1024, EXIT_CANCEL = 0x400000 };

    explicit CRegisterSelectionDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CRegisterSelectionDialog() override;

    // Selects the items with these full names (and all registers below
    // them); names that match nothing are dropped.
    void SetSelection(const QStringList& names);
    // Every core register of the CPU groups.
    void ResetSelection();
    void UnselectAll();
    // The full names of the topmost fully selected items, in tree order.
    QStringList GetSelectedNames();
    // Register numbers of the selected registers of CPU groups.
    QList<U32> GetSelectedRegisters();
    // The selected memory-mapped registers, in tree order, unmerged.
    QAddrRanges GetSelectedAddresses();
    int GetExitButton() const { return exitButton; }
    int Run();
    // The model while it reads a new tree, which drops the marks set
    // before it is shown (RegisterFilesLoaded); null otherwise.
    CRegistersDataModel* ModelBeingRead();

    // The current row of the live dialog across all columns; an invalid
    // value elsewhere or without a dialog.
    static QVariant GetRowColor(const QModelIndex& index, bool background);

    CFilterHeaderView* filterHeader = nullptr;
    CTreeView* treeView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnButtonSaveToProjectClicked();
    void OnButtonCancelClicked();
    void OnButtonOkClicked();
    void OnActionSelectAllTriggered();
    void OnActionUnselectAllTriggered();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The first register window's model, attached to the view; null while
    // there is no register window.
    CRegistersDataModel* Model();
    void SetTopLevelCheckState(Qt::CheckState state);
    void SelectNamedItems(const QModelIndex& parent, QStringList& names, int depth);
    void SelectCpuRegisters(const QModelIndex& parent, int depth);
    // Every register below the parent, in tree order; registers are not
    // descended into.
    void VisitRegisters(const QModelIndex& parent, int depth,
                        const std::function<void(const QModelIndex&, const CRegister*)>& visit);
    void CollectSelectedNames(const QModelIndex& parent, QStringList& names, int depth);
    void CollectSelectedRegisters(const QModelIndex& parent, QList<U32>& numbers, int depth);
    void CollectSelectedAddresses(const QModelIndex& parent, QAddrRanges& ranges, int depth);
    void FreezeRegisterWindow(bool frozen);

    QStringList savedSelection;
    int exitButton = -1;
};
