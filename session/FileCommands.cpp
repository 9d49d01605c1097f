// The File menu's commands beyond opening: saving the project and the
// documents, closing documents, loading a data file to download, the recent
// programs, the project file as a document, locating a moved file and
// showing a file in the desktop's file browser.
#include "session/CSessionHandlers.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "session/DesktopOpen.h"
#include "session/SessionTexts.h"
#include "symbols/SourceLocation.h"
#include "mainwindow/SessionMainWindow.h"
#include "ui/WidgetHelpers.h"
#include "views/source/CSourceWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

enum : int {
    kFileInvalidParameterMessage = 32,
    kFileInvalidProjectNameMessage = 36,
    kFileNotFoundMessage = 38,
    kFileNotOpenMessage = 41,
};

// Answer 2 of the save questions: cancel.
constexpr int kFileAnswerCancel = 2;
// File.SaveProjectAs's results.
constexpr I64 kFileProjectSaved = 1;
constexpr I64 kFileProjectNotSaved = 2;

CSourceWindow* FileCommandsSourceWindow(SessionMainWindow* main)
{
    // qobject_cast turns null into null, so a missing main window, a missing source window and a
    // window of another class all come out as null, and callers need a single test.
    return qobject_cast<CSourceWindow*>(main ? main->DebugWindow(SessionMainWindow::Window::Source) : nullptr);
}

// The path a file argument names: macros expanded, relative to the
// project's folder, and, when no file is there, what the file finder's
// aliases, substitutes and search folders make of it.
QString ResolveFileArgument(const QString& text)
{
    QString path = CFileFinder::ExpandPath(text.trimmed());
    const QString projectDir = CProject::Instance()->GetProjectDirectory();
    // Without a project folder a relative path stays relative, and the file test below then goes
    // by the process's current folder.
    if (QFileInfo(path).isRelative() && !projectDir.isEmpty())
        path = QDir(projectDir).filePath(path);
    path = QDir::cleanPath(path);
    // A file that exists at the direct path wins; the finder is asked only when there is none. If
    // it finds nothing either, the cleaned path is returned all the same, so callers must still
    // test that the file exists.
    if (!QFileInfo(path).isFile()) {
        const QString resolved = CFileFinder::Instance()->ResolveFile(path);
        if (!resolved.isEmpty())
            path = resolved;
    }
    return path;
}

QWidget* FileDialogParent(SessionMainWindow* main)
{
    // A null parent is passed on when there is no main window, so the file dialogs can still be
    // requested.
    return main ? main->Widget() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- Project

void CSessionHandlers::OnActionFileSaveProjAsTriggered()
{
    const int id = CommandId::FileSaveProjAs;
    if (!CheckCommandArgumentCount(id, 0))
        return;
    QString path = GetSingleCommandArgument(id).trimmed();
    if (path.isEmpty()) {
        // No path given: the user is asked. A cancelled question is no error, but it sets the
        // result to 2 so that a calling script can tell it from a save.
        path = CProject::Instance()->AskProjectSaveAsPath();
        if (path.isEmpty()) {
            SetCommandResult(id, kFileProjectNotSaved);
            ClearCommandArguments(id);
            return;
        }
    }
    path = CFileFinder::ExpandPath(path);
    // Only a name without any suffix gets one: "board" becomes "board.tqproj", while "board.v2"
    // already has the suffix "v2", is left alone and fails the pattern test below.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tqproj");
    // The project's folder is what its paths are written against: never
    // the folder the program was started from.
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    bool usable = MatchesFilePatterns(QFileInfo(path).fileName(), QStringLiteral("*.tqproj"));
    // An existing file is not probed, because opening it for writing only would empty it before
    // the real save.
    if (usable && !QFileInfo::exists(path)) {
        // Only a file that can be created can be saved to.
        QFile probe(path);
        // Opening creates the file, so the probe is removed again at once; otherwise a save that
        // fails later would leave an empty project file behind.
        usable = probe.open(QIODevice::WriteOnly);
        if (usable) {
            probe.close();
            probe.remove();
        }
    }
    if (!usable) {
        SetCommandError(id, DiagText(kFileInvalidProjectNameMessage), QString());
        // Refused as when cancelled: the callers that asked to save read 2.
        SetCommandResult(id, kFileProjectNotSaved);
        return;
    }
    SessionMainWindow* main = Main();
    if (main)
        main->SetDefaultSaveFolder(QFileInfo(path).absolutePath());
    FormatCommandEcho(id, path);
    // The result is set before the save starts, after the name has passed the checks above.
    SetCommandResult(id, kFileProjectSaved);
    SaveProjectTo(path);
}

bool CSessionHandlers::SaveProjectTo(const QString& path)
{
    CProject* project = CProject::Instance();
    // Read before the save, so that the recent list receives the path the project had until now
    // along with the new one.
    const QString oldPath = project->GetProjectFilePath();
    // A failed save returns before the recent list, the title and the actions are touched, so the
    // main window goes on showing the earlier state.
    if (!project->Save(path))
        return false;
    if (SessionMainWindow* main = Main()) {
        main->UpdateRecentProjectList(oldPath, path);
        main->UpdateWindowTitle();
        // The project now has a file: the commands that need one come on.
        main->UpdateActions();
    }
    return true;
}

void CSessionHandlers::OnActionFileSaveAllTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::FileSaveAll, -1))
        return;
    const QString current = CProject::Instance()->GetProjectFilePath();
    // A project whose file is still on disk is saved in place. One that was never saved, or whose
    // file has gone, takes the save-as command without a path, which makes that command ask for
    // one.
    if (!current.isEmpty() && QFileInfo(current).isFile())
        SaveProjectTo(current);
    else
        ExecuteCommandWithList(CommandId::FileSaveProjAs, {});
    // Reached whatever became of the project save: cancelling the save-as question does not hold
    // back the documents.
    if (CSourceWindow* source = FileCommandsSourceWindow(Main()))
        source->SaveAll();
}

void CSessionHandlers::OnActionFileOpenProjectInEditorTriggered()
{
    const QString path = CProject::Instance()->GetProjectFilePath();
    CSourceWindow* source = FileCommandsSourceWindow(Main());
    // With no project file or no source window the command does nothing and reports no error.
    if (path.isEmpty() || !source)
        return;
    source->Open(path, DOC_OPEN_SHOW, -1, QPoint(0, 0));
}

// ---------------------------------------------------------------- Documents

void CSessionHandlers::OnActionFileSaveTriggered()
{
    const int id = CommandId::FileSave;
    CSourceWindow* source = FileCommandsSourceWindow(Main());
    if (!source)
        return;
    QString path = GetSingleCommandArgument(id).trimmed();
    // Without an argument the active document is meant.
    if (path.isEmpty())
        path = source->GetActiveFile().path;
    const CSrcFile& record = source->GetFile(path);
    // An empty path here means that nothing was named and no document is active. A negative tab
    // index marks a file that has a record but no open tab; both are refused as not open.
    if (path.isEmpty() || record.tabIndex < 0) {
        SetCommandError(id, DiagText(kFileNotOpenMessage), QString());
        return;
    }
    source->SaveDocument(record.fileNo);
    // The echo carries the path from the file's record, not the text the caller typed.
    FormatCommandEcho(id, record.path);
}

void CSessionHandlers::OnActionFileCloseTriggered()
{
    const int id = CommandId::FileClose;
    CSourceWindow* source = FileCommandsSourceWindow(Main());
    if (!source || !CheckCommandArgumentCount(id, 0))
        return;
    QString path = GetSingleCommandArgument(id).trimmed();
    if (path.isEmpty()) {
        path = source->GetActiveFile().path;
        // With nothing named and nothing active there is nothing to close, which passes quietly; a
        // named document that is not open is an error instead.
        if (path.isEmpty()) {
            ClearCommandArguments(id);
            return;
        }
    }
    if (!source->IsDocumentOpen(path)) {
        SetCommandError(id, DiagText(kFileNotOpenMessage), QString());
        return;
    }
    // The user may cancel here. Then the arguments are cleared in place of the echo, so a close
    // that did not happen is not echoed as one.
    if (source->NotifyUserClose(path) == kFileAnswerCancel)
        ClearCommandArguments(id);
    else
        FormatCommandEcho(id, path);
}

void CSessionHandlers::OnActionFileCloseAllTriggered()
{
    CSourceWindow* source = FileCommandsSourceWindow(Main());
    if (source && CheckCommandArgumentCount(CommandId::FileCloseAll, -1))
        source->NotifyUserCloseAll();
}

void CSessionHandlers::OnActionFileCloseAllButThisTriggered()
{
    CSourceWindow* source = FileCommandsSourceWindow(Main());
    if (source && CheckCommandArgumentCount(CommandId::FileCloseAllButThis, -1))
        source->NotifyUserCloseAllButThis();
}

void CSessionHandlers::OnActionFileCloseAllUneditedTriggered()
{
    CSourceWindow* source = FileCommandsSourceWindow(Main());
    if (source && CheckCommandArgumentCount(CommandId::FileCloseAllUnedited, -1))
        source->CloseAllUneditedDocuments();
}

// ---------------------------------------------------------------- Program and data files

void CSessionHandlers::OnActionFileLoadTriggered()
{
    const int id = CommandId::FileLoad;
    const QStringList arguments = GetCommandArguments(id);
    QString text = arguments.value(0).trimmed();
    SessionMainWindow* main = Main();
    if (text.isEmpty()) {
        // The dialog takes the place of a missing file argument; the load address can still come
        // from the second argument. Cancelling ends the command without an error.
        text = AskOpenFileName(FileDialogParent(main), FileDialogParent(main), QStringLiteral("Load File"),
                               main ? main->DefaultOpenFolder() : QString(),
                               ProgramFilesFilter(true) + QStringLiteral(";;") + AllFilesFilter());
        if (text.isEmpty()) {
            ClearCommandArguments(id);
            return;
        }
        if (main)
            main->SetDefaultOpenFolder(QFileInfo(text).absolutePath());
        FormatCommandEcho(id, text);
    }
    // The resolved path is kept apart from the text: the path is what gets opened, the text is
    // what gets echoed.
    const QString path = ResolveFileArgument(text);
    if (!QFileInfo(path).isFile()) {
        SetCommandError(id, DiagText(kFileNotFoundMessage), QString());
        return;
    }
    bool ok = false;
    const U64 parsed = ToUInt64CRules(arguments.value(1).trimmed(), &ok);
    // -1 stands for "no address" from here on, whether the argument was left out or could not be
    // read as a number.
    const I64 address = ok ? I64(parsed) : -1;
    const bool elf = IsElfFile(path);
    // A raw binary says nothing about where it belongs in memory, so it needs an address; other
    // kinds of file may come without one.
    if (IsBinaryFileSuffix(path) && address == -1) {
        SetCommandError(id, QStringLiteral("Invalid Address Parameter"), QString());
        return;
    }
    // The mode and the address are handed over through shared state, so both must be set before
    // the file is opened.
    SetDownloadMode(DM_DATA_FILE);
    // An ELF file carries its own load addresses, so an address given for one is dropped.
    SetPendingLoadAddress(elf ? -1 : address);
    OpenProgramFile(path);
    // Opening reports failure through this command's error text, so the echo is written only while
    // that is still empty.
    if (GetCommandErrorText(id).isEmpty())
        FormatCommandEcho(id, text);
}

void CSessionHandlers::OnActionFileOpenRecentProgramTriggered()
{
    const int id = CommandId::FileOpenRecentProgram;
    SessionMainWindow* main = Main();
    if (!main)
        return;
    const QString text = GetSingleCommandArgument(id).trimmed();
    bool isIndex = false;
    const int index = text.toInt(&isIndex, 10);
    QString path;
    // A number picks from the recent list, counted from 0, and one outside the list is ignored
    // without an error. Any other text, including none, means the path is taken from the data of
    // the menu action that sent the signal.
    if (isIndex) {
        const QStringList recent = main->RecentProgramPaths();
        if (index < 0 || index >= recent.size())
            return;
        path = recent.at(index);
    } else {
        auto* entry = qobject_cast<QAction*>(Sender());
        path = entry ? entry->data().toString() : QString();
        if (path.isEmpty())
            return;
        // Set only on the menu route, so an index given by a script does not mark the open request
        // as interactive. The flag is added to those already set.
        main->SetOpenRequestFlags(main->OpenRequestFlags() | SessionMainWindow::kOpenInteractive);
    }
    // Both routes end in the ordinary open command, which gets the path as its argument.
    ExecuteCommand(CommandId::FileOpen, path);
}

// ---------------------------------------------------------------- Finding files

void CSessionHandlers::OnActionFileLocateOnDiskTriggered()
{
    const int id = CommandId::FileLocateOnDisk;
    const QString text = GetSingleCommandArgument(id).trimmed();
    if (text.isEmpty())
        return;
    // The dialog starts in the folder of the loaded program file.
    const QString chosen = AskOpenFileName(FileDialogParent(Main()), FileDialogParent(Main()), QStringLiteral("Locate File"),
                                           QFileInfo(ProgramFilePath()).absolutePath(), AllFilesFilter());
    if (chosen.isEmpty()) {
        ClearCommandArguments(id);
        return;
    }
    // The choice is recorded as an alias from the path asked for to the file chosen, by way of the
    // project command for it.
    ExecuteCommand(CommandId::ProjAddFileAlias, text, chosen);
}

void CSessionHandlers::OnActionFileSelectInExplorerTriggered()
{
    const int id = CommandId::FileSelectInExplorer;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString path = ResolveFileArgument(GetSingleCommandArgument(id));
    // ResolveFileArgument can return a path where no file exists, so this is tested before the
    // file browser is asked to show it.
    if (!QFileInfo(path).isFile()) {
        SetCommandError(id, DiagText(kFileInvalidParameterMessage), QString());
        return;
    }
    OpenWithDesktop(DesktopRequest::Reveal, path);
}
