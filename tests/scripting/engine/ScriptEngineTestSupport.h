#pragma once
// Helpers of the script engine tests.
#include "scripting/engine/ESContext.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace script_test {

// The value text of the evaluation, or its error as "file:line: message".
inline QString Evaluate(ESContext& cx, const QString& source, const QString& file = QStringLiteral("test.js"))
{
    ESEvalResult result;
    cx.Evaluate(result, file, source);
    if (result.status != ES_NORMAL)
        return cx.ErrorText(result.value);
    try {
        return cx.ToString(result.value);
    } catch (const ESException& e) {
        return QStringLiteral("(value text) ") + cx.ErrorText(e.value);
    }
}

// Evaluates in a fresh context.
inline QString EvaluateFresh(const QString& source)
{
    ESContext cx;
    return Evaluate(cx, source);
}

// A property of the thrown error object, as text ("undefined" when absent).
inline QString ErrorProperty(ESContext& cx, const ESEvalResult& result, const char* name)
{
    ESObject* err = result.value.ObjectOf();
    if (!err)
        return QStringLiteral("(not an object)");
    return cx.ToString(cx.GetProperty(err, ESInternName(QLatin1String(name))));
}

// node's value texts for the snippets, each run in a fresh context; empty
// when node is not installed.
inline QStringList NodeValues(const QStringList& sources)
{
    const QString node = qtest_support::toolPath(QStringLiteral("node"));
    if (node.isEmpty())
        return {};
    static const char* const kScript =
        "const vm = require('vm');"
        "const out = JSON.parse(process.argv[1]).map(s => {"
        "  try { return String(vm.runInNewContext(s)); } catch (e) { return 'error: ' + e.message; } });"
        "process.stdout.write(JSON.stringify(out));";
    qtest_support::ProgramInput input;
    input.timeoutMs = 60000;
    const qtest_support::ProgramRun process = qtest_support::runProgram(
        node,
        {QStringLiteral("--jitless"), QStringLiteral("-e"), QLatin1String(kScript),
         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sources)).toJson())},
        input);
    if (!process.started || process.timedOut)
        return {};
    QStringList values;
    for (const QJsonValue& v : QJsonDocument::fromJson(process.standardOutput).array())
        values << v.toString();
    return values;
}

} // namespace script_test
