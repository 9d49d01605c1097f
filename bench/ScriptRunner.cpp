// quelt_script: evaluates script files with the plug-in script engine and
// prints the value of the last one, or "file:line: message" for an error.
//   quelt_script [--timeout ms] [-e text] [file...]
// With --timeout, each text or file stops once it has run that long, and
// the program says so and ends with status 3.
#include "scripting/engine/ESContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

class TimedScriptContext : public ESContext {
public:
    bool ShouldContinue() override
    {
        if (limitMs == 0)
            return true;
        if (!expired && clock.elapsed() > limitMs)
            expired = true;
        return !expired;
    }
    void OutermostEvaluationStarting() override
    {
        expired = false;
        clock.start();
    }
    qint64 limitMs = 0;
    bool expired = false;
    QElapsedTimer clock;
};

// The whole text, NUL characters included, then a line feed.
void PrintLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    TimedScriptContext context;
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--timeout")) {
        bool ok = false;
        context.limitMs = arguments[1].toLongLong(&ok);
        if (!ok || context.limitMs <= 0) {
            std::fprintf(stderr, "quelt_script: --timeout needs a positive number of milliseconds\n");
            return 2;
        }
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: quelt_script [--timeout ms] [-e text] [file...]\n");
        return 2;
    }
    ESEvalResult result;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString what = arguments[i] == QLatin1String("-e") ? QStringLiteral("-e") : arguments[i];
        if (arguments[i] == QLatin1String("-e") && i + 1 < arguments.size()) {
            context.Evaluate(result, QStringLiteral("-e"), arguments[++i]);
        } else if (!context.EvaluateFile(arguments[i], result)) {
            std::fprintf(stderr, "%s: cannot read the file\n", qPrintable(arguments[i]));
            return 2;
        }
        if (context.expired) {
            std::printf("%s: stopped: time limit of %lld ms exceeded\n", qPrintable(what),
                        static_cast<long long>(context.limitMs));
            return 3;
        }
        if (result.status != ES_NORMAL) {
            PrintLine(context.ErrorText(result.value));
            return 1;
        }
    }
    QString text;
    try {
        text = context.ToString(result.value);
    } catch (const ESException& e) {
        text = context.ErrorText(e.value);
    } catch (const ESFatalError& fatal) {
        text = fatal.message;
    }
    PrintLine(text);
    return 0;
}
