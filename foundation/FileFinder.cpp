/*
 * Finds the existing file that a written name stands for. ResolveFile rewrites the name step by
 * step, tests the result on disk, and only after a miss searches by kind: first the root, project,
 * install and program folders, then the folders of that kind and the search paths. Source files
 * end up in two sets whose sizes a single-shot timer announces, while other files are logged by
 * name. MakeCandidatePath notes a hit below the project in m_resolvedByProject, which
 * LogResolveResult reads, so ResolveFile clears it only after logging.
 */
#include "foundation/FileFinder.h"

#include "foundation/AppFolders.h"
#include "foundation/CommandHooks.h"
#include "foundation/FileServices.h"
#include "foundation/FoundationServices.h"
#include "foundation/MessageLog.h"
#include "foundation/PrintfEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstring>
#include <vector>

namespace {

QString ProjectFilePath()
{
    return Foundation().ProjectFilePath();
}

QString ProjectFolder()
{
    const QString project = ProjectFilePath();
    return project.isEmpty() ? GetProjectDirectory() : DirectoryOfPath(project);
}

QString ProgramFolder()
{
    const QString program = Foundation().ProgramFilePath();
    return program.isEmpty() ? QString() : DirectoryOfPath(program);
}

// Counts last announced by SrcFileResStatsChanged; they outlive Reset, so a
// project that finds what the last one found has nothing new to tell.

int g_reportedMissing = 0;
int g_reportedResolved = 0;

// What a path must name to be accepted. Any takes files and folders alike, which lets
// MakeCandidatePath place search folders as well as files.
enum class Want { File, Folder, Any };

// QFileInfo follows symbolic links, so a link counts as its target and a dangling one is refused.
bool IsWanted(const QFileInfo& fi, Want want)
{
    switch (want) {
    case Want::File: return fi.isFile();
    case Want::Folder: return fi.isDir();
    case Want::Any: return fi.exists();
    }
    return false;
}

QString JoinPath(const QString& folder, const QString& name)
{
    // Without this a relative path would gain a leading slash and turn into one from the root.
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The existing path that `path` names, spelled as on disk. Names recorded on
// systems whose file names ignore case (drive-letter paths in debug
// information, project files written there) often differ in case from the
// files here, so a part that does not exist as written is looked up in its
// folder's listing without regard to case; an exact spelling always wins.
// Folders are listed only where the written spelling misses.
QString ExistingPath(const QString& path, Want want)
{
    if (path.isEmpty())
        return {};
    if (IsWanted(QFileInfo(path), want))
        return path;
    // Drive-letter and network paths cannot name anything here but the
    // exact text tested above.
    if (!DriveLetterOfPath(path).isEmpty() || path.startsWith(QLatin1String("//")))
        return {};
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Splitting drops the leading slash, so it is put back here; a relative path starts empty and
    // is built from the current folder.
    QString built = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        const QString next = JoinPath(built, part);
        // "." and ".." are taken as written because the listing below leaves them out. For
        // "/src/Main.C" with "main.c" on disk, "/src" passes here and only "Main.C" needs a
        // listing.
        if (part == QLatin1String(".") || part == QLatin1String("..") || QFileInfo::exists(next)) {
            built = next;
            continue;
        }
        const QDir folder(built.isEmpty() ? QStringLiteral(".") : built);
        // Sorting by name makes the choice repeatable when several entries differ only in case:
        // the first one is taken and the others are not tried.
        const QStringList entries
            = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        qsizetype hit = -1;
        for (qsizetype i = 0; i < entries.size() && hit < 0; ++i) {
            if (entries.at(i).compare(part, Qt::CaseInsensitive) == 0)
                hit = i;
        }
        if (hit < 0)
            return {};
        built = JoinPath(built, entries.at(hit));
    }
    // The parts on the way were accepted whatever they are; only the finished path is tested for
    // the wanted type.
    return IsWanted(QFileInfo(built), want) ? built : QString();
}

// The file name's suffix (from its last ".") replaced, or appended when the
// name has none.
QString WithSuffix(const QString& path, const QString& suffix)
{
    // Without a separator both searches give -1 and the name starts at 0.
    const qsizetype nameStart = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: "a.b/dev" with "svd" becomes "a.b/dev.svd", and
    // "dev.xml" becomes "dev.svd".
    const QString stem = dot >= nameStart ? path.left(dot) : path;
    return stem + QLatin1Char('.') + suffix;
}

// FindNextVariableToken: [start, end) of the next "$(...)" token at or after
// `from`, or, only when there is none, of the next "%...%" token.
bool FindNextVariableToken(const QString& path, qsizetype from, qsizetype* start, qsizetype* end)
{
    qsizetype s = path.indexOf(QLatin1String("$("), from);
    qsizetype open = 2;
    if (s < 0) {
        s = path.indexOf(QLatin1Char('%'), from);
        open = 1;
    }
    if (s < 0)
        return false;
    // A token that is never closed runs to the end of the path.
    qsizetype e = path.size();
    // The search starts behind the opening characters, so an opening "%" is not taken for its own
    // end. Either closing character ends either form.
    for (qsizetype i = s + open; i < path.size(); ++i) {
        if (path.at(i) == QLatin1Char(')') || path.at(i) == QLatin1Char('%')) {
            e = i + 1;
            break;
        }
    }
    *start = s;
    *end = e;
    return true;
}

QString GetEnvVariableValue(const QString& token)
{
    QString name = token.trimmed();
    if (name.startsWith(QLatin1String("$(")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('%')) || name.startsWith(QLatin1Char('$')))
        name.remove(0, 1);
    if (name.endsWith(QLatin1Char(')')) || name.endsWith(QLatin1Char('%')))
        name.chop(1);
    // "%%" is stripped down to nothing and has no variable to read. The empty result makes
    // ExpandEnvironmentVariables leave the token as it stands.
    if (name.isEmpty())
        return {};
    // Read as a text only: a value is never run or expanded further.
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

void LogInformation(const char* format, const QString& a, const QString& b = QString())
{
    const QByteArray first = a.toLatin1();
    const QByteArray second = b.toLatin1();
    // Sized for the whole text: paths are not cut short.
    std::vector<char> text(std::strlen(format) + first.size() + second.size() + 1);
    // A format with a single %s leaves the second argument unused; the default for b still gives
    // it a valid, empty text.
    FormatMessage(text.data(), text.size(), format, first.constData(), second.constData());
    WriteLogMessage(text.data(), MSG_INFO | MSG_TO_ALL);
}

} // namespace

// ------------------------------------------------------------ Configuration

CFileFinder* CFileFinder::Instance()
{
    static CFileFinder* finder = new CFileFinder();
    return finder;
}

CFileFinder::CFileFinder()
{
    m_delayTimer = new QTimer(this);
    m_delayTimer->setSingleShot(true);
    m_delayTimer->setInterval(500);
    connect(m_delayTimer, &QTimer::timeout, this, &CFileFinder::OnDelayTimerTimeout);
    // Reset uses the timer, so the timer has to exist before this call.
    Reset();
}

void CFileFinder::Reset()
{
    // The figures of the project that closes are told now: told later, they
    // would be the next project's, or the empty sets in between.
    if (m_delayTimer->isActive())
        OnDelayTimerTimeout();
    m_rootPaths.clear();
    m_fileAliases.clear();
    m_pathSubstitutes.clear();
    m_searchPaths.clear();
    // Forgetting the reported names lets the next project log the same names again.
    m_reported.clear();
    m_resolvedByProject = false;
    m_reportResults = true;
    ClearCache();
}

// The Add functions all end here, since a new rule can change the outcome of earlier look-ups.
// m_reported is kept, so names already logged stay quiet until Reset.
void CFileFinder::ClearCache()
{
    // Emptied sets are no figures to tell; the look-ups that follow count
    // afresh and start the quiet spell again.
    m_delayTimer->stop();
    m_missingSources.clear();
    m_resolvedSources.clear();
}

void CFileFinder::AddRootPath(const QString& path)
{
    // Macros are expanded at this moment, so $(ProjectDir) stands for the project known when the
    // root is added, not for a later one.
    QString p = CleanPath(ExpandPath(path));
    if (IsRelativePath(p)) {
        // A relative root is looked for below the roots added before it, then in the other
        // standard folders, so the order of the calls matters. One that cannot be placed is kept
        // as it is.
        const QString placed = MakeCandidatePath(p, false);
        if (!placed.isEmpty())
            p = placed;
        // Placing a root path is no resolution of a file: the next
        // ResolveFile must not take its outcome as found below the project.
        m_resolvedByProject = false;
    }
    m_rootPaths.append(p);
    ClearCache();
}

void CFileFinder::AddSearchPath(const QString& path)
{
    // Unlike a root path, a relative search path is stored as it is and placed anew at each
    // search.
    m_searchPaths.append(CleanPath(ExpandPath(path)));
    ClearCache();
}

void CFileFinder::AddFileAlias(const QString& path, const QString& replacement)
{
    // The key is not cleaned here; ApplyFileAliases cleans it when comparing. A second alias for
    // the same key replaces the first.
    m_fileAliases.insert(ExpandPath(path), CleanPath(ExpandPath(replacement)));
    ClearCache();
}

void CFileFinder::AddPathSubstitute(const QString& folder, const QString& replacement)
{
    m_pathSubstitutes.insert(NormalizePath(ExpandPath(folder)), NormalizePath(ExpandPath(replacement)));
    ClearCache();
}

void CFileFinder::SetReportResults(bool on)
{
    m_reportResults = on;
}

// ------------------------------------------------------------------ Queries

QString CFileFinder::ResolveFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString t = path;
    // An empty result means "nothing to change" in each of these steps, so the text from the step
    // before stays. Aliases are compared with the path after the substitutes have changed it.
    QString changed = ApplyPathSubstitutes(t);
    if (!changed.isEmpty())
        t = changed;
    changed = ApplyFileAliases(t);
    if (!changed.isEmpty())
        t = changed;
    changed = ExpandPath(t);
    if (!changed.isEmpty())
        t = changed;

    const QString v = CleanPath(t);
    // A relative path is tested against the current folder here, so a file there wins over the
    // root and project folders.
    QString result = ExistingPath(v, Want::File);
    if (result.isEmpty()) {
        const Kind kind = KindOfPath(v);
        result = kind == Kind::Svd ? ResolveSvdFileName(v) : Resolve(kind, v);
    }
    // The outcome is recorded under the name the caller asked for, not the rewritten one. This has
    // to happen before the flag below is cleared.
    LogResolveResult(path, result);
    m_resolvedByProject = false;
    return result;
}

QString CFileFinder::ResolveLibraryFile(const QString& path)
{
    const QString found = ResolveFile(path);
    if (!found.isEmpty() || path.isEmpty())
        return found;
    // The name as written has failed by now, so its suffix is swapped or one is added. The second
    // try runs through ResolveFile too and is recorded under its own name.
    return ResolveFile(WithSuffix(path, LibraryFileSuffix()));
}

QString CFileFinder::ResolveScriptFile(const QString& path)
{
    const QString found = ResolveFile(path);
    if (!found.isEmpty() || path.isEmpty())
        return found;
    return ResolveFile(WithSuffix(path, ScriptFileSuffix()));
}

QString CFileFinder::ResolveSvdFileName(const QString& path)
{
    if (path.isEmpty())
        return {};
    // The given suffix does not matter: "dev.xml" is also searched as "dev.svd" first, and as
    // "dev.xml" only after that misses.
    const QString svd = ResolveSvdFile(WithSuffix(path, QStringLiteral("svd")));
    return !svd.isEmpty() ? svd : ResolveSvdFile(WithSuffix(path, QStringLiteral("xml")));
}

// Looks an alias up backwards by its replacement. If several aliases lead to the same file, the
// first in key order is returned; without any, the path comes back unchanged.
QString CFileFinder::GetAliasSource(const QString& path) const
{
    for (auto it = m_fileAliases.cbegin(); it != m_fileAliases.cend(); ++it) {
        if (it.value().compare(path, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return path;
}

// The first matching test decides, so the order matters for names that fit several groups.
// Whatever fits none is treated as a source file.
CFileFinder::Kind CFileFinder::KindOfPath(const QString& path)
{
    if (IsSvdFile(path))
        return Kind::Svd;
    if (IsLibraryFile(path))
        return Kind::Library;
    if (MatchesFilePatterns(path, ScriptPluginPatterns()))
        return Kind::ScriptPlugin;
    if (IsProgramFile(path) || IsProjectFile(path))
        return Kind::Generic;
    if (IsDocumentFile(path))
        return Kind::Document;
    return Kind::Source;
}

QString CFileFinder::ApplyFileAliases(const QString& path) const
{
    if (m_fileAliases.isEmpty())
        return {};
    // Comparing the cleaned forms as well lets two spellings of the same path match.
    const QString cleaned = CleanPath(path);
    for (auto it = m_fileAliases.cbegin(); it != m_fileAliases.cend(); ++it) {
        if (it.key().compare(path, Qt::CaseInsensitive) == 0
            || CleanPath(it.key()).compare(cleaned, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

QString CFileFinder::ApplyPathSubstitutes(const QString& path) const
{
    if (m_pathSubstitutes.isEmpty() || !IsSourceFile(path))
        return {};
    QString p = NormalizePath(path);
    bool applied = false;
    for (auto it = m_pathSubstitutes.cbegin(); it != m_pathSubstitutes.cend(); ++it) {
        // An empty folder would match between every two characters.
        if (it.key().isEmpty() || !p.contains(it.key(), Qt::CaseInsensitive))
            continue;
        // Substitutes run in key order, each on the result of the one before, and match anywhere
        // in the path. With /a to /b and /b to /c, "/a/x.c" ends as "/c/x.c".
        p.replace(it.key(), it.value(), Qt::CaseInsensitive);
        applied = true;
    }
    // Without a match the path is returned as it came, so normalizing alone does not alter it.
    return applied ? p : path;
}

QString CFileFinder::Resolve(Kind kind, const QString& path)
{
    QString candidate = path;
    if (IsRelativePath(path)) {
        // The current folder is left out because ResolveFile has already tested the path there.
        candidate = MakeCandidatePath(path, true);
        if (candidate.isEmpty() && kind == Kind::Source)
            candidate = Foundation().RecordedSourcePath(path);
        if (candidate.isEmpty())
            candidate = path;
    }
    // Tested again because the candidate may be a folder, which MakeCandidatePath accepts, or a
    // recorded path that does not exist here.
    const QString existing = ExistingPath(CleanPath(candidate), Want::File);
    if (!existing.isEmpty())
        return existing;

    QStringList folders;
    bool byListing = false;
    switch (kind) {
    case Kind::Svd:
        folders << GetConfigDir() << GetCpuDir() << GetPeripheralsDir();
        break;
    case Kind::Library:
        // The subfolder names are joined on without a separator, so GetPluginDir has to return a
        // path that ends in a slash.
        folders << GetPluginDir() << GetPluginDir() + QLatin1String("OS") << GetPluginDir() + QLatin1String("Disassembly")
                << GetPluginDir() + QLatin1String("Core") << GetRtosPluginDir();
        byListing = true;
        break;
    case Kind::ScriptPlugin:
        folders << GetPluginDir() << GetPluginDir() + QLatin1String("OS")
                << GetPluginDir() + QLatin1String("Disassembly") << GetRtosPluginDir();
        byListing = true;
        break;
    case Kind::Generic:
    case Kind::Document:
    case Kind::Source:
        break;
    }
    // The project's search paths come after the folders of the kind, so a file in those wins over
    // one of the same name here; the document folder comes last.
    folders << m_searchPaths;
    if (kind == Kind::Document)
        folders << GetDocDir();
    // Only the file name is searched for: "lib/x.c" is looked up as "x.c" directly in each folder.
    return FindInSearchDirectories(FileNameOfPath(path), folders, byListing);
}

QString CFileFinder::ResolveSvdFile(const QString& path)
{
    return Resolve(Kind::Svd, path);
}

// Places a relative path below the first folder that holds it: the roots in the order added, the
// project, install and program folders, and the current folder if allowed. Returns the empty text
// when none does.
QString CFileFinder::MakeCandidatePath(const QString& path, bool noCurrentFolder)
{
    const auto testCandidate = [&path](const QString& folder) -> QString {
        if (folder.isEmpty())
            return {};
        const QString candidate = folder.endsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('/'))
            ? folder + path
            : folder + QLatin1Char('/') + path;
        return ExistingPath(CleanPath(candidate), Want::Any);
    };

    for (const QString& root : m_rootPaths) {
        const QString hit = testCandidate(root);
        if (!hit.isEmpty())
            return hit;
    }
    QString hit = testCandidate(ProjectFolder());
    if (!hit.isEmpty()) {
        // Tells LogResolveResult that the file lies where it is expected, so that no message is
        // written for it.
        m_resolvedByProject = true;
        return hit;
    }
    hit = testCandidate(GetInstallDir());
    if (!hit.isEmpty())
        return hit;
    hit = testCandidate(ProgramFolder());
    if (!hit.isEmpty())
        return hit;
    if (!noCurrentFolder)
        return testCandidate(QDir::currentPath());
    return {};
}

QString CFileFinder::FindInSearchDirectories(const QString& name, const QStringList& folders, bool byListing)
{
    if (name.isEmpty())
        return {};
    for (QString folder : folders) {
        if (folder.isEmpty())
            continue;
        // A relative search folder is placed like a relative file; one that
        // cannot be placed stands for nothing.
        if (IsRelativePath(folder)) {
            // The current folder is allowed here, because a search folder has not been tested
            // against it before.
            folder = MakeCandidatePath(folder, false);
            if (folder.isEmpty())
                continue;
        }
        if (!byListing) {
            const QString hit = ExistingPath(CleanPath(folder + QLatin1Char('/') + name), Want::File);
            if (!hit.isEmpty())
                return hit;
            continue;
        }
        const QString onDisk = ExistingPath(CleanPath(folder), Want::Folder);
        if (onDisk.isEmpty())
            continue;
        const QStringList entries = QDir(onDisk).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // The exact name is looked for in the whole listing first. A single pass ignoring case
        // could return "A.so" for "a.so" although both exist.
        if (entries.contains(name))
            return CleanPath(onDisk + QLatin1Char('/') + name);
        for (const QString& entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return CleanPath(onDisk + QLatin1Char('/') + entry);
        }
    }
    return {};
}

void CFileFinder::LogResolveResult(const QString& requested, const QString& resolved)
{
    const bool found = FileExists(resolved);
    if (IsSourceFile(requested)) {
        if (found) {
            // Found files are counted by their path on disk, so two names for one file count once;
            // missing ones are counted by the name asked for.
            m_resolvedSources.insert(resolved);
            emit SrcFilePathResolved(requested, resolved);
        } else {
            m_missingSources.insert(requested);
        }
        // Each source look-up starts the 500 ms again, so a burst of them leads to one
        // announcement after the last.
        m_delayTimer->start();
        return;
    }
    if (found) {
        if (resolved == requested || m_resolvedByProject)
            return;
        // Both outcomes share m_reported, so a name is logged once, with whichever outcome comes
        // first. While reporting is off nothing is entered, and the name can still be logged
        // later.
        if (m_reportResults && !m_reported.contains(requested)) {
            LogInformation("File path resolved: \"%s\" was found at \"%s\"", requested, resolved);
            m_reported.insert(requested, true);
        }
        return;
    }
    if (m_reportResults && !m_reported.contains(requested)) {
        LogInformation("File not found: %s", requested);
        m_reported.insert(requested, true);
    }
}

void CFileFinder::OnDelayTimerTimeout()
{
    m_delayTimer->stop();
    const int missing = int(m_missingSources.size());
    const int resolved = int(m_resolvedSources.size());
    if (missing == g_reportedMissing && resolved == g_reportedResolved)
        return;
    // The signal carries no figures; a listener has to ask the count getters. Reset therefore
    // calls this before it empties the sets.
    emit SrcFileResStatsChanged();
    g_reportedMissing = missing;
    g_reportedResolved = resolved;
}

// ----------------------------------------------- Path macros and variables

QString CFileFinder::GetPathMacroDir(const QString& macro)
{
    // The comparison respects case, but ExpandPathMacros passes its own spelling of the name, so
    // "$(docdir)" in a path is expanded too.
    if (macro == QLatin1String("$(DocDir)"))
        return GetDocDir();
    if (macro == QLatin1String("$(ConfigDir)"))
        return GetConfigDir();
    if (macro == QLatin1String("$(LibraryDir)"))
        return GetLibDir();
    if (macro == QLatin1String("$(PluginDir)"))
        return GetPluginDir();
    if (macro == QLatin1String("$(ExecutableDir)") || macro == QLatin1String("$(InstallDir)")
        || macro == QLatin1String("$(AppBundleDir)"))
        return GetInstallDir();
    if (macro == QLatin1String("$(AppDir)"))
        return ProgramFolder();
    // Unlike ProjectFolder, this does not fall back to GetProjectDirectory when there is no
    // project file.
    if (macro == QLatin1String("$(ProjectDir)"))
        return DirectoryOfPath(ProjectFilePath());
    return {};
}

QString CFileFinder::ExpandPathMacros(const QString& path)
{
    if (!path.contains(QLatin1Char('$')))
        return path;
    static const char* const macros[] = {
        "$(DocDir)", "$(PluginDir)", "$(ProjectDir)", "$(InstallDir)", "$(ExecutableDir)",
        "$(AppDir)", "$(AppBundleDir)", "$(ConfigDir)", "$(LibraryDir)",
    };
    QString p = path;
    for (const char* macro : macros) {
        const QString name = QLatin1String(macro);
        // A known macro is replaced even when its folder is empty, so it is not left over for the
        // environment step.
        if (p.contains(name, Qt::CaseInsensitive))
            p.replace(name, GetPathMacroDir(name), Qt::CaseInsensitive);
    }
    return p;
}

QString CFileFinder::ExpandEnvironmentVariables(const QString& path)
{
    QString result = path;
    qsizetype position = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    // Tokens are looked for in the path as given, so a value is never
    // searched for further tokens; every token ends past its start, so the
    // loop always advances.
    while (FindNextVariableToken(path, position, &start, &end)) {
        position = end;
        const QString token = path.mid(start, end - start);
        const QString value = GetEnvVariableValue(token);
        // An unset or empty variable leaves its token in the path. With SDK set to /opt/sdk,
        // "$(SDK)/inc" becomes "/opt/sdk/inc".
        if (!value.isEmpty())
            result.replace(token, value, Qt::CaseSensitive);
    }
    return result;
}

QString CFileFinder::ExpandPath(const QString& path)
{
    // Macros go first, so an environment variable named ProjectDir cannot take the place of the
    // macro.
    return ExpandEnvironmentVariables(ExpandPathMacros(path));
}

QString CFileFinder::CollapsePathMacro(const QString& path, const QString& macro)
{
    const QString folder = CleanPath(GetPathMacroDir(macro));
    // With no folder the comparison would run against the current folder.
    if (folder.isEmpty())
        return path;
    // An unchanged result is taken to mean that the path does not lie below the folder. With a
    // project in /p, "/p/src/a.c" becomes "$(ProjectDir)/src/a.c".
    const QString rest = PathRelativeToDir(path, folder);
    return rest != path ? macro + QLatin1Char('/') + rest : path;
}
