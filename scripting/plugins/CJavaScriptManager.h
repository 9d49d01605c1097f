#pragma once
// The host of the script plug-ins: one RTOS awareness script and one
// disassembly support script, each in a script context of its own with the
// four script objects (Threads, Debug, TargetInterface, Disassembly)
// installed. It loads a file, records which of the known plug-in functions
// the script defines, and calls them with argument texts it builds itself.
//
// User-interface thread only.
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"
#include "scripting/engine/ESContext.h"

#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class CJavaScriptDasmClass;

// A context whose every evaluation stops once it has run longer than the
// plug-in execution time limit. With no limit set (0) the debugger still
// never waits on a plug-in for good: an evaluation ends after
// kUnlimitedCallBoundMs.
class CAbortableJSContext : public ESContext {
public:
    static constexpr U64 kUnlimitedCallBoundMs = 5000;

    bool ShouldContinue() override;
    void OutermostEvaluationStarting() override { StartClock(); }
    // The bound in force: the preference, or kUnlimitedCallBoundMs for 0.
    static U64 EffectiveTimeLimit();
    // Starts the budget of an evaluation (or of host work on its values).
    void StartClock();

    // Milliseconds since the epoch when the current evaluation started.
    qint64 startTime = 0;
    // Set when the limit stopped an evaluation since the flag was cleared.
    bool timedOut = false;

private:
    // The clock is read every few checks only; once the budget is spent
    // every check answers false until the next evaluation starts.
    unsigned m_checks = 0;
    uint64_t m_nativeStepsSeen = 0;
    bool m_expired = false;
};

// The plug-in functions the host knows, by number.
enum PluginScriptFunction : int {
    PSF_RTOS_INIT = 0,
    PSF_RTOS_UPDATE = 1,
    PSF_RTOS_GETREGS = 2,
    PSF_RTOS_GETTLS = 3,
    PSF_RTOS_GETNAME = 4,
    PSF_RTOS_GETOSNAME = 5,
    PSF_RTOS_GETCONTEXTSWITCHADDRS = 6,
    PSF_RTOS_SETACTIVETASK = 7,
    PSF_DASM_INIT = 8,
    PSF_DASM_PRINTINSTASM = 9,
    PSF_DASM_GETINSTINFO = 10,
    PSF_COUNT = 11,
};

// The function's text; empty for any other number.
QString GetPluginFunctionName(int function);

class CJavaScriptManager : public QObject {
public:
    enum SCRIPTS : int { RTOS_SCRIPT = 0, DASM_SCRIPT = 1 };

    // Results of EvaluateCall besides 0 (done).
    enum : int { CALL_FAILED = -1, CALL_TIMED_OUT = -2 };

    static CJavaScriptManager* Instance();

    // 0 when the file was read and evaluated without an exception, else -1.
    int LoadScript(int kind, const QString& path);
    int UnloadScript(int kind);
    int UnloadAll();
    // -1 when the call ended with an exception, ran out of time, or an
    // argument text was refused; the result converted when given.
    int CallFunction(int kind, int function, const QStringList& args, QVariant* result);
    // 0, CALL_FAILED (no context, an exception, a refused argument) or
    // CALL_TIMED_OUT; the evaluation's record when given.
    int EvaluateCall(int kind, int function, const QStringList& args, ESEvalResult* result);
    QString GetScriptFile(int kind) const;
    QString GetPluginWindowName() const;
    bool IsFunctionDefined(int function) const { return m_defined.value(function, false); }
    // Reports a script error as "file:line: text" for a plug-in context,
    // "script error: text" without one.
    void ReportError(ESContext* cx, const QString& text);
    // What the last call of a plug-in function that ran out of time was,
    // as a sentence naming the plug-in file and the call; empty when the
    // last call ended in time.
    QString LastTimeOutText() const { return m_lastTimeOut; }

    // The disassembly support entry points; see CJavaScriptDasmClass.
    int GetInstInfo(U64 address, U32 size, U32 mode, bool onlyOverridden, INST_INFO* info);
    int PrintInstAsm(U64 address, U32 size, U32 mode, bool onlyOverridden, char* buffer, int bufferSize);

    CAbortableJSContext* GetContext(int kind) const { return m_contexts.value(kind, nullptr); }
    // The disassembly class of the disassembly support script; null when
    // none is loaded.
    CJavaScriptDasmClass* GetDasmClass() const;
    // The aInst array of the kind's context.
    ESObject* GetDasmInstObject(int kind) const { return m_objects.value(kind, nullptr); }

    // Runs host work on the kind's context that converts script values
    // outside any evaluation. A script error or engine failure escaping it
    // is reported as "script error: <message>", the kind's context is
    // rebuilt from its file, and the answer is -1.
    int GuardHostWork(int kind, const std::function<int()>& work);

private:
    CJavaScriptManager() = default;
    void InstallScriptClasses(int kind);
    int EvaluateScript(int kind, const QString& text, ESEvalResult* result, const QString& what);
    void TimedEvaluate(CAbortableJSContext* cx, const QString& fileName, const QString& text,
                       ESEvalResult& result);
    void RecordDefinedFunctions();
    void ReportThrown(int kind, const ESValue& thrown);
    void ReportErrorAt(const QString& file, int line, const QString& text);
    int KindOfContext(const ESContext* cx) const;
    void RebuildContext(int kind);

    QMap<int, QString> m_paths;
    QMap<int, CAbortableJSContext*> m_contexts;
    QMultiMap<int, ESClass*> m_classes;
    // The last object installed per kind: the aInst array.
    QMap<int, ESObject*> m_objects;
    QMap<int, QString> m_windowNames;
    QMap<int, bool> m_defined;
    // Host calls running per kind: a context is only rebuilt when none is.
    QMap<int, int> m_busy;
    QSet<int> m_rebuilding;
    QString m_lastTimeOut;
};
