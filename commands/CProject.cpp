/*
 * Keeps the state of the open project and carries it through opening, saving and closing. An open
 * request waits on a timer until no script function runs, then the old project is closed and the
 * new script loaded. Saving stores either the loaded script, with its folder names adapted to the
 * new place, or a script composed from the current settings as command lines. The current path and
 * the script text are held outside the class and reached through free functions, so the order of
 * reading and replacing them matters.
 */
#include "commands/CProject.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/NewProjectFile.h"
#include "commands/CommandLayerServices.h"
#include "commands/ScriptHost.h"
#include "foundation/AppFolders.h"
#include "foundation/CommandHooks.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Milliseconds between two attempts to carry out a pending open request.
constexpr int kOpenInterval = 10;
constexpr int kDiagFileNotFound = 38;
constexpr int kDiagScriptFailure = 77;
constexpr int kMessageBufferSize = 1024;

int CommandId(const char* name)
{
    return FindCommandIdByName(QLatin1String(name));
}

// An interface without a name is written as an empty text, not left out.
QString InterfaceArgument(const QString& name)
{
    return name.isNull() ? QString(QLatin1String("")) : name;
}

QString HostInterfaceText(int kind)
{
    return InterfaceArgument(HostInterfaceName(kind));
}

QString TargetInterfaceText(int value)
{
    return InterfaceArgument(TargetInterfaceName(value));
}

// The folder at the start of the path replaced by the macro (whole folder
// names only).
QString CollapseFolder(const QString& path, const QString& folder, const QString& macro)
{
    if (folder.isEmpty())
        return path;
    QString base = folder;
    // Trailing slashes go, so that the comparisons below can add exactly one. A bare "/" is kept,
    // and paths below it then stay whole, since they do not begin with "//".
    while (base.endsWith(u'/') && base.size() > 1)
        base.chop(1);
    if (path == base)
        return macro;
    // The added slash keeps neighbours apart: with folder "/w/app", "/w/app/x.elf" becomes the
    // macro plus "/x.elf", while "/w/app2/x.elf" is returned unchanged.
    if (path.startsWith(base + u'/'))
        return macro + path.mid(base.size());
    return path;
}

// The text's $(ProjectDir) names (program, register files, the folders of
// path substitutes) said from another project folder: each names the same
// file or folder as before, below $(ProjectDir) where it lies below the new
// folder and whole otherwise. A name runs to the end of its string.
QString RelocateProjectDirNames(const QString& text, const QString& oldFolder, const QString& newFolder)
{
    const QString macro = QStringLiteral("$(ProjectDir)");
    if (oldFolder.isEmpty() || QDir::cleanPath(oldFolder) == QDir::cleanPath(newFolder))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(macro); at >= 0; at = text.indexOf(macro, from)) {
        qsizetype end = at + macro.size();
        while (end < text.size() && text[end] != u'"' && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        // Made absolute against the old folder first, which also resolves "..". Moving from
        // "/w/app" to "/w", "$(ProjectDir)/x.elf" becomes "/w/app/x.elf" and then
        // "$(ProjectDir)/app/x.elf"; moving to "/v" leaves it as "/w/app/x.elf".
        const QString named = QDir::cleanPath(oldFolder + u'/' + text.mid(at + macro.size(), end - at - macro.size()));
        out += QStringView(text).mid(from, at - from);
        out += CollapseFolder(named, QDir::cleanPath(newFolder), macro);
        // The search goes on behind the whole name in the old text, so a macro just written to the
        // output is not relocated a second time.
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

// The text without the path substitutes that replace a folder by itself:
// saved into another folder, a project's "folder -> $(ProjectDir)" line
// names the old folder on both sides. Substitutes match in any letter case.
QString WithoutSelfSubstitutes(const QString& text)
{
    static const QRegularExpression line(
        QStringLiteral("^[ \\t]*Project\\.AddPathSubstitute[ \\t]*\\([ \\t]*\"([^\"\\n]*)\"[ \\t]*,[ \\t]*\"([^\"\\n]*)\"[ \\t]*\\)"
                       "[ \\t]*;?[ \\t]*\\r?(\\n|$)"),
        QRegularExpression::MultilineOption);
    // A substitute of the project's own folder by $(ProjectDir) stays: it
    // is what lets the project's folder move.
    const auto folderOf = [](const QString& name) { return QDir::cleanPath(name); };
    QString out;
    qsizetype from = 0;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Skipped matches leave "from" where it is, so their lines are copied along with the text
        // before the next removed line or with the rest at the end.
        if (m.captured(1).isEmpty()
            || folderOf(m.captured(1)).compare(folderOf(m.captured(2)), Qt::CaseInsensitive) != 0)
            continue;
        out += QStringView(text).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
    }
    // A removed line ends beyond position 0, so 0 means that nothing was removed.
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

// ------------------------------------------------------------------- object

CProject* CProject::Instance()
{
    // Created on first use and not deleted here.
    static CProject* project = new CProject;
    return project;
}

CProject::CProject()
{
    m_openTimer = new QTimer(this);
    m_openTimer->setInterval(kOpenInterval);
    connect(m_openTimer, &QTimer::timeout, this, &CProject::OnOpenTimeout);
}

void CProject::SetModified(bool modified)
{
    // With signals blocked the flag keeps its old value too, so it cannot change without listeners
    // hearing of it. Otherwise the signal is sent even when the value stays the same.
    if (signalsBlocked())
        return;
    m_modified = modified;
    emit ModifiedChanged(modified);
}

// Returns whether the text was written now. Texts differing only in letter case count as the same,
// and the memory lasts until Close empties it.
bool CProject::LogOnce(const QString& text)
{
    const U32 hash = StringHash(text.toLower());
    if (m_reportedMessages.contains(hash))
        return false;
    WriteLogError(text);
    m_reportedMessages.insert(hash);
    return true;
}

// -------------------------------------------------------- open, close, save

void CProject::Close()
{
    m_reportedMessages.clear();
    // Copied before the path is cleared below, because Closed still has to name the project.
    // AboutToClose goes out while the project's state is still in place. Without a current path
    // both signals are left out, but the state is reset all the same.
    const QString path = CurrentProjectFilePath();
    if (!path.isEmpty())
        emit AboutToClose(path);
    MarkScriptClosing();
    SetCurrentProjectFilePath(QString());
    CFileFinder::Instance()->Reset();
    m_pendingWarnings.clear();
    SetFileTime(QString());
    m_corePluginPath.clear();
    ClearSvdFiles();
    SetModified(false);
    m_loadOk = true;
    if (!path.isEmpty())
        emit Closed(path);
}

// Only notes the path and returns, so a running script can ask for another project. A second
// request before the timer succeeds replaces the first.
void CProject::RequestOpen(const QString& path)
{
    m_pendingOpenPath = path;
    m_openTimer->start();
}

void CProject::OnOpenTimeout()
{
    if (m_pendingOpenPath.isEmpty()) {
        m_openTimer->stop();
        return;
    }
    // Never replace the script under a function that is still running.
    const ScriptHostState state = GetScriptHostState();
    // The timer is left running, so the next tick tries again once the script has finished.
    if (state.runningFunctionId != -1 || state.callDepth > 0)
        return;
    m_openTimer->stop();
    const QString path = m_pendingOpenPath;
    // Cleared before the project is opened, so that a request made during loading is not wiped out
    // afterwards.
    m_pendingOpenPath.clear();
    OpenProjectFile(path);
}

void CProject::OpenProjectFile(const QString& path)
{
    // A missing file is reported without closing the project that is open. Close sets m_loadOk to
    // true, so the result of loading has to be stored after it.
    if (FileExists(path)) {
        Close();
        if (LoadProjectScriptFile(path) < 0) {
            ReportScriptError();
            m_loadOk = false;
        } else {
            m_loadOk = true;
        }
    } else {
        WriteLogError(QString::fromLatin1(DiagMessageFormat(kDiagFileNotFound)));
        m_loadOk = false;
    }
    // Loading may have marked the project as modified; what was just read counts as unmodified.
    // The two signals below follow failed attempts too, so listeners must look at the load result
    // to tell them apart.
    SetModified(false);
    emit AboutToOpen(path);
    emit Opened(path);
}

bool CProject::Save(const QString& path)
{
    // The old path and whether its file exists must be read before the current path is replaced;
    // the relocation below reads the project text from that old file.
    const QString oldPath = CurrentProjectFilePath();
    const bool oldExists = FileExists(oldPath);
    const bool changed = oldPath != path;
    SetCurrentProjectFilePath(path);

    bool written = true;
    QStringList commandLines;
    // The command line is turned into a project only when the three tests before it hold, so a
    // missing option is not logged on other saves. If it fails, saving goes on with the branches
    // below.
    if (m_commandLineProject && IsProjectFile(path) && FileExists(path)
        && CreateProjectFromCommandLine(GetStartupOptions(), commandLines)) {
        written = SaveCommandLines(commandLines, path);
    } else if (!LoadedScriptText().isEmpty()) {
        if (changed && oldExists) {
            // Saved into another folder, the project still names the files
            // its old folder held.
            const QString folder = QFileInfo(path).absolutePath();
            const QString relocated =
                RelocateProjectDirNames(ReadTextFile(oldPath), QFileInfo(oldPath).absolutePath(), folder);
            // Relocation has to come first. Saved from "/w/app" to "/v", the substitute of
            // "/w/app" by "$(ProjectDir)" turns into "/w/app" by "/w/app", and only then can it be
            // recognised and dropped.
            LoadScriptText(SetProjectHeaderFileName(WithoutSelfSubstitutes(relocated), path));
        }
        if (!oldExists) {
            // Passing true composes just the program and path substitute lines; the device,
            // interface and SVD lines are left out, as a script is already loaded.
            SaveCommandLines(ComposeProjectLines(true), QString());
            // A project made before it had a file (the wizard's, the
            // options') names it in its header once saved.
            const QString named = FillNewProjectHeaderFileName(LoadedScriptText(), path);
            if (named != LoadedScriptText())
                LoadScriptText(named);
        }
        written = StoreProjectScript(path, QString()) == 0;
    } else {
        // No script is loaded, so the whole project is composed from the current settings. It is
        // loaded as well as stored, so the script in memory matches the file.
        const QString text = NewProjectFileText(ComposeProjectLines(false), path);
        LoadScriptText(text);
        written = StoreProjectScript(path, text) == 0;
    }
    if (!written)
        return false;
    SetModified(false);
    return true;
}

// The empty path means the project has no file yet. It counts as modified only if it was given
// lines, so an empty new project has nothing to save. The result is that of loading the script.
int CProject::LoadNewProject(const QStringList& lines)
{
    const int result = LoadScriptText(NewProjectFileText(lines, QString()));
    SetModified(!lines.isEmpty());
    return result;
}

// ------------------------------------------------------------ project lines

QString CProject::ComposeCommandLine(int id, const QVariantList& arguments)
{
    return FormatCommandCallOf(id, arguments);
}

// The target lines are taken from the current settings, not from the loaded script. The program
// lines follow only when a program file is set, so the list can be empty when programOnly is true.
QStringList CProject::ComposeProjectLines(bool programOnly)
{
    QStringList lines;
    if (!programOnly) {
        const ProjectTargetSettings settings = CommandLayer().TargetSettings();
        lines << ComposeCommandLine(CommandId("Project.SetDevice"), {settings.deviceName});
        lines << ComposeCommandLine(CommandId("Project.SetHostIF"),
                                    {HostInterfaceText(settings.hostInterface), QString(QLatin1String(""))});
        lines << ComposeCommandLine(CommandId("Project.SetTargetIF"), {TargetInterfaceText(settings.targetInterface)});
        lines << ComposeCommandLine(CommandId("Project.SetTIFSpeed"),
                                    {QString::fromLatin1(FormatInterfaceSpeedText(settings.speed, true))});
        for (const QString& svd : std::as_const(m_svdFiles)) {
            lines << ComposeCommandLine(CommandId("Project.AddSvdFile"),
                                        {CollapseFolder(svd, GetInstallDir(), QStringLiteral("$(InstallDir)"))});
        }
    }
    if (!m_programFile.isEmpty()) {
        // The project must open from any folder: the program is written
        // below $(ProjectDir) or whole, never relative to the folder the
        // program was started from.
        const QString directory = CurrentProjectDirectory();
        const QString program = QFileInfo(m_programFile).absoluteFilePath();
        lines << ComposeCommandLine(CommandId("File.Open"),
                                    {CollapseFolder(program, directory, QStringLiteral("$(ProjectDir)"))});
        // One line: substitutes match folders in any letter case.
        lines << ComposeCommandLine(CommandId("Project.AddPathSubstitute"), {directory, QStringLiteral("$(ProjectDir)")});
    }
    return lines;
}

bool CProject::CreateProjectFromCommandLine(const StartupOptions& options, QStringList& lines)
{
    const char* missing = nullptr;
    if (options.device.isEmpty())
        missing = "device";
    else if (options.hostInterface.isEmpty())
        missing = "host interface";
    else if (options.targetInterface.isEmpty())
        missing = "target interface";
    if (missing) {
        WriteLogError(QStringLiteral("failed to create project from command line arguments: required argument \"%1\" "
                                     "is missing.")
                          .arg(QLatin1String(missing)));
        return false;
    }
    // Only the first argument decides whether a line is written: an unset speed or script file
    // leaves its line out, while Project.SetHostIF is still written with an empty host id.
    auto add = [&lines](const char* command, const QVariantList& arguments) {
        if (!arguments.value(0).toString().isEmpty())
            lines << ComposeCommandLine(CommandId(command), arguments);
    };
    add("Project.SetDevice", {options.device});
    add("Project.SetHostIF", {options.hostInterface, options.hostId.isNull() ? QString(QLatin1String(""))
                                                                              : options.hostId});
    add("Project.SetTargetIF", {options.targetInterface});
    add("Project.SetTIFSpeed", {options.speed});
    add("Project.SetTraxoScript", {options.traxoScriptFile});
    // The setting needs exactly two fields: "0,1" gives a line with 0 and 1, while "0" or "0,1,2"
    // gives none and is passed over without a message.
    const QStringList jtag = options.jtagConfig.split(u',');
    if (!options.jtagConfig.isEmpty() && jtag.size() == 2)
        add("Project.SetJTAGConfig", {jtag[0], jtag[1]});
    add("Project.AddSvdFile", {CommandLayer().CpuRegisterFileOfDevice(options.device)});
    // Whole, so that the project opens from any folder.
    add("File.Open", {options.programFile.isEmpty() ? QString() : QFileInfo(options.programFile).absoluteFilePath()});
    // Drops the lines for which no command text could be composed.
    lines.removeAll(QString());
    return true;
}

// ---------------------------------------------------------------- the paths

QString CProject::GetProjectFilePath() const
{
    return CurrentProjectFilePath();
}

QString CProject::GetProjectDirectory() const
{
    return CurrentProjectDirectory();
}

// Replaces what follows the last dot: "/w/app.tqproj" gives "/w/app.tqproj.user". A path without a
// dot gives an empty string.
QString CProject::MakeUserFilePath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return path.left(dot + 1) + QStringLiteral("tqproj.user");
}

// Looks for the settings next to the project, "app.traxo" for "app.tqproj". The result is empty
// when there is no project path or no such file, so a returned path existed at the time of the
// call.
QString CProject::FindProbeSettingsFile() const
{
    QString path = GetProjectFilePath();
    if (path.isEmpty())
        return {};
    path.replace(QStringLiteral("tqproj"), QStringLiteral("traxo"));
    return FileExists(path) ? path : QString();
}

bool CProject::ReportScriptError()
{
    char buffer[kMessageBufferSize];
    // Held in a variable so that the pointer passed to the formatter stays valid during the call.
    const QByteArray error = GetLastScriptError().toUtf8();
    const QString text =
        QString::fromUtf8(DiagMessageFormat(kDiagScriptFailure, buffer, kMessageBufferSize, error.constData()));
    // False means this error was already logged since the last Close, not that there was no error.
    return LogOnce(text);
}

// Searches the project file on disk, so changes to the loaded script that are not yet saved do not
// count. An unreadable or empty file, or one without that function, gives false.
bool CProject::OnProjectLoadContains(const QString& text) const
{
    const QString file = ReadTextFile(GetProjectFilePath());
    int start = 0;
    int end = 0;
    if (file.isEmpty() || FindOnProjectLoadBody(file, &start, &end) != 0)
        return false;
    // The first hit from the start of the body is enough: if it lies behind the end, there is none
    // inside.
    const qsizetype at = file.indexOf(text, start);
    return at >= 0 && at <= end;
}

// Stores the program file together with its time, so the two always belong together. An empty or
// missing path leaves the time invalid; Close uses this to forget the program.
void CProject::SetFileTime(const QString& path)
{
    m_programFile = path;
    m_programFileTime = FileExists(path) ? FileLastModified(path) : QDateTime();
}

void CProject::AddSvdFile(const QString& path)
{
    if (path.isEmpty())
        return;
    m_svdFiles.append(path);
    CommandLayer().InitRegisterWindows();
}

void CProject::ClearSvdFiles()
{
    m_svdFiles.clear();
    CommandLayer().ClearRegisterWindows();
}

// Only asks for the path and saves nothing. The dialog starts at the current project file, or in
// the home folder when there is none.
QString CProject::AskProjectSaveAsPath()
{
    const QString current = GetProjectFilePath();
    return CommandLayer().AskSaveFileName(QStringLiteral("Save Project as..."), current.isEmpty() ? QDir::homePath() : current,
               ProjectFilesFilter() + QStringLiteral(";;") + AllFilesFilter());
}
