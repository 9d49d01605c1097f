// The register tree model without a target: Qt's model contract, loads that
// add or drop files, look-ups, the check column, value texts drawn from the
// memory image, and the register value a write computes.
#include "foundation/MemoryImage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

constexpr char kModelCpuFile[] = R"(<cpu><groups><group><name>Core</name><registers>
    <register><name>R0</name><index>0</index></register>
    <register><name>PSR</name><index>16</index><fields>
      <field><name>N</name><bitOffset>31</bitOffset><bitWidth>1</bitWidth></field>
      <field><name>Z</name><bitOffset>30</bitOffset><bitWidth>1</bitWidth></field></fields></register>
    </registers></group></groups></cpu>)";

constexpr char kModelDeviceFile[] = R"(<device><size>32</size><peripherals>
    <peripheral><name>UART</name><baseAddress>0x40004000</baseAddress><registers>
      <register><name>CTRL</name><addressOffset>8</addressOffset><fields>
        <field><name>TXEN</name><bitOffset>0</bitOffset><bitWidth>1</bitWidth></field>
        <field><name>MODE</name><bitOffset>4</bitOffset><bitWidth>2</bitWidth><enumeratedValues>
          <enumeratedValue><name>FAST</name><value>2</value></enumeratedValue></enumeratedValues></field>
      </fields></register>
      <register><name>DATA</name><readAction>clear</readAction></register>
      <register><name>STATUS</name><addressOffset>0x10</addressOffset><access>read-only</access></register>
    </registers></peripheral>
    <peripheral><name>TIMER</name><baseAddress>0x40000000</baseAddress><registers>
      <register><name>LOAD</name></register></registers></peripheral>
  </peripherals></device>)";

// The hexadecimal digits of a text grouped by the block separator.
QString Digits(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-fx]")));
    return text;
}

class RegistersDataModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpu = Write("core.xml", kModelCpuFile);
        device = Write("board.svd", kModelDeviceFile);
        GetMemoryImageApi().Init(false);
    }
    void TearDown() override { GetMemoryImageApi().FreeAll(); }
    QString Write(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QModelIndex Index(const char* name) { return model.FindItemIndex(QString::fromLatin1(name), true); }

    QTemporaryDir dir;
    QString cpu;
    QString device;
    CRegistersDataModel model{nullptr};
};

TEST_F(RegistersDataModel, ModelContractAndLoads)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The CPU root comes first even when its file is listed last.
    model.LoadRegisterFiles({device, cpu});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "CPU");
    EXPECT_EQ(model.index(1, 0).data().toString(), "Peripherals");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Auto");
    model.selectionMode = true;
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString());
    model.selectionMode = false;

    const QModelIndex ctrl = Index("Peripherals.UART.CTRL");
    ASSERT_TRUE(ctrl.isValid());
    EXPECT_EQ(model.rowCount(ctrl), 2);
    EXPECT_EQ(model.rowCount(ctrl.siblingAtColumn(3)), 0);
    EXPECT_EQ(Digits(ctrl.siblingAtColumn(3).data().toString()), "40004008");
    EXPECT_EQ(ctrl.data(AddressRole).toULongLong(), 0x40004008u);
    EXPECT_EQ(ctrl.data(ItemKindRole).toInt(), int(RIK_REGISTER));
    EXPECT_EQ(ctrl.data(KeyTextRole).toString(), "Peripherals.UART.CTRL");
    EXPECT_FALSE(Index("CPU.Core.R0").data(AddressRole).isValid());
    EXPECT_EQ(model.index(0, 2).data().toString(), "2 Registers");
    EXPECT_EQ(model.GetRegisterNames(16), QStringList{"PSR"});
    EXPECT_FALSE(model.FindItemIndex("CTRL.TXEN", true).isValid()); // fields are not indexed
    EXPECT_FALSE(model.FindItemIndex("UART.CTRL", true).isValid());

    // Loading the same list again reads nothing and indexes nothing twice.
    const qsizetype keys = model.itemsByNameKey.size();
    CRegister* reg = AsRegister(CRegistersDataModel::ItemOf(ctrl));
    reg->autoUpdate = true;
    model.LoadRegisterFiles({device, cpu});
    EXPECT_EQ(model.itemsByNameKey.size(), keys);
    EXPECT_TRUE(AsRegister(CRegistersDataModel::ItemOf(Index("Peripherals.UART.CTRL")))->autoUpdate);
    // Dropping a file reads the rest afresh: the check flags go.
    model.LoadRegisterFiles({device});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(AsRegister(CRegistersDataModel::ItemOf(Index("Peripherals.UART.CTRL")))->autoUpdate);
    EXPECT_FALSE(model.HasCpuRegisterFile(QString()));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.HasPeripheralFile(QString()));
}

// Until done() or the wait limit: the events of this thread run meanwhile.
bool PumpUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(qtest_support::WaitLimitMs(60000));
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Opening a project adds its file (a load), empties the list and fills it
// again with the file and the core's file: each file is read once. A file
// that cannot be read is read once too, however many files are added after
// it, until it changes.
TEST_F(RegistersDataModel, EachFileIsReadOnce)
{
    model.StartLoadRegisterFiles({device});
    model.Clear();
    model.StartLoadRegisterFiles({device});
    model.StartLoadRegisterFiles({device, cpu});
    model.WaitForLoad();
    EXPECT_EQ(CRegisterTree::FileReadCount(device), 1);
    EXPECT_EQ(CRegisterTree::FileReadCount(cpu), 1);
    EXPECT_TRUE(Index("Peripherals.UART.CTRL").isValid());
    EXPECT_TRUE(Index("CPU.Core.R0").isValid());
    EXPECT_EQ(model.rowCount(), 2);

    const QString bad = Write("bad.svd", "<device><peripherals><peripheral><name>BAD</name></regs></device>");
    const QString more = Write("more.svd", "<device><peripherals><peripheral><name>MORE</name></peripheral>"
                                           "</peripherals></device>");
    const QString last = Write("last.svd", "<device><peripherals><peripheral><name>LAST</name></peripheral>"
                                           "</peripherals></device>");
    model.LoadRegisterFiles({device, cpu, bad});
    model.LoadRegisterFiles({device, cpu, bad, more});
    model.Clear();
    model.LoadRegisterFiles({device, cpu, bad, more, last});
    EXPECT_EQ(CRegisterTree::FileReadCount(bad), 1);
    EXPECT_EQ(CRegisterTree::FileReadCount(more), 1);
    EXPECT_EQ(CRegisterTree::FileReadCount(device), 1);
    EXPECT_TRUE(Index("Peripherals.LAST").isValid());
    EXPECT_TRUE(Index("Peripherals.MORE").isValid());
    EXPECT_FALSE(Index("Peripherals.BAD").isValid());
    // Mended, it is read again.
    Write("bad.svd", "<device><peripherals><peripheral><name>BAD</name></peripheral></peripherals></device>");
    model.Clear();
    model.LoadRegisterFiles({device, cpu, bad, more, last});
    EXPECT_EQ(CRegisterTree::FileReadCount(bad), 2);
    EXPECT_TRUE(Index("Peripherals.BAD").isValid());
}

// The files are read on a thread of their own: an event posted before the
// load asks for them runs while they are read, and the tree shows up by
// itself when they are.
TEST_F(RegistersDataModel, EventsRunWhileALargeFileIsRead)
{
    const QString large = Write("large.svd", "<device><size>32</size><peripherals><peripheral><name>P</name>"
                                             "<baseAddress>0x40000000</baseAddress><registers><register>"
                                             "<name>R%s</name><dim>20000</dim><dimIncrement>4</dimIncrement>"
                                             "<addressOffset>0</addressOffset><fields><field><name>F%s</name>"
                                             "<dim>8</dim><dimIncrement>4</dimIncrement><bitOffset>0</bitOffset>"
                                             "<bitWidth>4</bitWidth></field></fields></register></registers>"
                                             "</peripheral></peripherals></device>");
    model.LoadRegisterFiles({cpu});
    bool ran = false;
    bool loadingThen = false;
    int rowsThen = -1;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            ran = true;
            loadingThen = model.IsLoading();
            rowsThen = model.rowCount();
        },
        Qt::QueuedConnection);
    int loaded = 0;
    QObject::connect(&model, &CRegistersDataModel::RegisterFilesLoaded, &model, [&loaded] { ++loaded; });
    model.StartLoadRegisterFiles({cpu, large});
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    EXPECT_TRUE(loadingThen);
    EXPECT_EQ(rowsThen, 1) << "the former tree stays shown while the new one is read";
    ASSERT_TRUE(PumpUntil([&] { return loaded == 1; }));
    EXPECT_FALSE(model.IsLoading());
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(Index("Peripherals.P.R19999").isValid());
    EXPECT_EQ(CRegisterTree::FileReadCount(cpu), 1);

    // A model that goes while it reads stops its thread; the news of the
    // read that comes after finds nothing to change.
    {
        CRegistersDataModel gone(nullptr);
        gone.StartLoadRegisterFiles({large});
        EXPECT_TRUE(gone.IsLoading());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(RegistersDataModel, CheckColumn)
{
    model.LoadRegisterFiles({cpu, device});
    const QModelIndex uart = Index("Peripherals.UART").siblingAtColumn(1);
    const QModelIndex ctrl = Index("Peripherals.UART.CTRL").siblingAtColumn(1);
    const QModelIndex root = model.index(1, 1);
    EXPECT_FALSE(Index("CPU.Core.R0").siblingAtColumn(1).data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(uart.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(model.setData(uart, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(uart.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.index(0, 1, ctrl.siblingAtColumn(0)).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    model.setData(ctrl, int(Qt::Unchecked), Qt::CheckStateRole);
    EXPECT_EQ(uart.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_EQ(root.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    // A field's box changes nothing.
    model.setData(model.index(0, 1, ctrl.siblingAtColumn(0)), int(Qt::Checked), Qt::CheckStateRole);
    EXPECT_EQ(ctrl.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Selection mode: CPU items get boxes, fields none.
    model.selectionMode = true;
    EXPECT_TRUE(Index("CPU.Core.R0").siblingAtColumn(1).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.index(0, 1, ctrl.siblingAtColumn(0)).data(Qt::CheckStateRole).isValid());
}

TEST_F(RegistersDataModel, ValueTextsFromTheMemoryImage)
{
    model.LoadRegisterFiles({cpu, device});
    const U8 ctrlBytes[4] = {0x21, 0x00, 0x00, 0x00}; // TXEN 1, MODE 2
    GetMemoryImageApi().WriteBytes(nullptr, 0x40004008, 4, ctrlBytes, nullptr);
    const QModelIndex ctrl = Index("Peripherals.UART.CTRL");
    EXPECT_EQ(Digits(ctrl.siblingAtColumn(2).data().toString()), "00000021");
    EXPECT_EQ(model.index(0, 2, ctrl).data().toString(), "b'1");
    EXPECT_EQ(model.index(1, 2, ctrl).data().toString(), "FAST(b'10)");
    EXPECT_EQ(ctrl.siblingAtColumn(2).data(ValueRole).toULongLong(), 0x21u);
    EXPECT_FALSE(ctrl.siblingAtColumn(2).data(InactiveRole).toBool());
    // Not read while disconnected: an empty, greyed cell.
    const QModelIndex status = Index("Peripherals.UART.STATUS").siblingAtColumn(2);
    EXPECT_EQ(status.data().toString(), QString());
    EXPECT_TRUE(status.data(InactiveRole).toBool());
    EXPECT_FALSE(status.flags() & Qt::ItemIsEditable);
    // A register with a read action is never shown, even when cached.
    GetMemoryImageApi().WriteBytes(nullptr, 0x40004000, 4, ctrlBytes, nullptr);
    EXPECT_EQ(Index("Peripherals.UART.DATA").siblingAtColumn(2).data().toString(), QString());
    EXPECT_EQ(model.GetRegisterToolTip(CRegistersDataModel::ItemOf(Index("Peripherals.UART.DATA"))),
              QStringLiteral("DATA"));
}

// A view that shows only the rows given: a window scrolled down a group.
class ShownRows : public CRegistersDataModel::View {
public:
    QList<QModelIndex> rows;
    QList<QModelIndex> DisplayedRows(int column) override
    {
        QList<QModelIndex> out;
        for (const QModelIndex& row : std::as_const(rows))
            out << row.siblingAtColumn(column);
        return out;
    }
    U8 DisplayFormat(const QModelIndex&) override { return 0; }
    bool RowAboveVisible(const QModelIndex&) override { return false; }
};

// The core registers' read answers a group whole: every row of the group
// leaves "requested" whichever of its rows are in view, the group's own
// row scrolled out above them or not; a read of another list answers none.
TEST_F(RegistersDataModel, AReadOfTheGroupMakesItsRowsCurrentFromAnyRowInView)
{
    model.LoadRegisterFiles({cpu, device});
    const QModelIndex group = Index("CPU.Core");
    const QModelIndex r0 = Index("CPU.Core.R0");
    const QModelIndex psr = Index("CPU.Core.PSR");
    const QModelIndex ctrl = Index("Peripherals.UART.CTRL");
    ASSERT_TRUE(group.isValid() && r0.isValid() && psr.isValid() && ctrl.isValid());
    const QModelIndex z = model.index(1, 0, psr);
    ASSERT_EQ(z.data().toString(), "Z");
    const QList<QModelIndex> groupRows{group, r0, psr, model.index(0, 0, psr), z};
    ShownRows shown;
    model.SetView(&shown);
    const U32 wholeGroup[] = {0, 16};
    const U32 reversed[] = {16, 0};
    const struct {
        const char* what;
        QList<QModelIndex> inView;
        const U32* numbers;
        U32 count;
        bool current;
    } cases[] = {
        {"the group's row in view", {group}, wholeGroup, 2, true},
        {"a register of the group in view, the group's row above it", {psr}, wholeGroup, 2, true},
        {"only a field in view", {z}, wholeGroup, 2, true},
        {"the group's row and its registers in view", {group, r0, psr, z}, wholeGroup, 2, true},
        {"one register read", {group, r0}, wholeGroup, 1, false},
        {"the group's registers in another order", {psr}, reversed, 2, false},
        {"only a peripheral in view", {ctrl}, wholeGroup, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QModelIndex& row : {Index("CPU"), group, psr})
            model.setData(row, 1, ExpandedRole);
        for (const QModelIndex& row : groupRows)
            model.setData(row, ITEM_DATA_REQUESTED, UpdateStateRole);
        shown.rows = c.inView;
        model.OnRegisterValuesArrived(c.count, c.numbers);
        for (const QModelIndex& row : groupRows) {
            EXPECT_EQ(row.siblingAtColumn(CRegistersDataModel::COL_VALUE).data(UpdateStateRole).toInt(),
                      c.current ? ITEM_DATA_CURRENT : ITEM_DATA_REQUESTED)
                << row.data().toString().toStdString();
        }
    }
    model.SetView(nullptr);
}

TEST_F(RegistersDataModel, WriteValuesUnderEachRule)
{
    constexpr U64 kAll = U64_ALL_ONES;
    const struct {
        U32 rule;
        U64 value, mask;
        U32 shift;
        U64 current, written;
    } cases[] = {
        // Whole-register edits.
        {MWV_MODIFY, 0x12, kAll, 0, 0xFF, 0x12},
        {MWV_ONE_TO_CLEAR, 0x01, kAll, 0, 0x0F, 0x0E}, // the bits to clear set
        {MWV_ONE_TO_SET, 0x10, kAll, 0, 0x01, 0x11},
        {MWV_ONE_TO_TOGGLE, 0x03, kAll, 0, 0x01, 0x02},
        {MWV_CLEAR, 0, 0xF0, 0, 0xFF, 0x0F},
        {MWV_SET, 0, 0xF0, 0, 0x0F, 0xFF},
        // Field edits: only the field's bits act, the others have no effect.
        {MWV_MODIFY, 0x2, 0x30, 4, 0xC5, 0xE5},
        {MWV_ONE_TO_CLEAR, 0x0, 0x30, 4, 0x3F, 0x30},
        {MWV_ONE_TO_TOGGLE, 0x1, 0x30, 4, 0x2F, 0x30},
        {MWV_ZERO_TO_CLEAR, 0x1, 0x30, 4, 0x3F, ~U64(0x20)},
        {MWV_ZERO_TO_TOGGLE, 0x1, 0x30, 4, 0x30, ~U64(0x20)},
        // No shift of 64 or more.
        {MWV_MODIFY, 1, 0, 64, 0x5, 0x5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRegistersDataModel::ComputeWriteValue(c.value, c.mask, c.shift, c.current, c.rule), c.written)
            << "rule " << c.rule << " value " << c.value << " mask " << c.mask;
    }

    model.LoadRegisterFiles({cpu, device});
    // The value the register has, or one the constraint refuses, is not written.
    const CRegItem* load = CRegistersDataModel::ItemOf(Index("Peripherals.TIMER.LOAD"));
    EXPECT_FALSE(model.CheckWriteConstraint(load, 5, 5));
    EXPECT_FALSE(model.CheckWriteConstraint(load, 0x100000000ull, 0));
    EXPECT_TRUE(model.CheckWriteConstraint(load, 7, 5));
}

} // namespace
