/*
 * Shows the call graph as a lazily filled tree in a single window. A place in the tree is
 * described by a path, the function rows from the top level down to a node, and not by a node
 * pointer, so it can be looked up again after the graph is rebuilt. BackupState collects the paths
 * of expanded nodes, a rebuild follows, and RestoreState opens them again. The search for a
 * function and the maximum stack action produce the same kind of path and also end in ExpandPath.
 */
#include "views/trace/callgraph/CCallGraphWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/SourceLocation.h"
#include "target/CallGraphHooks.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/CTreeView.h"
#include "ui/WidgetHelpers.h"

#include <QAction>
#include <QApplication>
#include <QPointer>

#include <functional>

namespace {

// Becomes null by itself when the window is destroyed, so Instance then creates a new window
// instead of returning a dangling pointer.
QPointer<CCallGraphWindow> g_callGraphWindow;
// Held outside the window, so the saved paths outlive it.
QList<QList<U32>> g_savedPaths;
// The grouping value the last preference change was applied with. It starts at 1, matching the
// action that the constructor checks.
I64 g_appliedGroupByRoots = 1;

// The walk starts with the invisible root at level 0, so top-level functions are level 1 and the
// deepest saved node is at level 32.
constexpr int kMaxSavedLevel = 33;

// Climbs the parent links and prepends each row, so a node C under B under A gives A, B, C. A null
// node gives an empty path.
QList<U32> PathOf(const CallGraphNode* node)
{
    QList<U32> path;
    for (const CallGraphNode* n = node; n; n = n->parent)
        path.prepend(CallGraphFunctionRow(*n));
    return path;
}

// Shows the wait cursor for the lifetime of a scope. Override cursors form a stack in Qt, so each
// set needs exactly one restore; m_on remembers whether this object made one, and copying is
// disabled because a copy would restore twice. Without a widget application it does nothing.
class CallGraphWaitCursor {
public:
    CallGraphWaitCursor()
        : m_on(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CallGraphWaitCursor()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
    }
    CallGraphWaitCursor(const CallGraphWaitCursor&) = delete;
    CallGraphWaitCursor& operator=(const CallGraphWaitCursor&) = delete;

private:
    bool m_on;
};

} // namespace

// Resolves the name step by step to an address, a function symbol and a call graph row, then
// searches downwards from the top-level functions for that row. A failure at any step gives an
// empty path.
QList<U32> CallGraphFindPathTo(const QString& functionName)
{
    const CSymbol symbol = CExpression::EvaluateText(functionName, ExpressionContext::Current());
    U64 address = symbol.GetAddress();
    if (address == ~U64(0))
        return {};
    // The evaluated address is converted back to the program file's own addressing before it is
    // looked up among that file's symbols.
    address = ELF_UnrelocateAddr(address, 0);
    const I64 symbolIndex = ELF_FindFuncSymIndex(ELF_GetDebugProgramFile(), address, false);
    if (symbolIndex < 0)
        return {};
    const U32 target = ELF_CallGraphRowOfSym(U32(symbolIndex));
    if (target == ELF_CG_UNKNOWN)
        return {};
    for (const auto& top : CallGraphTopLevel()) {
        U32 path[ELF_CG_MAX_PATH] = {};
        U64 visits = 0;
        const int n = ELF_CallGraphFindPath(CallGraphFunctionRow(*top), target, 0, &visits, ELF_CG_MAX_PATH, path);
        // The first top-level function that reaches the target wins, so a function reachable from
        // several of them is shown under the earliest.
        if (n > 0) {
            QList<U32> out;
            for (int i = 0; i < n; ++i)
                out.append(path[i]);
            return out;
        }
    }
    return {};
}

// Joins the way down to the node with the rows fetched for the node's own function. For B under A
// with the rows B, C, D the result is A, B, C, D.
QList<U32> CallGraphMaxStackPath(const CallGraphNode* node)
{
    if (!node)
        return {};
    // Starts at the parent because the fetched rows are expected to begin with the node itself,
    // which would otherwise appear twice.
    QList<U32> path = PathOf(node->parent);
    U32 rows[ELF_CG_MAX_PATH] = {};
    const int n = ELF_CallGraphGetRow(CallGraphFunctionRow(*node), rows);
    for (int i = 0; i < n; ++i)
        path.append(rows[i]);
    // Without any rows the path still has to end at the node, so its own row is added here.
    if (n == 0)
        path.append(CallGraphFunctionRow(*node));
    return path;
}

// The parent matters only for the call that creates the window; later calls return the existing
// one and ignore it.
CCallGraphWindow* CCallGraphWindow::Instance(QWidget* parent)
{
    if (!g_callGraphWindow)
        g_callGraphWindow = new CCallGraphWindow(parent);
    return g_callGraphWindow;
}

// Null when the window has not been created or is already destroyed.
CCallGraphWindow* CCallGraphWindow::ExistingInstance()
{
    return g_callGraphWindow;
}

CCallGraphWindow::CCallGraphWindow(QWidget* parent)
    : CModelViewWindow(parent, QStringLiteral("Call Graph"))
{
    setObjectName(QStringLiteral("CallGraphWindow"));
    m_model = new CCallGraphDataModel(this);
    auto* tree = new CTreeView(this, true);
    tree->setObjectName(QStringLiteral("treeView"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    SetView(tree, true);
    if (centralWidget() == nullptr)
        setCentralWidget(tree);
    SetDataModel(m_model, nullptr);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_FILTER_BAR_SHOWN, true);
    setWindowTitle(QStringLiteral("Call Graph Window"));
    resize(220, 294);
    setWindowIcon(GetIcon(QStringLiteral("document-node.png")));
    struct Spec {
        QAction** slot;
        const char* name;
        const char* text;
        const char* tip;
        const char* icon;
        bool checkable;
    };
    // Each entry carries the address of the member that receives its action, so the loop below
    // both creates the actions and fills in the members. Anything that uses those members has to
    // come after the loop.
    const Spec specs[] = {
        {&actionCallGraphShowCallSite, "actionCallGraphShowCallSite", "Show &Call Site", "",
         "document-attribute-c.png", false},
        {&actionCallGraphShowImpl, "actionCallGraphShowImpl", "Show &Implementation", "Show Implementation",
         "document-attribute-c.png", false},
        {&actionCallGraphGroupCallees, "actionCallGraphGroupCallees", "&Group Callees", "Group Callees", nullptr,
         true},
        {&actionCallGraphShowMaxPath, "actionCallGraphShowMaxPath", "&Show path with max stack usage",
         "Show path with max stack usage", nullptr, false},
        {&actionCallGraphGroupByRootFuncs, "actionCallGraphGroupByRootFuncs", "Group By &Root Functions",
         "Show only root function on top level", nullptr, true},
    };
    for (const Spec& s : specs) {
        QAction* action = MakeWindowAction(this, s.name, QLatin1String(s.text), QLatin1String(s.tip), QString(),
                                           s.checkable);
        if (s.icon)
            action->setIcon(GetIcon(QLatin1String(s.icon)));
        *s.slot = action;
        addAction(action);
    }
    // The check marks are set before the signals are connected. The handlers also listen to
    // triggered, which setChecked does not emit, so setting the initial state starts no rebuild.
    actionCallGraphGroupCallees->setChecked(true);
    actionCallGraphGroupByRootFuncs->setChecked(true);
    LinkWidgetActions(this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    for (int column = 1; column <= 5; ++column)
        SetColumnFlags(column, COLUMN_DEC);
    SetColumnFlags(CCallGraphDataModel::COL_CALL_SITE_PC, COLUMN_HEX);
    SetColumnVisible(CCallGraphDataModel::COL_CALL_SITE_PC, false, false);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    CCallGraphWindow::ConnectSignals();
    m_model->Clear();
    CModelViewWindow::Clear();
}

CCallGraphWindow::~CCallGraphWindow()
{
    DisconnectIncoming();
}

void CCallGraphWindow::ConnectSignals()
{
    connect(actionCallGraphShowCallSite, &QAction::triggered, this, &CCallGraphWindow::OnActionShowCallSiteTriggered);
    connect(actionCallGraphShowImpl, &QAction::triggered, this, &CCallGraphWindow::OnActionShowImplementationTriggered);
    connect(actionCallGraphGroupCallees, &QAction::triggered, this, &CCallGraphWindow::OnActionGroupCalleesTriggered);
    connect(actionCallGraphShowMaxPath, &QAction::triggered, this,
            &CCallGraphWindow::OnActionShowStackUsagePathTriggered);
    connect(actionCallGraphGroupByRootFuncs, &QAction::triggered, this, &CCallGraphWindow::OnActionViewModeTriggered);
}

// Rebuilds the graph from the debugged program and then refills the model from it, in that order.
// A window that is not open skips the work.
void CCallGraphWindow::Init()
{
    if (!IsOpen())
        return;
    // Lives until the function returns, so the wait cursor also covers the handlers of
    // ContentChanged that run directly.
    CallGraphWaitCursor cursor;
    CallGraphBuildForCore(ELF_GetDebugProgramFile());
    CallGraphRebuild(m_model);
    emit ContentChanged();
}

void CCallGraphWindow::Clear()
{
    m_model->Clear();
    CModelViewWindow::Clear();
}

QString CCallGraphWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("no symbols");
}

// Judged by the graph's top-level list and not by the rows the view currently shows, which a
// filter may reduce.
bool CCallGraphWindow::IsEmpty()
{
    return CallGraphTopLevel().empty();
}

const QList<QList<U32>>& CCallGraphWindow::SavedPaths() const
{
    return g_savedPaths;
}

// With an empty graph it returns before clearing, so the paths saved earlier survive a phase
// without a program and can still be restored later.
void CCallGraphWindow::BackupState(int id)
{
    if (IsEmpty())
        return;
    g_savedPaths.clear();
    CTreeView* view = GetView();
    // Visits expanded nodes only and appends a node after its children. With A and its child B
    // both expanded, the list holds A, B first and then A. A node that is expanded below a
    // collapsed one is not reached and so not saved.
    std::function<void(const QModelIndex&, int)> visit = [&](const QModelIndex& index, int level) {
        if (level >= kMaxSavedLevel)
            return;
        const int rows = m_model->rowCount(index);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = m_model->index(r, 0, index);
            // The walk uses model indexes while the view knows only the indexes of the filter in
            // front of it, hence the mapping.
            if (view && view->isExpanded(MapFromSource(child)))
                visit(child, level + 1);
        }
        // The starting index is the invisible root, which has no node and therefore no path.
        if (index.isValid()) {
            const QList<U32> path = PathOf(CCallGraphDataModel::NodeOf(index));
            if (!path.isEmpty())
                g_savedPaths.append(path);
        }
    };
    visit(QModelIndex(), 0);
    CModelViewWindow::BackupState(id);
}

void CCallGraphWindow::RestoreState(int id, U32 flags)
{
    // Expands without selecting, so replaying many paths does not move the current item each time.
    for (const QList<U32>& path : g_savedPaths)
        ExpandPath(path, false);
    CModelViewWindow::RestoreState(id, flags | 2);
}

void CCallGraphWindow::SetPreference(int id, I64 value)
{
    // Both values are reduced to on or off before comparing: a change from 1 to 0 rebuilds, one
    // from 1 to 2 does not.
    if (id == PREF_CG_GROUP_BY_ROOT_FUNCS && (value != 0) != (g_appliedGroupByRoots != 0)) {
        Init();
        g_appliedGroupByRoots = value;
    }
    CModelViewWindow::SetPreference(id, value);
}

void CCallGraphWindow::OnPluginLoaded(QString, int type)
{
    if (type == 0)
        Init();
}

void CCallGraphWindow::OnPluginReconfigured(QString, int type)
{
    if (type != 0)
        return;
    // The paths must be taken while the old tree still exists, because they are read from the
    // items expanded in the view. After Init there would be nothing left to read them from.
    BackupState(0);
    Init();
    RestoreState(0, 0);
}

// The view's index belongs to the filter, so it is mapped to the model before the node is taken
// from it. Callers must expect null when there is no current item.
CallGraphNode* CCallGraphWindow::GetCurrentNode()
{
    return CCallGraphDataModel::NodeOf(MapToSource(GetCurrentIndex(0)));
}

void CCallGraphWindow::OnItemActivated(const QModelIndex&)
{
    OnActionShowImplementationTriggered();
}

// Keeps the tree built one level ahead of what is visible: when a node opens, its children exist
// already and their children are created here, so each child can show whether it can be expanded.
// A node without children needs neither step.
void CCallGraphWindow::OnItemExpanded(const QModelIndex& index)
{
    CallGraphNode* node = CCallGraphDataModel::NodeOf(MapToSource(index));
    if (node && !node->children.empty()) {
        // Stack use is computed from the top-level function above the node, not from the node
        // itself, so the climb comes first.
        const CallGraphNode* top = node;
        while (top->parent)
            top = top->parent;
        ELF_CallGraphComputeStack(CallGraphFunctionRow(*top));
        m_model->BuildGrandchildren(node);
    }
    CModelViewWindow::OnItemExpanded(index);
}

void CCallGraphWindow::ExpandPath(const QList<U32>& path, bool select)
{
    // Rows the preparation builds under unexpanded items reach the view
    // through a layout change; no node moves.
    emit m_model->layoutAboutToBeChanged();
    // Has to run before the walk below, which finds each step among rows that already exist in the
    // model.
    CallGraphPreparePath(path);
    emit m_model->layoutChanged();
    CTreeView* view = GetView();
    if (!view)
        return;
    // An invalid index stands for the invisible root, so the first row of the path is looked up
    // among the top-level functions.
    QModelIndex current;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const int rows = m_model->rowCount(current);
        if (rows == 0)
            continue;
        QModelIndex match;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = m_model->index(r, 0, current);
            // Several siblings can stand for the same function; the first one is taken.
            if (CallGraphFunctionRow(*CCallGraphDataModel::NodeOf(child)) == path[i]) {
                match = child;
                break;
            }
        }
        // A row that is not found is skipped, and the next one is tried under the same parent. If
        // A, X, B is restored and X is gone, B is still found when it is now a direct child of A.
        if (!match.isValid())
            continue;
        const QModelIndex viewIndex = MapFromSource(match);
        bool allow = true;
        // Lets listeners refuse the expansion by clearing the flag. A refused item stays closed,
        // but the walk continues below it because matching goes by the model, not by what the view
        // shows.
        emit view->AboutToExpand(viewIndex, allow);
        if (allow)
            view->expand(viewIndex);
        // Only the last row of the path is selected. If that row has no match, the current item
        // stays as it was.
        if (i == path.size() - 1 && select) {
            view->setCurrentIndex(viewIndex);
            view->scrollTo(viewIndex, QAbstractItemView::PositionAtCenter);
        }
        current = match;
    }
}

// An unknown function gives an empty path, which expands and selects nothing.
void CCallGraphWindow::ShowCallGraph(const QString& functionName)
{
    CallGraphWaitCursor cursor;
    ExpandPath(CallGraphFindPathTo(functionName), true);
}

void CCallGraphWindow::OnActionShowCallSiteTriggered()
{
    const CallGraphNode* node = GetCurrentNode();
    if (!node)
        return;
    // Prefers the source line of the first call site and falls back to the disassembly at its
    // address. With neither, no command is run.
    if (!node->callSiteLocations.isEmpty() && node->callSiteLocations.front().IsValid())
        ExecuteCommand(CommandId::ShowSource, SrcLocToNumberText(node->callSiteLocations.front()));
    else if (!node->callSiteAddresses.isEmpty())
        ExecuteCommand(CommandId::ShowDisassembly, FormatHexValue(node->callSiteAddresses.front(), 0, true, false, false));
}

void CCallGraphWindow::OnActionShowImplementationTriggered()
{
    const CallGraphNode* node = GetCurrentNode();
    if (!node)
        return;
    // A function without a known source position is shown in the disassembly by name.
    if (node->entryLocation.IsValid())
        ExecuteCommand(CommandId::ShowSource, SrcLocToNumberText(node->entryLocation));
    else
        ExecuteCommand(CommandId::ShowDisassembly, node->name);
}

void CCallGraphWindow::OnActionShowStackUsagePathTriggered()
{
    // Without a current node the path is empty and the tree stays as it is.
    ExpandPath(CallGraphMaxStackPath(GetCurrentNode()), true);
}

void CCallGraphWindow::OnActionGroupCalleesTriggered()
{
    // Called other than through a signal there is no sender; the setting then stays unchanged and
    // the tree is merely rebuilt.
    if (auto* action = qobject_cast<QAction*>(sender()))
        SetCallGraphGroupCallees(action->isChecked());
    // The setting is changed before the rebuild that uses it, and the paths are saved before the
    // old rows go. The program's graph is not built again as in Init; only the tree is made anew
    // from it.
    BackupState(0);
    CallGraphRebuild(m_model);
    RestoreState(0, 0);
}

void CCallGraphWindow::OnActionViewModeTriggered()
{
    // Goes through the preference instead of rebuilding here: the rebuild is in SetPreference, and
    // UpdateActions takes the check mark from the stored preference.
    SetPreferenceAndRun(PREF_CG_GROUP_BY_ROOT_FUNCS, actionCallGraphGroupByRootFuncs->isChecked() ? 1 : 0, false,
                        true);
}

void CCallGraphWindow::UpdateActions()
{
    const CallGraphNode* node = GetCurrentNode();
    // An address is enough to enable the action, since the disassembly can be shown without a
    // source position.
    actionCallGraphShowCallSite->setEnabled(node && !node->callSiteAddresses.isEmpty());
    actionCallGraphShowCallSite->setVisible(true);
    actionCallGraphShowImpl->setEnabled(true);
    actionCallGraphShowImpl->setVisible(true);
    const QIcon good = GetIcon(QStringLiteral("document-attribute-c.png"));
    const QIcon none = GetIcon(QStringLiteral("document-block.png"));
    // The icon tells beforehand where the action leads: the source icon when the position is
    // valid, the block icon when it will open the disassembly.
    actionCallGraphShowImpl->setIcon(node && node->entryLocation.IsValid() ? good : none);
    const bool siteValid = node && !node->callSiteLocations.isEmpty() && node->callSiteLocations.front().IsValid();
    actionCallGraphShowCallSite->setIcon(siteValid ? good : none);
    actionCallGraphGroupByRootFuncs->setChecked(SysVarValue(SysVarAt(PREF_CG_GROUP_BY_ROOT_FUNCS)) == 1);
    CModelViewWindow::UpdateActions();
}

void CCallGraphWindow::OnContextMenuRequested(QPoint pos)
{
    CPopupMenu menu(static_cast<QWidget*>(this));
    // The enabled states and icons depend on the current node, so they are refreshed before the
    // menu is shown.
    UpdateActions();
    menu.addAction(actionCallGraphShowCallSite);
    menu.addAction(actionCallGraphShowImpl);
    menu.addSeparator();
    menu.addAction(actionCallGraphShowMaxPath);
    menu.addSeparator();
    menu.addAction(actionCallGraphGroupByRootFuncs);
    menu.addAction(actionCallGraphGroupCallees);
    if (!menu.isEmpty())
        menu.addSeparator();
    AddExpandActions(&menu);
    // The position comes in viewport coordinates, as Qt delivers it for scrolling views, so it is
    // the viewport that maps it to the screen.
    if (!menu.isEmpty() && GetView())
        menu.exec(GetView()->viewport()->mapToGlobal(pos));
}
