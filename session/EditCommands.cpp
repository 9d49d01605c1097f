// Edit.Copy and Edit.DisplayFormat: a text to the clipboard, and a display
// format for an item or a window named by the caller.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "foundation/TextHelpers.h"
#include "session/DebugWindowLookup.h"
#include "session/SessionTexts.h"
#include "ui/CWindow.h"
#include "mainwindow/SessionMainWindow.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

constexpr int kEditInvalidParameter = 32;
constexpr int kEditUnknownSymbol = 51;

} // namespace

void CSessionHandlers::OnActionEditCopyTriggered()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(GetCommandArguments(CommandId::EditCopy).value(0));
}

void CSessionHandlers::OnActionEditDisplayFormatTriggered()
{
    const int id = CommandId::EditDisplayFormat;
    if (!CheckCommandArgumentCount(id, 0))
        return;
    const QStringList arguments = GetCommandArguments(id);
    const QString name = arguments.value(0);
    const QString formatText = arguments.value(1);
    const I64 format = ParseValueText(formatText);
    if (!IsDisplayFormatValue(format)) {
        SetCommandError(id, DiagText(kEditInvalidParameter), QuoteIfNeeded(formatText));
        return;
    }
    SessionMainWindow* main = Main();
    if (!main)
        return;
    // The focused window's own item first, then a window of that name, then
    // the item wherever it is shown, then a register of that name.
    if (ApplyItemDisplayFormat(GetFocusedDebugWindow(), name, int(format)))
        return;
    if (CWindow* window = main->FindWindowByTitle(name, false)) {
        window->SetDisplayFormat(int(format));
        return;
    }
    bool applied = false;
    for (CWindow* window : main->DebugWindows())
        applied = ApplyItemDisplayFormat(window, name, int(format)) || applied;
    // Register names match without regard to case.
    if (applied || ApplyItemDisplayFormat(main->GetRegisterWindow(0), name, int(format), Qt::CaseInsensitive))
        return;
    SetCommandError(id, DiagText(kEditUnknownSymbol), name);
}
