#pragma once
// Running other programs from tests.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace qtest_support {

// What runProgram gives the program beyond its arguments.
struct ProgramInput {
    QByteArray standardInput;        // written whole, then the pipe is closed
    QStringList environment;         // NAME=VALUE settings over the test's own
    bool mergeErrors = false;        // standard error into standardOutput
    int timeoutMs = 120000;          // then the program is killed
    QString workingDirectory;        // empty: the test's own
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
// ProgramRun.cpp), feeding and collecting its standard streams.
ProgramRun runProgram(const QString& program, const QStringList& args, const ProgramInput& input = {});

// A program left running beside the test (an emulator, a server), started
// with posix_spawn with its standard input and output on /dev/null (its
// errors go to the test's); killed when the object goes.
class BackgroundProgram {
public:
    BackgroundProgram() = default;
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // False with the reason in `why` when it could not be started.
    bool Start(const QString& program, const QStringList& args, QString* why = nullptr);
    // Whether it still runs (reaps it once it has ended).
    bool Running();
    // Kills it at once (SIGKILL) and waits for it.
    void Kill();
    // Its process id, -1 when none was started.
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

} // namespace qtest_support
