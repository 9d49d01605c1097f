/*
 * Turns the semihosting service's requests into calls on the terminal window, modal questions,
 * catalogue commands and the project, and hands each answer straight back to the caller. The class
 * adds no data members; the terminal window, status bar and project are reached through their
 * single instances at each call. Saving goes through SaveSemihostSettingsToProject, which formats
 * the current settings as one command call and stores it in the project file or takes it out.
 */
#include "views/terminal/TerminalSemihostServices.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "target/semihost/SemihostSettings.h"
#include "ui/CInputDialog.h"
#include "ui/CStatusBar.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "views/terminal/CSemihostSettingsDialog.h"
#include "views/terminal/CTerminalWindow.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>

void TerminalSemihostServices::TerminalText(const QString& text, bool error)
{
    if (error)
        CTerminalWindow::Instance()->AddErrorText(text);
    else
        CTerminalWindow::Instance()->AddText(text);
}

void TerminalSemihostServices::WaitForTerminalInput()
{
    CTerminalWindow::Instance()->WaitForInput();
}

QString TerminalSemihostServices::AskInputText(U64 maxLength)
{
    CInputDialog dialog(GetMainWindowWidget());
    dialog.setWindowTitle(QStringLiteral("Target application is waiting for input"));
    dialog.ui.groupBox->setTitle(QStringLiteral("Enter input and press OK"));
    dialog.ui.label->setText(QStringLiteral("0/%1 characters").arg(maxLength));
    // The dialog's limit is an int, so larger lengths are capped at 2147483647. A plain cast would
    // turn a maxLength of 4294967296 into 0. The label above still shows the uncapped number.
    dialog.maxLength = int(qMin<U64>(maxLength, 0x7FFFFFFF));
    return dialog.GetMultiLineText();
}

QChar TerminalSemihostServices::AskInputChar()
{
    CInputDialog dialog(GetMainWindowWidget());
    dialog.setWindowTitle(QStringLiteral("Target application is waiting for input"));
    dialog.ui.groupBox->setTitle(QStringLiteral("Enter a character and press OK"));
    return dialog.GetChar();
}

int TerminalSemihostServices::AskHaltAction(const QString& question)
{
    return AskSemihostingHaltAction(question);
}

void TerminalSemihostServices::ShowLastModeChoices()
{
    SemihostSettingsDialog()->SelectLastModeChoices();
}

int TerminalSemihostServices::AskConfirmOverwrite(const QString& name)
{
    // The leading :: picks the global function; without it the method would call itself without
    // end.
    return ::AskConfirmOverwrite(name);
}

int TerminalSemihostServices::AskFileOperation(const QString& name, const QString& secondName,
                                               const QString& question, bool* permanent)
{
    return AskSemihostingFileOperation(name, secondName, question, permanent);
}

void TerminalSemihostServices::StatusMessage(const QString& text)
{
    // Without a main window the message is dropped.
    if (GetMainWindowWidget())
        CStatusBar::Instance()->SetStatusMessage(text);
}

void TerminalSemihostServices::EndDebugSession(bool halt)
{
    ExecuteCommand(halt ? CommandId::DebugHalt : CommandId::DebugStop);
}

void TerminalSemihostServices::SaveSettingsToProject()
{
    SaveSemihostSettingsToProject();
}

QString TerminalSemihostServices::ProjectFilePath()
{
    return CProject::Instance()->GetProjectFilePath();
}

void SaveSemihostSettingsToProject()
{
    const QString text = SemihostSettingsText();
    // The settings text is handed over only here; the next call names just the command id, so keep
    // the two in this order.
    FormatCommandEcho(CommandId::ConfigSemihosting, text);
    const QStringList lines = {FormatCommandCall(CommandId::ConfigSemihosting)};
    CProject* project = CProject::Instance();
    // Without an open project the settings live until the session ends.
    const QString path = project->GetProjectFilePath();
    if (path.isEmpty())
        return;
    // Written to the file, not only to the loaded script: the next start
    // reads them from there.
    if (text.isEmpty())
        project->RemoveCommandLines(lines, path);
    else
        project->SaveCommandLines(lines, path);
}

CSemihostSettingsDialog* SemihostSettingsDialog()
{
    // QPointer turns null when the main window deletes the dialog as its child, so a later call
    // builds a new dialog instead of returning a dangling pointer.
    static QPointer<CSemihostSettingsDialog> dialog;
    if (!dialog)
        dialog = new CSemihostSettingsDialog(GetMainWindowWidget());
    return dialog;
}
