// quelt_script: evaluates script files with the plug-in script engine and
// prints the value of the last one, or "file:line: message" for an error.
//   quelt_script [-e text] [file...]
#include "scripting/engine/ESContext.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: quelt_script [-e text] [file...]\n");
        return 2;
    }
    ESContext context;
    ESEvalResult result;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-e") && i + 1 < arguments.size()) {
            context.Evaluate(result, QStringLiteral("-e"), arguments[++i]);
        } else if (!context.EvaluateFile(arguments[i], result)) {
            std::fprintf(stderr, "%s: cannot read the file\n", qPrintable(arguments[i]));
            return 2;
        }
        if (result.status != ES_NORMAL) {
            std::printf("%s\n", qPrintable(context.ErrorText(result.value)));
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
    std::printf("%s\n", text.toUtf8().constData());
    return 0;
}
