#pragma once
// The code profile's filter dialog: asks for a pattern to include in or
// exclude from the load and coverage statistics, or shows the filter
// commands run so far and the trees of excluded items. It changes no filter
// itself; the window runs the commands from its result.
#include "ui/CDialog.h"
#include "target/trace/CodeProfileNode.h"

class CCodeProfileDataModel;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTreeView;

class CCodeProfileFilterDialog : public CDialog {
    Q_OBJECT
public:
    enum Mode : int { MODE_INCLUDE = 0, MODE_EXCLUDE = 1, MODE_SHOW = 2 };

    struct Result {
        QString pattern;
        bool coverage = false;
        bool load = false;
        bool include = false;
        bool accepted = false;
    };

    explicit CCodeProfileFilterDialog(QWidget* parent = nullptr);

    void SetMode(int mode) { m_mode = mode; }
    int Mode() const { return m_mode; }
    // Sets the form up for the mode, with the pattern proposed.
    void Initialize(const QString& pattern);
    void SetHistory(const QStringList& history);
    void SetCoverageFilters(const CCodeProfileNode& tree);
    void SetLoadFilters(const CCodeProfileNode& tree);
    Result GetFilterResult() const;

    QStackedWidget* stackedWidget = nullptr;
    QPlainTextEdit* textEditFilterHistory = nullptr;
    QTreeView* treeViewCovFilters = nullptr;
    QTreeView* treeViewLoadFilters = nullptr;
    QGroupBox* groupBoxFilter = nullptr;
    QLineEdit* editBoxFilter = nullptr;
    QCheckBox* checkBoxLoad = nullptr;
    QCheckBox* checkBoxCoverage = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void ExpandAll();
    void CollapseAll();
    bool ValidateInput();
    void OnContextMenuRequested(QWidget* tree);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PrepareTree(QTreeView* view);
    void ShowTree(QTreeView* view, const CCodeProfileNode& tree);

    int m_mode = MODE_INCLUDE;
    bool m_menuForCoverage = false;
};
