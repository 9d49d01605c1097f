// The register tree model at a halt on QEMU's mps2-an385 board: the core
// registers it shows equal gdb's "info registers", the peripheral registers
// of our board SVD equal gdb's x/wx at their addresses, and a UART control
// field written through the model changes only that field.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/MessageLog.h"
#include "foundation/ConsoleHooks.h"
#include "tests/session/QemuSessionWorld.h"
#include "tests/support/QemuGdbServer.h"
#include "target/TraxoApi.h"
#include "views/memory/registers/CRegistersDataModel.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstring>
#include <map>

namespace {

constexpr int kRegistersQemuLimitMs = qtest_support::WaitLimitMs(60000);

QStringList& RegistersQemuConsole()
{
    static QStringList lines;
    return lines;
}

class QemuRegisters : public session_test::QemuSessionWorld {
protected:
    bool StartAtMain()
    {
        if (!OpenQemuProject())
            return false;
        if (ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Start"))) != 0)
            return false;
        return QTest::qWaitFor(
            [&] { return device->IsTargetHaltedCopy() && device->IsSessionReady() && texts.contains("CPU halted"); },
            kRegistersQemuLimitMs);
    }

    U32 Word(U64 address)
    {
        U8 bytes[4] = {};
        EXPECT_EQ(device->ReadMemDirect(address, nullptr, 4, 0, 4, device->GetDefaultMemAccessFlags(), bytes, nullptr),
                  4);
        U32 v = 0;
        std::memcpy(&v, bytes, 4);
        return v;
    }

    // Requests every register of the list until each has a value and no
    // read is pending (a pending value shows what the cache held before),
    // asking again for those still missing as the register window's update
    // cycle does (a halt's cache invalidation drops the requests under way).
    bool ReadAll(CRegistersDataModel& model, const QList<CRegItem*>& registers)
    {
        for (CRegItem* reg : registers)
            model.RequestItemValue(model.FindItemIndexBelow(QModelIndex(), reg, 0));
        return QTest::qWaitFor(
            [&] {
                if (CDeviceDataManager::Instance()->PendingRequestCount() > 0)
                    return false;
                bool all = true;
                for (CRegItem* reg : registers) {
                    if (model.GetCachedRegisterValue(AsRegister(reg), nullptr))
                        continue;
                    all = false;
                    model.RequestItemValue(model.FindItemIndexBelow(QModelIndex(), reg, 0));
                }
                return all;
            },
            kRegistersQemuLimitMs);
    }

    // Flips one bit field of a register through the model's Value cell; the
    // register's value before, and after from the target (readBack) or from
    // the echo of the write command, may differ in that field only. An
    // empty text when so.
    QString WriteField(CRegistersDataModel& model, const char* path, const char* name, int bit, bool readBack)
    {
        const QModelIndex reg = model.FindItemIndex(QString::fromLatin1(path), true);
        if (!reg.isValid())
            return QStringLiteral("no register");
        U64 address = 0;
        GetItemAddress(CRegistersDataModel::ItemOf(reg), &address);
        model.InvalidateItem(reg);
        if (!ReadAll(model, {CRegistersDataModel::ItemOf(reg)}))
            return QStringLiteral("not read");
        U64 before = 0;
        model.GetCachedRegisterValue(AsRegister(CRegistersDataModel::ItemOf(reg)), &before);
        QModelIndex field;
        for (int row = 0; row < model.rowCount(reg); ++row) {
            if (model.index(row, 0, reg).data().toString() == QLatin1String(name))
                field = model.index(row, CRegistersDataModel::COL_VALUE, reg);
        }
        if (!field.isValid())
            return QStringLiteral("no field");
        const U32 flipped = (before >> bit) & 1 ? 0 : 1;
        const U32 expected = (U32(before) & ~(1u << bit)) | (flipped << bit);
        RegistersQemuConsole().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { RegistersQemuConsole() << text; });
        model.setData(field, QString::number(flipped), Qt::EditRole);
        SetConsoleLineReceiver(nullptr);
        const QString echo = QStringLiteral("Target.WriteU32 (0x%1, 0x%2);").arg(address, 0, 16).arg(expected, 0, 16);
        if (!RegistersQemuConsole().join('\n').contains(echo, Qt::CaseInsensitive))
            return QStringLiteral("no echo ") + echo + QStringLiteral(" in ") + RegistersQemuConsole().join('\n');
        if (readBack && !QTest::qWaitFor([&] { return Word(address) == expected; }, kRegistersQemuLimitMs))
            return QStringLiteral("read back 0x%1, expected 0x%2").arg(Word(address), 0, 16).arg(expected, 0, 16);
        return {};
    }
};

// "name 0xvalue ..." lines of info registers, and "0xaddress:\t0xvalue" of x/wx.
std::map<QString, U64> ParseGdbRegisters(const QString& output)
{
    std::map<QString, U64> values;
    static const QRegularExpression line(QStringLiteral("^(\\w+)\\s+0x([0-9a-f]+)\\s"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        values[m.captured(1).toLower()] = m.captured(2).toULongLong(nullptr, 16);
    }
    return values;
}

std::map<U64, U64> ParseGdbWords(const QString& output)
{
    std::map<U64, U64> words;
    static const QRegularExpression line(QStringLiteral("^0x([0-9a-f]+):\\s+0x([0-9a-f]+)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        words[m.captured(1).toULongLong(nullptr, 16)] = m.captured(2).toULongLong(nullptr, 16);
    }
    return words;
}

} // namespace

TEST_F(QemuRegisters, ModelValuesAgreeWithGdbAndAFieldWriteKeepsTheOtherBits)
{
    ASSERT_TRUE(StartAtMain());
    CRegistersDataModel model(nullptr);
    const QString config = qtest_support::binDir() + QStringLiteral("/Config/");
    // A UART of the board again, derived onto RAM by a file of the test.
    const QString ram = dir.filePath(QStringLiteral("ram.svd"));
    QFile ramFile(ram);
    ASSERT_TRUE(ramFile.open(QIODevice::WriteOnly));
    ramFile.write("<device><peripherals><peripheral derivedFrom=\"UART0\"><name>RAMUART</name>"
                  "<baseAddress>0x20008000</baseAddress></peripheral></peripherals></device>");
    ramFile.close();
    model.LoadRegisterFiles({config + QStringLiteral("CPU/ARMv7-M.xml"), config + QStringLiteral("SVD/MPS2_AN385.svd"),
                             ram});
    ASSERT_TRUE(model.HasCpuRegisterFile(QString()));
    ASSERT_TRUE(model.HasPeripheralFile(QString()));

    // Every register: the core ones group by group, the peripherals' one by
    // one; those with a read side effect are never read.
    QList<CRegItem*> core;
    QList<CRegItem*> mapped;
    model.ForEachItem([&](CRegItem* item) {
        const CRegister* reg = AsRegister(item);
        if (!reg || reg->readAction != RA_NONE || reg->parent->name == QLatin1String("RAMUART"))
            return;
        (IsMemoryMappedRegister(reg) ? mapped : core) << item;
    });
    ASSERT_GE(core.size(), 23);
    ASSERT_GT(mapped.size(), 100);
    const QList<CRegItem*> coreGroup = model.CollectRegisters(model.FindItem(QStringLiteral("CPU.Core Registers"), true), false);
    ASSERT_EQ(coreGroup.size(), 17);
    ASSERT_TRUE(ReadAll(model, coreGroup));
    ASSERT_TRUE(ReadAll(model, mapped));
    std::map<QString, U64> ours;
    for (CRegItem* reg : coreGroup) {
        U64 value = 0;
        model.GetCachedRegisterValue(AsRegister(reg), &value);
        ours[reg->name.toLower()] = value;
    }
    std::map<U64, U64> ourWords;
    for (CRegItem* reg : std::as_const(mapped)) {
        U64 address = 0;
        U64 value = 0;
        ASSERT_TRUE(GetItemAddress(reg, &address));
        ASSERT_TRUE(model.GetCachedRegisterValue(AsRegister(reg), &value)) << GetItemPath(reg).toStdString();
        ourWords[address] = value;
    }

    // A field written through the model: only its bits change. QEMU's GDB
    // server drops debug writes to device registers, so the UART's own CTRL
    // shows the value written in the command's echo, and the same
    // peripheral derived onto RAM shows it read back.
    EXPECT_EQ(WriteField(model, "Peripherals.UART.UART0.CTRL", "RXINTEN", 3, false), QString());
    const U32 pattern = 0xA5A5A5A0u;
    ASSERT_EQ(ExecuteCommand(CRegistersDataModel::kCommandWriteU32, QStringLiteral("0x20008008"),
                             QStringLiteral("0x%1").arg(pattern, 0, 16)),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Word(0x20008008) == pattern; }, kRegistersQemuLimitMs));
    EXPECT_EQ(WriteField(model, "Peripherals.UART.RAMUART.CTRL", "RXINTEN", 3, true), QString());
    EXPECT_EQ(WriteField(model, "Peripherals.UART.RAMUART.CTRL", "HSTM", 6, true), QString());

    ASSERT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Stop"))), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRegistersQemuLimitMs));

    const QString gdb = qtest_support::toolPath(QStringLiteral("gdb-multiarch"));
    const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
    if (gdb.isEmpty() || timeout.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    QStringList args = {QStringLiteral("120"), gdb, QStringLiteral("-batch"), QStringLiteral("-nx"),
                        QStringLiteral("-ex"), QStringLiteral("set confirm off"), QStringLiteral("-ex"),
                        QStringLiteral("file ") + elf, QStringLiteral("-ex"),
                        QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                        QStringLiteral("-ex"), QStringLiteral("info registers")};
    for (const auto& [a, v] : ourWords)
        args << QStringLiteral("-ex") << QStringLiteral("x/wx 0x%1").arg(a, 0, 16);
    const QString output = qtest_support::runTool(timeout, args);
    const std::map<QString, U64> gdbRegisters = ParseGdbRegisters(output);
    const std::map<U64, U64> gdbWords = ParseGdbWords(output);
    for (const auto& [name, value] : ours) {
        const auto it = gdbRegisters.find(name);
        ASSERT_NE(it, gdbRegisters.end()) << name.toStdString() << "\n" << output.toStdString();
        EXPECT_EQ(value, it->second) << name.toStdString();
    }
    ASSERT_EQ(gdbWords.size(), ourWords.size()) << output.toStdString();
    for (const auto& [a, v] : ourWords)
        EXPECT_EQ(v, gdbWords.at(a)) << std::hex << "0x" << a;
}
