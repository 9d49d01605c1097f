/*
 * Keeps one script context per kind, RTOS or disassembly, and turns requests of the host into
 * script calls. LoadScript creates the context, installs the host objects, evaluates the file and
 * records which known functions exist. A call then goes from EvaluateCall, which builds its text,
 * to EvaluateScript, which runs it under the time limit and reports failures. Results are
 * converted inside GuardHostWork, which rebuilds the context when the engine fails. The maps are
 * keyed by kind, and m_busy keeps a context in use from being deleted by a rebuild.
 */
#include "scripting/plugins/CJavaScriptManager.h"

#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "scripting/engine/ESNative.h"
#include "scripting/plugins/CJavaScriptDasmClass.h"
#include "scripting/plugins/CJavaScriptDebugClass.h"
#include "scripting/plugins/CJavaScriptTargetInterfaceClass.h"
#include "scripting/plugins/CJavaScriptThreadsClass.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <new>

namespace {

// Indexed by the PSF values, so the order must follow that enumeration. "init" stands twice
// because each script kind has its own init function.
const char* const kFunctionNames[PSF_COUNT] = {
    "init",    "update",    "getregs",      "gettls",     "getname",     "getOSName", "getContextSwitchAddrs",
    "Threads.setActiveTask", "init", "printInstAsm", "getInstInfo",
};

// Relies on the order of the PSF values: everything up to PSF_RTOS_SETACTIVETASK belongs to the
// RTOS script, the rest to the disassembly script.
int KindOfFunction(int function)
{
    return function <= PSF_RTOS_SETACTIVETASK ? CJavaScriptManager::RTOS_SCRIPT : CJavaScriptManager::DASM_SCRIPT;
}

// 0 means that no limit is set, which is also the answer when the preference has no entry.
U64 ExecutionTimeLimit()
{
    const SysVarEntry* entry = SysVarAt(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT);
    return entry ? SysVarValue(entry) : 0;
}

// The call texts the host builds hold only numbers, hexadecimal addresses
// and the names of the script objects: nothing read from the target or a
// file becomes script source.
bool IsAcceptedArgumentText(const QString& text)
{
    // The whole text must be one accepted form: "-5", "3.25", "0x8000" and "aInst" pass, while
    // "1+1" and an empty text do not.
    static const QRegularExpression accepted(
        QStringLiteral(R"(^(?:-?[0-9]+(?:\.[0-9]+)?|0x[0-9A-Fa-f]+|aInst|PeekBytesData)$)"));
    return accepted.match(text).hasMatch();
}

// An array object's elements as unsigned 32-bit numbers; anything else
// gives the invalid value.
QVariant ArrayToVariantList(ESContext* cx, const ESValue& value)
{
    ESObject* array = value.ObjectOf();
    if (!array || array->cls != cx->arrayClass)
        return QVariant();
    uint32_t count = 0;
    // The array from GetIntArray is owned here and freed on return. Its elements are reread as
    // unsigned, so -1 arrives as 4294967295.
    std::unique_ptr<int32_t[]> items(cx->GetIntArray(value, count));
    QVariantList list;
    list.reserve(int(count));
    for (uint32_t i = 0; i < count; ++i)
        list.append(QVariant(uint(uint32_t(items[i]))));
    return list;
}

// Prefers the message of an error object, else the text of the thrown value. Getting either may
// run script code that throws again, and the fixed text then keeps the report from failing.
QString EngineFailureText(const ESValue& thrown, ESContext* cx)
{
    try {
        if (ESObject* err = thrown.ObjectOf()) {
            const ESValue message = cx->GetProperty(err, ESNames().message);
            if (message.kind != ES_UNDEFINED)
                return cx->ToString(message);
        }
        return cx->ToString(thrown);
    } catch (...) {
        return QStringLiteral("(error)");
    }
}

// The contexts are not shared between threads: instruction analysis that
// runs elsewhere (the device thread, a program open's worker) goes without
// the script.
bool OnScriptThread()
{
    // Without an application object there is no main thread to compare with, and the call is
    // allowed.
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

QString GetPluginFunctionName(int function)
{
    if (function < 0 || function >= PSF_COUNT)
        return QString();
    return QLatin1String(kFunctionNames[function]);
}

// A limit of 0 is replaced by a fixed bound, so a script that never ends is stopped even when no
// limit is set.
U64 CAbortableJSContext::EffectiveTimeLimit()
{
    const U64 limit = ExecutionTimeLimit();
    return limit == 0 ? kUnlimitedCallBoundMs : limit;
}

// timedOut is deliberately absent here: EvaluateScript clears it when an outermost evaluation
// begins and reads it after the run.
void CAbortableJSContext::StartClock()
{
    startTime = QDateTime::currentMSecsSinceEpoch();
    m_expired = false;
    m_checks = 0;
}

bool CAbortableJSContext::ShouldContinue()
{
    // Once expired, each further check fails until StartClock is called, so the script cannot win
    // more time by going on after the first refusal.
    if (m_expired) {
        timedOut = true;
        return false;
    }
    // Reading the clock after every instruction would cost more than the
    // instruction; a few dozen instructions take microseconds. Native work
    // between two checks (a long text searched, an array walked) may take
    // much longer, so the clock is read whenever there was some.
    const bool nativeWork = nativeSteps != m_nativeStepsSeen;
    m_nativeStepsSeen = nativeSteps;
    // Without native work the clock is read at checks 0, 32, 64 and so on.
    if ((m_checks++ & 31) != 0 && !nativeWork)
        return true;
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - startTime;
    // This is wall-clock time. If the system clock is set back, elapsed turns negative and the
    // script is stopped instead of running on without a bound.
    if (elapsed >= 0 && U64(elapsed) <= EffectiveTimeLimit())
        return true;
    m_expired = true;
    timedOut = true;
    return false;
}

CJavaScriptManager* CJavaScriptManager::Instance()
{
    static CJavaScriptManager* instance = new CJavaScriptManager;
    return instance;
}

// A kind that is already loaded is refused, so UnloadScript must come first when a script is
// replaced.
int CJavaScriptManager::LoadScript(int kind, const QString& path)
{
    if (m_contexts.contains(kind))
        return -1;
    CAbortableJSContext* cx = nullptr;
    try {
        cx = new CAbortableJSContext;
    } catch (...) {
        ReportError(nullptr, QStringLiteral("failed to create script context"));
        return -1;
    }
    // Registered before the file is opened, because ReportError finds the script's path through
    // these maps. The entries stay after a failure below, so another attempt needs UnloadScript
    // first.
    m_contexts.insert(kind, cx);
    m_paths.insert(kind, path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportError(cx, QStringLiteral("failed to open script file for reading"));
        return -1;
    }
    QTextStream stream(&file);
    QString text = stream.readAll();
    file.close();
    if (text.isEmpty()) {
        ReportError(cx, QStringLiteral("script file is empty"));
        return -1;
    }
    // Ends a last line that lacks its line break, such as one holding a comment.
    text += QLatin1Char('\n');

    // The host objects must exist before the file is evaluated, since its top-level code may
    // already use Debug or Threads.
    InstallScriptClasses(kind);
    const int result = EvaluateScript(kind, text, nullptr, QStringLiteral("script file ") + FileNameOfPath(path));
    // Must follow the evaluation, which defines the functions, and precede IsFunctionDefined,
    // which depends on this record.
    RecordDefinedFunctions();
    if (kind == RTOS_SCRIPT && IsFunctionDefined(PSF_RTOS_GETOSNAME)) {
        QVariant name;
        if (CallFunction(RTOS_SCRIPT, PSF_RTOS_GETOSNAME, {}, &name) == 0)
            m_windowNames.insert(kind, name.toString());
    }
    return result;
}

void CJavaScriptManager::InstallScriptClasses(int kind)
{
    CAbortableJSContext* cx = GetContext(kind);
    if (!cx) {
        ReportError(nullptr, QStringLiteral("script not loaded"));
        return;
    }
    try {
        const std::function<ESClass*()> makers[] = {
            [] { return new CJavaScriptThreadsClass; },
            [] { return new CJavaScriptDebugClass; },
            [] { return new CJavaScriptTargetInterfaceClass; },
            [] { return new CJavaScriptDasmClass; },
        };
        for (const auto& make : makers) {
            ESClass* cls = make();
            // The class is recorded before its object is created, so UnloadScript deletes it even
            // if CreateObject throws.
            m_classes.insert(kind, cls);
            if (ESObject* object = cls->CreateObject(cx)) {
                m_objects.insert(kind, object);
                // The host calls these objects whatever the script does
                // with the global names that hold them.
                cx->hostRoots.push_back(object);
            }
        }
    } catch (const std::bad_alloc&) {
        ReportError(cx, QStringLiteral("failed to install script class"));
    } catch (const ESException&) {
        ReportError(cx, QStringLiteral("failed to install script class"));
    } catch (const ESFatalError&) {
        ReportError(cx, QStringLiteral("failed to install script class"));
    }
}

// Succeeds also for a kind that is not loaded. The path is forgotten here, so a caller that wants
// to load the script again must copy it first.
int CJavaScriptManager::UnloadScript(int kind)
{
    m_paths.remove(kind);
    const QList<ESClass*> classes = m_classes.values(kind);
    m_classes.remove(kind);
    // The objects belong to the context's pool and go with it.
    m_objects.remove(kind);
    // The context goes before the classes, because the objects in its pool refer to their classes
    // through cls.
    delete m_contexts.take(kind);
    qDeleteAll(classes);
    return 0;
}

int CJavaScriptManager::UnloadAll()
{
    // keys() returns a separate list, so UnloadScript may remove entries from the map during the
    // loop.
    for (int kind : m_contexts.keys())
        UnloadScript(kind);
    return 0;
}

QString CJavaScriptManager::GetScriptFile(int kind) const
{
    return m_paths.value(kind);
}

QString CJavaScriptManager::GetPluginWindowName() const
{
    const QString name = m_windowNames.value(RTOS_SCRIPT);
    return name.isEmpty() ? QStringLiteral("RTOS") : name;
}

// Finds the class by its dynamic type among those installed for the disassembly script; null when
// that script is not loaded.
CJavaScriptDasmClass* CJavaScriptManager::GetDasmClass() const
{
    for (ESClass* cls : m_classes.values(DASM_SCRIPT)) {
        if (auto* dasm = dynamic_cast<CJavaScriptDasmClass*>(cls))
            return dasm;
    }
    return nullptr;
}

void CJavaScriptManager::TimedEvaluate(CAbortableJSContext* cx, const QString& fileName, const QString& text,
                                       ESEvalResult& result)
{
    cx->StartClock();
    cx->Evaluate(result, fileName, text);
}

// Runs a text in the context of a kind and reports its failure. CALL_TIMED_OUT is returned for the
// outermost evaluation, while a nested one leaves timedOut set for it to find.
int CJavaScriptManager::EvaluateScript(int kind, const QString& text, ESEvalResult* out, const QString& what)
{
    CAbortableJSContext* cx = GetContext(kind);
    if (!cx)
        return -1;
    const bool outermost = cx->evaluationDepth == 0;
    if (outermost)
        cx->timedOut = false;
    ESEvalResult result;
    // While this count is above zero, RebuildContext leaves the context alone, so a failure in a
    // nested call cannot delete it under the running evaluation.
    ++m_busy[kind];
    TimedEvaluate(cx, m_paths.value(kind), text, result);
    --m_busy[kind];
    // Handed out before the failure checks, since PrepareAndCall needs the status to tell a throw
    // from other failures.
    if (out)
        *out = result;
    if (outermost && cx->timedOut) {
        // Whatever the stack held when the limit struck is no answer, and
        // a native loop it ended threw only to unwind.
        const U64 limit = ExecutionTimeLimit();
        if (limit != 0)
            WriteLogWarning(what + QStringLiteral(" stopped: execution time limit of ") + QString::number(limit)
                            + QStringLiteral(" ms exceeded"));
        else
            WriteLogWarning(what + QStringLiteral(" stopped: it did not end within ")
                            + QString::number(CAbortableJSContext::kUnlimitedCallBoundMs)
                            + QStringLiteral(" ms (no execution time limit is set)"));
        return CALL_TIMED_OUT;
    }
    if (result.status == ES_THROW) {
        ReportThrown(kind, result.value);
        return CALL_FAILED;
    }
    if (result.value.kind != ES_UNDEFINED) {
        try {
            WriteLogVerbose(cx->ToString(result.value));
        } catch (...) {
            // A value whose text needs script code is not worth a failure.
        }
    }
    return 0;
}

// Finds file, line and text for a thrown value. The script's own path and the current line serve
// unless an error object carries better ones.
void CJavaScriptManager::ReportThrown(int kind, const ESValue& thrown)
{
    CAbortableJSContext* cx = GetContext(kind);
    if (!cx)
        return;
    QString text;
    QString file = m_paths.value(kind);
    int line = cx->currentLine;
    try {
        ESObject* err = thrown.ObjectOf();
        bool isError = false;
        // Walks the prototype chain, so errors derived from the base error prototype are
        // recognised too. For a plain value, as in throw "x", the value itself is the text.
        for (ESObject* p = err ? err->prototype : nullptr; p; p = p->prototype) {
            if (p == cx->errorClass->prototype) {
                isError = true;
                break;
            }
        }
        if (isError) {
            text = cx->ToString(err->cls->Get(cx, err, ESNames().message));
            // An error raised in a file the script loaded names that file.
            const ESValue where = cx->GetProperty(err, ESInternName(QStringLiteral("fileName")));
            if (where.IsString() && !where.StringText().isEmpty())
                file = where.StringText();
            const ESValue number = cx->GetProperty(err, ESInternName(QStringLiteral("lineNumber")));
            if (number.kind == ES_NUMBER)
                line = int(number.NumberValue());
        } else {
            text = cx->ToString(thrown);
        }
    } catch (...) {
        text = EngineFailureText(thrown, cx);
    }
    ReportErrorAt(file, line, text);
}

void CJavaScriptManager::ReportErrorAt(const QString& file, int line, const QString& text)
{
    WriteLogError(FileNameOfPath(file) + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ") + text);
}

int CJavaScriptManager::KindOfContext(const ESContext* cx) const
{
    if (cx && m_contexts.value(DASM_SCRIPT, nullptr) == cx)
        return DASM_SCRIPT;
    if (cx && m_contexts.value(RTOS_SCRIPT, nullptr) == cx)
        return RTOS_SCRIPT;
    return -1;
}

// Without a context the text is logged with a general prefix, otherwise with the script's file and
// current line. A context registered under neither kind logs nothing.
void CJavaScriptManager::ReportError(ESContext* cx, const QString& text)
{
    if (!cx) {
        WriteLogError(QStringLiteral("script error: ") + text);
        return;
    }
    const int kind = KindOfContext(cx);
    if (kind < 0)
        return;
    ReportErrorAt(m_paths.value(kind), cx->currentLine, text);
}

// Evaluates the bare name of each known function, without calling it, and records whether a value
// came back. TimedEvaluate is used directly, because EvaluateScript would log the outcome of each
// probe.
void CJavaScriptManager::RecordDefinedFunctions()
{
    for (int function = 0; function < PSF_COUNT; ++function) {
        CAbortableJSContext* cx = GetContext(KindOfFunction(function));
        if (!cx)
            continue;
        ESEvalResult result;
        TimedEvaluate(cx, QString(), GetPluginFunctionName(function) + QLatin1Char('\n'), result);
        m_defined.insert(function, result.value.kind != ES_UNDEFINED);
    }
}

// Builds and runs the source text of one call, for example "printInstAsm(0x8000,aInst,0)". One
// refused argument stops the call before any script code runs.
int CJavaScriptManager::EvaluateCall(int kind, int function, const QStringList& args, ESEvalResult* result)
{
    ESEvalResult local;
    ESEvalResult& r = result ? *result : local;
    // Cleared first, so that a caller does not see an earlier result when the call is refused.
    r = ESEvalResult();
    const QString name = GetPluginFunctionName(function);
    if (!GetContext(kind)) {
        ReportError(nullptr, QStringLiteral("failed to execute function ") + name + QStringLiteral(": script not loaded"));
        return CALL_FAILED;
    }
    for (const QString& arg : args) {
        if (!IsAcceptedArgumentText(arg)) {
            ReportError(nullptr, QStringLiteral("refused argument text for function ") + name);
            return CALL_FAILED;
        }
    }
    const QString text = name + QLatin1Char('(') + args.join(QLatin1Char(',')) + QStringLiteral(")\n");
    const bool outermost = GetContext(kind)->evaluationDepth == 0;
    const int call = EvaluateScript(kind, text, &r, QStringLiteral("script function ") + name);
    // Nested calls leave the message alone; an outermost call that ends in time clears that of an
    // earlier timeout.
    if (outermost) {
        if (call == CALL_TIMED_OUT)
            m_lastTimeOut = QStringLiteral("The plug-in %1 was stopped: its function %2() ran longer than %3 ms.")
                                .arg(FileNameOfPath(m_paths.value(kind)), name)
                                .arg(CAbortableJSContext::EffectiveTimeLimit());
        else
            m_lastTimeOut.clear();
    }
    return call;
}

// A script that is not loaded counts as success with an invalid result, so callers that need a
// value must check the variant and not just the return code.
int CJavaScriptManager::CallFunction(int kind, int function, const QStringList& args, QVariant* result)
{
    ESEvalResult r;
    const bool loaded = GetContext(kind) != nullptr;
    const int call = EvaluateCall(kind, function, args, &r);
    if (result)
        *result = QVariant();
    if (!loaded)
        return 0;
    if (call != 0)
        return -1;
    if (!result)
        return 0;
    // Converting array elements may run script code and throw, hence the guard. Undefined,
    // booleans and objects that are not arrays leave the result invalid.
    return GuardHostWork(kind, [&]() {
        CAbortableJSContext* cx = GetContext(kind);
        switch (r.value.kind) {
        case ES_OBJECT:
            *result = ArrayToVariantList(cx, r.value);
            break;
        case ES_NAME:
            *result = r.value.StringText();
            break;
        case ES_NUMBER:
            *result = r.value.NumberValue();
            break;
        default:
            break;
        }
        return 0;
    });
}

// Runs host code that touches script values and turns engine exceptions into -1. After a failure
// the context may have been replaced, so callers must not go on using a context, class or script
// value they obtained before.
int CJavaScriptManager::GuardHostWork(int kind, const std::function<int()>& work)
{
    QString failure;
    CAbortableJSContext* cx = GetContext(kind);
    // Converting a result may run script code (valueOf): it gets a budget
    // of its own rather than the rest of the evaluation's.
    if (cx && cx->evaluationDepth == 0)
        cx->StartClock();
    // EvaluateScript counts once more inside: the count is 2 while a disassembly function runs and
    // 1 while its result is converted.
    ++m_busy[kind];
    try {
        const int answer = work();
        --m_busy[kind];
        return answer;
    } catch (const ESException& e) {
        failure = cx ? EngineFailureText(e.value, cx) : QStringLiteral("script exception");
    } catch (const ESFatalError& fatal) {
        failure = fatal.message;
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("out of memory");
    }
    // Must drop before RebuildContext, which does nothing while the count is above zero. In a
    // nested failure the outer use still holds it and the context stays.
    --m_busy[kind];
    ReportError(nullptr, failure);
    RebuildContext(kind);
    return -1;
}

// Replaces a context after an engine failure by unloading the script and loading its file again.
// Script variables and registered instruction patterns are lost, so init is called to let the
// script set itself up anew.
void CJavaScriptManager::RebuildContext(int kind)
{
    // A context in use further up the stack stays, and a script that fails
    // again while it is rebuilt is not rebuilt once more; the failure was
    // reported.
    if (m_busy.value(kind) > 0 || !m_contexts.contains(kind) || m_rebuilding.contains(kind))
        return;
    // Loading and init below may fail and come back here through GuardHostWork; this mark ends
    // that recursion.
    m_rebuilding.insert(kind);
    // Copied now, because UnloadScript removes the path.
    const QString path = m_paths.value(kind);
    UnloadScript(kind);
    if (LoadScript(kind, path) == 0) {
        const int init = kind == RTOS_SCRIPT ? PSF_RTOS_INIT : PSF_DASM_INIT;
        if (IsFunctionDefined(init))
            CallFunction(kind, init, {}, nullptr);
    }
    m_rebuilding.remove(kind);
}

// Declines with -1 when there is no disassembly script, no place for the result or the caller runs
// on another thread. The script's answer is read inside the guard, since its properties may throw
// on conversion.
int CJavaScriptManager::GetInstInfo(U64 address, U32 size, U32 mode, bool onlyOverridden, INST_INFO* info)
{
    CAbortableJSContext* cx = GetContext(DASM_SCRIPT);
    if (!cx || !info || !OnScriptThread())
        return -1;
    CJavaScriptDasmClass* dasm = GetDasmClass();
    if (!dasm) {
        WriteLogError(QStringLiteral("disassembly support plugin not loaded"));
        return -1;
    }
    return GuardHostWork(DASM_SCRIPT,
                         [&]() { return dasm->GetInstInfo(cx, address, size, mode, onlyOverridden, info); });
}

int CJavaScriptManager::PrintInstAsm(U64 address, U32 size, U32 mode, bool onlyOverridden, char* buffer,
                                     int bufferSize)
{
    CAbortableJSContext* cx = GetContext(DASM_SCRIPT);
    if (!cx || !OnScriptThread())
        return -1;
    // No room for even the terminating zero: nothing is written.
    if (!buffer || bufferSize <= 0)
        return -1;
    CJavaScriptDasmClass* dasm = GetDasmClass();
    if (!dasm) {
        WriteLogError(QStringLiteral("disassembly support plugin not loaded"));
        return -1;
    }
    // The guard covers both the script call and the copying of its text, so an engine failure in
    // either gives -1 and may rebuild the context.
    return GuardHostWork(DASM_SCRIPT, [&]() {
        return dasm->PrintInstAsm(cx, address, size, mode, onlyOverridden, buffer, bufferSize);
    });
}
