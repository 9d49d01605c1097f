// The source window's context menus (editor, tab bar, side bar, header
// bar), the questions others ask about its documents, the header and
// implementation counterparts, and stepping through the navigation history.
#include "views/source/CSourceWindow.h"

#include "commands/CommandCatalogue.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileServices.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/CPopupMenu.h"
#include "ui/CSideBar.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceFilesWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QScrollBar>
#include <QTabBar>

#include <initializer_list>

namespace {

const char* const kSourceFilePatterns = "*.h *.c *.hpp *.cpp *.hh *.cc *.H *.C *.hxx *.cxx *.s";
// The order is a priority: CounterpartByPatterns returns the first match, so a known list.h is
// taken before list.hpp.
const char* const kHeaderPatterns = "*.h *.hpp *.hh *.H *.hxx";
const char* const kImplPatterns = "*.c *.cpp *.cc *.C *.cxx";

void AddCommands(CPopupMenu* menu, std::initializer_list<int> ids)
{
    // An id without an action is passed over, so a menu can turn out shorter than its list of ids.
    for (int id : ids) {
        if (QAction* action = GetCommandAction(id))
            menu->addAction(action);
    }
}

void AddSeparator(CPopupMenu* menu)
{
    CWindow::AddMenuSeparator(menu, QString());
}

// The row of the source files window for a file number; the symbol layer's
// path when that window has not been filled.
QString SourceFileRowPath(U32 index)
{
    const QString path = CSourceFilesWindow::Instance()->GetDataModel()->FindItem(index).path;
    return path.isEmpty() ? GetSourceFilePath(index) : path;
}

// The active document's counterpart by the suffix list.
QString CounterpartByPatterns(const QString& activePath, const char* patterns)
{
    // Only the file name is kept, so the counterpart is not tied to the active file's directory.
    // The dot stays on: "list.cpp" becomes "list.", ready for a suffix. A name without a dot
    // becomes empty.
    QString name = FileNameOfPath(activePath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    name = dot < 0 ? QString() : name.left(dot + 1);
    // Splitting "*.h *.hpp" at "*." gives an empty piece, "h " and "hpp", hence the trimming. The
    // empty first piece merely tries the name with no suffix.
    for (QString suffix : QString::fromLatin1(patterns).split(QStringLiteral("*."), Qt::KeepEmptyParts)) {
        suffix = suffix.trimmed();
        const U32 index = GetSourceFileIndex(name + suffix);
        if (index == UnknownSourceFileId)
            continue;
        const QString path = SourceFileRowPath(index);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool IsSourceFilePath(const QString& path)
{
    return MatchesFilePatterns(path, QString::fromLatin1(kSourceFilePatterns));
}

} // namespace

// ---------------------------------------------------------------- Wiring

void CSourceWindow::ConnectCommandSignals()
{
    connect(ui.textEditor, &CSourceEditor::CustomContextMenuRequested, this,
            [this](const QPoint& point) { OnContextMenuRequested(point); });
    connect(GetTabBar(), &QWidget::customContextMenuRequested, this, &CSourceWindow::OnTabBarContextMenuRequested);
    // Qt emits customContextMenuRequested only under this policy; the header bar needs it as well.
    ui.sideBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui.sideBar, &QWidget::customContextMenuRequested, this, &CSourceWindow::OnSideBarContextMenuRequested);
    ui.frameHeaderBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui.frameHeaderBar, &QWidget::customContextMenuRequested, this,
            &CSourceWindow::OnHeaderBarContextMenuRequested);
    m_headerBarUpdateTimer->setInterval(150);
    // Applies the stored preference at start-up. This call also installs the mouse watcher, so the
    // editor's canvas and the timer must exist by now.
    SetHeaderBarLocked(SysVarValue(SysVarAt(PREF_LOCK_HEADER_BAR)) != 0);
}

// ---------------------------------------------------------------- Menus

void CSourceWindow::ShowMenu(CPopupMenu* menu, QWidget* from, QPoint point)
{
    // Takes ownership of the menu and deletes it whether or not it was shown, so callers must not
    // use it afterwards. The point is in the coordinates of the widget passed as from. An empty
    // menu is not opened.
    if (!menu->actions().isEmpty())
        menu->ExecMenu(from->mapToGlobal(point));
    delete menu;
}

CPopupMenu* CSourceWindow::CreateEditorContextMenu()
{
    // The flag is raised just for UpdateActions and then put back, so building a menu without
    // showing it leaves no trace. OnContextMenuRequested raises it again for the time the menu is
    // open.
    const bool menuOpen = m_menuOpen;
    m_menuOpen = true;
    UpdateActions();
    m_menuOpen = menuOpen;
    auto* menu = new CPopupMenu(this);
    m_lastMousePoint = QPoint(0, 0);
    CSourceEditor* editor = ui.textEditor;
    const int cursorRow = editor->GetCursorTextPos().y();
    const SourceLine& cursorLine = editor->GetLine(cursorRow);
    // Expanded lines have instruction rows beneath them. Such a row finds its source line through
    // ownerOffset: row 12 with an offset of 2 belongs to row 10. A negative textStart is treated
    // like a source row.
    const bool sourceRow = cursorLine.textStart < 0 || cursorLine.isSourceLine;
    const int owner = sourceRow ? cursorRow : cursorRow - cursorLine.ownerOffset;

    menu->addAction(ui.actionSrcOpenIncludeFile);
    AddSeparator(menu);
    AddCommands(menu, {COMMAND_BP_CLEAR, COMMAND_BP_CLEAR_START_TP, COMMAND_BP_CLEAR_STOP_TP, COMMAND_BP_SET,
                       COMMAND_BP_EDIT_DIALOG, COMMAND_BREAK_ON_CHANGE, COMMAND_BP_SET_START_TP,
                       COMMAND_BP_SET_STOP_TP});
    AddSeparator(menu);
    // On a source row the menu offers to set the next statement, on an instruction row the next
    // PC.
    menu->addAction(sourceRow ? ui.actionSrcSetNextStmnt : ui.actionSrcSetNextPC);
    menu->addAction(ui.actionSrcRunToCursor);
    AddSeparator(menu);
    AddCommands(menu, {COMMAND_SHOW_DEFINITION, COMMAND_SHOW_DECLARATION, COMMAND_SHOW_DISASSEMBLY, COMMAND_SHOW_DATA,
                       COMMAND_SHOW_CALL_GRAPH, COMMAND_SHOW_MEMORY_MAP});
    AddSeparator(menu);
    for (int id : {COMMAND_WATCH_ADD, COMMAND_WATCH_QUICK, COMMAND_DATA_GRAPH_ADD}) {
        AddCommands(menu, {id});
        CPopupMenu::SetStandardIcons(menu);
    }
    AddSeparator(menu);
    menu->addAction(ui.actionSrcShowPC);
    menu->addAction(ui.actionSrcShowLine);
    menu->addAction(ui.actionSrcGotoHeaderFile);
    AddCommands(menu, {COMMAND_FIND_TEXT});
    AddSeparator(menu);

    // Both "all" flags start true and are disproved row by row: an expanded row clears
    // allCollapsed, a collapsed one clears allExpanded. With one of three expandable rows
    // expanded, both become false and both commands are offered.
    bool anyExpandable = false;
    bool allExpanded = true;
    bool allCollapsed = true;
    for (int row = 0; row < editor->GetRowCount(); ++row) {
        if (!editor->IsLineExpandable(row))
            continue;
        anyExpandable = true;
        (editor->GetLine(row).isExpanded ? allCollapsed : allExpanded) = false;
    }
    // Asking the owner rather than the cursor row lets an instruction row offer to collapse the
    // source line it belongs to.
    if (editor->IsLineExpandable(owner))
        menu->addAction(editor->GetLine(owner).isExpanded ? ui.actionSrcCollapseLine : ui.actionSrcExpandLine);
    if (anyExpandable && !allExpanded)
        menu->addAction(ui.actionSrcExpandAllLines);
    if (anyExpandable && !allCollapsed)
        menu->addAction(ui.actionSrcCollapseAllLines);
    AddSeparator(menu);

    menu->addAction(ui.actionSrcCut);
    AddCommands(menu, {COMMAND_EDIT_COPY});
    menu->addAction(ui.actionSrcPaste);
    AddSeparator(menu);
    menu->addAction(ui.actionSrcShowCodeProfile);
    menu->addAction(ui.actionSrcShowInstEncodings);
    return menu;
}

void CSourceWindow::OnContextMenuRequested(QPoint point)
{
    CPopupMenu* menu = CreateEditorContextMenu();
    // Stays set until ShowMenu returns, which is after the menu has been dealt with and deleted.
    m_menuOpen = true;
    ShowMenu(menu, ui.textEditor->GetCanvas(), point);
    m_menuOpen = false;
}

CPopupMenu* CSourceWindow::CreateTabBarContextMenu(QPoint point)
{
    UpdateActions();
    auto* menu = new CPopupMenu(this);
    AddCommands(menu, {COMMAND_FILE_CLOSE, COMMAND_FILE_CLOSE_ALL_BUT_THIS});
    // tabAt gives -1 beside the tabs. The path is then empty, which leads to the locate command,
    // just as for a file no longer on disk.
    const int tab = GetTabBar()->tabAt(point);
    const QString path = tab < 0 ? QString() : GetFile(tab).path;
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    AddCommands(menu, {exists ? COMMAND_FILE_SELECT_IN_EXPLORER : COMMAND_FILE_LOCATE});
    AddSeparator(menu);
    AddCommands(menu, {COMMAND_FILE_CLOSE_ALL_UNEDITED});
    return menu;
}

void CSourceWindow::OnTabBarContextMenuRequested(QPoint point)
{
    ShowMenu(CreateTabBarContextMenu(point), GetTabBar(), point);
}

// Turns the click height into an editor row: with rows 16 high, y = 50 is three rows below the
// first visible one. The all-ones address stands for none, and also covers a row height of 0,
// which must not be divided by.
CPopupMenu* CSourceWindow::CreateSideBarContextMenu(QPoint point)
{
    const int rowHeight = ui.sideBar->GetLineHeight();
    U64 address = ~U64(0);
    if (rowHeight > 0)
        address = ui.textEditor->GetLineAddress(ui.textEditor->GetFirstVisibleRow() + point.y() / rowHeight);
    // A tooltip that is waiting or already up is dropped first, so that it does not appear along
    // with the menu.
    m_tooltipDelayTimer->stop();
    CToolTip::Instance()->Cancel();
    UpdateActions();
    auto* menu = new CPopupMenu(this);
    // Breakpoint commands need an address, so rows without code get only the profile commands.
    if (address != ~U64(0)) {
        AddCommands(menu, {COMMAND_BP_CLEAR, COMMAND_BP_CLEAR_START_TP, COMMAND_BP_CLEAR_STOP_TP, COMMAND_BP_SET,
                           COMMAND_BP_EDIT_DIALOG, COMMAND_BP_SET_START_TP, COMMAND_BP_SET_STOP_TP});
        AddSeparator(menu);
    }
    menu->addAction(ui.actionSrcShowCodeProfile);
    menu->addAction(ui.actionSrcResetCodeProfile);
    return menu;
}

void CSourceWindow::OnSideBarContextMenuRequested(QPoint point)
{
    // Set before the menu is built, because CreateSideBarContextMenu calls UpdateActions and,
    // unlike the editor's version, does not raise the flag itself.
    m_menuOpen = true;
    ShowMenu(CreateSideBarContextMenu(point), ui.sideBar, point);
    m_menuOpen = false;
}

CPopupMenu* CSourceWindow::CreateHeaderBarContextMenu()
{
    auto* menu = new CPopupMenu(this);
    menu->addAction(ui.actionSrcLockHeaderBar);
    return menu;
}

void CSourceWindow::OnHeaderBarContextMenuRequested(QPoint point)
{
    m_menuOpen = true;
    ShowMenu(CreateHeaderBarContextMenu(), ui.frameHeaderBar, point);
    m_menuOpen = false;
}

// ---------------------------------------------------------------- Document queries

QString CSourceWindow::GetHeaderFilePath() const
{
    // The result is empty when the symbol layer knows no file under any of the names tried.
    return CounterpartByPatterns(GetActiveFile().path, kHeaderPatterns);
}

QString CSourceWindow::GetImplFilePath() const
{
    return CounterpartByPatterns(GetActiveFile().path, kImplPatterns);
}

QStringList CSourceWindow::GetDocTextLines(const QString& path, bool withInstructions) const
{
    return GetDocTextLines(path, withInstructions, nullptr);
}

// Returns the document row by row as the editor lays it out: each line with tabs expanded,
// followed by one or more rows for its instructions if the line is expanded. GetDocText is split
// with empty parts kept, so index i always stands for line i + 1.
QStringList CSourceWindow::GetDocTextLines(const QString& path, bool withInstructions, QList<int>* lineNumbers) const
{
    const QStringList lines = GetDocText(path, false).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    const int tabSpacing = int(SysVarValue(SysVarAt(PREF_TAB_SPACING)));
    const U32 fileNo = GetSourceFileIndex(path);
    QStringList result;
    result.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        result.append(ExpandTabs(lines[i], tabSpacing));
        const CSrcLoc loc{fileNo, U32(i + 1), 0, 0};
        // A file the symbol layer does not know has no instructions to show, so its lines are
        // taken as they are.
        if (fileNo != UnknownSourceFileId && ui.textEditor->IsLineExpandedIn(loc)) {
            if (withInstructions) {
                result.append(ui.textEditor->GetSrcLocInstructionLines(loc));
            } else {
                for (qsizetype n = GetSourceLineAllInstAddrs(loc).size(); n > 0; --n)
                    result.append(QString());
            }
        }
        // Instruction rows count as the line they belong to.
        if (lineNumbers) {
            // The list is filled up to the size of result and never cleared, so it must be empty
            // when passed in or the numbers will not line up.
            while (lineNumbers->size() < result.size())
                lineNumbers->append(i + 1);
        }
    }
    return result;
}

bool CSourceWindow::HasDocumentWithUnsavedChanges(bool onlySourceFiles) const
{
    for (const CSrcFile& doc : m_documents) {
        // With the filter on, edits in files of other types, such as plain text, do not count.
        if (doc.unsavedChanges && (!onlySourceFiles || IsSourceFilePath(doc.path)))
            return true;
    }
    return false;
}

bool CSourceWindow::HasModifiedDocument(bool onlySourceFiles) const
{
    // Looks at documents recorded as saved, not at pending edits, which are
    // HasDocumentWithUnsavedChanges' concern. Without the filter any record counts, even one with
    // no match in m_documents.
    if (!onlySourceFiles)
        return !m_savedDocuments.isEmpty();
    for (const CSrcFile& doc : m_documents) {
        if (IsSourceFilePath(doc.path) && m_savedDocuments.contains(doc.fileNo))
            return true;
    }
    return false;
}

bool CSourceWindow::IsExpandedInstAddr(U64 address) const
{
    if (address == ~U64(0))
        return false;
    const SourceLine& line = ui.textEditor->GetLine(ui.textEditor->GetTextPosOfAddress(address).y());
    // The address is compared again because the row found may hold something else. Only an
    // instruction row starting at exactly this address qualifies, not the source line above it.
    return line.textStart >= 0 && !line.isSourceLine && line.address == address;
}

void CSourceWindow::OnProjectFileSaved(const QString& path)
{
    // A file without a tab is left alone, so saving it does not bring it up here. An open one is
    // closed and opened again to take in the new contents.
    if (GetFile(path).tabIndex < 0)
        return;
    Close(path);
    Open(path, DOC_OPEN_SHOW, -1, QPoint(0, 0));
}

// ---------------------------------------------------------------- Navigation history

void CSourceWindow::SetObsvPoints(const QList<ObsvPoint>& points, int index)
{
    // List and position are replaced together and the view does not move. The index is not checked
    // here; GoToObsvPoint copes with one outside the list.
    m_obsvPoints = points;
    m_historyIndex = index;
}

void CSourceWindow::SelectNextObsvPoint()
{
    // At the last point nothing happens: there is no wrap-around, and the index stays put.
    // SelectPrevObsvPoint stops at index 0 in the same way.
    if (m_historyIndex < int(m_obsvPoints.size()) - 1)
        GoToObsvPoint(++m_historyIndex);
}

void CSourceWindow::SelectPrevObsvPoint()
{
    if (m_historyIndex == 0)
        return;
    GoToObsvPoint(--m_historyIndex);
}

void CSourceWindow::GoToObsvPoint(int index)
{
    // An index outside the list yields a default-constructed point instead of reading past the
    // end.
    const ObsvPoint point = index >= 0 && index < int(m_obsvPoints.size()) ? m_obsvPoints[index] : ObsvPoint();
    // Selecting a location here must not add to the history. Documents the
    // program does not know are found by their document number.
    if (point.location.IsValid()) {
        const CSrcFile* doc = FindDocument(point.location.fileId);
        if (doc && !doc->path.isEmpty()) {
            Open(doc->path, DOC_OPEN_SHOW);
            ui.textEditor->SetCursorTextPos(ui.textEditor->GetTextPosOfSrcLoc(point.location));
        } else {
            OnSrcLocSelected(point.location, 0);
        }
    }
    // Scrolling comes last because opening a document and placing the cursor can move the view,
    // which would undo the stored position.
    ui.horizontalScrollBar->setValue(point.hScroll);
    ui.verticalScrollBar->setValue(point.vScroll);
}
