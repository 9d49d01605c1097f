#pragma once
// Helpers of the script engine tests.
#include "scripting/engine/ESContext.h"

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
    return cx.ToString(result.value);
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

} // namespace script_test
