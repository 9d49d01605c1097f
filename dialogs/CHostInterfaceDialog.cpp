/*
 * Lets the user choose how a probe is reached, over USB with an optional serial number or over
 * TCP/IP with an address, and converts the choice from and to an XML fragment. The radio buttons
 * hold the mode; UpdateOkButton derives from them and from the edit boxes what is shown and
 * whether OK is enabled. A timer rescans the probes of the checked interface into its table. Table
 * and edit box follow each other: a selected row fills the box, and a changed text selects the
 * matching row.
 */
#include "dialogs/CHostInterfaceDialog.h"

#include "foundation/XmlDocument.h"
#include "target/CDevice.h"
#include "target/ProbeList.h"
#include "ui/AppFonts.h"
#include "ui/WidgetHelpers.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace {

// The pause between two scans. The first scan doesn't wait for it, since showEvent runs one
// itself.
constexpr int kProbeRefreshMs = 5000;

// Accepts text that is a decimal number within the range of unsigned; base 10 is fixed, so "010"
// reads as 10 and "0x10" fails. Empty text fails too, which is why IsInputValid tests for it
// separately. On failure value is left alone, so the caller's initial value stands.
bool HostIfReadsAsUnsignedDecimal(const QString& text, unsigned* value = nullptr)
{
    bool ok = false;
    const unsigned v = text.toUInt(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

// Makes a table with a column for each header and no rows; UpdateProbeList adds those. Column 1
// must hold the text that belongs in the edit box, the serial number for USB and the address for
// TCP/IP, because the selection handlers and the row search read that column.
QTableWidget* ProbeTable(QWidget* parent, const char* name, const QStringList& headers)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    table->setMinimumSize(0, 10);
    table->setFocusPolicy(Qt::StrongFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The Tab key leaves the table instead of walking its cells, so the tab order set in BuildForm
    // goes on from here.
    table->setTabKeyNavigation(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    return table;
}

// Moves the table into a new titled group. As the group is then the table's parent, hiding the
// group hides the table with it, which UpdateOkButton relies on.
QGroupBox* ProbeGroup(QWidget* parent, const char* name, const QString& title, const char* layoutName,
                      QTableWidget* table)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    group->setMinimumSize(0, 10);
    auto* layout = new QVBoxLayout(group);
    layout->setObjectName(QLatin1String(layoutName));
    table->setParent(group);
    layout->addWidget(table);
    return group;
}

} // namespace

// Init must run first, as ConnectSignals uses the widgets and the timer it creates. The last call
// brings a dialog without loaded settings into the state for USB, the button checked in BuildForm.
CHostInterfaceDialog::CHostInterfaceDialog(QWidget* parent)
    : CDialog(parent)
{
    Init();
    ConnectSignals();
    UpdateOkButton();
}

// Both probe groups are placed one below the other in the same layout; UpdateOkButton later shows
// the one for the checked interface.
void CHostInterfaceDialog::BuildForm()
{
    setObjectName(QStringLiteral("HostInterfaceDialog"));
    resize(388, 260);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    setWindowTitle(QStringLiteral("Host Interface Settings"));

    auto* top = new QVBoxLayout(this);
    top->setObjectName(QStringLiteral("verticalLayout_2"));
    top->setSizeConstraint(QLayout::SetMaximumSize);

    auto* group = new QGroupBox(QStringLiteral("Host Interface"), this);
    group->setObjectName(QStringLiteral("groupBoxHostInterface"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    groupLayout->setSpacing(7);
    groupLayout->setContentsMargins(11, 7, 11, 11);

    auto* usb = new QFrame(group);
    usb->setObjectName(QStringLiteral("frameUSB"));
    usb->setFrameShape(QFrame::NoFrame);
    auto* usbRow = new QHBoxLayout(usb);
    usbRow->setObjectName(QStringLiteral("horizontalLayout"));
    usbRow->setSpacing(7);
    usbRow->setContentsMargins(0, 0, 0, 0);
    ui.radioButtonUSB = new QRadioButton(QStringLiteral("USB  "), usb);
    ui.radioButtonUSB->setObjectName(QStringLiteral("radioButtonUSB"));
    ui.radioButtonUSB->setChecked(true);
    ui.labelSerialNo = new QLabel(QStringLiteral("Serial No:"), usb);
    ui.labelSerialNo->setObjectName(QStringLiteral("labelSerialNo"));
    ui.lineEditSerialNo = new QLineEdit(usb);
    ui.lineEditSerialNo->setObjectName(QStringLiteral("lineEditSerialNo"));
    ui.lineEditSerialNo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    usbRow->addWidget(ui.radioButtonUSB);
    usbRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    usbRow->addWidget(ui.labelSerialNo);
    usbRow->addWidget(ui.lineEditSerialNo);
    groupLayout->addWidget(usb);

    auto* frame = new QFrame(group);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setObjectName(QStringLiteral("verticalLayout"));
    frameLayout->setSpacing(7);
    frameLayout->setContentsMargins(0, 1, 0, 0);
    auto* ip = new QFrame(frame);
    ip->setObjectName(QStringLiteral("frameIP"));
    ip->setFrameShape(QFrame::NoFrame);
    auto* ipRow = new QHBoxLayout(ip);
    ipRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    ipRow->setSpacing(7);
    ipRow->setContentsMargins(0, 0, 0, 0);
    ui.radioButtonIP = new QRadioButton(QStringLiteral("TCP/IP  "), ip);
    ui.radioButtonIP->setObjectName(QStringLiteral("radioButtonIP"));
    ui.labelHostName = new QLabel(QStringLiteral("IP Address: "), ip);
    ui.labelHostName->setObjectName(QStringLiteral("labelHostName"));
    ui.lineEditHostName = new QLineEdit(ip);
    ui.lineEditHostName->setObjectName(QStringLiteral("lineEditHostName"));
    ui.lineEditHostName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A GDB server is reached as host:port; the probe library's own TCP/IP
    // probes by their address.
    ui.lineEditHostName->setToolTip(QStringLiteral("A probe's IP address, or host:port of a GDB server"));
    ipRow->addWidget(ui.radioButtonIP);
    ipRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ipRow->addWidget(ui.labelHostName);
    ipRow->addWidget(ui.lineEditHostName);
    frameLayout->addWidget(ip);
    groupLayout->addWidget(frame);
    top->addWidget(group);

    ui.tableWidgetUSB = ProbeTable(this, "tableWidgetUSB", {QStringLiteral("Product"), QStringLiteral("Serial No")});
    ui.groupBoxUSB = ProbeGroup(this, "groupBoxUSB", QStringLiteral("Emulators connected via USB"), "verticalLayout_6",
                                ui.tableWidgetUSB);
    top->addWidget(ui.groupBoxUSB);
    ui.tableWidgetIP = ProbeTable(this, "tableWidgetIP",
                                  {QStringLiteral("Product"), QStringLiteral("IP Address"), QStringLiteral("Serial No")});
    ui.groupBoxIP = ProbeGroup(this, "groupBoxIP", QStringLiteral("Emulators connected via TCP/IP"), "verticalLayout_4",
                               ui.tableWidgetIP);
    top->addWidget(ui.groupBoxIP);

    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(ui.buttonBox);

    // Each call puts its second widget right after its first, so every pair starts with the widget
    // that ended the pair before. Swapping the calls would break the chain.
    setTabOrder(ui.buttonBox, ui.radioButtonUSB);
    setTabOrder(ui.radioButtonUSB, ui.lineEditSerialNo);
    setTabOrder(ui.lineEditSerialNo, ui.radioButtonIP);
    setTabOrder(ui.radioButtonIP, ui.lineEditHostName);
    setTabOrder(ui.lineEditHostName, ui.tableWidgetUSB);
    setTabOrder(ui.tableWidgetUSB, ui.tableWidgetIP);
}

void CHostInterfaceDialog::Init()
{
    BuildForm();
    InitDialogStyle(this);

    // A sample with three digits in each of the four parts stands for the widest address, so a
    // full one fits into the box without scrolling.
    const int w = QFontMetrics(ui.lineEditHostName->font()).horizontalAdvance(QStringLiteral("999.999.999.999"));
    ui.lineEditHostName->setMinimumWidth(w + 20);
    ui.lineEditSerialNo->setMinimumWidth(w);
    ui.radioButtonUSB->parentWidget()->setMinimumWidth(ui.radioButtonIP->parentWidget()->width() + 20);

    // Radio buttons exclude each other on their own only among children of one parent. These two
    // sit in separate frames, so without the group both could be checked at once.
    auto* group = new QButtonGroup(this);
    group->addButton(ui.radioButtonUSB);
    group->addButton(ui.radioButtonIP);

    const int h = GetLineHeight(FONT_APP);
    // The columns share the dialog's width less 50 pixels. At the width of 388 set in BuildForm, W
    // is 338: the TCP/IP columns get 169, 84 and 84, the USB columns 236 and 101. The last column
    // of each table then stretches over what is left.
    const int W = width() - 50;
    for (QTableWidget* table : {ui.tableWidgetUSB, ui.tableWidgetIP}) {
        table->horizontalHeader()->setMaximumHeight(h + 7);
        // There are no rows yet, so the height is set as the default that later rows take.
        table->verticalHeader()->setDefaultSectionSize(h + 7);
    }
    ui.tableWidgetIP->setColumnWidth(0, int(W * 0.5));
    ui.tableWidgetIP->setColumnWidth(1, int(W * 0.25));
    ui.tableWidgetIP->setColumnWidth(2, int(W * 0.25));
    ui.tableWidgetUSB->setColumnWidth(0, int(W * 0.7));
    ui.tableWidgetUSB->setColumnWidth(1, int(W * 0.3));

    m_timer = new QTimer(this);
    m_timer->setInterval(kProbeRefreshMs);
    m_timer->start();

    // Gives the USB button at least the width of the longer TCP/IP one, which evens out the two
    // rows.
    ui.radioButtonUSB->setMinimumWidth(ui.radioButtonIP->sizeHint().width());
}

// Each edit box feeds two slots, and Qt calls them in the order of connection: first the state of
// the OK button is updated, then the matching row is searched.
void CHostInterfaceDialog::ConnectSignals()
{
    connect(ui.lineEditSerialNo, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxSerialNoEdited);
    connect(ui.lineEditHostName, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnTextBoxHostNameEdited);
    // The clicked signal comes from the user's clicks and not from setChecked, so code that checks
    // a button has to call UpdateOkButton itself, as LoadSettings does.
    connect(ui.radioButtonUSB, &QRadioButton::clicked, this, &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
    connect(ui.radioButtonIP, &QRadioButton::clicked, this, &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CHostInterfaceDialog::OnAcceptButtonClicked);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CHostInterfaceDialog::OnRejectButtonClicked);
    connect(m_timer, &QTimer::timeout, this, &CHostInterfaceDialog::OnUpdateTimerTimeout);
    connect(ui.tableWidgetIP, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { OnTableWidgetIPCellSelected(row, column); });
    connect(ui.tableWidgetUSB, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { OnTableWidgetUSBCellSelected(row, column); });
    connect(ui.lineEditSerialNo, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnEditBoxHostOptionTextChanged);
    connect(ui.lineEditHostName, &QLineEdit::textChanged, this, &CHostInterfaceDialog::OnEditBoxHostOptionTextChanged);
}

// Fills the form from a HostInterface fragment. ConnectMode 2 selects TCP/IP and its host name;
// other values select USB, where only mode 1 also sets the serial number box. The box for the
// interface not selected keeps its text.
void CHostInterfaceDialog::LoadSettings(const QString& text)
{
    // The node pointers below lead into this document's tree, so it has to stay alive until the
    // last of them is read.
    const auto document = XmlDocumentFromText(text);
    const XmlNode* element = XmlFindChild(&document->tree, "HostInterface", true);
    const U64 mode = XmlNodeValueULongLong(XmlFindChild(element, "ConnectMode", true), 1);
    const U64 serial = XmlNodeValueULongLong(XmlFindChild(element, "USBSerialNo", true), 0);
    const U64 useSerial = XmlNodeValueULongLong(XmlFindChild(element, "UseSerialNo", true), 0);
    if (mode == 2) {
        // The button is checked before the text is set, because the text change searches the table
        // of the checked interface.
        ui.radioButtonIP->setChecked(true);
        ui.lineEditHostName->setText(XmlNodeText(XmlFindChild(element, "HostName", true)));
    } else {
        ui.radioButtonUSB->setChecked(true);
        if (mode == 1)
            ui.lineEditSerialNo->setText(useSerial ? QString::number(serial) : QString());
    }
    UpdateOkButton();
}

// Writes the values of both interfaces whichever is checked; ConnectMode tells LoadSettings which
// to use. An empty serial box gives USBSerialNo 0 with UseSerialNo 0, while "123" gives 123 with
// UseSerialNo 1.
QString CHostInterfaceDialog::SaveSettings() const
{
    // Stays 0 when the box doesn't hold a number, as the parser leaves it untouched then.
    unsigned serial = 0;
    HostIfReadsAsUnsignedDecimal(ui.lineEditSerialNo->text(), &serial);
    const QByteArray text = XmlSettingsElementText(
        "HostInterface", {{"ConnectMode", XmlHexValueText(ui.radioButtonIP->isChecked() ? 2 : 1)},
                          {"USBSerialNo", XmlHexValueText(serial)},
                          {"HostName", ui.lineEditHostName->text().toUtf8()},
                          {"UseSerialNo", XmlHexValueText(ui.lineEditSerialNo->text().isEmpty() ? 0 : 1)}});
    return QString::fromUtf8(text);
}

// Judges only the checked interface. For TCP/IP some text is enough, since the box takes host:port
// as well as an address. For USB an empty box is valid and means that no particular serial number
// is asked for.
bool CHostInterfaceDialog::IsInputValid() const
{
    if (ui.radioButtonIP->isChecked())
        return !ui.lineEditHostName->text().isEmpty();
    const QString serial = ui.lineEditSerialNo->text();
    return serial.isEmpty() || HostIfReadsAsUnsignedDecimal(serial);
}

// Brings visibility and the OK button in line with the radio buttons and edit boxes. It changes
// neither of these inputs, so it can be called again after any change.
void CHostInterfaceDialog::UpdateOkButton()
{
    const bool usb = ui.radioButtonUSB->isChecked();
    const bool ip = ui.radioButtonIP->isChecked();
    ui.labelSerialNo->setVisible(usb);
    ui.lineEditSerialNo->setVisible(usb);
    ui.labelHostName->setVisible(!usb);
    ui.lineEditHostName->setVisible(!usb);
    if (QDialogButtonBox* box = FindDialogButtonBox(this)) {
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
            ok->setEnabled(IsInputValid());
    }
    ui.groupBoxUSB->setVisible(usb);
    ui.groupBoxIP->setVisible(ip);
}

// Scans one interface and writes the result into its table, a row for each probe: product first,
// then the address for TCP/IP, then the serial number.
void CHostInterfaceDialog::UpdateProbeList(int mask, QTableWidget* table)
{
    CDevice::Instance();
    // The buffer's length and the limit given to ListProbes must stay equal, since the rows below
    // are read from this buffer.
    std::vector<TRAXOARM_PROBE_INFO> list(kProbeListSize);
    // No probe found, or the library holds one open: the rows stay.
    const int n = ListProbes(mask, list.data(), kProbeListSize);
    if (n <= 0)
        return;
    // The cells are rebuilt only when the number of probes changes. Otherwise their texts are
    // replaced in place, so the user's selection survives the regular scans.
    if (n != table->rowCount()) {
        table->clearContents();
        table->setRowCount(n);
        for (int row = 0; row < n; ++row) {
            // Every cell gets an item here, because the code below writes through item() without
            // testing for null.
            for (int column = 0; column < table->columnCount(); ++column)
                table->setItem(row, column, new QTableWidgetItem);
        }
    }
    const bool ip = mask == TRAXOARM_HOSTIF_IP;
    for (int row = 0; row < n; ++row) {
        const TRAXOARM_PROBE_INFO& entry = list[size_t(row)];
        table->item(row, 0)->setText(ProbeProductText(entry).left(127));
        QStringList cells;
        if (ip)
            cells = {ProbeAddressText(entry), ProbeSerialText(entry)};
        else
            cells = {ProbeSerialText(entry)};
        // Entry i belongs in column i + 1, as column 0 holds the product.
        for (int i = 0; i < cells.size(); ++i) {
            QTableWidgetItem* item = table->item(row, i + 1);
            item->setText(cells[i]);
            item->setTextAlignment(Qt::AlignCenter);
        }
    }
    // A GDB server's host:port is wider than an address alone.
    if (ip) {
        // Starting from the present width means the column can grow but not shrink. At a width of
        // 84, a text 120 pixels wide makes it 136, with the 16 added as room around the text.
        int widest = table->columnWidth(1);
        for (int row = 0; row < n; ++row)
            widest = qMax(widest, table->fontMetrics().horizontalAdvance(table->item(row, 1)->text()) + 16);
        table->setColumnWidth(1, widest);
    }
}

void CHostInterfaceDialog::UpdateUSBProbeList()
{
    UpdateProbeList(TRAXOARM_HOSTIF_USB, ui.tableWidgetUSB);
}

void CHostInterfaceDialog::UpdateIPProbeList()
{
    UpdateProbeList(TRAXOARM_HOSTIF_IP, ui.tableWidgetIP);
}

// Runs for typed text and for text set by code alike, as textChanged reports both.
void CHostInterfaceDialog::OnTextBoxSerialNoEdited()
{
    UpdateOkButton();
}

void CHostInterfaceDialog::OnTextBoxHostNameEdited()
{
    UpdateOkButton();
}

void CHostInterfaceDialog::OnCheckboxUseSerialNoClicked()
{
    UpdateOkButton();
}

void CHostInterfaceDialog::OnRadioButtonHostIFClicked()
{
    UpdateOkButton();
}

// Copies the row's address into the edit box, whose text change then updates the OK button. When
// the table has no current cell the row is -1, the item is null and the box is emptied.
void CHostInterfaceDialog::OnTableWidgetIPCellSelected(int row, int /*column*/)
{
    const QTableWidgetItem* item = ui.tableWidgetIP->item(row, 1);
    ui.lineEditHostName->setText(item ? item->text() : QString());
}

// Does the same for USB with the serial number in column 1.
void CHostInterfaceDialog::OnTableWidgetUSBCellSelected(int row, int /*column*/)
{
    const QTableWidgetItem* item = ui.tableWidgetUSB->item(row, 1);
    ui.lineEditSerialNo->setText(item ? item->text() : QString());
}

// Selects the first row whose column 1 equals the text exactly. The old selection is cleared
// first, so text that matches no probe leaves no row marked. If selecting makes another row
// current, its handler sets the text the box already has; that sends no new textChanged, and the
// exchange ends.
void CHostInterfaceDialog::OnEditBoxHostOptionTextChanged(const QString& text)
{
    QTableWidget* table = ui.radioButtonUSB->isChecked() ? ui.tableWidgetUSB : ui.tableWidgetIP;
    table->clearSelection();
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 1);
        if (item && item->text() == text) {
            table->selectRow(row);
            break;
        }
    }
}

// The accepted flag and the result are both set before close(), so they are in place when closing
// begins.
void CHostInterfaceDialog::OnAcceptButtonClicked()
{
    m_accepted = true;
    // A GDB server the user typed is offered in the lists from now on.
    if (ui.radioButtonIP->isChecked())
        AddConfiguredGdbServer(ui.lineEditHostName->text());
    SetResult(QDialog::Accepted);
    close();
}

// The edits stay in the widgets after a cancel, so SaveSettings would still return them; a caller
// goes by the result.
void CHostInterfaceDialog::OnRejectButtonClicked()
{
    m_accepted = false;
    SetResult(QDialog::Rejected);
    close();
}

// Scans only the interface whose table is shown. After a switch of the radio button the other
// table is therefore brought up to date at the next timeout, within about five seconds.
void CHostInterfaceDialog::OnUpdateTimerTimeout()
{
    if (ui.radioButtonIP->isChecked())
        UpdateIPProbeList();
    else
        UpdateUSBProbeList();
}

// The move follows the base class call so that this position is the one that holds. Scanning here
// fills the table as the dialog appears.
void CHostInterfaceDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    move(PositionOverActiveWindow(this) - QPoint(3, 0));
    OnUpdateTimerTimeout();
    UpdateOkButton();
}
