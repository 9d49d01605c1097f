#pragma once
// QEMU's mps2-an385 board (Cortex-M3), or another board the caller names
// (mps2-an386: Cortex-M4 with FPU), started halted (or running) with the
// test firmware and its GDB server on a free loopback port, for the tests of
// the probe library's GDB remote back end. The process is killed when the object
// goes (or earlier by Kill, which is how a test loses the connection).
#include "tests/support/ProgramRun.h"

#include <QString>
#include <QStringList>

#include <string>

namespace qtest_support {

// A loopback port the system hands out as free right now (0 when none):
// nothing listens on it, so a connect to it is refused.
int FreeLoopbackPort();
// A socket listening on a loopback port the system picks, for a server of a
// test's own: the socket (-1 when none could be had) and its port in `port`.
int ListenOnLoopback(int* port);

class QemuGdbServer {
public:
    QemuGdbServer() = default;
    ~QemuGdbServer();
    QemuGdbServer(const QemuGdbServer&) = delete;
    QemuGdbServer& operator=(const QemuGdbServer&) = delete;

    // The emulator's path, empty when it is not installed.
    static QString Program();

    // Starts the board with `elf` loaded and waits until its GDB server
    // accepts connections; false with the reason in `why`. `extra` goes on
    // QEMU's command line.
    bool Start(const QString& elf, QString& why, const QStringList& extra = {},
               const QString& machine = QStringLiteral("mps2-an385"));
    // The same with the board running from the start (no "-S"). The wait
    // for the server looks for its listening socket without connecting: a
    // connection would stop the board.
    bool StartRunning(const QString& elf, QString& why, const QStringList& extra = {});
    // Kills the process at once (SIGKILL) and waits for it.
    void Kill();

    int port() const { return m_port; }
    // "127.0.0.1:<port>"
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    bool Launch(const QString& elf, QString& why, const QStringList& extra, bool running, const QString& machine);

    BackgroundProgram m_process;
    int m_port = 0;
};

} // namespace qtest_support
