#include "dialogs/CTraceSettingsDialog.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ConsoleInterpreter.h"
#include "dialogs/CTraceTimingDialog.h"
#include "foundation/ColorFontTables.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "ui/AppFonts.h"
#include "ui/CSpinBox.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSourceNone = 0;
constexpr int kSourceTracePins = 1;
constexpr int kSourceTraceBuffer = 2;
constexpr int kSourceSwo = 3;
constexpr int kSpinBoxMax = 2147483646;

// The stack page of each trace source: None, Trace Pins, Trace Buffer, SWO.
constexpr int kSourcePage[] = {0, 1, 3, 2};

U64 TraceVar(int index)
{
    return SysVarValue(SysVarAt(index));
}

// A frequency with an optional unit (Hz, kHz, MHz, GHz); 0 when the text
// does not read.
U64 ParseFrequencyText(const QString& text)
{
    bool ok = false;
    const double hz = ParseDoubleText(text.trimmed(), UNIT_TABLE_FREQUENCY, &ok);
    if (!ok || !(hz >= 1.0) || hz >= 18446744073709551615.0)
        return 0;
    return U64(std::llround(hz));
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

template <typename W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QString FormatCountText(U64 count)
{
    // Plain digits up to 99,999, a unit suffix above ("100k", "1.2M").
    if (count <= 99999)
        return QString::number(count);
    return FormatValueWithUnit(count, -1, false, false, UNIT_TABLE_SI);
}

} // namespace

CTraceSettingsDialog::CTraceSettingsDialog(QWidget* parent)
    : CDialog(parent)
{
    m_timing = new CTraceTimingDialog(this);
    BuildForm();
    InitDialogStyle(this);
    ui.buttonTraceTiming->setMaximumWidth(24);
    ui.buttonTraceFile->setMaximumWidth(24);
    for (QLineEdit* edit : {ui.editBoxTraceTiming, ui.editBoxTraceFile}) {
        SetWidgetBackgroundRole(edit, QPalette::Window);
        edit->setReadOnly(true);
        edit->setEnabled(true);
    }
    ui.groupBoxTraceFile->hide();
    ConnectSignals();
    ui.spinBoxCpuClockSWO->setRange(0, kSpinBoxMax);
    ui.spinBoxCpuClockSWO->setSingleStep(1);
    FillTracePortWidthCombo();
}

void CTraceSettingsDialog::BuildForm()
{
    setObjectName(QStringLiteral("TraceSettingsDialog"));
    setWindowTitle(QStringLiteral("Trace Settings"));
    resize(355, 614);
    auto* layout = new QVBoxLayout(this);

    ui.groupBoxTraceSource = MakeGroup(this, "groupBoxTraceSource", QStringLiteral("Trace Source"));
    ui.comboBoxTraceSource = Named(new QComboBox(ui.groupBoxTraceSource), "comboBoxTraceSource");
    ui.comboBoxTraceSource->addItems({QStringLiteral("None"), QStringLiteral("Trace Pins"),
                                      QStringLiteral("Trace Buffer"), QStringLiteral("SWO")});
    (new QVBoxLayout(ui.groupBoxTraceSource))->addWidget(ui.comboBoxTraceSource);
    layout->addWidget(ui.groupBoxTraceSource);

    ui.stackedWidget = Named(new QStackedWidget(this), "stackedWidget");
    ui.pageNone = Named(new QWidget(ui.stackedWidget), "pageNone");
    ui.pageTracePort = Named(new QWidget(ui.stackedWidget), "pageTracePort");
    ui.pageSWO = Named(new QWidget(ui.stackedWidget), "pageSWO");
    ui.pageBuffer = Named(new QWidget(ui.stackedWidget), "pageBuffer");
    for (QWidget* page : {ui.pageNone, ui.pageTracePort, ui.pageSWO, ui.pageBuffer})
        ui.stackedWidget->addWidget(page);
    layout->addWidget(ui.stackedWidget, 1);

    const QString cpuExample = QStringLiteral("  e.g:   200MHz,     0.2GHz,...");
    // Trace pins.
    auto* port = new QVBoxLayout(ui.pageTracePort);
    port->setContentsMargins(0, 0, 0, 0);
    ui.groupBoxInstrumentation = MakeGroup(ui.pageTracePort, "groupBoxInstrumentation", QStringLiteral("Instrumentation"));
    ui.checkBoxTimestamps = Named(new QCheckBox(QStringLiteral("Timestamps"), ui.groupBoxInstrumentation), "checkBoxTimestamps");
    (new QVBoxLayout(ui.groupBoxInstrumentation))->addWidget(ui.checkBoxTimestamps);
    ui.groupBoxCoreClock = MakeGroup(ui.pageTracePort, "groupBoxCoreClock", QStringLiteral("CPU Frequency"));
    ui.editBoxCpuClock = Named(new QLineEdit(QStringLiteral("100MHz"), ui.groupBoxCoreClock), "editBoxCpuClock");
    ui.labelCpuClockInputExample = Named(new QLabel(cpuExample, ui.groupBoxCoreClock), "labelCpuClockInputExample");
    auto* clock = new QVBoxLayout(ui.groupBoxCoreClock);
    clock->addWidget(ui.editBoxCpuClock);
    clock->addWidget(ui.labelCpuClockInputExample);
    ui.groupBoxTracePortWidth = MakeGroup(ui.pageTracePort, "groupBoxTracePortWidth", QStringLiteral("Trace Port Width"));
    ui.comboBoxTracePortWidth = Named(new QComboBox(ui.groupBoxTracePortWidth), "comboBoxTracePortWidth");
    ui.comboBoxTracePortWidth->addItems({QStringLiteral("1 Bit"), QStringLiteral("2 Bit"), QStringLiteral("4 Bit")});
    (new QVBoxLayout(ui.groupBoxTracePortWidth))->addWidget(ui.comboBoxTracePortWidth);
    ui.groupBoxMaxInstCnt = MakeGroup(ui.pageTracePort, "groupBoxMaxInstCnt", QStringLiteral("Maximum Instruction Count"));
    ui.editBoxMaxInstCnt = Named(new QLineEdit(QStringLiteral("1.2M"), ui.groupBoxMaxInstCnt), "editBoxMaxInstCnt");
    ui.labelExamples = Named(new QLabel(QStringLiteral("  e.g:   4M,     2.2G,..."), ui.groupBoxMaxInstCnt), "labelExamples");
    ui.labelProbeLimit = Named(new QLabel(ui.groupBoxMaxInstCnt), "labelProbeLimit");
    ui.labelProbeLimit->setWordWrap(true);
    ui.labelProbeLimit->hide();
    auto* count = new QVBoxLayout(ui.groupBoxMaxInstCnt);
    count->addWidget(ui.editBoxMaxInstCnt);
    count->addWidget(ui.labelExamples);
    count->addWidget(ui.labelProbeLimit);

    const auto makeChooser = [](QGroupBox* group, const char* frameName, const char* editName, const char* buttonName,
                                QFrame** frame, QLineEdit** edit, QToolButton** button) {
        *frame = Named(new QFrame(group), frameName);
        *edit = Named(new QLineEdit(*frame), editName);
        (*edit)->setFrame(false);
        (*edit)->setFocusPolicy(Qt::NoFocus);
        (*edit)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        *button = Named(new QToolButton(*frame), buttonName);
        (*button)->setText(QStringLiteral("..."));
        (*button)->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
        (*button)->setToolTip(QStringLiteral("Choose via Dialog"));
        auto* row = new QHBoxLayout(*frame);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(*edit, 1);
        row->addWidget(*button);
        (new QVBoxLayout(group))->addWidget(*frame);
    };
    ui.groupBoxTraceTiming = MakeGroup(ui.pageTracePort, "groupBoxTraceTiming", QStringLiteral("Trace Timing"));
    makeChooser(ui.groupBoxTraceTiming, "frameTraceTimingInner", "editBoxTraceTiming", "buttonTraceTiming",
                &ui.frameTraceTimingInner, &ui.editBoxTraceTiming, &ui.buttonTraceTiming);
    ui.groupBoxTraceFile = MakeGroup(ui.pageTracePort, "groupBoxTraceFile", QStringLiteral("Trace File"));
    makeChooser(ui.groupBoxTraceFile, "frameTraceFileInner", "editBoxTraceFile", "buttonTraceFile",
                &ui.frameTraceFileInner, &ui.editBoxTraceFile, &ui.buttonTraceFile);
    ui.editBoxTraceFile->setText(QStringLiteral("C:/Temp/Trace.log, Max. 4 GB, Keep Start"));
    for (QGroupBox* group : {ui.groupBoxInstrumentation, ui.groupBoxCoreClock, ui.groupBoxTracePortWidth,
                             ui.groupBoxMaxInstCnt, ui.groupBoxTraceTiming, ui.groupBoxTraceFile})
        port->addWidget(group);
    port->addStretch(1);

    // SWO.
    auto* swo = new QVBoxLayout(ui.pageSWO);
    swo->setContentsMargins(0, 0, 0, 0);
    ui.groupBoxInstrumentationSWO = MakeGroup(ui.pageSWO, "groupBoxInstrumentationSWO", QStringLiteral("Instrumentation"));
    ui.checkBoxTimestampsSWO = Named(new QCheckBox(QStringLiteral("Timestamps"), ui.groupBoxInstrumentationSWO), "checkBoxTimestampsSWO");
    (new QVBoxLayout(ui.groupBoxInstrumentationSWO))->addWidget(ui.checkBoxTimestampsSWO);
    ui.groupBoxSWOCoreClock = MakeGroup(ui.pageSWO, "groupBoxSWOCoreClock", QStringLiteral("CPU Frequency"));
    ui.frameCPUClockInner = Named(new QFrame(ui.groupBoxSWOCoreClock), "frameCPUClockInner");
    ui.checkBoxAutoSelectCpuClock = Named(new QCheckBox(QStringLiteral("Auto"), ui.frameCPUClockInner), "checkBoxAutoSelectCpuClock");
    ui.checkBoxAutoSelectCpuClock->setChecked(true);
    ui.spinBoxCpuClockSWO = Named(new CSpinBox(ui.frameCPUClockInner), "spinBoxCpuClockSWO");
    ui.spinBoxCpuClockSWO->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    ui.labelCPUClockHz = Named(new QLabel(QStringLiteral("Hz"), ui.frameCPUClockInner), "labelCPUClockHz");
    auto* cpuRow = new QHBoxLayout(ui.frameCPUClockInner);
    cpuRow->setContentsMargins(0, 0, 0, 0);
    cpuRow->addWidget(ui.checkBoxAutoSelectCpuClock);
    cpuRow->addWidget(ui.spinBoxCpuClockSWO, 1);
    cpuRow->addWidget(ui.labelCPUClockHz);
    (new QVBoxLayout(ui.groupBoxSWOCoreClock))->addWidget(ui.frameCPUClockInner);
    ui.groupBoxSWOFreq = MakeGroup(ui.pageSWO, "groupBoxSWOFreq", QStringLiteral("SWO Frequency"));
    ui.frameSWOClockInner = Named(new QFrame(ui.groupBoxSWOFreq), "frameSWOClockInner");
    ui.checkBoxAutoSelectSWOClock = Named(new QCheckBox(QStringLiteral("Auto"), ui.frameSWOClockInner), "checkBoxAutoSelectSWOClock");
    ui.checkBoxAutoSelectSWOClock->setChecked(true);
    ui.comboBoxSWOClock = Named(new QComboBox(ui.frameSWOClockInner), "comboBoxSWOClock");
    ui.comboBoxSWOClock->setEditable(true);
    ui.labelSWOClockHz = Named(new QLabel(QStringLiteral("Hz"), ui.frameSWOClockInner), "labelSWOClockHz");
    auto* swoRow = new QHBoxLayout(ui.frameSWOClockInner);
    swoRow->setContentsMargins(0, 0, 0, 0);
    swoRow->addWidget(ui.checkBoxAutoSelectSWOClock);
    swoRow->addWidget(ui.comboBoxSWOClock, 1);
    swoRow->addWidget(ui.labelSWOClockHz);
    (new QVBoxLayout(ui.groupBoxSWOFreq))->addWidget(ui.frameSWOClockInner);
    swo->addWidget(ui.groupBoxInstrumentationSWO);
    swo->addWidget(ui.groupBoxSWOCoreClock);
    swo->addWidget(ui.groupBoxSWOFreq);
    swo->addStretch(1);

    // Trace buffer.
    auto* buffer = new QVBoxLayout(ui.pageBuffer);
    buffer->setContentsMargins(0, 0, 0, 0);
    ui.groupBoxCoreClockBuffer = MakeGroup(ui.pageBuffer, "groupBoxCoreClockBuffer", QStringLiteral("CPU Frequency"));
    ui.editBoxCpuClockTraceBuffer = Named(new QLineEdit(QStringLiteral("100MHz"), ui.groupBoxCoreClockBuffer), "editBoxCpuClockTraceBuffer");
    ui.labelCpuClockInputExampleBuffer = Named(new QLabel(cpuExample, ui.groupBoxCoreClockBuffer), "labelCpuClockInputExampleBuffer");
    auto* bufferClock = new QVBoxLayout(ui.groupBoxCoreClockBuffer);
    bufferClock->addWidget(ui.editBoxCpuClockTraceBuffer);
    bufferClock->addWidget(ui.labelCpuClockInputExampleBuffer);
    buffer->addWidget(ui.groupBoxCoreClockBuffer);
    buffer->addStretch(1);

    ui.frameDialogButtons = Named(new QFrame(this), "frameDialogButtons");
    ui.buttonBox = Named(new QDialogButtonBox(ui.frameDialogButtons), "buttonBox");
    ui.buttonBox->addButton(QDialogButtonBox::Save);
    ui.buttonBox->addButton(QDialogButtonBox::Ok);
    ui.buttonBox->addButton(QDialogButtonBox::Cancel);
    ui.buttonBox->button(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    auto* buttons = new QHBoxLayout(ui.frameDialogButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(ui.buttonBox);
    layout->addWidget(ui.frameDialogButtons);
}

void CTraceSettingsDialog::ConnectSignals()
{
    connect(ui.comboBoxTraceSource, &QComboBox::currentIndexChanged, this,
            &CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged);
    connect(ui.comboBoxTracePortWidth, &QComboBox::currentIndexChanged, this,
            &CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged);
    connect(ui.spinBoxCpuClockSWO, &QSpinBox::editingFinished, this,
            &CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged);
    connect(ui.editBoxCpuClock, &QLineEdit::textChanged, this, &CTraceSettingsDialog::OnEditBoxCPUClockTextChanged);
    connect(ui.checkBoxAutoSelectCpuClock, &QCheckBox::stateChanged, this,
            &CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered);
    connect(ui.checkBoxAutoSelectSWOClock, &QCheckBox::stateChanged, this,
            &CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered);
    connect(ui.buttonTraceTiming, &QToolButton::clicked, this, &CTraceSettingsDialog::OnButtonTraceTimingClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CTraceSettingsDialog::OnButtonOkClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CTraceSettingsDialog::OnButtonCancelClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &CTraceSettingsDialog::OnButtonSaveToProjectClicked);
}

void CTraceSettingsDialog::FillTracePortWidthCombo()
{
    ui.comboBoxTracePortWidth->clear();
    ui.comboBoxTracePortWidth->addItems(SysVarValueListItems(SysVarAt(VAR_TRACE_PORT_WIDTH)));
}

// ------------------------------------------------------------ loading

void CTraceSettingsDialog::showEvent(QShowEvent* event)
{
    LoadValues();
    if (IsSwoSelected())
        UpdateControls();
    const QFontMetrics metrics(GetApplicationFont(FONT_APP));
    resize(55 * metrics.horizontalAdvance(QLatin1Char('0')), int(ui.pageSWO->sizeHint().height() * 1.333));
    move(PositionOverActiveWindow(this));
    CDialog::showEvent(event);
}

void CTraceSettingsDialog::LoadValues()
{
    SelectSourcePage();
    ShowValues();
    ui.editBoxCpuClockTraceBuffer->setText(FormatFrequency(TraceVar(VAR_TRACE_CORE_CLOCK)));
    RequestSWOSpeeds(U32(TraceVar(VAR_SWO_CPU_SPEED)));
    ShowSWOSpeed(TraceVar(VAR_SWO_SPEED));
    ui.checkBoxAutoSelectCpuClock->setChecked(TraceVar(VAR_SWO_CPU_SPEED) == 0);
    ui.checkBoxAutoSelectSWOClock->setChecked(TraceVar(VAR_SWO_SPEED) == 0);
    ui.checkBoxTimestampsSWO->setChecked(TraceVar(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
    if (IsSwoSelected())
        UpdateControls();
}

void CTraceSettingsDialog::SelectSourcePage()
{
    const U64 source = TraceVar(VAR_TRACE_SOURCE);
    const int index = source <= U64(kSourceSwo) ? int(source) : kSourceNone;
    ui.comboBoxTraceSource->setCurrentIndex(index);
    ui.stackedWidget->setCurrentIndex(kSourcePage[index]);
}

void CTraceSettingsDialog::ShowValues()
{
    const QString width = SysVarValueTextByIndex(VAR_TRACE_PORT_WIDTH, -1);
    const int item = ui.comboBoxTracePortWidth->findText(width, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0)
        ui.comboBoxTracePortWidth->setCurrentIndex(item);
    const CDevice* device = CDevice::Current();
    SetProbeTraceCapacity(device && device->IsConnected() ? device->GetSimpleTraceCapacity() : 0);
    U64 count = TraceVar(VAR_TRACE_MAX_INST_CNT);
    if (m_probeCapacity != 0)
        count = std::min(count, m_probeCapacity);
    ui.editBoxMaxInstCnt->setText(FormatCountText(count));
    ui.editBoxTraceTiming->setText(m_timing->GetSummaryText());
    ui.checkBoxTimestamps->setChecked(TraceVar(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
    ui.editBoxCpuClock->setText(FormatFrequency(TraceVar(VAR_TRACE_CORE_CLOCK)));
}

// ------------------------------------------------------------ SWO clocks

void CTraceSettingsDialog::RequestSWOSpeeds(U32 cpuHz)
{
    CDevice* device = CDevice::Current();
    const U32 shown = cpuHz ? cpuHz : (device ? device->GetMeasuredCoreClock() : 0);
    ui.spinBoxCpuClockSWO->setValue(int(std::min<U32>(shown, kSpinBoxMax)));
    // 0 lets the device use the core clock it measured.
    if (device)
        device->GetCompatibleSWOSpeedsAsync(cpuHz);
}

void CTraceSettingsDialog::ShowSWOSpeed(U64 speed)
{
    const QString text = QString::number(speed);
    QComboBox* box = ui.comboBoxSWOClock;
    const int item = box->findText(text, Qt::MatchExactly);
    if (speed == 0 && box->count() > 0)
        box->setCurrentIndex(0);
    else if (item >= 0)
        box->setCurrentIndex(item);
    else
        box->setEditText(text);
}

void CTraceSettingsDialog::FillSWOSpeedCombo(const QList<U32>& speeds)
{
    const int before = GetSWOSpeed();
    QComboBox* box = ui.comboBoxSWOClock;
    box->clear();
    for (U32 speed : speeds)
        box->addItem(QString::number(speed));
    const I64 wanted = before == -1 ? I64(TraceVar(VAR_SWO_SPEED)) : I64(before);
    if (ui.checkBoxAutoSelectSWOClock->isChecked()) {
        box->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < speeds.size(); ++i) {
        if (I64(speeds[i]) == wanted) {
            box->setCurrentIndex(i);
            return;
        }
    }
    box->setEditText(QString::number(wanted));
}

int CTraceSettingsDialog::GetSWOCpuSpeed() const
{
    return ui.checkBoxAutoSelectCpuClock->isChecked() ? 0 : ui.spinBoxCpuClockSWO->value();
}

int CTraceSettingsDialog::GetSWOSpeed() const
{
    if (ui.checkBoxAutoSelectSWOClock->isChecked())
        return 0;
    return ParseInterfaceSpeedText(ui.comboBoxSWOClock->currentText().trimmed().toLatin1().constData());
}

void CTraceSettingsDialog::UpdateControls()
{
    const CDevice* device = CDevice::Current();
    const bool swo = !device || device->GetCapability(1) != 0;
    ui.checkBoxAutoSelectCpuClock->setEnabled(swo);
    ui.checkBoxAutoSelectSWOClock->setEnabled(swo);
    ui.checkBoxTimestampsSWO->setEnabled(swo);
    ui.spinBoxCpuClockSWO->setEnabled(swo && !ui.checkBoxAutoSelectCpuClock->isChecked());
    ui.comboBoxSWOClock->setEnabled(swo && !ui.checkBoxAutoSelectSWOClock->isChecked());
    if (!swo) {
        ui.spinBoxCpuClockSWO->setRange(0, 0);
        ui.comboBoxSWOClock->clear();
    }
}

void CTraceSettingsDialog::RequestCoreClockMeasurement()
{
    CDevice* device = CDevice::Current();
    if (ui.checkBoxAutoSelectCpuClock->isChecked() && device && device->IsStartupComplete())
        device->MeasureCoreSpeedAsync();
}

void CTraceSettingsDialog::OnDeviceGetSWOSpeedsDone(U32, U32 count, U32* speeds)
{
    QList<U32> list;
    for (U32 i = 0; speeds && i < count; ++i)
        list.append(speeds[i]);
    FillSWOSpeedCombo(list);
}

void CTraceSettingsDialog::OnDeviceMeasureCoreSpeedDone(I64 hz)
{
    if (hz > 0 && hz <= I64(0xFFFFFFFFu))
        RequestSWOSpeeds(U32(hz));
}

// ------------------------------------------------------------ commands

bool CTraceSettingsDialog::IsSwoSelected() const
{
    return ui.comboBoxTraceSource->currentIndex() == kSourceSwo;
}

int CTraceSettingsDialog::SelectedPortWidth() const
{
    switch (ui.comboBoxTracePortWidth->currentIndex()) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 4;
    }
}

bool CTraceSettingsDialog::IsSettingChanged(int index, U64 value, int mode) const
{
    const SysVarEntry* entry = SysVarAt(index);
    if (!entry || index > 90)
        return false;
    if (mode == 1)
        return value != SysVarValue(entry);
    if (mode == 2)
        return value != SysVarDefaultValue(entry);
    return mode == 0;
}

int CTraceSettingsDialog::AddSysVarCommand(int mode, int index, U64 value, QString& line) const
{
    if (index > 90 || !IsSettingChanged(index, value, mode))
        return -1;
    line = FormatCommandCallWith(CommandId::EditSysVar, {SysVarName(index), QString::number(value)});
    return 0;
}

void CTraceSettingsDialog::SetProbeTraceCapacity(U64 count)
{
    m_probeCapacity = count;
    ui.labelProbeLimit->setText(QStringLiteral("The probe keeps at most %1 instructions; a larger count keeps no more.")
                                    .arg(FormatUInt64Grouped(count, true)));
    ui.labelProbeLimit->setVisible(count != 0);
}

U64 CTraceSettingsDialog::GetMaxInstCount(bool* ok) const
{
    QString text = ui.editBoxMaxInstCnt->text();
    text.remove(QLatin1Char(','));
    bool read = false;
    const double count = ParseDoubleText(text.trimmed(), UNIT_TABLE_SI, &read);
    read = read && count >= 0 && count < 18446744073709551615.0;
    if (ok)
        *ok = read;
    return read ? U64(std::llround(count)) : 0;
}

QStringList CTraceSettingsDialog::GetCommands(int mode) const
{
    QStringList lines;
    QString line;
    const auto addSysVar = [&](int index, U64 value) {
        if (AddSysVarCommand(mode, index, value, line) == 0)
            lines << line;
    };
    const int source = ui.comboBoxTraceSource->currentIndex();
    if (source >= 0 && IsSettingChanged(VAR_TRACE_SOURCE, U64(source), mode))
        lines << FormatCommandCallWith(CommandId::ProjSetTraceSource,
                                       {SysVarValueListItems(SysVarAt(VAR_TRACE_SOURCE)).value(source)});
    if (source == kSourceTracePins) {
        const int width = SelectedPortWidth();
        if (IsSettingChanged(VAR_TRACE_PORT_WIDTH, U64(width), mode))
            lines << FormatCommandCallWith(CommandId::ProjSetTracePortWidth, {QString::number(width)});
        m_timing->SetPortWidth(width);
        lines << m_timing->BuildCommandList(mode);
        const U64 count = GetMaxInstCount();
        addSysVar(VAR_TRACE_MAX_INST_CNT, m_probeCapacity != 0 ? std::min(count, m_probeCapacity) : count);
        addSysVar(VAR_TRACE_TIMESTAMPS_ENABLED, ui.checkBoxTimestamps->isChecked() ? 1 : 0);
        if (const U64 hz = ParseFrequencyText(ui.editBoxCpuClock->text()))
            addSysVar(VAR_TRACE_CORE_CLOCK, hz);
    } else if (source == kSourceTraceBuffer) {
        if (const U64 hz = ParseFrequencyText(ui.editBoxCpuClockTraceBuffer->text()))
            addSysVar(VAR_TRACE_CORE_CLOCK, hz);
    } else if (source == kSourceSwo) {
        const int cpu = GetSWOCpuSpeed();
        const int speed = GetSWOSpeed();
        if (IsSettingChanged(VAR_SWO_CPU_SPEED, U64(I64(cpu)), mode)
            || IsSettingChanged(VAR_SWO_SPEED, U64(I64(speed)), mode)) {
            const QString speedText = QString::fromLatin1(FormatInterfaceSpeedText(speed, true));
            const QString cpuText = QString::fromLatin1(FormatInterfaceSpeedText(cpu, true));
            lines << FormatCommandCallWith(CommandId::ProjConfigSWO, {speedText, cpuText});
        }
        addSysVar(VAR_TRACE_TIMESTAMPS_ENABLED, ui.checkBoxTimestampsSWO->isChecked() ? 1 : 0);
    }
    return lines;
}

void CTraceSettingsDialog::Apply()
{
    for (const QString& line : GetCommands(1))
        ExecuteConsoleLine(line);
}

bool CTraceSettingsDialog::CheckValues()
{
    bool ok = true;
    if (ui.comboBoxTraceSource->currentIndex() == kSourceTracePins)
        GetMaxInstCount(&ok);
    if (ok)
        return true;
    ShowStandardMessageBox(QStringLiteral("Trace Settings"),
                           QStringLiteral("The maximum instruction count \"%1\" is not a number.\n"
                                          "Enter a count such as 4M or 2.2G.")
                               .arg(ui.editBoxMaxInstCnt->text()),
                           0, QStringLiteral("warning-48.png"), QDialogButtonBox::Ok);
    ui.editBoxMaxInstCnt->setFocus();
    return false;
}

void CTraceSettingsDialog::accept()
{
    if (!CheckValues())
        return;
    Apply();
    CDialog::accept();
}

// ------------------------------------------------------------ slots

void CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged()
{
    const int index = ui.comboBoxTraceSource->currentIndex();
    if (index >= 0 && index <= kSourceSwo)
        ui.stackedWidget->setCurrentIndex(kSourcePage[index]);
    if (index == kSourceSwo) {
        RequestCoreClockMeasurement();
        UpdateControls();
    }
}

void CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged()
{
    if (IsSwoSelected())
        UpdateControls();
}

void CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged()
{
    RequestSWOSpeeds(U32(GetSWOCpuSpeed()));
}

void CTraceSettingsDialog::OnEditBoxCPUClockTextChanged() {}

void CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered()
{
    RequestCoreClockMeasurement();
    if (IsSwoSelected())
        UpdateControls();
}

void CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered()
{
    if (ui.checkBoxAutoSelectSWOClock->isChecked())
        ui.comboBoxSWOClock->setCurrentIndex(0);
    if (IsSwoSelected())
        UpdateControls();
}

void CTraceSettingsDialog::OnButtonTraceTimingClicked()
{
    m_timing->SetPortWidth(SelectedPortWidth());
    m_timing->RunModal();
    ui.editBoxTraceTiming->setText(m_timing->GetSummaryText());
}

void CTraceSettingsDialog::OnButtonOkClicked()
{
    accept();
}

void CTraceSettingsDialog::OnButtonCancelClicked()
{
    reject();
}

void CTraceSettingsDialog::OnButtonSaveToProjectClicked()
{
    if (!CheckValues())
        return;
    CProject::Instance()->SaveTraceSettings(GetCommands(2));
    accept();
}
