// Scanning project texts of growing size: masking comments and literals,
// finding the load function's body, and the duplicate-command scan of the
// project hints. Prints milliseconds per size; the time should grow with
// the size, no faster.
#include "commands/CProject.h"
#include "foundation/SourceScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace {

QString ProjectText(int megabytes)
{
    const QString line = QStringLiteral("  Project.SetDevice (\"QUELT_SIM_CM3\"); // it's \"quoted\" { ( /* x */\r\n"
                                        "  OnProjectLoad ((\r\n");
    QString text = QStringLiteral("void OnProjectLoad (void)\r\n{\r\n");
    text.reserve(qsizetype(megabytes) * 1024 * 1024 + 64);
    while (text.size() < qsizetype(megabytes) * 1024 * 1024)
        text += line;
    return text + QStringLiteral("}\r\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%8s %12s %12s\n", "MB", "mask ms", "body ms");
    for (const int megabytes : {1, 2, 4, 8, 16}) {
        const QString text = ProjectText(megabytes);
        QElapsedTimer timer;
        timer.start();
        QString masked = text;
        MaskCommentRanges(masked, u' ');
        const qint64 mask = timer.restart();
        int start = 0;
        int end = 0;
        CProject::FindOnProjectLoadBody(text, &start, &end);
        const qint64 body = timer.elapsed();
        std::printf("%8d %12lld %12lld\n", megabytes, static_cast<long long>(mask), static_cast<long long>(body));
    }
    return 0;
}
