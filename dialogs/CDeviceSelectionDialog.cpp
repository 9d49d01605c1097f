/*
 * Lets the user pick a target device, byte order and core, and converts that choice to and from a
 * settings text. ChooseDevice() runs the whole course: it prepares the probe library, builds the
 * dialog, fills the model, preselects a device, runs the dialog and copies the result before
 * deleting it. The selected device lives in the model; SelectRow() and OnTableSelectionChanged()
 * bring the label in step with it. accept() gathers m_result from the widgets and the model, and
 * reject() replaces it with a fresh one.
 */
#include "dialogs/CDeviceSelectionDialog.h"

#include "dialogs/CDeviceDataModel.h"
#include "dialogs/CDeviceDataProxyModel.h"
#include "dialogs/CDeviceItemDelegate.h"
#include "foundation/NumberParse.h"
#include "target/CDevice.h"
#include "target/TraxoApi.h"
#include "ui/CTableView.h"
#include "ui/WidgetHelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The core families the debugger has core support for.
const I32 kDeviceCoreFamilies[] = {6, 1, 3, 14, 7, 9, 10, 11, 15, 8, 12, 19};

// Reads a number of a settings fragment: 0x hexadecimal, a leading 0
// octal, else decimal; 0 when it is no number.
int SettingsNumber(const QString& text)
{
    bool ok = false;
    const qulonglong value = ToUInt64CRules(text.trimmed(), &ok);
    return ok ? int(value) : 0;
}

} // namespace

// Init() has to come first, since ConnectSignals() uses the table's selection model, which exists
// only once setModel() has run there.
CDeviceSelectionDialog::CDeviceSelectionDialog(QWidget* parent)
    : CDialog(parent)
{
    Init();
    ConnectSignals();
    m_model->Reset();
}

void CDeviceSelectionDialog::BuildForm()
{
    setObjectName(QStringLiteral("DeviceSelectionDialog"));
    resize(854, 387);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    setWindowTitle(QStringLiteral("Target Device Settings"));

    ui.gridLayout = new QGridLayout(this);
    ui.gridLayout->setObjectName(QStringLiteral("gridLayout"));
    ui.gridLayout->setSpacing(7);
    ui.gridLayout->setContentsMargins(7, 2, 7, 9);

    ui.frameFilter = new QFrame(this);
    ui.frameFilter->setObjectName(QStringLiteral("frameFilter"));
    auto* filterLayout = new QHBoxLayout(ui.frameFilter);
    filterLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    filterLayout->setSpacing(7);
    filterLayout->setContentsMargins(0, 5, 0, 0);
    ui.labelSelectedDeviceText = new QLabel(QStringLiteral("Selected Device:"), ui.frameFilter);
    ui.labelSelectedDeviceText->setObjectName(QStringLiteral("labelSelectedDeviceText"));
    ui.labelSelectedDevice = new QLabel(ui.frameFilter);
    ui.labelSelectedDevice->setObjectName(QStringLiteral("labelSelectedDevice"));
    ui.labelSelectedDevice->setAlignment(Qt::AlignCenter);
    ui.labelSelectedDevice->setMargin(0);
    ui.comboBoxEndian = new QComboBox(ui.frameFilter);
    ui.comboBoxEndian->setObjectName(QStringLiteral("comboBoxEndian"));
    // The order matters, because the index itself is the setting: 0 is little endian and 1 big
    // endian in accept(), LoadSettings() and SaveSettings().
    ui.comboBoxEndian->addItems({QStringLiteral("Little Endian"), QStringLiteral("Big Endian")});
    ui.comboBoxSelectedCore = new QComboBox(ui.frameFilter);
    ui.comboBoxSelectedCore->setObjectName(QStringLiteral("comboBoxSelectedCore"));
    ui.comboBoxSelectedCore->addItem(QStringLiteral("Core #0"));
    filterLayout->addWidget(ui.labelSelectedDeviceText);
    filterLayout->addWidget(ui.labelSelectedDevice);
    filterLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    filterLayout->addWidget(ui.comboBoxEndian);
    filterLayout->addWidget(ui.comboBoxSelectedCore);
    ui.gridLayout->addWidget(ui.frameFilter, 0, 0, 1, 2);

    ui.frameTable = new QFrame(this);
    ui.frameTable->setObjectName(QStringLiteral("frameTable"));
    ui.frameTable->setFrameShape(QFrame::NoFrame);
    auto* tableLayout = new QVBoxLayout(ui.frameTable);
    tableLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    tableLayout->setSpacing(0);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    ui.tableView = new CTableView(ui.frameTable);
    ui.tableView->setObjectName(QStringLiteral("tableView"));
    ui.tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui.tableView->setAutoFillBackground(true);
    ui.tableView->setFrameShape(QFrame::Box);
    // Tab leaves the table for the next widget instead of moving from cell to cell.
    ui.tableView->setTabKeyNavigation(false);
    ui.tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.tableView->horizontalHeader()->setStretchLastSection(true);
    ui.tableView->verticalHeader()->setVisible(false);
    tableLayout->addWidget(ui.tableView);
    ui.gridLayout->addWidget(ui.frameTable, 1, 0, 1, 2);

    ui.lineButtons = new QFrame(this);
    ui.lineButtons->setObjectName(QStringLiteral("lineButtons"));
    ui.lineButtons->setFrameShape(QFrame::HLine);
    ui.lineButtons->setFrameShadow(QFrame::Sunken);
    ui.gridLayout->addWidget(ui.lineButtons, 3, 0, 1, 2);

    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    ui.gridLayout->addWidget(ui.buttonBox, 4, 0);

    setTabOrder(ui.buttonBox, ui.comboBoxEndian);
    setTabOrder(ui.comboBoxEndian, ui.comboBoxSelectedCore);
}

void CDeviceSelectionDialog::Init()
{
    BuildForm();
    InitDialogStyle(this);
    m_proxy = new CDeviceDataProxyModel(this);
    m_model = new CDeviceDataModel(ui.tableView);
    m_proxy->setSourceModel(m_model);
    ui.tableView->setModel(m_proxy);
    ui.tableView->setSortingEnabled(false);
    ui.tableView->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    ui.tableView->horizontalHeader()->setFixedHeight(m_rowHeight);
    ui.tableView->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    ui.tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_delegate = new CDeviceItemDelegate(ui.tableView);
    // The view's row 0 is the filter row in both sort orders, so binding the delegate to a row
    // number is enough. The view doesn't take ownership; the delegate is the table's child and
    // goes with it.
    ui.tableView->setItemDelegateForRow(0, m_delegate);
    // Column -1 stands for no sort column, so when showEvent() switches sorting on, the rows stay
    // in the model's order until a header is clicked.
    ui.tableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ui.tableView->setEditTriggers(QAbstractItemView::AllEditTriggers);
    ui.labelSelectedDevice->clear();
    InitColumnWidths(font());
}

void CDeviceSelectionDialog::ConnectSignals()
{
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CDeviceSelectionDialog::OnButtonAcceptClicked);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CDeviceSelectionDialog::OnButtonRejectClicked);
    ui.tableView->installEventFilter(this);
    // Mouse events over the cells go to the viewport, not to the table widget, so eventFilter()
    // has to watch it to see the double click.
    ui.tableView->viewport()->installEventFilter(this);
    connect(ui.tableView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CDeviceSelectionDialog::OnTableSelectionChanged);
    ui.labelSelectedDevice->installEventFilter(this);
}

DeviceSelection CDeviceSelectionDialog::ChooseDevice(QString& settings, bool bigEndianDefault,
                                                     const QString& deviceName)
{
    CDevice* device = CDevice::Instance();
    // The device thread loads the probe library as it starts; the dialog
    // may be asked for before it got there.
    if (!IsTraxoApiLoaded())
        LoadTraxoApi();
    // Asks for the core list only when none is held. If it is still empty afterwards, the model
    // leaves out the core check and shows all devices of the listed families.
    if (device->GetSupportedCores().empty())
        device->UpdateSupportedCoresList();
    const int count = device->GetTraxoNumDevices();

    const QList<I32> families(std::begin(kDeviceCoreFamilies), std::end(kDeviceCoreFamilies));
    QList<I32> allowed;
    for (U32 core : device->GetSupportedCores())
        allowed.append(I32(core));
    QList<I32> all;
    for (int i = 0; i < count; ++i)
        all.append(i);

    auto* dialog = new CDeviceSelectionDialog(GetMainWindowWidget());
    // The device list goes in last: until then the new model has no devices and the first two
    // calls build nothing, so the library's table is walked once, with both limits in force. That
    // walk also reads the names, which LoadSettings() and SelectDeviceByName() search.
    dialog->m_model->SetCoreFamilies(families);
    dialog->m_model->SetAllowedCores(allowed);
    dialog->m_model->SetAllDevices(all);
    if (!settings.isEmpty())
        dialog->LoadSettings(settings);
    else if (bigEndianDefault)
        dialog->ui.comboBoxEndian->setCurrentIndex(1);
    if (!deviceName.isEmpty())
        dialog->SelectDeviceByName(deviceName);
    else
        dialog->SelectRow(0);

    dialog->RunModal();

    const DeviceSelection result = dialog->GetSelection();
    // Has to happen before the dialog is deleted, as SaveSettings() reads its widgets. A cancelled
    // dialog leaves the text as it was, and an empty text stays empty even after OK, so that
    // caller gets the choice from the result alone.
    if (result.accepted && !settings.isEmpty())
        settings = dialog->SaveSettings();
    delete dialog;
    return result;
}

// A plain text search, not an XML parser: it takes the first opening and the first closing tag of
// that name and gives an empty text when one is missing or the closing one comes first. With
// Endian around the value 1, the value starts at position 8 and the closing tag at 9, so mid(8, 1)
// gives "1".
QString CDeviceSelectionDialog::GetTagValue(const QString& text, const QString& name)
{
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    const qsizetype end = text.indexOf(close);
    if (start < 0 || end < 0)
        return QString();
    const qsizetype valueStart = start + open.size();
    if (end < valueStart)
        return QString();
    return text.mid(valueStart, end - valueStart);
}

void CDeviceSelectionDialog::LoadSettings(const QString& text)
{
    // The settings text holds the name as XML text.
    QString name = GetTagValue(text, QStringLiteral("DeviceName")).trimmed();
    // The ampersand is decoded last. Done first, it could form a new entity with the letters
    // behind it, and a name that holds the literal text of an entity would be decoded twice.
    name.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    // SaveSettings() writes the name between double quotes; left in place, they would defeat the
    // exact comparison in FindDeviceIndex().
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\''));
    const int coreIndex = SettingsNumber(GetTagValue(text, QStringLiteral("CoreIndex")));
    const int endian = SettingsNumber(GetTagValue(text, QStringLiteral("Endian")));
    const int device = CDeviceDataModel::FindDeviceIndex(name);
    ui.comboBoxSelectedCore->setCurrentIndex(coreIndex);
    ui.comboBoxEndian->setCurrentIndex(endian);
    // An unknown name gives -1, which leaves no device selected and the label empty.
    SelectRow(device);
}

// A value that isn't empty makes a whole element on one line, whatever opening says; an empty one
// makes a lone opening or closing tag. The newline goes in front of each line but the first, so
// the text ends without one.
void CDeviceSelectionDialog::AppendTagLine(QString& text, const QString& name, const QString& value, bool opening)
{
    QString line;
    if (!value.isEmpty())
        line = QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name + QLatin1Char('>');
    else if (opening)
        line = QLatin1Char('<') + name + QLatin1Char('>');
    else
        line = QStringLiteral("</") + name + QLatin1Char('>');
    if (text.isEmpty())
        text = line;
    else
        text += QLatin1Char('\n') + line;
}

QString CDeviceSelectionDialog::SaveSettings() const
{
    QString text;
    AppendTagLine(text, QStringLiteral("TargetDevice"), QString(), true);
    AppendTagLine(text, QStringLiteral("CoreIndex"), QString::number(ui.comboBoxSelectedCore->currentIndex()), true);
    AppendTagLine(text, QStringLiteral("Endian"), QString::number(ui.comboBoxEndian->currentIndex()), true);
    // With no device selected the name is empty, but the quotes added below keep the value
    // non-empty, so AppendTagLine() still writes a whole element.
    const QString name = CDeviceDataModel::GetDeviceName(m_model->GetSelectedDevice());
    // Escaped, so that a name with markup characters keeps the text XML.
    AppendTagLine(text, QStringLiteral("DeviceName"), QLatin1Char('"') + name.toHtmlEscaped() + QLatin1Char('"'), true);
    AppendTagLine(text, QStringLiteral("TargetDevice"), QString(), false);
    return text;
}

// Takes a device index, not a row. Setting the current index can call OnTableSelectionChanged(),
// which selects the same device once more and goes no further. A device that the model or the
// proxy leaves out still becomes the selected one, but the table then has no current row.
void CDeviceSelectionDialog::SelectRow(int deviceIndex)
{
    m_model->SelectDevice(deviceIndex);
    ui.labelSelectedDevice->setText(CDeviceDataModel::GetDeviceName(deviceIndex));
    const QModelIndex index = m_proxy->mapFromSource(m_model->IndexOfDevice(deviceIndex));
    if (index.isValid())
        ui.tableView->setCurrentIndex(index);
    else
        ui.tableView->selectionModel()->clearCurrentIndex();
}

// A name that none of the entries read has leaves the selection as it was.
void CDeviceSelectionDialog::SelectDeviceByName(const QString& name)
{
    const int device = CDeviceDataModel::FindDeviceIndex(name);
    if (device >= 0)
        SelectRow(device);
}

void CDeviceSelectionDialog::ScrollToDevice(int deviceIndex)
{
    const QModelIndex index = m_proxy->mapFromSource(m_model->IndexOfDevice(deviceIndex));
    if (index.isValid())
        ui.tableView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void CDeviceSelectionDialog::CenterOnParent()
{
    CenterWidgetOnParent(this);
}

// A font height of 16 gives rows of 20 and a header of 24 pixels. setFont() comes before the width
// hints are dropped, so that they are not measured again with the old font.
void CDeviceSelectionDialog::InitColumnWidths(const QFont& font)
{
    setFont(font);
    const int h = QFontMetrics(font).height();
    m_rowHeight = h + 4;
    ui.tableView->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    ui.tableView->horizontalHeader()->setFixedHeight(h + 8);
    m_model->ClearColumnWidths();
}

void CDeviceSelectionDialog::OnTableSelectionChanged(const QModelIndex& current, const QModelIndex&)
{
    const QModelIndex source = m_proxy->mapToSource(current);
    // The filter row and an invalid index don't change the choice, so moving to a filter cell
    // keeps the selected device.
    if (!source.isValid() || source.row() == 0)
        return;
    const int device = m_model->DeviceAtRow(source.row());
    m_model->SelectDevice(device);
    ui.labelSelectedDevice->setText(CDeviceDataModel::GetDeviceName(device));
}

void CDeviceSelectionDialog::OnLabelSelectedDeviceClicked()
{
    ScrollToDevice(m_model->GetSelectedDevice());
}

void CDeviceSelectionDialog::OnButtonAcceptClicked()
{
    accept();
}

void CDeviceSelectionDialog::OnButtonRejectClicked()
{
    reject();
}

// Reached from the OK button and from a double click. The result is collected before the base
// class ends the dialog. With no device selected, deviceIndex is -1, coreId 0 and deviceName
// empty.
void CDeviceSelectionDialog::accept()
{
    m_result.accepted = true;
    m_result.bigEndian = ui.comboBoxEndian->currentIndex() != 0;
    m_result.coreIndex = ui.comboBoxSelectedCore->currentIndex();
    m_result.deviceIndex = m_model->GetSelectedDevice();
    m_result.coreId = CDeviceDataModel::GetCoreId(m_result.deviceIndex);
    m_result.deviceName = CDeviceDataModel::GetDeviceName(m_result.deviceIndex);
    CDialog::accept();
}

void CDeviceSelectionDialog::reject()
{
    m_result = DeviceSelection();
    CDialog::reject();
}

// The first press of a double click has already made the device row under the mouse current, so
// accept() finds that device selected.
bool CDeviceSelectionDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.labelSelectedDevice && event->type() == QEvent::MouseButtonPress)
        OnLabelSelectedDeviceClicked();
    else if (watched == ui.tableView->viewport() && event->type() == QEvent::MouseButtonDblClick)
        accept();
    return CDialog::eventFilter(watched, event);
}

void CDeviceSelectionDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    QHeaderView* header = ui.tableView ? ui.tableView->horizontalHeader() : nullptr;
    if (!header || !m_proxy || !m_model)
        return;
    // The last column stretches with the table, so at the old width header->length() would include
    // the stretch. Shrinking first brings it down to the fitted columns; a length of 800 then
    // gives a dialog width of 836.
    resize(0, height());
    for (int column = 0; column < CDeviceDataModel::COLUMN_COUNT; ++column)
        ui.tableView->resizeColumnToContents(column);
    ui.tableView->resizeRowToContents(0);
    ui.tableView->setSortingEnabled(true);
    // Lets pending layout work run before the header's length is read, and holds back user input
    // while the dialog is still being sized.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    resize(header->length() + 36, height());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    CenterOnParent();
    SelectRow(m_model->GetSelectedDevice());
    const QModelIndex current = ui.tableView->currentIndex();
    if (current.isValid())
        ui.tableView->setCurrentIndex(current.sibling(current.row(), 1));
    ScrollToDevice(0);
    // indexAt() takes viewport coordinates: one pixel past column 0 and one below the top hits the
    // Device cell of the topmost visible row. The scroll has to come before it, because that row
    // is the filter row only when the table stands at its start.
    const QModelIndex filterCell = ui.tableView->indexAt(QPoint(ui.tableView->columnWidth(0) + 1, 1));
    if (filterCell.isValid())
        ui.tableView->edit(filterCell);
}
