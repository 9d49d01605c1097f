/*
 * Keeps a script that blocks the user-interface thread interruptible. Between BeginScriptRun and
 * EndScriptRun, PollScriptInterrupt handles window events in short pumps under an application-wide
 * input filter; Escape seen there sets the request flag that the same poll then returns. A request
 * counts only while the run flag is set, and both ends of a run clear it, so none carries over
 * into the next run. ScriptWaitInput puts the same filter in place for the length of a wait.
 */
#include "commands/ScriptInterrupt.h"

#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include <atomic>

namespace {

constexpr qint64 kPumpEveryMs = 50;
constexpr int kPumpForMs = 5;

// These two are atomic because RequestScriptInterrupt and IsScriptInterruptAsked use them without
// a thread check; the two below are plain.
std::atomic<bool> g_runActive{false};
std::atomic<bool> g_interruptAsked{false};
bool g_longRunAnnounced = false;
QElapsedTimer g_sincePump;

// A press or release on a marked control (or a part of it) goes through. A
// widget's parents are widgets, so the walk needs no widget class.
bool IsInterruptControl(QObject* watched)
{
    if (!watched || !watched->isWidgetType())
        return false;
    for (QObject* widget = watched; widget; widget = widget->parent()) {
        if (widget->property(kScriptInterruptControl).toBool())
            return true;
    }
    return false;
}

// During a pump the script is still running: input that would start other
// work (a menu, a command, closing the window) must not run inside it.
class ScriptRunInputFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // True swallows the event, false lets it reach the watched object.
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                RequestScriptInterrupt();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return !IsInterruptControl(watched);
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // Spontaneous closes come from the window system and are dropped; a close the program
            // sends itself passes.
            return event->spontaneous();
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

void BeginScriptRun()
{
    // Cleared before the run turns active: in the other order a request arriving between the two
    // stores would be lost.
    g_interruptAsked.store(false);
    g_runActive.store(true);
    g_sincePump.start();
}

void EndScriptRun()
{
    g_runActive.store(false);
    g_interruptAsked.store(false);
    // Emitted only after LongRunStarted, so the two signals pair up; a run that never pumped gives
    // neither.
    if (g_longRunAnnounced && IsUiThread()) {
        g_longRunAnnounced = false;
        emit ScriptRunNotifier()->LongRunEnded();
    }
}

ScriptRunSignals* ScriptRunNotifier()
{
    // Parented to the application so that it goes before Qt does.
    static QPointer<ScriptRunSignals> notifier;
    // The QPointer turns null when the application deletes its child, so no dangling notifier is
    // returned.
    if (!notifier) {
        notifier = new ScriptRunSignals;
        notifier->setParent(QCoreApplication::instance());
    }
    return notifier;
}

bool PollScriptInterrupt(ScriptContext*)
{
    if (!g_runActive.load())
        return false;
    if (g_interruptAsked.load())
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !IsUiThread())
        return false;
    if (!g_sincePump.isValid())
        g_sincePump.start();
    if (g_sincePump.elapsed() < kPumpEveryMs)
        return false;
    if (!g_longRunAnnounced) {
        g_longRunAnnounced = true;
        emit ScriptRunNotifier()->LongRunStarted();
    }
    ScriptRunInputFilter filter;
    app->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpForMs);
    app->removeEventFilter(&filter);
    // Restarted after the pump, so slow event handlers do not eat into the script's next 50 ms.
    g_sincePump.start();
    // Read again because the pump itself may have delivered Escape.
    return g_interruptAsked.load();
}

void RequestScriptInterrupt()
{
    if (g_runActive.load())
        g_interruptAsked.store(true);
}

bool IsScriptInterruptAsked()
{
    return g_runActive.load() && g_interruptAsked.load();
}

ScriptWaitInput::ScriptWaitInput()
{
    QCoreApplication* app = QCoreApplication::instance();
    // m_filter then stays null, which is what Active() reports.
    if (!g_runActive.load() || !app || !IsUiThread())
        return;
    m_filter = std::make_unique<ScriptRunInputFilter>();
    app->installEventFilter(m_filter.get());
}

ScriptWaitInput::~ScriptWaitInput()
{
    if (m_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_filter.get());
}
