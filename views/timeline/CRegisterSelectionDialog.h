#pragma once
// The check list of registers a snapshot stores, with Save to Project, OK
// and Cancel. It lists the core's registers under one "CPU" group, named as
// the probe names them; Cancel, Escape and the close box bring back the
// marks of the last showing. Memory-mapped registers of register
// description files are not listed yet, so none is ever selected.
#include "foundation/CAddrRange.h"
#include "foundation/Types.h"
#include "ui/CDialog.h"

#include <QList>
#include <QStringList>

class QDialogButtonBox;
class QTreeWidget;
class QTreeWidgetItem;

class CRegisterSelectionDialog : public CDialog {
    Q_OBJECT
public:
    enum : int { EXIT_SAVE_TO_PROJECT = 2048, EXIT_OK = 1024, EXIT_CANCEL = 0x400000 };

    explicit CRegisterSelectionDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The topmost fully checked items: the group's name when all its
    // registers are checked, else the checked registers' names.
    QStringList GetSelectedNames() const;
    QList<U32> GetSelectedRegisters() const;
    QAddrRanges GetSelectedAddresses() const { return {}; }
    // Checks the items with these names; unknown names are dropped.
    void SetSelection(const QStringList& names);
    // Every core register checked (the list is read again from the core).
    void ResetSelection();
    void UnselectAll();
    int GetExitButton() const { return m_exitButton; }
    int Run();

    QTreeWidget* tree = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void reject() override;
    void OnButtonSaveToProjectClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();

private:
    void ReadRegisters();
    QTreeWidgetItem* CpuGroup() const;

    QStringList m_savedSelection;
    int m_exitButton = -1;
};
