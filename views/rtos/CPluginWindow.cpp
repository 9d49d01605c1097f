/*
 * Keeps a set of named tables as two maps with the same keys, one for the tree views and one for
 * their models, and sends row, column and cell calls to the table whose name is in m_currentName.
 * A plug-in first makes or picks a table, then adds columns and rows, then sets the cells; a new
 * table becomes current but stays hidden until it is shown. Refresh starts the exchange by calling
 * the script or the library, which fills the tables through these same methods. Without a current
 * table, calls return -1, 0 or an empty value.
 */
#include "views/rtos/CPluginWindow.h"

#include "commands/ActionRegistry.h"
#include "foundation/ColorFontTables.h"
#include "foundation/TextHelpers.h"
#include "views/rtos/CPluginDataModel.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "ui/AppFonts.h"
#include "ui/CTableHeader.h"
#include "ui/CTreeView.h"
#include "views/rtos/RtosTableView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QThread>

namespace {

constexpr int kPluginColumnWidth = 110;
constexpr int kNarrowColumnWidth = 27;

// Without an application object this is false, so calls that come before start-up or after
// shutdown count as coming from a foreign thread.
bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

CPluginWindow::CPluginWindow(QWidget* parent, const QString& name, int)
    : CWindow(parent, name)
{
    // Hiding keeps the rows; a disconnect clears them; halts activate.
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, true);
    SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, true);
    // No table exists yet, so Repaint walks an empty map. In a constructor the virtual calls stop
    // at this class and do not reach a derived override.
    if (!IsActive()) {
        SetActive(true);
        Repaint();
    }
    CreateLayout();
}

// The maps hold plain pointers and delete nothing. The views are children of the splitter, and Qt
// deletes them with it.
CPluginWindow::~CPluginWindow()
{
    DisconnectIncoming();
    UnlinkWidgetActions(this);
}

void CPluginWindow::CreateLayout()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_timeOutNotice = new QLabel(central);
    m_timeOutNotice->setObjectName(QStringLiteral("pluginTimeOutNotice"));
    m_timeOutNotice->setWordWrap(true);
    m_timeOutNotice->setContentsMargins(6, 3, 6, 3);
    m_timeOutNotice->setHidden(true);
    layout->addWidget(m_timeOutNotice);
    m_splitter = new QSplitter(Qt::Vertical, central);
    layout->addWidget(m_splitter);
}

bool CPluginWindow::IsViewVisible(const QString& name)
{
    // isHidden tests the table's own flag, not whether it is on screen: a shown table inside a
    // hidden window still counts as visible here.
    CTreeView* view = m_views.value(name, nullptr);
    return view && !view->isHidden();
}

int CPluginWindow::GetUpdateArgument()
{
    return m_updateArgument;
}

void CPluginWindow::SetUpdateArgument(int argument)
{
    m_updateArgument = argument;
}

QPixmap CPluginWindow::GetCellIcon(int row, int column, CPluginDataModel* model)
{
    // A null model stands for the current table's.
    if (!model)
        model = GetCurrentModel();
    if (!model) {
        static const QPixmap empty;
        return empty;
    }
    return model->GetIcon(row, column);
}

QString CPluginWindow::GetCellText(int row, int column)
{
    const CPluginDataModel* model = GetCurrentModel();
    return model ? model->GetText(row, column) : QString();
}

int CPluginWindow::FindColumn(const QString& header)
{
    const CPluginDataModel* model = GetCurrentModel();
    return model ? model->FindColumn(header) : -1;
}

U32 CPluginWindow::GetWindowId()
{
    // The hash follows the virtual GetName, which the RTOS window derives from the loaded plug-in.
    // The handle can therefore change with the plug-in and should be asked for again, not stored.
    return StringHash(GetName());
}

int CPluginWindow::GetColumnCount()
{
    const CPluginDataModel* model = GetCurrentModel();
    return model ? model->columnCount() : 0;
}

int CPluginWindow::GetRowCount()
{
    const CPluginDataModel* model = GetCurrentModel();
    return model ? model->rowCount() : 0;
}

int CPluginWindow::GetViewCount()
{
    return int(m_views.size());
}

QStringList CPluginWindow::GetVisibleViews()
{
    QStringList names;
    // QMap iterates in key order, so the names come sorted, not in the order the tables were made.
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        if (!it.value()->isHidden())
            names << it.key();
    }
    return names;
}

CTreeView* CPluginWindow::GetView(const QString& name)
{
    return m_views.value(name, nullptr);
}

CTreeView* CPluginWindow::GetMainView()
{
    // The first key in sort order, not the first table made.
    return m_views.isEmpty() ? nullptr : m_views.first();
}

CTreeView* CPluginWindow::GetCurrentView()
{
    return m_views.value(m_currentName, nullptr);
}

// Returns 0 for a new table and -1 for a null argument or a name already in use. A known name
// still becomes current, but the view and model passed in are not taken over, so callers look the
// name up before they build a pair.
int CPluginWindow::AddView(const QString& name, CTreeView* view, CPluginDataModel* model)
{
    if (!view || !model)
        return -1;
    if (m_views.contains(name)) {
        SetCurrentView(name);
        return -1;
    }
    // Both maps must gain and lose a name together: Repaint walks the models and asks for the view
    // by the same key.
    m_views.insert(name, view);
    m_models.insert(name, model);
    view->setModel(model);
    // The RTOS window's menu reads table names back from the splitter's children through this
    // object name.
    view->setObjectName(name);
    view->setIndentation(0);
    view->setAutoScroll(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Must come before the splitter takes the view: QSplitter shows an added child of a visible
    // splitter unless it was explicitly hidden.
    view->hide();
    view->header()->setObjectName(name);
    // The plug-in decides the columns: no remembered layout applies.
    view->header()->setSectionsMovable(false);
    // Brings the table's key presses to eventFilter, which turns Return and Enter into an
    // activation.
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, &CPluginWindow::OnItemDoubleClicked);
    connect(view, &QWidget::customContextMenuRequested, this, &CPluginWindow::OnContextMenuRequested);
    if (m_splitter) {
        m_splitter->addWidget(view);
        // Keeps a dragged splitter handle from shrinking the table to nothing.
        m_splitter->setCollapsible(m_splitter->indexOf(view), false);
    }
    // Set directly, so the focus proxy stays where it is; SetCurrentView would move it.
    m_currentName = name;
    return 0;
}

int CPluginWindow::CreateView(const QString& name)
{
    if (!m_splitter)
        return -1;
    // Checked here as well as in AddView, so that no view and model are built for a name that is
    // taken.
    if (m_views.contains(name)) {
        SetCurrentView(name);
        return -1;
    }
    auto* view = new RtosTableView(m_splitter, true);
    auto* model = new CPluginDataModel(view);
    return AddView(name, view, model);
}

int CPluginWindow::AddRow()
{
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->AddRow() : -1;
}

int CPluginWindow::AddColumn(const QString& header)
{
    CPluginDataModel* model = GetCurrentModel();
    if (!model)
        return -1;
    const int result = model->AddColumn(header);
    if (CTreeView* view = GetCurrentView()) {
        // Every column goes back to 110 pixels, not just the new one. After SetColumnWidth(0,
        // 200), another AddColumn leaves column 0 at 110 again, so widths belong after the last
        // column.
        for (int c = 0; c < model->columnCount(); ++c)
            view->header()->resizeSection(c, kPluginColumnWidth);
    }
    return result;
}

// Matches the command without regard to case, ignores unknown names and drops the result codes.
// Arguments that do not convert to a number count as 0. The targets are virtual, so AddColumn
// reaches the RTOS window's override, which can make the first table.
void CPluginWindow::InvokePluginWindowMethod(const QString& name, const QVariant& a1, const QVariant& a2,
                                             const QVariant& a3)
{
    // The call is dropped, not queued for later, because the methods below touch widgets.
    if (!OnUserInterfaceThread())
        return;
    const auto is = [&name](const char* command) { return name.compare(QLatin1String(command), Qt::CaseInsensitive) == 0; };
    if (is("SetValue"))
        SetValue(a1.toInt(), a2.toInt(), a3.toString());
    else if (is("SetIcon"))
        SetIcon(a1.toInt(), a2.toInt(), a3.toString());
    else if (is("AddColumn"))
        AddColumn(a1.toString());
    else if (is("RemoveColumn"))
        RemoveColumn(a1.toInt());
    else if (is("SetColumnWidth"))
        SetColumnWidth(a1.toInt(), a2.toInt());
    else if (is("SetSelectedRow"))
        SetSelectedRow(a1.toInt());
    else if (is("AddRow"))
        AddRow();
    else if (is("RemoveRow"))
        RemoveRow(a1.toInt());
}

void CPluginWindow::RemoveAllViews()
{
    for (CTreeView* view : std::as_const(m_views)) {
        // Detached from the splitter before deletion, so the splitter lets go of the view first.
        view->hide();
        view->setParent(nullptr);
        delete view;
    }
    // m_currentName keeps its old value. It finds nothing now, so table calls return their
    // no-table results until a table is added or picked.
    m_views.clear();
    m_models.clear();
}

int CPluginWindow::RemoveAllColumns()
{
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->RemoveAllColumns() : -1;
}

int CPluginWindow::RemoveColumn(int column)
{
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->RemoveColumn(column) : -1;
}

int CPluginWindow::RemoveRow(int row)
{
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->RemoveRow(row) : -1;
}

void CPluginWindow::ShowView(const QString& name, bool show)
{
    if (CTreeView* view = m_views.value(name, nullptr))
        view->setVisible(show);
}

void CPluginWindow::ShowViews(const QStringList& names)
{
    // Only shows tables: those not named keep their state, and unknown names are skipped.
    for (const QString& name : names)
        ShowView(name, true);
}

void CPluginWindow::SetCurrentView(const QString& name)
{
    // Stored without a check. An unknown name leaves no current table and clears the focus proxy.
    m_currentName = name;
    setFocusProxy(m_views.value(name, nullptr));
}

int CPluginWindow::SetValue(int row, int column, const QString& text)
{
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->SetValue(row, column, text) : -1;
}

int CPluginWindow::SetIcon(int row, int column, const QString& fileName)
{
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->SetIcon(row, column, fileName) : -1;
}

void CPluginWindow::SetSelectedRow(int row)
{
    CTreeView* view = GetCurrentView();
    if (view && view->model())
        view->setCurrentIndex(view->model()->index(row, 0));
}

int CPluginWindow::SetColumnWidth(int column, int width)
{
    CTreeView* view = GetCurrentView();
    if (!view)
        return -1;
    view->header()->resizeSection(column, width);
    // Tells only that there is a current table, not that the column exists.
    return 0;
}

void CPluginWindow::SetSortByNumber(const QString& header, bool on)
{
    CPluginDataModel* model = GetCurrentModel();
    // The header is looked up now, so its column must have been added before this call.
    if (model)
        model->SetColumnSortByNumber(FindColumn(header), on);
}

void CPluginWindow::Refresh(bool force)
{
    // A hidden window is left as it is unless forced; OnVisibilityChanged catches up when it is
    // shown.
    if (!force && !IsVisible())
        return;
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    // A loaded script takes precedence over a library. The update argument goes to the library
    // only; the script's update function gets no arguments.
    if (scripts->GetContext(CJavaScriptManager::RTOS_SCRIPT)) {
        scripts->CallFunction(CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_UPDATE, {}, nullptr);
        // The rows may be half filled: say so until an update ends in time.
        const QString timeOut = scripts->LastTimeOutText();
        m_timeOutNotice->setText(timeOut);
        m_timeOutNotice->setHidden(timeOut.isEmpty());
    } else {
        OsPluginOnUpdate(unsigned(GetUpdateArgument()));
    }
}

void CPluginWindow::WidenNarrowColumns()
{
    for (CTreeView* view : std::as_const(m_views)) {
        QHeaderView* header = view->header();
        for (int c = 0; c < header->count(); ++c) {
            // The limit is inclusive: a section of 27 pixels becomes 110, one of 28 stays.
            if (header->sectionSize(c) <= kNarrowColumnWidth)
                header->resizeSection(c, kPluginColumnWidth);
        }
    }
}

void CPluginWindow::Clear()
{
    // Covers hidden tables and those that are not current too.
    for (CPluginDataModel* model : std::as_const(m_models))
        model->ClearRows();
    emit ContentChanged();
}

void CPluginWindow::Repaint()
{
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        if (IsViewVisible(it.key()))
            it.value()->Repaint();
    }
}

void CPluginWindow::SetFont(int id, QFont& font)
{
    // The taller of the two fonts sets the row height: line heights of 16 and 14 give 16 + 3 = 19.
    // It has to be known before the Repaint at the end.
    if (id == FONT_ITEM_VALUE || id == FONT_ITEM_NAME)
        PluginRowHeight = std::max(GetLineHeight(FONT_ITEM_VALUE), GetLineHeight(FONT_ITEM_NAME)) + 3;
    if (id == FONT_TABLE_HEADER) {
        for (CTreeView* view : std::as_const(m_views)) {
            view->header()->setFont(GetApplicationFont(FONT_TABLE_HEADER));
            view->header()->setFixedHeight(GetLineHeight(FONT_TABLE_HEADER) + 7);
        }
    }
    CWindow::SetFont(id, font);
    Repaint();
}

void CPluginWindow::ShowContextMenu(QPoint pos)
{
    const QPoint global = mapToGlobal(pos);
    // A click on a scroll bar is left to the scroll bar and opens no table menu.
    if (qobject_cast<QScrollBar*>(QApplication::widgetAt(global)))
        return;
    OnContextMenuRequested(pos);
}

QList<int> CPluginWindow::GetUserSettings()
{
    return CWindow::GetUserSettings() << USER_SETTING_SHOWING;
}

int CPluginWindow::GetUserSetting(const QString& name)
{
    return name == QLatin1String("Showing") ? USER_SETTING_SHOWING : CWindow::GetUserSetting(name);
}

QString CPluginWindow::GetUserSettingName(int id)
{
    return id == USER_SETTING_SHOWING ? QStringLiteral("Showing") : CWindow::GetUserSettingName(id);
}

QString CPluginWindow::GetUserSettingValueStr(int id)
{
    // Two shown tables, Queues and Task List, are saved as one quoted text, Queues;Task List.
    // SetUserSetting splits at the same semicolon.
    if (id == USER_SETTING_SHOWING)
        return QuoteString(GetVisibleViews().join(QLatin1Char(';')));
    return CWindow::GetUserSettingValueStr(id);
}

bool CPluginWindow::SetUserSetting(const QString& name, const QString& text)
{
    if (GetUserSetting(name) != USER_SETTING_SHOWING)
        return CWindow::SetUserSetting(name, text);
    // Tables that do not exist at this moment are skipped, and the setting still counts as
    // handled.
    ShowViews(UnquoteString(text).split(QLatin1Char(';')));
    return true;
}

void CPluginWindow::OnDebugSnapshotLoaded()
{
    Refresh(false);
}

void CPluginWindow::OnVisibilityChanged(bool visible)
{
    if (visible) {
        // Done before the refresh, so columns that shrank while the window was hidden are readable
        // again.
        WidenNarrowColumns();
        Refresh(false);
    }
    CWindow::OnVisibilityChanged(visible);
}

void CPluginWindow::OnContextMenuRequested(QPoint) {}

void CPluginWindow::OnItemDoubleClicked(const QModelIndex& index)
{
    // sender() is the view that was double-clicked; it is valid only while a signal is being
    // delivered, so this slot should not be called directly.
    OnItemActivated(sender(), index);
}

void CPluginWindow::OnItemActivated(QObject*, const QModelIndex&) {}

void CPluginWindow::OnKeyPressed(QObject* source, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    // Return and the keypad's Enter act like a double click on the current row. The index is
    // invalid if the table has no current row, which overrides of OnItemActivated must expect.
    if (auto* view = qobject_cast<QAbstractItemView*>(source))
        OnItemActivated(source, view->currentIndex());
}

bool CPluginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<CTreeView*>(watched)) {
        OnKeyPressed(watched, static_cast<QKeyEvent*>(event));
        // False lets the view handle the key as well, so its own keyboard navigation keeps
        // working.
        return false;
    }
    return CWindow::eventFilter(watched, event);
}
