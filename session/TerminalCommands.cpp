// The project commands of semihosting, VDX capture and the terminal log
// file, and the semihosting settings dialog of the Tools menu. The work is
// the terminal window's and the semihosting service's; these handlers read
// the arguments and report bad ones.
#include "session/CSessionHandlers.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/FileFinder.h"
#include "foundation/NumberParse.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"
#include "ui/AppFonts.h"
#include "target/semihost/CSemiHost.h"
#include "views/terminal/CSemihostSettingsDialog.h"
#include "views/terminal/TerminalSemihostServices.h"
#include "views/terminal/CTerminalWindow.h"

#include <QDir>
#include <QFileInfo>

void CSessionHandlers::OnActionSetSemihostingTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::SetSemihosting, -1))
        return;
    const QString text = GetSingleCommandArgument(CommandId::SetSemihosting);
    bool ok = false;
    const bool on = ParseBoolText(text, &ok);
    if (!ok)
        SetCommandError(CommandId::SetSemihosting, DiagText(32), text);
    if (ok && on)
        CSemiHost::Instance()->Init();
    else
        CSemiHost::Instance()->Reset();
}

void CSessionHandlers::OnActionConfigSemihostingTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ConfigSemihosting, -1))
        return;
    CTerminalWindow::Instance()->ConfigSemihosting(GetSingleCommandArgument(CommandId::ConfigSemihosting));
}

void CSessionHandlers::OnActionSetVDXTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::SetVDX, -1))
        return;
    const QString text = GetSingleCommandArgument(CommandId::SetVDX);
    bool ok = false;
    const bool on = ParseBoolText(text, &ok);
    if (!ok) {
        SetCommandError(CommandId::SetVDX, DiagText(32), text);
        return;
    }
    CTerminalWindow::Instance()->SetCaptureVDX(on);
    SysVarSetValue(SysVarAt(VAR_VDX_ENABLED), on ? 1 : 0, false);
}

void CSessionHandlers::OnActionAddVDXSearchRangeTriggered()
{
    const int id = CommandId::ProjAddVDXSearchRange;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    U64 address = 0;
    U64 size = 0;
    if (!ReadNumberArgument(id, arguments, 0, &address) || !ReadNumberArgument(id, arguments, 1, &size))
        return;
    CDevice* device = CDevice::Current();
    // A full table drops the range with a warning and no command error;
    // the table is the device's, so it ends where that table ends.
    if (device && !device->AddVDXSearchRange(address, U32(size)))
        WriteLogMessage("Could not add VDX search range. Buffer full.", MSG_WARNING | MSG_TO_STDOUT | MSG_TO_LOGFILE);
}

void CSessionHandlers::OnActionProjectSetTerminalLogFileTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetTerminalLogFile, -1))
        return;
    // Named as a file to open is: path macros expanded, relative to the
    // project's folder.
    QString path = GetSingleCommandArgument(CommandId::ProjSetTerminalLogFile).trimmed();
    if (!path.isEmpty()) {
        path = CFileFinder::ExpandPath(path);
        const QString projectDir = CProject::Instance()->GetProjectDirectory();
        if (QFileInfo(path).isRelative() && !projectDir.isEmpty())
            path = QDir(projectDir).filePath(path);
        path = QDir::cleanPath(path);
    }
    if (!CTerminalWindow::Instance()->SetLogFile(path))
        SetCommandError(CommandId::ProjSetTerminalLogFile, QStringLiteral("Cannot open the terminal log file ") + path,
                        QString());
}

void CSessionHandlers::OnActionToolsSemihostSettingsTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsSemihostSettings, -1))
        return;
    CSemihostSettingsDialog* dialog = SemihostSettingsDialog();
    const QFont font = GetApplicationFont(0);
    dialog->setFont(font);
    for (QWidget* widget : dialog->findChildren<QWidget*>())
        widget->setFont(font);
    // Through RunModal, so that a question nobody can see never blocks.
    dialog->RunModal();
}
