#pragma once
// The console: the debug window "ConsoleWindow" that shows every message of
// the message log and the script text of every command that runs, with a
// time-stamp column beside the output, and the command line where commands
// are typed. One instance per process. Messages arrive from any thread
// through ConsolePrint (see ConsoleOutput.h); everything here runs on the
// user-interface thread.
#include "foundation/Types.h"
#include "ui/CWindow.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QWidget;

struct ConsoleMessage;

class CConsoleWindow : public CWindow {
    Q_OBJECT
public:
    // The console, created on first use with the parent (the main window
    // passes itself or the console's dock frame; others pass none).
    static CConsoleWindow* Instance(QWidget* parent = nullptr);
    // Whether it has been created (and not deleted).
    static bool Exists();
    // Deletes the instance (end of the program; tests restarting it).
    static void DeleteInstance();

    ~CConsoleWindow() override;

    // The form.
    QAction* actionConsoleHelp = nullptr;
    QAction* actionConsoleShowSidebar = nullptr;
    QWidget* centralwidget = nullptr;
    QFrame* frameEditors = nullptr;
    QPlainTextEdit* textEditorTS = nullptr;
    QFrame* lineTS = nullptr;
    QPlainTextEdit* textEditor = nullptr;
    QFrame* frameScrollbar = nullptr;
    QHBoxLayout* layoutScrollbar = nullptr;
    QWidget* cornerWidget = nullptr;
    QFrame* frameLineEdit = nullptr;
    QLabel* labelArrow = nullptr;
    QLineEdit* lineEdit = nullptr;
    QToolButton* buttonStopScript = nullptr;

    QStringList GetCommandHistory() const { return m_history; }
    int GetHistoryPosition() const { return m_historyPos; }
    QList<CWindow*> GetCommandListeners() const { return m_listeners; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    using CWindow::OnActionPerformed;
    using CWindow::OnActionTriggered;
    using CWindow::Update;

public slots:
    bool IsEscapeKeyOpActive() override;
    void Update();
    void Clear() override;
    void CancelOperation() override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, I64 value) override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    QString GetText();
    void SetLogFile(QString path);
    void SetSidebarVisible(bool visible);
    int ExecuteCommand(QString line);
    void AddCommandListener(CWindow* window);
    void RemoveCommandListener(CWindow* window);
    void PrintCommandHelp();
    void PrintCommandDisabled(QString line);
    void ResizeSidebarToOptWidth();
    bool OnInputFieldKeyPressed(QKeyEvent* event);
    void OnCommandEntered(QString line);
    void OnContextMenuRequested(QPoint pos) override;
    void OnEditorContextMenuRequested(QPoint pos);
    void OnSidebarContextMenuRequested(QPoint pos);
    void OnUpdateTimerTimeout();
    void OnActionHelpTriggered();
    void OnActionShowSidebarTriggered();
    void OnActionTriggered(QAction* action);
    void OnActionPerformed(QAction* action);

    QString GetEmptyWindowButtonText(DEBUG_STATES state) override;
    QString GetStatusText() override;

public:
    void UpdateActions() override;
    void ConnectSignals() override;

private:
    explicit CConsoleWindow(QWidget* parent);

    void BuildForm();
    void DrawMessage(const ConsoleMessage& message);
    void AppendTimestamps(const ConsoleMessage& message);
    void UpdateScrollbarFrame();
    void ShowOutputMenu(const QPoint& globalPos);
    void ShowSidebarMenu(const QPoint& globalPos);
    void LoadCommandHistory();
    void SaveCommandHistory();
    bool TimestampsShown() const;

    QStringList m_history;
    int m_historyPos = -1;
    QList<CWindow*> m_listeners;
    QTimer* m_updateTimer = nullptr;
    bool m_fixedPitch = false;
    // The character format of the next output line: font and colour.
    QTextCharFormat m_format;
    QColor m_infoColour;
    QColor m_errorColour;
};
