#pragma once
// The "Preferences" dialog: a page tree (General and Appearance) and a page
// stack; General pages edit preferences in a CSysVarsEditor, Appearance
// pages fonts and colours. Every edit takes effect at once through its
// command, so the dialog has only Close.
#include "ui/CDialog.h"

#include <QList>
#include <QString>

class QLabel;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

struct PreferencesPage {
    QString title;
    QList<int> sysVarIds;
    QList<int> colorIds;
    QList<int> fontIds;
};

class CPreferencesDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QSplitter* splitter = nullptr;
        QTreeWidget* treeWidget = nullptr;
        QLabel* labelIcon = nullptr;
        QLabel* labelGroupTitle = nullptr;
        QLabel* labelSeparator = nullptr;
        QLabel* labelPageTitle = nullptr;
        QStackedWidget* stackedWidget = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CPreferencesDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CPreferencesDialog() override;

    static int PageIdOfItem(const QTreeWidgetItem* item);
    QTreeWidgetItem* FindPageItem(int pageId) const;
    const QList<PreferencesPage>& Pages() const { return m_pages; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    Ui ui;

public slots:
    void OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnButtonCloseClicked();
    void OnApplicationFontChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildPages();
    void BuildForm();
    void Init();
    void LoadState();
    void SaveState();
    void UpdatePageTitle(QTreeWidgetItem* item);
    int GetPageTitleWidth() const;

    QList<PreferencesPage> m_pages;
    unsigned m_pageId = 1;
};

// Runs the dialog as Tools.Preferences does: the "reset do-not-show-again
// answers" preference starts at no; when it is yes after the dialog, every
// stored message-box answer is cleared.
void RunPreferencesDialog(QWidget* parent);
