#include "commands/CUserFile.h"

#include "commands/ScriptHost.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// The user files refused so far: a project's open and its save each read
// the file, and one warning for it is enough.
QSet<QString>& RefusedUserFiles()
{
    static QSet<QString> paths;
    return paths;
}

} // namespace

CUserFile::CUserFile(const QString& path)
    : m_path(path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // A link to a device or a FIFO in its place is refused at once, and so
    // is a file larger than a project file may be.
    QByteArray bytes;
    QString why;
    if (!ReadRegularFile(path, kMaxProjectFileBytes, &bytes, &why)) {
        if (!RefusedUserFiles().contains(path))
            WriteLogWarning(QStringLiteral("The project's user file %1 is not read: %2").arg(path, why));
        RefusedUserFiles().insert(path);
        m_refused = true;
        return;
    }
    RefusedUserFiles().remove(path);
    const QString text = ConvertLineEndings(QString::fromUtf8(bytes), LINE_ENDING_LF);
    if (!text.isEmpty())
        m_lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

QStringList CUserFile::GetUserFileLinesWithPrefix(const QString& prefix) const
{
    if (prefix.isEmpty())
        return m_lines;
    QStringList result;
    for (const QString& line : m_lines) {
        if (line.startsWith(prefix, Qt::CaseSensitive))
            result.append(line);
    }
    return result;
}

QString CUserFile::UserFileLineAt(int index) const
{
    if (index < 0 || index >= m_lines.size())
        return {};
    return m_lines.at(index);
}

QString CUserFile::GetUserConfigValue(int lineIndex, const QString& key) const
{
    const QString line = UserFileLineAt(lineIndex);
    if (line.isEmpty())
        return {};
    const QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        if (!part.contains(key, Qt::CaseSensitive))
            continue;
        const QStringList pieces = part.split(QLatin1Char('='), Qt::KeepEmptyParts);
        return pieces.size() > 1 ? pieces.at(1) : QString();
    }
    return {};
}

namespace {
QStringView KeyView(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QStringView(line) : QStringView(line).left(eq);
}
} // namespace

void SortUserFileLines(QStringList& lines)
{
    // QStringView's operator< compares UTF-16 code units, without locale.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString& a, const QString& b) { return KeyView(a) < KeyView(b); });
}

QString UserFileLineKey(const QString& line)
{
    return KeyView(line).toString();
}

bool WriteUserFileLines(const QString& path, QStringList lines)
{
    if (path.isEmpty())
        return false;
    SortUserFileLines(lines);
    if (WriteTextFile(path, lines.join(QLatin1Char('\n')), true))
        return true;
    WriteLogWarning(QStringLiteral("Could not write user file ") + path);
    return false;
}

void ReportUserFileLineFormat(int lineIndex)
{
    WriteLogWarning(QStringLiteral("Invalid format at user file line ") + QString::number(lineIndex));
}
