#pragma once
// Find in files: the search state (text, options, the scope lists and where
// the last step ended), one step at a time through the documents of the
// scope, find all into the find results window on a worker thread, and the
// modeless "Find In Files" dialog that edits it all and keeps it, with its
// placement relative to the main window, in the application settings.
#include "ui/CDialog.h"
#include "views/data/FindInFilesSearch.h"

#include <QPointF>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;

class CFindReplaceDialog : public CDialog {
    Q_OBJECT
public:
    struct Form {
        QTabWidget* tabWidget = nullptr;
        QWidget* tabFind = nullptr;
        QLabel* labelFindWhat = nullptr;
        QComboBox* comboBoxFindWhat = nullptr;
        QLabel* labelLookIn = nullptr;
        QComboBox* comboBoxLookIn = nullptr;
        QLabel* buttonFindOptions = nullptr;
        QLabel* labelFindOptions = nullptr;
        QFrame* frameFindOptions = nullptr;
        QCheckBox* checkBoxMatchCase = nullptr;
        QCheckBox* checkBoxMatchWholeWord = nullptr;
        QCheckBox* checkBoxSearchAsmCode = nullptr;
        QCheckBox* checkBoxUseRegexp = nullptr;
        QLabel* buttonResultOptions = nullptr;
        QLabel* labelResultOptions = nullptr;
        QFrame* frameResultOptions = nullptr;
        QCheckBox* checkBoxShowFilePaths = nullptr;
        QFrame* frameButtons = nullptr;
        QPushButton* buttonFindPrev = nullptr;
        QPushButton* buttonFindNext = nullptr;
        QPushButton* buttonFindAll = nullptr;
        QPushButton* buttonClose = nullptr;
    };
    enum LookIn : int { LOOK_IN_CURRENT_DOCUMENT = 0, LOOK_IN_OPEN_DOCUMENTS = 1, LOOK_IN_PROJECT = 2 };

    // Created on first use with the main window as parent.
    static CFindReplaceDialog* Instance();
    static CFindReplaceDialog* ExistingInstance();
    ~CFindReplaceDialog() override;

    Form ui;

    // ---- search state
    void SetCurrentDocument(const QString& path);
    void SetOpenDocumentPaths(const QStringList& paths);
    // Repeated paths are dropped, the first of each kept.
    void SetProjectFilePaths(const QStringList& paths);
    const QStringList& GetProjectFilePaths() const { return m_projectFiles; }
    void SetLookIn(int index);
    int GetLookIn() const { return m_lookIn; }
    void SetFindWhatText(const QString& text);
    QString GetFindWhatText() const { return m_searchText; }
    void SetSearchBackward(bool on) { m_searchBackward = on; }
    bool IsSearchBackward() const { return m_searchBackward; }
    // The options a quick find hands over with its text.
    void SetSearchOptions(const FindOptions& options);
    FindOptions GetSearchOptions() const;
    QStringList GetRunHistory() const { return m_runHistory; }
    QStringList GetScope() const;

    // One step from the position; MatchFound or the not-found status text.
    void FindInDocument(const QString& text, const QString& path, QPoint position);
    // Every match of the scope into the find results window; the files are
    // searched on a worker thread, FindAllFinished tells the end.
    void FindAll();
    CFindAllSearch* GetRunningSearch() const { return m_search; }
    QString GetFindAllTitle() const;
    void ApplySettingsToUi();

    // ---- window
    void ShowDialog();
    void StoreAnchor();
    QPoint GetAnchoredPosition() const;
    int GetAnchor() const { return m_anchor; }
    QPointF GetAnchorOffset() const { return m_anchorOffset; }
    bool AreFindOptionsVisible() const { return m_findOptionsVisible; }
    bool AreResultOptionsVisible() const { return m_resultOptionsVisible; }
    void SaveSettings() const;

    // Where this dialog takes a document's rows from; by default (an empty
    // source) the source window's rows, else the file's.
    using RowsSource = std::function<QStringList(const QString& path, bool withInstructions)>;
    void SetRowsSource(RowsSource source) { m_rowsSource = std::move(source); }

signals:
    void MatchFound(QString path, QPoint position, int length);
    void FindAllFinished(int count, bool cancelled);

public slots:
    void OnComboboxFindWhatTextChanged();
    void OnComboboxFindWhatReturnPressed();
    void OnComboboxLookInTextChanged();
    void OnButtonFindOptionsClicked();
    void OnButtonResultOptionsClicked();
    void OnButtonFindNextClicked();
    void OnButtonFindPrevClicked();
    void OnButtonFindAllClicked();
    void OnButtonCloseClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    explicit CFindReplaceDialog(QWidget* parent);
    void BuildForm();
    void ConnectSignals();
    void LoadSettings();
    void UpdateOptionPanels();
    void FindAllAndClose();
    void AddToRunHistory(bool guarded);
    void AdvanceToNextFile();
    int FindNextInFiles(const QRegularExpression& pattern);
    QStringList RowsOf(const QString& path) const;
    void OnSearchFinished(CFindAllSearch* search, bool cancelled);

    QStringList m_runHistory;
    QString m_searchText;
    QStringList m_currentDocs;
    QStringList m_openDocs;
    QStringList m_projectFiles;
    int m_lookIn = 0;
    int m_fileIndex = -1;
    QPoint m_findPos;
    bool m_searchBackward = false;
    bool m_searchAsm = false;
    RowsSource m_rowsSource;
    bool m_wholeWord = false;
    bool m_matchCase = false;
    bool m_useRegexp = false;
    bool m_showFilePaths = true;
    bool m_historyGuard = false;
    bool m_findOptionsVisible = false;
    bool m_resultOptionsVisible = false;
    int m_anchor = 0;
    QPointF m_anchorOffset;
    qint64 m_showTime = 0;
    QPointer<CFindAllSearch> m_search;
};
