/*
 * Carries out the commands that edit the items of a window, and the watch commands built on them.
 * RunWindowItemCommand does the work: it finds the window by its title, checks that its items may
 * be changed, and adds, inserts or removes the symbol. RunWatchCommand puts the watch window's
 * name in front of its arguments and runs the matching Window command, and RunWatchDialog sends
 * the entered text through Window.Add. The quick watch stands apart, with a dialog of its own.
 */
#include "mainwindow/WatchCommands.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/TextHelpers.h"
#include "mainwindow/CMainWindow.h"
#include "ui/AppIcons.h"
#include "ui/CInputDialog.h"
#include "ui/CModelViewWindow.h"
#include "views/data/CQuickWatchDialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>

namespace {

enum class ItemOperation { Add, Insert, Remove };

// Window.Add, Window.Insert and Window.Remove: the window by its name, which
// must hold items the user may change, and a symbol text.
void RunWindowItemCommand(CMainWindow* main, int id, ItemOperation operation)
{
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    // value() gives an empty string past the end of the list, so a missing name or symbol reaches
    // the checks below instead of an out-of-range access.
    const QString name = arguments.value(0);
    CWindow* window = main->FindWindowByTitle(name, false);
    if (!window) {
        SetCommandError(id, QStringLiteral("Unknown window"), QuoteIfNeeded(name));
        return;
    }
    auto* items = qobject_cast<CModelViewWindow*>(window);
    if (!items || !items->IsContentsModifiable()) {
        SetCommandError(id, QStringLiteral("Invalid parameter"), QuoteIfNeeded(name));
        return;
    }
    const QString symbol = arguments.value(1);
    if (symbol.isEmpty()) {
        SetCommandError(id, QStringLiteral("Unknown symbol"), QString());
        return;
    }
    bool added = true;
    switch (operation) {
    case ItemOperation::Add:
        added = items->AddItem(symbol);
        break;
    case ItemOperation::Insert:
        // A missing or non-numeric position becomes 0, since toInt() returns 0 on failure.
        added = items->InsertItem(symbol, arguments.value(2).toInt());
        break;
    case ItemOperation::Remove:
        items->RemoveItem(symbol);
        return;
    }
    // The window has said why in the message log.
    if (!added) {
        SetCommandError(id, QStringLiteral("Invalid parameter"), ElidedText(symbol));
        return;
    }
    // A closed window is opened to show the new item, but without taking the focus.
    if (!window->IsOpen())
        main->ActivateDebugWindow(window, false);
}

// Watch.Add and its kin: the Window command on the watched data window.
void RunWatchCommand(CMainWindow* main, int id, int windowCommand)
{
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    ResetCommandAction(id);
    // Watch.Insert with x and 2 becomes Window.Insert with the watch window's name, x and 2.
    // Without a watch window the name is empty.
    QStringList forwarded{main->watchWindow ? main->watchWindow->GetName() : QString()};
    forwarded << arguments;
    QVariantList values;
    for (const QString& argument : forwarded)
        values << argument;
    // The inner command records its error under its own id, so the text is copied to the id the
    // caller ran.
    if (ExecuteCommandWithValues(windowCommand, values) < 0)
        SetCommandError(id, GetCommandErrorText(windowCommand), QString());
}

void RunQuickWatch(CMainWindow* main)
{
    const int id = CommandId::WatchQuick;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString expression = GetCommandArguments(id).value(0);
    auto* dialog = new CQuickWatchDialog(main);
    dialog->AddExpressionToHistory(expression);
    dialog->RunModal();
    // Created anew for each run, so it has to be deleted here or every quick watch would leave a
    // dialog behind.
    delete dialog;
}

void RunWatchDialog(CMainWindow* main)
{
    CWindow* watch = main->watchWindow;
    CInputDialog dialog(main);
    // Read before the dialog opens, because the dialog takes the focus from the watch window.
    const bool focused = watch && watch->HasFocus();
    dialog.setWindowTitle(focused ? QStringLiteral("Add") : QStringLiteral("Watch"));
    dialog.ui.groupBox->setTitle(QStringLiteral("Expression"));
    dialog.ui.lineEdit->clear();
    dialog.setWindowIcon(GetIcon(QStringLiteral("eye--plus.png")));
    const QString text = dialog.GetText();
    // A lone null character counts as no entry, like an empty text.
    if (!text.isEmpty() && !text.isNull() && text != QString(QChar(0)) && watch)
        ExecuteCommand(CommandId::WindowAdd, watch->GetName(), text);
}

} // namespace

QList<CommandHandlerRow> WatchCommandRows(CMainWindow* main)
{
    using namespace CommandId;
    return {
        {WindowAdd, [main] { RunWindowItemCommand(main, WindowAdd, ItemOperation::Add); }},
        {WindowInsert, [main] { RunWindowItemCommand(main, WindowInsert, ItemOperation::Insert); }},
        {WindowRemove, [main] { RunWindowItemCommand(main, WindowRemove, ItemOperation::Remove); }},
        {WatchAdd, [main] { RunWatchCommand(main, WatchAdd, WindowAdd); }},
        {WatchInsert, [main] { RunWatchCommand(main, WatchInsert, WindowInsert); }},
        {WatchRemove, [main] { RunWatchCommand(main, WatchRemove, WindowRemove); }},
        {WatchQuick, [main] { RunQuickWatch(main); }},
        {WatchDialog, [main] { RunWatchDialog(main); }},
    };
}
