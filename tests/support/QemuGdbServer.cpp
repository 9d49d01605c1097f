#include "tests/support/QemuGdbServer.h"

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

// A socket listening on the loopback port, as the kernel lists it
// ("0100007F:<port>", state 0A), found without connecting to it.
bool Listens(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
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
            if (running ? Listens(m_port) : Accepts(m_port))
                return true;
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
