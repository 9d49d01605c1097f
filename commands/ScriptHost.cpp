#include "commands/ScriptHost.h"

#include "commands/ScriptCalls.h"
#include "commands/ScriptDeclarations.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace {

constexpr int kMaxHostCallDepth = 10;
constexpr int kMaxHostArguments = 7;
constexpr int kDiagStringArgumentExpected = 63;

struct HostState {
    std::unique_ptr<U8[]> arena;
    ScriptContext* context = nullptr;
    QByteArray text;
    QString lastError;
    int errorLine = -1;
    int errorColumn = -1;
    ScriptHostState state;
    ScriptRegistrationHook registration = nullptr;
};

HostState& Host()
{
    static HostState host;
    return host;
}

bool HostTextCheck(ScriptContext*, I64 value, const char* nativeName)
{
    // The message names the command as its entry function would.
    const QByteArray entry = "YAPI::" + QByteArray(nativeName).replace(".", "") + "Gen";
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

void RecordScriptError(ScriptContext* context)
{
    HostState& host = Host();
    host.lastError = QString::fromUtf8(context->message);
    host.errorLine = context->errorLine;
    host.errorColumn = context->errorColumn;
    host.state.failed = true;
}

QString GetLastScriptError()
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

void ReleaseScriptInterpreter()
{
    HostState& host = Host();
    host.arena.reset();
    host.context = nullptr;
    host.text.clear();
    host.lastError.clear();
    host.errorLine = -1;
    host.errorColumn = -1;
    host.state.callDepth = 0;
    host.state.runningFunctionId = -1;
    host.state.failed = false;
}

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
    host.state.failed = true;
}

} // namespace

int LoadScriptText(const QString& text)
{
    HostState& host = Host();
    MarkScriptClosing();
    // A function still running (a native pumping events) keeps its context
    // until it returns; give it time to see the abort flag.
    if (host.state.callDepth != 0) {
        QElapsedTimer timer;
        timer.start();
        while (host.state.callDepth != 0 && timer.elapsed() < 100000)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    }
    if (host.state.callDepth != 0 || host.state.runningFunctionId != -1) {
        FailWith(QStringLiteral("cannot parse script text: script function still executing"));
        return -1;
    }
    ReleaseScriptInterpreter();
    if (text.isEmpty()) {
        FailWith(QStringLiteral("empty file"));
        return -1;
    }
    host.arena.reset(new (std::nothrow) U8[SCRIPT_ARENA_SIZE]);
    host.text = text.toUtf8();
    host.context = ScriptInit(host.arena.get(), host.text.constData(), std::size_t(host.text.size()),
                              &RecordScriptError);
    if (!host.context) {
        ReleaseScriptInterpreter();
        FailWith(QStringLiteral("could not allocate script heap"));
        return -1;
    }
    host.context->textCheck = &HostTextCheck;
    if (host.registration)
        host.registration(host.context);
    if (ScriptParseText(host.context) == 0) {
        host.state.closing = false;
        host.state.failed = false;
        return 0;
    }
    host.arena.reset();
    host.context = nullptr;
    host.text.clear();
    host.state.failed = true;
    return -1;
}

QString LoadedScriptText()
{
    return QString::fromUtf8(Host().text);
}

int RunScriptFunction(const QString& name, int id, const QList<QVariant>& arguments, qint64* result)
{
    HostState& host = Host();
    if (result)
        *result = 0;
    if (!host.context) {
        FailWith(QStringLiteral("script interpreter not allocated"));
        return -1;
    }
    auto refuse = [&](const char* message, int value) {
        host.lastError = QString::fromLatin1(message);
        host.errorLine = -1;
        host.errorColumn = -1;
        return value;
    };
    if (host.state.closing)
        return refuse("script is closing", 0);
    if (host.state.failed)
        return refuse("syntax error", -4);
    if (name.isEmpty())
        return refuse("empty function name", -2);
    if (host.state.callDepth > kMaxHostCallDepth)
        return refuse("maximum call level reached", -5);
    if (arguments.size() > kMaxHostArguments)
        return refuse("maximum amount of function parameters (7) exceeded", -6);

    ++host.state.callDepth;
    host.state.runningFunctionId = id;
    const QByteArray functionName = name.toUtf8();
    int r;
    if (arguments.isEmpty()) {
        r = ScriptCallFunction(host.context, functionName.constData());
    } else {
        std::vector<QByteArray> texts;
        texts.reserve(std::size_t(arguments.size()));
        int kinds[kMaxHostArguments] = {};
        I64 values[kMaxHostArguments] = {};
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QVariant& a = arguments[i];
            // Every number also converts to a text, so the type decides:
            // texts go as texts, anything else numeric as its value.
            const int type = a.metaType().id();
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
    host.state.runningFunctionId = -1;
    --host.state.callDepth;
    return r;
}

int RunScriptFunctionWithArgs(const QString& name, const QList<QVariant>& arguments, qint64* result)
{
    return RunScriptFunction(name, int(StringHash(name)), arguments, result);
}

int RegisterScriptApiFunction(ScriptNativeEntry entry, const char* prototype, bool untyped)
{
    if (ScriptRegisterNative(Host().context, prototype, entry, untyped) == 0)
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
