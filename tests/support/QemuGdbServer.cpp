#include "tests/support/QemuGdbServer.h"

#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

extern char** environ;

#include <chrono>
#include <thread>

namespace qtest_support {

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

namespace {

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QemuGdbServer::~QemuGdbServer()
{
    Kill();
}

QString QemuGdbServer::Program()
{
    return QStandardPaths::findExecutable(QStringLiteral("qemu-system-arm"));
}

bool QemuGdbServer::Start(const QString& elf, QString& why)
{
    const QString program = Program();
    if (program.isEmpty()) {
        why = QStringLiteral("qemu-system-arm is not installed");
        return false;
    }
    // The port may be taken between the look-up and QEMU's bind: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Kill();
        m_port = FreeLoopbackPort();
        if (m_port == 0)
            continue;
        // posix_spawn rather than QProcess, for the reason runTool gives:
        // a vfork-like start confuses ThreadSanitizer about this thread.
        const QStringList args{QStringLiteral("-M"), QStringLiteral("mps2-an385"), QStringLiteral("-nographic"),
                               QStringLiteral("-S"), QStringLiteral("-monitor"), QStringLiteral("none"),
                               QStringLiteral("-serial"), QStringLiteral("none"), QStringLiteral("-gdb"),
                               QStringLiteral("tcp:127.0.0.1:%1").arg(m_port), QStringLiteral("-kernel"), elf};
        std::vector<QByteArray> texts{QFile::encodeName(program)};
        for (const QString& a : args)
            texts.push_back(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& t : texts)
            argv.push_back(t.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = -1;
            why = QStringLiteral("qemu-system-arm did not start: ") + QString::fromLocal8Bit(std::strerror(spawned));
            return false;
        }
        // Bounded only to turn a hang into a failure.
        for (int i = 0; i < 1000 && Running(); ++i) {
            if (Accepts(m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    why = QStringLiteral("qemu-system-arm did not open its GDB server");
    return false;
}

bool QemuGdbServer::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r == m_pid || (r < 0 && errno == ECHILD))
        m_pid = -1;
    return m_pid > 0;
}

void QemuGdbServer::Kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace qtest_support
