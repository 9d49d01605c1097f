// The device selection dialog over the probe library's device table: what
// it preselects, what it returns when confirmed or cancelled, the settings
// fragment it writes, and the table as a person uses it (filters, clicks,
// keys, double click).
#include "dialogs/CDeviceDataModel.h"
#include "dialogs/CDeviceDataProxyModel.h"
#include "dialogs/CDeviceItemDelegate.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "target/TraxoApi.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"
#include "ui/CComboBox.h"
#include "ui/CTableView.h"

#include <gtest/gtest.h>

#include <QtTest/qtestcase.h>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <functional>

namespace {

// Hands the running device dialog to the answer.
class DeviceDialogAnswer {
public:
    // The hook is one setting for the whole program and receives dialogs as plain CDialog, so the
    // cast picks out the device dialog and leaves other kinds alone. Build this object before
    // ChooseDevice, because the dialog comes up inside that call.
    explicit DeviceDialogAnswer(std::function<void(CDeviceSelectionDialog&)> answer)
    {
        SetDialogAnswerHook([answer](CDialog& dialog) {
            if (auto* devices = qobject_cast<CDeviceSelectionDialog*>(&dialog))
                answer(*devices);
        });
    }
    // The answers capture test variables by reference, so the hook has to go before they do.
    // Declare this object after the variables its answer uses.
    ~DeviceDialogAnswer() { SetDialogAnswerHook({}); }
};

void ClickOk(CDeviceSelectionDialog& d)
{
    d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
}

// Searches the library's own table by name, from index 0 until GetInfo returns anything but 0. An
// unknown name gives -1, the same value a cancelled selection has as its coreId.
I32 CoreOf(const char* name)
{
    TRAXOARM_DEVICE_INFO info{};
    info.SizeOfStruct = sizeof info;
    for (int i = 0; Traxo().TRAXOARM_DEVICE_GetInfo(i, &info) == 0; ++i) {
        if (qstrcmp(info.sName, name) == 0)
            return I32(info.Core);
    }
    return -1;
}

// Device names of the rows the table shows, in its order.
QStringList ShownDevices(const CDeviceSelectionDialog& d)
{
    QStringList names;
    const QAbstractItemModel* model = d.ui.tableView->model();
    // Row 0 holds the filters, so devices start at row 1; column 1 is the device name.
    for (int row = 1; row < model->rowCount(); ++row)
        names << model->index(row, 1).data().toString();
    return names;
}

// Row numbers are positions in the filtered table, so an index has to be fetched again after a
// filter changes. The name is matched in column 1 whatever column is asked for; a device that is
// filtered out gives an invalid index.
QModelIndex ShownRowOf(const CDeviceSelectionDialog& d, const QString& name, int column = 1)
{
    const QAbstractItemModel* model = d.ui.tableView->model();
    for (int row = 1; row < model->rowCount(); ++row) {
        if (model->index(row, 1).data().toString() == name)
            return model->index(row, column);
    }
    return {};
}

// An untidy but readable fragment: the core index is no number, the byte order is hexadecimal, and
// blanks and two kinds of quotes surround the name. The tests expect QUELT_SIM_RV32, big endian
// and core 0 from it.
const QString kRv32Settings = QStringLiteral(
    "<TargetDevice>\n<CoreIndex>zz</CoreIndex>\n<Endian>0x1</Endian>\n"
    "<DeviceName>  \"'QUELT_SIM_RV32'\" </DeviceName>\n</TargetDevice>");

class DeviceSelectionDialogRun : public target_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadTraxoApi(qtest_support::binDir()));
        verbose = false;
        DeviceFixture::SetUp();
    }
};

TEST(DeviceSelectionSettings, TagValues)
{
    const struct {
        const char* text;
        // The first element wins and its blanks are kept, so the second text gives " 0x1 " and not
        // "2". A missing start or end tag, or an end tag that stands only before the start, gives
        // an empty text, just as an empty element does. Names match whole and by case: AB and a
        // are not A.
        const char* value;
    } cases[] = {
        {"<A>1</A>", "1"},          {"x<A> 0x1 </A>y<A>2</A>", " 0x1 "}, {"<A></A>", ""},
        {"<A>1", ""},               {"1</A>", ""},                       {"</A><A>1", ""},
        {"<a>1</a>", ""},           {"<AB>1</AB><A>2</A>", "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDeviceSelectionDialog::GetTagValue(QString::fromLatin1(c.text), "A"), QString::fromLatin1(c.value))
            << c.text;
}

TEST_F(DeviceSelectionDialogRun, CancelEscapeAndCloseChooseNothing)
{
    const std::function<void(CDeviceSelectionDialog&)> replies[] = {
        [](CDeviceSelectionDialog& d) { d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click(); },
        [](CDeviceSelectionDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](CDeviceSelectionDialog& d) { d.close(); },
    };
    for (const auto& reply : replies) {
        // Shows that the answer ran; the expected empty result alone could also come from a dialog
        // that did not open.
        bool asked = false;
        DeviceDialogAnswer answer([&](CDeviceSelectionDialog& d) {
            asked = true;
            // Showing first gives the visibility check its meaning, since a dialog that was not
            // shown is invisible anyway.
            d.show();
            reply(d);
            EXPECT_FALSE(d.isVisible());
        });
        QString settings = kRv32Settings;
        // A readable fragment and a known name are both passed, so a device is preselected. The
        // result must still be empty, and the fragment must come back unchanged, untidy parts
        // included.
        const DeviceSelection s = CDeviceSelectionDialog::ChooseDevice(settings, false, "QUELT_SIM_CM4");
        EXPECT_TRUE(asked);
        EXPECT_FALSE(s.accepted);
        EXPECT_FALSE(s.bigEndian);
        EXPECT_EQ(s.coreIndex, -1);
        EXPECT_EQ(s.coreId, -1);
        EXPECT_EQ(s.deviceIndex, -1);
        EXPECT_EQ(s.deviceName, "");
        EXPECT_EQ(settings, kRv32Settings);
    }
}

TEST_F(DeviceSelectionDialogRun, PreselectionFromSettingsNameAndByteOrderDefault)
{
    // The endian field is the index in the byte order box, 0 for little and 1 for big. The fourth
    // case has an empty text, so the big-endian default gives 1; the last has the same default,
    // but its text is not empty, so its own 0 is used.
    const struct {
        QString settings;
        bool bigEndian;
        QString name;
        QString chosen;
        int endian;
    } cases[] = {
        // Without a name the device of index 0 wins over the fragment's; the
        // fragment's byte order stays.
        {kRv32Settings, false, "", "QUELT_SIM_CM3", 1},
        {kRv32Settings, false, "QUELT_SIM_CM4", "QUELT_SIM_CM4", 1},
        // An unknown name leaves the fragment's device.
        {kRv32Settings, false, "NO_SUCH", "QUELT_SIM_RV32", 1},
        {"", true, "", "QUELT_SIM_CM3", 1},
        {"", false, "MK66FN2M0XXX18", "MK66FN2M0XXX18", 0},
        // The big-endian default only applies without a fragment.
        {"<Endian>0</Endian>", true, "", "QUELT_SIM_CM3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.toStdString() + " / " + c.name.toStdString());
        QString label;
        int endian = -1;
        DeviceDialogAnswer answer([&](CDeviceSelectionDialog& d) {
            label = d.ui.labelSelectedDevice->text();
            endian = d.ui.comboBoxEndian->currentIndex();
            EXPECT_EQ(d.ui.comboBoxSelectedCore->currentIndex(), 0);
            ClickOk(d);
        });
        // ChooseDevice reads and rewrites this argument, so it gets a copy and the case keeps the
        // original for comparison. Even the lone byte order element of the last case comes back as
        // a whole fragment.
        QString settings = c.settings;
        const DeviceSelection s = CDeviceSelectionDialog::ChooseDevice(settings, c.bigEndian, c.name);
        EXPECT_EQ(label, c.chosen);
        EXPECT_EQ(endian, c.endian);
        EXPECT_TRUE(s.accepted);
        EXPECT_EQ(s.deviceName, c.chosen);
        // Index and core are looked up in the library by name, so the cases need no copy of its
        // table.
        EXPECT_EQ(s.deviceIndex, Traxo().TRAXOARM_DEVICE_GetIndex(c.chosen.toLatin1().constData()));
        EXPECT_EQ(s.coreId, CoreOf(c.chosen.toLatin1().constData()));
        EXPECT_EQ(s.coreIndex, 0);
        EXPECT_EQ(s.bigEndian, c.endian == 1);
        // A fragment is rewritten whole; no fragment stays none.
        if (c.settings.isEmpty())
            EXPECT_EQ(settings, "");
        else
            EXPECT_EQ(settings, QStringLiteral("<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>%1</Endian>\n"
                                               "<DeviceName>\"%2\"</DeviceName>\n</TargetDevice>")
                                    .arg(c.endian)
                                    .arg(c.chosen));
    }
}

TEST_F(DeviceSelectionDialogRun, ShownTableFiltersSelectsAndConfirms)
{
    // The steps depend on their order: the core filter set halfway stays on for the clicks and
    // keys after it, and the last step closes the dialog.
    DeviceDialogAnswer answer([](CDeviceSelectionDialog& d) {
        d.show();
        CTableView* table = d.ui.tableView;
        QHeaderView* header = table->horizontalHeader();
        // Every column is wide enough for its header and its texts.
        const QFontMetrics metrics(table->font());
        const QAbstractItemModel* model = table->model();
        for (int column = 0; column < 6; ++column) {
            int needed = metrics.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString());
            for (int row = 0; row < model->rowCount(); ++row)
                needed = std::max(needed, metrics.horizontalAdvance(model->index(row, column).data().toString()));
            EXPECT_GE(header->sectionSize(column), needed) << column;
        }
        // The dialog is as wide as the columns need: none is cut off.
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(d.windowTitle(), "Target Device Settings");

        // The "Device" filter is open for typing; the row of device 0 is
        // current, in the "Device" column.
        auto* edit = table->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->text(), "*");
        EXPECT_EQ(table->currentIndex(), ShownRowOf(d, "QUELT_SIM_CM3"));
        EXPECT_EQ(d.GetModel()->GetSelectedDevice(), 0);
        qtest_support::saveScreenshot(&d, "DeviceSelectionDialog", "shown");

        // Selecting first makes the typing replace the "*" instead of adding to it. QTRY_COMPARE
        // then keeps events running until the rows match or its time runs out.
        edit->selectAll();
        QTest::keyClicks(edit, "rv");
        QTRY_COMPARE(ShownDevices(d), QStringList({"QUELT_SIM_RV32"}));
        EXPECT_EQ(d.GetModel()->GetFilterText(1), "rv");
        edit->selectAll();
        QTest::keyClicks(edit, "*");
        QTRY_COMPARE(ShownDevices(d).size(), 4);

        // The core filter offers "*" and every core of the table.
        table->edit(model->index(0, 2));
        auto* combo = table->viewport()->findChild<CComboBox*>();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(ComboBoxItemTexts(combo), QStringList({"*", "Cortex-M3", "Cortex-M4", "RV32"}));
        combo->setCurrentIndex(2);
        QTRY_COMPARE(ShownDevices(d), QStringList({"QUELT_SIM_CM4", "MK66FN2M0XXX18"}));
        qtest_support::saveScreenshot(&d, "DeviceSelectionDialog", "core-filter");
        EXPECT_EQ(CDeviceItemDelegate::GetFilterColumn(), 2);

        // A click on a device row chooses it; the filter row never does.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(ShownRowOf(d, "MK66FN2M0XXX18", 3)).center());
        EXPECT_EQ(d.ui.labelSelectedDevice->text(), "MK66FN2M0XXX18");
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, 3)).center());
        // Device 3 stands in row 2 while the core filter is on: the selection is held as an index
        // in the device table, not as a shown row.
        EXPECT_EQ(d.GetModel()->GetSelectedDevice(), 3);
        // So does a key that moves onto a row.
        table->setFocus();
        // The current cell is set again because the last click went to the filter row. From row 2,
        // Up moves to row 1, which is device 1.
        table->setCurrentIndex(ShownRowOf(d, "MK66FN2M0XXX18", 3));
        QTest::keyClick(table, Qt::Key_Up);
        EXPECT_EQ(d.ui.labelSelectedDevice->text(), "QUELT_SIM_CM4");
        EXPECT_EQ(d.GetModel()->GetSelectedDevice(), 1);

        // A double click on the filter row confirms the dialog.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, 4)).center());
        EXPECT_FALSE(d.isVisible());
    });
    QString settings;
    const DeviceSelection s = CDeviceSelectionDialog::ChooseDevice(settings, false, QString());
    EXPECT_TRUE(s.accepted);
    EXPECT_EQ(s.deviceName, "QUELT_SIM_CM4");
    EXPECT_EQ(s.deviceIndex, 1);
}

TEST_F(DeviceSelectionDialogRun, LabelClickBringsTheSelectedDeviceIntoView)
{
    DeviceDialogAnswer answer([](CDeviceSelectionDialog& d) {
        d.show();
        CTableView* table = d.ui.tableView;
        // Room for about one device row.
        d.resize(d.width(), d.minimumSizeHint().height());
        // Header and three rows fit, the filter row among them, so device 3 lies below the edge
        // when the table is at its top.
        table->setFixedHeight(table->horizontalHeader()->height() + 3 * table->rowHeight(1));
        QCoreApplication::processEvents();
        d.SelectRow(3);
        // Selecting may itself scroll the row into view, so the table goes back to the top before
        // the label is clicked.
        table->scrollToTop();
        // The view works with the proxy's indexes, so the model's index has to be mapped for
        // visualRect.
        const QModelIndex row = d.GetProxy()->mapFromSource(d.GetModel()->IndexOfDevice(3));
        // If the row were visible already, the check after the click would prove nothing.
        ASSERT_FALSE(table->viewport()->rect().contains(table->visualRect(row)));
        QTest::mouseClick(d.ui.labelSelectedDevice, Qt::LeftButton);
        EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(row)));
        d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    QString settings;
    EXPECT_FALSE(CDeviceSelectionDialog::ChooseDevice(settings, false, QString()).accepted);
}

} // namespace
