// The device table behind the device selection dialog: its texts against
// the probe library's own device table, the filter row, the filter and
// sort rules of its proxy, and the size texts.
#include "dialogs/CDeviceDataModel.h"
#include "dialogs/CDeviceDataProxyModel.h"
#include "platform/probe/Traxo.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstring>

namespace {

// A star counts only at one end: "stm32*" asks for a text that starts so, "*zg" for one that ends
// so, and a filter without a star may match anywhere, as "407" does inside STM32F407IG. An empty
// filter matches every text.
TEST(DeviceFilterText, WildcardsAtEitherEndOnlyAndNoCase)
{
    // A leading star is taken first and leaves a later one as a plain character. So "*a*" asks for
    // a text ending in the two characters "a*": "xa*" matches and "banana" does not. A star in the
    // middle is plain as well, so "a*b" does not match "axb".
    const struct {
        const char* text;
        const char* filter;
        bool match;
    } cases[] = {
        {"STM32F407IG", "stm32*", true},  {"XSTM32F407", "stm32*", false},
        {"STM32F407ZG", "*zg", true},     {"STM32F407ZGX", "*zg", false},
        {"STM32F407IG", "407", true},     {"STM32F417IG", "407", false},
        {"banana", "*a*", false},         {"xa*", "*a*", true},
        {"a*b", "a*b", true},             {"axb", "a*b", false},
        {"", "x", false},                 {"anything", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesFilter(QString::fromLatin1(c.text), QString::fromLatin1(c.filter)), c.match)
            << c.text << " / " << c.filter;
}

// Kilobytes are whole, with the rest dropped: 1023999 / 1024 gives 999. From 1024000 bytes on the
// size is divided by 1024000, so 1048576 reads 1.024 MB, and 1234567890 is cut to six significant
// digits, 1205.63 MB.
TEST(DeviceSizeText, KilobytesBelowAThousandThenMegabytesOf1024000)
{
    const struct {
        I64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},          {1023, "0 KB"},          {524288, "512 KB"},        {1023999, "999 KB"},
        {1024000, "1 MB"},    {1048576, "1.024 MB"},   {2097152, "2.048 MB"},     {4194304, "4.096 MB"},
        {1234567890, "1205.63 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(DeviceSizeText, ChoicesSortWithoutCaseAndKeepOneOfEachCase)
{
    // The spelling met first stays, so "beta" outlives "BETA" and "Alpha" outlives "alpha". "_x"
    // comes first because an underscore sorts before the small letters, though after the capitals.
    const QStringList sorted = SortTextsCaseInsensitive({"beta", "Alpha", "alpha", "BETA", "_x", "Gamma"});
    EXPECT_EQ(sorted, QStringList({"_x", "Alpha", "beta", "Gamma"}));
}

// The probe library's own answers for one device, read directly.
struct ProbeEntry {
    QString name;
    QString manufacturer;
    I32 core = 0;
    I64 flash = 0;
    I64 ram = 0;
    QString coreName;
};

// Serves as the expected side of the table tests, bypassing the model and its stored entries. The
// return value rules out a fatal ASSERT here, so a failed call is recorded and the test goes on
// with the zeroed fields.
ProbeEntry ReadProbeEntry(int index)
{
    TRAXOARM_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    // The size has to be in place before the call, since the library reads it to learn which
    // layout the caller uses.
    info.SizeOfStruct = sizeof info;
    EXPECT_EQ(Traxo().TRAXOARM_DEVICE_GetInfo(index, &info), 0);
    char core[64] = {};
    Traxo().TRAXOARM_Core2CoreName(info.Core, core, sizeof core);
    return {QString::fromUtf8(info.sName), QString::fromUtf8(info.sManufacturer), I32(info.Core), info.FlashSize,
            info.RAMSize, QString::fromUtf8(core)};
}

class DeviceDataModelTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through an
        // API that did not load.
        ASSERT_TRUE(LoadTraxoApi(qtest_support::binDir()));
        // Index -1 with no structure asks for the number of devices instead of an entry.
        count = Traxo().TRAXOARM_DEVICE_GetInfo(-1, nullptr);
        ASSERT_GE(count, 4);
        for (int i = 0; i < count; ++i)
            all.append(i);
        proxy.setSourceModel(&model);
    }

    int count = 0;
    QList<I32> all;
    // Declared before the proxy, so the proxy is destroyed first, while its source model still
    // exists.
    CDeviceDataModel model{nullptr};
    CDeviceDataProxyModel proxy;
};

TEST_F(DeviceDataModelTable, RowsShowTheProbeLibrarysEntries)
{
    // Both testers are attached before the rows are filled, so they also check the change signals
    // of the filling itself, in the model and through the proxy.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetCoreFamilies({14, 19});
    model.SetAllDevices(all);
    // One row more than there are devices, for the filter row; this holds only while every device
    // belongs to family 14 or 19.
    ASSERT_EQ(model.rowCount(), count + 1);
    EXPECT_EQ(model.columnCount(), 6);

    // The filter row: every column unfiltered, editable, no tool tip.
    for (int column = 0; column < 6; ++column) {
        const QModelIndex cell = model.index(0, column);
        EXPECT_EQ(cell.data().toString(), "*");
        EXPECT_EQ(cell.data(Qt::EditRole).toString(), "*");
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "");
        EXPECT_TRUE(model.flags(cell) & Qt::ItemIsEditable);
    }
    const QStringList headers = {"Manufacturer", "Device", "Core", "NumCores", "Flash Size", "RAM Size"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers[column]);
    EXPECT_FALSE(model.headerData(6, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const ProbeEntry e = ReadProbeEntry(i);
        // Device i sits one row down, below the filter row. The shift equals the index only
        // because no device is kept out here.
        const int row = i + 1;
        const QStringList expected = {e.manufacturer, e.name, e.coreName, "1", FormatSizeText(e.flash),
                                      FormatSizeText(e.ram)};
        for (int column = 0; column < 6; ++column) {
            EXPECT_EQ(model.index(row, column).data().toString(), expected[column]);
            EXPECT_EQ(model.index(row, column).data(Qt::ToolTipRole).toString(), expected[column]);
            EXPECT_FALSE(model.index(row, column).data(Qt::EditRole).isValid());
        }
        // Enabled but not selectable or editable, unlike the cells of the filter row.
        EXPECT_EQ(model.flags(model.index(row, 0)), Qt::ItemIsEnabled);
        EXPECT_EQ(CDeviceDataModel::GetCoreId(i), e.core);
        EXPECT_EQ(CDeviceDataModel::FindDeviceIndex(e.name), i);
        EXPECT_EQ(model.IndexOfDevice(i).row(), row);
    }
    // Names are found exactly, and only once their entry was read.
    EXPECT_EQ(CDeviceDataModel::FindDeviceIndex("quelt_sim_cm4"), -1);
    // Reset drops the entries read so far along with the device rows. The exact name found in the
    // loop above is therefore unknown again, and only the filter row is left.
    model.Reset();
    EXPECT_EQ(CDeviceDataModel::FindDeviceIndex("QUELT_SIM_CM4"), -1);
    EXPECT_EQ(model.rowCount(), 1);

    // A negative index is an empty entry of core 0, read without the table.
    EXPECT_EQ(CDeviceDataModel::GetDeviceName(-1), "");
    EXPECT_EQ(CDeviceDataModel::GetManufacturer(-1), "");
    EXPECT_EQ(CDeviceDataModel::GetCoreId(-1), 0);
    EXPECT_EQ(CDeviceDataModel::GetFlashSize(-1), 0);
    EXPECT_EQ(CDeviceDataModel::GetRamSize(-1), 0);
}

TEST_F(DeviceDataModelTable, CoreFamiliesAndAllowedCoresChooseTheRows)
{
    const I32 cm4 = ReadProbeEntry(1).core;
    const I32 rv32 = ReadProbeEntry(2).core;
    // A row has to pass both lists, and an empty list sets no limit. With family 14 and the core
    // of QUELT_SIM_CM4 allowed, QUELT_SIM_CM3 drops out while MK66FN2M0XXX18 stays, as it reports
    // the same core.
    const struct {
        QList<I32> families;
        QList<I32> allowed;
        QStringList names;
    } cases[] = {
        {{14, 19}, {}, {"QUELT_SIM_CM3", "QUELT_SIM_CM4", "QUELT_SIM_RV32", "MK66FN2M0XXX18"}},
        {{19}, {}, {"QUELT_SIM_RV32"}},
        {{14}, {cm4}, {"QUELT_SIM_CM4", "MK66FN2M0XXX18"}},
        {{14}, {rv32}, {}}, // allowed, but not of a listed family
        {{6, 1, 3}, {}, {}},
        {{}, {}, {"QUELT_SIM_CM3", "QUELT_SIM_CM4", "QUELT_SIM_RV32", "MK66FN2M0XXX18"}},
    };
    for (const auto& c : cases) {
        // Both lists are set in each round because the model keeps them from the round before.
        model.SetCoreFamilies(c.families);
        model.SetAllowedCores(c.allowed);
        model.SetAllDevices(all);
        QStringList names;
        for (int row = 1; row < model.rowCount(); ++row)
            names << model.index(row, 1).data().toString();
        EXPECT_EQ(names, c.names) << c.families.size() << " families, " << c.allowed.size() << " allowed";
        // Filters never bring back a row that the cores keep out.
        proxy.SetFilterText(1, "*");
        EXPECT_EQ(proxy.rowCount(), c.names.size() + 1);
    }
    model.SetAllowedCores({});
}

TEST_F(DeviceDataModelTable, FilterChoicesAreTheShownDevicesValues)
{
    model.SetCoreFamilies({14, 19});
    model.SetAllDevices(all);
    EXPECT_EQ(model.GetManufacturerChoices(), QStringList({"Quelt"}));
    // Four devices give three choices, since two of them share Cortex-M4.
    EXPECT_EQ(model.GetCoreChoices(), QStringList({"Cortex-M3", "Cortex-M4", "RV32"}));
    // Text filters do not narrow the choices.
    proxy.SetFilterText(1, "*RV32");
    EXPECT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(model.GetCoreChoices(), QStringList({"Cortex-M3", "Cortex-M4", "RV32"}));
    // A change of families reaches the choices without setting the devices again.
    model.SetCoreFamilies({19});
    EXPECT_EQ(model.GetCoreChoices(), QStringList({"RV32"}));
}

TEST_F(DeviceDataModelTable, TextFiltersOfSeveralColumnsCombine)
{
    model.SetCoreFamilies({14, 19});
    model.SetAllDevices(all);
    const auto shown = [this] {
        QStringList names;
        for (int row = 1; row < proxy.rowCount(); ++row)
            names << proxy.index(row, 1).data().toString();
        return names;
    };
    // The steps build on each other, as each column keeps its filter until it is replaced.
    // Clearing column 1 in the third step brings back MK66FN2M0XXX18 but not the other two,
    // because "*m4" still holds on column 2.
    const struct {
        int column;
        const char* filter;
        QStringList names;
    } steps[] = {
        {1, "quelt_sim*", {"QUELT_SIM_CM3", "QUELT_SIM_CM4", "QUELT_SIM_RV32"}},
        {2, "*m4", {"QUELT_SIM_CM4"}},
        {1, "*", {"QUELT_SIM_CM4", "MK66FN2M0XXX18"}},
        {5, "256 KB", {"MK66FN2M0XXX18"}},
        {5, "", {"QUELT_SIM_CM4", "MK66FN2M0XXX18"}},
        {4, "4.096", {"QUELT_SIM_CM4"}},
        {0, "nobody", {}},
    };
    for (const auto& s : steps) {
        proxy.SetFilterText(s.column, QString::fromLatin1(s.filter));
        EXPECT_EQ(shown(), s.names) << s.column << " " << s.filter;
        // The filter row stays, showing the filter.
        EXPECT_EQ(proxy.index(0, s.column).data().toString(), *s.filter ? QString::fromLatin1(s.filter) : "*");
    }
    // The proxy takes filter texts as edits of the filter row only.
    EXPECT_TRUE(proxy.setData(proxy.index(0, 0), "*"));
    EXPECT_EQ(shown(), QStringList({"QUELT_SIM_CM4"}));
    EXPECT_FALSE(proxy.setData(proxy.index(1, 0), "x"));
    // The source model refuses the edit even though its flags call the cell editable, so filter
    // texts have to go through the proxy.
    EXPECT_FALSE(model.setData(model.index(0, 0), "x"));
}

TEST_F(DeviceDataModelTable, SortingComparesTextsAndKeepsTheFilterRowFirst)
{
    model.SetCoreFamilies({14, 19});
    model.SetAllDevices(all);
    const auto column = [this](int c) {
        QStringList texts;
        for (int row = 0; row < proxy.rowCount(); ++row)
            texts << proxy.index(row, c).data().toString();
        return texts;
    };
    // Sizes compare as texts; equal texts keep the table's order.
    proxy.sort(4, Qt::AscendingOrder);
    EXPECT_EQ(column(4), QStringList({"*", "2.048 MB", "256 KB", "256 KB", "4.096 MB"}));
    EXPECT_EQ(column(1), QStringList({"*", "MK66FN2M0XXX18", "QUELT_SIM_CM3", "QUELT_SIM_RV32", "QUELT_SIM_CM4"}));
    proxy.sort(4, Qt::DescendingOrder);
    // Descending order turns the groups round but not the rows inside one: QUELT_SIM_CM3 stays
    // ahead of QUELT_SIM_RV32, both at 256 KB.
    EXPECT_EQ(column(1), QStringList({"*", "QUELT_SIM_CM4", "QUELT_SIM_CM3", "QUELT_SIM_RV32", "MK66FN2M0XXX18"}));
    // Every device shows "1" in this column, so the table's order has to survive both directions.
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        proxy.sort(3, order);
        EXPECT_EQ(column(1),
                  QStringList({"*", "QUELT_SIM_CM3", "QUELT_SIM_CM4", "QUELT_SIM_RV32", "MK66FN2M0XXX18"}));
    }
    // Column -1 switches sorting off and returns to the source order.
    proxy.sort(-1);
    EXPECT_EQ(column(1), QStringList({"*", "QUELT_SIM_CM3", "QUELT_SIM_CM4", "QUELT_SIM_RV32", "MK66FN2M0XXX18"}));
}

TEST_F(DeviceDataModelTable, TheSelectedDeviceIsHighlightedNotSelected)
{
    model.SetCoreFamilies({14, 19});
    model.SetAllDevices(all);
    // The spy starts after the table is filled, so it counts only what the selection sends.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SelectDevice(2);
    ASSERT_EQ(changed.size(), 1);
    // A single signal spans the whole table, from the filter row to the last cell, rather than
    // just the selected row.
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(count, 5));
    for (int row = 0; row <= count; ++row) {
        for (int column = 0; column < 6; ++column) {
            // Device 2 is row 3, again because of the filter row. Other rows return no colour at
            // all, which leaves the view's own in use.
            const bool selected = row == 3;
            EXPECT_EQ(model.index(row, column).data(Qt::BackgroundRole).isValid(), selected) << row;
            EXPECT_EQ(model.index(row, column).data(Qt::ForegroundRole).isValid(), selected) << row;
        }
    }
    // Without a view the widths count eight pixels a character; column 3 on
    // are 70.
    EXPECT_EQ(model.index(1, 0).data(Qt::SizeHintRole).toSize(), QSize(13 * 8 + 18, 0));
    EXPECT_EQ(model.index(0, 4).data(Qt::SizeHintRole).toSize(), QSize(70, 0));
}

} // namespace
