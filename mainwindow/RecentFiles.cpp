// The File menu's lists of recently used projects and programs: most recent
// first, only files that still exist and are of the right kind, at most 4
// projects and 10 programs after an update.
#include "mainwindow/CMainWindow.h"

#include "commands/CommandDispatch.h"
#include "foundation/FileServices.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr int kRecentCommandFileOpen = 2;
constexpr int kMaxRecentProjects = 4;
constexpr int kMaxRecentPrograms = 10;

bool IsRecentProject(const QString& path)
{
    return MatchesFilePatterns(path, QStringLiteral("*.tqproj")) && FileExists(path);
}

bool IsRecentProgram(const QString& path)
{
    return FileExists(path) && IsProgramFile(path);
}

QStringList UpdatedRecentList(QStringList list, const QString& oldPath, const QString& newPath, int limit)
{
    if (!oldPath.isEmpty() && list.contains(oldPath)) {
        // A renamed file keeps its place under its new name.
        for (QString& entry : list)
            entry.replace(oldPath, newPath);
    } else if (!list.contains(newPath)) {
        if (list.size() >= limit)
            list.removeLast();
        list.prepend(newPath);
    }
    list.removeAll(newPath);
    list.prepend(newPath);
    return list;
}

QStringList FilteredRecentList(const QStringList& list, bool (*keep)(const QString&))
{
    QStringList kept;
    for (const QString& entry : list) {
        if (keep(entry))
            kept.append(entry);
    }
    return kept;
}

void FillRecentMenu(QMenu* menu, const QStringList& list, bool programs)
{
    menu->clear();
    for (const QString& path : list) {
        auto* action = new QAction(path, menu);
        action->setData(path);
        // The entry opens its file the way File.Open picks by its kind; a
        // program chosen here is offered for download.
        QObject::connect(action, &QAction::triggered, action, [action, programs] {
            CMainWindow* main = CMainWindow::Current();
            if (programs && main)
                main->SetOpenRequestFlags(main->OpenRequestFlags() | CMainWindow::kOpenInteractive);
            ExecuteCommand(kRecentCommandFileOpen, action->data());
        });
        menu->addAction(action);
    }
}

} // namespace

void CMainWindow::UpdateRecentProjectList(const QString& oldPath, const QString& newPath)
{
    if (newPath.isEmpty())
        return;
    SetRecentProjectList(UpdatedRecentList(m_layout.recentProjects, oldPath, newPath, kMaxRecentProjects));
}

void CMainWindow::UpdateRecentProgramList(const QString& oldPath, const QString& newPath)
{
    if (newPath.isEmpty())
        return;
    SetRecentProgramList(UpdatedRecentList(m_layout.recentPrograms, oldPath, newPath, kMaxRecentPrograms));
}

void CMainWindow::SetRecentProjectList(const QStringList& list)
{
    m_layout.recentProjects = FilteredRecentList(list, &IsRecentProject);
    UpdateRecentProjectsMenu();
}

void CMainWindow::SetRecentProgramList(const QStringList& list)
{
    m_layout.recentPrograms = FilteredRecentList(list, &IsRecentProgram);
    UpdateRecentProgramsMenu();
}

void CMainWindow::UpdateRecentProjectsMenu()
{
    if (ui.menuFileRecentProjects) {
        FillRecentMenu(ui.menuFileRecentProjects, m_layout.recentProjects, false);
        ui.menuFileRecentProjects->setEnabled(!m_layout.recentProjects.isEmpty());
    }
}

void CMainWindow::UpdateRecentProgramsMenu()
{
    if (ui.menuFileRecentPrograms) {
        FillRecentMenu(ui.menuFileRecentPrograms, m_layout.recentPrograms, true);
        ui.menuFileRecentPrograms->setEnabled(!m_layout.recentPrograms.isEmpty());
    }
}
