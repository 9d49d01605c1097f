/*
 * Builds the bar's panels in code and keeps their contents in step with a set of pending values. A
 * setter stores its value and starts the timer; the tick settles a requested end of progress and
 * then lets Update copy into the widgets whatever differs. Temporary messages and status tips are
 * diverted from QStatusBar into the status label. Long-running code brackets its work with
 * StartProgress and EndProgress and polls WasCanceled in between.
 */
#include "ui/CStatusBar.h"

#include "ui/CTimer.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusTipEvent>
#include <QToolButton>

namespace {

QFrame* PanelFrame(const char* name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

QHBoxLayout* RowLayout(const char* name, QWidget* parent, int spacing, const QMargins& margins)
{
    auto* layout = new QHBoxLayout(parent);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

QLabel* Label(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

CStatusBar* CStatusBar::Instance(QWidget* parent)
{
    // Re-created should its parent have deleted it.
    static QPointer<CStatusBar> instance;
    if (!instance)
        instance = new CStatusBar(parent);
    return instance;
}

void CStatusBar::ProgressStartCallback(int minimum, int maximum, const QString& text)
{
    // Called without a parent: if a callback is the first use of the bar, it is created
    // parentless, and parents passed later are not applied.
    CStatusBar* bar = Instance();
    bar->SetProgressMessage(text);
    bar->StartProgress(minimum, maximum);
}

void CStatusBar::ProgressEndCallback()
{
    Instance()->EndProgress();
}

void CStatusBar::ProgressValueCallback(int value)
{
    Instance()->SetProgressValue(value);
}

CStatusBar::CStatusBar(QWidget* parent)
    : QStatusBar(parent)
{
    // The label texts set below are placeholders. The first tick, scheduled at the end of this
    // constructor, replaces them with the pending values, so "Opening Data File..." gives way to
    // "Ready".
    ui.container = new QWidget(this);
    ui.container->setObjectName(QStringLiteral("StatusBar"));
    ui.container->resize(576, 28);
    ui.container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui.container->setWindowTitle(QStringLiteral("StatusBar"));
    QHBoxLayout* outer = RowLayout("horizontalLayout_5", ui.container, 2, {0, 0, 0, 0});

    ui.frameStatus = PanelFrame("frameStatus", ui.container);
    ui.frameStatus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QHBoxLayout* statusLayout = RowLayout("horizontalLayout", ui.frameStatus, 6, {4, 0, 2, 0});
    ui.labelStatus = Label("labelStatus", QStringLiteral("Opening Data File..."), ui.frameStatus);
    ui.frameProgressBar = new QFrame(ui.frameStatus);
    ui.frameProgressBar->setObjectName(QStringLiteral("frameProgressBar"));
    ui.frameProgressBar->setFrameShape(QFrame::NoFrame);
    ui.frameProgressBar->setFrameShadow(QFrame::Raised);
    QHBoxLayout* progressLayout = RowLayout("horizontalLayout_2", ui.frameProgressBar, 0, {0, 2, 0, 3});
    ui.progressBar = new QProgressBar(ui.frameProgressBar);
    ui.progressBar->setObjectName(QStringLiteral("progressBar"));
    ui.progressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    ui.progressBar->setStyleSheet(QStringLiteral("border:0px;background-color:transparent"));
    ui.progressBar->setValue(100);
    ui.progressBar->setTextVisible(false);
    ui.progressBar->setFormat(QStringLiteral("%p%"));
    progressLayout->addWidget(ui.progressBar);
    ui.buttonCancel = new QToolButton(ui.frameProgressBar);
    ui.buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    ui.buttonCancel->setText(QStringLiteral("Cancel"));
    ui.buttonCancel->setToolTip(QStringLiteral("Stop the running operation"));
    ui.buttonCancel->setAutoRaise(true);
    ui.buttonCancel->hide();
    connect(ui.buttonCancel, &QToolButton::clicked, this, &CStatusBar::OnButtonCancelClicked);
    progressLayout->addWidget(ui.buttonCancel);
    statusLayout->addWidget(ui.labelStatus);
    statusLayout->addWidget(ui.frameProgressBar);

    ui.frameCursorInfo = PanelFrame("frameCursorInfo", ui.container);
    QHBoxLayout* cursorLayout = RowLayout("horizontalLayout_4", ui.frameCursorInfo, 0, {8, 0, 8, 0});
    ui.labelWindowStatus = Label("labelWindowStatus", QStringLiteral("Ln 100  Ch 100"), ui.frameCursorInfo);
    cursorLayout->addWidget(ui.labelWindowStatus);

    ui.frameConnectionInfo = PanelFrame("frameConnectionInfo", ui.container);
    QHBoxLayout* connectionLayout = RowLayout("horizontalLayout_3", ui.frameConnectionInfo, 0, {8, 0, 8, 0});
    ui.labelConnectionInfo = Label("labelConnectionInfo", QStringLiteral("Connected"), ui.frameConnectionInfo);
    connectionLayout->addWidget(ui.labelConnectionInfo);

    outer->addWidget(ui.frameStatus);
    outer->addWidget(ui.frameCursorInfo);
    outer->addWidget(ui.frameConnectionInfo);

    setContentsMargins(0, 0, 0, 0);
    ui.container->setMinimumHeight(QFontMetrics(ui.container->font()).height() + 3);
    addWidget(ui.container, 1);

    progressShown = false;
    updateTimer = new CTimer(this);
    updateTimer->setInterval(50);
    updateTimer->setSingleShot(true);
    // This connection and the one to messageChanged are the two ways in from Qt's side: the tick
    // applies pending values, while a message shown through QStatusBar becomes one of them.
    connect(updateTimer, &QTimer::timeout, this, &CStatusBar::OnTimerTimeout);
    connect(this, &QStatusBar::messageChanged, this, &CStatusBar::OnTempStatusMsgChanged);
    WatchWindow();
    StartUpdateTimer();
}

// The bar clears its own temporary message at once, so QStatusBar drops a
// later empty one as unchanged; the empty status tip that ends a menu
// item's tip is taken from the window instead.
void CStatusBar::WatchWindow()
{
    QWidget* top = window();
    if (top == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    // Without a parent, window() is the bar itself; nothing is watched then.
    m_watchedWindow = top != this ? top : nullptr;
    if (m_watchedWindow)
        m_watchedWindow->installEventFilter(this);
}

bool CStatusBar::event(QEvent* event)
{
    // A new parent can put the bar in another window, so the event filter has to move along.
    if (event->type() == QEvent::ParentChange)
        WatchWindow();
    return QStatusBar::event(event);
}

bool CStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    // An empty tip matters only while a temporary text is held. The event still goes on to its
    // receiver.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()
        && !tempMessage.isEmpty())
        OnTempStatusMsgChanged(QString());
    return QStatusBar::eventFilter(watched, event);
}

void CStatusBar::StartUpdateTimer()
{
    // A running timer is not restarted. Otherwise, changes arriving faster than every 50 ms would
    // postpone the display for as long as they kept coming.
    if (!updateTimer->isActive())
        updateTimer->start();
}

void CStatusBar::SetProgressValue(int Value)
{
    progressValue = Value;
    StartUpdateTimer();
}

int CStatusBar::GetProgressValue()
{
    // Reads the displayed value, which trails progressValue until the next Update.
    return ui.progressBar->value();
}

int CStatusBar::GetWindowActionTextWidth()
{
    // Becomes negative when the bar is narrower than the connection panel plus 200.
    return width() - ui.frameConnectionInfo->width() - 200;
}

void CStatusBar::StartProgress(int Minimum, int Maximum, bool StartDelayed)
{
    progressMinimum = Minimum;
    progressMaximum = Maximum;
    progressValue = Minimum;
    canceled = false;
    progressShown = true;
    // Withdraws an end that has not been applied yet. When EndProgress is followed by a new start
    // within the same 50 ms, the pending tick leaves the progress bar visible instead of hiding
    // the new run. The cancellable flag is left alone, so SetCancellable may come before or after
    // the start.
    endRequested = false;
    if (StartDelayed)
        StartUpdateTimer();
    else
        Update();
}

void CStatusBar::StartProgress(int Minimum, int Maximum)
{
    StartProgress(Minimum, Maximum, true);
}

void CStatusBar::EndProgress()
{
    // Clears the cancel flag immediately, so a caller must ask WasCanceled before ending the
    // progress. Hiding the bar waits for the tick.
    canceled = false;
    cancellable = false;
    endRequested = true;
    StartUpdateTimer();
}

void CStatusBar::SetCancellable(bool on)
{
    cancellable = on;
    StartUpdateTimer();
}

bool CStatusBar::WasCanceled()
{
    return canceled;
}

void CStatusBar::SetStatusMessage(QString Message)
{
    if (Message == statusMessage)
        return;
    statusMessage = Message;
    StartUpdateTimer();
}

void CStatusBar::SetProgressMessage(QString Message)
{
    progressMessage = Message;
    StartUpdateTimer();
}

void CStatusBar::SetConnectionInfo(QString Info)
{
    connectionInfo = Info;
    StartUpdateTimer();
}

void CStatusBar::SetActiveWindowStatus(QString Text)
{
    windowStatus = Text;
    StartUpdateTimer();
}

void CStatusBar::SetFont(QFont Font)
{
    setFont(Font);
    // Sets the font on nested children too, not just on the direct ones.
    for (QWidget* child : findChildren<QWidget*>())
        child->setFont(Font);
}

void CStatusBar::OnTempStatusMsgChanged(QString Message)
{
    // The text moves into the status label: the bar never paints a
    // temporary message over its widgets, and its time-out no longer applies.
    const QString copy = Message;
    // The order matters: clearMessage emits messageChanged with an empty text, which re-enters
    // this slot and empties tempMessage. Only the assignment after it lets the new text survive.
    // The nested call finds nothing left to clear, so the recursion ends there.
    clearMessage();
    tempMessage = copy;
    StartUpdateTimer();
}

void CStatusBar::OnButtonCancelClicked()
{
    // Stops nothing by itself. The flag stays set for the working code to poll until the next
    // StartProgress or EndProgress resets it.
    canceled = true;
}

void CStatusBar::OnTimerTimeout()
{
    // An end is carried out here, before Update, so that the same tick hides the progress bar and
    // brings back the normal status text.
    if (endRequested) {
        progressShown = false;
        endRequested = false;
    }
    Update();
}

void CStatusBar::Update()
{
    // Equal values mean a mismatch: hidden while it should show, or the reverse. isHidden gives
    // the widget's own setting, whereas isVisible would also be false while the window is not
    // shown.
    if (ui.progressBar->isHidden() == progressShown)
        ui.progressBar->setVisible(progressShown);
    const bool offerCancel = progressShown && cancellable;
    if (ui.buttonCancel->isHidden() == offerCancel)
        ui.buttonCancel->setVisible(offerCancel);
    // The progress message comes first, then the temporary text, then the status message. A run
    // without a message of its own therefore still lets menu tips through, and a progress message
    // left over from an earlier run is ignored once progress is hidden.
    QString status = statusMessage;
    if (progressShown && !progressMessage.isEmpty())
        status = progressMessage;
    else if (!tempMessage.isEmpty())
        status = tempMessage;
    if (ui.labelStatus->text() != status)
        ui.labelStatus->setText(status);
    if (ui.labelConnectionInfo->text() != connectionInfo)
        ui.labelConnectionInfo->setText(connectionInfo);
    if (ui.labelWindowStatus->text() != windowStatus) {
        ui.labelWindowStatus->setText(windowStatus);
        ui.labelWindowStatus->setMinimumWidth(20);
    }
    // The range must be set before the value, because QProgressBar ignores a value outside its
    // range: going from 0-100 to 0-500 with value 300, the reverse order would drop the 300. A
    // range of 0 to 0 shows Qt's busy indicator.
    if (ui.progressBar->minimum() != progressMinimum || ui.progressBar->maximum() != progressMaximum)
        ui.progressBar->setRange(progressMinimum, progressMaximum);
    if (ui.progressBar->value() != progressValue)
        ui.progressBar->setValue(progressValue);
}
