// The project's per-user file from the main window's side: which windows are
// open with their settings, where their docks lie, the tool bars and the
// table headers; written when the project closes, read when it has opened,
// when the stored dock and tool-bar positions are turned back into a layout.
// Also the keyboard cycle through the docked windows, over the same areas.
#include "mainwindow/CMainWindow.h"

#include "commands/CProject.h"
#include "commands/CUserFile.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"
#include "mainwindow/MainWindowViewServices.h"
#include "ui/CDockWindow.h"
#include "ui/CModelViewWindow.h"
#include "ui/CTableHeader.h"
#include "ui/CToolBar.h"
#include "ui/WidgetHelpers.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kAreaFloating = DOCK_AREA_FLOATING;
// The value of Qt::TopToolBarArea, compared with the area in a bar's stored placement.
constexpr int kToolBarTop = 4;
// Qt's QWIDGETSIZE_MAX; a maximum size set to it lifts the limit again.
constexpr int kNoSizeLimit = 16777215;
// Memory or register windows a user file may open.
constexpr qsizetype kMaxNumberedWindows = 64;

// The window a line of the user file configures: "OpenWindow=<name>, ...".
QString WindowNameOfLine(const QString& line)
{
    static const QString key = QStringLiteral("OpenWindow");
    if (!line.startsWith(key))
        return {};
    // The name is what stands between the '=' and the first comma after it, so the settings that
    // follow on the line never become part of it.
    const qsizetype eq = line.indexOf(u'=');
    return UnquoteString(line.mid(eq + 1).section(u',', 0, 0).trimmed());
}

// The pattern is anchored at both ends: for the kind "Memory" it takes "Memory" and "Memory 2" but
// not "Memory Usage". The kind goes into the pattern unescaped, so it must hold no characters
// special to a regular expression.
bool IsNumberedWindowLine(const QString& line, const QString& kind)
{
    const QRegularExpression pattern(QStringLiteral("^") + kind + QStringLiteral("( \\d+)?$"));
    return pattern.match(WindowNameOfLine(line)).hasMatch();
}

// Of lines with the same text only the last stays. Window, tool-bar and
// header lines share their keys ("OpenWindow", "OpenToolbar", ...), so
// keeping one line per key would drop all windows but one.
QStringList WithoutRepeatedLines(const QStringList& lines)
{
    // Walking backwards and prepending keeps the order of the last occurrences: A, B, A becomes B,
    // A.
    QStringList kept;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!kept.contains(lines[i]))
            kept.prepend(lines[i]);
    }
    return kept;
}

// A dock's stored settings, read once before anything is moved. For a docked window x and y are
// its column and row within the area, not pixels; w and h are pixels. Area 0 means the dock stays
// hidden, and listIndex settles equal positions.
struct DockPlace {
    QDockWidget* dock;
    int area;
    int x;
    int y;
    int w;
    int h;
    int listIndex;
};

} // namespace

// ---------------------------------------------------------------- Saving

void CMainWindow::SaveProjectUserFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // The old file is opened before it is written: the windows are given it for their lines, and
    // the parts this session must not save are copied from it.
    const CUserFile file(path);
    QStringList lines;
    for (CWindow* w : std::as_const(m_windows)) {
        if (!w || w == this)
            continue;
        const QString text = w->GetUserConfigStr(file);
        if (!text.isEmpty())
            lines += text.split(u'\n');
    }
    // With the flag set the old lines are carried over, not left out, because the list built here
    // is what gets written. The table headers below follow the same rule.
    if (TestSessionSaveFlag(DISABLE_SAVE_WINDOW_LAYOUT)) {
        lines += file.GetUserFileLinesWithPrefix(QStringLiteral("OpenToolbar"));
    } else {
        for (CToolBar* bar : std::as_const(m_toolBars)) {
            if (!bar || bar->isHidden())
                continue;
            QString line;
            CToolBar::GetPlacementStr(bar, line);
            if (!line.isEmpty())
                lines.append(line);
        }
    }
    if (TestSessionSaveFlag(DISABLE_SAVE_TABLE_LAYOUT)) {
        lines += file.GetUserFileLinesWithPrefix(QStringLiteral("TableHeader"));
    } else {
        for (CTableHeader* header : findChildren<CTableHeader*>()) {
            // A table of a window that is not open keeps its stored layout.
            CModelViewWindow* owner = nullptr;
            // Climbs to the nearest enclosing table window. A header that has none is saved in any
            // case.
            for (QWidget* w = header->parentWidget(); w && !owner; w = w->parentWidget())
                owner = qobject_cast<CModelViewWindow*>(w);
            if (owner && !owner->IsOpen())
                continue;
            const QString line = header->GetStateStr();
            if (!line.isEmpty())
                lines.append(line);
        }
    }
    lines += MainWindowViews().SnapshotUserConfig(file).split(u'\n');
    // Splitting an empty text still gives one empty entry, as happens when the snapshots have
    // nothing to store; such entries are dropped here.
    lines.removeAll(QString());
    WriteUserFileLines(path, WithoutRepeatedLines(lines));
}

// ---------------------------------------------------------------- Loading

void CMainWindow::SaveSessionUserFile(const QString& projectPath)
{
    if (projectPath.isEmpty())
        return;
    const QString path = CProject::MakeUserFilePath(projectPath);
    // A link counts as a file there, even one that leads nowhere.
    if (m_userFileHeld && (QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
        WriteLogInfo(QStringLiteral("The project's user file %1 was not read in this session; it is left as it is")
                         .arg(path));
        return;
    }
    // Also reached when the file was refused at loading but nothing is at its path any more, since
    // there is then nothing to overwrite.
    SaveProjectUserFile(path);
}

bool CMainWindow::LoadProjectUserFile(const QString& path)
{
    const CUserFile file(path);
    // From here on the session holds what the file held, unless it was
    // refused: a missing file holds nothing to keep.
    m_userFileHeld = file.IsRefused();
    // Leaves before any window is closed, so a project without stored lines keeps the windows as
    // they are, and the caller learns of it from the result.
    if (file.GetLineCount() == 0)
        return false;
    CloseAllWindows();
    const QStringList lines = file.GetUserFileLinesWithPrefix(QString());
    // One window a name the file configures, and no more than a person
    // opens: a damaged file of many lines must not make a window each.
    QSet<QString> memoryNames;
    QSet<QString> registerNames;
    for (const QString& line : lines) {
        if (IsNumberedWindowLine(line, QStringLiteral("Memory")))
            memoryNames.insert(WindowNameOfLine(line));
        else if (IsNumberedWindowLine(line, QStringLiteral("Registers")))
            registerNames.insert(WindowNameOfLine(line));
    }
    // Distinct names are counted, not lines, and windows that already exist count towards the
    // number: three names with one window present add two. The windows have to exist before the
    // loop below hands each of them the file.
    const int memoryLines = int(std::min<qsizetype>(memoryNames.size(), kMaxNumberedWindows));
    const int registerLines = int(std::min<qsizetype>(registerNames.size(), kMaxNumberedWindows));
    for (int i = int(m_memoryWindows.size()); i < memoryLines; ++i)
        AddMemoryWindow();
    for (int i = int(m_registerWindows.size()); i < registerLines; ++i)
        AddRegisterWindow();
    for (CWindow* w : std::as_const(m_windows)) {
        if (!w)
            continue;
        w->ClearStateBackup();
        // Resetting has to come before configuring, or it would wipe out what the file has just
        // set.
        w->ResetUserConfig();
        w->ConfigureUser(file);
    }
    // Both steps read the windows' settings, so they follow the configuring. The floating docks
    // come second because RestoreDockLayout() takes every dock out of the floating state.
    RestoreDockLayout();
    RestoreFloatingDocks();
    UpdateTabBars();

    bool anyToolBar = false;
    for (CToolBar* bar : std::as_const(m_toolBars)) {
        bar->ResetPlacement();
        // Each bar is offered every line and picks out its own.
        for (const QString& line : lines) {
            if (!line.isEmpty() && bar->ApplyPlacementStr(line))
                anyToolBar = true;
        }
    }
    // RestoreToolBarLayout() begins by hiding and removing every bar, so it runs only if at least
    // one bar accepted a line.
    if (anyToolBar)
        RestoreToolBarLayout();

    const QList<CTableHeader*> headers = findChildren<CTableHeader*>();
    for (CTableHeader* header : headers) {
        for (const QString& line : lines) {
            if (!line.isEmpty())
                header->SetStateStr(line);
        }
    }
    // Applied in a second pass, once every header has seen all the lines. Headers for which the
    // file gave no valid state keep their present columns.
    for (CTableHeader* header : headers) {
        if (!header->IsStateValid())
            continue;
        header->ApplyColumnLayout();
        for (QWidget* w = header->parentWidget(); w; w = w->parentWidget()) {
            if (auto* owner = qobject_cast<CModelViewWindow*>(w)) {
                // Comes after the stored layout has been applied, because it adjusts the resulting
                // columns; only the nearest table window is asked.
                owner->FitNarrowColumns();
                break;
            }
        }
    }
    MainWindowViews().ConfigureSnapshotUser(file);
    return true;
}

// Rebuilds the docked layout from stored cells. All docks are first taken out of their old places;
// then each area gets its first column by vertical splits, its rows by horizontal splits, and tabs
// where docks share a cell. Last, the stored sizes are forced for one layout pass and released.
// Floating docks are only listed here and are placed by RestoreFloatingDocks().
void CMainWindow::RestoreDockLayout()
{
    // Re-docking must not resize the main window.
    setFixedSize(size());
    QList<DockPlace> places;
    for (int i = 0; i < m_docks.size(); ++i) {
        CDockWindow* dock = m_docks[i];
        if (!dock)
            continue;
        // A dock whose content is not a CWindow gets area 0 and is therefore hidden below.
        DockPlace p{dock,
                    qobject_cast<CWindow*>(dock->widget()) ? CDockWindow::GetWindowSetting(dock, USER_SETTING_DOCK_AREA)
                                                           : 0,
                    CDockWindow::GetWindowSetting(dock, USER_SETTING_X),
                    CDockWindow::GetWindowSetting(dock, USER_SETTING_Y),
                    CDockWindow::GetWindowSetting(dock, USER_SETTING_W),
                    CDockWindow::GetWindowSetting(dock, USER_SETTING_H),
                    i};
        places.append(p);
        dock->setFloating(false);
        if (p.area == 0) {
            dock->hide();
        } else if (p.area != kAreaFloating) {
            // Taking the dock out first clears the splits and tabs it was part of, so the area is
            // rebuilt from nothing.
            removeDockWidget(dock);
            addDockWidget(Qt::DockWidgetArea(p.area), dock);
        }
    }
    // Qt's dock areas are the single bits 1, 2, 4 and 8; a number that no dock has gives an empty
    // list and is passed over.
    for (int area = 1; area <= 14; ++area) {
        QList<DockPlace> inArea;
        for (const DockPlace& p : std::as_const(places)) {
            if (p.area == area)
                inArea.append(p);
        }
        if (inArea.isEmpty())
            continue;
        // Equal positions: later in the dock list first.
        std::sort(inArea.begin(), inArea.end(), [](const DockPlace& a, const DockPlace& b) {
            if (a.x != b.x)
                return a.x < b.x;
            if (a.y != b.y)
                return a.y < b.y;
            return a.listIndex > b.listIndex;
        });
        // removeDockWidget() hides a dock, so it has to be shown again before it is arranged.
        for (const DockPlace& p : std::as_const(inArea))
            p.dock->show();
        // Returns the docks of one cell in the sorted order, which thus also decides the order of
        // the tabs.
        auto at = [&inArea](int x, int y) {
            QList<QDockWidget*> docks;
            for (const DockPlace& p : std::as_const(inArea)) {
                if (p.x == x && p.y == y)
                    docks.append(p.dock);
            }
            return docks;
        };
        // The first column, one row below the other.
        QList<QDockWidget*> column;
        QList<DockPlace> firstColumn;
        // The vertical splits come first, so that each later horizontal split stays within its own
        // row. With docks at (0,0), (0,1) and (1,0), written as column and row, the first two are
        // stacked and the third then takes the right part of the upper row only.
        for (const DockPlace& p : std::as_const(inArea)) {
            if (p.x == 0)
                firstColumn.append(p);
        }
        std::stable_sort(firstColumn.begin(), firstColumn.end(),
                         [](const DockPlace& a, const DockPlace& b) { return a.y < b.y; });
        for (int i = 0; i < firstColumn.size(); ++i) {
            if (i == 0)
                addDockWidget(Qt::DockWidgetArea(area), firstColumn[i].dock);
            else
                splitDockWidget(firstColumn[i - 1].dock, firstColumn[i].dock, Qt::Vertical);
        }
        // Docks sharing a cell of the first column are counted one by one, so this can be more
        // than the real number of rows; a surplus row finds no docks.
        const int rows = int(firstColumn.size());
        // Each row from left to right.
        int columns = 0;
        for (int y = 0; y < rows; ++y) {
            QList<DockPlace> row;
            for (const DockPlace& p : std::as_const(inArea)) {
                if (p.y == y)
                    row.append(p);
            }
            // Docks of the same column keep their sorted order here. They are split side by side
            // for the moment and joined as tabs further down.
            std::stable_sort(row.begin(), row.end(), [](const DockPlace& a, const DockPlace& b) { return a.x < b.x; });
            for (int i = 1; i < row.size(); ++i)
                splitDockWidget(row[i - 1].dock, row[i].dock, Qt::Horizontal);
            columns = std::max(columns, int(row.size()));
        }
        // Docks sharing a cell become tabs of one place.
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                const QList<QDockWidget*> cell = at(x, y);
                // Each dock is tabbed onto the one before it, so a cell of three docks ends as a
                // single tab group.
                for (int i = 1; i < cell.size(); ++i)
                    tabifyDockWidget(cell[i - 1], cell[i]);
            }
        }
    }
    // Equal minimum and maximum force the stored size on the next layout pass. Side areas fix only
    // the width and the bottom only the height, because the other direction is shared among the
    // docks of the area.
    for (const DockPlace& p : std::as_const(places)) {
        if (p.area == DOCK_AREA_LEFT || p.area == DOCK_AREA_RIGHT) {
            p.dock->setMinimumWidth(p.w);
            p.dock->setMaximumWidth(p.w);
        } else if (p.area == DOCK_AREA_BOTTOM) {
            p.dock->setMinimumHeight(p.h);
            p.dock->setMaximumHeight(p.h);
        }
    }
    // Qt lays the docks out with these sizes.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    // The limits must last through the event pass above, or Qt would choose sizes of its own. Left
    // in place they would keep the user from resizing the docks.
    for (const DockPlace& p : std::as_const(places)) {
        p.dock->setMinimumSize(0, 0);
        p.dock->setMaximumSize(kNoSizeLimit, kNoSizeLimit);
    }
    // Undoes the fixed size set at the start, so the main window can be resized again.
    setMinimumSize(0, 0);
    setMaximumSize(kNoSizeLimit, kNoSizeLimit);
}

// For a floating dock the same settings X and Y are a screen position, not a cell. The dock is
// made floating before it is sized, and moved after it is shown, so that the stored position has
// the last word over where the window system first puts it.
void CMainWindow::RestoreFloatingDocks()
{
    for (CDockWindow* dock : std::as_const(m_docks)) {
        if (!dock || !qobject_cast<CWindow*>(dock->widget())
            || CDockWindow::GetWindowSetting(dock, USER_SETTING_DOCK_AREA) != kAreaFloating)
            continue;
        dock->setFloating(true);
        dock->resize(CDockWindow::GetWindowSetting(dock, USER_SETTING_W),
                     CDockWindow::GetWindowSetting(dock, USER_SETTING_H));
        dock->show();
        dock->move(CDockWindow::GetWindowSetting(dock, USER_SETTING_X),
                   CDockWindow::GetWindowSetting(dock, USER_SETTING_Y));
    }
}

void CMainWindow::RestoreToolBarLayout()
{
    for (CToolBar* bar : std::as_const(m_toolBars)) {
        bar->hide();
        removeToolBar(bar);
    }
    // Placement value 1 is the area, 2 the order within a row and 3 the row. Every row that has
    // bars, except row 0, starts with a break, so empty rows vanish: bars in rows 0 and 2 end up
    // on two adjacent lines.
    for (int row = 0; row < 10; ++row) {
        QList<QPair<int, CToolBar*>> inRow; // (list index, bar)
        for (int i = 0; i < m_toolBars.size(); ++i) {
            CToolBar* bar = m_toolBars[i];
            if (bar->GetPlacementValue(1) == kToolBarTop && bar->GetPlacementValue(3) == row)
                inRow.append({i, bar});
        }
        std::sort(inRow.begin(), inRow.end(), [](const auto& a, const auto& b) {
            const int ax = a.second->GetPlacementValue(2), bx = b.second->GetPlacementValue(2);
            if (ax != bx)
                return ax < bx;
            // Equal positions are settled as for the docks, the later bar in the list first.
            return a.first > b.first;
        });
        if (!inRow.isEmpty() && row != 0)
            addToolBarBreak(Qt::TopToolBarArea);
        for (const auto& entry : std::as_const(inRow)) {
            addToolBar(Qt::TopToolBarArea, entry.second);
            entry.second->setVisible(true);
        }
        if (row == 0) {
            // Bars without a stored area join the first row but stay hidden, which gives them a
            // place when they are shown later. Done after the loop, they would land in the last
            // row.
            for (CToolBar* bar : std::as_const(m_toolBars)) {
                if (bar->GetPlacementValue(1) == 0)
                    addToolBar(Qt::TopToolBarArea, bar);
            }
        }
    }
    for (CToolBar* bar : std::as_const(m_toolBars)) {
        if (bar->GetPlacementValue(1) != kAreaFloating)
            continue;
        addToolBar(Qt::TopToolBarArea, bar);
        // Changing the window flags makes the bar a window of its own and hides it, hence the
        // show() at the end. Placement values 2 and 3 are its screen position here.
        bar->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        bar->move(bar->GetPlacementValue(2), bar->GetPlacementValue(3));
        bar->show();
    }
    // isHidden() reports the bar's own state even while the main window is not on screen;
    // isVisible() would then be false for all of them.
    ui.actionToolbarShowDebug->setChecked(!ui.toolBarDebug->isHidden());
    ui.actionToolbarShowFile->setChecked(!ui.toolBarFile->isHidden());
    ui.actionToolbarShowViews->setChecked(!ui.toolBarView->isHidden());
    ui.actionToolbarShowBreakpoints->setChecked(!ui.toolBarBreakpoints->isHidden());
}

// ---------------------------------------------------------------- Ctrl+Tab

void CMainWindow::FocusNextDockWindow()
{
    // The cycle runs down the left side, along the bottom from left to right and up the right
    // side, then through the rest. The key orders the windows within a group.
    struct Candidate {
        CWindow* window;
        int group; // 0 left, 1 bottom, 2 right, 3 others
        int key;
        int listIndex;
    };
    QList<Candidate> candidates;
    for (int i = 0; i < m_windows.size(); ++i) {
        CWindow* w = m_windows[i];
        if (!w || w == this || w == sourceWindow || !w->IsOpen())
            continue;
        CDockWindow* dock = w->GetDock();
        const int area = dock ? CDockWindow::GetDockArea(dock) : 0;
        // Stays in force for windows without a dock and for docks in no left, bottom or right
        // area, such as floating ones; these go by their x position.
        Candidate c{w, 3, dock ? CDockWindow::GetX(dock) : 0, i};
        if (area == DOCK_AREA_LEFT) {
            c = {w, 0, CDockWindow::GetY(dock), i};
        } else if (area == DOCK_AREA_BOTTOM) {
            c = {w, 1, CDockWindow::GetX(dock), i};
        } else if (area == DOCK_AREA_RIGHT) {
            // Right from bottom to top.
            c = {w, 2, -CDockWindow::GetY(dock), i};
        }
        candidates.append(c);
    }
    if (candidates.isEmpty())
        return;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.key != b.key)
            return a.key < b.key;
        // Tabs of one place share a position, so the list index is needed to keep the cycle the
        // same from one key press to the next.
        return a.listIndex > b.listIndex;
    });
    // When no candidate has the focus, as when the source window has it, the cycle starts at the
    // first. From the last it wraps round: of three, index 2 leads to (2 + 1) % 3 = 0.
    int next = 0;
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates[i].window->HasFocus()) {
            next = (i + 1) % int(candidates.size());
            break;
        }
    }
    ActivateDebugWindow(candidates[next].window);
}
