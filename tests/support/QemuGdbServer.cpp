#include "tests/support/QemuGdbServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qtest_support {

int ListenOnLoopback(int* port)
{
    *port = 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

int FreeLoopbackPort()
{
    int port = 0;
    const int fd = ListenOnLoopback(&port);
    if (fd >= 0)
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

// The inode of the socket listening on the loopback port, as the kernel
// lists it ("0100007F:<port>", state 0A), found without connecting to it;
// empty when nothing listens there.
QByteArray ListenerInode(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[1] == local && fields[3] == "0A")
            return fields[9];
    }
    return {};
}

bool Listens(int port)
{
    return !ListenerInode(port).isEmpty();
}

// Whether the process holds the socket listening on the port: another
// test's emulator may have bound the port between its look-up and this
// one's bind, and a connection to it would debug the wrong board.
bool ListensIn(pid_t pid, int port)
{
    const QByteArray inode = ListenerInode(port);
    if (inode.isEmpty() || pid <= 0)
        return false;
    const QByteArray wanted = "socket:[" + inode + "]";
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        // A socket's link names no file, so it is read as it stands.
        char target[64] = {};
        const QByteArray path = (folder + QLatin1Char('/') + fd).toLocal8Bit();
        const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, int(n)) == wanted)
            return true;
    }
    return false;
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

bool QemuGdbServer::Start(const QString& elf, QString& why, const QStringList& extra, const QString& machine)
{
    return Launch(elf, why, extra, false, machine);
}

bool QemuGdbServer::StartRunning(const QString& elf, QString& why, const QStringList& extra)
{
    return Launch(elf, why, extra, true, QStringLiteral("mps2-an385"));
}

bool QemuGdbServer::Launch(const QString& elf, QString& why, const QStringList& extra, bool running,
                          const QString& machine)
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
        QStringList args{QStringLiteral("-M"), machine, QStringLiteral("-nographic"),
                         QStringLiteral("-monitor"), QStringLiteral("none"), QStringLiteral("-serial"),
                         QStringLiteral("none"), QStringLiteral("-gdb"), QStringLiteral("tcp:127.0.0.1:%1").arg(m_port),
                         QStringLiteral("-kernel"), elf};
        if (!running)
            args << QStringLiteral("-S");
        args += extra;
        if (!m_process.Start(program, args, &why))
            return false;
        // Bounded only to turn a hang into a failure.
        for (int i = 0; i < 1000 && m_process.Running(); ++i) {
            if (running ? Listens(m_port) : Accepts(m_port)) {
                if (ListensIn(m_process.Pid(), m_port))
                    return true;
                break; // someone else's server: this one lost the port
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    why = QStringLiteral("qemu-system-arm did not open its GDB server");
    return false;
}

void QemuGdbServer::Kill()
{
    m_process.Kill();
}

} // namespace qtest_support
