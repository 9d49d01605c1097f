#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <vector>

#include <fcntl.h>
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
    // posix_spawn rather than QProcess: Qt starts children with vfork-like
    // semantics, and a child that runs in the parent's memory corrupts
    // ThreadSanitizer's record of the parent's thread, so every later
    // hand-over of that thread reads as a race. The C library's spawn runs
    // nothing of ours in the child.
    if (exitCode)
        *exitCode = -1;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(tool));
    for (const QString& a : args)
        texts.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray output;
    if (spawned == 0) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    ::close(out[0]);
    if (spawned != 0)
        return {};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return QString::fromUtf8(output);
}

QString configHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }

} // namespace qtest_support
