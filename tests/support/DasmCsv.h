#pragma once
// The disassembly export's CSV read back: its rows by range, for the tests
// that hold its opcodes and addresses to objdump's and the window's.
#include "foundation/Types.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

struct DasmCsvRow {
    int number = 0;
    U64 address = 0;
    QString opcode;
    QString operands; // without the enclosing quotes
    QString label;
};

// Rows of the file (the header skipped); an empty line starts a new range.
inline QList<QList<DasmCsvRow>> ReadDasmCsv(const QString& path)
{
    QList<QList<DasmCsvRow>> ranges;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ranges;
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    ranges.append(QList<DasmCsvRow>());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty()) {
            if (i + 1 < lines.size() && !lines[i + 1].isEmpty())
                ranges.append(QList<DasmCsvRow>());
            continue;
        }
        // Instruction, Address, Encoding, Length, Type, Opcode, "Operands", Label, Source
        const QStringList head = line.split(QLatin1Char(','));
        DasmCsvRow row;
        row.number = head.value(0).trimmed().toInt();
        row.address = head.value(1).toULongLong(nullptr, 16);
        row.opcode = head.value(5);
        const qsizetype open = line.indexOf(QLatin1Char('"'));
        const qsizetype close = line.indexOf(QStringLiteral("\","), open + 1);
        row.operands = line.mid(open + 1, close - open - 1);
        row.label = line.mid(close + 2).section(QLatin1Char(','), 0, 0);
        ranges.last().append(row);
    }
    return ranges;
}

