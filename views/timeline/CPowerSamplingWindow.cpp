/*
 * Records the current of a running target in the power_samples store and shows it as a table. A
 * trace can start at an attach, before a resume or after a change of frequency. Once it has
 * started, a single-shot timer requests a read, the answer is stored as far as there is room, and
 * CheckReadLoop arms the timer again. A halt posts the stop job and stops the timer. A selected
 * row goes out as a time in picoseconds, and a time from elsewhere is turned back into a row. The
 * free functions at the end give the power pane the same store's samples.
 */
#include "views/timeline/CPowerSamplingWindow.h"

#include "foundation/ColorFontTables.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "foundation/NumberParse.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "target/CDevice.h"
#include "ui/AppFonts.h"
#include "ui/CPopupMenu.h"
#include "ui/CTableWidget.h"
#include "ui/WidgetHelpers.h"
#include "commands/CommandIds.h"
#include "views/timeline/CPowerSamplingModel.h"
#include "target/samples/SamplingStores.h"
#include "commands/SamplingTexts.h"
#include "views/timeline/SamplingWindowParts.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QMenu>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

CPowerSamplingWindow* g_powerWindow = nullptr;

constexpr int kPowerReadIntervalMs = 25;
constexpr int kUniformSpacingSetting = 20;
// Empty reads that must already be counted before one more ends the loop of a halted target: with
// 3, the fourth ends it.
constexpr int kPowerStartsAfterEmptyReads = 3;

U64 PowerFrequency()
{
    return SysVarValue(SysVarAt(VAR_POWER_SAMPLING_SPEED));
}

QStringList PowerFrequencyItems()
{
    QStringList items;
    for (const QString& item : SysVarValueListItems(SysVarAt(VAR_POWER_SAMPLING_SPEED))) {
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

// Runs queued events in two passes of about 10 ms at most, so that the effects of a job just
// posted can arrive. User input waits until later, but handlers of other events may run inside
// this call, so state read before it may be out of date afterwards.
void PumpPowerSamplingEvents()
{
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::yieldCurrentThread();
    }
}

} // namespace

// The parent counts only in the call that makes the window; later calls ignore it.
CPowerSamplingWindow* CPowerSamplingWindow::Instance(QWidget* parent)
{
    if (!g_powerWindow)
        g_powerWindow = new CPowerSamplingWindow(parent);
    return g_powerWindow;
}

CPowerSamplingWindow* CPowerSamplingWindow::Existing()
{
    return g_powerWindow;
}

// The order matters: the directory is loaded before SetUpTable builds the export path from it,
// BuildForm makes the frame and table that the later steps fill, and ConnectSignals needs both the
// timer and the table.
CPowerSamplingWindow::CPowerSamplingWindow(QWidget* parent) : CWindow(parent, QStringLiteral("PowerSampling"))
{
    m_defaultDir = LoadSamplingDefaultDir(objectName());
    // A preference of 0 leaves the store's own maximum in force.
    if (const U64 maximum = SysVarValue(SysVarAt(PREF_MAX_POWER_SAMPLES)))
        power_samples::SetMaximum(maximum);
    BuildForm();
    AddSamplingOffsetCommands(this, CommandId::PowerGraphSetOffset, CommandId::PowerGraphSetSync,
                              &SetPowerTimeOffset);
    // A right-click on the samples opens the window's menu here: a docked
    // window serves its own.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!IsFloating()) // the main window serves a floating window's menus
            ShowContextMenu(pos);
    });
    SetFlag(WF_CONTENTS_MODIFIABLE, false);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_CLEAR_ON_PROJECT_CLOSE, true);
    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(kPowerReadIntervalMs);
    // Single shot, so the 25 ms run from the handling of one answer to the next request, and slow
    // answers do not pile up requests.
    m_readTimer->setSingleShot(true);
    CreateToolBar();
    SetUpTable();
    ConnectSignals();
    Clear();
}

CPowerSamplingWindow::~CPowerSamplingWindow()
{
    DisconnectIncoming();
    SaveSamplingDefaultDir(objectName(), m_defaultDir);
    if (g_powerWindow == this)
        g_powerWindow = nullptr;
}

void CPowerSamplingWindow::BuildForm()
{
    const QString title = QStringLiteral("Power Sampling");
    setWindowTitle(title);
    SetWindowTitle(title);
    ui.centralwidget = new QWidget(this);
    ui.centralwidget->setObjectName(QStringLiteral("centralwidget"));
    ui.verticalLayout = new QVBoxLayout(ui.centralwidget);
    ui.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui.verticalLayout->setSpacing(0);
    ui.verticalLayout->setContentsMargins(0, 0, 0, 0);
    ui.frameToolBar = new QFrame(ui.centralwidget);
    ui.frameToolBar->setObjectName(QStringLiteral("frameToolBar"));
    ui.frameToolBar->setFrameShape(QFrame::NoFrame);
    ui.frameToolBar->setFrameShadow(QFrame::Plain);
    ui.frameToolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui.verticalLayout->addWidget(ui.frameToolBar);
    ui.tableWidgetSamples = new CTableWidget(ui.centralwidget);
    ui.tableWidgetSamples->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui.tableWidgetSamples->setFocusPolicy(Qt::NoFocus);
    ui.verticalLayout->addWidget(ui.tableWidgetSamples);
    setCentralWidget(ui.centralwidget);
    resize(544, 435);
}

void CPowerSamplingWindow::SetUpTable()
{
    m_model = new CPowerSamplingModel(this);
    ui.tableWidgetSamples->SetModel(m_model);
    ui.tableWidgetSamples->SetFont(GetApplicationFont(FONT_ITEM_VALUE));
    SetUpSamplingTable(ui.tableWidgetSamples, QStringLiteral("Power Sampling"),
                       QString::fromLatin1(DiagMessageFormat(149)),
                       DefaultSamplingExportPath(QStringLiteral("Quelt_PowerSampling_"), m_defaultDir,
                                                 QDate::currentDate()));
}

void CPowerSamplingWindow::CreateToolBar()
{
    QToolBar* bar = nullptr;
    m_frequency = BuildFrequencyToolBar(ui.frameToolBar, PowerFrequencyItems(), VAR_POWER_SAMPLING_SPEED, &bar);
    // Connected after the box is built, so index changes made while building it do not reach the
    // handler.
    connect(m_frequency, &QComboBox::currentIndexChanged, this, &CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged);
}

// Unique connections keep a second call from doubling the slots, which would request two reads for
// each timeout.
void CPowerSamplingWindow::ConnectSignals()
{
    CWindow::ConnectSignals();
    connect(m_readTimer, &QTimer::timeout, this, &CPowerSamplingWindow::OnReadTimerTimeout, Qt::UniqueConnection);
    connect(ui.tableWidgetSamples, &CTableWidget::RowSelected, this, &CPowerSamplingWindow::OnSampleListRowSelected,
            Qt::UniqueConnection);
}

// ---- Window operations

void CPowerSamplingWindow::Clear()
{
    // The flush is asynchronous while the store is emptied at once, so the answer to a read
    // already under way can still add samples afterwards.
    if (CDevice* device = CDevice::Current())
        device->FlushPowerTraceAsync();
    power_samples::Clear();
    if (ui.tableWidgetSamples)
        ui.tableWidgetSamples->OnDataChanged();
}

void CPowerSamplingWindow::CancelOperation()
{
    ui.tableWidgetSamples->setFocus();
}

void CPowerSamplingWindow::Repaint()
{
    ui.tableWidgetSamples->OnDataChanged();
}

bool CPowerSamplingWindow::IsUpdating()
{
    return m_updating;
}

bool CPowerSamplingWindow::IsEscapeKeyOpActive()
{
    QWidget* focus = focusWidget();
    return qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus)
        || qobject_cast<QAbstractItemView*>(focus) || qobject_cast<QAbstractSlider*>(focus);
}

void CPowerSamplingWindow::SetPreference(int id, I64 value)
{
    if (id == PREF_MAX_POWER_SAMPLES)
        power_samples::SetMaximum(U64(value));
}

void CPowerSamplingWindow::SetFont(int id, QFont& font)
{
    // The samples keep the item value font when the application font changes, so it is set again
    // after the window's own.
    if (id == FONT_APP) {
        setFont(font);
        ui.tableWidgetSamples->UpdateHeaderFont();
        ui.tableWidgetSamples->SetFont(GetApplicationFont(FONT_ITEM_VALUE));
    } else if (id == FONT_ITEM_VALUE) {
        ui.tableWidgetSamples->SetFont(font);
    } else if (id == FONT_TABLE_HEADER) {
        ui.tableWidgetSamples->UpdateHeaderFont();
    }
    Repaint();
    CWindow::SetFont(id, font);
}

// The duration is the last sample's time turned from microseconds into nanoseconds: 1500 us gives
// 1,500,000 ns. An empty store is handled apart because count - 1 would wrap to a huge row.
QString CPowerSamplingWindow::GetStatusText()
{
    const U64 count = power_samples::Count();
    const U64 lastUs = count > 0 ? power_samples::TimeUs(count - 1) : 0;
    const I64 durationNs = count > 0 ? I64(lastUs) * 1000 : 0;
    return QStringLiteral("Power Sampling: ") + FormatUInt64Grouped(count, true) + QStringLiteral(" samples (")
        + FormatTimeNs(durationNs, -1) + u')';
}

void CPowerSamplingWindow::OnActionShowToolbarTriggered()
{
    ui.frameToolBar->setVisible(actionWinShowToolbar->isChecked());
}

// ---- Frequency

void CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged(int)
{
    ApplyFrequencyChoice(m_frequency, VAR_POWER_SAMPLING_SPEED);
}

void CPowerSamplingWindow::OnSamplingFreqMenuActionTriggered(QAction* action)
{
    ChooseFrequencyAction(m_frequency, sender(), action);
}

// A new speed takes effect by stopping the trace and starting it again. StartTraceIfIdle does
// nothing while the device still reports a started trace, so without the event pump in between the
// restart could be lost. Other variables only cause a repaint.
void CPowerSamplingWindow::OnSysVarChanged(int id, I64 value)
{
    if (id == VAR_POWER_SAMPLING_SPEED) {
        ShowFrequencyQuietly(m_frequency, VAR_POWER_SAMPLING_SPEED, value);
        if (CDevice* device = ConnectedSamplingDevice()) {
            DEVICE_JOB job{};
            job.Type = JT_STOP_POWER_TRACE;
            ScheduleJob(device, &job);
        }
        // The device's flags lag behind the stop just posted.
        PumpPowerSamplingEvents();
        StartTraceIfIdle(true);
    }
    Repaint();
}

// A frequency of 0 means no trace. With requireRunning a halted target is left alone, as after an
// attach or a change of frequency; just before a resume the target still counts as halted, so that
// caller passes false.
void CPowerSamplingWindow::StartTraceIfIdle(bool requireRunning)
{
    CDevice* device = ConnectedSamplingDevice();
    const U64 frequency = PowerFrequency();
    if (!device || frequency == 0 || device->IsPowerTraceStarted())
        return;
    if (requireRunning && device->IsTargetHaltedCopy())
        return;
    device->StartPowerTraceAsync(U32(frequency));
}

// ---- Device events

void CPowerSamplingWindow::CheckReadLoop()
{
    // Arms the timer for one more read, or ends the loop when no device is connected, the trace is
    // not started or the session is not ready. Starting a running timer only restarts its
    // interval, so calls from several events leave one pending timeout.
    CDevice* device = ConnectedSamplingDevice();
    if (device && device->IsPowerTraceStarted() && device->IsSessionReady()) {
        m_updating = true;
        m_readTimer->start();
    } else {
        m_updating = false;
        m_readTimer->stop();
    }
}

// Other connect modes start no trace here; it begins with the next resume. The read loop waits for
// OnDeviceStartPowerTraceDone.
void CPowerSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectDone(mode);
    if (mode == CM_ATTACH)
        StartTraceIfIdle(true);
}

void CPowerSamplingWindow::OnDeviceAboutToResume(RESUME_MODES mode)
{
    // A served semihosting request interrupts the run without ending it:
    // its samples stay and go on.
    if (mode != GO_AFTER_TRAP) {
        Clear();
        m_firstBatch = true;
    }
    StartTraceIfIdle(false);
    CheckReadLoop();
    CWindow::OnDeviceResumeDone(mode);
}

// The start's answer may come while the target still counts as halted:
// the loop then starts once the target runs.
void CPowerSamplingWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CWindow::OnDeviceResumeDone(mode);
    CheckReadLoop();
}

// The old samples go before the new frequency and scale are set, so they are not read with the
// settings of the new trace. A negative frequency counts as 0.
void CPowerSamplingWindow::OnDeviceStartPowerTraceDone(U32, int frequency, U32, U32)
{
    Clear();
    power_samples::SetFrequency(U32(std::max(frequency, 0)));
    if (CDevice* device = CDevice::Current())
        power_samples::SetValueScale(device->GetPowerTraceTimeBase());
    if (!SamplingTargetHalted())
        CheckReadLoop();
}

void CPowerSamplingWindow::OnDeviceStartPowerTraceFailed(U32, U32, U32, U32)
{
    Clear();
}

// A count of zero or less, or a null array, is treated as an empty read.
void CPowerSamplingWindow::OnDeviceReadPowerTraceDone(U32, int received, U64* samples)
{
    U64 count = received > 0 && samples ? U64(received) : 0;
    // Samples may still come in after a halt, so the loop runs on until enough empty reads are
    // counted. The test uses the count as received, before it is cut to the free room, so a full
    // store does not end the loop here.
    if (count == 0 && (!ConnectedSamplingDevice() || SamplingTargetHalted())
        && m_emptyReads >= kPowerStartsAfterEmptyReads) {
        emit StatusTextChanged();
        m_updating = false;
        m_readTimer->stop();
        return;
    }
    const U64 stored = power_samples::Count();
    const U64 maximum = power_samples::Maximum();
    // Compared before subtracting, since a maximum lowered below the stored count would wrap the
    // unsigned difference. With 990 of 1000 stored, a read of 25 keeps its first 10 samples.
    const U64 room = maximum > stored ? maximum - stored : 0;
    count = std::min(count, room);
    // A full store ends up here too and counts as an empty read.
    if (count == 0) {
        ++m_emptyReads;
    } else if (SamplingTargetHalted() && SamplingProgramCounter() == m_runToStop) {
        // Halted where the last run-to stopped: nothing of this run.
    } else {
        power_samples::Add(U32(count), samples, m_firstBatch);
        // The value before the increment is compared, so every fifth stored batch repaints the
        // table and refreshes the status text.
        if (m_batchCount++ == 4) {
            Repaint();
            emit StatusTextChanged();
            m_batchCount = 0;
        }
        m_firstBatch = false;
        m_emptyReads = 0;
    }
    CheckReadLoop();
}

void CPowerSamplingWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    // The stop is only posted, and the timer ends without waiting for it. The answer to a read
    // under way may still arrive and, while the device reports the trace as started, arm the timer
    // again.
    if (CDevice* device = ConnectedSamplingDevice()) {
        DEVICE_JOB job{};
        job.Type = JT_STOP_POWER_TRACE;
        ScheduleJob(device, &job);
    }
    m_updating = false;
    m_readTimer->stop();
    CWindow::OnDeviceHaltDone(pc, reason);
    Repaint();
    emit StatusTextChanged();
}

void CPowerSamplingWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    Clear();
    CWindow::OnDeviceHaltDone(pc, HALT_REASONS(mode));
}

// OnDeviceReadPowerTraceDone drops samples that arrive while the target is halted at this address,
// so late reads do not refill the table just cleared.
void CPowerSamplingWindow::OnDeviceRunToSymbolDone(U64 pc)
{
    m_runToStop = pc;
    Clear();
}

void CPowerSamplingWindow::OnDeviceAboutToDisconnect()
{
    if (CDevice* device = ConnectedSamplingDevice()) {
        DEVICE_JOB job{};
        job.Type = JT_STOP_POWER_TRACE;
        ScheduleJob(device, &job);
    }
}

void CPowerSamplingWindow::OnReadTimerTimeout()
{
    if (CDevice* device = ConnectedSamplingDevice())
        device->ReadPowerTraceAsync();
}

void CPowerSamplingWindow::OnDebugSnapshotLoaded()
{
    // Unlike Clear, this leaves the records in the store.
    if (CDevice* device = CDevice::Current())
        device->FlushPowerTraceAsync();
    Repaint();
}

// ---- Times

void CPowerSamplingWindow::OnSampleListRowSelected(U64 row)
{
    // Microseconds become picoseconds before the offset is added: a row at 3 us with an offset of
    // 500 ps is sent as 3,000,500 ps.
    emit TimeSelected(I64(power_samples::TimeUs(row)) * 1000000 + GetPowerTimeOffset());
}

// Takes the offset off to reach the samples' own time. A negative result would become a huge
// unsigned number, so it is held at 0. If the row is already current, the table is neither changed
// nor scrolled.
void CPowerSamplingWindow::OnTimeSelected(I64 time)
{
    const I64 own = time - GetPowerTimeOffset();
    const U64 row = GetPowerSampleRowAtTime(own < 0 ? 0 : U64(own));
    CTableWidget* table = ui.tableWidgetSamples;
    if (I64(row) != table->GetCurrentRow()) {
        table->SetCurrentRow(I64(row), false);
        table->ScrollToRow(I64(row));
    }
}

// ---- Context menu and user settings

void CPowerSamplingWindow::OnContextMenuRequested(QPoint pos)
{
    UpdateActions();
    if (IsEmpty() || !isVisible())
        return;
    auto* menu = new CPopupMenu(this);
    QMenu* frequencies = BuildFrequencyMenu(menu, m_frequency);
    connect(frequencies, &QMenu::triggered, this, &CPowerSamplingWindow::OnSamplingFreqMenuActionTriggered);
    menu->addMenu(frequencies);
    menu->AddActions(ui.tableWidgetSamples->actions());
    AddMenuSeparator(menu, QString());
    menu->addAction(actionWinShowToolbar);
    if (!menu->isEmpty())
        menu->ExecMenu(mapToGlobal(pos));
    delete menu;
}

QList<int> CPowerSamplingWindow::GetUserSettings()
{
    QList<int> ids = CWindow::GetUserSettings();
    ids << kUniformSpacingSetting;
    return ids;
}

// GetUserSettingName is the reverse of this; the two must agree on name and id.
int CPowerSamplingWindow::GetUserSetting(const QString& name)
{
    return name == QLatin1String("UniformSampleSpacing") ? kUniformSpacingSetting : CWindow::GetUserSetting(name);
}

QString CPowerSamplingWindow::GetUserSettingName(int id)
{
    return id == kUniformSpacingSetting ? QStringLiteral("UniformSampleSpacing") : CWindow::GetUserSettingName(id);
}

QString CPowerSamplingWindow::GetUserSettingValueStr(int id)
{
    if (id == kUniformSpacingSetting)
        return power_samples::UniformSpacing() ? QStringLiteral("1") : QStringLiteral("0");
    return CWindow::GetUserSettingValueStr(id);
}

bool CPowerSamplingWindow::SetUserSetting(const QString& name, const QString& text)
{
    if (name != QLatin1String("UniformSampleSpacing"))
        return CWindow::SetUserSetting(name, text);
    power_samples::SetUniformSpacing(ParseBoolText(text));
    Repaint();
    return true;
}

// ---- Services of the timeline's power pane

I64 GetPowerSampleCount()
{
    return I64(power_samples::Count());
}

// Channel 1 is the moving average over the set filter length; any other channel gives the record's
// plain value.
double GetPowerSampleValue(int channel, U64 row)
{
    return CPowerSamplingModel::ValueOfRow(row, channel == 1 ? sample_time::PowerAverageFilterLength() : 0);
}

QString GetPowerSampleValueText(U64 row, int averageLength)
{
    return CPowerSamplingModel::ValueText(row, averageLength, false);
}

// Times are cut to whole microseconds: 2,500,000 ps asks for 2 us. The store's ~0 becomes row 0,
// so a caller cannot tell it from a real first row and has to check the sample count itself.
U64 GetPowerSampleRowAtTime(U64 picoseconds)
{
    const U64 row = power_samples::RowAtUs(picoseconds / 1000000);
    return row == ~U64(0) ? 0 : row;
}

// Channels 0 and 1 take their titles from the model's columns 2 and 3. Without a window there is
// no model, and only the unit is returned.
QString GetPowerChannelTitle(int channel)
{
    CPowerSamplingWindow* window = CPowerSamplingWindow::Existing();
    const QString title = window && window->GetModel()
        ? window->GetModel()->headerData(channel + 2, Qt::Horizontal).toString()
        : QString();
    return title + QStringLiteral(" [mA]");
}
