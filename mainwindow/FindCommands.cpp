/*
 * Carries out the find commands and supplies the table rows that tie each command id to its
 * function. A quick find opens a popup filled from the command's argument or the source view; find
 * in files sets up the shared dialog, then searches at once or shows it. Whether an argument was
 * given also decides the echo: without one, the stored arguments are cleared and the echo waits
 * for the text the user accepts.
 */
#include "mainwindow/FindCommands.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/ColorFontTables.h"
#include "mainwindow/CMainWindow.h"
#include "ui/AppFonts.h"
#include "ui/WidgetHelpers.h"
#include "views/data/CFindReplaceDialog.h"
#include "views/data/CFindResultsWindow.h"
#include "views/data/CQuickFindWidget.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceFilesWindow.h"
#include "views/source/CSourceWindow.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Asks only for an existing window, so that looking up the paths does not open one; without it the
// list is empty.
QStringList SourceFilesWindowPaths()
{
    CSourceFilesWindow* files = CSourceFilesWindow::ExistingInstance();
    return files ? files->GetFilePaths() : QStringList();
}

void RunQuickFind(int id, int mode)
{
    CQuickFindWidget* popup = CreateQuickFindWidget(mode);
    // value(0) gives an empty string when there are no arguments, so a missing and an empty
    // argument are treated alike.
    QString text = GetCommandArguments(id).value(0);
    if (text.isEmpty()) {
        if (CSourceWindow* source = CSourceWindow::ExistingInstance())
            text = source->GetSelectedTextOrWordUnderCursor();
    }
    popup->ui.lineEdit->setText(text);
    popup->show();
    // Given its text, the call is echoed as it stands; otherwise the popup
    // echoes the text the user accepts.
    if (GetCommandArguments(id).value(0).isEmpty()) {
        // The test above reads the argument again because text may now hold a suggestion: with no
        // argument and the cursor on "main", text is "main" but the echo must still wait.
        ClearCommandArguments(id);
        popup->SetEchoOnAccept(true);
    } else {
        FormatCommandEcho(id, text);
    }
}

void RunFindTextInFiles()
{
    const int id = CommandId::FindTextInFiles;
    if (!CheckCommandArgumentCount(id, 0))
        return;
    const QString argument = GetCommandArguments(id).value(0);
    QString text = argument;
    CSourceWindow* source = CSourceWindow::ExistingInstance();
    // The suggestion is taken only while the source window has the focus; a quick find takes it
    // regardless.
    if (text.isEmpty() && source && source->HasFocus())
        text = source->GetSelectedTextOrWordUnderCursor();
    // Without an argument the dialog asks for the text, and its search
    // echoes what the user typed; echoed now, the call would record the
    // suggestion or nothing.
    if (argument.isEmpty())
        ClearCommandArguments(id);
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    // The dialog is shared between runs, so its paths are set each time, to empty ones when there
    // is no source window.
    dialog->SetOpenDocumentPaths(source ? source->GetFilePaths() : QStringList());
    dialog->SetProjectFilePaths(SourceFilesWindowPaths());
    dialog->SetCurrentDocument(source ? source->GetActiveFile().path : QString());
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
    if (!text.isEmpty())
        dialog->SetFindWhatText(text);
    // Runs after the setters so that it works from this run's values, and before selectAll,
    // because setting a line edit's text drops its selection.
    dialog->ApplySettingsToUi();
    if (QLineEdit* edit = dialog->ui.comboBoxFindWhat->lineEdit()) {
        edit->setFocus();
        edit->selectAll();
    }
    SetWidgetFontRecursive(dialog, GetApplicationFont(FONT_APP));
    // Decided by the argument, not by text: a mere suggestion still shows the dialog for the user
    // to confirm.
    if (!argument.isEmpty())
        dialog->FindAll();
    else
        dialog->ShowDialog();
}

void RunShowResult(int id, bool next)
{
    if (!CheckCommandArgumentCount(id, -1))
        return;
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    if (next)
        results->SelectNextResult();
    else
        results->SelectPreviousResult();
}

} // namespace

CQuickFindWidget* CreateQuickFindWidget(int mode)
{
    auto* popup = new CQuickFindWidget(mode);
    CSourceWindow* source = CSourceWindow::Instance();
    // Document number -1 means no document is active; the popup is then anchored to the source
    // window instead of an editor.
    const bool hasDocument = source->GetActiveDocumentNumber() != -1;
    popup->anchor = hasDocument ? static_cast<QWidget*>(source->GetTextEditor()) : source;
    popup->SetSourceFiles(SourceFilesWindowPaths());
    popup->SetCaretAtOpening(source->GetCursorTextPos());
    return popup;
}

void UpdateFindProjectFiles()
{
    // RunFindTextInFiles sets the same list on each run, so this call matters for changes between
    // runs.
    CFindReplaceDialog::Instance()->SetProjectFilePaths(SourceFilesWindowPaths());
}

QList<CommandHandlerRow> FindCommandRows(CMainWindow*)
{
    using namespace CommandId;
    // The lambdas capture nothing and look up their windows when run, so the rows can be built
    // before those windows exist.
    return {
        {FindText, [] { RunQuickFind(FindText, QUICK_FIND_TEXT); }},
        {FindSrcFile, [] { RunQuickFind(FindSrcFile, QUICK_FIND_SOURCE_FILE); }},
        {FindFunc, [] { RunQuickFind(FindFunc, QUICK_FIND_FUNCTION); }},
        {FindGlobalData, [] { RunQuickFind(FindGlobalData, QUICK_FIND_GLOBAL_DATA); }},
        {FindTextInFiles, [] { RunFindTextInFiles(); }},
        {ShowNextResult, [] { RunShowResult(ShowNextResult, true); }},
        {ShowPrevResult, [] { RunShowResult(ShowPrevResult, false); }},
    };
}
