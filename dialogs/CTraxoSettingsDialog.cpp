/*
 * Keeps one settings text, m_working, that three sub-dialogs edit and everything else reads. An
 * accepted sub-dialog's element is spliced in by ReplaceSettingsElement, then UpdateSummaries
 * rebuilds the three lines. Summaries and command builders parse the text anew on each call, so no
 * parsed copy can go stale. m_shown holds the text as of the last show; Apply compares the two and
 * runs the commands of the groups that differ. The Get...Settings methods store arguments in the
 * commands and return ids, which Apply executes and SaveToProject formats as project lines.
 */
#include "dialogs/CTraxoSettingsDialog.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "dialogs/CHostInterfaceDialog.h"
#include "dialogs/CTargetInterfaceDialog.h"
#include "foundation/ColorFontTables.h"
#include "foundation/CommandHooks.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/MessageLog.h"
#include "foundation/XmlDocument.h"
#include "target/CDevice.h"
#include "ui/AppFonts.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "ui/UiServices.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

// Set as soon as a device selection is accepted and handed to ReloadCorePlugin by Apply. It is 0
// until the first accepted selection.
int g_rememberedCoreId = 0;

// One summary row: an outer frame holding a sunken panel with a read-only
// line edit and a "..." button.
QFrame* SummaryRow(QWidget* parent, const char* outerName, const char* gridName, const char* panelName,
                   const char* editName, const char* buttonName, QFrame** panel, QLineEdit** edit,
                   QToolButton** button)
{
    // All widgets hang below outer through their Qt parents, so the caller only places the
    // returned frame. The pointers handed back are not owned and live as long as outer does.
    auto* outer = new QFrame(parent);
    outer->setObjectName(QLatin1String(outerName));
    auto* grid = new QGridLayout(outer);
    grid->setObjectName(QLatin1String(gridName));
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    *panel = new QFrame(outer);
    (*panel)->setObjectName(QLatin1String(panelName));
    (*panel)->setFrameShape(QFrame::StyledPanel);
    (*panel)->setFrameShadow(QFrame::Sunken);
    (*panel)->setLineWidth(1);
    auto* row = new QHBoxLayout(*panel);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    *edit = new QLineEdit(*panel);
    (*edit)->setObjectName(QLatin1String(editName));
    (*edit)->setFocusPolicy(Qt::NoFocus);
    (*edit)->setFrame(false);
    (*edit)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    (*edit)->setReadOnly(true);
    (*edit)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    *button = new QToolButton(*panel);
    (*button)->setObjectName(QLatin1String(buttonName));
    (*button)->setText(QStringLiteral("..."));
    (*button)->setToolTip(QStringLiteral("Choose via Dialog"));
    (*button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The edit stays a direct child of the panel; the constructor relies on that when it caps the
    // panel's height through parentWidget().
    row->addWidget(*edit);
    row->addWidget(*button);
    grid->addWidget(*panel, 0, 0);
    return outer;
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The probe's model as its firmware text names it ("<model> compiled ...").
QString ProbeModelText(const CDevice& device)
{
    const QString firmware = QString::fromLatin1(device.GetTraxoFirmwareText());
    // For example, "Model V2 compiled Jan 1" gives "Model V2". A text without " compiled" is
    // returned whole, only trimmed.
    const int compiled = firmware.indexOf(QLatin1String(" compiled"));
    return (compiled >= 0 ? firmware.left(compiled) : firmware).trimmed();
}

// Lets pending layout and paint events run for at most 1 ms while clicks and key presses stay
// queued, so that no button slot can start in the middle of showEvent.
void ProcessNonInputEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

// A changed core index alone counts as a difference: with a device name present, Apply then
// reloads the core plugin and sends the device commands again, although none of them carries the
// index.
bool DeviceGroupDiffers(const ProbeSettingsValues& a, const ProbeSettingsValues& b)
{
    return a.deviceName != b.deviceName || a.endian != b.endian || a.coreIndex != b.coreIndex;
}

// Compares speeds after ParseProbeSettings has applied the flags, so a new stored kHz value makes
// no difference while adaptive or automatic speed stays on.
bool TargetInterfaceGroupDiffers(const ProbeSettingsValues& a, const ProbeSettingsValues& b)
{
    return a.targetInterface != b.targetInterface || a.speed != b.speed || a.useAdaptive != b.useAdaptive
        || a.useMaxSpeed != b.useMaxSpeed || a.multipleTargets != b.multipleTargets || a.drPre != b.drPre
        || a.irPre != b.irPre;
}

// Compares the raw values, also those the connect mode does not use: a new serial number counts
// even while useSerialNo is 0.
bool HostGroupDiffers(const ProbeSettingsValues& a, const ProbeSettingsValues& b)
{
    return a.usbSerialNo != b.usbSerialNo || a.connectMode != b.connectMode || a.useSerialNo != b.useSerialNo
        || a.hostName != b.hostName;
}

} // namespace

CTraxoSettingsDialog::CTraxoSettingsDialog(QWidget* parent)
    : CDialog(parent)
{
    // Both texts start out equal, so Apply finds nothing to do until a sub-dialog changes
    // m_working.
    m_working = QString::fromUtf8(CDevice::Instance()->GetTraxoSettingsText());
    m_shown = m_working;
    BuildForm();
    InitDialogStyle(this);

    // BuildForm leaves the box without buttons. They are added as standard buttons, which is what
    // lets showEvent find Cancel again by its role constant.
    ui.buttonBox->clear();
    QPushButton* save = ui.buttonBox->addButton(QDialogButtonBox::Save);
    QPushButton* ok = ui.buttonBox->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = ui.buttonBox->addButton(QDialogButtonBox::Cancel);
    save->setText(QStringLiteral("  Save to Project  "));
    // The cap also steers the dialog's width, which showEvent sets to 16 times the panel height: a
    // line height of 16 allows 24 pixels, hence a width of 384.
    const int panelHeight = GetLineHeight(FONT_APP) + 8;
    for (QLineEdit* edit : {ui.editBoxTargetDevice, ui.editBoxTargetInterface, ui.editBoxHostInterface}) {
        SetWidgetBackgroundRole(edit, QPalette::Window);
        edit->setReadOnly(true);
        edit->setEnabled(true);
        edit->parentWidget()->setMaximumHeight(panelHeight);
    }

    connect(ui.buttonSelectDevice, &QToolButton::clicked, this, &CTraxoSettingsDialog::OnButtonSelectDeviceClicked);
    connect(ui.buttonSelectHostIF, &QToolButton::clicked, this,
            &CTraxoSettingsDialog::OnButtonSelectHostInterfaceClicked);
    connect(ui.buttonSelectTargetIF, &QToolButton::clicked, this,
            &CTraxoSettingsDialog::OnButtonSelectTargetInterfaceClicked);
    // The buttons are wired one by one and not through the box's accepted and rejected signals, so
    // each click reaches its slot once.
    connect(ok, &QPushButton::clicked, this, &CTraxoSettingsDialog::OnButtonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &CTraxoSettingsDialog::OnButtonCancelClicked);
    connect(save, &QPushButton::clicked, this, &CTraxoSettingsDialog::OnButtonSaveToProjectClicked);
    UpdateSummaries();
}

void CTraxoSettingsDialog::BuildForm()
{
    setObjectName(QStringLiteral("TraxoSettingsDialog"));
    resize(325, 359);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    setWindowTitle(QStringLiteral("Traxo Settings"));

    auto* top = new QVBoxLayout(this);
    top->setObjectName(QStringLiteral("verticalLayout_2"));
    top->setSpacing(8);
    top->setContentsMargins(10, 10, 10, 9);

    ui.frameTraxoInfo = new QGroupBox(QStringLiteral("Traxo"), this);
    ui.frameTraxoInfo->setObjectName(QStringLiteral("frameTraxoInfo"));
    auto* info = new QGridLayout(ui.frameTraxoInfo);
    info->setObjectName(QStringLiteral("gridLayout_4"));
    // These three texts are placeholders; showEvent replaces them with the probe's data on each
    // show.
    ui.labelModel = NamedLabel(ui.frameTraxoInfo, "labelModel", QStringLiteral("Model"));
    ui.labelSerialNo = NamedLabel(ui.frameTraxoInfo, "labelSerialNo", QStringLiteral("Serial-No"));
    ui.labelDLLVersion = NamedLabel(ui.frameTraxoInfo, "labelDLLVersion", QStringLiteral("Version"));
    info->addWidget(NamedLabel(ui.frameTraxoInfo, "labelModelText", QStringLiteral("Model:")), 0, 0);
    info->addWidget(ui.labelModel, 0, 1);
    info->addWidget(NamedLabel(ui.frameTraxoInfo, "labelSerialNoText", QStringLiteral("Serial-No:")), 1, 0);
    info->addWidget(ui.labelSerialNo, 1, 1);
    info->addWidget(NamedLabel(ui.frameTraxoInfo, "labelDLLVersionText", QStringLiteral("API Version:   ")), 2, 0);
    info->addWidget(ui.labelDLLVersion, 2, 1);
    // Extra width goes to the value column, so the captions keep their natural width.
    info->setColumnStretch(1, 1);
    top->addWidget(ui.frameTraxoInfo);
    top->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
    top->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));

    // The outer frames' names cross their contents; only the labels and the
    // line edits matter to the user.
    ui.labelTargetDevice = NamedLabel(this, "labelTargetDevice", QStringLiteral("Target Device"));
    top->addWidget(ui.labelTargetDevice);
    top->addWidget(SummaryRow(this, "frameTargetDeviceOuter", "gridLayout", "frameTargetDevice", "editBoxTargetDevice",
                              "buttonSelectDevice", &ui.frameTargetDevice, &ui.editBoxTargetDevice,
                              &ui.buttonSelectDevice));
    ui.labelTargetInterface = NamedLabel(this, "labelTargetInterface", QStringLiteral("Target Interface"));
    top->addWidget(ui.labelTargetInterface);
    top->addWidget(SummaryRow(this, "frameHostInterfaceOuter", "gridLayout_3", "frameHostInterface",
                              "editBoxTargetInterface", "buttonSelectTargetIF", &ui.frameHostInterface,
                              &ui.editBoxTargetInterface, &ui.buttonSelectTargetIF));
    ui.labelHostInterface = NamedLabel(this, "labelHostInterface", QStringLiteral("Host Interface"));
    top->addWidget(ui.labelHostInterface);
    top->addWidget(SummaryRow(this, "frameTargetInterfaceOuter", "gridLayout_2", "frameTargetInterface",
                              "editBoxHostInterface", "buttonSelectHostIF", &ui.frameTargetInterface,
                              &ui.editBoxHostInterface, &ui.buttonSelectHostIF));
    top->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
    // The only expanding item in the column: it takes up spare height and so holds the line and
    // the buttons at the bottom.
    top->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    ui.line = new QFrame(this);
    ui.line->setObjectName(QStringLiteral("line"));
    ui.line->setFrameShape(QFrame::HLine);
    ui.line->setFrameShadow(QFrame::Sunken);
    top->addWidget(ui.line);
    ui.buttonBox = new QDialogButtonBox(this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(ui.buttonBox);
}

int CTraxoSettingsDialog::GetResult() const
{
    return m_resultCode;
}

int CTraxoSettingsDialog::RememberedCoreId()
{
    return g_rememberedCoreId;
}

ProbeSettingsValues CTraxoSettingsDialog::ParseProbeSettings(const QString& text)
{
    ProbeSettingsValues v;
    // root and both lambdas point into this document, so it has to live until the last value is
    // read.
    const auto document = XmlDocumentFromText(text);
    const XmlNode* root = &document->tree;
    const auto number = [root](const char* key, int fallback) {
        // The number is read as unsigned 64 bit and then narrowed to int. The fallbacks used here
        // are 0 and 1, which pass through U64 unchanged.
        return int(XmlNodeValueULongLong(XmlFindChild(root, key, true), U64(fallback)));
    };
    const auto plain = [root](const char* key) {
        // Quotes go first and blanks second, so blanks just inside the quotes are trimmed too.
        return XmlNodeText(XmlFindChild(root, key, true)).remove(u'"').trimmed();
    };
    v.connectMode = number("ConnectMode", 1);
    v.useSerialNo = number("UseSerialNo", 0);
    v.usbSerialNo = number("USBSerialNo", 0);
    v.coreIndex = number("CoreIndex", 0);
    v.endian = number("Endian", 0);
    v.targetInterface = number("TargetIF", 1);
    v.drPre = number("DRPre", 0);
    v.irPre = number("IRPre", 0);
    const U64 kHz = XmlNodeValueULongLong(XmlFindChild(root, "Speed", true), 0);
    // The text holds kHz, the result Hz: 4000 becomes 4000000. Above 2147483 kHz the product would
    // overflow an int, so such a value becomes 0, which stands for automatic speed.
    v.speed = kHz <= U64(INT_MAX / 1000) ? int(kHz * 1000) : 0;
    v.multipleTargets = number("MultipleTargets", 0) != 0;
    v.useAdaptive = number("UseAdaptive", 0) != 0;
    v.useMaxSpeed = number("UseMaxSpeed", 0) != 0;
    v.hostName = plain("HostName");
    v.deviceName = plain("DeviceName");
    // The flags override the stored number. 0xFFFF is 65535, no multiple of 1000, so a speed
    // converted from kHz can never be mistaken for adaptive.
    if (v.useAdaptive)
        v.speed = 0xFFFF;
    else if (v.useMaxSpeed)
        v.speed = 0;
    return v;
}

// The arguments live in the commands, not in the returned list, so the ids must be run or
// formatted before the same command is given other arguments.
QList<int> CTraxoSettingsDialog::GetTargetDeviceSettings()
{
    const ProbeSettingsValues v = ParseProbeSettings(m_working);
    QList<int> ids;
    // Without a name the device command is left out, but the endianness may still follow. No name
    // and endian 0 together give an empty list.
    if (!v.deviceName.isEmpty()) {
        FormatCommandEcho(CommandId::SetDevice, v.deviceName);
        ids << CommandId::SetDevice;
    } else {
        WriteLogVerbose(QStringLiteral("TraxoSettingsDialog::GetTargetDeviceSettings: invalid device name"));
    }
    if (v.endian != 0) {
        FormatCommandEcho(CommandId::TargetSetEndianess, v.endian);
        ids << CommandId::TargetSetEndianess;
    }
    return ids;
}

QList<int> CTraxoSettingsDialog::GetHostInterfaceSettings()
{
    const ProbeSettingsValues v = ParseProbeSettings(m_working);
    // Exactly one command results in each case. Mode 1 passes USB with the serial number, or an
    // empty text when it is not in use; mode 2 passes IP with the host name; other modes pass an
    // empty interface name with the host name.
    if (v.connectMode == 1)
        FormatCommandEcho(CommandId::SetHostInterface, QStringLiteral("USB"),
                          v.useSerialNo ? QString::number(v.usbSerialNo) : QStringLiteral(""));
    else
        FormatCommandEcho(CommandId::SetHostInterface, v.connectMode == 2 ? QStringLiteral("IP") : QStringLiteral(""),
                          v.hostName.isNull() ? QStringLiteral("") : v.hostName);
    return {CommandId::SetHostInterface};
}

QList<int> CTraxoSettingsDialog::GetTargetInterfaceSettings()
{
    const ProbeSettingsValues v = ParseProbeSettings(m_working);
    QList<int> ids;
    // An interface without a name is passed as an empty text, not left out.
    const QString name = TargetInterfaceName(v.targetInterface);
    FormatCommandEcho(CommandId::SetTargetInterface, name.isNull() ? QStringLiteral("") : name);
    ids << CommandId::SetTargetInterface;
    // The speed goes out with the interface each time, in Hz, and the special values 0 and 0xFFFF
    // go through the same formatter.
    FormatCommandEcho(CommandId::SetTIFSpeed, QString::fromLatin1(FormatInterfaceSpeedText(v.speed, true)));
    ids << CommandId::SetTIFSpeed;
    // The two JTAG positions are sent only for multiple targets; otherwise the list ends with the
    // speed.
    if (v.multipleTargets) {
        FormatCommandEcho(CommandId::SetJTAGConfig, v.drPre, v.irPre);
        ids << CommandId::SetJTAGConfig;
    }
    return ids;
}

QString CTraxoSettingsDialog::GetDeviceSummary() const
{
    const ProbeSettingsValues v = ParseProbeSettings(m_working);
    QString text = v.deviceName;
    // Core 0 and endian 0 add nothing. A device "X" with core 1 and endian 1 reads "X, Core #1,
    // Big Endian". OnButtonSelectDeviceClicked passes this line on to ChooseDevice, so its format
    // matters beyond display.
    if (v.coreIndex != 0)
        text += QStringLiteral(", Core #") + QString::number(v.coreIndex);
    if (v.endian != 0)
        text += QStringLiteral(", Big Endian");
    return text;
}

QString CTraxoSettingsDialog::GetTargetInterfaceSummary() const
{
    // Read without the speed rule of ParseProbeSettings: with both flags set
    // the summary says auto while the parsed speed is adaptive.
    const auto document = XmlDocumentFromText(m_working);
    const XmlNode* element = XmlFindChild(&document->tree, "TargetInterface", true);
    // Searches below the TargetInterface element only, whereas ParseProbeSettings takes the first
    // match in the whole text. The two agree as long as these names do not occur earlier in
    // another element.
    const auto value = [element](const char* key, U64 fallback) {
        return XmlNodeValueULongLong(XmlFindChild(element, key, true), fallback);
    };
    QString text = TargetInterfaceName(int(value("TargetIF", 1))) + QStringLiteral(": ");
    if (value("UseMaxSpeed", 0))
        text += QStringLiteral("auto speed");
    else if (value("UseAdaptive", 0))
        text += QStringLiteral("adaptive speed");
    else {
        // Uses the same limit as ParseProbeSettings, so a speed too large for an int in Hz is
        // formatted as 0.
        const U64 kHz = value("Speed", 0);
        text += QString::fromLatin1(FormatInterfaceSpeedText(kHz <= U64(INT_MAX / 1000) ? int(kHz * 1000) : 0, true));
    }
    // Adds, for example, ", DRPre=1, IRPRE=4" and nothing for a single target.
    if (value("MultipleTargets", 0))
        text += QStringLiteral(", DRPre=") + QString::number(value("DRPre", 0)) + QStringLiteral(", IRPRE=")
              + QString::number(value("IRPre", 0));
    return text;
}

QString CTraxoSettingsDialog::GetHostInterfaceSummary() const
{
    const ProbeSettingsValues v = ParseProbeSettings(m_working);
    // Serial number 123 in use reads "USB: SN=123", otherwise plain "USB". A mode other than 1 and
    // 2 leaves the line empty.
    if (v.connectMode == 1) {
        QString text = QStringLiteral("USB");
        if (v.useSerialNo)
            text += QStringLiteral(": SN=") + QString::number(v.usbSerialNo);
        return text;
    }
    if (v.connectMode == 2)
        return QStringLiteral("TCP/IP: ") + v.hostName;
    return {};
}

// The line edits do not follow m_working by themselves, so this has to run after each change to
// it.
void CTraxoSettingsDialog::UpdateSummaries()
{
    ui.editBoxHostInterface->setText(GetHostInterfaceSummary());
    ui.editBoxTargetInterface->setText(GetTargetInterfaceSummary());
    ui.editBoxTargetDevice->setText(GetDeviceSummary());
}

void CTraxoSettingsDialog::ReplaceSettingsElement(const QString& text)
{
    // Blanks around the element would shift the 14 characters compared at either end.
    const QString element = text.trimmed();
    // The first 14 characters tell the three elements apart; the end tag
    // closes the same one. Anything shorter, or a start whose end is
    // missing after it, is no element and changes nothing.
    if (element.size() < 28)
        return;
    // A TargetInterface element, for example, is found by "<TargetInterfa" and "rgetInterface>".
    // With at least 28 characters the two pieces cannot overlap.
    const QString head = element.left(14);
    const QString tail = element.right(14);
    const qsizetype start = m_working.indexOf(head);
    if (start < 0)
        return;
    // Searching from the back finds the end tag, provided the element occurs once; with two of the
    // same name the range would reach from the first to the last.
    const qsizetype end = m_working.lastIndexOf(tail);
    if (end < start)
        return;
    // end is where the tail begins, so its 14 characters are added: start 100 and end 300 replace
    // 214 characters.
    m_working.replace(start, end + 14 - start, element);
}

void CTraxoSettingsDialog::OnButtonSelectDeviceClicked()
{
    // m_locked is the connection state at the last show. While connected, the device can't be
    // changed and the click only explains why.
    if (m_locked) {
        ShowSettingLockedInfo(ui.labelTargetDevice->text());
        return;
    }
    // The chooser works on a copy, so m_working changes only in the accepted branch.
    QString settings = m_working;
    const DeviceSelection choice =
        CDeviceSelectionDialog::ChooseDevice(settings, false, ui.editBoxTargetDevice->text());
    // A cancelled selection keeps the core of the last accepted one, which
    // the working settings still name.
    if (choice.accepted) {
        g_rememberedCoreId = choice.coreId;
        ReplaceSettingsElement(settings);
    }
    ui.buttonSelectDevice->setFocus();
    UpdateSummaries();
}

void CTraxoSettingsDialog::OnButtonSelectHostInterfaceClicked()
{
    if (m_locked) {
        ShowSettingLockedInfo(ui.labelHostInterface->text());
        return;
    }
    // The parent would keep the dialog alive until this one is destroyed, so it is deleted by
    // hand, after its result has been read.
    auto* dialog = new CHostInterfaceDialog(this);
    dialog->LoadSettings(m_working);
    dialog->RunModal();
    if (dialog->IsAccepted())
        ReplaceSettingsElement(dialog->SaveSettings());
    delete dialog;
    ui.buttonSelectHostIF->setFocus();
    UpdateSummaries();
}

void CTraxoSettingsDialog::OnButtonSelectTargetInterfaceClicked()
{
    auto* dialog = new CTargetInterfaceDialog(this);
    // Unlike the other two slots, this one opens while connected as well and passes the lock on.
    // It asks the device at the moment of the click instead of using m_locked.
    dialog->SetLocked(CDevice::Instance()->IsConnected());
    dialog->UpdateOkButton();
    dialog->LoadSettings(m_working);
    dialog->RunModal();
    if (dialog->IsAccepted())
        ReplaceSettingsElement(dialog->SaveSettings());
    delete dialog;
    ui.buttonSelectTargetIF->setFocus();
    UpdateSummaries();
}

void CTraxoSettingsDialog::Apply()
{
    const ProbeSettingsValues now = ParseProbeSettings(m_working);
    // m_shown is not moved forward here, so a second call before the next show would run the same
    // commands again.
    const ProbeSettingsValues old = ParseProbeSettings(m_shown);
    if (DeviceGroupDiffers(now, old)) {
        if (!now.deviceName.isEmpty()) {
            // The core plugin is reloaded before the device commands run, and only when there is a
            // device name.
            UiLayer().ReloadCorePlugin(U32(g_rememberedCoreId), true);
        }
        ExecuteEnabledCommands(GetTargetDeviceSettings());
    }
    // A group is sent as a whole: changing only the speed from 4000 to 1000 kHz sends the
    // interface command again along with the speed.
    if (TargetInterfaceGroupDiffers(now, old))
        ExecuteEnabledCommands(GetTargetInterfaceSettings());
    if (HostGroupDiffers(now, old))
        ExecuteEnabledCommands(GetHostInterfaceSettings());
}

QStringList CTraxoSettingsDialog::SaveToProject()
{
    // Takes all three groups whether or not they changed, so the project gets the full setup and
    // not just the difference that Apply works with.
    QList<int> ids = GetTargetDeviceSettings();
    ids += GetHostInterfaceSettings();
    ids += GetTargetInterfaceSettings();
    QStringList lines;
    // The groups use different commands, so the arguments stored by one are still intact when its
    // lines are formatted here.
    for (int id : ids)
        lines << FormatCommandCall(id);
    return lines;
}

void CTraxoSettingsDialog::OnButtonOkClicked()
{
    Apply();
    // The base class is named on purpose: accept() is overridden to call this slot, and a plain
    // call would recurse without end.
    CDialog::accept();
}

void CTraxoSettingsDialog::OnButtonCancelClicked()
{
    // Drops the edits, so that a dialog object shown again starts from the text it had at its last
    // show.
    m_working = m_shown;
    CDialog::reject();
}

void CTraxoSettingsDialog::OnButtonSaveToProjectClicked()
{
    // Writes the project before the OK slot applies the changes and closes the dialog. That slot
    // is virtual, so an override in a derived class runs for this button too.
    CProject::Instance()->SaveProbeSettings(SaveToProject());
    OnButtonOkClicked();
}

void CTraxoSettingsDialog::accept()
{
    OnButtonOkClicked();
}

// QDialog's own Escape handling calls reject(), so this override makes it drop the edits just as
// the Cancel button does.
void CTraxoSettingsDialog::reject()
{
    OnButtonCancelClicked();
}

void CTraxoSettingsDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    CDevice* device = CDevice::Instance();
    // Read again on each show, since the connection may have changed in between; the device and
    // host slots rely on it.
    m_locked = device->IsConnected();
    UpdateSummaries();
    ui.line->hide();
    ui.frameTraxoInfo->setVisible(m_locked);
    ui.labelModel->setText(ProbeModelText(*device));
    ui.labelSerialNo->setText(QString::number(qint32(device->GetTraxoSerialNo())));
    ui.labelDLLVersion->setText(QString::fromLatin1(device->GetTraxoLibVersionText()));
    // Visibility and texts are set by now, so the size takes them into account. The event run
    // after it lets the layout settle before the frame's height is read below.
    adjustSize();
    ProcessNonInputEvents();
    // A height of 0 is raised by Qt to the smallest the layout allows, which gives the flattest
    // dialog at this width.
    resize(16 * ui.frameTargetDevice->height(), 0);
    ProcessNonInputEvents();
    // Comes after the last resize, so that the dialog is positioned with its final size.
    move(PositionOverActiveWindow(this));
    if (QPushButton* cancel = ui.buttonBox->button(QDialogButtonBox::Cancel))
        cancel->setFocus();
    // From here on, this text is what Apply compares with and what Cancel returns to.
    m_shown = m_working;
}
