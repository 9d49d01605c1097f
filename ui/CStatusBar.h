#pragma once
// The application's one status bar: a status text with a progress bar
// behind it, the active window's status and the connection text. Setters
// only store; one 50 ms single-shot timer applies everything, so a burst of
// changes costs one repaint and a caller never waits for the display.
#include <QPointer>
#include <QStatusBar>

class CTimer;
class QFrame;
class QLabel;
class QProgressBar;
class QToolButton;

class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    struct Ui {
        QWidget* container = nullptr;
        QFrame* frameStatus = nullptr;
        QLabel* labelStatus = nullptr;
        QFrame* frameProgressBar = nullptr;
        QProgressBar* progressBar = nullptr;
        // Shown beside the progress of work that can be stopped.
        QToolButton* buttonCancel = nullptr;
        QFrame* frameCursorInfo = nullptr;
        QLabel* labelWindowStatus = nullptr;
        QFrame* frameConnectionInfo = nullptr;
        QLabel* labelConnectionInfo = nullptr;
    };

    // The instance, created on first use with parent; later parents are
    // ignored.
    static CStatusBar* Instance(QWidget* parent = nullptr);

    // For callers that take progress callbacks as function pointers.
    static void ProgressStartCallback(int minimum, int maximum, const QString& text);
    static void ProgressEndCallback();
    static void ProgressValueCallback(int value);

    // Pending values, which callers may also set directly.
    CTimer* updateTimer = nullptr;
    int progressValue = 0;
    int progressMaximum = 0;
    int progressMinimum = 0;
    QString statusMessage = QStringLiteral("Ready");
    QString progressMessage;
    QString tempMessage;
    QString connectionInfo = QStringLiteral("Disconnected");
    QString windowStatus = QStringLiteral("Ln 0  Ch 0");
    bool canceled = false;
    bool progressShown = false;
    bool endRequested = false;
    bool cancellable = false;
    Ui ui;

public slots:
    void SetProgressValue(int Value);
    int GetProgressValue();
    int GetWindowActionTextWidth();
    void StartProgress(int Minimum, int Maximum, bool StartDelayed);
    void StartProgress(int Minimum, int Maximum);
    void EndProgress();
    // Whether the running progress offers Cancel; EndProgress withdraws it.
    void SetCancellable(bool on);
    bool WasCanceled();
    void SetStatusMessage(QString Message);
    void SetProgressMessage(QString Message);
    void SetConnectionInfo(QString Info);
    void SetActiveWindowStatus(QString Text);
    void SetFont(QFont Font);
    void OnTempStatusMsgChanged(QString Message);
    void OnButtonCancelClicked();
    void OnTimerTimeout();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CStatusBar(QWidget* parent);
    void WatchWindow();
    void StartUpdateTimer();
    void Update();

    QPointer<QWidget> m_watchedWindow;
};
