// Help.About and Help.UserGuide: the about box over the main window, and
// the user manual opened with the desktop's handler for PDF files.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/AppFolders.h"
#include "foundation/FileFinder.h"
#include "session/DesktopOpen.h"
#include "ui/CAboutDialog.h"
#include "ui/StandardQuestions.h"
#include "mainwindow/SessionMainWindow.h"

#include <QFileInfo>
#include <QPushButton>

#include <memory>

void CSessionHandlers::OnActionHelpAboutTriggered()
{
    auto dialog = std::make_unique<CAboutDialog>(Main() ? Main()->Widget() : nullptr);
    if (dialog->ui.buttonClose)
        connect(dialog->ui.buttonClose, &QPushButton::released, dialog.get(), &QDialog::close);
    dialog->exec();
}

void CSessionHandlers::OnActionHelpUserGuideTriggered()
{
    const int id = CommandId::HelpManual;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString name = UserGuideFileName();
    const QString path = CFileFinder::Instance()->ResolveFile(name);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        SetCommandError(id, QStringLiteral("file not found: ") + name, QString());
        return;
    }
    // Without a program for PDF files the desktop opens nothing: the user
    // is told where the guide is instead.
    if (!OpenWithDesktop(DesktopRequest::Open, path))
        ShowUserGuideLocation(path);
}
