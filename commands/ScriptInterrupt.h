#pragma once
// Lets the user end a project-script function that runs too long. While a
// function runs on the user-interface thread the interpreter asks
// PollScriptInterrupt every few statements; at most every 50 ms that lets
// the window repaint and handle posted events and timers. The user's input
// meanwhile is dropped (it would start other work inside the running
// script), except Escape, which ends the run at the statement it reached,
// and a click on a control marked with kScriptInterruptControl (the
// console's stop button), which asks for the same.
#include "commands/ScriptContext.h"

#include <QObject>

#include <memory>

// A widget with this dynamic property set to true receives the user's
// clicks while a script runs; its click handler should ask for the
// interrupt and nothing else.
inline constexpr char kScriptInterruptControl[] = "scriptInterruptControl";

// Tells the windows when a run has taken long enough for the user to want to
// stop it (its first pump of the window's events), and when that run ended.
class ScriptRunSignals : public QObject {
    Q_OBJECT
signals:
    void LongRunStarted();
    void LongRunEnded();
};
// User-interface thread only; lives as long as the application object.
ScriptRunSignals* ScriptRunNotifier();

// The host calls these when an outermost function starts and ends; a
// request outside a run is dropped.
void BeginScriptRun();
void EndScriptRun();
// True once the user asked to end the run (Escape, or RequestScriptInterrupt).
bool PollScriptInterrupt(ScriptContext* context);
// Ends the running function at its next statement; nothing when none runs.
void RequestScriptInterrupt();
// True once the user asked to end the running function; it ends at its
// next statement.
bool IsScriptInterruptAsked();

// Held by a wait inside a running function (Util.Sleep, a command waiting
// for the target): the window's events it handles meanwhile go through the
// same filter as the interpreter's own pumps, so Escape and the stop control
// end the run there too and other input starts nothing inside it. Outside a
// run it changes nothing.
class ScriptWaitInput {
public:
    ScriptWaitInput();
    ~ScriptWaitInput();
    ScriptWaitInput(const ScriptWaitInput&) = delete;
    ScriptWaitInput& operator=(const ScriptWaitInput&) = delete;
    // Whether a run is going on and the user's input is filtered.
    bool Active() const { return m_filter != nullptr; }

private:
    std::unique_ptr<QObject> m_filter;
};
