// Started by the message-log tests: sets up the options and log file 0 the
// way the program entry does, then writes one scenario's messages. Lines
// starting with "@" are the scenario's own reports on standard output.
#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace {

void Report(const char* what, long long value)
{
    std::printf("@%s %lld\n", what, value);
    std::fflush(stdout);
}

long long LogFileSize()
{
    const char* path = GetLogFilePath();
    return path ? QFileInfo(QFile::decodeName(path)).size() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetStartupOptions(ParseCommandLine());
    OpenLogFile(LOG_SLOT_MAIN, GetLogFilePath());
    qInstallMessageHandler(HandleQtMessage);

    const QString scenario = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (scenario == QLatin1String("blocks")) {
        WriteLogWarning(QStringLiteral("first warning"));
        Report("size", LogFileSize());
        // 64-byte lines, each in the file when its call returns.
        for (int i = 0; i < 9; ++i)
            WriteLogMessage(QByteArray(59, 'a' + i).constData(), MSG_TO_LOGFILE | MSG_INFO);
        Report("size", LogFileSize());
        qWarning("qt says %s", "hello");
        Report("verbose", WriteLogVerbose(QStringLiteral("verbose line")));
        WriteLogWarning(QStringLiteral("last words\r\n"));
    } else if (scenario == QLatin1String("pair")) {
        WriteLogWarning(QStringLiteral("A"));
        Report("size", LogFileSize());
        WriteLogWarning(QStringLiteral("B"));
        Report("size", LogFileSize());
    } else if (scenario == QLatin1String("killed")) {
        WriteLogWarning(QStringLiteral("last line before the kill"));
        std::raise(SIGKILL);
    } else if (scenario == QLatin1String("nolog")) {
        Report("verbose", WriteLogVerbose(QStringLiteral("verbose line")));
        WriteLogInfo(QStringLiteral("info line"));
        Report("callback", LogCallback("to the file only", MSG_TO_LOGFILE | MSG_INFO));
    }
    return 0;
}
