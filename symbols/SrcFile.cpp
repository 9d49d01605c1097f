/*
 * Builds the record of a source file from the disk and the symbol layer, and stores or restores an
 * open document as one settings line. The writer quotes names and paths, and the splitter finds
 * the closing quotes again, so the two must change together. Applying a line sets the path, its
 * existence and the line number, and leaves the other fields as they were. The document number
 * comes from the symbol layer when it knows the path, else from a hash.
 */
#include "symbols/SrcFile.h"

#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

#include <QPair>
#include <QStringList>

CSrcFile::CSrcFile(const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    exists = FileExists(filePath);
    path = filePath;
    cleanPath = CleanPath(filePath);
    fileNo = GetSourceFileIndex(filePath);
    fileName = FileNameOfPath(filePath);
    // The shown name is that of the path's alias source; the plain file name stands in when this
    // gives nothing.
    displayName = FileNameOfPath(CFileFinder::Instance()->GetAliasSource(filePath));
    if (displayName.isEmpty())
        displayName = fileName;
    suffix = FileSuffix(filePath).toLower();
    typeName = FileTypeName(suffix).toLower();
    // A file the symbol layer does not know keeps the defaults, where both code bounds are all
    // ones and HasCode is false.
    if (fileNo != UnknownSourceFileId) {
        const CAddrRange range = GetSourceFileAddrRange(fileNo);
        if (range.size != 0) {
            // The end is exclusive. If start plus size wraps, it is held at the highest address:
            // start 0xFFFFFFFFFFFFFF00 with size 0x200 would otherwise end at 0x100, below its
            // start.
            codeStart = range.start;
            codeEnd = range.start + range.size < range.start ? ~U64(0) : range.start + range.size;
        }
        instCount = GetSourceFileInstCount(fileNo);
        lineStats = U32(GetSourceFileCodeLineCount(fileNo));
        codeSize = GetSourceFileCodeSize(fileNo);
    }
    external = codeStart >= codeEnd && !IsHeaderFile(filePath);
}

const CSrcFile& CSrcFile::Default()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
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
    // This pair must come first, since ApplyUserConfigStr rejects a line that does not begin with
    // it.
    add("OpenDocument", QuoteString(fileName));
    add("FilePath", QuoteString(path));
    add("Line", QString::number(line));
    return pairs.join(QStringLiteral(", "));
}

namespace {

// The "Name=Value" pieces of a settings line. A value in double quotes runs
// to the quote that ends it (what follows is the end or the next setting),
// so a quoted path may hold commas and quotes; an unquoted value ends at the
// next comma, as older lines were read. Empty pieces are dropped.
QList<QPair<QString, QString>> SplitSettingsLine(const QString& line)
{
    QList<QPair<QString, QString>> pairs;
    const qsizetype size = line.size();
    qsizetype pos = 0;
    const auto skipBlanks = [&line, size](qsizetype i) {
        while (i < size && line[i].isSpace())
            ++i;
        return i;
    };
    // A closing quote is followed by the end, or by a comma and the next
    // "Name=" (or an empty piece).
    const auto atPieceEnd = [&line, size, &skipBlanks](qsizetype i) {
        // The index is the place after a quote. In "a",b=1 the quote after a closes the value,
        // because a comma and a name with "=" follow. In "a",b" it does not, because no "="
        // follows b.
        i = skipBlanks(i);
        if (i >= size)
            return true;
        if (line[i] != QLatin1Char(','))
            return false;
        i = skipBlanks(i + 1);
        if (i >= size || line[i] == QLatin1Char(','))
            return true;
        qsizetype j = i;
        while (j < size && (line[j].isLetterOrNumber() || line[j] == QLatin1Char('_')))
            ++j;
        return j > i && skipBlanks(j) < size && line[skipBlanks(j)] == QLatin1Char('=');
    };
    while (pos < size) {
        // The piece ends at the next comma unless a quoted value moves that end further on. If no
        // quote qualifies as the closing one, the first comma stands.
        const qsizetype comma = line.indexOf(QLatin1Char(','), pos);
        const qsizetype eq = line.indexOf(QLatin1Char('='), pos);
        qsizetype end = comma < 0 ? size : comma;
        // An "=" beyond the comma belongs to a later piece.
        if (eq >= 0 && eq < end) {
            qsizetype v = eq + 1;
            while (v < size && line[v].isSpace())
                ++v;
            if (v < size && line[v] == QLatin1Char('"')) {
                for (qsizetype q = line.indexOf(QLatin1Char('"'), v + 1); q >= 0;
                     q = line.indexOf(QLatin1Char('"'), q + 1)) {
                    if (atPieceEnd(q + 1)) {
                        const qsizetype next = line.indexOf(QLatin1Char(','), q + 1);
                        end = next < 0 ? size : next;
                        break;
                    }
                }
            }
        }
        const QString piece = line.mid(pos, end - pos);
        if (!piece.trimmed().isEmpty()) {
            // Split at the first "=", so a value may itself hold "=". A piece without one gets an
            // empty value.
            const qsizetype split = piece.indexOf(QLatin1Char('='));
            pairs.append({(split < 0 ? piece : piece.left(split)).trimmed(),
                          split < 0 ? QString() : piece.mid(split + 1).trimmed()});
        }
        // Steps over the comma; after the last piece this passes the size and ends the loop.
        pos = end + 1;
    }
    return pairs;
}

} // namespace

int CSrcFile::ApplyUserConfigStr(const QString& configLine)
{
    if (!configLine.startsWith(QStringLiteral("OpenDocument")))
        return 0;
    int applied = 0;
    // Other keys, OpenDocument's own value among them, are passed over and not counted.
    for (const auto& [key, value] : SplitSettingsLine(configLine)) {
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
    // The hash takes the lower-cased file name alone, so neither folder nor letter case changes
    // the number.
    return StringHash(FileNameOfPath(path).toLower());
}
