#include "tests/support/TestSupport.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtest_support {

QString firmwarePath(const QString& name)
{
    const QString p = QDir(QStringLiteral(QUELT_FIRMWARE_DIR)).filePath(name);
    if (QFileInfo::exists(p))
        return p;
    // Only a missing cross compiler excuses a missing image: one this build
    // makes fails the test that wanted it, even where the test would skip.
    const QStringList built = QStringLiteral(QUELT_FIRMWARE_BUILT).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (built.contains(name))
        ADD_FAILURE() << "test firmware " << qPrintable(name) << " is built by this build but missing: "
                      << qPrintable(p);
    return QString();
}

QString binDir() { return QStringLiteral(QUELT_BIN_DIR); }
QString sourceDir() { return QStringLiteral(QUELT_SOURCE_DIR); }
QString testBinDir() { return QStringLiteral(QUELT_TEST_BIN_DIR); }

QString toolPath(const QString& tool)
{
    return QStandardPaths::findExecutable(tool);
}

QString runTool(const QString& tool, const QStringList& args, int* exitCode)
{
    const ProgramRun run = runProgram(tool, args);
    if (exitCode)
        *exitCode = run.exitCode;
    return run.started ? QString::fromUtf8(run.standardOutput) : QString();
}

ProgramRun runProgram(const QString& program, const QStringList& args, const ProgramInput& input)
{
    // posix_spawn rather than QProcess: Qt starts children with vfork-like
    // semantics, and a child that runs in the parent's memory corrupts
    // ThreadSanitizer's record of the parent's thread, so every later
    // hand-over of that thread reads as a race (or the sanitizer ends the
    // test: "starting new threads after multi-threaded fork"). The C
    // library's spawn runs nothing of ours in the child.
    ProgramRun run;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return run;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input.mergeErrors ? out[1] : err[1], STDERR_FILENO);

    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        texts.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    // The test's environment with the given settings over it.
    std::vector<QByteArray> settings;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool replaced = false;
        for (const QString& s : input.environment)
            replaced = replaced || s.toLocal8Bit().startsWith(name);
        if (!replaced)
            settings.push_back(entry);
    }
    for (const QString& s : input.environment)
        settings.push_back(s.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& s : settings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in[0], out[1], err[1]})
        ::close(fd);
    if (spawned != 0) {
        for (int fd : {in[1], out[0], err[0]})
            ::close(fd);
        return run;
    }
    run.started = true;

    // Feed and drain together, so that neither side blocks on a full pipe.
    int inFd = in[1];
    qsizetype written = 0;
    if (input.standardInput.isEmpty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = out[0], errFd = err[0];
    QElapsedTimer clock;
    clock.start();
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        if (outFd >= 0)
            fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[count++] = {errFd, POLLIN, 0};
        if (inFd >= 0)
            fds[count++] = {inFd, POLLOUT, 0};
        const qint64 left = input.timeoutMs - clock.elapsed();
        if (left <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, count, int(left)) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == inFd) {
                const ssize_t n = ::write(inFd, input.standardInput.constData() + written,
                                          size_t(input.standardInput.size() - written));
                if (n > 0)
                    written += n;
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.standardInput.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == outFd ? run.standardOutput : run.standardError).append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0)
            ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

QString configHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }

} // namespace qtest_support
