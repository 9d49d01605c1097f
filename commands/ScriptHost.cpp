/*
 * Owns one script interpreter for the process and loads, runs and reports on the project script in
 * it. LoadScriptText stops the old script, builds a context in a fresh arena, registers constants
 * and natives and then parses; RunScriptFunction and the event functions need such a context. They
 * share the one HostState behind Host(), where closing and failed decide whether a call is let in.
 * Errors are kept there too: lastError describes the latest one, failure the one that failed the
 * script.
 */
#include "commands/ScriptHost.h"
#include "commands/ScriptRuntimeConstants.h"

#include "commands/CommandCatalogue.h"
#include "commands/ScriptCalls.h"
#include "commands/ScriptCommandRows.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptConstants.h"
#include "commands/ScriptDeclarations.h"
#include "commands/ScriptInterrupt.h"
#include "foundation/ColorFontTables.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHashFunctions>

#include <cstring>

#include <memory>
#include <vector>

namespace {

constexpr int kMaxHostCallDepth = 10;
// The refusal text in RunScriptFunction spells out this 7, so the two have to change together.
constexpr int kMaxHostArguments = 7;
constexpr int kDiagStringArgumentExpected = 63;
constexpr int kDiagFileNotFound = 38;
constexpr int kDiagRequiredFunctionMissing = 62;
constexpr int kDiagErrorInScriptFunction = 64;
constexpr int kDiagErrorWritingProjectSettings = 74;
// Event function names are looked up by their first 49 characters.
constexpr int kEventNameLimit = 49;

// context points into arena and reads from text, so the three are replaced and dropped together;
// changing text alone would leave the context reading a buffer that is gone. Line and column are
// -1 when an error has no place in the script. textHash is there for comparison with the file on
// disk.
struct HostState {
    std::unique_ptr<U8[]> arena;
    ScriptContext* context = nullptr;
    QByteArray text;
    size_t textHash = 0;
    QString projectPath;
    QString projectDirectory;
    QString lastError;
    int errorLine = -1;
    int errorColumn = -1;
    // The error that failed the script, repeated by every later call it
    // refuses, so that its line is not lost.
    QString failure;
    int failureLine = -1;
    int failureColumn = -1;
    ScriptHostState state;
    ScriptRegistrationHook registration = nullptr;
};

HostState& Host()
{
    static HostState host;
    return host;
}

void MarkFailed(HostState& host)
{
    host.state.failed = true;
    host.failure = host.lastError;
    host.failureLine = host.errorLine;
    host.failureColumn = host.errorColumn;
}

// A call the script made with a missing argument or one of the wrong kind:
// said as the console says it, with the place in the script.
void HostCallError(ScriptContext* context, const ScriptSymbol* function)
{
    const QString name = QString::fromLatin1(function->name, qsizetype(function->nameLength));
    QString text = name + QStringLiteral(": ") + QString::fromUtf8(context->message).simplified();
    if (context->errorLine >= 0)
        text += QStringLiteral(" at line %1, column %2").arg(context->errorLine).arg(context->errorColumn);
    WriteLogError(text);
}

bool HostTextCheck(ScriptContext*, I64 value, const char* nativeName)
{
    // The message names the command as its entry function does.
    QByteArray entry = ScriptEntryFunctionName(FindCommandIdByName(QString::fromLatin1(nativeName)));
    // A name that yields no entry function gets one in the form CallbackNameToCommandName takes
    // apart: "File.Open" becomes "YAPI::FileOpenGen".
    if (entry.isEmpty())
        entry = "YAPI::" + QByteArray(nativeName).replace(".", "") + "Gen";
    return CheckScriptArgument(value, entry.constData());
}

} // namespace

void SetScriptRegistrationHook(ScriptRegistrationHook hook)
{
    Host().registration = hook;
}

ScriptContext* CurrentScriptContext()
{
    return Host().context;
}

ScriptHostState GetScriptHostState()
{
    return Host().state;
}

// Handed to ScriptInit as the error callback. One error reported through it fails the whole
// script: RunScriptFunction then answers -4 until a new load clears the mark.
void RecordScriptError(ScriptContext* context)
{
    HostState& host = Host();
    host.lastError = QString::fromUtf8(context->message);
    host.errorLine = context->errorLine;
    host.errorColumn = context->errorColumn;
    MarkFailed(host);
}

QString GetLastScriptError()
{
    return FormatScriptErrorText();
}

bool IsLastScriptErrorAnInterruption()
{
    return Host().lastError.startsWith(QLatin1String(kScriptInterruptedMessage));
}

QString FormatScriptErrorText()
{
    const HostState& host = Host();
    QString text = host.lastError.simplified().remove(u'.');
    if (host.errorLine >= 0) {
        text += QStringLiteral(" at line %1").arg(host.errorLine);
        if (host.errorColumn >= 0)
            text += QStringLiteral(", column %1").arg(host.errorColumn);
    }
    return text;
}

// Must not run while a script function is active, since the arena freed here holds its context.
// closing, the registration hook and the project directory are left alone, so during
// LoadScriptText closing stays set until the parse has succeeded.
void ReleaseScriptInterpreter()
{
    HostState& host = Host();
    host.arena.reset();
    host.context = nullptr;
    host.text.clear();
    host.textHash = 0;
    host.projectPath.clear();
    host.lastError.clear();
    host.errorLine = -1;
    host.errorColumn = -1;
    host.failure.clear();
    host.failureLine = -1;
    host.failureColumn = -1;
    host.state.callDepth = 0;
    host.state.runningFunctionId = -1;
    host.state.failed = false;
}

// closing turns new calls away in RunScriptFunction, while abort tells a function that is already
// running to stop. A successful parse or LoadProjectScriptFile clears closing again.
void MarkScriptClosing()
{
    HostState& host = Host();
    host.state.closing = true;
    if (host.context)
        host.context->abort = 1;
}

namespace {

void FailWith(const QString& message)
{
    HostState& host = Host();
    host.lastError = message;
    host.errorLine = -1;
    host.errorColumn = -1;
    MarkFailed(host);
}

} // namespace

int LoadScriptText(const QString& text)
{
    HostState& host = Host();
    // ReleaseScriptInterpreter clears the path, so it is saved here and put back afterwards for a
    // later reload.
    const QString projectPath = host.projectPath;
    MarkScriptClosing();
    // A function still running (a native pumping events) keeps its context
    // until it returns; give it time to see the abort flag.
    if (host.state.callDepth != 0) {
        QElapsedTimer timer;
        timer.start();
        while (host.state.callDepth != 0 && timer.elapsed() < 100000)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    }
    // The wait above is limited to 100000 ms, so the function may still be active. Its arena must
    // then not be freed: the load fails and the old context stays, with closing and abort still
    // set.
    if (host.state.callDepth != 0 || host.state.runningFunctionId != -1) {
        FailWith(QStringLiteral("cannot parse script text: script function still executing"));
        return -1;
    }
    ReleaseScriptInterpreter();
    host.projectPath = projectPath;
    if (text.isEmpty()) {
        FailWith(QStringLiteral("empty file"));
        return -1;
    }
    host.arena.reset(new (std::nothrow) U8[SCRIPT_ARENA_SIZE]);
    host.text = text.toUtf8();
    host.textHash = qHash(host.text);
    host.context = ScriptInit(host.arena.get(), host.text.constData(), std::size_t(host.text.size()),
                              &RecordScriptError);
    if (!host.context) {
        ReleaseScriptInterpreter();
        FailWith(QStringLiteral("could not allocate script heap"));
        return -1;
    }
    // Callbacks, constants and natives go in before the parse, so that they are present for the
    // declarations it reads. It could not be done after a failed parse, as ScriptRegisterNative
    // refuses once an error is set.
    host.context->textCheck = &HostTextCheck;
    host.context->callError = &HostCallError;
    host.context->poll = &PollScriptInterrupt;
    RegisterScriptConstants();
    RegisterScriptApi();
    if (host.registration)
        host.registration(host.context);
    if (ScriptParseText(host.context) == 0) {
        host.state.closing = false;
        host.state.failed = false;
        return 0;
    }
    // textHash is kept although the text is dropped: ReloadProjectIfModified then tries a script
    // that failed to parse again only after its file has changed.
    host.arena.reset();
    host.context = nullptr;
    host.text.clear();
    MarkFailed(host);
    return -1;
}

QString LoadedScriptText()
{
    return QString::fromUtf8(Host().text);
}

// Returns the outcome of the call, or a code when the call is not let in: 0 while closing, -1
// without a context, -2 for an empty name, -4 after a failure, -5 for too deep a nesting, -6 for
// more than 7 arguments. *result is 0 unless a call with arguments succeeds and delivers its
// value.
int RunScriptFunction(const QString& name, int id, const QList<QVariant>& arguments, qint64* result)
{
    HostState& host = Host();
    if (result)
        *result = 0;
    if (!host.context) {
        FailWith(QStringLiteral("script interpreter not allocated"));
        return -1;
    }
    // A refusal replaces lastError but does not mark the script failed, so a bad call from the
    // host does not put a working script out of use.
    auto refuse = [&](const char* message, int value) {
        host.lastError = QString::fromLatin1(message);
        host.errorLine = -1;
        host.errorColumn = -1;
        return value;
    };
    if (host.state.closing)
        return refuse("script is closing", 0);
    if (host.state.failed) {
        if (host.failure.isEmpty())
            return refuse("syntax error", -4);
        host.lastError = host.failure;
        host.errorLine = host.failureLine;
        host.errorColumn = host.failureColumn;
        return -4;
    }
    if (name.isEmpty())
        return refuse("empty function name", -2);
    // The test comes before the increment: at depth 10 a call is still let in and makes it 11, and
    // the next one is refused. Eleven calls can thus be nested.
    if (host.state.callDepth > kMaxHostCallDepth)
        return refuse("maximum call level reached", -5);
    if (arguments.size() > kMaxHostArguments)
        return refuse("maximum amount of function parameters (7) exceeded", -6);

    // Only the outermost call begins and ends a run; calls nested inside it belong to the same
    // run.
    if (host.state.callDepth == 0)
        BeginScriptRun();
    ++host.state.callDepth;
    host.state.runningFunctionId = id;
    const QByteArray functionName = name.toUtf8();
    int r = -1;
    try {
        if (arguments.isEmpty()) {
            r = ScriptCallFunction(host.context, functionName.constData());
        } else {
            // values holds bare addresses, so texts must stay alive until
            // ScriptCallFunctionWithArgs has returned.
            std::vector<QByteArray> texts;
            texts.reserve(std::size_t(arguments.size()));
            int kinds[kMaxHostArguments] = {};
            I64 values[kMaxHostArguments] = {};
            for (qsizetype i = 0; i < arguments.size(); ++i) {
                const QVariant& a = arguments[i];
                // Every number also converts to a text, so the type decides:
                // texts go as texts, anything else numeric as its value.
                const int type = a.metaType().id();
                // A QString "42" therefore goes as a text with kind 1, an int 42 as a number with
                // kind 0. A value that does not convert to a number is sent in its text form.
                bool isNumber = false;
                const qlonglong number = a.toLongLong(&isNumber);
                if (type != QMetaType::QString && type != QMetaType::QByteArray && isNumber) {
                    values[i] = number;
                } else {
                    texts.push_back(a.toString().toUtf8());
                    kinds[i] = 1;
                    values[i] = I64(reinterpret_cast<std::uintptr_t>(texts.back().constData()));
                }
            }
            I64 value = 0;
            r = ScriptCallFunctionWithArgs(host.context, functionName.constData(), int(arguments.size()), kinds, values,
                                           &value);
            if (r == 0 && result)
                *result = value;
        }
    } catch (...) {
        // A native that throws must not unwind through the host's state.
        r = -1;
        ReportScriptFunctionFailure(id);
    }
    // Reached after an exception too, because the catch above swallows it; otherwise the depth
    // would never return to 0 and every later load would wait and then fail.
    host.state.runningFunctionId = -1;
    if (--host.state.callDepth == 0)
        EndScriptRun();
    return r;
}

int RunScriptFunctionWithArgs(const QString& name, const QList<QVariant>& arguments, qint64* result)
{
    return RunScriptFunction(name, int(StringHash(name)), arguments, result);
}

int RegisterScriptApiFunction(ScriptNativeEntry entry, const char* prototype, bool untyped, U32 numberOrText)
{
    if (ScriptRegisterNative(Host().context, prototype, entry, untyped, numberOrText) == 0)
        return 0;
    WriteLogError(QStringLiteral("Error registering API function ") + QString::fromLatin1(prototype));
    return -1;
}

QString CallbackNameToCommandName(const char* entryName)
{
    if (!entryName)
        return {};
    return QString::fromLatin1(entryName).remove(QStringLiteral("YAPI::")).remove(QStringLiteral("Gen"));
}

bool IsScriptTextArgument(I64 value)
{
    return ScriptTextInArena(Host().context, value);
}

// A value counts as a text only when ScriptTextInArena accepts it. Anything else is logged in
// hexadecimal and decimal, with the command's name if entryName yields one; the script is not
// marked failed by this.
bool CheckScriptArgument(I64 value, const char* entryName)
{
    if (ScriptTextInArena(Host().context, value))
        return true;
    QString message = QString::fromLatin1(DiagMessageFormat(kDiagStringArgumentExpected));
    const QString command = CallbackNameToCommandName(entryName);
    if (!command.isEmpty())
        message.remove(u'.') += QStringLiteral(" in command ") + QuoteString(command);
    message += QStringLiteral(": ") + QString::fromLatin1(FormatHexText(U64(value), 0, true)) + u' '
               + Parenthesize(QString::number(value));
    WriteLogError(message);
    return false;
}

// ------------------------------------------------------------ project files

int LoadScriptFile(const QString& path)
{
    if (!FileExists(path)) {
        FailWith(QString::fromLatin1(DiagMessageFormat(kDiagFileNotFound)));
        return -1;
    }
    return LoadScriptText(ReadTextFile(path));
}

// The path is stored before the load, so that ReloadProjectIfModified can still find a project
// whose script did not load. When the file is missing or too large, an old context stays in
// memory, but FailWith has marked it failed and its functions answer -4.
int LoadProjectScriptFile(const QString& path)
{
    HostState& host = Host();
    host.state.closing = false;
    host.projectPath = path;
    host.projectDirectory = DirectoryOfPath(path);
    const qint64 size = QFileInfo(path).size();
    if (size > kMaxProjectFileBytes) {
        FailWith(QStringLiteral("project file too large (%1 bytes; at most %2)").arg(size).arg(kMaxProjectFileBytes));
        return -1;
    }
    const int r = LoadScriptFile(path);
    if (r < 0)
        return r;
    // A script without this handler may parse correctly but is not accepted as a project.
    // Reporting it marks the script failed, so its other functions cannot be called either.
    if (!IsScriptEventHandlerDefined(EVENT_ON_PROJECT_LOAD)) {
        ReportMissingEventHandler(EVENT_ON_PROJECT_LOAD);
        return -1;
    }
    return 0;
}

// Writes the given text, or the loaded one if it is empty, and updates hash and paths; the context
// and host.text stay as they were. As the hash then matches the file, ReloadProjectIfModified sees
// no change, and a new text runs only after an explicit load.
int StoreProjectScript(const QString& path, const QString& text)
{
    HostState& host = Host();
    const QString written = text.isEmpty() ? LoadedScriptText() : text;
    if (!WriteTextFile(path, written, true)) {
        WriteLogError(QString::fromLatin1(DiagMessageFormat(kDiagErrorWritingProjectSettings)).remove(u'.')
                      + QStringLiteral(": could not write ") + path);
        return -1;
    }
    // Hashed as the file reads back (LF line ends), so that a text given
    // with CR LF does not count as changed on disk.
    host.textHash = qHash(ConvertLineEndings(written, LINE_ENDING_LF).toUtf8());
    host.projectPath = path;
    host.projectDirectory = DirectoryOfPath(path);
    return 0;
}

// Compares contents, not times, so a file saved again unchanged does not count. A missing file
// counts as unmodified, which keeps the loaded script in use.
bool IsProjectFileModified()
{
    const HostState& host = Host();
    if (!FileExists(host.projectPath))
        return false;
    return qHash(ReadTextFile(host.projectPath).toUtf8()) != host.textHash;
}

// 1 says that a reload was tried, not that it worked; a failure shows in the host state and the
// last error.
int ReloadProjectIfModified()
{
    if (!IsProjectFileModified())
        return 0;
    LoadProjectScriptFile(Host().projectPath);
    return 1;
}

QString CurrentProjectFilePath()
{
    return Host().projectPath;
}

QString CurrentProjectDirectory()
{
    return Host().projectDirectory;
}

void SetCurrentProjectFilePath(const QString& path)
{
    Host().projectPath = path;
    Host().projectDirectory = DirectoryOfPath(path);
}

// ---------------------------------------------------------- event functions

int RunScriptEventHandler(int id)
{
    HostState& host = Host();
    if (id > LAST_EVENT_HANDLER_ID || id < 0) {
        host.lastError = QStringLiteral("invalid function ID: %1").arg(id);
        host.errorLine = -1;
        host.errorColumn = -1;
        return -2;
    }
    const EventHandlerEntry* row = GetEventHandlerEntry(id);
    bool ok = false;
    const QString name = row ? ExtractCommandName(row->prototype, &ok) : QString();
    if (!ok) {
        host.lastError = QStringLiteral("invalid function prototype: ") + (row ? row->prototype : QString());
        host.errorLine = -1;
        host.errorColumn = -1;
        return -3;
    }
    return RunScriptFunction(name, id, {}, nullptr);
}

bool IsScriptEventHandlerDefined(int id)
{
    const HostState& host = Host();
    if (!host.context || id < 0 || id > LAST_EVENT_HANDLER_ID || host.state.failed || host.state.closing)
        return false;
    const EventHandlerEntry* row = GetEventHandlerEntry(id);
    if (!row || host.context->error || host.context->abort)
        return false;
    const QByteArray name = GetEventHandlerName(id).left(kEventNameLimit).toLatin1();
    if (name.isEmpty())
        return false;
    return ScriptLookupSymbol(host.context, name.constData(), std::size_t(name.size())) != nullptr;
}

// Marks the script failed, so later calls answer -4. An id outside the event range, as a name hash
// from RunScriptFunctionWithArgs can be, has no prototype to show and is ignored.
void ReportScriptFunctionFailure(int id)
{
    if (id < 0 || id > LAST_EVENT_HANDLER_ID)
        return;
    const EventHandlerEntry* row = GetEventHandlerEntry(id);
    FailWith(QString::fromLatin1(DiagMessageFormat(kDiagErrorInScriptFunction)) + u' '
             + (row ? row->prototype : QString()));
}

void ReportMissingEventHandler(int id)
{
    if (id < 0 || id > LAST_EVENT_HANDLER_ID)
        return;
    const EventHandlerEntry* row = GetEventHandlerEntry(id);
    FailWith(QString::fromLatin1(DiagMessageFormat(kDiagRequiredFunctionMissing)) + QStringLiteral(": ")
             + (row ? row->prototype : QString()));
}

// ------------------------------------------------------------- registration

namespace {

// A constant record and its name must fit in the gap between the two
// regions; one that does not is left out without a message.
void DefineHostConstant(const char* name, I64 value)
{
    ScriptContext* context = Host().context;
    if (!context || !name || !*name)
        return;
    const std::size_t need = sizeof(ScriptSymbol) + std::strlen(name) + 16;
    if (std::size_t(context->temporaryTop - context->permanentTop) < need)
        return;
    ScriptDefineConstant(context, name, value);
}

} // namespace

void RegisterScriptConstants()
{
    for (int i = 0; i < ScriptConstantCount(); ++i) {
        const ScriptConstant* c = ScriptConstantAt(i);
        if (!c || !c->name || !*c->name)
            continue;
        DefineHostConstant(c->name, c->value);
        if (const char* partner = GetConstantAliasPartner(c->name))
            DefineHostConstant(partner, c->value);
    }
    // The constant's value is the variable's index in the table, not its current setting, so it
    // stays valid when the setting changes.
    for (int i = 0; i < SYSVAR_COUNT; ++i) {
        if (const SysVarEntry* entry = SysVarAt(i))
            DefineHostConstant(entry->key, i);
    }
    for (const ColorPreference& color : ColorPreferenceDefaults)
        DefineHostConstant(color.key, color.index);
    for (const FontPreference& font : FontPreferenceTable)
        DefineHostConstant(font.key, font.index);
}

// The constant lives in the current arena and is lost with the next load, so it has to be defined
// again then. Without a context nothing happens.
void DefineLoadedScriptConstant(const QString& name, I64 value)
{
    const QByteArray text = name.toLatin1();
    DefineHostConstant(text.constData(), value);
}

namespace {

// The parameters of a command that name a target address: a script may give
// each as a number or as a text the command resolves, as in the console.
U32 AddressParameters(const QString& signature)
{
    // Each 'a' in forms sets the bit of its position: at positions 0 and 2 that gives 1 | 4 = 5,
    // the mask ScriptParseCall tests parameter by parameter. A command without a row gets 0.
    const ScriptCommandRow* row = FindScriptCommandRow(ExtractCommandName(signature));
    U32 mask = 0;
    for (int i = 0; row && row->forms && row->forms[i] && i < 32; ++i) {
        if (row->forms[i] == 'a')
            mask |= U32(1) << i;
    }
    return mask;
}

} // namespace

// Commands without a script callback are passed over. An alias is registered with the same entry
// and the mask of the main signature, so its address parameters must stand at the same positions.
void RegisterScriptApi()
{
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        const CommandDefinition row = GetCommandDefinition(id);
        if (!row.scriptCallback)
            continue;
        const bool untyped = row.untypedScriptArguments != 0;
        const U32 numberOrText = AddressParameters(row.signature);
        RegisterScriptApiFunction(row.scriptCallback, row.signature.toLatin1().constData(), untyped, numberOrText);
        const QString alias = GetCommandAliasSignature(id);
        if (!alias.isEmpty())
            RegisterScriptApiFunction(row.scriptCallback, alias.toLatin1().constData(), untyped, numberOrText);
    }
}
