/*
 * Shows the source file model in a tree and turns clicks, key presses and menu choices into
 * commands. Init refills the model and then announces the new content, while UpdateFileList just
 * retries the missing files. The row order in the view can differ from the model's, so a current
 * index goes through MapToSource before its row number is used. UpdateActions gives the commands
 * their path arguments, and the context menu picks its entries by those arguments, so it must run
 * first.
 */
#include "views/source/CSourceFilesWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/CSortFilter.h"
#include "ui/CTreeView.h"
#include "ui/ConnectAction.h"
#include "ui/WidgetHelpers.h"

#include <QAction>
#include <QPointer>

namespace {
// QPointer turns null when the window is destroyed, so Instance then builds a new one and
// ExistingInstance returns null.
QPointer<CSourceFilesWindow> g_sourceFilesWindow;
} // namespace

CSourceFilesWindow* CSourceFilesWindow::Instance(QWidget* parent)
{
    if (!g_sourceFilesWindow)
        g_sourceFilesWindow = new CSourceFilesWindow(parent);
    return g_sourceFilesWindow;
}

CSourceFilesWindow* CSourceFilesWindow::ExistingInstance()
{
    return g_sourceFilesWindow;
}

CSourceFilesWindow::CSourceFilesWindow(QWidget* parent)
    : CModelViewWindow(parent, QStringLiteral("Source Files"))
{
    // Replaces an empty name or the base class's general one; a more specific name is kept.
    if (objectName().isEmpty() || objectName() == QStringLiteral("ModelViewWindow"))
        setObjectName(QStringLiteral("SourceFilesWindow"));
    resize(220, 245);
    // Equal minimum and maximum widths fix the width at 220, while 16777215 is Qt's own upper
    // limit and leaves the height free.
    setMinimumSize(220, 0);
    setMaximumSize(220, 16777215);
    setWindowTitle(QStringLiteral("SourceFilesWindow"));

    actionSrcFilesOpen = MakeWindowAction(this, "actionSrcFilesOpen", QStringLiteral("&Show Source"),
                                          QStringLiteral("Show In Source Viewer"), QStringLiteral("Return"), false);
    actionSrcFilesOpen->setIconText(QStringLiteral("Open File"));
    actionSrcFilesOpen->setIcon(GetIcon(QStringLiteral("document-attribute-c.png")));
    // Return opens a file only while the focus is in this window or one of its children, so other
    // windows keep the key.
    actionSrcFilesOpen->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    setWindowIcon(actionSrcFilesOpen->icon());
    LinkWidgetActions(this);

    m_model = new CSourceFilesDataModel(this);
    auto* tree = new CTreeView(this, true);
    tree->setObjectName(QStringLiteral("treeView"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setRootIsDecorated(false);
    SetView(tree, true);
    if (centralWidget() == nullptr)
        setCentralWidget(tree);
    SetDataModel(m_model, nullptr);
    setContextMenuPolicy(Qt::CustomContextMenu);
    addAction(actionSrcFilesOpen);
    SetColumnFlags(CSourceFilesDataModel::COL_FILE, COLUMN_TEXT);
    SetColumnFlags(CSourceFilesDataModel::COL_STATUS, COLUMN_TEXT);
    SetColumnFlags(CSourceFilesDataModel::COL_PATH, COLUMN_TEXT);
    SetColumnFlags(CSourceFilesDataModel::COL_INSTS, COLUMN_DEC);
    SetColumnFlags(CSourceFilesDataModel::COL_SIZE, COLUMN_DEC);
    // With both flags off the rows stay when the window is hidden or the device disconnects;
    // OnDeviceDisconnectDone drops just the cached values.
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_FILTER_BAR_SHOWN, true);
    CSourceFilesWindow::ConnectSignals();
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    m_model->Clear();
}

// The model is a child object, so Qt deletes it in the base destructor, after this class's part of
// the window is gone.
CSourceFilesWindow::~CSourceFilesWindow()
{
    // The model reads this window's settings: it answers alone from now on.
    if (m_model)
        m_model->Detach();
}

void CSourceFilesWindow::ConnectSignals()
{
    if (!actionSrcFilesOpen)
        return;
    ConnectAction(this, actionSrcFilesOpen, this, &CSourceFilesWindow::OnActionOpenTriggered);
}

// Gives the stored paths, not the cleaned ones the list shows, in model order and not in the
// view's.
QStringList CSourceFilesWindow::GetFilePaths() const
{
    QStringList paths;
    for (const CSrcFile& file : m_model->GetItems())
        paths.append(file.path);
    return paths;
}

QString CSourceFilesWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("No source files");
}

// The signal comes after the fill, so a listener that reads the model finds the new rows.
void CSourceFilesWindow::Init()
{
    m_model->Init();
    emit ContentChanged();
}

void CSourceFilesWindow::UpdateFileList()
{
    m_model->Update();
}

bool CSourceFilesWindow::IsFlat()
{
    return true;
}

const CSrcFile& CSourceFilesWindow::CurrentRecord()
{
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    return current.isValid() ? m_model->GetItem(current.row()) : CSrcFile::Default();
}

// The path is quoted so that one with spaces, such as "my file.c", stays a single argument.
void CSourceFilesWindow::OnActionOpenTriggered()
{
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    if (!current.isValid())
        return;
    ExecuteCommand(COMMAND_FILE_OPEN, QuoteString(m_model->GetItem(current.row()).path));
}

void CSourceFilesWindow::OnItemClicked(const QModelIndex&)
{
    UpdateActions();
}

// Path cells are left out because activating one is meant to edit it; the other columns open the
// file.
void CSourceFilesWindow::OnItemActivated(const QModelIndex& sourceIndex)
{
    if (sourceIndex.isValid() && !(m_model->flags(sourceIndex) & Qt::ItemIsEditable))
        OnActionOpenTriggered();
}

// The three commands are reset first, or one that does not apply to the new row would keep the
// path of the last. An existing file then arms all three, a missing one just the locate command.
void CSourceFilesWindow::UpdateActions()
{
    const CSrcFile& file = CurrentRecord();
    ResetCommandAction(COMMAND_SRC_FILES_OPEN);
    ResetCommandAction(COMMAND_FILE_LOCATE);
    ResetCommandAction(COMMAND_FILE_SELECT_IN_EXPLORER);
    if (!file.path.isEmpty()) {
        if (file.exists) {
            FormatCommandEcho(COMMAND_FILE_SELECT_IN_EXPLORER, file.path);
            FormatCommandEcho(COMMAND_SRC_FILES_OPEN, file.path);
        }
        FormatCommandEcho(COMMAND_FILE_LOCATE, file.path);
    }
    CModelViewWindow::UpdateActions();
}

// An open command with an argument means the file exists, so the menu offers open and select;
// otherwise it offers locate.
void CSourceFilesWindow::OnContextMenuRequested(QPoint pos)
{
    UpdateActions();
    CPopupMenu menu(static_cast<QWidget*>(this));
    if (!GetSingleCommandArgument(COMMAND_SRC_FILES_OPEN).isEmpty()) {
        menu.addAction(actionSrcFilesOpen);
        if (QAction* a = GetCommandAction(COMMAND_FILE_SELECT_IN_EXPLORER))
            menu.addAction(a);
    } else if (QAction* a = GetCommandAction(COMMAND_FILE_LOCATE)) {
        menu.addAction(a);
    }
    if (SysVarValue(SysVarAt(PREF_FILTER_BARS_DISABLED)) == 0) {
        // The separator is added only when entries stand above it.
        if (!menu.isEmpty())
            AddMenuSeparator(&menu, QString());
        menu.addAction(actionToggleFilterBar);
    }
    // For a scroll area Qt reports the menu position in viewport coordinates, so mapping from the
    // tree itself would be off by its header and frame.
    QWidget* origin = GetView() ? static_cast<QWidget*>(GetView()->viewport()) : this;
    menu.ExecMenu(origin->mapToGlobal(pos));
}

void CSourceFilesWindow::OnDeviceDisconnectDone()
{
    // Dropped before the repaint, which would otherwise draw from the old cached values.
    m_model->ClearValueCache();
    Repaint();
    UpdateActions();
}
