/*
 * Runs a three-page dialog that collects a target device, connection settings and a program file,
 * then turns the answers into the text of project commands. The constructor builds the widgets,
 * fills the register set list, connects the signals and restores the stored answers; the
 * destructor writes them back. Next walks through the stacked pages and on the last one asks
 * CDevice for information on the device. The result comes back through the done or failed
 * callback, both of which end in finish(), where the command lines are formatted, emitted and the
 * dialog accepted. On the connection page a timer refreshes the probe table, and the table and the
 * host option box keep each other in step.
 */
#include "views/wizard/CProjectWizard.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandLayerServices.h"
#include "commands/ScriptConstants.h"
#include "views/wizard/ProjectWizardServices.h"
#include "target/ProbeList.h"
#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/WidgetHelpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// RestoreAnswers and StoreAnswers share this group, so changing it makes the wizard forget the
// answers stored so far.
const QStringList kSettingsGroup = {QStringLiteral("AppData"), QStringLiteral("ProjectWizard")};

// The page values are also the indexes in the stacked widget, so BuildForm must add the pages in
// this order. kPageCount sizes kPageTitles and marks the last page as kPageCount - 1, where Next
// becomes Finish.
enum { kPageTarget = 0, kPageConnection = 1, kPageProgram = 2, kPageCount = 3 };

// The texts are matched exactly when the stored speed is restored, and the default "1 MHz" has to
// be among them. There are 21 entries, the same number BuildForm sets as the maximum count of the
// combo box.
const char* const kSpeeds[] = {"1 kHz",  "2 kHz",  "5 kHz",  "10 kHz", "20 kHz", "50 kHz", "100 kHz",
                               "200 kHz", "500 kHz", "1 MHz",  "2 MHz",  "3 MHz",  "4 MHz",  "5 MHz",
                               "8 MHz",  "10 MHz", "12 MHz", "15 MHz", "20 MHz", "25 MHz", "50 MHz"};

struct PageTitles {
    const char* title;
    const char* subtitle;
};
// Indexed by page number, so the order must follow the page enum. BuildForm shows entry 0 and
// OnCurrentPageChanged sets the later ones.
const PageTitles kPageTitles[kPageCount] = {
    {"Target Device", "Choose a Target Device"},
    {"Connection Settings", "Choose a Target and Host Interface"},
    {"Program File", "Choose the Program to be debugged"},
};

QToolButton* MakeChooseButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QStringLiteral("..."));
    button->setToolTip(QStringLiteral("Choose via Dialog"));
    return button;
}

QLineEdit* MakeFrameless(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFrame(false);
    return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    return combo;
}

// The table starts without rows; UpdateEmulatorList creates rows and items once probes are found.
QTableWidget* MakeProbeTable(QWidget* parent, const char* name, const QStringList& columns)
{
    auto* table = new QTableWidget(0, int(columns.size()), parent);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(columns);
    return table;
}

// The item whose text equals the text exactly becomes current; none when no
// item has it.
void SetComboText(QComboBox* combo, const QString& text)
{
    // Stays -1 when nothing matches, and setCurrentIndex(-1) then leaves the combo box without a
    // selection. With duplicate texts the first item wins.
    int found = -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            found = i;
            break;
        }
    }
    combo->setCurrentIndex(found);
}

} // namespace

// ------------------------------------------------------------ free helpers

QString GetRegisterFileDisplayName(const QString& path)
{
    // Finds the display name by a plain text search instead of XML parsing, which keeps filling
    // the list cheap. An empty result means no usable name, and AddCpuSvdFileItem then shows the
    // file name instead.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Just the first 1000 bytes are looked at, so a name has to stand near the top of the file,
    // closing tag included.
    const QString head = QString::fromUtf8(file.read(1000));
    // Our own register set files spell the element in lower camel case.
    const int start = head.indexOf(QLatin1String("<DisplayName>"), 0, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    // A display name that comes after the start of the groups is not taken as the name of the file
    // as a whole.
    const int groups = head.indexOf(QLatin1String("<Groups>"), 0, Qt::CaseInsensitive);
    if (groups >= 0 && groups < start)
        return {};
    // The tag has 13 characters, so a tag found at position 40 gives a name starting at 53. The
    // name runs to the next '<' and is trimmed, so "<DisplayName> Core A </DisplayName>" yields
    // "Core A".
    const int from = start + int(qstrlen("<DisplayName>"));
    const int end = head.indexOf(u'<', from);
    // No '<' follows when the name is cut off by the 1000 byte limit; half a name is not returned.
    if (end < 0)
        return {};
    return head.mid(from, end - from).trimmed();
}

// Asks the loaded core plug-in first and falls back to the lookup by device name when there is no
// plug-in, no such function, an error or an empty name. The plug-in's answer keeps $(InstallDir)
// unexpanded, which is enough for SelectCpuSvdFileItem because it compares base names.
QString GetCpuRegisterFileName(U32 core, const QString& device)
{
    if (IsCorePluginLoaded()) {
        if (const auto getName = Core::GetPluginApi().GetRegFileName) {
            // Zeroed, so that name[0] reads as empty if the plug-in reports success without
            // writing a name.
            char name[256] = {};
            if (getName(core, name, sizeof name) == 0 && name[0])
                return QStringLiteral("$(InstallDir)/Config/CPU/") + QString::fromLatin1(name);
        }
    }
    return CommandLayer().CpuRegisterFileOfDevice(device);
}

// ------------------------------------------------------------ construction

CProjectWizard::CProjectWizard(QWidget* parent)
    : CDialog(parent)
{
    // Must come first: the lines below use the widget pointers that BuildForm sets.
    BuildForm();
    InitDialogStyle(this);
    LinkWidgetActions(this);
    setWindowTitle(QStringLiteral("New Project Wizard"));
    setWindowIcon(GetIcon(QStringLiteral("wand.png")));
    // The device can be changed through the device dialog but not typed, so the text keeps the
    // form "name" or "name (Big Endian)" that GetDeviceName takes apart.
    ui.editBoxTargetDevice->setReadOnly(true);
    SetWidgetBackgroundRole(ui.editBoxTargetDevice, QPalette::Window);

    // One text line plus 8 pixels, used as an upper limit to give boxes and buttons of a row the
    // same height.
    const int rowHeight = ui.editBoxTargetDevice->fontMetrics().height() + 8;
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui.editBoxTargetDevice, ui.buttonSelectDevice, ui.comboBoxCpuSvdFile, ui.buttonSelectCpuSvdFile,
             ui.editBoxTargetPeripherals, ui.buttonSelectPeripherals, ui.editBoxProgramFile,
             ui.buttonSelectProgramFile})
        w->setMaximumHeight(rowHeight);
    // Has to run before RestoreAnswers, which selects the stored register set by its text and
    // would find nothing in an empty list.
    FillCpuSvdFileList(GetCpuDir());

    ui.buttonBack->setEnabled(ui.stackedWidget->currentIndex() != kPageTarget);
    ui.buttonNext->setDefault(true);
    ui.buttonNext->setFocus();

    QFont bold = ui.labelTitle->font();
    bold.setBold(true);
    ui.labelTitle->setFont(bold);
    SetupProbeTables();
    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("updateTimer"));
    m_updateTimer->setInterval(1000);
    // The timer already runs while the first page is shown. From the first page change on,
    // OnCurrentPageChanged starts it for the connection page and stops it for the others.
    m_updateTimer->start();

    connect(ui.buttonSelectDevice, &QToolButton::released, this, &CProjectWizard::OnButtonSelectDevicePressed);
    connect(ui.buttonSelectCpuSvdFile, &QToolButton::released, this,
            &CProjectWizard::OnButtonSelectCpuSvdFilePressed);
    connect(ui.buttonSelectPeripherals, &QToolButton::released, this,
            &CProjectWizard::OnButtonSelectPeripheralsPressed);
    connect(ui.buttonSelectProgramFile, &QToolButton::released, this,
            &CProjectWizard::OnButtonSelectProgramFilePressed);
    connect(ui.buttonBack, &QPushButton::released, this, &CProjectWizard::OnButtonBackPressed);
    connect(ui.buttonNext, &QPushButton::released, this, &CProjectWizard::OnButtonNextPressed);
    connect(ui.buttonCancel, &QPushButton::released, this, &CProjectWizard::OnButtonCancelPressed);
    connect(ui.editBoxTargetDevice, &QLineEdit::textChanged, this, &CProjectWizard::ValidatePageTargetSettings);
    connect(ui.comboBoxHostInterface, &QComboBox::currentIndexChanged, this,
            &CProjectWizard::OnComboBoxHostInterfaceItemChanged);
    connect(ui.stackedWidget, &QStackedWidget::currentChanged, this, &CProjectWizard::OnCurrentPageChanged);
    connect(m_updateTimer, &QTimer::timeout, this, &CProjectWizard::OnUpdateTimerTimeout);
    // The signal carries the current and the previous cell; the lambda takes just the current row
    // and column that the slot expects.
    connect(ui.tableWidgetIP, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { OnTableWidgetIPCellChanged(row, column); });
    connect(ui.tableWidgetUSB, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { OnTableWidgetUSBCellChanged(row, column); });
    connect(ui.editBoxHostOption, &QLineEdit::textChanged, this, &CProjectWizard::OnEditBoxHostOptionTextChanged);

    // Comes after the connections so that restored values run the slots, for example to enable
    // Next for a stored device or to show the IP frame.
    RestoreAnswers();
}

CProjectWizard::~CProjectWizard()
{
    // Runs however the dialog was closed, so the answers are kept after Cancel too. The child
    // widgets still exist here, because QWidget deletes them in its own destructor after this
    // body.
    StoreAnswers();
}

// Creates the widgets and the layout but connects nothing; the constructor does that later. The
// widgets belong to their Qt parents, and the ui members are plain pointers to them.
void CProjectWizard::BuildForm()
{
    setObjectName(QStringLiteral("ProjectWizard"));
    resize(420, 351);

    auto* outer = new QVBoxLayout(this);
    ui.labelTitle = MakeLabel(this, "labelTitle", QLatin1String(kPageTitles[0].title));
    ui.labelTitle->setIndent(10);
    ui.labelSubTitle = MakeLabel(this, "labelSubTitle", QLatin1String(kPageTitles[0].subtitle));
    ui.labelSubTitle->setIndent(30);
    outer->addWidget(ui.labelTitle);
    outer->addWidget(ui.labelSubTitle);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("lineTop"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    ui.stackedWidget = new QStackedWidget(this);
    ui.stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    outer->addWidget(ui.stackedWidget, 1);

    // Page 0: the target.
    ui.pageTargetSettings = new QWidget;
    ui.pageTargetSettings->setObjectName(QStringLiteral("pageTargetSettings"));
    {
        auto* grid = new QGridLayout(ui.pageTargetSettings);
        QWidget* p = ui.pageTargetSettings;
        ui.labelTargetDevice = MakeLabel(p, "labelTargetDevice", QStringLiteral("Device"));
        ui.editBoxTargetDevice = MakeFrameless(p, "editBoxTargetDevice");
        ui.buttonSelectDevice = MakeChooseButton(p, "buttonSelectDevice");
        ui.buttonSelectDevice->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
        ui.labelCpuSvd = MakeLabel(p, "labelCpuSvd", QStringLiteral("Register Set"));
        ui.comboBoxCpuSvdFile = MakeCombo(p, "comboBoxCpuSvdFile", {});
        ui.comboBoxCpuSvdFile->setFrame(false);
        ui.buttonSelectCpuSvdFile = MakeChooseButton(p, "buttonSelectCpuSvdFile");
        ui.labelTargetPeripherals = MakeLabel(p, "labelTargetPeripherals", QStringLiteral("Peripherals (optional)"));
        ui.editBoxTargetPeripherals = MakeFrameless(p, "editBoxTargetPeripherals");
        ui.buttonSelectPeripherals = MakeChooseButton(p, "buttonSelectPeripherals");
        // Each entry is a label, its input and its button. The label spans both columns on one
        // grid row, and the input and button share the row below.
        QWidget* const rows[][3] = {
            {ui.labelTargetDevice, ui.editBoxTargetDevice, ui.buttonSelectDevice},
            {ui.labelCpuSvd, ui.comboBoxCpuSvdFile, ui.buttonSelectCpuSvdFile},
            {ui.labelTargetPeripherals, ui.editBoxTargetPeripherals, ui.buttonSelectPeripherals},
        };
        int row = 0;
        for (QWidget* const* r : rows) {
            grid->addWidget(r[0], row, 0, 1, 2);
            grid->addWidget(r[1], row + 1, 0);
            grid->addWidget(r[2], row + 1, 1);
            row += 2;
        }
        // After three entries row is 6, an empty row that takes the spare height and keeps the
        // fields at the top.
        grid->setRowStretch(row, 1);
    }
    // The page was created without a parent; the stack takes ownership here. Being added first
    // gives it index 0, which must equal kPageTarget.
    ui.stackedWidget->addWidget(ui.pageTargetSettings);

    // Page 1: interfaces and probe.
    ui.pageConnectionSettings = new QWidget;
    ui.pageConnectionSettings->setObjectName(QStringLiteral("pageConnectionSettings"));
    {
        QWidget* p = ui.pageConnectionSettings;
        auto* grid = new QGridLayout(p);
        ui.labelTargetInterface = MakeLabel(p, "labelTargetInterface", QStringLiteral("Target Interface"));
        ui.comboBoxTargetInterface =
            MakeCombo(p, "comboBoxTargetInterface", {QStringLiteral("JTAG"), QStringLiteral("cJTAG"),
                                                      QStringLiteral("SWD")});
        ui.labelTIFSpeed = MakeLabel(p, "labelTIFSpeed", QStringLiteral("Target Interface Speed"));
        QStringList speeds;
        for (const char* s : kSpeeds)
            speeds << QLatin1String(s);
        ui.comboBoxTIFSpeed = MakeCombo(p, "comboBoxTIFSpeed", speeds);
        ui.comboBoxTIFSpeed->setEditable(true);
        // QComboBox drops items beyond the maximum count, so this number has to grow along with
        // kSpeeds.
        ui.comboBoxTIFSpeed->setMaxCount(21);
        ui.comboBoxTIFSpeed->setMaxVisibleItems(21);
        // The box is editable, and a typed speed is not added to the list. finish() still gets it,
        // because it reads the current text and not an item.
        ui.comboBoxTIFSpeed->setInsertPolicy(QComboBox::NoInsert);
        ui.labelHostInterface = MakeLabel(p, "labelHostInterface", QStringLiteral("Host Interface"));
        // The item order matters: index 0 is taken as USB and index 1 as IP when frames, tables
        // and probe searches are chosen. The texts matter too, as they are stored, parsed and
        // passed to Project.SetHostIF.
        ui.comboBoxHostInterface =
            MakeCombo(p, "comboBoxHostInterface", {QStringLiteral("USB"), QStringLiteral("IP")});
        ui.labelHostOption = MakeLabel(p, "labelHostOption", QStringLiteral("Serial No (optional)"));
        ui.editBoxHostOption = new QLineEdit(p);
        ui.editBoxHostOption->setObjectName(QStringLiteral("editBoxHostOption"));
        grid->addWidget(ui.labelTargetInterface, 0, 0);
        grid->addWidget(ui.comboBoxTargetInterface, 0, 1);
        grid->addWidget(ui.labelTIFSpeed, 1, 0);
        grid->addWidget(ui.comboBoxTIFSpeed, 1, 1);
        grid->addWidget(ui.labelHostInterface, 2, 0);
        grid->addWidget(ui.comboBoxHostInterface, 2, 1);
        grid->addWidget(ui.labelHostOption, 3, 0);
        grid->addWidget(ui.editBoxHostOption, 3, 1);

        ui.frameUSB = new QFrame(p);
        ui.frameUSB->setObjectName(QStringLiteral("frameUSB"));
        auto* usb = new QVBoxLayout(ui.frameUSB);
        usb->setContentsMargins(0, 0, 0, 0);
        ui.labelUSB = MakeLabel(ui.frameUSB, "labelUSB", QStringLiteral("Emulators connected via USB"));
        ui.tableWidgetUSB =
            MakeProbeTable(ui.frameUSB, "tableWidgetUSB", {QStringLiteral("Product"), QStringLiteral("Serial No")});
        usb->addWidget(ui.labelUSB);
        usb->addWidget(ui.tableWidgetUSB);
        ui.frameIP = new QFrame(p);
        ui.frameIP->setObjectName(QStringLiteral("frameIP"));
        auto* ip = new QVBoxLayout(ui.frameIP);
        ip->setContentsMargins(0, 0, 0, 0);
        ui.labelIP = MakeLabel(ui.frameIP, "labelIP", QStringLiteral("Emulators connected via TCP/IP"));
        ui.tableWidgetIP = MakeProbeTable(ui.frameIP, "tableWidgetIP",
                                          {QStringLiteral("Product"), QStringLiteral("IP Address"),
                                           QStringLiteral("Serial No")});
        ip->addWidget(ui.labelIP);
        ip->addWidget(ui.tableWidgetIP);
        // One of the two frames shows at a time, in the same place.
        grid->addWidget(ui.frameUSB, 4, 0, 1, 2);
        grid->addWidget(ui.frameIP, 4, 0, 1, 2);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(4, 1);
    }
    ui.stackedWidget->addWidget(ui.pageConnectionSettings);

    // Page 2: the program.
    ui.pageProgramFile = new QWidget;
    ui.pageProgramFile->setObjectName(QStringLiteral("pageProgramFile"));
    {
        QWidget* p = ui.pageProgramFile;
        auto* grid = new QGridLayout(p);
        ui.labelProgramFile = MakeLabel(p, "labelProgramFile",
                                        QStringLiteral("ELF, Motorola S-record, Intel Hex, or Binary file (optional)"));
        ui.editBoxProgramFile = MakeFrameless(p, "editBoxProgramFile");
        ui.buttonSelectProgramFile = MakeChooseButton(p, "buttonSelectProgramFile");
        grid->addWidget(ui.labelProgramFile, 0, 0, 1, 2);
        grid->addWidget(ui.editBoxProgramFile, 1, 0);
        grid->addWidget(ui.buttonSelectProgramFile, 1, 1);
        grid->setRowStretch(2, 1);
    }
    ui.stackedWidget->addWidget(ui.pageProgramFile);
    ui.stackedWidget->setCurrentIndex(kPageTarget);

    ui.buttonBox = new QDialogButtonBox(this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // Action roles keep the buttons in the order they are added, whatever
    // the desktop's button layout.
    ui.buttonBack = ui.buttonBox->addButton(QStringLiteral("< &Back"), QDialogButtonBox::ActionRole);
    ui.buttonBack->setObjectName(QStringLiteral("buttonBack"));
    ui.buttonNext = ui.buttonBox->addButton(QStringLiteral("&Next >"), QDialogButtonBox::ActionRole);
    ui.buttonNext->setObjectName(QStringLiteral("buttonNext"));
    ui.buttonCancel = ui.buttonBox->addButton(QDialogButtonBox::Cancel);
    ui.buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    outer->addWidget(ui.buttonBox);
}

// Expects both tables and the host interface box to exist, so it runs after BuildForm.
void CProjectWizard::SetupProbeTables()
{
    const int height = GetLineHeight(0) + 7;
    for (QTableWidget* table : {ui.tableWidgetUSB, ui.tableWidgetIP}) {
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setTabKeyNavigation(false);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->horizontalHeader()->setHighlightSections(false);
        table->horizontalHeader()->setMaximumHeight(height);
        // The vertical header is hidden but still decides the row height, so its sizes are set all
        // the same. The fixed resize mode keeps rows at that height.
        table->verticalHeader()->setMinimumSectionSize(height);
        table->verticalHeader()->setDefaultSectionSize(height);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
    // With a dialog width of 420 this is 370, giving 259 and 111 for USB and 185, 92 and 92 for
    // IP. Integer division drops the rest, and the stretched last section fills what remains.
    const int width = this->width() - 50;
    ui.tableWidgetUSB->setColumnWidth(0, width * 70 / 100);
    ui.tableWidgetUSB->setColumnWidth(1, width * 30 / 100);
    ui.tableWidgetIP->setColumnWidth(0, width * 50 / 100);
    ui.tableWidgetIP->setColumnWidth(1, width * 25 / 100);
    ui.tableWidgetIP->setColumnWidth(2, width * 25 / 100);
    // Sets the first state without a signal; later changes go through
    // OnComboBoxHostInterfaceItemChanged.
    ui.frameUSB->setVisible(ui.comboBoxHostInterface->currentIndex() == 0);
    ui.frameIP->setVisible(ui.comboBoxHostInterface->currentIndex() == 1);
}

// ------------------------------------------------------------ answers

void CProjectWizard::RestoreAnswers()
{
    // The fallback is used for a key that has no stored value, as on the first run, which then
    // gives JTAG, 1 MHz and USB.
    auto text = [](const char* key, const char* fallback = "") {
        return GetAppSetting(kSettingsGroup, QLatin1String(key), QString::fromLatin1(fallback)).toString();
    };
    ui.editBoxTargetDevice->setText(text("Device"));
    ui.editBoxTargetPeripherals->setText(text("PeripheralFile"));
    SetComboText(ui.comboBoxTargetInterface, text("TargetInterface", "JTAG"));
    SetComboText(ui.comboBoxTIFSpeed, text("TifSpeed", "1 MHz"));
    // Set before the host option, because a change of that text searches the table that belongs to
    // the current host interface.
    SetComboText(ui.comboBoxHostInterface, text("HostInterface", "USB"));
    ui.editBoxHostOption->setText(text("HostOption"));
    ui.editBoxProgramFile->setText(text("ProgramFile"));
    // The register set is stored by its display text, not its path, so it is found again as long
    // as an item in the list carries the same text.
    SetComboText(ui.comboBoxCpuSvdFile, text("CpuSvdFile"));
}

// The keys must match those in RestoreAnswers. Combo boxes are stored as text and not as index, so
// a stored answer survives a change in the order of the items.
void CProjectWizard::StoreAnswers()
{
    SetAppSetting(kSettingsGroup, QStringLiteral("Device"), GetDeviceName());
    SetAppSetting(kSettingsGroup, QStringLiteral("CpuSvdFile"), ui.comboBoxCpuSvdFile->currentText());
    SetAppSetting(kSettingsGroup, QStringLiteral("PeripheralFile"), ui.editBoxTargetPeripherals->text());
    SetAppSetting(kSettingsGroup, QStringLiteral("TargetInterface"), ui.comboBoxTargetInterface->currentText());
    SetAppSetting(kSettingsGroup, QStringLiteral("TifSpeed"), ui.comboBoxTIFSpeed->currentText());
    SetAppSetting(kSettingsGroup, QStringLiteral("HostInterface"), ui.comboBoxHostInterface->currentText());
    SetAppSetting(kSettingsGroup, QStringLiteral("HostOption"), ui.editBoxHostOption->text());
    SetAppSetting(kSettingsGroup, QStringLiteral("ProgramFile"), GetProgramFile());
}

// Cuts the text at the last '(' and trims it, so "ABC123 (Big Endian)" becomes "ABC123". Text
// without a parenthesis is returned as it stands. The settings and the device query both get this
// shortened name.
QString CProjectWizard::GetDeviceName() const
{
    const QString text = ui.editBoxTargetDevice->text();
    const int paren = text.lastIndexOf(u'(');
    return paren >= 0 ? text.left(paren).trimmed() : text;
}

QString CProjectWizard::GetCpuSvdFile() const
{
    // The item's data holds the path, while its text is just the display name. With nothing
    // selected the result is empty and finish() adds no command for it.
    const int index = ui.comboBoxCpuSvdFile->currentIndex();
    return index >= 0 ? NormalizePath(ui.comboBoxCpuSvdFile->itemData(index).toString()) : QString();
}

QString CProjectWizard::GetPeripheralFile() const
{
    return NormalizePath(ui.editBoxTargetPeripherals->text());
}

QString CProjectWizard::GetProgramFile() const
{
    return NormalizePath(ui.editBoxProgramFile->text());
}

// ------------------------------------------------------------ register sets

void CProjectWizard::FillCpuSvdFileList(const QString& folder)
{
    // Adds to the list without clearing it. The file name order still counts after sorting: the
    // sort is stable, so files with equal display names stay in this order.
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files)
        AddCpuSvdFileItem(file.filePath());
    SortCpuSvdFileItems();
}

// Returns false and adds nothing if the file is not an SVD file. It does not look for duplicates,
// so a caller that may meet a listed file has to try SelectCpuSvdFileItem first.
bool CProjectWizard::AddCpuSvdFileItem(const QString& path)
{
    if (!IsSvdFile(path))
        return false;
    QString text = GetRegisterFileDisplayName(path);
    if (text.isEmpty())
        text = BaseNameOfPath(path);
    ui.comboBoxCpuSvdFile->addItem(text, path);
    return true;
}

// Copies the items out, sorts them and refills the combo box, keeping text, path and selection
// together.
void CProjectWizard::SortCpuSvdFileItems()
{
    QComboBox* combo = ui.comboBoxCpuSvdFile;
    struct Item {
        QString text;
        QVariant data;
        // Marks the selected item, since its index is no longer valid once the items are sorted.
        bool current;
    };
    std::vector<Item> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back({combo->itemText(i), combo->itemData(i), i == combo->currentIndex()});
    // The comparison is case sensitive, so "Zeta" sorts before "alpha".
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return QString::compare(a.text, b.text) < 0; });
    // Clearing and refilling changes the current index several times; listeners should not see
    // these passing states.
    const QSignalBlocker blocker(combo);
    combo->clear();
    int current = -1;
    for (const Item& item : items) {
        // Read before the item is added, so count() is the index this item is about to get.
        if (item.current)
            current = combo->count();
        combo->addItem(item.text, item.data);
    }
    // Needed even when nothing was selected: adding to an empty combo box selects its first item,
    // and -1 undoes that.
    combo->setCurrentIndex(current);
}

// Compares file names without folders, so "$(InstallDir)/Config/CPU/A.svd" finds an item whose
// path is fully written out. Files of the same name in different folders count as one, and the
// first in the list wins. Without a match the selection stays as it was.
bool CProjectWizard::SelectCpuSvdFileItem(const QString& path)
{
    const QString base = BaseNameOfPath(path);
    for (int i = 0; i < ui.comboBoxCpuSvdFile->count(); ++i) {
        if (BaseNameOfPath(ui.comboBoxCpuSvdFile->itemData(i).toString()) == base) {
            ui.comboBoxCpuSvdFile->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------ pages

void CProjectWizard::showEvent(QShowEvent* event)
{
    // The slots are called directly because restoring a value equal to the initial one sends no
    // signal. An empty stored device, for instance, would otherwise leave Next enabled. The direct
    // timer call fills the probe table without waiting for the first second to pass.
    CDialog::showEvent(event);
    CenterWidgetOnParent(this);
    ValidatePageTargetSettings();
    OnUpdateTimerTimeout();
    OnComboBoxHostInterfaceItemChanged();
}

void CProjectWizard::ValidatePageTargetSettings()
{
    // A device is the one answer the wizard insists on; its name is checked for being non-empty
    // and nothing more.
    ui.buttonNext->setEnabled(!ui.editBoxTargetDevice->text().isEmpty());
}

// The connection and program pages have no required field, so neither check touches the Next
// button.
void CProjectWizard::ValidatePageConnectionSettings() {}

void CProjectWizard::ValidatePageProgramFile() {}

void CProjectWizard::OnCurrentPageChanged(int page)
{
    // Guards the title table, since the stack reports -1 when it has no current page.
    if (page >= 0 && page < kPageCount) {
        ui.labelTitle->setText(QLatin1String(kPageTitles[page].title));
        ui.labelSubTitle->setText(QLatin1String(kPageTitles[page].subtitle));
    }
    switch (page) {
    case kPageTarget:
        ValidatePageTargetSettings();
        m_updateTimer->stop();
        break;
    case kPageConnection:
        // The probe search is repeated just while its result can be seen; leaving the page stops
        // it.
        m_updateTimer->start();
        break;
    default:
        m_updateTimer->stop();
        break;
    }
    ui.buttonNext->setText(page == kPageCount - 1 ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
    ui.buttonBack->setEnabled(page != kPageTarget);
}

// Changing the index is enough to turn the page, as the stack's signal makes OnCurrentPageChanged
// update titles, timer and buttons. On the last page the same button finishes the wizard.
void CProjectWizard::OnButtonNextPressed()
{
    const int page = ui.stackedWidget->currentIndex();
    if (page < kPageCount - 1)
        ui.stackedWidget->setCurrentIndex(page + 1);
    else
        OnButtonFinishPressed();
}

void CProjectWizard::OnButtonBackPressed()
{
    const int page = ui.stackedWidget->currentIndex();
    if (page > 0)
        ui.stackedWidget->setCurrentIndex(page - 1);
}

void CProjectWizard::OnButtonCancelPressed()
{
    reject();
}

// ------------------------------------------------------------ choosing

void CProjectWizard::OnButtonSelectDevicePressed()
{
    // The current name is passed without its byte order suffix. If the dialog is not accepted,
    // device, plug-in and register set stay as they are.
    const DeviceChoice choice = Wizard().ChooseDevice(QString(), false, GetDeviceName());
    if (!choice.accepted)
        return;
    // Has to happen before GetCpuRegisterFileName below, which asks the loaded plug-in for the
    // file name and would otherwise query the one of the previous device.
    Wizard().ReloadCorePlugin(choice.core, true);
    QString text = choice.name;
    // The suffix is for display; GetDeviceName removes it again before the name is used.
    if (!text.isEmpty() && choice.bigEndian)
        text += QStringLiteral(" (Big Endian)");
    ui.editBoxTargetDevice->setText(text);
    const QString registerFile = GetCpuRegisterFileName(choice.core, choice.name);
    // Preselects the register set that fits the device. If no name is known or the file is not in
    // the list, the user's current selection remains.
    if (!registerFile.isEmpty())
        SelectCpuSvdFileItem(registerFile);
}

void CProjectWizard::OnButtonSelectCpuSvdFilePressed()
{
    QString folder;
    const int index = ui.comboBoxCpuSvdFile->currentIndex();
    // Starts in the folder of the selected register set, or in the project folder when none is
    // selected.
    if (!ui.comboBoxCpuSvdFile->currentText().isEmpty() && index >= 0)
        folder = DirectoryOfPath(ui.comboBoxCpuSvdFile->itemData(index).toString());
    else
        folder = GetProjectDir();
    const QString path = Wizard().AskOpenFileName(
        this, GetMainWindowWidget(), QStringLiteral("Open File"), folder,
        SvdFilesFilter() + QStringLiteral(";;") + AllFilesFilter());
    if (path.isEmpty())
        return;
    // A file that is already listed is selected instead of being added a second time.
    if (SelectCpuSvdFileItem(path))
        return;
    if (AddCpuSvdFileItem(path)) {
        SortCpuSvdFileItems();
        // The new item is looked up by path after sorting, because its index may have changed.
        SelectCpuSvdFileItem(path);
    }
}

void CProjectWizard::OnButtonSelectPeripheralsPressed()
{
    QString start = ui.editBoxTargetPeripherals->text();
    if (start.isEmpty())
        start = QStringLiteral("*.svd");
    const QString path = Wizard().AskOpenFileName(
        this, GetMainWindowWidget(), QStringLiteral("Open File"), DefaultDirForFile(start),
        SvdFilesFilter() + QStringLiteral(";;") + AllFilesFilter());
    if (!path.isEmpty())
        ui.editBoxTargetPeripherals->setText(path);
}

void CProjectWizard::OnButtonSelectProgramFilePressed()
{
    const QString path = Wizard().AskOpenFileName(
        this, GetMainWindowWidget(), QStringLiteral("Open File"), DefaultDirForFile(ui.editBoxProgramFile->text()),
        ProgramFilesFilter(true) + QStringLiteral(";;") + AllFilesFilter());
    if (!path.isEmpty())
        ui.editBoxProgramFile->setText(path);
}

// ------------------------------------------------------------ finishing

void CProjectWizard::OnButtonFinishPressed()
{
    // Finishing takes two steps: this sends the query and returns, and the dialog stays open until
    // one of the OnDeviceGetDeviceInfo callbacks calls finish().
    const QByteArray name = GetDeviceName().toLatin1();
    CDevice::Instance()->GetDeviceInfoAsync(name.constData());
}

// A device picked in this dialog has had its plug-in loaded already, while one restored from the
// settings may not. The plug-in must be loaded before finish(), which reads its path for
// Project.SetCorePlugin. A late second answer skips the reload through m_finished.
void CProjectWizard::OnDeviceGetDeviceInfoDone(const char* name, U32 core)
{
    // Core 0: the device table does not know the device, so there is no
    // plug-in to set up.
    if (!m_finished && !IsCorePluginLoaded() && core != 0)
        Wizard().ReloadCorePlugin(core, true);
    finish(name, core);
}

// A failed query does not stop the wizard: the project is made with the given name, and no plug-in
// is loaded here.
void CProjectWizard::OnDeviceGetDeviceInfoFailed(const char* name)
{
    finish(name, 0);
}

// Collects the commands in the order they are to appear, formats them as text, emits them and
// closes the dialog. The core number is not used; both callbacks pass it along.
void CProjectWizard::finish(const char* device, U32)
{
    // A second answer (Finish pressed twice) must not create a second
    // project.
    if (m_finished)
        return;
    // Set before anything is emitted, so a call that comes in while receivers of Finished are
    // running returns at once.
    m_finished = true;
    struct Line {
        const char* command;
        QVariantList arguments;
    };
    std::vector<Line> lines;
    const QString corePlugin = CProject::Instance()->GetCorePluginPath();
    if (!corePlugin.isEmpty())
        lines.push_back({"Project.SetCorePlugin", {corePlugin}});
    // A null name becomes an empty string, so the line is written in either case.
    lines.push_back({"Project.SetDevice", {QString::fromLatin1(device ? device : "")}});
    lines.push_back({"Project.SetHostIF", {ui.comboBoxHostInterface->currentText(), ui.editBoxHostOption->text()}});
    lines.push_back({"Project.SetTargetIF", {ui.comboBoxTargetInterface->currentText()}});
    lines.push_back({"Project.SetTIFSpeed", {ui.comboBoxTIFSpeed->currentText()}});
    // The installation's register files are named through $(InstallDir), as
    // a project made from the command line names them: the project opens
    // with another installation too.
    const QString installed = QStringLiteral("$(InstallDir)");
    if (const QString svd = GetCpuSvdFile(); !svd.isEmpty())
        lines.push_back({"Project.AddSvdFile", {CFileFinder::CollapsePathMacro(svd, installed)}});
    // Register set and peripherals use the same command, so the result can hold none, one or two
    // of these lines.
    if (const QString svd = GetPeripheralFile(); !svd.isEmpty())
        lines.push_back({"Project.AddSvdFile", {CFileFinder::CollapsePathMacro(svd, installed)}});
    if (const QString program = GetProgramFile(); !program.isEmpty())
        lines.push_back({"File.Open", {program}});

    m_lines.clear();
    for (const Line& line : lines) {
        const int id = FindCommandIdByName(QLatin1String(line.command));
        const QVariantList& a = line.arguments;
        // FormatCommandCall gets just the id, so the arguments have to reach it through this call.
        // The two must stay paired for each line: both Project.AddSvdFile lines share one id, and
        // the second would otherwise replace the arguments of the first. value() gives an invalid
        // QVariant for an argument the list does not have.
        FormatCommandEcho(id, a.value(0), a.value(1));
        m_lines << FormatCommandCall(id);
    }
    // Clears what the formatting above left behind in the actions. A command newly added to the
    // lines has to be named here as well.
    for (const char* command : {"Project.SetCorePlugin", "Project.SetDevice", "Project.SetHostIF",
                                "Project.SetTargetIF", "Project.SetTIFSpeed", "Project.AddSvdFile", "File.Open"})
        ResetCommandAction(FindCommandIdByName(QLatin1String(command)));
    // Receivers get a copy, so m_lines keeps the formatted text whatever they do with theirs. The
    // signal goes out before accept(), while the dialog is still open.
    QStringList emitted = m_lines;
    emit Finished(emitted);
    accept();
}

// ------------------------------------------------------------ probe tables

QTableWidget* CProjectWizard::CurrentProbeTable() const
{
    // Any index other than 0 counts as IP, the same split that OnUpdateTimerTimeout makes, so the
    // table searched is the one being refreshed.
    return ui.comboBoxHostInterface->currentIndex() != 0 ? ui.tableWidgetIP : ui.tableWidgetUSB;
}

void CProjectWizard::OnUpdateTimerTimeout()
{
    if (ui.comboBoxHostInterface->currentIndex() == 0)
        UpdateEmulatorList_USB();
    else
        UpdateEmulatorList_IP();
}

void CProjectWizard::UpdateEmulatorList_USB()
{
    UpdateEmulatorList(ui.tableWidgetUSB, TRAXOARM_HOSTIF_USB);
}

void CProjectWizard::UpdateEmulatorList_IP()
{
    UpdateEmulatorList(ui.tableWidgetIP, TRAXOARM_HOSTIF_IP);
}

// The mask selects the kind of probe to search for and also what the columns show, so table and
// mask must belong together as in the two callers above.
void CProjectWizard::UpdateEmulatorList(QTableWidget* table, int mask)
{
    std::vector<TRAXOARM_PROBE_INFO> list(kProbeListSize);
    const int count = ListProbes(mask, list.data(), kProbeListSize);
    if (count <= 0)
        return;
    const int columns = table->columnCount();
    // Rows are rebuilt just when the number of probes changes. With two probes before and after,
    // the texts are replaced in place and the user's selection survives the refresh each second;
    // going from two to three drops the old items and the selection.
    if (count != table->rowCount()) {
        table->setRowCount(0);
        table->setRowCount(count);
        for (int row = 0; row < count; ++row) {
            for (int column = 0; column < columns; ++column) {
                auto* item = new QTableWidgetItem;
                if (column > 0)
                    item->setTextAlignment(Qt::AlignCenter);
                table->setItem(row, column, item);
            }
        }
    }
    const bool usb = mask == TRAXOARM_HOSTIF_USB;
    for (int row = 0; row < count; ++row) {
        const TRAXOARM_PROBE_INFO& probe = list[size_t(row)];
        // Column 1 must hold the value that serves as host option, the serial number for USB and
        // the address for IP, because the slots below read and compare that column. The third text
        // is empty for USB, whose table has two columns.
        const QString texts[3] = {ProbeProductText(probe), usb ? ProbeSerialText(probe) : ProbeAddressText(probe),
                                  usb ? QString() : ProbeSerialText(probe)};
        for (int column = 0; column < columns && column < 3; ++column) {
            if (QTableWidgetItem* item = table->item(row, column))
                item->setText(texts[column]);
        }
    }
}

void CProjectWizard::OnComboBoxHostInterfaceItemChanged()
{
    // Decides by the value parsed from the text, 1 for USB and 2 for IP, and not by the combo
    // index, which is 0 and 1. Other values leave label and frames unchanged.
    switch (ParseValueText(ui.comboBoxHostInterface->currentText())) {
    case 1:
        ui.labelHostOption->setText(QStringLiteral("Serial No (optional)"));
        ui.frameUSB->show();
        ui.frameIP->hide();
        break;
    case 2:
        ui.labelHostOption->setText(QStringLiteral("IP Address"));
        ui.frameUSB->hide();
        ui.frameIP->show();
        break;
    default:
        break;
    }
}

// Selects the row whose second column equals the text exactly; a partly typed serial number or
// address leaves no row selected. Selecting a row can write the same text back into the box, but
// QLineEdit sends no textChanged for unchanged text, so the exchange ends there.
void CProjectWizard::OnEditBoxHostOptionTextChanged(const QString& text)
{
    QTableWidget* table = CurrentProbeTable();
    table->clearSelection();
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 1);
        if (item && item->text() == text) {
            table->selectRow(row);
            return;
        }
    }
}

void CProjectWizard::OnTableWidgetIPCellChanged(int row, int)
{
    // The row is -1 when the table loses its current cell, for instance when the rows are rebuilt.
    // Returning here keeps the address the user has entered or chosen.
    if (row < 0)
        return;
    const QTableWidgetItem* item = ui.tableWidgetIP->item(row, 1);
    ui.editBoxHostOption->setText(item ? item->text() : QString());
}

void CProjectWizard::OnTableWidgetUSBCellChanged(int row, int)
{
    // As for IP, losing the current cell must not wipe the serial number in the box.
    if (row < 0)
        return;
    const QTableWidgetItem* item = ui.tableWidgetUSB->item(row, 1);
    ui.editBoxHostOption->setText(item ? item->text() : QString());
}
