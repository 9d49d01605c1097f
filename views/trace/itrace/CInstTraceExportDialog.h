#pragma once
// The instruction trace export: a dialog that asks for the maximum number
// of instructions and the output file, and the CSV writer it carries. The
// trace window's export command fills it without showing it when a file
// is given.
#include "ui/CDialog.h"
#include "views/trace/itrace/InstTraceBlock.h"

class CTimer;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

class CInstTraceExportDialog : public CDialog {
    Q_OBJECT
public:
    explicit CInstTraceExportDialog(QWidget* parent = nullptr);
    ~CInstTraceExportDialog() override;

    // The maximum from the count field (SI suffixes scale): the configured
    // trace maximum when it is empty, unreadable or 0, else at most the
    // number of exported instructions.
    U64 GetMaxInstCount() const;
    void SetExportAddressRanges(const InstTraceBlockList& blocks);
    U64 TotalItemCount() const { return m_total; }
    // Writes the CSV file (whole or not at all) in slices that let the
    // user's input through; the number of rows written, -1 when nothing was
    // written (a failure, or the user cancelled).
    I64 ExportInstTraceCsv(const QString& path);
    bool ExportCancelled() const { return m_cancelled; }
    QString DefaultOutputPath() const;

    QGroupBox* groupBoxInstCnt = nullptr;
    QLineEdit* editBoxInstCnt = nullptr;
    QLabel* labelInstCnt = nullptr;
    QGroupBox* groupBox = nullptr;
    QFrame* frameFile = nullptr;
    QLineEdit* editBoxFile = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnButtonSelectFileClicked();
    void OnValidateTimerTimeout();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Validate();

    U64 m_total = 0;
    CTimer* m_validateTimer = nullptr;
    QString m_defaultDirectory;
    InstTraceBlockList m_blocks;
    bool m_cancelled = false;
};

// The trace store's instructions (newest first) in blocks by function, as
// the export takes them; the trace window need not be open.
InstTraceBlockList InstTraceStoreBlocks();

// The handler of Trace.ExportCSV (file, maximum count): the dialog when no
// file is given, the export, the echo or the error.
void RunTraceExportCsvCommand(int commandId);
