/*
 * Gathers what is known about a source document from its path, and converts the record to a
 * one-line configuration entry and back. The constructor combines file system checks with address
 * range and code counts from the debug information. Reading an entry back sets only the path, its
 * existence and the line, so the other fields keep their earlier values.
 */
#include "views/source/SrcFile.h"

#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

#include <QStringList>

CSrcFile::CSrcFile(const QString& filePath)
{
    // An empty path leaves all fields at their defaults, as in the record that Default() shares.
    if (filePath.isEmpty())
        return;
    exists = FileExists(filePath);
    path = filePath;
    cleanPath = CleanPath(filePath);
    fileNo = GetSourceFileIndex(filePath);
    fileName = FileNameOfPath(filePath);
    displayName = FileNameOfPath(CFileFinder::Instance()->GetAliasSource(filePath));
    if (displayName.isEmpty())
        displayName = fileName;
    suffix = FileSuffix(filePath).toLower();
    typeName = FileTypeName(suffix).toLower();
    if (fileNo != UnknownSourceFileId) {
        const CAddrRange range = GetSourceFileAddrRange(fileNo);
        if (range.size != 0) {
            codeStart = range.start;
            // If start plus size wraps around, the end is set to the highest address; otherwise it
            // would lie below the start and the range would look empty.
            codeEnd = range.start + range.size < range.start ? ~U64(0) : range.start + range.size;
        }
        instCount = GetSourceFileInstCount(fileNo);
        lineStats = U32(GetSourceFileCodeLineCount(fileNo));
        codeSize = GetSourceFileCodeSize(fileNo);
    }
    // A file without a code range counts as external, except for headers, which often have no code
    // of their own.
    external = codeStart >= codeEnd && !IsHeaderFile(filePath);
}

const CSrcFile& CSrcFile::Default()
{
    static const CSrcFile record;
    return record;
}

QString CSrcFile::GetUserConfigStr() const
{
    QStringList pairs;
    const auto add = [&pairs](const char* key, const QString& value) {
        if (!value.isEmpty())
            pairs.append(QString::fromLatin1(key) + QLatin1Char('=') + value);
    };
    add("OpenDocument", QuoteString(fileName));
    add("FilePath", QuoteString(path));
    add("Line", QString::number(line));
    return pairs.join(QStringLiteral(", "));
}

// Returns the number of recognised fields, 0 for a line of another kind. A Line value that is no
// number becomes 0 but is still counted.
int CSrcFile::ApplyUserConfigStr(const QString& configLine)
{
    if (!configLine.startsWith(QStringLiteral("OpenDocument")))
        return 0;
    int applied = 0;
    for (const QString& part : configLine.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? part : part.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        if (key == QStringLiteral("FilePath")) {
            path = UnquoteString(value);
            exists = FileExists(path);
            ++applied;
        } else if (key == QStringLiteral("Line")) {
            bool ok = false;
            line = value.toInt(&ok, 10);
            if (!ok)
                line = 0;
            ++applied;
        }
    }
    return applied;
}

U32 SourceDocumentNumber(const QString& path)
{
    const U32 index = GetSourceFileIndex(path);
    if (index != UnknownSourceFileId)
        return index;
    // Files unknown to the debug information get a hash of their lower-case name, so neither
    // folder nor letter case affects the number.
    return StringHash(FileNameOfPath(path).toLower());
}
