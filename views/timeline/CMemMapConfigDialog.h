#pragma once
// The table of named memory regions (name, start, size) that a snapshot
// stores, with Save to Project, OK and Cancel. It keeps the region list
// between showings; Cancel, Escape and the close box bring back the list of
// the last showing. This is the part of the memory-map dialog the snapshot
// dialog needs: adding, editing by hand, importing and writing regions into
// the project are not here yet.
#include "foundation/CAddrRange.h"
#include "ui/CDialog.h"

#include <QStringList>

class QDialogButtonBox;
class QTableWidget;

class CMemMapConfigDialog : public CDialog {
    Q_OBJECT
public:
    // The standard button that closed the dialog last; -1 before the first.
    enum : int { EXIT_SAVE_TO_PROJECT = 2048, EXIT_OK = 1024, EXIT_CANCEL = 0x400000 };

    explicit CMemMapConfigDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    QAddrRanges GetRegions() const { return m_regions; }
    QStringList GetRegionNames() const { return m_names; }
    // A size of 0 or one that runs past the end of the address space is
    // stored as 0 (an empty row).
    void AddRegion(const QString& name, U64 start, U64 size);
    void RemoveAllRegions();
    // FLASH<n> (auto) for each flash area of the device, then RAM<n> (auto)
    // for each RAM area.
    void AddDeviceRegions();
    // The open program's loaded sections, merged where they touch, as
    // Region<n> (ELF).
    void AddElfRegions();
    int GetExitButton() const { return m_exitButton; }
    // Runs the dialog modally; the lists as they are now come back on
    // Cancel.
    int Run();

    QTableWidget* table = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void reject() override;
    void OnButtonSaveToProjectClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();

private:
    void UpdateTable();

    QAddrRanges m_regions;
    QStringList m_names;
    QAddrRanges m_savedRegions;
    QStringList m_savedNames;
    int m_exitButton = -1;
};
