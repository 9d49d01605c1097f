#pragma once
// The one dialog through which the user names a debug snapshot file and,
// when saving, chooses what goes into it. In save mode it shows the content
// check boxes and asks before replacing a file; in load mode it hides them
// and shows the information text stored in the chosen file, refusing a file
// that is no snapshot. It also keeps the snapshot's memory-region and
// register selection (two sub-dialogs), writes it to the project's user file
// and collects the warnings of a snapshot load. The path and the content
// choice of the last run come back at the next start through the settings.
// User-interface thread only.
#include "foundation/CAddrRange.h"
#include "foundation/Types.h"
#include "ui/CDialog.h"
#include "views/timeline/ProgramSnapshotHost.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <optional>

class CMemMapConfigDialog;
class CRegisterSelectionDialog;
class CWarningsDialog;
class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class CSnapshotDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QFrame* frameSaveSnapshot = nullptr;
        QFrame* frame = nullptr;
        QCheckBox* checkBoxSelectAll = nullptr;
        QGroupBox* groupBoxTargetState = nullptr;
        QCheckBox* checkBoxRAM = nullptr;
        QPushButton* buttonSelectMem = nullptr;
        QCheckBox* checkBoxRegs = nullptr;
        QPushButton* buttonSelectRegs = nullptr;
        QGroupBox* groupBoxSessionData = nullptr;
        QCheckBox* checkBoxTrace = nullptr;
        QCheckBox* checkBoxKVB = nullptr;
        QCheckBox* checkBoxPowerTrace = nullptr;
        QCheckBox* checkBoxTerminal = nullptr;
        QCheckBox* checkBoxConsole = nullptr;
        QGroupBox* groupBoxFile = nullptr;
        QFrame* frameFile = nullptr;
        QLineEdit* editBoxFile = nullptr;
        QToolButton* buttonSelectFile = nullptr;
        QGroupBox* groupBoxSnapshotInfo = nullptr;
        QFrame* frameSnapshot = nullptr;
        QLabel* label = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    // The one dialog, made on first use with the main window as parent.
    static CSnapshotDialog* Instance();
    // The dialog when it has been made, else null.
    static CSnapshotDialog* Existing();

    ~CSnapshotDialog() override;

    // The commands' protocol: the mode's frames and titles, the path check,
    // the application font, then the dialog runs modally. 1 accepted.
    int RunInMode(bool saveMode);
    void SetSaveMode(bool saveMode) { m_saveMode = saveMode; }
    bool IsSaveMode() const { return m_saveMode; }

    QString GetFilePath() const;
    // A set bit leaves a kind of content out (the seven boxes, bit 0 first).
    U32 GetExcludeFlags() const;
    void SetExcludeFlags(U32 flags);
    QAddrRanges GetMemoryRegions() const;
    QList<U32> GetSelectedRegisters() const;
    QAddrRanges GetSelectedRegisterAddresses() const;
    // Whether the registers to store were chosen: in the register dialog
    // (confirmed) or by the project's user file.
    bool IsRegisterSelectionChosen() const { return m_registersChosen || !m_registerLines.isEmpty(); }

    // A project was opened: the regions become the device's areas and the
    // program's sections, the registers the core registers.
    void OnProjectOpened();
    // Shows the collected load warnings, if any, naming the file (the
    // dialog's path when none is given).
    void ShowLoadWarnings(const QString& path = QString());
    // Runs the warnings dialog with the title and text when it holds any.
    // Without "Edit Project File" for a refused load.
    void ShowWarnings(const QString& title, const QString& text, bool refused = false);
    void AddLoadWarning(const QString& text);

    // The selection lines of the project's user file.
    void ConfigureUser(CUserFile file) override;
    QString GetUserConfigStr(CUserFile file) override;

    // <project name without its last extension>_<YYMMDD>.tqsnap.
    static QString DefaultFileName(const QString& projectPath, const QDate& date);

    Ui ui;
    // A child of the main window, which may delete it first.
    QPointer<CWarningsDialog> warningsDialog;
    CMemMapConfigDialog* memoryRegionDialog = nullptr;
    CRegisterSelectionDialog* registerDialog = nullptr;

public slots:
    // Checks the path again and updates the info label and OK; whether OK
    // is enabled.
    bool OnFilePathInputChanged();
    void OnCheckboxSelectAllToggled();
    void OnButtonSelectFileClicked();
    void OnButtonSelectRegionsClicked();
    void OnButtonSelectRegsClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void UpdateCheckboxSelectAll();

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit CSnapshotDialog(QWidget* parent);
    void SetupForm();
    QList<QCheckBox*> ContentCheckBoxes() const;
    QString InitialFilePath() const;

    QStringList m_memoryRegionLines;
    // The user-file lines of the region dialog's list as it stands.
    QStringList MemoryRegionLines() const;
    QStringList m_registerLines;
    // The register selection a project open asks for (empty: the core
    // registers), set once the register tree being read is shown.
    std::optional<QStringList> m_selectionToApply;
    void ApplyRegisterSelection();
    QString m_defaultPath;
    bool m_snapshotFileValid = false;
    bool m_selectAllSync = false;
    bool m_saveMode = false;
    bool m_registersChosen = false;
    int m_selectAllState = 0; // Qt::CheckState
};

// Whether a snapshot can be written there: the file exists or can be
// created (a file made to try it is removed again).
bool IsSnapshotPathUsable(const QString& path);

// The dialog's lines of the project's user file (none without a dialog), and
// reading them back (the dialog made on first use); the main window writes
// and reads them through its view services.
QString SnapshotDialogUserConfig(const CUserFile& file);
void ConfigureSnapshotDialogUser(const CUserFile& file);
// The program's snapshot host with the dialog: a save stores the dialog's
// selection, and the warnings of a load or save are shown in it (made on
// first use). What the program installs.
class SnapshotDialogHost : public ProgramSnapshotHost {
public:
    SnapshotSelection Selection() override;
    bool ShowWarnings(const QString& title, const QString& text, const QStringList& warnings,
                      bool refused = false) override;

protected:
    ~SnapshotDialogHost() = default;
};
