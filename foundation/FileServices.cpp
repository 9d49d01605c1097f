/*
 * Takes path texts apart and compares them, reads and writes files, and tells file kinds by suffix
 * or first bytes. Reading starts in OpenRegularFile, which refuses whatever is not a regular file;
 * its descriptor then passes to a QFile that closes it. The ELF, S-record and Intel hex tests
 * compare the suffix with a pattern list and look at the content only when the name has no suffix.
 * Nothing is kept between calls, so an answer holds only for the moment it was given.
 */
#include "foundation/FileServices.h"

#include "foundation/AppFolders.h"
#include "foundation/FoundationServices.h"
#include "foundation/SaveFile.h"
#include "foundation/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder as compared by PathRelativeToDir: absolute and cleaned. Paths
// with a drive letter (Windows paths out of debug information) count as
// absolute and compare without regard to case, as on their own system.
QString ComparableFolder(const QString& folder, bool* windowsStyle)
{
    // The flag is only ever raised, so one flag serves both folders of SameFolder: a drive letter
    // on either side makes the comparison ignore case. The caller must start it at false.
    QString p = NormalizePath(folder);
    const bool drive = !DriveLetterOfPath(p).isEmpty();
    *windowsStyle = *windowsStyle || drive;
    // QDir on a Unix system takes "C:/x" for a relative path; without the drive test the current
    // directory would be put in front of it.
    if (!drive && QDir::isRelativePath(p))
        p = QDir::current().absoluteFilePath(p);
    // cleanPath also drops a trailing slash, which lets "/a/b/" equal "/a/b". It works on the text
    // alone, so symbolic links are not followed.
    return QDir::cleanPath(p);
}

bool SameFolder(const QString& a, const QString& b)
{
    bool windowsStyle = false;
    const QString ca = ComparableFolder(a, &windowsStyle);
    const QString cb = ComparableFolder(b, &windowsStyle);
    return ca.compare(cb, windowsStyle ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

bool HasNoSuffix(const QString& path)
{
    return FileSuffix(path).isEmpty();
}

} // namespace

// ---------------------------------------------------------------- Path texts

QString NormalizePath(const QString& path)
{
    // Shrinks each run of separators to one slash, or to two where the run opens the path or
    // follows a colon: "a\b//c" becomes "a/b/c", "///srv" becomes "//srv".
    QString s = path;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        if (s.at(i) != QLatin1Char('/')) {
            out.append(s.at(i++));
            continue;
        }
        qsizetype run = 0;
        while (i + run < n && s.at(i + run) == QLatin1Char('/'))
            ++run;
        // Network paths ("//server") and URL-like "scheme://" keep two.
        const bool keepTwo = run >= 2 && (i == 0 || s.at(i - 1) == QLatin1Char(':'));
        out.append(keepTwo ? QLatin1String("//") : QLatin1String("/"));
        i += run;
    }
    return out;
}

QString CleanPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(NormalizePath(path));
}

QString DriveLetterOfPath(const QString& path)
{
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    const QChar c = path.at(colon - 1);
    return c.isLetter() ? QString(c) : QString();
}

bool IsRelativePath(const QString& path)
{
    return DriveLetterOfPath(path).isEmpty() && QDir::isRelativePath(path);
}

QString PathRelativeToDir(const QString& path, const QString& folder)
{
    // Tries ever shorter leading parts of the path, cut after a separator, until one is the
    // folder, and returns the rest. For "/a/b/c.cpp" in "/a/b", c goes from 9 to 4, "/a/b/"
    // matches and "c.cpp" is left. A path equal to the folder gives an empty text; one outside it
    // comes back unchanged.
    qsizetype c = path.size() - 1;
    while (c >= 0) {
        if (SameFolder(path.left(c + 1), folder))
            return path.mid(c + 1);
        // Stops once the root itself has been tried: lastIndexOf takes a start of -1 as the last
        // character, so the search would begin again from the end and could loop for ever.
        if (c == 0)
            break;
        qsizetype prev = path.lastIndexOf(QLatin1Char('/'), c - 1);
        if (prev < 0)
            prev = path.lastIndexOf(QLatin1Char('\\'), c - 1);
        c = prev;
    }
    return path;
}

QString FileNameOfPath(const QString& path)
{
    const qsizetype sep = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return sep < 0 ? path : path.mid(sep + 1);
}

QString BaseNameOfPath(const QString& path)
{
    const QString name = FileNameOfPath(path);
    // Cuts at the first dot, whereas FileSuffix looks for the last: "a.tar.gz" has the base name
    // "a" and the suffix "gz".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString DirectoryOfPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(p).path();
}

QString FileSuffix(const QString& name)
{
    // Only the file name's own dot counts: "build.d/prog" has no suffix.
    const QString file = FileNameOfPath(name);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot + 1);
}

// --------------------------------------------------------------------- Files

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool CanCreateFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Created exclusively, so that only a file made here is removed again;
    // one that exists (or appears meanwhile) is left alone and counts.
    QFile f(path);
    // The open fails either because something of that name exists, which answers true, or because
    // nothing can be created there, which answers false.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(path);
    f.close();
    f.remove();
    return true;
}

QDateTime FileLastModified(const QString& path)
{
    const QFileInfo fi(path);
    return !path.isEmpty() && fi.isFile() ? fi.lastModified() : QDateTime();
}

int OpenRegularFile(const QString& path, qint64 maxBytes, QString* why)
{
    // Every refusal ends here. One made after the open must close the descriptor first; on success
    // the descriptor belongs to the caller, who has to close it.
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return -1;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("no file is named"));
    // Without waiting: opening a FIFO for reading would wait for a writer.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, because the stat() call below may overwrite errno and the reason given
        // would then be the wrong one.
        const int error = errno;
        // A socket cannot be opened at all; it is still a special file.
        struct stat st = {};
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return refuse(QStringLiteral("it is not a regular file"));
        return refuse(QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat st = {};
    // Tests the open descriptor, not the path, so the answer is about the very file that will be
    // read even if the path is replaced meanwhile. A folder opens without error and is turned away
    // here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("it is not a regular file"));
    }
    // A file of exactly maxBytes passes.
    if (maxBytes > 0 && st.st_size > maxBytes) {
        ::close(fd);
        return refuse(QStringLiteral("it is too large (%1 bytes; at most %2)").arg(qint64(st.st_size)).arg(maxBytes));
    }
    // O_NONBLOCK was needed for the open alone; it is taken off again so that the caller gets an
    // ordinary blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* why)
{
    bytes->clear();
    const int fd = OpenRegularFile(path, maxBytes, why);
    if (fd < 0)
        return false;
    QFile f;
    // With AutoCloseHandle the QFile closes the descriptor when it goes out of scope. A failed
    // open does not take it over, so it is closed by hand in that case, here and in the readers
    // below.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = f.errorString();
        return false;
    }
    // The cap holds even for a file that grows while it is read.
    *bytes = maxBytes > 0 ? f.read(maxBytes + 1) : f.readAll();
    // One byte more than the cap was asked for: with a cap of 10, a file grown to 15 gives 11
    // bytes and is refused, while one of 10 passes.
    if (maxBytes > 0 && bytes->size() > maxBytes) {
        bytes->clear();
        if (why)
            *why = QStringLiteral("it is too large (more than %1 bytes)").arg(maxBytes);
        return false;
    }
    return true;
}

QByteArray ReadFileBytes(const QString& path, qint64 count)
{
    const int fd = OpenRegularFile(path, 0);
    if (fd < 0)
        return {};
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // A file shorter than count gives fewer bytes, so callers must check the size. A count of 0 or
    // less reads the whole file.
    return count > 0 ? f.read(count) : f.readAll();
}

QString ReadTextFile(const QString& path)
{
    // A file that cannot be opened gives a null text, an empty file one that is empty but not
    // null; isNull() tells them apart.
    const int fd = OpenRegularFile(path, 0);
    if (fd < 0)
        return {};
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QString text = ConvertLineEndings(QString::fromUtf8(f.readAll()), LINE_ENDING_LF);
    if (text.isNull())
        text = QLatin1String(""); // an empty file is read, not missing
    return text;
}

bool WriteTextFile(const QString& path, const QString& text, bool crlf)
{
    if (path.isEmpty())
        return false;
    const QString s = crlf ? ConvertLineEndings(text, LINE_ENDING_CRLF) : text;
    CSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(s.toUtf8());
    return f.commit();
}

bool FileUsesCrLf(const QString& path, bool fallback)
{
    const int fd = OpenRegularFile(path, 0);
    if (fd < 0)
        return fallback;
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fallback;
    }
    // The first line end decides; a line longer than this is no project's.
    const QByteArray head = f.read(1 << 16);
    // In "a\r\nb\n" the first LF is at 2 with a CR at 1, so the answer is true whatever later
    // lines use. No LF within the first 65536 bytes gives the fallback.
    const qsizetype lf = head.indexOf('\n');
    if (lf < 0)
        return fallback;
    return lf > 0 && head[lf - 1] == '\r';
}

// ------------------------------------------------------ Patterns and filters

QString FilePatternForPlatform(const QString& patterns)
{
    return patterns;
}

QString ProgramFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.bin *.mot *.srec *.hex *.elf *.out *.axf")); }
QString ElfFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.elf *.out *.axf")); }
QString SRecordFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.mot *.srec")); }
QString IntelHexFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.hex")); }
QString SvdFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.svd *.xml")); }
// MatchesFilePatterns lowers a name's suffix before comparing, so a suffix must appear here in
// lower case to be recognised; "prog.C" is matched by "*.c".
QString SourceFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.h *.c *.hpp *.cpp *.hh *.cc *.H *.C *.hxx *.cxx *.s")); }
QString HeaderFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.h *.hpp *.hh *.H *.hxx")); }
QString ProjectFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.tqproj")); }
QString DocumentFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.txt *.pdf *.html")); }
QString LibraryFilePatterns() { return FilePatternForPlatform(QStringLiteral("*.dll *.so *.dylib")); }
QString ScriptPluginPatterns() { return FilePatternForPlatform(QStringLiteral("*.js")); }

static QString Filter(const char* title, const QString& patterns)
{
    return QLatin1String(title) + QLatin1String(" (") + FilePatternForPlatform(patterns) + QLatin1Char(')');
}

QString ProgramFilesFilter(bool withBinaryFiles)
{
    QString patterns = QStringLiteral("*.bin *.mot *.srec *.hex *.elf *.out *.axf");
    // The blank is removed with the pattern, so "*.bin" must not be the last in the list, or it
    // would not be found and would stay.
    if (!withBinaryFiles)
        patterns.remove(QLatin1String("*.bin "));
    return Filter("Program Files", patterns);
}

QString AllFilesFilter() { return Filter("All Files", QStringLiteral("*")); }
QString SvdFilesFilter() { return Filter("Svd Files", QStringLiteral("*.svd *.xml")); }
QString CsvFilesFilter() { return Filter("CSV Files", QStringLiteral("*.csv")); }
QString AssemblyFilesFilter() { return Filter("Assembly Code Files", QStringLiteral("*.s *.asm")); }
QString XmlFilesFilter() { return Filter("Xml Files", QStringLiteral("*.xml")); }
QString ProjectFilesFilter() { return Filter("Project Files", QStringLiteral("*.tqproj")); }

QString LibraryFileSuffix() { return QStringLiteral("so"); }
QString ScriptFileSuffix() { return QStringLiteral("js"); }

// ---------------------------------------------------------------- File kinds

bool MatchesFilePatterns(const QString& name, const QString& patterns)
{
    // Compares whole suffixes and knows no wildcards. Patterns need exactly one blank between
    // them: a doubled or trailing one leaves an empty part, which equals the empty suffix of a
    // name without one.
    const QString suffix = FileSuffix(name).toLower();
    const QStringList parts = patterns.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (QString part : parts) {
        part.remove(QLatin1String("*."));
        if (part == suffix)
            return true;
    }
    return false;
}

bool IsBinaryFileSuffix(const QString& name)
{
    return FileSuffix(name).toLower() == QLatin1String("bin");
}

bool IsSvdFile(const QString& name) { return MatchesFilePatterns(name, SvdFilePatterns()); }

bool IsElfFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A matching suffix is enough without opening the file, so the answer can be true for a file
    // that does not exist.
    if (MatchesFilePatterns(path, ElfFilePatterns()))
        return true;
    if (!HasNoSuffix(path))
        return false;
    // Magic, 32-bit class, little-endian, version 1, ABI 0, ABI version 0.
    static const char ident[12] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0};
    const QByteArray head = ReadFileBytes(path, 12);
    // The size comes first because a short or unreadable file gives fewer than 12 bytes and memcmp
    // would read past them. A 64-bit ELF file has 2 in its fifth byte and is refused.
    return head.size() == 12 && std::memcmp(head.constData(), ident, 12) == 0;
}

bool IsSRecordFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (MatchesFilePatterns(path, SRecordFilePatterns()))
        return true;
    // S-records start with the letter S, and that one byte decides. A missing or empty file gives
    // no bytes and so false.
    return HasNoSuffix(path) && ReadFileBytes(path, 1) == "S";
}

bool IsIntelHexFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (MatchesFilePatterns(path, IntelHexFilePatterns()))
        return true;
    return HasNoSuffix(path) && ReadFileBytes(path, 1) == ":";
}

bool IsProgramFile(const QString& path)
{
    // The name test is the only one that knows "*.bin". A file without a suffix may be opened
    // three times, once for each content test.
    return MatchesFilePatterns(path, ProgramFilePatterns()) || IsElfFile(path) || IsSRecordFile(path)
        || IsIntelHexFile(path);
}

bool IsSourceFile(const QString& name) { return MatchesFilePatterns(name, SourceFilePatterns()); }
bool IsHeaderFile(const QString& name) { return MatchesFilePatterns(name, HeaderFilePatterns()); }
bool IsProjectFile(const QString& name) { return MatchesFilePatterns(name, ProjectFilePatterns()); }
bool IsDocumentFile(const QString& name) { return MatchesFilePatterns(name, DocumentFilePatterns()); }
bool IsLibraryFile(const QString& name) { return MatchesFilePatterns(name, LibraryFilePatterns()); }

// ------------------------------------------------------ Display and defaults

int SourceLanguageOfSuffix(const QString& suffix)
{
    const QString s = suffix.toLower();
    if (s == QLatin1String("cpp") || s == QLatin1String("hpp"))
        return 2;
    if (s == QLatin1String("c") || s == QLatin1String("h"))
        return 1;
    if (s == QLatin1String("asm"))
        return 4;
    if (s == QLatin1String("s"))
        return 3;
    return 0;
}

QString FileTypeName(const QString& suffix)
{
    static const struct {
        const char* suffix;
        const char* name;
    } names[] = {
        {"elf", "Executable and Linkable Format File"},
        {"out", "Executable and Linkable Format File"},
        {"axf", "Executable and Linkable Format File"},
        {"bin", "Binary Data File"},
        {"mot", "Motorola S-Record File"},
        {"hex", "Intel Hexadecimal File"},
        {"srec", "S-Record File"},
        {"h", "C Header File"},
        {"c", "C Source File"},
        {"s", "Assembly Script"},
        {"hpp", "C++ Header File"},
        {"cpp", "C++ Source File"},
        {"svd", "System View Descr. File"},
        {"xml", "Xml File"},
        {"traxo", "Traxo Script File"},
    };
    const QString s = suffix.toLower();
    for (const auto& n : names) {
        if (s == QLatin1String(n.suffix))
            return QLatin1String(n.name);
    }
    return {};
}

QString DefaultDirForFile(const QString& path)
{
    if (FileExists(path)) {
        const QString folder = QFileInfo(path).canonicalPath();
        // canonicalPath is empty if the file has vanished since the test above; the choice then
        // falls to the kind of file, as for one that does not exist.
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    if (IsSvdFile(path))
        return GetPeripheralsDir();
    if (IsDocumentFile(path))
        return GetDocDir();
    if (IsLibraryFile(path))
        return GetPluginDir();
    return GetInstallDir();
}

void ShowInExplorer(const QString& path)
{
    const QFileInfo fi(path);
    const bool isFolder = fi.isDir();
    const QString absolute = fi.absoluteFilePath();
    // The desktop's file manager selects the item when it offers the
    // freedesktop interface; otherwise the folder is simply opened.
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (!dbusSend.isEmpty() && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        // dbus-send splits array items at commas.
        QString uri = QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
        uri.replace(QLatin1Char(','), QLatin1String("%2C"));
        const QStringList args = {
            QStringLiteral("--session"),
            QStringLiteral("--dest=org.freedesktop.FileManager1"),
            QStringLiteral("--type=method_call"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            isFolder ? QStringLiteral("org.freedesktop.FileManager1.ShowFolders")
                     : QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
            QStringLiteral("array:string:") + uri,
            QStringLiteral("string:"),
        };
        // Success means that dbus-send was started; its outcome is not waited for. The code below
        // runs when dbus-send or the bus address is missing or the start fails.
        if (QProcess::startDetached(dbusSend, args))
            return;
    }
    // For a file its folder is opened, because the desktop would open the file itself in the
    // program for its type.
    const QString folder = isFolder ? absolute : fi.absolutePath();
    Foundation().OpenWithDesktopServices(QUrl::fromLocalFile(folder));
}
