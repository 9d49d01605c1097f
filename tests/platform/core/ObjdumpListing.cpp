/*
 * Runs objdump on an ELF file's .text and turns each instruction line of its output into an
 * address, size and mnemonic.
 */
#include "tests/platform/core/ObjdumpListing.h"

#include <QRegularExpression>
#include <QStringList>

#include "tests/support/TestSupport.h"

QVector<ObjdumpLine> ObjdumpInstructions(const QString& tool, const QString& elfPath)
{
    int exitCode = -1;
    const QString out = qtest_support::runTool(tool, {"-d", "-j", ".text", elfPath}, &exitCode);
    QVector<ObjdumpLine> lines;
    if (exitCode != 0)
        return lines;
    // "   80:\tb580      \tpush\t{r7, lr}"
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9a-f]+):\\t([0-9a-f ]+)\\t(\\S+)"));
    // Headings and labels do not match the pattern and are skipped.
    for (const QString& line : out.split('\n')) {
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch())
            continue;
        const QString mnemonic = m.captured(3);
        if (mnemonic.startsWith('.'))
            continue;
        QString hex = m.captured(2);
        hex.remove(' ');
        // Two hex digits make one byte: "f000 f811" loses its space and gives 8 / 2 = 4.
        lines.push_back({m.captured(1).toULongLong(nullptr, 16), unsigned(hex.size() / 2), mnemonic, line});
    }
    return lines;
}
