#pragma once
// The "Edit Memory Regions" dialog: a table of named memory regions (name,
// base address, size) that the user edits in place, adds to, removes from,
// fills with default regions or imports from a memory map file. It only
// keeps the list; its user decides what the list means (the memory usage
// window's segments, the snapshot's regions). Every showing keeps a copy of
// the list, which Cancel, Escape and the close box bring back.
#include "foundation/CAddrRange.h"
#include "ui/CDialog.h"

#include <QStringList>

class QAction;
class QDialogButtonBox;
class QFrame;
class QPushButton;
class QTableWidget;
struct XML_ELEMENT;

class CMemMapConfigDialog : public CDialog {
    Q_OBJECT
public:
    // The button that closed the dialog at its last showing; -1 before.
    enum : int { EXIT_SAVE_TO_PROJECT = 2048, EXIT_OK = 1024, EXIT_CANCEL = 0x400000 };

    explicit CMemMapConfigDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CMemMapConfigDialog() override;

    QAddrRanges GetRegions() const { return m_regions; }
    QStringList GetRegionNames() const { return m_names; }
    // A size of 0 or one that runs past the end of the address space is
    // stored as 0 (an empty row).
    void AddRegion(const QString& name, U64 start, U64 size);
    void RemoveRegion(int row);
    void RemoveAllRegions();
    // With a main window as parent the memory map's segments; otherwise the
    // device's memory areas and the program's sections.
    void LoadDefaultRegions();
    void AddMemoryMapRegions();
    // FLASH<n> (auto) for each flash area of the device, then RAM<n> (auto)
    // for each RAM area.
    void AddDeviceRegions();
    // The open program's loaded sections, merged where they touch, as
    // Region<n> (ELF).
    void AddElfRegions();
    // Replaces the project's memory segment commands with the regions.
    bool SaveToProject();
    // Adds the segments of a memory map file; the count added, or -1 when
    // an element was refused.
    int ImportTessavoMemoryMap(const QString& path);
    int GetExitButton() const { return m_exitButton; }
    QString GetLastDirectory() const { return m_lastDirectory; }
    // Runs the dialog modally; the lists as they are now come back on
    // Cancel.
    int Run();

    // The form.
    QAction* actionAdd = nullptr;
    QAction* actionRemove = nullptr;
    QAction* actionRemoveAll = nullptr;
    QAction* actionImport = nullptr;
    QAction* actionLoadDefault = nullptr;
    QFrame* frame = nullptr;
    QTableWidget* tableWidget = nullptr;
    QFrame* frameToolButtons = nullptr;
    QPushButton* buttonAdd = nullptr;
    QPushButton* buttonRemove = nullptr;
    QPushButton* buttonRemoveAll = nullptr;
    QPushButton* buttonImport = nullptr;
    QPushButton* buttonLoadDefault = nullptr;
    QFrame* line = nullptr;
    QFrame* frameButtons = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void reject() override;
    void OnButtonSaveToProjectClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnTableCellEditingDone(int row, int column);
    void OnContextMenuRequested(QPoint pos);
    void OnActionTriggered();
    void OnActionButtonPressed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void InitTable();
    void InitButtons();
    void UpdateTable();
    void AddRegionFromDialog();
    QString AskImportFileName();
    int ParseMemorySegment(const XML_ELEMENT* element);
    void PrepareShowing();
    void LoadState();
    void SaveState();

    QAddrRanges m_regions;
    QStringList m_names;
    QAddrRanges m_savedRegions;
    QStringList m_savedNames;
    bool m_refill = true;
    QString m_lastDirectory;
    int m_exitButton = -1;
};
