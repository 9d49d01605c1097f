/*
 * Shows the registers of the target as a filtered tree and keeps it in step with device and call
 * stack events. Rows live in registerModel, registerProxy filters them, and an index taken from
 * the view has to pass MapToSource before CRegistersDataModel::ItemOf can read it; the rows from
 * GetViewportRows go to ItemOf directly. The model in turn asks back through ModelView which rows
 * are on screen. The device handlers at the end drop cached values or hand arrivals to the model,
 * while a single-shot timer polls marked registers as long as the target runs.
 */
#include "views/memory/registers/CRegisterWindow.h"

#include "target/ActiveTask.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/NumberFormat.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"
#include "ui/CComboBox.h"
#include "ui/CPopupMenu.h"
#include "ui/CTableHeader.h"
#include "ui/CTreeView.h"
#include "ui/ConnectAction.h"
#include "ui/WidgetHelpers.h"
#include "ui/WindowDeviceState.h"
#include "views/memory/registers/CRegisterFilterDialog.h"
#include "views/memory/registers/CRegisterProxyModel.h"
#include "symbols/registers/CRegisterTree.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

namespace {

// Ids shared by FormatCommandEcho and GetCommandAction, so that UpdateActions fills in and shows
// the same commands that the context menu offers.
constexpr int kShowData = 155;
constexpr int kShowSource = 157;
constexpr int kShowDisassembly = 160;

// GetUserSettingValueStr and IsUserSettingSaveDisabled test these ids before they ask the base
// class, so they must differ from the ids used there.
enum : int { USER_SETTING_FILTERED_ITEMS = 11, USER_SETTING_REFRESH_RATE = 12 };

// Session-save preference bit of the register filter.
constexpr U32 kSaveFilteredItemsFlag = 32;

// The two tables run in parallel, and the index of the combo box selects from both. A new rate
// also needs the bound of 4 in GetRefreshRate and the switch in SetRefreshRate extended.
const int kRefreshRates[] = {0, 1, 2, 5};
const char* const kRefreshRateTexts[] = {" Off", " 1 Hz", " 2 Hz", " 5 Hz"};

// The windows stand in the order of their construction. The function-local static is created on
// first use, so the list exists whenever a window asks for it.
QList<CRegisterWindow*>& LiveRegisterWindows()
{
    static QList<CRegisterWindow*> windows;
    return windows;
}

QString HexArgument(U64 value)
{
    return QString::fromLatin1(FormatHexText(value, Core::GetAddressHexDigits(), true));
}

// Being disconnected counts like being halted: callers use this to ask whether the target is not
// running at the moment.
bool IsHaltedOrDisconnected()
{
    const WindowDeviceState state = ReadWindowDeviceState();
    return !state.connected || state.halted;
}

// 0 stands both for no device and for a device without the capability; UpdateAutoColumn treats the
// two alike.
U8 BackgroundAccessCapability()
{
    const CDevice* device = CDevice::Current();
    return device ? device->GetCapability(0) : 0;
}

} // namespace

// ---------------------------------------------------------------- Construction

CRegisterWindow::CRegisterWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("Registers"), flags)
{
    registerModel = new CRegistersDataModel(this);
    auto* tree = new CTreeView(this, false);
    SetView(tree, true);
    registerProxy = new CRegisterProxyModel(tree, registerModel);
    // The model has to exist before the proxy, whose constructor takes it, and both before this
    // call joins them to the view.
    SetDataModel(registerModel, registerProxy);
    registerModel->SetValueListener(this);
    registerModel->SetView(&modelView);

    BuildRegisterForm();
    LinkWidgetActions(this);
    if (parent && !parent->objectName().isEmpty())
        setObjectName(parent->objectName());

    refreshTimer = new QTimer(this);
    // Each timeout decides for itself whether to start the timer again, so polling ends by itself
    // once the target no longer runs.
    refreshTimer->setSingleShot(true);
    // The first start therefore fires as soon as the event loop is free; OnPeriodicRefreshTimeout
    // then sets the interval that belongs to the rate.
    refreshTimer->setInterval(0);
    // Without this policy the view would not emit customContextMenuRequested, which ConnectSignals
    // ties to OnContextMenuRequested.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The check column stands left of the names.
    header->swapSections(CRegistersDataModel::COL_NAME, CRegistersDataModel::COL_AUTO);
    SetColumnFlags(CRegistersDataModel::COL_NAME, COLUMN_TEXT);
    SetColumnFlags(CRegistersDataModel::COL_VALUE, COLUMN_HEX);
    SetColumnFlags(CRegistersDataModel::COL_ADDRESS, COLUMN_HEX);
    CModelViewWindow::SetColumnVisible(CRegistersDataModel::COL_ADDRESS, false, false);
    // The base class version is called by name because the override would take this hiding for the
    // user's choice and store it in autoColumnShown.
    CModelViewWindow::SetColumnVisible(CRegistersDataModel::COL_AUTO, false, false);
    SetColumnChangeHighlighted(CRegistersDataModel::COL_VALUE, true);
    SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, true);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);

    // The order matters: InstallActions needs the actions from BuildRegisterForm, and
    // ConnectSignals needs these as well as the timer, the model and the view.
    CRegisterWindow::CreateToolBar();
    InstallActions();
    CRegisterWindow::ConnectSignals();

    registerModel->Clear();
    registerProxy->ClearFilteredItems();
    CModelViewWindow::Clear();
    // The window is listed only when it is complete, so that whoever finds it through First or All
    // can use its model, proxy and view.
    LiveRegisterWindows().append(this);
    StartPeriodicRefresh();
}

CRegisterWindow::~CRegisterWindow()
{
    // The window leaves the list first, so that First and All no longer hand it out. The model is
    // then detached, since it must not call back through the listener or modelView while the
    // window is being destroyed.
    LiveRegisterWindows().removeAll(this);
    registerModel->SetValueListener(nullptr);
    registerModel->SetView(nullptr);
}

// The oldest window still open, or null when there is none, because value() returns a
// default-constructed pointer for an index out of range.
CRegisterWindow* CRegisterWindow::First()
{
    return LiveRegisterWindows().value(0);
}

// Returns a copy, so a caller's loop stays valid when windows open or close meanwhile; the
// pointers in it do not keep a window alive.
QList<CRegisterWindow*> CRegisterWindow::All()
{
    return LiveRegisterWindows();
}

int CRegisterWindow::WindowCount()
{
    return int(LiveRegisterWindows().size());
}

void CRegisterWindow::BuildRegisterForm()
{
    resize(220, 245);
    setMinimumSize(0, 0);
    setMaximumSize(65535, 65535);
    setWindowIcon(GetIcon(QStringLiteral("counter-reset.png")));
    actionRegShowFilterDialog =
        MakeWindowAction(this, "actionRegShowFilterDialog", QStringLiteral("&Display Registers..."),
                         QStringLiteral("Select Register Groups to Display"), QString(), false);
    actionRegAddSVDFile = MakeWindowAction(this, "actionRegAddSVDFile", QStringLiteral("&Add SVD File..."),
                                           QStringLiteral("Add SVD File"), QStringLiteral("Alt+Shift++"), false);
}

// The model asks the window which rows it shows and how.
QList<QModelIndex> CRegisterWindow::ModelView::DisplayedRows(int column)
{
    return m_window->GetViewportRows(column);
}

U8 CRegisterWindow::ModelView::DisplayFormat(const QModelIndex& index)
{
    return m_window->GetItemDisplayFormat(index);
}

bool CRegisterWindow::ModelView::RowAboveVisible(const QModelIndex& index)
{
    // The model passes one of its own indexes, while indexAbove needs one of the proxy. The row
    // drawn above may be a child of an expanded sibling, which is why the view is asked and not
    // the model. An index that maps to nothing and the topmost row both give false.
    const QModelIndex above = m_window->MapFromSource(index.siblingAtColumn(0));
    if (!above.isValid() || !m_window->view)
        return false;
    const QModelIndex previous = m_window->view->indexAbove(above);
    return previous.isValid() && m_window->IsItemInViewport(previous, QModelIndex());
}

void CRegisterWindow::CreateToolBar()
{
    // The base class makes the bar. Without one no box is created, and GetRefreshRate then reports
    // 0.
    CWindow::CreateToolBar();
    QToolBar* bar = GetToolBar();
    if (!bar)
        return;
    auto* label = new QLabel(QStringLiteral("Auto Refresh: "), bar);
    label->setObjectName(QStringLiteral("labelAutoRefresh"));
    bar->addWidget(label);
    refreshRateBox = new CComboBox(bar);
    refreshRateBox->setObjectName(QStringLiteral("comboBoxRefreshRate"));
    refreshRateBox->setFrame(false);
    for (const char* text : kRefreshRateTexts)
        refreshRateBox->addItem(QLatin1String(text));
    // Index 1 is the 1 Hz entry, so polling is on by default.
    refreshRateBox->setCurrentIndex(1);
    // Leaves a third more room than the hint asks for: a hint of 60 gives 79.8, cut to 79 pixels.
    refreshRateBox->setMinimumWidth(int(refreshRateBox->minimumSizeHint().width() * 1.33));
    bar->addWidget(refreshRateBox);
    // Hiding the bar does not stop polling: GetRefreshRate reads the box whether or not it is
    // visible, and the context menu offers the same rates.
    bar->hide();
}

void CRegisterWindow::InstallActions()
{
    for (QAction* action : {actionRegShowFilterDialog, actionRegAddSVDFile}) {
        // Several register windows can be open with the same shortcuts. Limiting them to the
        // window that holds the focus keeps the keys unambiguous, and addAction is what makes the
        // shortcut work on this widget at all.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
}

void CRegisterWindow::ConnectSignals()
{
    ConnectAction(this, actionRegShowFilterDialog, this, &CRegisterWindow::OnActionFilterDialogTriggered);
    ConnectAction(this, actionRegAddSVDFile, this, &CRegisterWindow::OnActionAddSVDFileTriggered);
    connect(refreshTimer, &QTimer::timeout, this, &CRegisterWindow::OnPeriodicRefreshTimeout);
    connect(registerModel, &CRegistersDataModel::RegisterFilesLoaded, this, &CRegisterWindow::OnRegisterFilesLoaded);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    CModelViewWindow::ConnectSignals();
}

// ---------------------------------------------------------------- Loading

void CRegisterWindow::Init()
{
    // Values go before the tree is read anew. Without a usable device no load is started and
    // OnRegisterFilesLoaded is called directly, so the view is brought up to date on either path.
    registerModel->ClearValueCache();
    const CDevice* device = CDevice::Current();
    // The files are read on a thread of their own: the window stays live
    // meanwhile and shows them when they are read (OnRegisterFilesLoaded).
    if (device && device->GetSettings().DeviceIndex >= 0)
        registerModel->StartLoadRegisterFiles(GetProjectSvdFiles());
    else
        OnRegisterFilesLoaded();
}

// Reached by the model's signal after a load, or straight from Init. The name column is measured
// last, when the rows of the first group are already open and count towards its width.
void CRegisterWindow::OnRegisterFilesLoaded()
{
    emit ContentChanged();
    if (view && view->model()) {
        CollapseAll();
        ExpandFirstGroup();
        ResizeColumnToContents(CRegistersDataModel::COL_NAME);
    }
}

// Opens the first item and then the first CPU group that has children, and stops there. It works
// on proxy indexes, so groups removed by the filter are not considered.
void CRegisterWindow::ExpandFirstGroup()
{
    if (!view || !view->model())
        return;
    // The row at the top edge of the view is preferred; the first row of the model stands in when
    // the view finds nothing at that point.
    const QModelIndex top = view->indexAt(QPoint(0, 0)).siblingAtColumn(0);
    const QModelIndex first = top.isValid() ? top : view->model()->index(0, 0);
    if (!first.isValid())
        return;
    view->expand(first);
    // The rows below in the order shown. CPU groups stand right below the
    // CPU root: the rows inside any other item are passed over, not walked
    // one by one (a peripherals root may hold 100,000 of them).
    QModelIndex row = first;
    // Each pass either opens a group and ends, steps into an expanded CPU root, or moves on to the
    // next row outside the current one.
    while (row.isValid()) {
        const CRegItem* item = CRegistersDataModel::ItemOf(MapToSource(row));
        // The first row is already expanded, so it does not count as the group looked for. A group
        // without children would show nothing and is passed over too.
        if (row != first && item && item->kind == RIK_CPU_GROUP && !item->children.isEmpty()) {
            view->expand(row);
            break;
        }
        if (item && item->kind == RIK_CPU_ROOT && view->isExpanded(row) && view->model()->hasChildren(row)) {
            row = view->model()->index(0, 0, row);
            continue;
        }
        // The next row outside this one's.
        QModelIndex at = row;
        // Climbs until some ancestor has a following row. From child 2, the last one of root row
        // 0, sibling 3 is invalid, so the search moves to the root and takes row 1 beside it. When
        // no ancestor has one, row stays invalid and the outer loop ends.
        row = QModelIndex();
        for (; at.isValid() && !row.isValid(); at = at.parent())
            row = at.siblingAtColumn(0).sibling(at.row() + 1, 0);
    }
}

void CRegisterWindow::Clear()
{
    registerModel->Clear();
    registerProxy->ClearFilteredItems();
    CModelViewWindow::Clear();
}

// ---------------------------------------------------------------- Refreshing

void CRegisterWindow::OnUpdateTimerTimeout()
{
    // While the target runs this does nothing; updating is then left to OnPeriodicRefreshTimeout,
    // which reads only registers marked for it.
    if (IsVisible() && IsHaltedOrDisconnected())
        UpdateVisibleItems();
}

// The rate in Hz. 0 means off, and is also the answer without a tool bar or with no entry
// selected.
int CRegisterWindow::GetRefreshRate() const
{
    if (!GetToolBar() || !refreshRateBox)
        return 0;
    const int index = refreshRateBox->currentIndex();
    return index >= 0 && index < 4 ? kRefreshRates[index] : 0;
}

void CRegisterWindow::SetRefreshRate(int value)
{
    if (!refreshRateBox)
        return;
    int index = 0;
    switch (value) {
    case 1: index = 1; break;
    case 2: index = 2; break;
    // 3 has no entry of its own and selects 5 Hz, so GetRefreshRate then returns 5. Values not
    // listed here, such as 4, switch polling off.
    case 3:
    case 5: index = 3; break;
    default: break;
    }
    refreshRateBox->setCurrentIndex(index);
}

// Runs at construction, after attaching and after each resume. Starting a timer that is already
// active merely restarts it, so repeated calls do no harm.
void CRegisterWindow::StartPeriodicRefresh()
{
    CDevice* device = CDevice::Current();
    if (device && device->HasBMACapability() && !ReadWindowDeviceState().halted)
        refreshTimer->start();
}

// Requests the memory of the marked registers on screen and then decides whether there will be
// another round. It stores no values itself.
void CRegisterWindow::OnPeriodicRefreshTimeout()
{
    const int rate = GetRefreshRate();
    CDevice* device = CDevice::Current();
    if (rate > 0 && device) {
        // The two sets of flags differ only in bit 0x08, which is left out when the capability is
        // exactly 1.
        const U32 flags = device->GetCapability(0) == 1 ? 0x12 : 0x1A;
        for (const QModelIndex& row : GetViewportRows(0)) {
            // Off-screen rows cost no target access. Registers with a read action are skipped even
            // when marked, because merely reading them would change the state of the peripheral.
            const CRegister* reg = AsRegister(CRegistersDataModel::ItemOf(row));
            CAddrRange range;
            if (!reg || !reg->autoUpdate || reg->readAction != RA_NONE || !GetRegisterAddressRange(reg, &range))
                continue;
            // The size is kept in bits and the request counts bytes: a 32-bit register asks for 4.
            CDeviceDataManager::Instance()->RequestMem(this, range.start, U32(reg->size / 8), nullptr, 0, 0, flags);
        }
    }
    const WindowDeviceState state = ReadWindowDeviceState();
    if (state.connected && state.running) {
        // 5 Hz gives 200 ms and 2 Hz gives 500 ms. With the rate off the timer still ticks every
        // 1000 ms without requesting anything, so that a rate chosen later takes effect without a
        // resume.
        refreshTimer->setInterval(1000 / (rate > 0 ? rate : 1));
        refreshTimer->start();
    }
}

void CRegisterWindow::OnActionRefreshItemTriggered()
{
    // The current index belongs to the proxy, and registerModel may only be given indexes of its
    // own.
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    if (!current.isValid())
        return;
    registerModel->InvalidateItem(current);
    registerModel->RequestItemValue(current);
}

void CRegisterWindow::OnActionRefreshAllTriggered()
{
    registerModel->ClearValueCache();
    UpdateVisibleItems();
}

// ---------------------------------------------------------------- Columns and actions

void CRegisterWindow::UpdateAutoColumn()
{
    const CDevice* device = CDevice::Current();
    const bool available = BackgroundAccessCapability() != 0 && device && device->IsConnected();
    SetColumnHideable(CRegistersDataModel::COL_AUTO, available);
    CModelViewWindow::SetColumnVisible(CRegistersDataModel::COL_AUTO, available && autoColumnShown, false);
}

void CRegisterWindow::SetColumnVisible(int column, bool visible, bool refit)
{
    const CDevice* device = CDevice::Current();
    // Only a change made while connected counts as the user's wish.
    if (column == CRegistersDataModel::COL_AUTO && device && device->IsConnected())
        autoColumnShown = visible;
    CModelViewWindow::SetColumnVisible(column, visible, refit);
}

// The case argument has no effect, and the index returned belongs to registerModel.
QModelIndex CRegisterWindow::FindItem(const QString& text, Qt::CaseSensitivity)
{
    return registerModel ? registerModel->FindItemIndex(text, false) : QModelIndex();
}

void CRegisterWindow::OnDisplayFormatChanged(int format)
{
    CModelViewWindow::OnDisplayFormatChanged(format);
    // A format chosen on a field goes into the one value that all fields share. That is why the
    // whole viewport is repainted and not just the current row.
    const CRegItem* item = CRegistersDataModel::ItemOf(MapToSource(GetCurrentIndex(0)));
    if (AsField(item))
        registerModel->fieldDisplayFormat = U8(format);
    UpdateActions();
    if (view)
        view->viewport()->update();
}

// Yields what the show commands should go to: for a memory-mapped register its address, for other
// registers and for fields their contents. When valid comes back false the result is 0 and must
// not be used as an address.
U64 CRegisterWindow::GetCurrentItemValue(bool* valid)
{
    *valid = false;
    const CRegItem* item = CRegistersDataModel::ItemOf(MapToSource(GetCurrentIndex(0)));
    const CRegister* reg = AsRegister(item);
    U64 value = 0;
    if (reg && IsMemoryMappedRegister(reg)) {
        *valid = GetItemAddress(reg, &value);
        return *valid ? value : 0;
    }
    if (reg || AsField(item)) {
        *valid = registerModel->GetItemValue(item, &value);
        return *valid ? value : 0;
    }
    return 0;
}

void CRegisterWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    const CRegItem* item = CRegistersDataModel::ItemOf(MapToSource(GetCurrentIndex(0)));
    bool valid = false;
    const U64 value = GetCurrentItemValue(&valid);
    const bool field = AsField(item) != nullptr;
    // For a field the check marks follow the shared format. They are set after the base class call
    // so that they are the ones that remain.
    if (field && actionDisplayAsDefault) {
        const int format = registerModel->fieldDisplayFormat;
        actionDisplayAsDefault->setChecked(format == 0);
        actionDisplayAsBinary->setChecked(format == 2);
        actionDisplayAsChar->setChecked(format == 8);
        actionDisplayAsDec->setChecked(format == 10);
        actionDisplayAsHex->setChecked(format == 16);
    }
    // The fallback of 2 also keeps the modulo below from dividing by zero when no core is set up
    // or its alignment is 0.
    const U32 alignment = Core::IsInitialized() && Core::GetInstAlignment() ? Core::GetInstAlignment() : 2;
    // With an alignment of 2, 0x08000101 becomes 0x08000100, so a code address with its lowest bit
    // set still leads to its instruction. The data command keeps the exact value.
    const U64 aligned = value - value % alignment;
    if (valid && !field) {
        FormatCommandEcho(kShowData, HexArgument(value),
                          QString::fromLatin1(FormatHexText(Core::GetAddressSize(), 0, true)));
        FormatCommandEcho(kShowSource, HexArgument(aligned));
        FormatCommandEcho(kShowDisassembly, HexArgument(aligned));
    }
    const bool shown = valid && !field;
    // The context menu adds only visible actions, so these flags decide what it offers. Fields get
    // none of the three commands, and the source command also needs a nonzero address with a
    // source line.
    if (QAction* a = GetCommandAction(kShowData))
        a->setVisible(shown);
    if (QAction* a = GetCommandAction(kShowDisassembly))
        a->setVisible(shown);
    if (QAction* a = GetCommandAction(kShowSource))
        a->setVisible(shown && aligned != 0 && IsSourceLineAddr(aligned));
}

// ---------------------------------------------------------------- Context menu

QMenu* CRegisterWindow::CreateRefreshRateMenu(QWidget* parent)
{
    auto* menu = new QMenu(QStringLiteral("Re&fresh Rate"), parent);
    // The entries keep the order of the combo box; OnSamplingFreqMenuActionTriggered relies on
    // this when it uses the position in the menu as the box index. Without a box the menu stays
    // empty.
    for (int i = 0; refreshRateBox && i < refreshRateBox->count(); ++i) {
        QAction* action = menu->addAction(refreshRateBox->itemText(i));
        action->setCheckable(true);
        action->setChecked(i == refreshRateBox->currentIndex());
    }
    connect(menu, &QMenu::triggered, this, &CRegisterWindow::OnSamplingFreqMenuActionTriggered);
    return menu;
}

void CRegisterWindow::OnSamplingFreqMenuActionTriggered(QAction* action)
{
    // An action made by QMenu::addAction has the menu as its parent, which leads back to the list
    // it stands in. Anything else gives -1 and changes nothing.
    auto* menu = action ? qobject_cast<QMenu*>(action->parent()) : nullptr;
    const int index = menu ? int(menu->actions().indexOf(action)) : -1;
    if (refreshRateBox && index >= 0 && index < refreshRateBox->count())
        refreshRateBox->setCurrentIndex(index);
}

void CRegisterWindow::OnContextMenuRequested(QPoint pos)
{
    if (!view || !model || IsEmpty())
        return;
    auto* menu = new CPopupMenu(this);
    menu->setObjectName(QStringLiteral("RegisterWindowContextMenu"));
    const QModelIndex current = GetCurrentIndex(0);
    if (current.isValid()) {
        // Has to come before the loop, which reads the visibility set here for the current item.
        UpdateActions();
        for (const int id : {kShowSource, kShowDisassembly, kShowData}) {
            QAction* action = GetCommandAction(id);
            if (action && action->isVisible())
                menu->addAction(action);
        }
        if (!menu->isEmpty())
            menu->addSeparator();
        AddDisplayFormatMenu(pos, menu);
        const bool field = AsField(CRegistersDataModel::ItemOf(MapToSource(current))) != nullptr;
        // Taken after AddDisplayFormatMenu, because the entry to disable is found by its place,
        // the last but one: with 5 entries that is index 3. Entries added in between would shift
        // it.
        const QList<QAction*> entries = menu->actions();
        // Fields share one format: their own "Display As" is not offered.
        if (field && entries.size() > 1)
            entries[entries.size() - 2]->setEnabled(false);
    } else {
        CWindow::AddDisplayFormatMenu(pos, menu);
    }
    menu->addSeparator();
    AddExpandActions(menu);
    menu->addSeparator();
    menu->addMenu(CreateRefreshRateMenu(menu));
    menu->addAction(actionRegAddSVDFile);
    menu->addAction(actionRegShowFilterDialog);
    menu->addSeparator();
    menu->addAction(actionWinShowToolbar);
    // The position comes in viewport coordinates, as Qt reports it for scroll areas, so the
    // viewport and not the window has to map it.
    menu->ExecMenu(view->viewport()->mapToGlobal(pos));
    delete menu;
}

// ---------------------------------------------------------------- Filter and files

void CRegisterWindow::OnActionFilterDialogTriggered()
{
    auto* dialog = new CRegisterFilterDialog(this);
    dialog->SetProxyModel(registerProxy);
    // Only an accepted dialog opens the first group again; after a cancel the user's expansion is
    // left as it was.
    if (dialog->RunModal() == QDialog::Accepted) {
        emit ContentChanged();
        ExpandFirstGroup();
    }
    delete dialog;
    emit ContentChanged();
}

void CRegisterWindow::OnFilterSettingsChanged()
{
    emit ContentChanged();
    ExpandFirstGroup();
}

void CRegisterWindow::OnActionAddSVDFileTriggered()
{
    const QString file = AskOpenFileName(this, GetMainWindowWidget(), QStringLiteral("Add SVD File"),
                                         CProject::Instance()->GetProjectDirectory(),
                                         QStringLiteral("*.svd *.xml;;All Files (*)"));
    if (!file.isEmpty())
        CProject::Instance()->AddSvdFile(file);
}

QString CRegisterWindow::GetFilteredItemsText() const
{
    return QLatin1Char('[') + registerProxy->GetFilteredItems().join(QLatin1Char(';')) + QLatin1Char(']');
}

// Reads the form that GetFilteredItemsText writes: "[A;B]" gives A and B, and "[]" gives an empty
// list because empty parts are skipped.
void CRegisterWindow::SetFilteredItemsText(const QString& text)
{
    QString names = text;
    names.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    registerProxy->SetFilteredItems(names.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    emit ContentChanged();
    ExpandFirstGroup();
}

// ---------------------------------------------------------------- Names and settings

QString CRegisterWindow::GetFrameContextText() const
{
    // Registers of an outer frame can only be shown while the target is not running. An empty
    // result, also given for the innermost frame 0, means that the title needs no frame.
    if (!IsHaltedOrDisconnected())
        return {};
    const CCallStack* stack = CCallStack::Instance();
    if (!stack || stack->GetSelectedFrameIndex() <= 0)
        return {};
    const CCallFrame& frame = stack->GetSelectedFrame();
    const QString function = frame.function ? frame.GetFunctionName() : QString();
    if (!function.isEmpty())
        return function;
    // Without a function name the address stands in, but only if the state of the unwound pc is 0.
    if (frame.pcState == 0)
        return QString::fromLatin1(FormatHexText(frame.pc, Core::GetAddressHexDigits(), true));
    return {};
}

// A frame text replaces the list of groups: "Registers 1 @ main" instead of "Registers 1 (CPU)".
// The dock around the window has a title of its own and has to be set as well.
void CRegisterWindow::UpdateTitle()
{
    const QString frame = GetFrameContextText();
    const QString title = frame.isEmpty() ? GetDisplayName() : GetName() + QStringLiteral(" @ ") + frame;
    SetWindowTitle(title);
    setWindowTitle(title);
    if (QWidget* dock = parentWidget())
        dock->setWindowTitle(title);
}

// Built from the top-level rows of the proxy, so only groups that pass the filter are named. Empty
// names are skipped and equal ones appear once.
QString CRegisterWindow::GetDisplayName()
{
    QStringList groups;
    for (int row = 0; registerProxy && row < registerProxy->rowCount(); ++row) {
        const QString text = registerProxy->index(row, 0).data().toString();
        if (!text.isEmpty() && !groups.contains(text))
            groups << text;
    }
    return groups.isEmpty() ? GetName() : GetName() + QStringLiteral(" (") + groups.join(QStringLiteral(", ")) + ')';
}

bool CRegisterWindow::IsMatched(const QString& text)
{
    // The bare word stands for the window whose name contains the present number of windows: with
    // two open, "Registers 2" matches.
    if (text == QLatin1String("Registers"))
        return GetName().contains(QString::number(WindowCount()));
    return CModelViewWindow::IsMatched(text);
}

void CRegisterWindow::SetName(const QString& name)
{
    setObjectName(name);
    if (QWidget* dock = parentWidget())
        dock->setObjectName(name);
    UpdateTitle();
}

// A setting added here also needs its name, its id, its value and its parsing in the methods
// below; these have to agree for it to be saved and restored.
QList<int> CRegisterWindow::GetUserSettings()
{
    return CModelViewWindow::GetUserSettings() << USER_SETTING_FILTERED_ITEMS << USER_SETTING_REFRESH_RATE;
}

QString CRegisterWindow::GetUserSettingName(int id)
{
    switch (id) {
    case USER_SETTING_FILTERED_ITEMS: return QStringLiteral("FilteredItems");
    case USER_SETTING_REFRESH_RATE: return QStringLiteral("RefreshRate");
    default: return CModelViewWindow::GetUserSettingName(id);
    }
}

int CRegisterWindow::GetUserSetting(const QString& name)
{
    if (name == QLatin1String("FilteredItems"))
        return USER_SETTING_FILTERED_ITEMS;
    if (name == QLatin1String("RefreshRate"))
        return USER_SETTING_REFRESH_RATE;
    return CModelViewWindow::GetUserSetting(name);
}

QString CRegisterWindow::GetUserSettingValueStr(int id)
{
    switch (id) {
    case USER_SETTING_FILTERED_ITEMS: return GetFilteredItemsText();
    case USER_SETTING_REFRESH_RATE: return QString::number(GetRefreshRate());
    default: return CModelViewWindow::GetUserSettingValueStr(id);
    }
}

bool CRegisterWindow::IsUserSettingSaveDisabled(int id)
{
    if (id == USER_SETTING_FILTERED_ITEMS)
        return TestSessionSaveFlag(kSaveFilteredItemsFlag);
    return CModelViewWindow::IsUserSettingSaveDisabled(id);
}

bool CRegisterWindow::SetUserSetting(const QString& name, const QString& text)
{
    if (name == QLatin1String("FilteredItems")) {
        SetFilteredItemsText(text);
        return true;
    }
    if (name == QLatin1String("RefreshRate")) {
        // Text that is not a number converts to 0 and so selects "Off".
        SetRefreshRate(text.trimmed().toInt());
        return true;
    }
    return CModelViewWindow::SetUserSetting(name, text);
}

// ---------------------------------------------------------------- Events

void CRegisterWindow::OnProjectFileOpened(QString path)
{
    // Must be read before UpdateAutoColumn, which may hide the section itself; that would then
    // pass for the user's wish.
    autoColumnShown = header && !header->isSectionHidden(CRegistersDataModel::COL_AUTO);
    UpdateAutoColumn();
    CModelViewWindow::OnProjectFileOpened(path);
}

void CRegisterWindow::OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states)
{
    const CCallStack* stack = CCallStack::Instance();
    // The frame number is checked against the present stack, which may have become shorter than
    // the one the event was meant for.
    if (!IsVisible() || !IsActive() || IsEmpty() || !stack || frame < 0 || frame >= stack->GetFrames().size())
        return;
    UpdateTitle();
    // Remembered so that OnCallStackUnwinded can tell whether the window still shows the selected
    // frame.
    shownFrame = frame;
    // The innermost frame of task 0 needs no unwound values: the cache is dropped and the view
    // updated at the current pc. An unknown pc, reported as negative, is passed on as all ones.
    if (frame == 0 && GetActiveTaskId() == 0) {
        registerModel->ClearValueCache();
        const CDevice* device = CDevice::Current();
        const I64 pc = device ? device->GetCurrentPC() : -1;
        Update(pc < 0 ? ~U64(0) : U64(pc), 0);
        return;
    }
    const U32 registers = Core::IsInitialized() ? Core::GetStaticInfo().RegCount : 0;
    // Translates positions in the event to probe register indexes. Positions beyond the core's
    // register count keep all ones: with 20 values and 17 registers, entries 17 to 19 do.
    QList<U32> table(qsizetype(count), ~U32(0));
    for (U32 i = 0; i < count && i < registers; ++i)
        table[i] = U32(Core::GetProbeRegIndex(i));
    registerModel->ClearCache(ChangeMarkRole + 1);
    registerModel->ClearCache(RegularRowRole + 1);
    registerModel->OnRegisterValuesArrived(count, table.constData());
    // Emptied once more after the arrival, so that nothing it leaves in these caches outlives the
    // change of frame.
    registerModel->ClearCache(ChangeMarkRole + 1);
    registerModel->ClearCache(RegularRowRole + 1);
    Q_UNUSED(values);
    Q_UNUSED(states);
}

void CRegisterWindow::OnCallStackUnwinded()
{
    // A pass publishes its frames with the innermost one selected, without
    // a frame-selected news: a window that showed an outer frame shows the
    // innermost one again.
    const CCallStack* stack = CCallStack::Instance();
    // The null arrays are allowed because OnCallFrameEvaluated reads neither of them, and the
    // count of 0 makes its table empty.
    if (stack && shownFrame != stack->GetSelectedFrameIndex())
        OnCallFrameEvaluated(stack->GetSelectedFrameIndex(), 0, nullptr, nullptr);
    else
        UpdateTitle();
}

void CRegisterWindow::OnVisibilityChanged(bool visible)
{
    UpdateTitle();
    // The tree is loaded only when the window is first shown; later showings find rows in the
    // model and keep them.
    if (visible && registerModel->rowCount() == 0)
        Init();
    FitNarrowColumns();
    CWindow::OnVisibilityChanged(visible);
}

void CRegisterWindow::OnContentChanged()
{
    // The title lists the groups shown, which a new tree or filter may have changed.
    UpdateTitle();
    CModelViewWindow::OnContentChanged();
}

void CRegisterWindow::OnItemExpanded(const QModelIndex& index)
{
    CModelViewWindow::OnItemExpanded(index);
    // The event carries a proxy index, and the children hang below column 0, so both are adjusted
    // before the rows of the model are walked.
    const QModelIndex source = MapToSource(index.siblingAtColumn(0));
    if (!AsRegister(CRegistersDataModel::ItemOf(source)))
        return;
    // Fields start without change marks.
    for (int row = 0; row < registerModel->rowCount(source); ++row) {
        const QModelIndex field = registerModel->index(row, CRegistersDataModel::COL_VALUE, source);
        // Making the previous value equal to the present one lets later comparisons start from the
        // moment of expanding.
        registerModel->setData(field, field.data(ValueRole), PreviousValueRole);
        registerModel->setData(field, 4, ChangeMarkRole);
    }
}

void CRegisterWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    // Values from before the connection are dropped first, so that the repaint below does not show
    // them as current.
    registerModel->ClearValueCache();
    UpdateAutoColumn();
    emit ContentChanged();
    Repaint();
    UpdateActions();
    // An attach may find the target already running, with no resume to start the polling. If it is
    // halted, StartPeriodicRefresh does nothing.
    if (mode == CM_ATTACH)
        StartPeriodicRefresh();
    CModelViewWindow::OnDeviceConnectDone(mode);
}

void CRegisterWindow::OnDeviceDisconnectDone()
{
    // Only the check column goes, as it needs a connection. The tree stays, in line with the flag
    // WF_CLEAR_ON_DISCONNECT being off.
    UpdateAutoColumn();
    CModelViewWindow::OnDeviceDisconnectDone();
    Repaint();
    emit ContentChanged();
}

void CRegisterWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    if (mode == 0)
        registerModel->ClearCache(RegularRowRole + 1);
    // Needed on every resume, because a timeout that finds the target halted does not start the
    // timer again.
    StartPeriodicRefresh();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CRegisterWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    UpdateTitle();
    registerModel->ClearCache(RefreshRateRole + 1);
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CRegisterWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    UpdateTitle();
    // Marks go together with the values: after a reset the old contents are no basis for showing
    // what changed.
    registerModel->ClearValueCache();
    registerModel->ClearCache(ChangeMarkRole + 1);
    registerModel->ClearCache(RegularRowRole + 1);
    CModelViewWindow::OnDeviceResetDone(pc, mode);
}

void CRegisterWindow::OnDeviceStepped(U64 pc)
{
    UpdateTitle();
    CModelViewWindow::OnDeviceStepped(pc);
}

void CRegisterWindow::OnDeviceReadRegsDone(U32 count, U32* indexes, U64*, U8*)
{
    // Arriving values belong to the live registers, so they are ignored while the model shows
    // another context. Only the indexes are handed on.
    if (IsVisible() && IsActive() && !IsEmpty() && registerModel->IsLiveRegisterContext())
        registerModel->OnRegisterValuesArrived(count, indexes);
}

void CRegisterWindow::OnDeviceReadSysRegDone(const char* name, U64)
{
    if (IsVisible() && IsActive() && !IsEmpty())
        registerModel->OnSystemRegisterArrived(QString::fromLatin1(name ? name : ""));
}

void CRegisterWindow::OnDeviceReadSysRegFailed(const char* name)
{
    // A failed read takes the same path as a finished one, so the model hears about it too. The 0
    // is not taken for a value, since the handler ignores that argument.
    OnDeviceReadSysRegDone(name, 0);
}

void CRegisterWindow::OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8*)
{
    // Unlike the register handlers this does not ask for IsActive. Comparing with a null zone
    // keeps out data read at the same address in a different zone.
    if (IsVisible() && !IsEmpty() && CDeviceDataManager::IsSameMemZone(zone, nullptr))
        registerModel->OnMemoryValueArrived(address, count, data);
}
