#pragma once
// The instructions of a program's .text as the GNU objdump lists them, the
// reference the plug-in decoders are held to.
#include <QString>
#include <QVector>

#include <cstdint>

struct ObjdumpLine {
    uint64_t address;
    unsigned size;     // bytes of the encoding column
    QString mnemonic;  // as printed
    QString text;      // the whole line, for messages
};

// Runs tool -d -j .text on the file; data directives (.word, .short, ...)
// are left out. Empty when the tool fails.
QVector<ObjdumpLine> ObjdumpInstructions(const QString& tool, const QString& elfPath);
