/*
 * Builds and runs the dialog that edits one breakpoint's properties. SetBreakpoint copies a record
 * into the widgets and keeps that record in m_record; GetBreakpoint builds a new record from the
 * widgets and takes the address and source location, which have no input field, from m_record. So
 * SetBreakpoint has to come before GetBreakpoint for the result to name a location. Accepting the
 * dialog also writes the entered values to the application settings. Ticking or unticking the
 * extra actions box starts a short timer, whose timeout shows or hides the rows and shrinks the
 * window to fit.
 */
#include "views/breakpoints/CBreakpointDialog.h"

#include "commands/ScriptConstants.h"
#include "foundation/AppSettings.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"
#include "ui/AppIcons.h"
#include "ui/WidgetHelpers.h"
#include "commands/BreakpointEnums.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Settings path under which accept() stores its values; changing either part orphans what users
// have already saved.
const QStringList kBreakpointDialogGroup{QStringLiteral("AppData"), QStringLiteral("BreakpointDialog")};

// A skip count as shown (digit groups from 1,000 on) read back: the group
// separators are dropped so that an unchanged field keeps its count.
I32 ReadSkipCount(const QString& text)
{
    // Collects the sign and digits alone, since toInt would reject grouped text.
    QString digits;
    for (const QChar c : text.trimmed()) {
        // A minus counts only before the first digit, so "-1,000" gives "-1000" while "1-2" falls
        // through to the rejection below. Points are dropped as separators too, not read as
        // decimals: "1.500" becomes 1500.
        if (c.isDigit() || (c == QLatin1Char('-') && digits.isEmpty()))
            digits += c;
        else if (!c.isSpace() && c != QLatin1Char(',') && c != QLatin1Char('.') && c != QLatin1Char('\'')
                 && c != QChar(0x2009) && c != QChar(0x00A0))
            return 0;
    }
    // toInt fails on an empty field, a lone "-" and values outside the int range, so for example
    // "3,000,000,000" yields 0, the same as no skip count. Negative numbers that fit are passed on
    // unchanged.
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    return ok ? value : 0;
}

// Adds a label and an edit field as one line and hands both back through the pointer arguments, so
// the caller's ui members are set here. The layout must already be installed on a widget, because
// that widget becomes the parent and owner of both.
void AddBreakpointDialogRow(QVBoxLayout* layout, QLabel** label, const QString& text, QLineEdit** edit,
                            const char* editName)
{
    auto* row = new QHBoxLayout;
    QWidget* owner = layout->parentWidget();
    *label = new QLabel(text, owner);
    *edit = new QLineEdit(owner);
    (*edit)->setObjectName(QLatin1String(editName));
    row->addWidget(*label);
    // The stretch of 1 gives spare width to the edit field, so the label stays at the minimum
    // width the constructor sets.
    row->addWidget(*edit, 1);
    layout->addLayout(row);
}

} // namespace

CBreakpointDialog::CBreakpointDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    // Must come first: everything below works on the ui pointers that BuildForm fills in.
    BuildForm();
    InitDialogStyle(this);
    // Single-shot timer that delays the relayout by 100 ms after a click on the extra actions box;
    // starting it again while it runs restarts the wait.
    m_sizeTimer = new QTimer(this);
    m_sizeTimer->setSingleShot(true);
    m_sizeTimer->setInterval(100);

    // The three labels sit in two separate frames, so no shared layout aligns them. Giving each
    // the width of the widest lines up their edit fields: hints of 80, 95 and 85 make all three
    // 95.
    int width = 0;
    for (QLabel* label : {ui.labelMsgBox, ui.labelConsoleMsg, ui.labelScriptCallback})
        width = qMax(width, label->sizeHint().width());
    for (QLabel* label : {ui.labelMsgBox, ui.labelConsoleMsg, ui.labelScriptCallback})
        label->setMinimumWidth(width);

    FillTaskFilterList();
    // BP_TYPE_ANY has to stay the first entry, because SetBreakpoint falls back to index 0 when it
    // can't find a type.
    for (const int type : {BP_TYPE_ANY, BP_TYPE_HARD, BP_TYPE_SOFT})
        ui.comboBoxType->addItem(BreakpointTypeDisplayText(type));
    resize(300, minimumSizeHint().height());

    // QGroupBox emits clicked for user actions but not for setChecked, so code that ticks the box
    // itself must call ShowExtraActions, as SetBreakpoint does.
    connect(ui.groupBoxExtraActions, &QGroupBox::clicked, this, &CBreakpointDialog::OnCheckBoxExtraActionsStateChanged);
    connect(ui.checkBoxEnabled, &QCheckBox::stateChanged, this, &CBreakpointDialog::OnCheckBoxEnabledStateChanged);
    connect(m_sizeTimer, &QTimer::timeout, this, &CBreakpointDialog::OnSizeUpdateTimerTimeout);
    ShowExtraActions(ui.groupBoxExtraActions->isChecked());
}

// Creates the widgets and layouts and fills the ui members. Each widget gets a parent, so Qt
// deletes them with the dialog and no destructor code is needed.
void CBreakpointDialog::BuildForm()
{
    setObjectName(QStringLiteral("BreakpointDialog"));
    setWindowTitle(QStringLiteral("Breakpoint Properties"));
    setWindowIcon(GetIcon(QStringLiteral("breakpoint-edit.png")));
    auto* outer = new QVBoxLayout(this);

    ui.groupBox = new QGroupBox(QStringLiteral("Breakpoint"), this);
    ui.groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* locationLayout = new QHBoxLayout(ui.groupBox);
    ui.labelLocationStatic = new QLabel(QStringLiteral("Location:"), ui.groupBox);
    ui.labelLocationStatic->setObjectName(QStringLiteral("labelLocationStatic"));
    // Placeholder text, replaced by the record's location in SetBreakpoint.
    ui.labelLocation = new QLabel(QStringLiteral("main.c: 200"), ui.groupBox);
    ui.labelLocation->setObjectName(QStringLiteral("labelLocation"));
    locationLayout->addWidget(ui.labelLocationStatic);
    locationLayout->addWidget(ui.labelLocation, 1);
    outer->addWidget(ui.groupBox);

    // This row has no parent until outer->addLayout(row) takes it over further down.
    auto* row = new QHBoxLayout;
    ui.groupBoxState = new QGroupBox(QStringLiteral("State"), this);
    ui.groupBoxState->setObjectName(QStringLiteral("groupBoxState"));
    auto* stateLayout = new QVBoxLayout(ui.groupBoxState);
    ui.checkBoxEnabled = new QCheckBox(QStringLiteral("Enabled"), ui.groupBoxState);
    ui.checkBoxEnabled->setObjectName(QStringLiteral("checkBoxEnabled"));
    ui.checkBoxEnabled->setChecked(true);
    stateLayout->addWidget(ui.checkBoxEnabled);
    row->addWidget(ui.groupBoxState);

    ui.groupBoxType = new QGroupBox(QStringLiteral("Permitted Impl."), this);
    ui.groupBoxType->setObjectName(QStringLiteral("groupBoxType"));
    auto* typeLayout = new QVBoxLayout(ui.groupBoxType);
    ui.comboBoxType = new QComboBox(ui.groupBoxType);
    ui.comboBoxType->setObjectName(QStringLiteral("comboBoxType"));
    typeLayout->addWidget(ui.comboBoxType);
    row->addWidget(ui.groupBoxType);

    ui.groupBoxSkipCount = new QGroupBox(QStringLiteral("Skip #"), this);
    ui.groupBoxSkipCount->setObjectName(QStringLiteral("groupBoxSkipCount"));
    auto* skipLayout = new QHBoxLayout(ui.groupBoxSkipCount);
    ui.lineEditSkipCount = new QLineEdit(QStringLiteral("0"), ui.groupBoxSkipCount);
    ui.lineEditSkipCount->setObjectName(QStringLiteral("lineEditSkipCount"));
    ui.checkBoxReloadSkip = new QCheckBox(QStringLiteral("Reload"), ui.groupBoxSkipCount);
    ui.checkBoxReloadSkip->setObjectName(QStringLiteral("checkBoxReloadSkip"));
    skipLayout->addWidget(ui.lineEditSkipCount);
    skipLayout->addWidget(ui.checkBoxReloadSkip);
    row->addWidget(ui.groupBoxSkipCount);

    ui.groupBoxTaskFilter = new QGroupBox(QStringLiteral("Task"), this);
    ui.groupBoxTaskFilter->setObjectName(QStringLiteral("groupBoxTaskFilter"));
    auto* taskLayout = new QVBoxLayout(ui.groupBoxTaskFilter);
    ui.comboBoxTaskFilter = new QComboBox(ui.groupBoxTaskFilter);
    ui.comboBoxTaskFilter->setObjectName(QStringLiteral("comboBoxTaskFilter"));
    // Editable so that a task name missing from the list can be typed or shown.
    ui.comboBoxTaskFilter->setEditable(true);
    taskLayout->addWidget(ui.comboBoxTaskFilter);
    row->addWidget(ui.groupBoxTaskFilter);
    outer->addLayout(row);

    ui.groupBoxExpression = new QGroupBox(QStringLiteral("Condition"), this);
    ui.groupBoxExpression->setObjectName(QStringLiteral("groupBoxExpression"));
    auto* conditionLayout = new QGridLayout(ui.groupBoxExpression);
    ui.comboBoxExpression = new QComboBox(ui.groupBoxExpression);
    ui.comboBoxExpression->setObjectName(QStringLiteral("comboBoxExpression"));
    ui.comboBoxExpression->setEditable(true);
    // Pressing Enter must not add the typed text to the list; accept() puts the current text at
    // the head of the stored list itself.
    ui.comboBoxExpression->setInsertPolicy(QComboBox::NoInsert);
    // The two radio buttons share a parent, which makes them exclusive: checking one clears the
    // other, so reading one of them is enough in GetBreakpoint.
    ui.radioButtonTriggerWhenTrue = new QRadioButton(QStringLiteral("Trigger when true"), ui.groupBoxExpression);
    ui.radioButtonTriggerWhenTrue->setObjectName(QStringLiteral("radioButtonTriggerWhenTrue"));
    ui.radioButtonTriggerWhenTrue->setChecked(true);
    ui.radioButtonTriggerWhenChanged = new QRadioButton(QStringLiteral("Trigger on change"), ui.groupBoxExpression);
    ui.radioButtonTriggerWhenChanged->setObjectName(QStringLiteral("radioButtonTriggerWhenChanged"));
    conditionLayout->addWidget(ui.comboBoxExpression, 0, 0, 1, 2);
    conditionLayout->addWidget(ui.radioButtonTriggerWhenTrue, 1, 0);
    conditionLayout->addWidget(ui.radioButtonTriggerWhenChanged, 1, 1);
    outer->addWidget(ui.groupBoxExpression);

    ui.groupBoxExtraActions = new QGroupBox(QStringLiteral(" Extra Actions"), this);
    ui.groupBoxExtraActions->setObjectName(QStringLiteral("groupBoxExtraActions"));
    ui.groupBoxExtraActions->setCheckable(true);
    ui.groupBoxExtraActions->setChecked(true);
    auto* actionsLayout = new QVBoxLayout(ui.groupBoxExtraActions);
    // This frame holds both the popup and the console message rows; the script callback row is in
    // frameMessageBox. ShowExtraActions hides the two together.
    ui.frameConsoleText = new QFrame(ui.groupBoxExtraActions);
    ui.frameConsoleText->setObjectName(QStringLiteral("frameConsoleText"));
    auto* messageLayout = new QVBoxLayout(ui.frameConsoleText);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    AddBreakpointDialogRow(messageLayout, &ui.labelMsgBox, QStringLiteral("Popup Message:"), &ui.lineEditMsgBoxText,
                           "lineEditMsgBoxText");
    AddBreakpointDialogRow(messageLayout, &ui.labelConsoleMsg, QStringLiteral("Console Message: "),
                           &ui.lineEditConsoleText, "lineEditConsoleText");
    ui.frameMessageBox = new QFrame(ui.groupBoxExtraActions);
    ui.frameMessageBox->setObjectName(QStringLiteral("frameMessageBox"));
    auto* scriptLayout = new QVBoxLayout(ui.frameMessageBox);
    scriptLayout->setContentsMargins(0, 0, 0, 0);
    AddBreakpointDialogRow(scriptLayout, &ui.labelScriptCallback, QStringLiteral("Script Callback:"),
                           &ui.lineEditScriptCallback, "lineEditScriptCallback");
    actionsLayout->addWidget(ui.frameConsoleText);
    actionsLayout->addWidget(ui.frameMessageBox);
    outer->addWidget(ui.groupBoxExtraActions);

    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CBreakpointDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CBreakpointDialog::reject);
    outer->addWidget(ui.buttonBox);

    QWidget::setTabOrder(ui.buttonBox, ui.checkBoxEnabled);
    // Tab order differs from the screen order: the reload box follows the task filter although it
    // stands beside the skip count. The loop links neighbours, so 12 widgets give 11 links, and a
    // new input has to be put at its place in this array.
    QWidget* order[] = {ui.checkBoxEnabled, ui.comboBoxType, ui.lineEditSkipCount, ui.comboBoxTaskFilter,
                        ui.checkBoxReloadSkip, ui.comboBoxExpression, ui.radioButtonTriggerWhenTrue,
                        ui.radioButtonTriggerWhenChanged, ui.groupBoxExtraActions, ui.lineEditMsgBoxText,
                        ui.lineEditConsoleText, ui.lineEditScriptCallback};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

// Without RTOS awareness there is no task list: "none" alone.
void CBreakpointDialog::FillTaskFilterList()
{
    ui.comboBoxTaskFilter->clear();
    // The empty item data lets findData match a record with an empty task name, so such a
    // breakpoint shows "none".
    ui.comboBoxTaskFilter->addItem(QStringLiteral("none"), QString());
}

// Expands or collapses the extra actions box without touching its tick or the texts in its fields.
void CBreakpointDialog::ShowExtraActions(bool show)
{
    ui.groupBoxExtraActions->setFlat(!show);
    ui.frameConsoleText->setVisible(show);
    ui.frameMessageBox->setVisible(show);
    // setFixedHeight below sets both the minimum and the maximum height, so both limits must be
    // lifted again or the box would stay collapsed.
    if (show) {
        ui.groupBoxExtraActions->setMinimumHeight(0);
        ui.groupBoxExtraActions->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // Leaves just enough height for the title with its tick box: a hint of 22 gives int(23.1),
        // so 23 pixels.
        ui.groupBoxExtraActions->setFixedHeight(int(1.05 * ui.checkBoxEnabled->sizeHint().height()));
    }
}

// Loads a record into the widgets. Values missing from a list are put in as free text where the
// combo box is editable.
void CBreakpointDialog::SetBreakpoint(const BP_PROPERTIES& record)
{
    ui.groupBox->setTitle(record.IsDerived ? QStringLiteral("Derived Breakpoint") : QStringLiteral("Breakpoint"));
    ui.labelLocation->setText(record.GetDisplayLocation());
    // The match is exact and case-sensitive, since conditions differing in case may name different
    // symbols; without a match the text goes into the edit line and the list stays as it is.
    const int condition = ui.comboBoxExpression->findText(record.Condition, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (condition >= 0)
        ui.comboBoxExpression->setCurrentIndex(condition);
    else
        ui.comboBoxExpression->setEditText(record.Condition);
    const int type = ui.comboBoxType->findText(BreakpointTypeDisplayText(record.PermittedType),
                                               Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui.comboBoxType->setCurrentIndex(type >= 0 ? type : 0);
    // Any state other than BP_STATE_DISABLED shows as ticked, and GetBreakpoint returns
    // BP_STATE_ON for it, so finer states don't survive a round trip.
    ui.checkBoxEnabled->setChecked(record.State != BP_STATE_DISABLED);
    (record.TriggerOnChange ? ui.radioButtonTriggerWhenChanged : ui.radioButtonTriggerWhenTrue)->setChecked(true);
    // Shown with digit groups, which is why GetBreakpoint reads the field through ReadSkipCount
    // rather than a plain toInt.
    ui.lineEditSkipCount->setText(FormatInt32Grouped(record.SkipCount, true));
    ui.checkBoxReloadSkip->setChecked(record.ReloadSkip);
    const int task = ui.comboBoxTaskFilter->findData(record.TaskName);
    if (task >= 0)
        ui.comboBoxTaskFilter->setCurrentIndex(task);
    else
        ui.comboBoxTaskFilter->setEditText(record.TaskName);
    // An empty text leaves its field as it was. When all three are empty the box is unticked
    // below, and GetBreakpoint then ignores the fields.
    if (!record.ConsoleMsg.isEmpty())
        ui.lineEditConsoleText->setText(record.ConsoleMsg);
    if (!record.PopupMsg.isEmpty())
        ui.lineEditMsgBoxText->setText(record.PopupMsg);
    if (!record.ScriptCallback.isEmpty())
        ui.lineEditScriptCallback->setText(record.ScriptCallback);
    ui.groupBoxExtraActions->setChecked(!record.ConsoleMsg.isEmpty() || !record.PopupMsg.isEmpty()
                                        || !record.ScriptCallback.isEmpty());
    // Kept for GetBreakpoint, which needs the address and source location.
    m_record = record;
    // The setChecked call above emits no clicked signal, so the rows are updated directly and
    // without the timer.
    ShowExtraActions(ui.groupBoxExtraActions->isChecked());
}

// Starts from a default record, so members not assigned here, such as IsDerived, keep their
// defaults instead of the values given to SetBreakpoint.
BP_PROPERTIES CBreakpointDialog::GetBreakpoint() const
{
    BP_PROPERTIES record;
    record.Condition = ui.comboBoxExpression->currentText();
    record.TriggerOnChange = ui.radioButtonTriggerWhenChanged->isChecked();
    record.SkipCount = ReadSkipCount(ui.lineEditSkipCount->text());
    record.ReloadSkip = ui.checkBoxReloadSkip->isChecked();
    // The cleaned-up text is compared with "none" in any case, and a match becomes the empty name,
    // the form in which FillTaskFilterList stores "no task".
    QString task = RemoveEnclosedText(ui.comboBoxTaskFilter->currentText(), QStringLiteral("()")).simplified();
    if (task.compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0)
        task.clear();
    record.TaskName = task;
    // With the box unticked the three texts stay empty in the record even if the hidden fields
    // still hold something; this is how a user removes the actions.
    if (ui.groupBoxExtraActions->isChecked()) {
        record.ConsoleMsg = ui.lineEditConsoleText->text();
        record.PopupMsg = ui.lineEditMsgBoxText->text();
        record.ScriptCallback = ui.lineEditScriptCallback->text();
    }
    record.Address = m_record.Address;
    record.SrcLoc = m_record.SrcLoc;
    record.State = ui.checkBoxEnabled->isChecked() ? BP_STATE_ON : BP_STATE_DISABLED;
    // The type is parsed back from the displayed text, so the texts from BreakpointTypeDisplayText
    // must remain readable by ParseValueText. Narrowing to 16 bits makes a value such as 0xFFFF
    // read as -1, and negative values become BP_TYPE_ANY.
    const I64 type = I16(ParseValueText(ui.comboBoxType->currentText()));
    record.PermittedType = type < 0 ? BP_TYPE_ANY : BP_TYPES(type);
    return record;
}

// Stores the entries before the base class finishes the dialog. Cancel goes to reject instead, so
// abandoned input is not saved.
void CBreakpointDialog::accept()
{
    QStringList recent{ui.comboBoxExpression->currentText()};
    for (int i = 0; i < ui.comboBoxExpression->count(); ++i)
        recent.append(ui.comboBoxExpression->itemText(i));
    // removeDuplicates keeps the first occurrence, so the current condition moves to the front:
    // with "a" and "b" listed and "b" chosen, the list goes from b, a, b to b, a.
    recent.removeDuplicates();
    SetAppSetting(kBreakpointDialogGroup, QStringLiteral("RecentExpressionsList"), recent);
    SetAppSetting(kBreakpointDialogGroup, QStringLiteral("DoTriggerOnChange"),
                  ui.radioButtonTriggerWhenChanged->isChecked());
    // Saved as typed, with any group separators, so a reader of this setting must strip them as
    // ReadSkipCount does.
    SetAppSetting(kBreakpointDialogGroup, QStringLiteral("SkipCount"), ui.lineEditSkipCount->text());
    SetAppSetting(kBreakpointDialogGroup, QStringLiteral("FilterTaskID"), ui.comboBoxTaskFilter->currentData());
    SetAppSetting(kBreakpointDialogGroup, QStringLiteral("ExtraActionMsgBoxText"), ui.lineEditMsgBoxText->text());
    SetAppSetting(kBreakpointDialogGroup, QStringLiteral("ExtraActionConsoleText"), ui.lineEditConsoleText->text());
    SetAppSetting(kBreakpointDialogGroup, QStringLiteral("ScriptCallback"), ui.lineEditScriptCallback->text());
    CDialog::accept();
}

void CBreakpointDialog::OnCheckBoxExtraActionsStateChanged()
{
    // Restarting merges quick clicks: clicks at 0 and 60 ms lead to one relayout at about 160 ms,
    // using the tick state at that time.
    m_sizeTimer->start();
}

void CBreakpointDialog::OnCheckBoxEnabledStateChanged() {}

void CBreakpointDialog::OnSizeUpdateTimerTimeout()
{
    // The rows must be shown or hidden before the resizing below, which depends on the space they
    // take.
    ShowExtraActions(ui.groupBoxExtraActions->isChecked());
    adjustSize();
    // A height of 10 is below what the layout needs, so Qt raises it to the layout's minimum: the
    // window gets as low as its visible rows allow, at a requested width of 300.
    resize(300, 10);
    repaint();
}

void CBreakpointDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Centred on showing rather than in the constructor, because SetBreakpoint may change the
    // height needed in between.
    CenterWidgetOnParent(this);
}
