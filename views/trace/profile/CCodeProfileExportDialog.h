#pragma once
// "Export Code Profile Data": the report scope (whole application or the
// functions checked in a tree), the format (text report, or CSV of
// functions, source lines or instructions), full file paths and the output
// file. OK runs Profile.Export or Profile.ExportCSV, so every export is also
// a script command; the command handlers use a hidden instance of this
// dialog to write the file.
#include "ui/CDialog.h"
#include "views/trace/profile/CCodeProfileDataModel.h"

#include <QHash>

#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QIODevice;
class QLineEdit;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeView;

enum CP_EXPORT_VARIANTS : int { CSV_FUNCS = 0, CSV_LINES = 1, CSV_INSTS = 2 };
constexpr U32 EXPORT_FILE_PATHS = 8;

// The tree of the export dialog, with a check state per item.
class CCodeProfileExportDataModel : public CCodeProfileDataModel {
    Q_OBJECT
public:
    using CCodeProfileDataModel::CCodeProfileDataModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetCheckState(const QModelIndex& index, int state);
    void SetNodeCheckState(const CCodeProfileNode& node, int state);
    int GetCheckState(const CCodeProfileNode& node) const;
    int CountSelectedItems() const;
    void ClearCheckStates() { m_checkStates.clear(); }

private:
    QHash<U32, int> m_checkStates;
};

class CCodeProfileExportDialog : public CDialog {
    Q_OBJECT
public:
    explicit CCodeProfileExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CCodeProfileExportDialog() override;

    CCodeProfileExportDataModel* GetDataModel() const { return m_DataModel; }

    // The writers: true when the whole file was written.
    bool ExportText(const QString& path, U32 options = 0, const QStringList& items = {});
    bool ExportCSV(const QString& path, int variant = -1, U32 options = 0, const QStringList& items = {});
    bool ExportCSVHelper(const QString& path, int variant);

    QString GetFilePath() const;
    QString GetDefaultFileName() const;
    QString GetDefaultFilePath() const;
    int GetCsvVariant() const;
    void ApplyExportOptions(U32 options, const QStringList& items);
    bool IsNodeExported(const CCodeProfileNode& node) const;
    void SelectItemsByName(const QStringList& items);
    QStringList GetSelectedItemNames() const;
    // The latest export's options.
    static U32 LastExportOptions();

    QRadioButton* radioButtonApplication = nullptr;
    QRadioButton* radioButtonSelectedFuncs = nullptr;
    QFrame* frameTreeView = nullptr;
    QTreeView* treeView = nullptr;
    QRadioButton* radioButtonFormatText = nullptr;
    QRadioButton* radioButtonFormatCSV = nullptr;
    QGroupBox* groupBoxCSVOptions = nullptr;
    QRadioButton* radioButtonCSVFuncs = nullptr;
    QRadioButton* radioButtonCSVLines = nullptr;
    QRadioButton* radioButtonCSVInsts = nullptr;
    QCheckBox* checkBoxExportFilePaths = nullptr;
    QLineEdit* editBoxFile = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void accept() override;
    void ExpandAll();
    void CollapseAll();
    void SelectAll();
    void UnselectAll();
    void OnExportScopeChanged();
    void OnOutputFormatChanged();
    void OnButtonSelectFileClicked();
    void OnCheckboxFullFilePathsToggled();
    void OnContextMenuRequested();
    void ValidateInput();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildForm();
    void LoadSettings();
    void SaveSettings();
    QString GetDirectoryOrHome() const;
    void WriteReportRows(const CCodeProfileNode& node, CP_COUNTERS& totals, int depth, QIODevice& out,
                         bool coverage);
    void CollectCsvRows(const CCodeProfileNode& node, int variant);
    void SortCsvRows(int variant);
    QString CsvField(const CCodeProfileNode& node, int variant, int column) const;

    CCodeProfileExportDataModel* m_DataModel = nullptr;
    QTimer* m_ValidateTimer = nullptr;
    QString m_DefaultDir;
    std::vector<CCodeProfileNode> m_CsvRows;
    // The running export's slices and the rows it wrote; it stops when a
    // step says so.
    class ExportSlices* m_Slices = nullptr;
    U64 m_RowsWritten = 0;
};
