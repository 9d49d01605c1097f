/*
 * Edits the sampling delays of the four trace data lines and whether they override the defaults.
 * Opening the dialog loads the stored system variables into the combo boxes, and while the boxes
 * are edited UpdateControls keeps the rows consistent with the port width and the identical-delays
 * tick. OK compares the boxes with the stored values, runs a console command when they differ, and
 * then stores the override flag directly. Delays are integers in picoseconds, but the boxes hold
 * them as text in nanoseconds, so FormatDelayText and GetDelay must stay inverse to each other.
 */
#include "dialogs/CTraceTimingDialog.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ConsoleInterpreter.h"
#include "foundation/SysVars.h"
#include "ui/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Range and step of the delays on offer, in picoseconds. The step must stay a multiple of 10,
// because the entries show two decimals of a nanosecond and finer steps would give entries with
// equal text.
constexpr int kDelayMin = -5000;
constexpr int kDelayMax = 5000;
constexpr int kDelayStep = 50;

I32 TimingVar(int index)
{
    // The cast to a signed 32-bit value lets negative delays come back as negative numbers.
    return I32(SysVarValue(SysVarAt(index)));
}

I32 StoredDelay(int line)
{
    // Relies on the ids of the four delay variables being consecutive, starting with D0.
    return TimingVar(VAR_TRACE_PORT_DELAY_0 + line);
}

// Whether the delays of the lines a port width uses are equal: width 1 only
// D0, width 2 D0 and D1, any other width all four.
bool StoredDelaysIdentical(int width)
{
    if (width == 1)
        return true;
    const int lines = width == 2 ? 2 : 4;
    for (int n = 1; n < lines; ++n) {
        if (StoredDelay(n) != StoredDelay(0))
            return false;
    }
    return true;
}

} // namespace

CTraceTimingDialog::CTraceTimingDialog(QWidget* parent)
    : CDialog(parent)
{
    // UpdateControls and GetSummaryText work from this copy of the width, while LoadValues and
    // IsTimingDefault read the variable again.
    m_portWidth = TimingVar(VAR_TRACE_PORT_WIDTH);
    BuildForm();
    InitDialogStyle(this);
    ui.checkBoxOverrideTimings->setEnabled(true);
    for (QComboBox* box : ui.comboBoxDelay)
        connect(box, &QComboBox::currentIndexChanged, this, &CTraceTimingDialog::OnComboBoxDelayValueChanged);
    // The check boxes use clicked, which setChecked does not emit, so loading values does not run
    // these handlers. The combo boxes' currentIndexChanged does fire on changes made by code.
    connect(ui.checkBoxIdenticalDelays, &QCheckBox::clicked, this,
            &CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked);
    connect(ui.checkBoxOverrideTimings, &QCheckBox::clicked, this,
            &CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CTraceTimingDialog::OnButtonOkClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CTraceTimingDialog::OnButtonCancelClicked);
    FillDelayCombos();
    LoadValues();
}

void CTraceTimingDialog::BuildForm()
{
    setObjectName(QStringLiteral("TraceTimingDialog"));
    setWindowTitle(QStringLiteral("Trace Timing"));
    resize(272, 229);
    auto* layout = new QVBoxLayout(this);

    ui.frameTraceTimingOuter = new QFrame(this);
    ui.frameTraceTimingOuter->setObjectName(QStringLiteral("frameTraceTimingOuter"));
    auto* outer = new QVBoxLayout(ui.frameTraceTimingOuter);
    outer->setContentsMargins(0, 0, 0, 0);
    // Sits outside frameTraceTiming, so it can still be clicked when that frame is disabled.
    ui.checkBoxOverrideTimings = new QCheckBox(QStringLiteral("Override Timings"), ui.frameTraceTimingOuter);
    ui.checkBoxOverrideTimings->setObjectName(QStringLiteral("checkBoxOverrideTimings"));
    outer->addWidget(ui.checkBoxOverrideTimings);
    ui.line = new QFrame(ui.frameTraceTimingOuter);
    ui.line->setObjectName(QStringLiteral("line"));
    ui.line->setFrameShape(QFrame::HLine);
    ui.line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(ui.line);

    ui.frameTraceTiming = new QFrame(ui.frameTraceTimingOuter);
    ui.frameTraceTiming->setObjectName(QStringLiteral("frameTraceTiming"));
    auto* timing = new QVBoxLayout(ui.frameTraceTiming);
    timing->setContentsMargins(0, 0, 0, 0);
    ui.checkBoxIdenticalDelays =
        new QCheckBox(QStringLiteral("Identical delays for all data lines"), ui.frameTraceTiming);
    ui.checkBoxIdenticalDelays->setObjectName(QStringLiteral("checkBoxIdenticalDelays"));
    ui.checkBoxIdenticalDelays->setChecked(true);
    timing->addWidget(ui.checkBoxIdenticalDelays);
    ui.frameDelays = new QFrame(ui.frameTraceTiming);
    ui.frameDelays->setObjectName(QStringLiteral("frameDelays"));
    auto* delays = new QVBoxLayout(ui.frameDelays);
    delays->setContentsMargins(0, 0, 0, 0);
    delays->setSpacing(9);
    for (int n = 0; n < 4; ++n) {
        // Object names count from 1 but labels from 0: frameDelay1 holds the row "Delay D0:".
        const QString number = QString::number(n + 1);
        ui.frameDelay[n] = new QFrame(ui.frameDelays);
        ui.frameDelay[n]->setObjectName(QStringLiteral("frameDelay") + number);
        auto* row = new QHBoxLayout(ui.frameDelay[n]);
        row->setContentsMargins(0, 0, 0, 0);
        ui.labelDelay[n] = new QLabel(QStringLiteral("Delay D%1:").arg(n), ui.frameDelay[n]);
        ui.labelDelay[n]->setObjectName(QStringLiteral("labelDelay") + number);
        ui.comboBoxDelay[n] = new QComboBox(ui.frameDelay[n]);
        ui.comboBoxDelay[n]->setObjectName(QStringLiteral("comboBoxDelay") + number);
        ui.comboBoxDelay[n]->setEditable(false);
        row->addWidget(ui.labelDelay[n]);
        row->addWidget(ui.comboBoxDelay[n], 1);
        delays->addWidget(ui.frameDelay[n]);
    }
    timing->addWidget(ui.frameDelays);
    outer->addWidget(ui.frameTraceTiming);
    layout->addWidget(ui.frameTraceTimingOuter);
    layout->addStretch(1);

    ui.frameDialogButtons = new QFrame(this);
    ui.frameDialogButtons->setObjectName(QStringLiteral("frameDialogButtons"));
    auto* buttons = new QHBoxLayout(ui.frameDialogButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, ui.frameDialogButtons);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttons->addWidget(ui.buttonBox);
    layout->addWidget(ui.frameDialogButtons);
}

QString CTraceTimingDialog::FormatDelayText(int picoseconds, bool blank)
{
    // A plus sign is added for positive values, while negative ones bring their own: 50 gives
    // "+0.05 ns", 0 gives "0.00 ns" and -5000 gives "-5.00 ns". GetDelay needs the blank to split
    // the number from the unit.
    QString text = picoseconds > 0 ? QStringLiteral("+") : QString();
    text += QString::number(double(float(picoseconds) / 1000.0f), 'f', 2);
    if (blank)
        text += QLatin1Char(' ');
    return text + QStringLiteral("ns");
}

void CTraceTimingDialog::FillDelayCombos()
{
    for (QComboBox* box : ui.comboBoxDelay) {
        box->clear();
        // Both ends are included, which makes 201 entries per box, with 0 at index 100.
        for (int value = kDelayMin; value <= kDelayMax; value += kDelayStep)
            box->addItem(FormatDelayText(value, true));
        box->setCurrentIndex(box->findText(FormatDelayText(kDefaultDelay, true)));
    }
}

bool CTraceTimingDialog::IsTimingDefault() const
{
    // Judges the stored values, not what the boxes show, and ignores lines the port width does not
    // use.
    return StoredDelaysIdentical(TimingVar(VAR_TRACE_PORT_WIDTH)) && StoredDelay(0) == kDefaultDelay;
}

void CTraceTimingDialog::LoadValues()
{
    const int width = TimingVar(VAR_TRACE_PORT_WIDTH);
    // Must be set before the boxes are loaded: each index change can run UpdateControls, and a
    // stale tick there would overwrite D1 to D3 with D0.
    ui.checkBoxIdenticalDelays->setChecked(StoredDelaysIdentical(width));
    // Stored delays that differ from the default tick the box even when the flag is 0, so they are
    // shown as an override.
    const bool overriding = TimingVar(VAR_TRACE_OVERRIDE_TIMINGS) != 0 || !IsTimingDefault();
    ui.checkBoxOverrideTimings->setChecked(overriding);
    ui.frameTraceTiming->setEnabled(overriding);
    for (int n = 0; n < 4; ++n) {
        QComboBox* box = ui.comboBoxDelay[n];
        int index = box->findText(FormatDelayText(StoredDelay(n), true));
        // Matching is by text, so a stored delay without an entry, such as 1230 (+1.23 ns), shows
        // the default.
        if (index < 0)
            index = box->findText(FormatDelayText(kDefaultDelay, true));
        box->setCurrentIndex(index);
    }
}

void CTraceTimingDialog::UpdateControls()
{
    if (m_suppressUpdates)
        return;
    ui.frameDelay[1]->setVisible(m_portWidth > 1);
    // D2 and D3 appear together, since a width above 2 uses all four lines.
    ui.frameDelay[2]->setVisible(m_portWidth > 2);
    ui.frameDelay[3]->setVisible(m_portWidth > 2);
    const bool identical = ui.checkBoxIdenticalDelays->isChecked();
    for (int n = 1; n < 4; ++n)
        ui.frameDelay[n]->setEnabled(!identical);
    ui.checkBoxIdenticalDelays->setVisible(m_portWidth > 1);
    // Copies D0's choice to the other boxes, hidden ones included. Each change calls this method
    // again through currentIndexChanged, but setting an index a box already has emits nothing, so
    // the recursion ends.
    if (identical) {
        const int first = ui.comboBoxDelay[0]->currentIndex();
        for (int n = 1; n < 4; ++n)
            ui.comboBoxDelay[n]->setCurrentIndex(first);
    }
}

int CTraceTimingDialog::GetDelay(int line) const
{
    // Without the override each line counts as default, whatever its box shows, so confirming with
    // the box unticked asks for default delays.
    if (!ui.checkBoxOverrideTimings->isChecked() || line < 0 || line > 3)
        return kDefaultDelay;
    const QString text = ui.comboBoxDelay[line]->currentText();
    const double ns = text.section(QLatin1Char(' '), 0, 0).toDouble();
    // Rounds to the nearest picosecond, because a decimal such as 1.15 times 1000 may land just
    // below 1150 and plain truncation would lose one.
    return int(std::floor(ns * 1000.0 + 0.5));
}

bool CTraceTimingDialog::HasChanges() const
{
    // Compares all four lines whatever the port width, as the command carries all four.
    for (int n = 0; n < 4; ++n) {
        if (GetDelay(n) != StoredDelay(n))
            return true;
    }
    // Toggling the override alone also counts as a change, even when the delays stay equal.
    return ui.checkBoxOverrideTimings->isChecked() != (TimingVar(VAR_TRACE_OVERRIDE_TIMINGS) != 0);
}

void CTraceTimingDialog::GetCommands(int mode, QStringList& lines) const
{
    bool wanted = false;
    // The modes are those of CTraceSettingsDialog::GetCommands: 0 always, 1 when changed, 2 when
    // not default. Any other mode adds nothing.
    switch (mode) {
    case 0:
        wanted = true;
        break;
    case 1:
        wanted = HasChanges();
        break;
    case 2:
        // Left out only if the stored delays are default and the override is unticked.
        wanted = !(IsTimingDefault() && !ui.checkBoxOverrideTimings->isChecked());
        break;
    default:
        break;
    }
    if (!wanted)
        return;
    QStringList delays;
    for (int n = 0; n < 4; ++n)
        delays << QString::number(GetDelay(n));
    lines << FormatCommandCallWith(CommandId::ProjSetTraceTiming, delays);
}

QStringList CTraceTimingDialog::BuildCommandList(int mode) const
{
    QStringList lines;
    GetCommands(mode, lines);
    return lines;
}

void CTraceTimingDialog::Apply()
{
    // The list has to be built before the flag is stored below, since HasChanges compares the
    // check box with the stored flag.
    for (const QString& line : BuildCommandList(1))
        ExecuteConsoleLine(line);
    // The flag only tells the dialogs how to show the delays: no command.
    SysVarSetValue(SysVarAt(VAR_TRACE_OVERRIDE_TIMINGS), ui.checkBoxOverrideTimings->isChecked() ? 1 : 0, false);
}

QString CTraceTimingDialog::GetSummaryText() const
{
    if (TimingVar(VAR_TRACE_OVERRIDE_TIMINGS) == 0)
        return QStringLiteral("Default");
    // One delay stands for all lines when they agree, as in "Delay +1.00 ns". Otherwise each used
    // line is listed, as in "D0 +1.00ns, D1 +1.05ns" for width 2.
    if (m_portWidth == 1 || StoredDelaysIdentical(m_portWidth))
        return QStringLiteral("Delay ") + FormatDelayText(StoredDelay(0), true);
    QStringList parts;
    for (int n = 0; n < m_portWidth && n < 4; ++n)
        parts << QStringLiteral("D%1 %2").arg(n).arg(FormatDelayText(GetDelay(n), false));
    return parts.join(QStringLiteral(", "));
}

void CTraceTimingDialog::showEvent(QShowEvent* event)
{
    // Cleared first, since UpdateControls returns at once while it is set and the rows would keep
    // their old visibility.
    m_suppressUpdates = false;
    LoadValues();
    UpdateControls();
    // The four rows with their spacing need more than the form's height.
    layout()->activate();
    // Grows the window where needed but never shrinks it, and comes before centring, which depends
    // on the final size.
    resize(size().expandedTo(sizeHint()));
    CenterWidgetOnParent(this);
    CDialog::showEvent(event);
}

void CTraceTimingDialog::OnComboBoxDelayValueChanged()
{
    UpdateControls();
}

void CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked()
{
    UpdateControls();
}

void CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked()
{
    // Disables the delay rows without resetting them, so ticking the box again brings back the
    // earlier choices.
    ui.frameTraceTiming->setEnabled(ui.checkBoxOverrideTimings->isChecked());
}

void CTraceTimingDialog::OnButtonOkClicked()
{
    SetResult(1);
    Apply();
    close();
}

void CTraceTimingDialog::OnButtonCancelClicked()
{
    // Nothing is written on Cancel, and the next showEvent reloads the stored values over the
    // discarded edits.
    SetResult(0);
    close();
}
