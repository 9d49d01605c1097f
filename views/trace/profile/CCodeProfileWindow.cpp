// The code profile window: actions, commands, context menu and settings.
#include "views/trace/profile/CCodeProfileWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "foundation/AllOnes.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/CTimer.h"
#include "ui/CTreeView.h"
#include "ui/ConnectAction.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "views/trace/profile/CCodeProfileExportDialog.h"
#include "views/trace/profile/CCodeProfileFilterDialog.h"
#include "views/trace/profile/CCodeProfileItemDelegate.h"
#include "target/trace/ExecutionCounters.h"
#include "target/trace/InstructionSteps.h"
#include "views/trace/profile/CodeProfileCoverage.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>

namespace {

// A QPointer turns null when the window is destroyed, so Instance can create a new one instead of
// returning a dangling pointer.
QPointer<CCodeProfileWindow> g_codeProfileWindow;

constexpr int kCmdShowSource = CommandId::ShowSource;
constexpr int kCmdShowDisassembly = CommandId::ShowDisassembly;

QString DiagnosticText(int n)
{
    return QString::fromLatin1(DiagMessageFormat(n));
}

} // namespace

// The parent counts only for the call that creates the window; later calls ignore it.
CCodeProfileWindow* CCodeProfileWindow::Instance(QWidget* parent)
{
    if (!g_codeProfileWindow)
        g_codeProfileWindow = new CCodeProfileWindow(parent);
    return g_codeProfileWindow;
}

// Null when no window was created yet or the last one is gone, so callers have to test the result.
CCodeProfileWindow* CCodeProfileWindow::ExistingInstance()
{
    return g_codeProfileWindow;
}

// The order matters: the actions come first because ConnectSignals and UpdateActions return at
// once without them, and the model exists before the view and the owner callbacks that use it. The
// tree's rows are not built here but by Init, when the window is shown or a device connects.
CCodeProfileWindow::CCodeProfileWindow(QWidget* parent)
    : CModelViewWindow(parent, QStringLiteral("Code Profile"))
{
    setObjectName(QStringLiteral("CodeProfileWindow"));
    resize(252, 240);
    setWindowIcon(GetIcon(QStringLiteral("application-clock.png")));
    setWindowTitle(QStringLiteral("Code Profile"));
    BuildActions();

    m_model = new CCodeProfileDataModel(this);
    // Publishes this model as the shared one; the destructor withdraws it again.
    CCodeProfileDataModel::SetInstance(m_model);
    auto* tree = new CTreeView(this, true);
    tree->setObjectName(QStringLiteral("treeView"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    SetView(tree, true);
    if (centralWidget() == nullptr)
        setCentralWidget(tree);
    SetDataModel(m_model, nullptr);
    // These callbacks let the model ask for selection, sort order and widths without knowing the
    // window class. They capture this, so the destructor detaches the model before the window goes
    // away.
    CCodeProfileDataModel::Owner owner;
    owner.window = this;
    // The view's index belongs to the sorting and filtering layer, and the model understands only
    // its own, hence the mapping.
    owner.currentIndex = [this] { return MapToSource(GetCurrentIndex(0)); };
    owner.sortDescending = [this] { return GetSortOrder() == Qt::DescendingOrder; };
    owner.columnWidth = [this](int column) { return GetColumnWidth(column); };
    m_model->SetOwner(owner);
    SetColumnFlags(CCodeProfileDataModel::COL_NAME, COLUMN_TEXT);
    for (int column : {1, 2, 5})
        SetColumnFlags(column, COLUMN_FLOAT);
    for (int column : {3, 4})
        SetColumnFlags(column, COLUMN_DEC);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    // A single shot with interval 0 fires once on the next pass of the event loop, so a retry runs
    // after pending events instead of nesting inside the current call.
    m_refreshRetry = new QTimer(this);
    m_refreshRetry->setSingleShot(true);
    m_refreshRetry->setInterval(0);
    connect(m_refreshRetry, &QTimer::timeout, this, &CCodeProfileWindow::OnUpdateTimerTimeout);
    // The object name decides here: actions with one of the three prefixes are added to the window
    // and to the tree, which makes their shortcuts work in both. A new action in BuildActions
    // needs a matching name to be picked up.
    const QList<QAction*> all = findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction* action : all) {
        if (action->objectName().startsWith(QLatin1String("actionCP"))
            || action->objectName().startsWith(QLatin1String("actionProfile"))
            || action->objectName().startsWith(QLatin1String("actionCoverage"))) {
            addAction(action);
            tree->addAction(action);
        }
    }
    tree->setItemDelegate(new CCodeProfileItemDelegate(tree));
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFocusProxy(tree->viewport());
    if (CTimer* timer = GetUpdateTimer()) {
        // The timer repeats every 100 ms, up to ten ticks a second, until it is stopped.
        timer->setSingleShot(false);
        timer->setInterval(100);
    }
    CCodeProfileWindow::ConnectSignals();
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    NoteCodeProfileShown(true);
    // Read before UpdateActions at the end, which copies both flags into the check marks.
    m_showInSource = SysVarValue(SysVarAt(PREF_SHOW_EXEC_COUNTERS_SRC)) != 0;
    m_showInDisassembly = SysVarValue(SysVarAt(PREF_SHOW_EXEC_COUNTERS_ASM)) != 0;
    ResetProfile();
    UpdateActions();
}

// The model is a child of the window and is deleted only after this body has run, so it must first
// let go of the callbacks into the window. The shared pointer is cleared only if it still names
// this model, leaving another window's model in place.
CCodeProfileWindow::~CCodeProfileWindow()
{
    if (m_model) {
        m_model->Detach();
        if (CCodeProfileDataModel::Instance() == m_model)
            CCodeProfileDataModel::SetInstance(nullptr);
    }
    NoteCodeProfileShown(false);
}

// Creates the actions from one table, where each row holds the address of the member pointer to
// fill. A new action takes a row here and, if it runs a handler of this window, another one in
// ConnectSignals.
void CCodeProfileWindow::BuildActions()
{
    struct Spec {
        QAction** slot;
        const char* name;
        const char* text;
        const char* tip;
        const char* shortcut;
        bool checkable;
        const char* icon;
    };
    const Spec specs[] = {
        {&actionCPShowLoad, "actionCPShowLoad", "Show &Load", "", "Shift+L", true, "clock-select.png"},
        {&actionCPShowCoverage, "actionCPShowCoverage", "Show &Coverage", "&Show Coverage", "Ctrl+E", true,
         "edit-percent.png"},
        {&actionCPReset, "actionCPReset", "&Reset Execution Counters", "Reset Code Profile", "Shift+R", false, nullptr},
        {&actionCPToggleFilters, "actionCPToggleFilters", "&Apply Filter",
         "Applies a data filter to the selected symbol", "Shift+F", false, "funnel--plus.png"},
        {&actionCPRemoveAllFilters, "actionCPRemoveAllFilters", "&Remove All Filters", "Removes all Filters",
         "Ctrl+Shift+F", false, "broom-filter.png"},
        {&actionCPFileOpen, "actionCPFileOpen", "Open F&ile", "Open File", "Ctrl+O", false,
         "folder-open-document-text.png"},
        {&actionCPGroupBySrcFile, "actionCPGroupBySrcFile", "Group B&y Files", "Group By Files", "", true, nullptr},
        {&actionProfileExport, "actionProfileExport", "&Export", "Exports code profile data", "", false,
         "funnel--minus.png"},
        {&actionProfileExportCSV, "actionProfileExportCSV", "Export as CS&V", "Exports code profile data as CSV", "",
         false, "funnel--minus.png"},
        {&actionProfileReset, "actionProfileReset", "&Reset", "Reset Data", "", false, "funnel--plus.png"},
        {&actionProfileInclude, "actionProfileInclude", "&Include...", "Include Items", "", false,
         "funnel--plus.png"},
        {&actionProfileExclude, "actionProfileExclude", "E&xclude...", "Exclude Items", "", false,
         "funnel--minus.png"},
        {&actionCPExport, "actionCPExport", "&Export...", "Create Report", "", false, "drive-download.png"},
        {&actionCPShowInSource, "actionCPShowInSource", "Execution Counters in S&ource",
         "Show Code Profile in Source Viewer", "", true, nullptr},
        {&actionCPShowInDisassembly, "actionCPShowInDisassembly", "Execution Counters in Disasse&mbly",
         "Execution Counters in Disassembly", "", true, nullptr},
        {&actionCPExcludeFromLoad, "actionCPExcludeFromLoad", "Excluded From &Load", "ExcludeFromLoad", "", true,
         nullptr},
        {&actionCPExcludeFromCov, "actionCPExcludeFromCov", "Excluded From Code Covera&ge", "ExcludeFromCoverage", "",
         true, nullptr},
        {&actionCoverageInclude, "actionCoverageInclude", "Include...", "Include Items", "", false,
         "funnel--plus.png"},
        {&actionCoverageExclude, "actionCoverageExclude", "Exclude...", "Exclude Items", "", false,
         "funnel--minus.png"},
        {&actionCoverageExcludeNOPs, "actionCoverageExcludeNOPs", "Exclude All &NOP Instructions",
         "Exclude NOP Instructions", "", false, "funnel--minus.png"},
        {&actionCPShowFilters, "actionCPShowFilters", "&Show Filters...", "Show Filters", "", false,
         "funnel--eye.png"},
        {&actionCPSortWithFilter, "actionCPSortWithFilter", "Sort Res&pects Filters", "Respect filters when sorting",
         "", true, nullptr},
        {&actionCPParentRelativeLoad, "actionCPParentRelativeLoad", "Parent-Relative L&oad", "Parent-Relative Load",
         "", true, nullptr},
    };
    for (const Spec& s : specs) {
        QAction* action = MakeWindowAction(this, s.name, QLatin1String(s.text), QLatin1String(s.tip),
                                           QLatin1String(s.shortcut), s.checkable);
        if (s.icon)
            action->setIcon(GetIcon(QLatin1String(s.icon)));
        *s.slot = action;
    }
    actionCPShowLoad->setChecked(true);
    LinkWidgetActions(this);
}

// actionCPReset stands for the whole set: while it is null, BuildActions has not run and there is
// nothing to connect.
void CCodeProfileWindow::ConnectSignals()
{
    if (!actionCPReset)
        return;
    const struct {
        QAction* action;
        void (CCodeProfileWindow::*handler)();
    } table[] = {
        {actionCPReset, &CCodeProfileWindow::OnActionResetTriggered},
        {actionCPToggleFilters, &CCodeProfileWindow::OnActionToggleFiltersTriggered},
        {actionCPRemoveAllFilters, &CCodeProfileWindow::OnActionRemoveAllFiltersTriggered},
        {actionCPFileOpen, &CCodeProfileWindow::OnActionFileOpenTriggered},
        {actionCPGroupBySrcFile, &CCodeProfileWindow::OnActionGroupBySrcFileTriggered},
        {actionProfileExport, &CCodeProfileWindow::OnActionExportTriggered},
        {actionProfileExportCSV, &CCodeProfileWindow::OnActionExportCSVTriggered},
        {actionProfileReset, &CCodeProfileWindow::OnActionProfileResetTriggered},
        {actionProfileInclude, &CCodeProfileWindow::OnActionProfileIncludeTriggered},
        {actionProfileExclude, &CCodeProfileWindow::OnActionProfileExcludeTriggered},
        {actionCPExport, &CCodeProfileWindow::OnActionExportDialogTriggered},
        {actionCPShowInSource, &CCodeProfileWindow::OnActionShowProfileInSrcTriggered},
        {actionCPShowInDisassembly, &CCodeProfileWindow::OnActionShowProfileInDasmTriggered},
        {actionCPExcludeFromLoad, &CCodeProfileWindow::OnActionExcludeFromLoadTriggered},
        {actionCPExcludeFromCov, &CCodeProfileWindow::OnActionExcludeFromCovTriggered},
        {actionCoverageInclude, &CCodeProfileWindow::OnActionCoverageIncludeTriggered},
        {actionCoverageExclude, &CCodeProfileWindow::OnActionCoverageExcludeTriggered},
        {actionCoverageExcludeNOPs, &CCodeProfileWindow::OnActionCoverageExcludeNOPsTriggered},
        {actionCPShowFilters, &CCodeProfileWindow::OnActionShowFiltersTriggered},
        {actionCPSortWithFilter, &CCodeProfileWindow::OnActionSortWithFilterTriggered},
        {actionCPParentRelativeLoad, &CCodeProfileWindow::OnActionParentRelativeLoadTriggered},
    };
    for (const auto& row : table)
        ConnectAction(this, row.action, this, row.handler);
}

// ---------------------------------------------------------------- window

void CCodeProfileWindow::showEvent(QShowEvent* event)
{
    CModelViewWindow::showEvent(event);
    // Rows are built on first need. Later showings find rows and skip the rebuild.
    if (m_model->rowCount() == 0)
        Init();
}

void CCodeProfileWindow::Init()
{
    QElapsedTimer clock;
    clock.start();
    m_model->Rebuild(true, false);
    qDebug("Code Profile window initialized in %lld ms", static_cast<long long>(clock.elapsed()));
    emit ContentChanged();
}

bool CCodeProfileWindow::IsFlat()
{
    return m_model->IsFlat();
}

bool CCodeProfileWindow::IsEmpty()
{
    return m_model->Root().Children.empty();
}

bool CCodeProfileWindow::IsUpdating()
{
    return m_updating;
}

void CCodeProfileWindow::Clear()
{
    ResetProfile();
    Repaint();
    UpdateActions();
    CModelViewWindow::Clear();
}

// The checks run from the most basic obstacle to the least: no connection, then a trace source
// other than ETM or ETB, then a device without the capability. Only when all three pass does the
// target state pick the text.
QString CCodeProfileWindow::GetEmptyWindowText(DEBUG_STATES state)
{
    if (state == DEBUG_STATE_NO_CONNECTION)
        return QStringLiteral("no symbols");
    const I64 source = I64(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)));
    if (source != CODE_PROFILE_TRACE_SOURCE_ETM && source != CODE_PROFILE_TRACE_SOURCE_ETB)
        return QStringLiteral("Instruction trace disabled");
    CDevice* device = CDevice::Current();
    if (!device || !device->GetCapability(2))
        return QStringLiteral("Instruction trace disabled\nConfigured trace source not supported");
    return state == DEBUG_STATE_HALTED ? QStringLiteral("No data") : QStringLiteral("no symbols");
}

QString CCodeProfileWindow::GetEmptyWindowButtonText(DEBUG_STATES state)
{
    // Matches by prefix so that both the one-line and the two-line message bring up the button.
    // Rewording the start of either text in GetEmptyWindowText would make the button vanish.
    return GetEmptyWindowText(state).startsWith(QLatin1String("Instruction trace disabled"))
             ? QStringLiteral("Configure Trace")
             : QString();
}

// The two flags are the window's copies of the preferences. They have to change before
// UpdateActions, which sets the check marks from them, and cached values are dropped because they
// may have been made under the old setting. Each id, handled here or not, is still passed to the
// base class.
void CCodeProfileWindow::SetPreference(int id, I64 value)
{
    if (id == PREF_SHOW_EXEC_COUNTERS_SRC || id == PREF_SHOW_EXEC_COUNTERS_ASM) {
        (id == PREF_SHOW_EXEC_COUNTERS_SRC ? m_showInSource : m_showInDisassembly) = value != 0;
        m_model->ClearValueCache();
        UpdateActions();
    }
    CModelViewWindow::SetPreference(id, value);
}

void CCodeProfileWindow::Update(U64, U8)
{
    m_stallCount = 0;
}

void CCodeProfileWindow::OnDebugSnapshotLoaded()
{
    // What was cached describes the state before the snapshot, so the caches and the mark for the
    // last total are dropped before the timer starts.
    ClearCodeProfileCaches();
    m_haveRefreshedTotal = false;
    if (CTimer* timer = GetUpdateTimer())
        timer->start();
}

// Filters and history go together: the filter dialog shows the history as the commands behind the
// present filters, and keeping one without the other would mislead.
void CCodeProfileWindow::OnProjectFileOpened(QString)
{
    m_model->RemoveAllFilters();
    m_filterHistory.clear();
}

void CCodeProfileWindow::OnVisibilityChanged(bool visible)
{
    CModelViewWindow::OnVisibilityChanged(visible);
    if (!visible)
        return;
    // The window can become visible before it has any rows, so this makes the same test as
    // showEvent. The sort is applied afterwards, when there are rows to order.
    if (m_model->rowCount() == 0)
        Init();
    ReapplySort();
}

void CCodeProfileWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    CModelViewWindow::OnDeviceResetDone(pc, mode);
    // Counts from before the reset belong to another run.
    ResetProfile();
}

void CCodeProfileWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CModelViewWindow::OnDeviceConnectDone(mode);
    // Resets before Init, so that rows built for the new connection do not start from old counts.
    ResetProfile();
    if (m_model->rowCount() == 0)
        Init();
    emit ContentChanged();
    Repaint();
    UpdateActions();
}

// ---------------------------------------------------------------- settings

QList<int> CCodeProfileWindow::GetUserSettings()
{
    QList<int> ids = CModelViewWindow::GetUserSettings();
    ids << SETTING_GROUP_BY_FILES << SETTING_SORT_RESPECTS_FILTERS << SETTING_PARENT_RELATIVE_LOAD
        << SETTING_EXEC_COUNTERS_IN_SRC << SETTING_EXEC_COUNTERS_IN_DASM;
    return ids;
}

namespace {
// The order has to follow the setting ids from SETTING_GROUP_BY_FILES upwards, because names and
// ids are converted by plain index arithmetic. The array in SettingAction follows the same order,
// so a new setting must be added to both, to the list of ids and to the loop bound in
// GetUserSetting.
const char* const kCodeProfileSettingNames[] = {"GroupByFiles", "SortRespectsFilters", "ParentRelativeLoad",
                                                "ExecCountersInSrc", "ExecCountersInDasm"};
}

int CCodeProfileWindow::GetUserSetting(const QString& name)
{
    // "ParentRelativeLoad" is found at index 2 and gives SETTING_GROUP_BY_FILES + 2, which must be
    // SETTING_PARENT_RELATIVE_LOAD. Names not found here belong to the base class.
    for (int i = 0; i < 5; ++i) {
        if (name == QLatin1String(kCodeProfileSettingNames[i]))
            return SETTING_GROUP_BY_FILES + i;
    }
    return CModelViewWindow::GetUserSetting(name);
}

QString CCodeProfileWindow::GetUserSettingName(int id)
{
    if (id >= SETTING_GROUP_BY_FILES && id <= SETTING_EXEC_COUNTERS_IN_DASM)
        return QLatin1String(kCodeProfileSettingNames[id - SETTING_GROUP_BY_FILES]);
    return CModelViewWindow::GetUserSettingName(id);
}

// Null means that the id is not one of this window's five settings; callers use that as the sign
// to ask the base class.
QAction* CCodeProfileWindow::SettingAction(int id) const
{
    QAction* const actions[] = {actionCPGroupBySrcFile, actionCPSortWithFilter, actionCPParentRelativeLoad,
                                actionCPShowInSource, actionCPShowInDisassembly};
    return id >= SETTING_GROUP_BY_FILES && id <= SETTING_EXEC_COUNTERS_IN_DASM ? actions[id - SETTING_GROUP_BY_FILES]
                                                                               : nullptr;
}

// The action's check mark is the stored value, so there is no separate variable to keep in step.
QString CCodeProfileWindow::GetUserSettingValueStr(int id)
{
    if (const QAction* action = SettingAction(id))
        return action->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return CModelViewWindow::GetUserSettingValueStr(id);
}

// Restores a setting from text. The number decides, so "1" or " 2 " switches it on, while "0", an
// empty string or a word such as "true", which toInt turns into 0, switches it off.
bool CCodeProfileWindow::SetUserSetting(const QString& name, const QString& text)
{
    const int id = GetUserSetting(name);
    QAction* action = SettingAction(id);
    if (!action)
        return CModelViewWindow::SetUserSetting(name, text);
    // setChecked does not emit triggered, so the switch below has to call the handler itself;
    // otherwise the mark would change without any effect.
    action->setChecked(text.trimmed().toInt() != 0);
    switch (id) {
    case SETTING_GROUP_BY_FILES:
        OnActionGroupBySrcFileTriggered();
        break;
    case SETTING_SORT_RESPECTS_FILTERS:
        OnActionSortWithFilterTriggered();
        break;
    case SETTING_PARENT_RELATIVE_LOAD:
        OnActionParentRelativeLoadTriggered();
        break;
    case SETTING_EXEC_COUNTERS_IN_SRC:
        OnActionShowProfileInSrcTriggered();
        break;
    // Only the disassembly setting gets here, because ids outside the five have already left
    // through the null action.
    default:
        OnActionShowProfileInDasmTriggered();
        break;
    }
    return true;
}

// ---------------------------------------------------------------- items

const CCodeProfileNode& CCodeProfileWindow::CurrentNode()
{
    // With no current row the lookup gets an invalid index, which is why callers test the kind,
    // the name or IsDisplayable before acting on the result.
    return m_model->NodeOf(MapToSource(GetCurrentIndex(0)));
}

void CCodeProfileWindow::OnItemClicked(const QModelIndex& sourceIndex)
{
    // A click may have changed the current row, and the exclude marks and captions depend on it.
    UpdateActions();
    const CCodeProfileNode& node = m_model->NodeOf(sourceIndex);
    // The signal depends on the kind of row: functions send their symbol handle, files and lines a
    // source location, instructions an address. Other kinds, inlined functions among them, send
    // nothing.
    switch (node.Kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_NO_FUNCTION:
        emit FuncSelected(node.SymHandle);
        break;
    case CP_NODE_FILE:
    case CP_NODE_LINE:
        emit SrcLocSelected(node.SrcLoc, 0);
        break;
    case CP_NODE_INSTRUCTION:
        emit InstSelected(node.StartAddress());
        break;
    default:
        break;
    }
}

// Opens the matching source or disassembly through commands and then acts as a click too, so the
// selection signals go out as well.
void CCodeProfileWindow::OnItemActivated(const QModelIndex& sourceIndex)
{
    const CCodeProfileNode& node = m_model->NodeOf(sourceIndex);
    const QString location = node.SrcLoc.IsValid() ? QStringLiteral("%1:%2:%3")
                                                          .arg(node.SrcLoc.fileId)
                                                          .arg(node.SrcLoc.line)
                                                          .arg(node.SrcLoc.column)
                                                    : QString();
    switch (node.Kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_INLINED_FUNCTION:
        ExecuteCommand(kCmdShowSource, location.isEmpty() ? node.Name : location);
        break;
    case CP_NODE_FILE:
        // Takes the file from the current row rather than from sourceIndex.
        OnActionFileOpenTriggered();
        break;
    case CP_NODE_LINE:
        ExecuteCommand(kCmdShowSource, location);
        break;
    case CP_NODE_INSTRUCTION:
        ExecuteCommand(kCmdShowDisassembly, QStringLiteral("0x") + QString::number(node.StartAddress(), 16));
        break;
    default:
        break;
    }
    OnItemClicked(sourceIndex);
}

void CCodeProfileWindow::OnItemAboutToExpand(const QModelIndex& index, bool& allow)
{
    const QModelIndex source = MapToSource(index);
    // The children have to exist before the base class handles the expansion. They hang on column
    // 0, so a click in another column is first moved to that column of the same row.
    m_model->ExpandNode(source.sibling(source.row(), 0), true);
    CModelViewWindow::OnItemAboutToExpand(index, allow);
}

void CCodeProfileWindow::OnActionFileOpenTriggered()
{
    const CCodeProfileNode& node = CurrentNode();
    if (node.Name.isEmpty() || node.Kind == CP_NODE_NONE)
        return;
    // Rows of these kinds open a file only if they have children that can be shown; other named
    // rows go on to the path check.
    if ((node.Kind == CP_NODE_LINE || node.Kind == CP_NODE_NO_FUNCTION || node.Kind == CP_NODE_FUNC_NO_SOURCE)
        && !node.HasDisplayableChildren())
        return;
    const QString path = node.SrcLoc.GetFilePath();
    if (!path.isEmpty())
        ExecuteCommand(CommandId::FileOpen, path);
}

// ---------------------------------------------------------------- options

void CCodeProfileWindow::ReapplySort()
{
    // Setting the same column and direction again is how a new sort is requested after values or
    // filters changed. The second argument is 1 for ascending and 0 for descending, and a closed
    // or unsorted window is left alone.
    if (IsOpen() && IsSortingEnabled())
        SetSortIndicator(GetSortColumn(), GetSortOrder() == Qt::AscendingOrder ? 1 : 0);
}

// The action has already changed its check mark when this runs, so the mark is the new value. The
// sort comes last because the option can change both the rows and the values they are ordered by.
void CCodeProfileWindow::ApplyDisplayOption(QAction* action, U32 option)
{
    m_model->SetOption(option, action->isChecked());
    Repaint();
    UpdateActions();
    ReapplySort();
}

void CCodeProfileWindow::OnActionGroupBySrcFileTriggered()
{
    ApplyDisplayOption(actionCPGroupBySrcFile, CP_OPTION_GROUP_BY_FILES);
}

void CCodeProfileWindow::OnActionSortWithFilterTriggered()
{
    ApplyDisplayOption(actionCPSortWithFilter, CP_OPTION_SORT_RESPECTS_FILTERS);
}

void CCodeProfileWindow::OnActionParentRelativeLoadTriggered()
{
    ApplyDisplayOption(actionCPParentRelativeLoad, CP_OPTION_PARENT_RELATIVE_LOAD);
}

void CCodeProfileWindow::OnActionShowProfileInSrcTriggered()
{
    // Goes through the preference instead of setting m_showInSource here, so that the preference
    // and the window's copy do not drift apart.
    SetPreferenceAndRun(PREF_SHOW_EXEC_COUNTERS_SRC, actionCPShowInSource->isChecked() ? 1 : 0, false, true);
}

void CCodeProfileWindow::OnActionShowProfileInDasmTriggered()
{
    SetPreferenceAndRun(PREF_SHOW_EXEC_COUNTERS_ASM, actionCPShowInDisassembly->isChecked() ? 1 : 0, false, true);
}

// ---------------------------------------------------------------- resets

void CCodeProfileWindow::ResetProfile()
{
    // Execution counts and live data are reset as a pair, since leaving either behind would mix
    // two runs.
    ResetCodeProfile();
    ResetLiveData();
}

void CCodeProfileWindow::OnActionResetTriggered()
{
    // Only the answer 1 resets; any other leaves the counts untouched.
    if (AskResetExecCounters() == 1) {
        ResetProfile();
        Repaint();
    }
}

void CCodeProfileWindow::ClearDataWithNotification()
{
    OnActionResetTriggered();
}

// Resets without a question, unlike OnActionResetTriggered, so a script is not held up by a
// prompt.
void CCodeProfileWindow::OnActionProfileResetTriggered()
{
    ResetProfile();
    Repaint();
}

// ---------------------------------------------------------------- filters

void CCodeProfileWindow::RunFilterCommand(int commandId, bool include, int filterType)
{
    // Shared by the four include and exclude commands. More than one argument is an error, and no
    // pattern opens the dialog instead.
    const QStringList arguments = GetCommandArguments(commandId);
    if (arguments.size() > 1) {
        SetCommandError(commandId, QStringLiteral("Wrong number of arguments"), QString());
        return;
    }
    const QString pattern = arguments.isEmpty() ? QString() : arguments.front();
    // The dialog runs the chosen command again with its pattern, and that second run is the one
    // that gets past this point. The history therefore records only calls with a pattern.
    if (pattern.isEmpty()) {
        if (include)
            OnActionIncludeDialogTriggered();
        else
            OnActionExcludeDialogTriggered();
        return;
    }
    m_filterHistory.append(FormatCommandCall(commandId));
    m_model->AddFilters({pattern}, include, filterType);
    // New filters can change the order when sorting respects them, and the check marks and
    // captions of the current row may be out of date.
    ReapplySort();
    UpdateActions();
    SetCommandResult(commandId, 0);
}

void CCodeProfileWindow::OnActionProfileExcludeTriggered()
{
    RunFilterCommand(CommandId::ProfileExclude, false, CP_FILTER_LOAD);
}

void CCodeProfileWindow::OnActionProfileIncludeTriggered()
{
    RunFilterCommand(CommandId::ProfileInclude, true, CP_FILTER_LOAD);
}

void CCodeProfileWindow::OnActionCoverageExcludeTriggered()
{
    RunFilterCommand(CommandId::CoverageExclude, false, CP_FILTER_COVERAGE);
}

void CCodeProfileWindow::OnActionCoverageIncludeTriggered()
{
    RunFilterCommand(CommandId::CoverageInclude, true, CP_FILTER_COVERAGE);
}

void CCodeProfileWindow::OpenFilterDialog(int mode)
{
    CCodeProfileFilterDialog dialog(GetMainWindowWidget() ? GetMainWindowWidget() : this);
    dialog.SetMode(mode);
    // Has to come before the history and trees below, because in show mode it fills all three with
    // placeholders. The current row's name is offered as the pattern.
    dialog.Initialize(CurrentNode().GetName());
    if (mode == CCodeProfileFilterDialog::MODE_SHOW) {
        dialog.SetHistory(m_filterHistory);
        dialog.SetCoverageFilters(m_model->CollectExcludedNodes(CP_FILTER_COVERAGE));
        dialog.SetLoadFilters(m_model->CollectExcludedNodes(CP_FILTER_LOAD));
    }
    dialog.RunModal();
    // Show mode only displays, so there is no result to apply.
    if (mode == CCodeProfileFilterDialog::MODE_SHOW)
        return;
    const CCodeProfileFilterDialog::Result result = dialog.GetFilterResult();
    if (!result.accepted)
        return;
    const bool include = mode == CCodeProfileFilterDialog::MODE_INCLUDE;
    // Load and coverage are separate commands, and none, one or both may run. Excluding "main"
    // with both boxes ticked runs Profile.Exclude and then Coverage.Exclude, and each adds its own
    // line to the history.
    if (result.load)
        ExecuteCommand(include ? CommandId::ProfileInclude : CommandId::ProfileExclude, result.pattern);
    if (result.coverage)
        ExecuteCommand(include ? CommandId::CoverageInclude : CommandId::CoverageExclude, result.pattern);
}

void CCodeProfileWindow::OnActionExcludeDialogTriggered()
{
    OpenFilterDialog(CCodeProfileFilterDialog::MODE_EXCLUDE);
}

void CCodeProfileWindow::OnActionIncludeDialogTriggered()
{
    OpenFilterDialog(CCodeProfileFilterDialog::MODE_INCLUDE);
}

void CCodeProfileWindow::OnActionShowFiltersTriggered()
{
    OpenFilterDialog(CCodeProfileFilterDialog::MODE_SHOW);
}

void CCodeProfileWindow::OnActionToggleFiltersTriggered()
{
    m_model->ToggleFilters();
    ReapplySort();
    UpdateActions();
}

void CCodeProfileWindow::OnActionExcludeFromLoadTriggered()
{
    const CCodeProfileNode& node = CurrentNode();
    const bool ticked = actionCPExcludeFromLoad->isChecked();
    // The check mark has already flipped when this runs. Comparing it with the model avoids a
    // command that would change nothing, and going through the command instead of the model puts
    // the change into the history.
    if (node.IsDisplayable() && ticked != m_model->IsExcluded(node, CP_FILTER_LOAD))
        ExecuteCommand(ticked ? CommandId::ProfileExclude : CommandId::ProfileInclude, node.GetName());
}

void CCodeProfileWindow::OnActionExcludeFromCovTriggered()
{
    const CCodeProfileNode& node = CurrentNode();
    const bool ticked = actionCPExcludeFromCov->isChecked();
    // Same test as for load, but against the coverage filters, so the two marks of one row can
    // differ.
    if (node.IsDisplayable() && ticked != m_model->IsExcluded(node, CP_FILTER_COVERAGE))
        ExecuteCommand(ticked ? CommandId::CoverageExclude : CommandId::CoverageInclude, node.GetName());
}

void CCodeProfileWindow::OnActionCoverageExcludeNOPsTriggered()
{
    // Collects the address of each NOP in the code ranges and excludes them all from coverage in
    // one batch. Without an initialized core the list stays empty, and nothing is filtered or
    // logged.
    QStringList patterns;
    if (Core::IsInitialized()) {
        const U32 step = CodeInstAlignment();
        for (const CAddrRange& r : m_model->CodeRanges()) {
            const U64 end = r.End();
            // The start is rounded down to the instruction alignment: with a step of 2, 0x1003
            // becomes 0x1002. The end address itself is still examined.
            for (U64 a = r.start - r.start % step; a <= end; a += step) {
                INST_INFO info{};
                // The order of the tests matters: the information is read only where an
                // instruction begins, and its flags count only if the read succeeded.
                if (Core::IsInstructionAt(a) && Core::GetInstInfo(a, &info) >= 0 && (info.Flags & INST_FLAG_NOP))
                    patterns.append(QStringLiteral("0x") + QString::number(a, 16).toUpper());
                // Near the top of the address space a += step would wrap to a small number and the
                // loop would not end. With a step of 2, an address of 0xFFFFFFFFFFFFFFFE is above
                // the limit and stops it.
                if (a > U64_ALL_ONES - step)
                    break;
            }
        }
    }
    if (patterns.isEmpty())
        return;
    // Each address is recorded as its own Coverage.Exclude call, so the history names exactly what
    // was excluded.
    for (const QString& pattern : patterns)
        m_filterHistory.append(FormatCommandCallWith(CommandId::CoverageExclude, {pattern}));
    // Sorting is off while the batch goes in, so the view does not reorder in the middle of it.
    // The earlier state is put back rather than simply switched on, because the user may have had
    // sorting off.
    const bool sorting = IsSortingEnabled();
    SetSortingEnabled(false);
    m_model->AddFilters(patterns, false, CP_FILTER_COVERAGE);
    SetSortingEnabled(sorting);
    ReapplySort();
    UpdateActions();
    QString call = FormatCommandCall(CommandId::CoverageExcludeNOPs);
    // The formatted call can end in a semicolon, which would otherwise stand in front of the colon
    // of the log line.
    if (call.endsWith(QLatin1Char(';')))
        call.chop(1);
    WriteLogInfo(call + QStringLiteral(": filtered ") + QString::number(patterns.size())
                 + QStringLiteral(" NOP instructions from the code coverage statistic"));
}

void CCodeProfileWindow::OnActionRemoveAllFiltersTriggered()
{
    // Clears both the load and the coverage filters, and the history with them, since its commands
    // no longer describe anything in force.
    m_model->RemoveAllFilters();
    m_filterHistory.clear();
    BackupState(0);
    ReapplySort();
    UpdateActions();
}

// ---------------------------------------------------------------- exports

bool CCodeProfileWindow::CheckExportPath(int commandId, QString* path)
{
    // Fills path with macros expanded and the result normalized, and sets the command's error on
    // failure, so callers just return. A file that already exists passes without a write test; if
    // it cannot be written, the export reports that later.
    const QStringList arguments = GetCommandArguments(commandId);
    *path = arguments.isEmpty() ? QString() : QDir::cleanPath(CFileFinder::ExpandPathMacros(arguments.front()));
    if (path->isEmpty() || (!QFileInfo::exists(*path) && !CanCreateFile(*path))) {
        SetCommandError(commandId, DiagnosticText(35), QString());
        return false;
    }
    return true;
}

namespace {

// Splits a comma-separated argument into names; a missing argument gives an empty list.
QStringList ExportItems(const QStringList& arguments, int index)
{
    if (arguments.size() <= index)
        return {};
    QStringList items = arguments.at(index).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& item : items)
        item = item.trimmed();
    // SkipEmptyParts drops only parts with no characters at all. "main, ,foo" splits into "main",
    // " " and "foo"; trimming makes the middle one empty, and this line removes it.
    items.removeAll(QString());
    return items;
}

// A missing or negative value means no options. Without the test, -1 would turn into a number with
// all 32 bits set and switch on every option.
U32 ExportOptions(const QStringList& arguments, int index)
{
    if (arguments.size() <= index)
        return 0;
    const I64 value = ParseValueText(arguments.at(index));
    return value < 0 ? 0 : U32(value);
}

} // namespace

void CCodeProfileWindow::OnActionExportTriggered()
{
    const int id = CommandId::ProfileExport;
    if (!CheckCommandArgumentCount(id, 2))
        return;
    QString path;
    if (!CheckExportPath(id, &path))
        return;
    const QStringList arguments = GetCommandArguments(id);
    // Fetched after the argument and path checks, so a bad call costs no fetch, and before the
    // dialog is built, so the report is written from fresh counts.
    FetchCountsForExport();
    CCodeProfileExportDialog dialog(this);
    // The dialog has a model of its own. It needs this window's filter sets, or the report would
    // count items that the window leaves out.
    dialog.GetDataModel()->SetFilterSets(m_model->FilterSet(CP_FILTER_LOAD), m_model->FilterSet(CP_FILTER_COVERAGE));
    if (dialog.ExportText(path, ExportOptions(arguments, 1), ExportItems(arguments, 2)))
        SetCommandResult(id, 0);
    else
        SetCommandError(id, QStringLiteral("Cannot write file"), path);
}

void CCodeProfileWindow::OnActionExportCSVTriggered()
{
    const int id = CommandId::ProfileExportCSV;
    if (!CheckCommandArgumentCount(id, 3))
        return;
    QString path;
    if (!CheckExportPath(id, &path))
        return;
    const QStringList arguments = GetCommandArguments(id);
    FetchCountsForExport();
    CCodeProfileExportDialog dialog(this);
    dialog.GetDataModel()->SetFilterSets(m_model->FilterSet(CP_FILTER_LOAD), m_model->FilterSet(CP_FILTER_COVERAGE));
    // 0 stands for functions, 1 for source lines and 2 for instructions, as in CP_EXPORT_VARIANTS.
    // The text export has no such argument, so options and items sit one place further along here.
    const int variant = int(ParseValueText(arguments.at(1)));
    if (dialog.ExportCSV(path, variant, ExportOptions(arguments, 2), ExportItems(arguments, 3)))
        SetCommandResult(id, 0);
    else
        SetCommandError(id, QStringLiteral("Cannot write file"), path);
}

void CCodeProfileWindow::OnActionExportDialogTriggered()
{
    // Counts and filters are prepared as for the two export commands, but scope, format and path
    // come from the user instead of command arguments.
    FetchCountsForExport();
    CCodeProfileExportDialog dialog(this);
    dialog.GetDataModel()->SetFilterSets(m_model->FilterSet(CP_FILTER_LOAD), m_model->FilterSet(CP_FILTER_COVERAGE));
    dialog.RunModal();
}

// ---------------------------------------------------------------- menus

void CCodeProfileWindow::UpdateActions()
{
    // May be called before BuildActions has run; the reset action stands for the whole set.
    if (!actionCPReset)
        return;
    const CCodeProfileNode& node = CurrentNode();
    const bool load = m_model->IsExcluded(node, CP_FILTER_LOAD);
    const bool coverage = m_model->IsExcluded(node, CP_FILTER_COVERAGE);
    // setChecked does not emit triggered, so bringing the marks in line with the model runs no
    // filter command.
    actionCPExcludeFromLoad->setChecked(load);
    actionCPExcludeFromCov->setChecked(coverage);
    // The entry offers to include only when the row is excluded from both statistics. A row
    // excluded from load alone still reads "Exclude". The doubled ampersand shows as a single one.
    if (!load || !coverage) {
        actionCPToggleFilters->setText(QStringLiteral("E&xclude from Load && Code Coverage"));
        actionCPToggleFilters->setIcon(GetIcon(QStringLiteral("funnel--minus.png")));
    } else {
        actionCPToggleFilters->setText(QStringLiteral("&Include in Load && Code Coverage"));
        actionCPToggleFilters->setIcon(GetIcon(QStringLiteral("funnel--plus.png")));
    }
    // Taken from the flags, not from the actions, so a preference changed elsewhere shows up here
    // as well.
    actionCPShowInDisassembly->setChecked(m_showInDisassembly);
    actionCPShowInSource->setChecked(m_showInSource);
    for (QAction* action : {actionProfileExport, actionProfileExportCSV, actionProfileExclude, actionCoverageExclude,
                            actionCoverageExcludeNOPs})
        action->setEnabled(true);
    // An exclusion in either set enables both include commands, even if the other set is empty.
    const bool anyExcluded = !m_model->FilterSet(CP_FILTER_LOAD).Excluded.isEmpty()
                          || !m_model->FilterSet(CP_FILTER_COVERAGE).Excluded.isEmpty();
    actionProfileInclude->setEnabled(anyExcluded);
    actionCoverageInclude->setEnabled(anyExcluded);
    CModelViewWindow::UpdateActions();
}

void CCodeProfileWindow::OnContextMenuRequested(QPoint pos)
{
    if (IsEmpty() || !GetView())
        return;
    // The position is in viewport coordinates, which is what indexAt expects and why the menu is
    // later mapped through the viewport.
    const QModelIndex item = MapToSource(GetView()->indexAt(pos));
    const CCodeProfileNode& node = m_model->NodeOf(item);
    // Brings captions and marks up to date before the menu shows them. They follow the current
    // row, while the choice of entries below follows the row under the pointer.
    UpdateActions();
    CPopupMenu menu(static_cast<QWidget*>(this));
    if (node.Kind == CP_NODE_FUNCTION || node.Kind == CP_NODE_LINE) {
        if (QAction* a = GetCommandAction(kCmdShowSource))
            menu.addAction(a);
    } else if (node.Kind == CP_NODE_FILE) {
        menu.addAction(actionCPFileOpen);
    }
    if (node.Kind == CP_NODE_FUNCTION || node.Kind == CP_NODE_LINE || node.Kind == CP_NODE_INSTRUCTION) {
        if (QAction* a = GetCommandAction(kCmdShowDisassembly))
            menu.addAction(a);
    }
    // The filter entries act on a single item, so they are left out for a click on empty space or
    // on a row that is not displayable.
    if (node.IsDisplayable()) {
        menu.addSeparator();
        menu.addActions({actionCPToggleFilters, actionCPExcludeFromCov, actionCPExcludeFromLoad});
    }
    menu.addSeparator();
    menu.addActions({actionCoverageExcludeNOPs, actionProfileExclude, actionProfileInclude, actionCPRemoveAllFilters,
                     actionCPShowFilters});
    menu.addSeparator();
    // These actions may be null, so each is tested before it is added.
    if (actionExpandAll)
        menu.addAction(actionExpandAll);
    if (actionCollapseAll)
        menu.addAction(actionCollapseAll);
    menu.addSeparator();
    menu.addAction(actionCPReset);
    menu.addSeparator();
    menu.addActions({actionCPShowInSource, actionCPShowInDisassembly, actionCPGroupBySrcFile, actionCPSortWithFilter,
                     actionCPParentRelativeLoad});
    // Offered only while filter bars are not disabled by the preference.
    if (actionToggleFilterBar && SysVarValue(SysVarAt(PREF_FILTER_BARS_DISABLED)) == 0)
        menu.addAction(actionToggleFilterBar);
    menu.addSeparator();
    menu.addAction(actionCPExport);
    if (!menu.isEmpty())
        menu.ExecMenu(GetView()->viewport()->mapToGlobal(pos));
}
