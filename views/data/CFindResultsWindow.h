#pragma once
// The list of the last find all: a title line, one line per match and a
// count line, in a read-only text editor. F3 and Shift+F3 step through the
// results (wrapping), Return, a double click or the context menu show the
// one under the text cursor in the source window. One per process; its
// text survives hiding and disconnects.
#include "ui/CWindow.h"
#include "views/data/FindInFilesSearch.h"

#include <QList>

#include <functional>

class QPlainTextEdit;
class QVBoxLayout;

class CFindResultsWindow : public CWindow {
    Q_OBJECT
public:
    struct Form {
        QWidget* centralwidget = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QPlainTextEdit* textEditor = nullptr;
        QAction* actionFindResultsShow = nullptr;
        QAction* actionFindResultsShowNext = nullptr;
        QAction* actionFindResultsShowPrev = nullptr;
    };

    // Created on first use (normally by the main window with its parent).
    static CFindResultsWindow* Instance(QWidget* parent = nullptr);
    static CFindResultsWindow* ExistingInstance();
    ~CFindResultsWindow() override;

    Form ui;

    void AddResult(const QString& path, QPoint position, int length, const QString& rowText, int lineNumber = 0);
    void AddResults(QList<FindResult> results);
    // Lists the results added since the last listing, a slice at a time so
    // that the window stays responsive over hundreds of thousands of lines,
    // then calls done with true; with false when a Clear ended the listing
    // first.
    void ListResults(std::function<void(bool listed)> done = {});
    // Double quotes are dropped from the line.
    void AppendTextLine(const QString& text);
    void SetShowFilePaths(bool on) { m_showFilePaths = on; }
    void SelectNextResult();
    void SelectPreviousResult();
    void ShowResultAtCursor();
    int GetCurrentResultIndex() const { return m_currentResult; }
    const QList<FindResult>& GetResults() const { return m_results; }

    // A search that is filling the window: Escape cancels it.
    void SetRunningSearch(CFindAllSearch* search);

    // Window virtuals.
    void Clear() override;
    void CancelOperation() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    bool IsEmpty() override;
    bool IsEscapeKeyOpActive() override;
    void SetFont(int id, QFont& font) override;
    using CWindow::OnFocusChanged;
    void OnFocusChanged(bool hasFocus) override;
    void OnContextMenuRequested(QPoint point) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void MatchSelected(QString path, QPoint position, int length);

public slots:
    void OnCursorPositionChanged();
    void OnActionShowTriggered();
    void OnActionShowNextTriggered();
    void OnActionShowPrevTriggered();
    bool OnWindowClicked(QPoint position, int button);

private:
    explicit CFindResultsWindow(QWidget* parent);
    void BuildForm();
    QString ResultLine(const FindResult& result) const;

    void ListSlice(int generation, std::function<void(bool)> done);

    QList<FindResult> m_results;
    // The results shown as lines so far; a Clear starts a new generation,
    // which ends a listing under way.
    qsizetype m_listed = 0;
    int m_listGeneration = 0;
    int m_currentResult = -1;
    bool m_showFilePaths = true;
    bool m_hasFocus = false;
    QPointer<CFindAllSearch> m_search;
};
