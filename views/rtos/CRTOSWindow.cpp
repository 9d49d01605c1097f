/*
 * Turns the general plug-in window into a task list and offers its tables to plug-ins through one
 * registered adapter object. A refresh drops the old task handles, lets the plug-in fill the
 * tables through that adapter, then looks up the task columns, finds the running task and selects
 * its row; this order matters, as each step reads what the one before left. The column lookups use
 * the current table, while the selection uses the table named Task List. Without a plug-in, a note
 * takes the place of the tables.
 */
#include "views/rtos/CRTOSWindow.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "views/rtos/CTaskDataModel.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "scripting/plugins/RtosTaskView.h"
#include "target/CDevice.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/CTreeView.h"
#include "views/rtos/RtosTableView.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSplitter>

namespace {

// The key that makes a table the main one. Lookups are exact, so a table under another spelling is
// not taken for the task list.
const QString kTaskList = QStringLiteral("Task List");
const QString kNoPluginNote = QStringLiteral(
    "No RTOS awareness plug-in is loaded, so no tasks can be shown.\n\n"
    "To load one, add a line such as\n"
    "    Project.SetOSPlugin (\"FreeRTOSPlugin_CM3\");\n"
    "to the project file's OnProjectLoad function, or type it in the Console.");
// Set by the constructor and cleared by the destructor; it does not own the window.
CRTOSWindow* g_rtosWindow = nullptr;

// The table operations an RTOS awareness script reaches through Threads and
// a plug-in library through its list-view calls.
class RtosScriptTables final : public RtosTaskView {
public:
    // A plain pointer is enough, because the window owns this object and so outlives it.
    explicit RtosScriptTables(CRTOSWindow* window)
        : m_window(window)
    {
    }
    void Clear() override { m_window->Clear(); }
    bool HasView(const QString& name) override { return m_window->GetView(name) != nullptr; }
    // Gives the name only once the table exists; an empty string means there is no task list yet.
    QString MainViewName() override { return m_window->GetMainView() ? kTaskList : QString(); }
    void CreateView(const QString& name, bool defaultColumns) override { m_window->CreateView(name, defaultColumns); }
    void ShowView(const QString& name) override { m_window->ShowView(name, true); }
    void SetCurrentView(const QString& name) override { m_window->SetCurrentView(name); }
    int GetRowCount() override { return m_window->GetRowCount(); }
    void AddRow() override { m_window->AddRow(); }
    void RemoveAllColumns() override { m_window->RemoveAllColumns(); }
    void AddColumn(const QString& header) override { m_window->AddColumn(header); }
    void SetValue(int row, int column, const QString& text) override { m_window->SetValue(row, column, text); }
    void SetSortByNumber(const QString& header, bool on) override { m_window->SetSortByNumber(header, on); }
    void SetStatePatterns(const QList<QRegularExpression>& patterns) override { m_window->SetStatePatterns(patterns); }
    bool IsViewVisible(const QString& name) override { return m_window->IsViewVisible(name); }
    void SetTaskHandle(int row, int handle) override { m_window->SetTaskHandle(row, handle); }
    void SetTaskRegisters(const QList<unsigned int>& registers) override { m_window->SetTaskRegisters(registers); }
    unsigned int ListViewHandle() override { return m_window->GetWindowId(); }
    QString CellText(int row, int column) override { return m_window->GetCellText(row, column); }
    int ColumnCount() override { return m_window->GetColumnCount(); }
    int FindColumn(const QString& header) override { return m_window->FindColumn(header); }
    void InvokeMethod(const QString& name, const QVariant& a1, const QVariant& a2, const QVariant& a3) override
    {
        // The window's method checks the thread and picks the operation by name.
        m_window->InvokePluginWindowMethod(name, a1, a2, a3);
    }

private:
    CRTOSWindow* m_window;
};

} // namespace

CRTOSWindow::CRTOSWindow(QWidget* parent, const QString& name, int flags)
    : CPluginWindow(parent, name, flags)
    , m_scriptView(std::make_unique<RtosScriptTables>(this))
{
    setFocusPolicy(Qt::NoFocus);
    g_rtosWindow = this;
    RegisterRtosTaskView(m_scriptView.get());
    // The base constructor has already built the layout, so the note lands below the time-out line
    // and the splitter. UpdatePluginNote then shows either the note or the splitter.
    if (QWidget* central = centralWidget(); central && central->layout()) {
        m_pluginNote = new QLabel(kNoPluginNote, central);
        m_pluginNote->setObjectName(QStringLiteral("rtosNoPluginNote"));
        m_pluginNote->setWordWrap(true);
        m_pluginNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pluginNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_pluginNote->setMargin(8);
        central->layout()->addWidget(m_pluginNote);
    }
    UpdatePluginNote();
}

CRTOSWindow::~CRTOSWindow()
{
    g_rtosWindow = nullptr;
    // Unregisters only its own adapter, so a view registered since then stays. This has to happen
    // here, because m_scriptView is destroyed right after this body and the registry would keep a
    // dangling pointer.
    if (GetRtosTaskView() == m_scriptView.get())
        RegisterRtosTaskView(nullptr);
}

CRTOSWindow* CRTOSWindow::Create(QWidget* parent)
{
    // The name is left empty because GetName works out the title from the plug-in.
    g_rtosWindow = new CRTOSWindow(parent, QString(), 0);
    return g_rtosWindow;
}

CRTOSWindow* CRTOSWindow::Instance()
{
    return g_rtosWindow;
}

QString CRTOSWindow::GetName() const
{
    QString name;
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    // A script's name wins over a library's, and RTOS stands in when there is no plug-in or it
    // gives an empty name. GetWindowId hashes this result.
    if (scripts->GetContext(CJavaScriptManager::RTOS_SCRIPT))
        name = scripts->GetPluginWindowName();
    else if (IsOsPluginLoaded())
        name = GetOsPluginName();
    return name.isEmpty() ? QStringLiteral("RTOS") : name;
}

void CRTOSWindow::SetColor(int id, QColor& colour)
{
    // Rebuilt whatever colour id changed.
    BuildTaskStateIcons();
    CPluginWindow::SetColor(id, colour);
}

// ---------------------------------------------------------------- Tables

int CRTOSWindow::CreateView(const QString& name, bool defaultColumns)
{
    // An existing table only becomes current: its columns and state patterns stay, and -1 here
    // means nothing new was made, not that the table is unusable.
    if (GetView(name)) {
        SetCurrentView(name);
        return -1;
    }
    if (!Splitter())
        return -1;
    auto* view = new RtosTableView(Splitter(), false);
    auto* model = new CTaskDataModel(view, this);
    // Makes the new table current, which the calls below rely on: they set patterns, count columns
    // and add columns on the current table.
    const int result = AddView(name, view, model);
    SetStatePatterns(CTaskDataModel::DefaultStatePatterns());
    if (defaultColumns && GetColumnCount() == 0) {
        // Goes to the base class directly, as the table exists and the override's making of a
        // first table is not needed.
        CPluginWindow::AddColumn(QStringLiteral("Name"));
        CPluginWindow::AddColumn(QStringLiteral("Priority"));
        CPluginWindow::AddColumn(QStringLiteral("State"));
        // As text, 10 would sort before 9. The column must exist by now, since it is found by its
        // header.
        SetSortByNumber(QStringLiteral("Priority"), true);
    }
    return result;
}

int CRTOSWindow::AddRow()
{
    return CPluginWindow::AddRow();
}

int CRTOSWindow::AddColumn(const QString& header)
{
    // A plug-in library cannot make tables: its first column makes the
    // shown task list.
    if (GetViewCount() == 0) {
        // Made without default columns, so that the library's first column becomes column 0 and
        // does not follow Name, Priority and State. New tables start hidden, hence the ShowView.
        CreateView(kTaskList, false);
        ShowView(kTaskList, true);
    }
    return CPluginWindow::AddColumn(header);
}

CTreeView* CRTOSWindow::GetMainView()
{
    // Replaces the base rule of taking the first name in sort order, by which a table called
    // Queues would come before Task List.
    return GetView(kTaskList);
}

void CRTOSWindow::SetStatePatterns(const QList<QRegularExpression>& patterns)
{
    // Null both without a current table and for a model of another type. The patterns apply to the
    // current table only.
    auto* model = qobject_cast<CTaskDataModel*>(GetCurrentModel());
    if (!model)
        return;
    model->SetStatePatterns(patterns);
    BuildTaskStateIcons();
}

void CRTOSWindow::SetTaskHandle(int row, int handle)
{
    // A second handle for the same row replaces the first. Refresh empties the map, so a plug-in
    // has to report its handles again in every update.
    m_handles.insert(row, handle);
}

void CRTOSWindow::SetTaskRegisters(const QList<unsigned int>& registers)
{
    m_taskRegisters = registers;
}

// ---------------------------------------------------------------- Refresh

void CRTOSWindow::UpdatePluginNote()
{
    // Null if the constructor found no layout to put the note in.
    if (!m_pluginNote)
        return;
    // Either kind of plug-in will do, script or library.
    const bool loaded = CJavaScriptManager::Instance()->GetContext(CJavaScriptManager::RTOS_SCRIPT) || IsOsPluginLoaded();
    m_pluginNote->setVisible(!loaded);
    if (Splitter())
        Splitter()->setVisible(loaded);
}

void CRTOSWindow::OnRtosPluginsUnloaded()
{
    // Comes first, while the rows, handles and active row still stand.
    LeaveTaskContextIfShown();
    RemoveAllViews();
    m_handles.clear();
    m_taskRegisters.clear();
    m_runningRow = -1;
    m_activeRow = -1;
    m_idColumn = -1;
    m_nameColumn = -1;
    m_statusColumn = -1;
    // Reads the live plug-in state, so the plug-ins must already be unloaded when this method is
    // called; otherwise the note stays hidden.
    UpdatePluginNote();
    emit ContentChanged();
}

bool CRTOSWindow::HasTargetToRead() const
{
    const CDevice* device = CDevice::Current();
    return (device && device->IsConnected()) || m_snapshotLoaded;
}

void CRTOSWindow::OnDebugSnapshotLoaded()
{
    // Set before the base call, because that leads into Refresh, which asks the plug-in only if a
    // device is connected or this flag is set.
    m_snapshotLoaded = true;
    CPluginWindow::OnDebugSnapshotLoaded();
}

void CRTOSWindow::Refresh(bool force)
{
    UpdatePluginNote();
    const CDevice* device = CDevice::Current();
    // Connected but not yet ready: the rows, handles and running task of the last refresh are
    // kept.
    if (device && device->IsConnected() && !device->IsSessionReady())
        return;
    CTreeView* main = GetMainView();
    // Cleared before the plug-in runs, since it reports the new handles during its update. If the
    // base class skips a hidden window the map stays empty, and the status texts decide which task
    // is running.
    m_handles.clear();
    // Before any connection there is nothing to read the tasks from: the
    // plug-in is not asked (a disconnect has emptied the rows already).
    if (HasTargetToRead())
        CPluginWindow::Refresh(force);
    // Must come before FindRunningTask, which reads the status column found here.
    FindTaskColumns();
    FindRunningTask();
    // A refresh makes the running task the active one again, whichever row was active before.
    m_activeRow = m_runningRow;
    // The plug-in may have rebuilt the tables during its update.
    main = GetMainView();
    if (main && main->model())
        main->setCurrentIndex(main->model()->index(m_activeRow, 0));
}

void CRTOSWindow::FindTaskColumns()
{
    if (!GetMainView())
        return;
    // Looks in the current table, so the plug-in should leave the task list current when its
    // update ends. A missing header gives -1.
    m_idColumn = FindColumn(QStringLiteral("ID"));
    m_nameColumn = FindColumn(QStringLiteral("Name"));
    m_statusColumn = FindColumn(QStringLiteral("Status"));
    // The default columns use State. With Name, Priority and State the results are -1 for the ID,
    // 0 for the name and 2 for the status.
    if (m_statusColumn < 0)
        m_statusColumn = FindColumn(QStringLiteral("State"));
}

void CRTOSWindow::FindRunningTask()
{
    for (auto it = m_handles.cbegin(); it != m_handles.cend(); ++it) {
        // A handle of 0 or -1 marks the running task. The map is walked in row order, so the
        // lowest such row wins: handles 5, 0 and -1 in rows 0 to 2 give row 1.
        if (it.value() == 0 || it.value() == -1) {
            m_runningRow = it.key();
            return;
        }
    }
    // No handle decided it, so the status texts do. The whole text must match apart from case:
    // running counts, Running (1) does not. Without a match the row stays -1.
    m_runningRow = -1;
    const int rows = GetRowCount();
    for (int row = 0; row < rows; ++row) {
        const QString status = GetCellText(row, m_statusColumn);
        if (status.compare(QLatin1String("Executing"), Qt::CaseInsensitive) == 0
            || status.compare(QLatin1String("Running"), Qt::CaseInsensitive) == 0) {
            m_runningRow = row;
            return;
        }
    }
}

TaskInfo CRTOSWindow::GetTaskInfo(int row)
{
    TaskInfo info;
    info.name = GetCellText(row, m_nameColumn);
    info.status = GetCellText(row, m_statusColumn);
    bool ok = false;
    // IDs are read as hexadecimal, with or without 0x, so a cell showing 20 gives 32. If the text
    // is empty or not a number, the row number plus one stands in: row 4 gets ID 5.
    const U32 id = GetCellText(row, m_idColumn).trimmed().toUInt(&ok, 16);
    info.id = ok ? id : U32(row + 1);
    // A row without a reported handle gets 0, the same value that marks the running task.
    info.handle = m_handles.value(row, 0);
    return info;
}

int CRTOSWindow::FindTask(const QString& name)
{
    if (!GetMainView())
        return 0;
    const int rows = GetModel(kTaskList) ? GetModel(kTaskList)->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        // Exact and case-sensitive; of several tasks with one name the first row wins.
        if (GetTaskInfo(row).name == name)
            return row;
    }
    // Also the number of the first row, so callers cannot tell an unknown name from a match there
    // by the result alone.
    return 0;
}

// ---------------------------------------------------------------- Menu

void CRTOSWindow::OnContextMenuRequested(QPoint pos)
{
    if (IsEmpty() || !IsVisible())
        return;
    const QPoint global = mapToGlobal(pos);
    auto* menu = new CPopupMenu(global);
    AddPluginActions(menu);
    AddMenuSeparator(menu, QString());
    // With a single table there is nothing to choose between, so no table entries are added.
    if (GetViewCount() > 1)
        AddViewActions(menu);
    if (!menu->actions().isEmpty())
        menu->ExecMenu(global);
    // The menu serves this one call; deleting it also removes its actions and their connections.
    delete menu;
}

void CRTOSWindow::AddPluginActions(QMenu* menu)
{
    connect(menu->addAction(QStringLiteral("&Refresh")), &QAction::triggered, this,
            &CRTOSWindow::OnActionRefreshTriggered);
    // Reload and Edit work on a script file, so a library gets only Refresh.
    if (!CJavaScriptManager::Instance()->GetContext(CJavaScriptManager::RTOS_SCRIPT))
        return;
    connect(menu->addAction(GetIcon(QStringLiteral("script--reload.png")), QStringLiteral("Reload &Plugin")),
            &QAction::triggered, this, &CRTOSWindow::OnActionReloadTriggered);
    connect(menu->addAction(GetIcon(QStringLiteral("script--pencil.png")), QStringLiteral("&Edit Plugin")),
            &QAction::triggered, this, &CRTOSWindow::OnActionEditTriggered);
}

void CRTOSWindow::AddViewActions(QMenu* menu)
{
    auto* views = new QMenu(QStringLiteral("Views"), menu);
    const QStringList visible = GetVisibleViews();
    QList<QAction*> actions;
    QStringList names;
    // Walks the splitter's children, not only the visible ones, so hidden tables can be ticked to
    // bring them back.
    for (int i = 0; i < Splitter()->count(); ++i)
        names << Splitter()->widget(i)->objectName();
    names.sort();
    for (const QString& name : names) {
        QAction* action = views->addAction(name);
        action->setCheckable(true);
        action->setChecked(visible.contains(name));
        actions << action;
    }
    // The actions belong to views, a child of the menu, and are deleted with it.
    menu->addActions(actions);
    // Fires for every entry of the menu, Refresh and Reload included; the slot sorts out the table
    // entries.
    connect(menu, &QMenu::triggered, this, &CRTOSWindow::OnMenuActionTriggered);
}

void CRTOSWindow::OnMenuActionTriggered(QAction* action)
{
    // An entry whose text is not the name of a table is ignored here, since it has its own slot.
    if (!action || !GetView(action->text()))
        return;
    // Qt has already switched the tick when the signal arrives, so isChecked is the new state.
    ShowView(action->text(), action->isChecked());
    Refresh(false);
}

void CRTOSWindow::OnActionEditTriggered()
{
    ExecuteCommand(CommandId::FileOpen,
                   CJavaScriptManager::Instance()->GetScriptFile(CJavaScriptManager::RTOS_SCRIPT));
}

void CRTOSWindow::OnActionRefreshTriggered()
{
    // Forced, so the base class does not skip the update on grounds of visibility.
    Refresh(true);
}

void CRTOSWindow::OnActionReloadTriggered()
{
    const QString path = CJavaScriptManager::Instance()->GetScriptFile(CJavaScriptManager::RTOS_SCRIPT);
    // Reloading means setting the same script again as the project's plug-in. An empty path means
    // there is no script file, and nothing is done.
    if (!path.isEmpty())
        ExecuteCommand(CommandId::ProjSetOSPlugin, path);
}
