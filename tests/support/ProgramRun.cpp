/*
 * Starts child programs through posix_spawnp, either running one to its end or leaving one running
 * beside the caller. runProgram joins the child to three pipes, moves input and output in one poll
 * loop until both output pipes have closed or the time is up, then reaps the child and turns its
 * wait status into the result. BackgroundProgram keeps just a process id, which goes back to -1
 * once the child is reaped, so Start, Running and Kill can be called in any order. Both ways share
 * the argument vector and the reaping helper.
 */
#include "tests/support/ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qtest_support {

namespace {

// The program and its arguments as the argument vector spawn takes.
struct SpawnArguments {
    SpawnArguments(const QString& program, const QStringList& args)
    {
        texts.push_back(QFile::encodeName(program));
        for (const QString& a : args)
            texts.push_back(a.toLocal8Bit());
        // Pointers are taken only once every text is in place. They borrow the buffers of `texts`,
        // so this object must outlive the spawn call.
        for (QByteArray& t : texts)
            pointers.push_back(t.data());
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> texts;
    std::vector<char*> pointers;
};

void ReapProgram(pid_t pid, int* status)
{
    // A signal handled by the test can interrupt the wait, which then starts over; giving up there
    // would leave the child unreaped.
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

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
    // dup2 clears close-on-exec on the copies, so the child keeps descriptors 0 to 2 while the
    // O_CLOEXEC originals vanish at exec. A child still holding in[1] would never see the end of
    // its own input.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input.mergeErrors ? out[1] : err[1], STDERR_FILENO);

    if (!input.workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(input.workingDirectory).constData());

    SpawnArguments argv(program, args);

    // The test's environment with the given settings over it.
    std::vector<QByteArray> settings;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its '=', so a setting HOME=/tmp replaces the entry HOME=/root but leaves
        // HOMEDIR=/x alone.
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
    const int spawned = posix_spawnp(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: a read reports end of file only when no process holds
    // the write end. With mergeErrors nobody else holds err[1], so that pipe ends at once and
    // standardError stays empty.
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
        // The limit covers the whole run, not each wait. Past this check `left` is positive, which
        // matters because poll takes a negative timeout as no limit.
        const qint64 left = input.timeoutMs - clock.elapsed();
        if (left <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, count, int(left)) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i) {
            // poll also reports hang-ups and errors that were not asked for, so any bit leads to
            // the read or write that finds out. After an interrupted poll all are still 0 and the
            // round does nothing.
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == inFd) {
                const ssize_t n = ::write(inFd, input.standardInput.constData() + written,
                                          size_t(input.standardInput.size() - written));
                if (n > 0)
                    written += n;
                // A full pipe or an interruption keeps the descriptor for the next round; closing
                // it after the last byte gives the program its end of input.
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
    ReapProgram(pid, &status);
    // An exit with code 3 gives exitCode 3 and signal 0; a run killed at the time limit gives
    // exitCode -1 and signal 9.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}


BackgroundProgram::~BackgroundProgram()
{
    Kill();
}

bool BackgroundProgram::Start(const QString& program, const QStringList& args, QString* why)
{
    Kill();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    SpawnArguments argv(program, args);
    const int spawned = posix_spawnp(&m_pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0)
        return true;
    // After a failed spawn the id's content is unspecified, so it is reset before anything can
    // signal it. The error comes as the return value, not in errno.
    m_pid = -1;
    if (why)
        *why = program + QStringLiteral(" did not start: ") + QString::fromLocal8Bit(std::strerror(spawned));
    return false;
}

bool BackgroundProgram::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    // A result of 0 means still running. Once reaped, here or elsewhere, the id may be reused by
    // the system, so it is forgotten.
    if (r == m_pid || (r < 0 && errno == ECHILD))
        m_pid = -1;
    return m_pid > 0;
}

void BackgroundProgram::Kill()
{
    // The guard is vital: kill with -1 would signal every process the test may signal, and with 0
    // its own process group.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ReapProgram(m_pid, &status);
    m_pid = -1;
}

} // namespace qtest_support
