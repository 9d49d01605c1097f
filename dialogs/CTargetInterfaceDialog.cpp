#include "dialogs/CTargetInterfaceDialog.h"

#include "commands/ScriptConstants.h"
#include "foundation/CommandHooks.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/XmlDocument.h"
#include "ui/WidgetHelpers.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>


namespace {

// A borderless frame holding one widget row without margins.
QFrame* TargetIfRowFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    return frame;
}

// A text that reads as an unsigned decimal number.
bool ReadsAsUnsignedDecimal(const QString& text, unsigned* value = nullptr)
{
    bool ok = false;
    const unsigned v = text.toUInt(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

} // namespace

CTargetInterfaceDialog::CTargetInterfaceDialog(QWidget* parent)
    : CDialog(parent)
{
    Init();
    ConnectSignals();
    UpdateOkButton();
}

void CTargetInterfaceDialog::BuildForm()
{
    setObjectName(QStringLiteral("TargetInterfaceDialog"));
    resize(368, 245);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    setWindowTitle(QStringLiteral("Target Interface Settings"));

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_4"));
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    grid->setContentsMargins(9, 9, 9, 7);

    ui.groupBoxTargetIF = new QGroupBox(QStringLiteral("Target Interface"), this);
    ui.groupBoxTargetIF->setObjectName(QStringLiteral("groupBoxTargetIF"));
    auto* ifLayout = new QVBoxLayout(ui.groupBoxTargetIF);
    ifLayout->setObjectName(QStringLiteral("verticalLayout"));
    ifLayout->setSpacing(7);
    ifLayout->setContentsMargins(11, 11, 11, 10);
    ui.comboBoxTargetIF = new QComboBox(ui.groupBoxTargetIF);
    ui.comboBoxTargetIF->setObjectName(QStringLiteral("comboBoxTargetIF"));
    ui.comboBoxTargetIF->addItems({QStringLiteral("JTAG"), QStringLiteral("cJTAG"), QStringLiteral("SWD")});
    ifLayout->addWidget(ui.comboBoxTargetIF);
    grid->addWidget(ui.groupBoxTargetIF, 0, 0);

    ui.groupBoxMultipleTargets = new QGroupBox(QStringLiteral("Scan Chain with Multiple Devices"), this);
    ui.groupBoxMultipleTargets->setObjectName(QStringLiteral("groupBoxMultipleTargets"));
    ui.groupBoxMultipleTargets->setCheckable(true);
    ui.groupBoxMultipleTargets->setChecked(true);
    auto* chainLayout = new QVBoxLayout(ui.groupBoxMultipleTargets);
    chainLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    chainLayout->setSpacing(11);
    chainLayout->setContentsMargins(11, 11, 11, 10);

    auto* position = new QFrame(ui.groupBoxMultipleTargets);
    position->setObjectName(QStringLiteral("framePosition"));
    position->setFrameShape(QFrame::NoFrame);
    auto* positionGrid = new QGridLayout(position);
    positionGrid->setObjectName(QStringLiteral("gridLayout_3"));
    positionGrid->setHorizontalSpacing(7);
    positionGrid->setVerticalSpacing(10);
    positionGrid->setContentsMargins(0, 0, 0, 0);
    ui.labelDRPre = new QLabel(QStringLiteral("Position:"), position);
    ui.labelDRPre->setObjectName(QStringLiteral("labelDRPre"));
    ui.comboBoxDRPre = new QComboBox(position);
    ui.comboBoxDRPre->setObjectName(QStringLiteral("comboBoxDRPre"));
    for (int i = 0; i < 8; ++i)
        ui.comboBoxDRPre->addItem(QString::number(i));
    auto* description1 = new QLabel(QStringLiteral("0 is closest to TDO."), position);
    description1->setObjectName(QStringLiteral("labelDescription1"));
    positionGrid->addWidget(ui.labelDRPre, 0, 0);
    positionGrid->addWidget(ui.comboBoxDRPre, 0, 1);
    positionGrid->addWidget(description1, 1, 0, 1, 2);
    chainLayout->addWidget(position);

    auto* line = new QFrame(ui.groupBoxMultipleTargets);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    chainLayout->addWidget(line);

    auto* irPre = new QFrame(ui.groupBoxMultipleTargets);
    irPre->setObjectName(QStringLiteral("frameIRPre"));
    irPre->setFrameShape(QFrame::NoFrame);
    auto* irGrid = new QGridLayout(irPre);
    irGrid->setObjectName(QStringLiteral("gridLayout_2"));
    irGrid->setSpacing(7);
    irGrid->setContentsMargins(0, 0, 0, 0);
    ui.labelIRPre = new QLabel(QStringLiteral("IRPre:"), irPre);
    ui.labelIRPre->setObjectName(QStringLiteral("labelIRPre"));
    ui.lineEditIRPre = new QLineEdit(QStringLiteral("0"), irPre);
    ui.lineEditIRPre->setObjectName(QStringLiteral("lineEditIRPre"));
    auto* description2 =
        new QLabel(QStringLiteral("Sum of IRLens of devices closer to TDO. IRLen of ARM devices is 4."), irPre);
    description2->setObjectName(QStringLiteral("labelDescription2"));
    description2->setWordWrap(true);
    irGrid->addWidget(ui.labelIRPre, 0, 0);
    irGrid->addWidget(ui.lineEditIRPre, 0, 1);
    irGrid->addWidget(description2, 1, 0, 1, 2);
    chainLayout->addWidget(irPre);
    grid->addWidget(ui.groupBoxMultipleTargets, 0, 1, 2, 1);

    ui.groupBoxSpeed = new QGroupBox(QStringLiteral("Speed"), this);
    ui.groupBoxSpeed->setObjectName(QStringLiteral("groupBoxSpeed"));
    auto* speedLayout = new QVBoxLayout(ui.groupBoxSpeed);
    speedLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    speedLayout->setSpacing(0);
    speedLayout->setContentsMargins(11, 5, 11, 6);
    QFrame* autoFrame = TargetIfRowFrame(ui.groupBoxSpeed, "frameSpeedAuto");
    ui.radioButtonSpeedAuto = new QRadioButton(QStringLiteral("auto"), autoFrame);
    ui.radioButtonSpeedAuto->setObjectName(QStringLiteral("radioButtonSpeedAuto"));
    ui.radioButtonSpeedAuto->setChecked(true);
    autoFrame->layout()->addWidget(ui.radioButtonSpeedAuto);
    QFrame* adaptiveFrame = TargetIfRowFrame(ui.groupBoxSpeed, "frameSpeedAdaptive");
    ui.radioButtonSpeedAdaptive = new QRadioButton(QStringLiteral("adaptive"), adaptiveFrame);
    ui.radioButtonSpeedAdaptive->setObjectName(QStringLiteral("radioButtonSpeedAdaptive"));
    adaptiveFrame->layout()->addWidget(ui.radioButtonSpeedAdaptive);
    QFrame* manualFrame = TargetIfRowFrame(ui.groupBoxSpeed, "frameSpeedManual");
    ui.radioButtonSpeedManual = new QRadioButton(manualFrame);
    ui.radioButtonSpeedManual->setObjectName(QStringLiteral("radioButtonSpeedManual"));
    ui.comboBoxSpeed = new QComboBox(manualFrame);
    ui.comboBoxSpeed->setObjectName(QStringLiteral("comboBoxSpeed"));
    manualFrame->layout()->addWidget(ui.radioButtonSpeedManual);
    manualFrame->layout()->addWidget(ui.comboBoxSpeed);
    speedLayout->addWidget(autoFrame);
    speedLayout->addWidget(adaptiveFrame);
    speedLayout->addWidget(manualFrame);
    speedLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    grid->addWidget(ui.groupBoxSpeed, 1, 0);

    grid->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0, 1, 2);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(ui.buttonBox, 3, 0, 1, 2);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CTargetInterfaceDialog::Init()
{
    BuildForm();
    InitDialogStyle(this);
    auto* group = new QButtonGroup(this);
    group->addButton(ui.radioButtonSpeedAuto);
    group->addButton(ui.radioButtonSpeedAdaptive);
    group->addButton(ui.radioButtonSpeedManual);

    // The combo box and the line edit line up behind equally wide labels.
    const QFontMetrics metrics(ui.labelDRPre->font());
    const int labelWidth =
        qMax(metrics.horizontalAdvance(ui.labelDRPre->text()), metrics.horizontalAdvance(ui.labelIRPre->text())) + 10;
    ui.labelDRPre->setFixedWidth(labelWidth);
    ui.labelIRPre->setFixedWidth(labelWidth);

    FillSpeedCombo();
    ui.comboBoxSpeed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const int h = ui.comboBoxSpeed->sizeHint().height();
    ui.radioButtonSpeedAuto->parentWidget()->setMinimumHeight(h + 2);
    ui.radioButtonSpeedAdaptive->parentWidget()->setMinimumHeight(h + 2);
    ui.radioButtonSpeedManual->parentWidget()->setMinimumHeight(h + 4);
}

void CTargetInterfaceDialog::FillSpeedCombo()
{
    ui.comboBoxSpeed->clear();
    // The first two values of the list are the automatic and adaptive modes,
    // which the radio buttons choose.
    const QList<U64> values = SysVarValueListValues(SysVarAt(VAR_TIF_SPEED));
    for (qsizetype i = 2; i < values.size(); ++i)
        ui.comboBoxSpeed->addItem(QString::fromLatin1(FormatInterfaceSpeedText(int(values[i]), true)));
}

void CTargetInterfaceDialog::ConnectSignals()
{
    connect(ui.comboBoxDRPre, &QComboBox::currentIndexChanged, this,
            &CTargetInterfaceDialog::OnComboBoxDRPreItemChanged);
    connect(ui.lineEditIRPre, &QLineEdit::textChanged, this, &CTargetInterfaceDialog::OnTextBoxIRPreEdited);
    for (QRadioButton* button : {ui.radioButtonSpeedAuto, ui.radioButtonSpeedAdaptive, ui.radioButtonSpeedManual})
        connect(button, &QRadioButton::clicked, this, &CTargetInterfaceDialog::OnRadioButtonSpeedClicked);
    // The check box of the group changes whether IRPre must read.
    connect(ui.groupBoxMultipleTargets, &QGroupBox::toggled, this, &CTargetInterfaceDialog::UpdateOkButton);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CTargetInterfaceDialog::OnAcceptButtonClicked);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CTargetInterfaceDialog::OnRejectButtonClicked);
}

void CTargetInterfaceDialog::LoadSettings(const QString& text)
{
    const auto document = XmlDocumentFromText(text);
    const XmlNode* element = XmlFindChild(&document->tree, "TargetInterface", true);
    const auto value = [element](const char* key) { return XmlNodeValueULongLong(XmlFindChild(element, key, true), 0); };
    const U64 targetIf = value("TargetIF");
    const U64 drPre = value("DRPre");
    const U64 irPre = value("IRPre");
    const bool multiple = value("MultipleTargets") != 0;
    const U64 speedKHz = value("Speed");
    const bool adaptive = value("UseAdaptive") != 0;
    const bool maxSpeed = value("UseMaxSpeed") != 0;

    const int ifIndex = ui.comboBoxTargetIF->findText(TargetInterfaceName(int(targetIf)), Qt::MatchCaseSensitive);
    ui.comboBoxTargetIF->setCurrentIndex(ifIndex >= 0 ? ifIndex : 0);

    if (adaptive)
        ui.radioButtonSpeedAdaptive->setChecked(true);
    else if (maxSpeed)
        ui.radioButtonSpeedAuto->setChecked(true);
    else
        ui.radioButtonSpeedManual->setChecked(true);

    // A speed that is not a choice falls back to 1 MHz.
    int speedIndex = -1;
    if (speedKHz <= U64(INT_MAX / 1000))
        speedIndex = ui.comboBoxSpeed->findText(
            QString::fromLatin1(FormatInterfaceSpeedText(int(speedKHz * 1000), true)), Qt::MatchExactly);
    if (speedIndex < 0)
        speedIndex = ui.comboBoxSpeed->findText(QString::fromLatin1(FormatInterfaceSpeedText(1000000, true)));
    ui.comboBoxSpeed->setCurrentIndex(speedIndex >= 0 ? speedIndex : 0);

    ui.groupBoxMultipleTargets->setChecked(multiple);
    const int positionIndex = ui.comboBoxDRPre->findText(QString::number(drPre), Qt::MatchExactly);
    // Setting the position proposes an IRPre; the stored one follows.
    ui.comboBoxDRPre->setCurrentIndex(positionIndex >= 0 ? positionIndex : 0);
    ui.lineEditIRPre->setText(QString::number(irPre));
    UpdateOkButton();
}

QString CTargetInterfaceDialog::SaveSettings() const
{
    const ScriptConstant* constant = FindConstant(ui.comboBoxTargetIF->currentText());
    const U64 targetIf = constant ? U64(constant->value) : 0;
    unsigned drPre = 0;
    unsigned irPre = 0;
    ReadsAsUnsignedDecimal(ui.comboBoxDRPre->currentText(), &drPre);
    ReadsAsUnsignedDecimal(ui.lineEditIRPre->text(), &irPre);
    const int speed = GetSpeed();
    const QByteArray speedText = FormatInterfaceSpeedText(speed / 1000, false);
    const QByteArray text = XmlSettingsElementText(
        "TargetInterface",
        {{"TargetIF", XmlHexValueText(targetIf)},
         {"DRPre", XmlHexValueText(drPre)},
         {"IRPre", XmlHexValueText(irPre)},
         {"MultipleTargets", XmlHexValueText(ui.groupBoxMultipleTargets->isChecked() ? 1 : 0)},
         {"Speed", speedText},
         {"UseAdaptive", XmlHexValueText(ui.radioButtonSpeedAdaptive->isChecked() ? 1 : 0)},
         {"UseMaxSpeed", XmlHexValueText(ui.radioButtonSpeedAuto->isChecked() ? 1 : 0)}});
    return QString::fromUtf8(text);
}

int CTargetInterfaceDialog::GetSpeed() const
{
    return ParseInterfaceSpeedText(ui.comboBoxSpeed->currentText().toLatin1().constData());
}

int CTargetInterfaceDialog::GetInterface() const
{
    const ScriptConstant* constant = FindConstant(ui.comboBoxTargetIF->currentText());
    return constant ? int(constant->value) : 0;
}

void CTargetInterfaceDialog::UpdateOkButton()
{
    if (QDialogButtonBox* box = FindDialogButtonBox(this)) {
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
            ok->setEnabled(!ui.groupBoxMultipleTargets->isChecked() || ReadsAsUnsignedDecimal(ui.lineEditIRPre->text()));
    }
    ui.groupBoxMultipleTargets->setEnabled(!m_locked);
    ui.groupBoxTargetIF->setEnabled(!m_locked);
}

void CTargetInterfaceDialog::OnComboBoxDRPreItemChanged()
{
    if (!ui.lineEditIRPre || !ui.comboBoxDRPre)
        return;
    // ARM devices have 4-bit instruction registers.
    bool ok = false;
    const qulonglong position = ToUInt64CRules(ui.comboBoxDRPre->currentText(), &ok);
    ui.lineEditIRPre->setText(QString::number(ok ? position * 4 : 0));
    UpdateOkButton();
}

void CTargetInterfaceDialog::OnTextBoxIRPreEdited()
{
    UpdateOkButton();
}

void CTargetInterfaceDialog::OnRadioButtonSpeedClicked()
{
    UpdateOkButton();
}

void CTargetInterfaceDialog::OnAcceptButtonClicked()
{
    m_accepted = true;
    SetResult(QDialog::Accepted);
    close();
}

void CTargetInterfaceDialog::OnRejectButtonClicked()
{
    m_accepted = false;
    SetResult(QDialog::Rejected);
    close();
}

void CTargetInterfaceDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    move(PositionOverActiveWindow(this));
}
