/*
 * Puts the data sampling window on screen and runs the recording behind it. A change to the
 * expression list rebuilds the merged memory ranges inside a model reset; sampling is then
 * stopped, the records are cleared and a new start job is sent, so that the sample store and the
 * device work on the same ranges. Data comes back through a loop: a single-shot timer asks the
 * device for a read, the answer goes into the kvb_samples store, and CheckReadLoop arms the timer
 * again. Both pages and the statistics draw on that store, so code that changes it must also reset
 * the models and the statistics. Times leave and enter the window shifted by the data time offset.
 */
#include "views/timeline/CDataSamplingWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/ColorFontTables.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SourceScanner.h"
#include "foundation/SysVars.h"
#include "symbols/CTypeDesc.h"
#include "target/CDevice.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CFilterHeaderView.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/CTableModel.h"
#include "ui/CTableWidget.h"
#include "ui/CTimer.h"
#include "ui/CTreeView.h"
#include "commands/CUserFile.h"
#include "ui/WidgetHelpers.h"
#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/DataSamplingStatistics.h"
#include "target/samples/SamplingStores.h"
#include "commands/SamplingTexts.h"
#include "views/timeline/SamplingWindowParts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Set by Instance and reset by the destructor, so that a call of Instance after the window is gone
// builds a new one instead of returning a dead pointer.
CDataSamplingWindow* g_dataWindow = nullptr;

// The timer is single-shot, so this is the pause between an answer and the next request, not a
// fixed read rate.
constexpr int kDataReadIntervalMs = 25;
constexpr int kVisibleTabSetting = 14;
constexpr int kDataUniformSpacingSetting = 20;
// The start job carries at most this many ranges.
constexpr int kMaxStartRanges = 256;
// A bit of PREF_SESSION_SAVE_FLAGS. With it set, GetUserConfigStr carries over the expression
// lines the user file already holds instead of writing the current list.
constexpr U64 kSessionSaveKeepsSampling = 0x10;

// The text is both the window title and the name that the add and remove commands address. It is
// static because callers receive a reference.
const QString& DataWindowName()
{
    static const QString name = QStringLiteral("Data Sampling");
    return name;
}

// Turns address and size into start and exclusive end, the form the sample store and the start job
// use.
QList<kvb_samples::Entry> EntriesOfMergedRanges()
{
    QList<kvb_samples::Entry> entries;
    for (const ExprMemRange& range : GetMergedSampleRanges()) {
        // A range that runs past the top of the address space would wrap to an end below its
        // start, so it is cut off at the highest address: 0x20 bytes at 0xFFFFFFFFFFFFFFF0 would
        // end at 0x10 and get the end 0xFFFFFFFFFFFFFFFF instead.
        const U64 end = range.address + range.size < range.address ? ~U64(0) : range.address + range.size;
        entries << kvb_samples::Entry{range.address, end};
    }
    return entries;
}

// The data limit in whole records of the entries: a ring rounded up past
// the limit would be refused when a snapshot of it is loaded.
U64 DataLimitBytes(const QList<kvb_samples::Entry>& entries)
{
    // The preference counts in units of 1000 bytes.
    const U64 limit = SysVarValue(SysVarAt(PREF_DATA_SAMPLING_DATA_LIMIT)) * 1000;
    // A record takes 8 bytes on top of the bytes of its entries.
    U64 record = 8;
    for (const kvb_samples::Entry& entry : entries)
        record += entry.end - entry.start;
    // With a setting of 1 and a single 4-byte entry, a record has 12 bytes; 1000 % 12 is 4, which
    // leaves 996 bytes, or 83 whole records. A limit smaller than one record gives 0.
    return limit - limit % record;
}

} // namespace

// The parent counts in the call that creates the window; later calls return the existing one and
// ignore it.
CDataSamplingWindow* CDataSamplingWindow::Instance(QWidget* parent)
{
    if (!g_dataWindow)
        g_dataWindow = new CDataSamplingWindow(parent);
    return g_dataWindow;
}

// Lets a caller ask for the window without creating it; null before the first Instance call and
// after destruction.
CDataSamplingWindow* CDataSamplingWindow::Existing()
{
    return g_dataWindow;
}

// The order of the steps matters: the form comes first because the tool bar and both pages are
// placed into it, the event filters need the widgets made by those steps, and the read timer must
// exist before ConnectSignals, which otherwise stops after the base connections.
CDataSamplingWindow::CDataSamplingWindow(QWidget* parent) : CModelViewWindow(parent, DataWindowName())
{
    // Loaded before the pages are built, because the Samples page derives its export path from it.
    m_defaultDir = LoadSamplingDefaultDir(objectName());
    BuildForm();
    // A right-click that no child serves (the Samples page) opens the
    // window's menu here: a docked window serves its own.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!IsFloating()) // the main window serves a floating window's menus
            ShowContextMenu(pos);
    });
    actionWinAdd->setText(QStringLiteral("Add &Expression..."));
    actionWinAdd->setIcon(GetIcon(QStringLiteral("symbol-plus.png")));
    actionWinClear->setText(QStringLiteral("&Remove All"));
    // A shortcut limited to a widget and its children works once its action has been added to such
    // a widget, so the actions are added to the window itself and not just to its menus.
    for (QAction* action : {actionWinAdd, actionWinClear, ui.actionDataGraphRemove})
        addAction(action);
    addAction(ui.actionDataGraphAdd);
    AddSamplingOffsetCommands(this, CommandId::DataGraphSetOffset, CommandId::DataGraphSetSync, &SetDataTimeOffset);
    LinkWidgetActions(this);
    CreateToolBar();
    SetUpSetupPage();
    SetUpSamplesPage();

    for (const WINDOW_FLAGS flag : {WF_ENTRY_ROW, WF_CONTENTS_MODIFIABLE, WF_CLEAR_ON_PROJECT_CLOSE})
        SetFlag(flag, true);
    // The expressions have to outlive a disconnect: OnDeviceConnectDone starts sampling again with
    // the list as it stands.
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetUpdateMode(WIN_UPDATE_WHEN_OPEN);
    SetSyntaxColouring(true);
    // Type names read as C++ (keywords, qualifiers, template brackets).
    SetColumnLanguage(1, SLK_CPP);
    SetColumnFlags(0, COLUMN_TEXT);
    SetColumnFlags(1, 2);
    // The numbers follow the setup model's Column enum: 2 is the value and 3 to 8 are the
    // statistics. Column 6, the number of changes, is a count and gets a flag of its own.
    for (int column = 2; column <= 8; ++column)
        SetColumnFlags(column, column == 6 ? 16 : 64);
    // Typing into the first column of the empty last row is how a new expression is entered in
    // place.
    SetColumnEditable(0, true);

    setFocusProxy(view->viewport());
    // These filters feed eventFilter, which moves the focus between the three widgets on Tab. A
    // widget left out would keep its own handling of that key.
    view->installEventFilter(this);
    ui.tableWidgetSamples->installEventFilter(this);
    m_frequency->installEventFilter(this);

    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(kDataReadIntervalMs);
    // Another read is armed after an answer has come in, so requests do not pile up on a slow
    // connection.
    m_readTimer->setSingleShot(true);
    ConnectSignals();
    Clear();
    // The tab bar sends no change signal for the tab it already shows, so the stack is brought in
    // line with it by hand.
    OnTabIndexChanged();
}

// Incoming signals are cut first, so that none reaches a half-destroyed window. The samples model
// was created without a parent and has to be deleted here; the setup model is a child of the
// window and goes with it.
CDataSamplingWindow::~CDataSamplingWindow()
{
    DisconnectIncoming();
    SaveSamplingDefaultDir(objectName(), m_defaultDir);
    if (m_setup)
        m_setup->Detach();
    if (m_samples)
        m_samples->Detach();
    delete m_samples;
    if (g_dataWindow == this)
        g_dataWindow = nullptr;
}

// Creates the widgets and actions but connects nothing; ConnectSignals does that. The central
// widget is built here and installed later, in SetUpSetupPage, because the base puts a widget of
// its own in that place first.
void CDataSamplingWindow::BuildForm()
{
    setWindowTitle(DataWindowName());
    SetWindowTitle(DataWindowName());
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/window-symbol-trace.png")));
    ui.actionDataGraphRemove = new QAction(QStringLiteral("&Remove"), this);
    ui.actionDataGraphRemove->setObjectName(QStringLiteral("actionDataGraphRemove"));
    ui.actionDataGraphRemove->setIcon(GetIcon(QStringLiteral("cross-script.png")));
    ui.actionDataGraphRemove->setToolTip(QStringLiteral("Remove Selected Item"));
    ui.actionDataGraphRemove->setStatusTip(QStringLiteral("Remove Symbol from Watched Data"));
    ui.actionDataGraphRemove->setShortcut(QKeySequence(QStringLiteral("Del")));
    ui.actionDataGraphAdd = new QAction(QStringLiteral("&Graph"), this);
    ui.actionDataGraphAdd->setObjectName(QStringLiteral("actionDataGraphAdd"));
    ui.actionDataGraphAdd->setIcon(GetIcon(QStringLiteral("signal-add.png")));
    ui.actionDataGraphAdd->setToolTip(QStringLiteral("Graph Symbol"));
    ui.actionDataGraphAdd->setStatusTip(QStringLiteral("Add Symbol to Traced Data"));
    // Keeps Del to the time when the focus is inside this window, so that other windows can use
    // the same key.
    for (QAction* action : {ui.actionDataGraphRemove, ui.actionDataGraphAdd})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    ui.central = new QWidget(this);
    ui.verticalLayout = new QVBoxLayout(ui.central);
    ui.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui.verticalLayout->setSpacing(0);
    ui.verticalLayout->setContentsMargins(0, 0, 0, 0);
    // Tab bar and tool bar share this frame, which is why OnActionShowToolbarTriggered shows or
    // hides both at once.
    ui.frameTabBar = new QFrame(ui.central);
    ui.frameTabBar->setObjectName(QStringLiteral("frameTabBar"));
    ui.frameTabBar->setFrameShape(QFrame::NoFrame);
    ui.frameTabBar->setFrameShadow(QFrame::Plain);
    ui.horizontalLayout = new QHBoxLayout(ui.frameTabBar);
    ui.horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    ui.horizontalLayout->setSpacing(0);
    ui.horizontalLayout->setContentsMargins(0, 0, 0, 0);
    ui.tabWidget = new QTabWidget(ui.frameTabBar);
    ui.tabWidget->setObjectName(QStringLiteral("tabWidget"));
    ui.tabWidget->setFocusPolicy(Qt::StrongFocus);
    ui.tabWidget->setAutoFillBackground(true);
    ui.tabWidget->setTabShape(QTabWidget::Triangular);
    ui.tabWidget->setDocumentMode(true);
    ui.tabWidget->setStyleSheet(QStringLiteral(
        "QTabBar::tab {padding-top:2px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
        "QTabWidget::tab-bar{left:0px;top: 4px}\nQTabBar{qproperty-drawBase:0}"));
    ui.tabSetup = new QWidget();
    ui.tabSetup->setObjectName(QStringLiteral("tabSetup"));
    ui.tabSamples = new QWidget();
    ui.tabSamples->setObjectName(QStringLiteral("tabSamples"));
    ui.tabWidget->addTab(ui.tabSetup, QStringLiteral("Setup"));
    ui.tabWidget->addTab(ui.tabSamples, QStringLiteral("Samples"));
    ui.tabWidget->setCurrentIndex(0);
    // Only the tab bar shows: the pages' contents live in the stack below.
    ui.tabWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui.horizontalLayout->addWidget(ui.tabWidget);
    ui.frameToolBar = new QFrame(ui.frameTabBar);
    ui.frameToolBar->setObjectName(QStringLiteral("frameToolBar"));
    ui.frameToolBar->setAutoFillBackground(true);
    ui.frameToolBar->setFrameShape(QFrame::NoFrame);
    ui.frameToolBar->setFrameShadow(QFrame::Raised);
    auto* toolLayout = new QHBoxLayout(ui.frameToolBar);
    toolLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    toolLayout->setSpacing(0);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    ui.horizontalLayout->addWidget(ui.frameToolBar);
    ui.verticalLayout->addWidget(ui.frameTabBar);

    ui.stackedWidget = new QStackedWidget(ui.central);
    ui.stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    ui.stackedWidget->setAutoFillBackground(true);
    ui.pageSetup = new QWidget(ui.stackedWidget);
    ui.pageSetup->setObjectName(QStringLiteral("pageSetup"));
    auto* setupLayout = new QVBoxLayout(ui.pageSetup);
    setupLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    setupLayout->setSpacing(0);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    ui.pageSamples = new QWidget(ui.stackedWidget);
    ui.pageSamples->setObjectName(QStringLiteral("pageSamples"));
    auto* samplesLayout = new QHBoxLayout(ui.pageSamples);
    samplesLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    samplesLayout->setSpacing(0);
    samplesLayout->setContentsMargins(0, 0, 0, 0);
    ui.tableWidgetSamples = new CTableWidget(ui.pageSamples);
    ui.tableWidgetSamples->setFocusPolicy(Qt::StrongFocus);
    samplesLayout->addWidget(ui.tableWidgetSamples);
    // The stack's page order must match the order of the tabs, setup at 0 and samples at 1:
    // SetupPageCurrent tests the tab index and OnTabIndexChanged picks the page by number.
    ui.stackedWidget->addWidget(ui.pageSetup);
    ui.stackedWidget->addWidget(ui.pageSamples);
    ui.verticalLayout->addWidget(ui.stackedWidget);
    resize(630, 388);
}

// Hands the tree to the base class first, then moves what the base built around it onto the setup
// page, and sets the model last, when the view is in its final place.
void CDataSamplingWindow::SetUpSetupPage()
{
    auto* tree = new CTreeView(this, false);
    tree->setObjectName(QStringLiteral("treeView"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // OnDragEnter and OnDragDrop test this mode, so a view set to another one can refuse drops.
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setRootIsDecorated(false);
    SetView(tree, true);
    tree->header()->setObjectName(QStringLiteral("Data Sampling Setup"));
    // The base made the filter bar the central widget: it belongs to the
    // setup page.
    if (filterBar) {
        // Releases the filter bar from the main window without deleting it. A central widget still
        // in place would be deleted by the setCentralWidget call below, and the tree with it.
        takeCentralWidget();
        filterBar->setParent(ui.pageSetup);
        ui.pageSetup->layout()->addWidget(filterBar);
    } else {
        ui.pageSetup->layout()->addWidget(tree);
    }
    setCentralWidget(ui.central);
    m_setup = new CDataSamplingSetupModel(this);
    SetDataModel(m_setup, nullptr);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuSetupRequested(pos); });
}

void CDataSamplingWindow::SetUpSamplesPage()
{
    // No parent is given: the window owns this model and deletes it in its destructor after
    // detaching it.
    m_samples = new CDataSamplingModel(nullptr);
    ui.tableWidgetSamples->SetModel(m_samples);
    ui.tableWidgetSamples->SetFont(GetApplicationFont(FONT_ITEM_VALUE));
    // The export path is worked out once, when the window is built, from the stored directory and
    // the date of that day.
    SetUpSamplingTable(ui.tableWidgetSamples, QStringLiteral("Data Sampling Table"),
                       QString::fromLatin1(DiagMessageFormat(148)),
                       DefaultSamplingExportPath(QStringLiteral("Quelt_DataSampling_"), m_defaultDir,
                                                 QDate::currentDate()));
}

// The combo box made here also supplies the frequency submenus of both context menus.
// StartSampling takes the frequency from VAR_KVB_SPEED and not from the box.
void CDataSamplingWindow::CreateToolBar()
{
    static const QStringList items = {QStringLiteral("Off"),   QStringLiteral("100 Hz"), QStringLiteral("200 Hz"),
                                      QStringLiteral("500 Hz"), QStringLiteral("1 kHz"), QStringLiteral("2 kHz"),
                                      QStringLiteral("5 kHz"),  QStringLiteral("10 kHz"), QStringLiteral("max")};
    QToolBar* bar = nullptr;
    m_frequency = BuildFrequencyToolBar(ui.frameToolBar, items, VAR_KVB_SPEED, &bar);
    connect(m_frequency, &QComboBox::currentIndexChanged, this, &CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged);
}

// Runs from the constructor and again from OnGuiInitComplete. The unique connections keep a slot
// from being called twice per signal; Qt supports them for member functions but not for lambdas,
// so a handler added here has to be a member function.
void CDataSamplingWindow::ConnectSignals()
{
    CModelViewWindow::ConnectSignals();
    // Until the constructor has created the timer, a call makes the base connections and no
    // others.
    if (!m_readTimer)
        return;
    connect(m_readTimer, &QTimer::timeout, this, &CDataSamplingWindow::OnReadTimerTimeout, Qt::UniqueConnection);
    connect(ui.actionDataGraphRemove, &QAction::triggered, this, &CDataSamplingWindow::OnActionRemoveTriggered,
            Qt::UniqueConnection);
    connect(ui.actionDataGraphAdd, &QAction::triggered, this, &CDataSamplingWindow::OnActionDataGraphAddTriggered,
            Qt::UniqueConnection);
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, &CDataSamplingWindow::OnTabIndexChanged,
            Qt::UniqueConnection);
    connect(ui.tableWidgetSamples, &CTableWidget::RowSelected, this, &CDataSamplingWindow::OnSampleListRowSelected,
            Qt::UniqueConnection);
}

void CDataSamplingWindow::OnGuiInitComplete()
{
    ConnectSignals();
}

// ---- Names and states

QString CDataSamplingWindow::GetName() const
{
    return DataWindowName();
}

QString CDataSamplingWindow::GetClearAllPostfix()
{
    return QStringLiteral("expressions");
}

QString CDataSamplingWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("Not supported");
}

bool CDataSamplingWindow::IsFlat()
{
    return true;
}

// True while the read loop runs; CheckReadLoop sets the state.
bool CDataSamplingWindow::IsUpdating()
{
    return m_updating;
}

// QWidget::focusWidget gives the child of this window that last received the focus, which need not
// hold the keyboard focus at the moment.
bool CDataSamplingWindow::IsEscapeKeyOpActive()
{
    QWidget* focus = focusWidget();
    return qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus)
        || qobject_cast<QAbstractItemView*>(focus) || qobject_cast<QAbstractSlider*>(focus);
}

bool CDataSamplingWindow::SetupPageCurrent() const
{
    return ui.tabWidget->currentIndex() == 0;
}

// Has the effect of selecting the current tab again: the focus goes back to the page's view if the
// window has it, and the page is refreshed.
void CDataSamplingWindow::CancelOperation()
{
    OnTabIndexChanged();
}

// Refreshes the page in front. The hidden one catches up when it is selected, since
// OnTabIndexChanged ends with a call to this method.
void CDataSamplingWindow::Repaint()
{
    // This runs several times a second while sampling; a refresh would disturb the editor the user
    // is typing in.
    if (view && IsItemBeingEdited(view->currentIndex()))
        return;
    // Comes before the change signal, because the setup rows show these statistics.
    UpdateDataGraphStatistics();
    if (SetupPageCurrent()) {
        if (m_setup && m_setup->rowCount() > 0)
            emit m_setup->dataChanged(m_setup->index(0, 0),
                                      m_setup->index(m_setup->rowCount() - 1, m_setup->columnCount() - 1));
    } else {
        ui.tableWidgetSamples->OnDataChanged();
    }
}

// The sample table stays on the value font: a change of the application font makes it look that
// font up again instead of taking the one passed in. An id other than the three handled here
// returns before the repaint and the base call.
void CDataSamplingWindow::SetFont(int id, QFont& font)
{
    if (id == FONT_APP) {
        setFont(font);
        if (filterBar)
            filterBar->setFont(font);
        ui.tableWidgetSamples->UpdateHeaderFont();
        ui.tableWidgetSamples->SetFont(GetApplicationFont(FONT_ITEM_VALUE));
    } else if (id == FONT_ITEM_VALUE) {
        ui.tableWidgetSamples->SetFont(font);
    } else if (id == FONT_TABLE_HEADER) {
        ui.tableWidgetSamples->UpdateHeaderFont();
    } else {
        return;
    }
    Repaint();
    CModelViewWindow::SetFont(id, font);
}

// DataLimitBytes reads the limit from the system variable and not from the value passed in, so the
// variable must already hold the new limit when this is called. Without configured entries there
// is no record size to fit the limit to, and the store is left alone.
void CDataSamplingWindow::SetPreference(int id, I64 value)
{
    if (id == PREF_DATA_SAMPLING_DATA_LIMIT && !kvb_samples::Entries().isEmpty()) {
        // The recording goes on: the ring keeps the newest records that fit.
        kvb_samples::Resize(DataLimitBytes(kvb_samples::Entries()));
        // The resize can drop records, so the row count the model gave its view may no longer
        // hold.
        if (m_samples)
            m_samples->Reset();
        Repaint();
    }
    CModelViewWindow::SetPreference(id, value);
}

void CDataSamplingWindow::OnContentChanged()
{
    Repaint();
    CModelViewWindow::OnContentChanged();
}

// Selecting the current tab again passes the focus on from the window to the view of the page in
// front.
void CDataSamplingWindow::OnFocusChanged(bool on)
{
    OnTabIndexChanged();
    CModelViewWindow::OnFocusChanged(on);
}

void CDataSamplingWindow::OnFlagChanged(WINDOW_FLAGS flags, bool on)
{
    CModelViewWindow::OnFlagChanged(flags, on);
    // The base has stored the flag by now. The bar shows if the flag is on and filter bars are not
    // disabled in the preferences, so the preference wins over the flag.
    if ((flags & WF_FILTER_BAR_SHOWN) && filterBar) {
        filterBar->shown = on && SysVarValue(SysVarAt(PREF_FILTER_BARS_DISABLED)) == 0;
        filterBar->update();
    }
}

void CDataSamplingWindow::OnActionShowToolbarTriggered()
{
    ui.frameTabBar->setVisible(actionWinShowToolbar->isChecked());
}

// Keeps the texts of the listed expressions besides the state the base saves. The argument is not
// used; the base is called with 0.
void CDataSamplingWindow::BackupState(int)
{
    m_savedExpressions = GetSampledExpressionTexts();
    CModelViewWindow::BackupState(0);
}

QDrag* CDataSamplingWindow::CreateDrag(const QModelIndex& index)
{
    return CModelViewWindow::CreateDrag(index);
}

// ---- Expressions

QStringList CDataSamplingWindow::GetSampledExpressionTexts() const
{
    QStringList texts;
    for (int row = 0; m_setup && row < m_setup->GetExpressionCount(); ++row)
        texts << m_setup->GetExpressionText(row);
    return texts;
}

// A null target is ignored, and without a setup model the caller gets a default symbol.
void CDataSamplingWindow::GetSampledExpressionSymbol(CSymbol* out, int row) const
{
    if (out)
        *out = m_setup ? m_setup->GetExpressionSymbol(row) : CSymbol();
}

// The result says whether the expression is listed afterwards, so it is true as well for one that
// was there before. It is false when the model refused the text. In either case the setup page
// comes to the front.
bool CDataSamplingWindow::AddItem(const QString& text)
{
    SetSampledExpressions({text});
    ui.tabWidget->setCurrentIndex(0);
    return m_setup->FindExpression(text) >= 0;
}

// Adds to the list and removes nothing. Texts already listed or repeated in the argument are
// dropped: with a listed, the texts a, b, b append a single row for b. If nothing new is left, a
// running recording is not touched.
void CDataSamplingWindow::SetSampledExpressions(const QStringList& texts)
{
    QStringList fresh;
    for (const QString& text : texts) {
        if (m_setup->FindExpression(text) < 0 && !fresh.contains(text))
            fresh << text;
    }
    if (fresh.isEmpty())
        return;
    CDevice* device = CDevice::Current();
    // This is a note in the log and no reason to stop: the expressions are listed even when there
    // is no device to sample them.
    if (!device || device->GetCapability(0) == 0)
        WriteLogInfo(QString::fromLatin1(DiagMessageFormat(145)));
    // Read before the model reset, which can take the focus away from the view; it is given back
    // at the end.
    const bool focused = HasFocus();
    const int before = m_setup->GetExpressionCount();
    m_setup->BeginReset();
    for (const QString& text : fresh)
        m_setup->AddSampledExpression(text);
    // Ranges and type tables are renewed before the reset ends, so that a view reading the model
    // again finds them up to date.
    UpdateSampleRanges(m_setup);
    UpdateBaseTypeTables();
    m_setup->EndReset();
    // The model can refuse texts, so the count decides whether anything changed. New ranges change
    // the layout of a record, which makes the records held so far unusable: stop, clear and start
    // belong together in this order. With 2 rows before and 2 added, the formats are preset for
    // rows 2 and 3.
    if (m_setup->GetExpressionCount() > before) {
        StopSampling();
        ClearSamples();
        StartSampling();
        PresetDisplayFormats(before, m_setup->GetExpressionCount() - 1);
        if (focused)
            view->setFocus();
        emit ContentChanged();
    }
}

// Gives the rows from first to last, both included, an initial display format of 16 or 10, chosen
// by the type tag of the expression's result.
void CDataSamplingWindow::PresetDisplayFormats(int first, int last)
{
    for (int row = last; row >= first; --row) {
        const CSymbol symbol = m_setup->GetExpressionSymbol(row);
        const CTypeDesc& type = symbol.TypeDesc();
        const U32 code = type.GetBaseTypeCode();
        // A plain float or double keeps its own format. With declarators, as in a pointer to
        // float, the value is no longer a floating-point number and gets a preset.
        if (type.GetDeclarators().isEmpty() && (code == BT_FLOAT || code == BT_DOUBLE))
            continue;
        // Without a name and a type name there is nothing to choose a format by.
        if (symbol.GetName().isEmpty() && symbol.GetTypeName().isEmpty())
            continue;
        const U32 tag = type.GetTypeTag();
        const unsigned format = (tag == 15 || tag == 16 || tag == 1) ? 16 : 10;
        m_setup->SetItemRoleRecursive(m_setup->index(row, 0), DisplayFormatRole, format, false, true);
    }
}

// Finds the row by its text and does nothing for a text not listed. The restart follows the same
// order as after adding, and once the last expression is gone StartSampling returns without a job.
void CDataSamplingWindow::RemoveItem(const QString& text)
{
    const int row = m_setup->FindExpression(text);
    if (row < 0)
        return;
    // Calls the base version directly: the view's state has to survive the reset, but the
    // expression texts saved by this class's BackupState must not be overwritten.
    CModelViewWindow::BackupState(0);
    m_setup->BeginReset();
    m_setup->RemoveExpression(row);
    UpdateSampleRanges(m_setup);
    m_setup->EndReset();
    CModelViewWindow::RestoreState(0, 0);
    StopSampling();
    ClearSamples();
    StartSampling();
    emit ContentChanged();
}

// The text goes through the add command, addressed to this window by name, instead of straight to
// AddItem. An empty text adds nothing.
void CDataSamplingWindow::OnActionAddTriggered()
{
    auto* dialog = new CInputDialog(this);
    dialog->setWindowTitle(QStringLiteral("Add Expression"));
    dialog->ui.groupBox->setTitle(QStringLiteral("Expression"));
    dialog->setWindowIcon(GetIcon(QStringLiteral("symbol-plus.png")));
    const QString text = dialog->GetText();
    delete dialog;
    if (!text.isEmpty())
        ExecuteCommand(CommandId::WindowAdd, GetName(), text);
}

void CDataSamplingWindow::OnActionRemoveTriggered()
{
    // The view may show its rows filtered, so the index is mapped back to the setup model before
    // its row is used. The empty entry row lies past the last expression and cannot be removed.
    const QModelIndex index = MapToSource(view->currentIndex());
    if (index.isValid() && index.row() < m_setup->GetExpressionCount())
        ExecuteCommand(CommandId::WindowRemove, GetName(), m_setup->GetExpressionText(index.row()));
}

void CDataSamplingWindow::OnActionRemoveAllTriggered()
{
    OnActionClearTriggered();
}

// Takes the expression from the arguments stored for DataGraphAdd, so a caller has to store them
// first, as OnDragDrop does.
void CDataSamplingWindow::OnActionDataGraphAddTriggered()
{
    const int id = CommandId::DataGraphAdd;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString text = GetCommandArguments(id).value(0);
    ResetCommandAction(id);
    ExecuteCommand(CommandId::WindowAdd, GetName(), text);
    UpdateActions();
}

void CDataSamplingWindow::OnDragEnter(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime && (mime->hasFormat(QStringLiteral(".symbol")) || mime->hasText())
        && view->dragDropMode() != QAbstractItemView::NoDragDrop)
        event->acceptProposedAction();
}

// A drop takes the same path as the graph command: its text is stored as the command's argument
// and the action's handler is called. A drop without text has no effect.
void CDataSamplingWindow::OnDragDrop(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const auto mode = view->dragDropMode();
    if (!mime || (mode != QAbstractItemView::DragDrop && mode != QAbstractItemView::DropOnly))
        return;
    const QString text = mime->hasText() ? mime->text() : QString();
    if (!text.isEmpty()) {
        StoreCommandArguments(CommandId::DataGraphAdd, {text});
        OnActionDataGraphAddTriggered();
    }
}

// ---- Clearing

void CDataSamplingWindow::Clear()
{
    // Stops the device before anything is emptied. Beyond what ClearSamples does, this clears both
    // models.
    StopSampling();
    ClearSamples();
    if (m_setup)
        m_setup->Clear();
    if (m_samples)
        m_samples->Clear();
    UpdateActions();
    emit ContentChanged();
}

// Drops the records and keeps the expressions. The store and the statistics are emptied first,
// because the models and the table read them when they are reset. The device is not told, so a
// running recording goes on into the empty store.
void CDataSamplingWindow::ClearSamples()
{
    kvb_samples::Clear();
    ResetDataGraphStatistics();
    if (m_setup)
        m_setup->Reset();
    if (m_samples)
        m_samples->Reset();
    if (ui.tableWidgetSamples)
        ui.tableWidgetSamples->OnDataChanged();
    UpdateActions();
}

// The store now holds other records than the ones the statistics were built from. They start
// afresh, and the repaint works them out again.
void CDataSamplingWindow::OnDebugSnapshotLoaded()
{
    ResetDataGraphStatistics();
    Repaint();
}

// ---- Sampling

bool CDataSamplingWindow::BuildStartRanges(QList<U64>& words)
{
    // Writes two words per range, start and exclusive end: 4 bytes at 0x20000000 become 0x20000000
    // and 0x20000004. With too many ranges the result is false and the list stays empty.
    words.clear();
    const QList<kvb_samples::Entry> entries = EntriesOfMergedRanges();
    if (entries.size() > kMaxStartRanges)
        return false;
    for (const kvb_samples::Entry& entry : entries)
        words << entry.start << entry.end;
    return true;
}

// Queues the start job and returns without waiting; the outcome arrives in OnDeviceStartKVBDone or
// OnDeviceStartKVBFailed. Without a connected device, a frequency or an expression it does
// nothing.
void CDataSamplingWindow::StartSampling()
{
    CDevice* device = ConnectedSamplingDevice();
    const U64 frequency = SysVarValue(SysVarAt(VAR_KVB_SPEED));
    if (!device || frequency == 0 || !m_setup || m_setup->GetExpressionCount() == 0)
        return;
    const QList<kvb_samples::Entry> entries = EntriesOfMergedRanges();
    // The store is set up again when the ranges differ from its own. A restart with the same
    // ranges, such as after a change of frequency, therefore keeps the records held.
    if (entries != kvb_samples::Entries())
        kvb_samples::Configure(entries, entries.isEmpty() ? 0 : DataLimitBytes(entries));
    if (entries.isEmpty())
        return;
    QList<U64> words;
    if (!BuildStartRanges(words)) {
        // The job carries a fixed number of ranges: more would overrun it.
        WriteLogWarning(QStringLiteral("Data sampling not started: the expressions read %1 separate memory "
                                       "ranges, at most %2 can be sampled")
                            .arg(entries.size())
                            .arg(kMaxStartRanges));
        return;
    }
    DEVICE_JOB job{};
    job.Type = JT_START_KVB;
    job.Arg[0] = U64(entries.size());
    // The sampling period in microseconds: 2000 Hz gives 500. Frequencies above 1 MHz would divide
    // to 0 and are raised to 1.
    job.Arg[1] = std::max<U64>(1000000 / frequency, 1);
    job.Arg[2] = 1;
    // The size is in bytes: 3 ranges make 6 words, or 48 bytes. If the parameters cannot be
    // attached, no job is sent.
    if (CopyJobParam(&job, 0, U64(words.size()) * 8, words.constData()) != 0)
        return;
    ScheduleJob(device, &job);
}

// Sends the stop job whether or not sampling is running, and leaves the read loop alone; that ends
// in CheckReadLoop once the device no longer reports the sampling as started.
void CDataSamplingWindow::StopSampling()
{
    if (CDevice* device = ConnectedSamplingDevice()) {
        DEVICE_JOB job{};
        job.Type = JT_STOP_KVB;
        ScheduleJob(device, &job);
    }
}

// Turns the read loop on or off. The wish alone does not start it: the device must be connected,
// report sampling as started and have its session ready. The update timer is started along with it
// but not stopped here, as its own handler stops renewing it when the read timer is idle.
void CDataSamplingWindow::CheckReadLoop(bool wish)
{
    CDevice* device = ConnectedSamplingDevice();
    if (wish && device && device->IsKVBStarted() && device->IsSessionReady()) {
        m_updating = true;
        m_readTimer->start();
        if (GetUpdateTimer())
            GetUpdateTimer()->start();
    } else {
        m_updating = false;
        m_readTimer->stop();
    }
}

void CDataSamplingWindow::OnReadTimerTimeout()
{
    if (CDevice* device = ConnectedSamplingDevice())
        device->ReadKVBAsync();
}

// Stores one answer and decides whether to ask again, which makes it the step that keeps the read
// loop alive.
void CDataSamplingWindow::OnDeviceReadKVBDone(U32 requested, int received, U8* data)
{
    // A failed read, with a negative count or no data, counts as 0 bytes, and the count is capped
    // at what was requested: 100 received of 4096 gives 100, and -1 gives 0.
    const U64 n = received > 0 && data ? std::min<U64>(requested, U64(received)) : 0;
    if (n == 0)
        ++m_emptyReads;
    kvb_samples::Add(data, n);
    // A target halted at the session's start address has not run the part of interest yet, so what
    // was sampled on the way there is dropped.
    if (SamplingTargetHalted() && SamplingProgramCounter() == m_sessionStart)
        ClearSamples();
    bool stop = false;
    // After a halt the loop goes on until four empty answers have been counted, so that data still
    // waiting on the device is read out. If the target is running at that point, the count starts
    // again and so does the reading.
    if (m_emptyReads >= 4) {
        stop = SamplingTargetHalted();
        m_emptyReads = 0;
    }
    CheckReadLoop(!stop);
    const U64 pc = SamplingProgramCounter();
    Update(pc, pc == ~U64(0) ? 1 : 0);
}

// Records of an earlier connection are dropped, and sampling starts with the expressions still
// listed.
void CDataSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CModelViewWindow::OnDeviceConnectDone(mode);
    ClearSamples();
    StartSampling();
    update();
    UpdateActions();
}

// The stop job has to go out now, while there is still a connection to send it over.
void CDataSamplingWindow::OnDeviceAboutToDisconnect()
{
    StopSampling();
}

// Clears before the target runs and not after, so that no record of the new run is lost.
void CDataSamplingWindow::OnDeviceAboutToResume(RESUME_MODES mode)
{
    // The run a served semihosting request interrupted goes on, and so do
    // its samples.
    if (mode != GO_AFTER_TRAP)
        ClearSamples();
}

void CDataSamplingWindow::OnDeviceResumeDone(RESUME_MODES)
{
    CheckReadLoop(true);
}

void CDataSamplingWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
    // A halt drops the reads still queued, unanswered: the loop, which asks
    // again only on an answer, goes on from here and reads out what was
    // sampled before the halt.
    if (m_updating)
        CheckReadLoop(true);
}

// After a reset that halts the target, the address reached becomes the session start that
// OnDeviceReadKVBDone compares with.
void CDataSamplingWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    if (mode == RM_RESET_HALT)
        m_sessionStart = pc;
    ClearSamples();
    // Memory can hold other values after a reset, so values cached from before must not be shown
    // any more.
    m_setup->ClearValueCache();
    m_setup->ClearCache(0);
    // Reports the reset as a halt to CWindow's handler, passing over the one of CModelViewWindow;
    // the reset mode takes the place of the halt reason.
    CWindow::OnDeviceHaltDone(pc, HALT_REASONS(mode));
}

// Samples taken on the way to the symbol are dropped. The address is kept as the session start, so
// that answers arriving late are discarded as well.
void CDataSamplingWindow::OnDeviceRunToSymbolDone(U64 pc)
{
    m_sessionStart = pc;
    ClearSamples();
}

void CDataSamplingWindow::OnDeviceStartKVBDone(U32, U64*, int, int)
{
    // On a halted target the loop is not started yet; OnDeviceResumeDone does that when the target
    // runs.
    if (!SamplingTargetHalted())
        CheckReadLoop(true);
    Update(0, 0);
}

void CDataSamplingWindow::OnDeviceStartKVBFailed(U32, U64*, int, int)
{
    StopSampling();
    WriteLogError(QString::fromLatin1(DiagMessageFormat(75)));
}

// ---- Frequency

void CDataSamplingWindow::OnComboBoxSamplFreqIdxChanged(int)
{
    ApplyFrequencyChoice(m_frequency, VAR_KVB_SPEED);
}

// sender() is the menu that emitted the signal. It is valid during a signal's delivery, so this
// slot cannot be called directly with the same result.
void CDataSamplingWindow::OnSamplingFreqMenuActionTriggered(QAction* action)
{
    ChooseFrequencyAction(m_frequency, sender(), action);
}

// The period is part of the start job, so a new frequency takes effect through a stop and a start.
// At frequency 0 StartSampling returns at once and sampling stays off.
void CDataSamplingWindow::OnSysVarChanged(int id, I64 value)
{
    if (id == VAR_KVB_SPEED) {
        ShowFrequencyQuietly(m_frequency, VAR_KVB_SPEED, value);
        StopSampling();
        StartSampling();
    }
    Repaint();
}

// ---- Update timer and status

void CDataSamplingWindow::OnUpdateTimerTimeout()
{
    // One timer serves three rates, told apart by the time since each was last served: the repaint
    // after 50 ms on the setup page or 100 ms on the samples page, the status text after 200 ms
    // and the column widths after 2 seconds.
    const I64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastRepaint > (SetupPageCurrent() ? 50 : 100)) {
        if (ConnectedSamplingDevice() && !SamplingTargetHalted())
            Repaint();
        m_lastRepaint = now;
    }
    if (now - m_lastColumnFit > 2000) {
        // On the setup page the expression column is left out and keeps its width.
        for (int column = SetupPageCurrent() ? 1 : 0; column < GetColumnCount(); ++column)
            ResizeColumnToContents(column);
        m_lastColumnFit = now;
    }
    if (now - m_lastStatus > 200) {
        emit StatusTextChanged();
        m_lastStatus = now;
    }
    // The timer is renewed while a read is due. If an answer is still awaited it runs out here,
    // and CheckReadLoop starts it again when the answer comes.
    if (m_readTimer->isActive() && GetUpdateTimer())
        GetUpdateTimer()->start();
}

QString CDataSamplingWindow::GetStatusText()
{
    // A record size of 0 means that no ranges are configured, and the store is then not asked for
    // its count.
    const U64 held = kvb_samples::RecordSize() == 0 ? 0 : kvb_samples::Held();
    U64 duration = 0;
    // Times are in picoseconds, as the divisors show: 1000000000 to a millisecond here and 1000000
    // to a microsecond below. Fractions are cut off, so 2500000000 shows as 2 ms.
    if (held > 0)
        duration = (GetDataSampleTime(m_setup, I64(held - 1)) - GetDataSampleTime(m_setup, 0)) / 1000000000;
    return QStringLiteral("Data Sampling: ") + FormatUInt64Grouped(held, true) + QStringLiteral(" samples (")
        + FormatUInt64Grouped(duration, true) + QStringLiteral("ms). Max delta: ")
        + FormatUInt64Grouped(DataSampleLargestGap() / 1000000, true) + QStringLiteral(" us @ ")
        + FormatUInt64Grouped(DataSampleLargestGapAt() / 1000000, true) + QStringLiteral(" us");
}

// ---- Times and focus

void CDataSamplingWindow::OnSampleListRowSelected(U64 row)
{
    // Adds the offset that OnTimeSelected takes off again: with an offset of 500, a sample at 2000
    // is announced as 2500.
    emit TimeSelected(I64(GetDataSampleTime(m_setup, I64(row))) + GetDataTimeOffset());
}

void CDataSamplingWindow::OnTimeSelected(I64 time)
{
    // The offset can push the time below the start of the recording. A negative time would become
    // a huge unsigned one, so it is replaced by 0.
    const I64 own = time - GetDataTimeOffset();
    const I64 row = GetDataSampleRowAtTime(m_setup, own < 0 ? 0 : U64(own));
    CTableWidget* table = ui.tableWidgetSamples;
    // A row that is already current is left alone, so the table does not jump when the same sample
    // is selected again.
    if (row != table->GetCurrentRow()) {
        table->SetCurrentRow(row, false);
        table->ScrollToRow(row);
    }
}

// Tab is taken before the widget sees it, and the true result keeps Qt from moving the focus along
// its own chain. Shift+Tab arrives as a different key, Key_Backtab, and goes to the base.
bool CDataSamplingWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == view || watched == ui.tableWidgetSamples || watched == m_frequency)
        && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        return OnTabKeyPressed();
    }
    return CModelViewWindow::eventFilter(watched, event);
}

// The focus goes round in a circle: setup list, sample table, frequency box and back to the setup
// list. Focus on some other widget is treated like the setup list and leads to the sample table.
bool CDataSamplingWindow::OnTabKeyPressed()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == m_frequency) {
        // The tab is changed first, because a widget on a hidden page cannot take the focus.
        ui.tabWidget->setCurrentIndex(0);
        view->viewport()->setFocus();
    } else if (focus && (focus == ui.tableWidgetSamples || ui.tableWidgetSamples->isAncestorOf(focus))) {
        m_frequency->setFocus();
    } else {
        ui.tabWidget->setCurrentIndex(1);
        ui.tableWidgetSamples->setFocus();
    }
    return true;
}

// Brings the stacked page in line with the tab bar. It also serves as a general refresh for the
// constructor, CancelOperation and OnFocusChanged, so it has to work when the tab has not changed.
void CDataSamplingWindow::OnTabIndexChanged()
{
    // Read before the page changes, since hiding the focused widget moves the focus. A window
    // without the focus does not take it when a tab is selected by a stored setting.
    const bool focused = HasFocus();
    if (SetupPageCurrent()) {
        ui.stackedWidget->setCurrentIndex(0);
        if (focused)
            view->viewport()->setFocus();
    } else {
        ui.stackedWidget->setCurrentIndex(1);
        // The current row may have been moved by OnTimeSelected while the page was hidden.
        ui.tableWidgetSamples->ScrollToRow(ui.tableWidgetSamples->GetCurrentRow());
        if (focused)
            ui.tableWidgetSamples->setFocus();
    }
    Repaint();
}

// ---- Context menus

void CDataSamplingWindow::OnContextMenuRequested(QPoint pos)
{
    UpdateActions();
    // The position is relative to the window. The setup menu expects it relative to the tree's
    // viewport, as the tree's own signal delivers it, so it is converted for that page and passed
    // on unchanged for the other.
    if (SetupPageCurrent())
        OnContextMenuSetupRequested(view->viewport()->mapFrom(this, pos));
    else
        OnContextMenuSamplesRequested(pos);
}

void CDataSamplingWindow::OnContextMenuSetupRequested(QPoint pos)
{
    if (IsEmpty() || !isVisible())
        return;
    // Built anew for each request and deleted at the end; as a child of the window it would
    // otherwise stay until the window is destroyed.
    auto* menu = new CPopupMenu(this);
    const QModelIndex current = MapToSource(view->currentIndex());
    // The empty entry row is a valid index but holds no expression, so it gets no Remove item.
    const bool onExpression = current.isValid() && current.row() < m_setup->GetExpressionCount();
    if (onExpression)
        menu->addAction(ui.actionDataGraphRemove);
    AddMenuSeparator(menu, QString());
    if (current.isValid())
        AddItemDisplayFormatMenu(pos, menu);
    else
        AddDisplayFormatMenu(pos, menu);
    AddMenuSeparator(menu, QString());
    menu->addAction(actionWinAdd);
    menu->addAction(actionWinClear);
    AddMenuSeparator(menu, QString());
    QMenu* frequencies = BuildFrequencyMenu(menu, m_frequency);
    connect(frequencies, &QMenu::triggered, this, &CDataSamplingWindow::OnSamplingFreqMenuActionTriggered);
    menu->addMenu(frequencies);
    AddMenuSeparator(menu, QString());
    if (actionToggleFilterBar)
        menu->addAction(actionToggleFilterBar);
    menu->addAction(actionWinShowToolbar);
    if (!menu->isEmpty())
        menu->ExecMenu(view->viewport()->mapToGlobal(pos));
    delete menu;
}

void CDataSamplingWindow::OnContextMenuSamplesRequested(QPoint pos)
{
    if (IsEmpty() || !isVisible())
        return;
    auto* menu = new CPopupMenu(this);
    QMenu* frequencies = BuildFrequencyMenu(menu, m_frequency);
    connect(frequencies, &QMenu::triggered, this, &CDataSamplingWindow::OnSamplingFreqMenuActionTriggered);
    menu->addMenu(frequencies);
    menu->AddActions(ui.tableWidgetSamples->actions());
    AddMenuSeparator(menu, QString());
    menu->addAction(actionWinShowToolbar);
    if (!menu->isEmpty())
        menu->ExecMenu(mapToGlobal(pos));
    delete menu;
}

// ---- User settings and the per-user file

void CDataSamplingWindow::SetUniformSampleSpacing(bool on)
{
    // Records already read were evaluated with the other spacing. Marking them unread makes them
    // count again; setting the same value once more leaves them as they are.
    if (on != m_setup->IsUniformSampleSpacing())
        kvb_samples::MarkAllUnread();
    m_setup->SetUniformSampleSpacing(on);
    Repaint();
}

// A new setting needs an entry here and in the four methods below, which translate name to id, id
// to name and id to text, and apply a text. The name has to be the same in all of them, or a saved
// value is not found again.
QList<int> CDataSamplingWindow::GetUserSettings()
{
    QList<int> ids = CModelViewWindow::GetUserSettings();
    ids << kVisibleTabSetting << kDataUniformSpacingSetting;
    return ids;
}

int CDataSamplingWindow::GetUserSetting(const QString& name)
{
    if (name == QLatin1String("VisibleTab"))
        return kVisibleTabSetting;
    if (name == QLatin1String("UniformSampleSpacing"))
        return kDataUniformSpacingSetting;
    return CModelViewWindow::GetUserSetting(name);
}

QString CDataSamplingWindow::GetUserSettingName(int id)
{
    if (id == kVisibleTabSetting)
        return QStringLiteral("VisibleTab");
    if (id == kDataUniformSpacingSetting)
        return QStringLiteral("UniformSampleSpacing");
    return CModelViewWindow::GetUserSettingName(id);
}

QString CDataSamplingWindow::GetUserSettingValueStr(int id)
{
    if (id == kVisibleTabSetting)
        return QString::number(ui.tabWidget->currentIndex());
    if (id == kDataUniformSpacingSetting)
        return m_setup->IsUniformSampleSpacing() ? QStringLiteral("1") : QStringLiteral("0");
    return CModelViewWindow::GetUserSettingValueStr(id);
}

bool CDataSamplingWindow::SetUserSetting(const QString& name, const QString& text)
{
    if (name == QLatin1String("VisibleTab")) {
        // A text that is not a number converts to 0 and selects the setup page.
        ui.tabWidget->setCurrentIndex(text.toInt());
        return true;
    }
    if (name == QLatin1String("UniformSampleSpacing")) {
        SetUniformSampleSpacing(ParseBoolText(text));
        return true;
    }
    return CModelViewWindow::SetUserSetting(name, text);
}

QString CDataSamplingWindow::GetUserConfigStr(CUserFile file)
{
    QStringList lines;
    const U64 flags = SysVarValue(SysVarAt(PREF_SESSION_SAVE_FLAGS));
    // Either the lines already in the file are written again, so that an earlier list survives
    // this session, or the current list replaces them. An empty list then writes no expression
    // lines.
    if ((flags & kSessionSaveKeepsSampling) || flags == ~U64(0)) {
        lines = file.GetUserFileLinesWithPrefix(QStringLiteral("GraphedExpression"));
    } else {
        for (int row = 0; row < m_setup->GetExpressionCount(); ++row) {
            const QModelIndex item = m_setup->index(row, 0);
            GraphedExpressionLine line;
            line.expression = m_setup->GetExpressionText(row);
            line.displayFormat = m_setup->data(item, DisplayFormatRole).toInt();
            line.memoryZone = m_setup->data(item, MemZoneRole).toString();
            lines << FormatGraphedExpressionLine(line);
        }
    }
    // Added when there is something to add, as an empty entry would leave a blank line at the end
    // of the joined text.
    const QString base = CModelViewWindow::GetUserConfigStr(file);
    if (!base.isEmpty())
        lines << base;
    return lines.join(u'\n');
}

// Adds the expressions stored in the user file to those listed. Lines that cannot be parsed or
// have no expression are skipped. Every expression that is new goes through AddItem on its own,
// which restarts sampling and brings the setup page to the front.
void CDataSamplingWindow::ConfigureUser(CUserFile file)
{
    for (const QString& text : file.GetUserFileLinesWithPrefix(QStringLiteral("GraphedExpression="))) {
        GraphedExpressionLine line;
        if (!ParseGraphedExpressionLine(text, &line) || line.expression.isEmpty())
            continue;
        if (m_setup->FindExpression(line.expression) < 0)
            AddItem(line.expression);
        // Looked up again after the attempt to add it, because the model can refuse a text; such a
        // line is passed over.
        const int row = m_setup->FindExpression(line.expression);
        if (row < 0)
            continue;
        const QModelIndex item = m_setup->index(row, 0);
        if (line.displayFormat > 0 && m_setup->data(item, DisplayFormatRole).toInt() == 0)
            m_setup->setData(item, line.displayFormat, DisplayFormatRole);
        if (!line.memoryZone.isEmpty() && m_setup->data(item, MemZoneRole).toString().isEmpty())
            m_setup->setData(item, line.memoryZone, MemZoneRole);
    }
    CModelViewWindow::ConfigureUser(file);
}

// ---- Services for the timeline's data pane

CExpression* GetSampledExpression(CDataSamplingWindow* window, int row)
{
    // Without a window the current setup model is asked, and the result is null if there is none.
    // The expression still belongs to the model and is deleted when its row is removed, so a
    // caller should not hold on to it.
    CDataSamplingSetupModel* setup = window ? window->GetSetupModel() : CDataSamplingSetupModel::Current();
    return setup ? setup->GetExpression(row) : nullptr;
}

void GetSampledExpressionText(CDataSamplingWindow* window, QString* out, int row)
{
    // A null target is ignored. Without a setup model the text comes out empty, so the caller need
    // not test for one.
    if (!out)
        return;
    CExpression* expression = GetSampledExpression(window, row);
    *out = expression ? expression->GetText() : QString();
}
