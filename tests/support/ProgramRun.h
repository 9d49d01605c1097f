#pragma once
// Running other programs from tests.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qtest_support {

// What runProgram gives the program beyond its arguments.
struct ProgramInput {
    QByteArray standardInput;        // written whole, then the pipe is closed
    QStringList environment;         // NAME=VALUE settings over the test's own
    bool mergeErrors = false;        // standard error into standardOutput
    int timeoutMs = 120000;          // then the program is killed
};

struct ProgramRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // -1 unless the program exited
    int signal = 0;     // the signal that ended it, 0 when it exited
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program to its end with posix_spawn (never QProcess: see
// TestSupport.cpp), feeding and collecting its standard streams.
ProgramRun runProgram(const QString& program, const QStringList& args, const ProgramInput& input = {});

} // namespace qtest_support
