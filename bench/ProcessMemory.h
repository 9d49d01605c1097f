// This process's memory as the kernel reports it in /proc/self/status: the
// resident and peak figures the benchmarks print.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

namespace bench {

// A field given in kB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline qint64 ProcessStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline qint64 ResidentKiB()
{
    return ProcessStatusKiB("VmRSS:");
}

} // namespace bench
