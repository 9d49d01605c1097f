// Edits typed into the local and watched data windows of the held-constants
// program halted on the simulated Cortex-M3 and Cortex-M4F, read back from
// the target whole (the register, the word) and compared with what gdb's
// "set var" leaves there in QEMU at the same place: members of a union held
// in one register keep the register's other bytes, bit-fields take the
// texts any integer takes and refuse a value beyond their bits, and an
// enumeration takes its enumerators' names.
#include "symbols/CCallStack.h"
#include "symbols/CSymbol.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/DeviceJobRing.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/views/data/SymbolsWindowSettle.h"
#include "ui/CTreeView.h"
#include "views/data/CLocalsWindow.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CWatchWindow.h"

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QRegularExpression>

#include <climits>
#include <memory>

using namespace symbols_test;

namespace {

using M = CSymbolsDataModel;

// One edit: the row (a path of names from a top-level row), the text
// typed, and the expression gdb sets to the same value; no expression for
// a text that must be refused, which leaves the target as it was.
struct HeldEdit {
    QStringList row;
    const char* typed;
    const char* gdbExpression;
};

class HeldEdits : public HaltedExpressions, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        locals.reset();
        watch.reset();
        StopTarget();
        SetSelectedFrameSource({});
        CCallStack::Instance()->Clear();
        Core::FreeDataItems();
        HaltedExpressions::TearDown();
    }

    bool Start()
    {
        const bool fpu = QString::fromLatin1(GetParam()).startsWith(QLatin1String("cm4f_"));
        if (!Open(GetParam(), fpu ? core_test::kCortexM4 : core_test::kCortexM3))
            return false;
        Core::BuildDataItems();
        SetSelectedFrameSource(CallStackFrameSource());
        return StartTarget(fpu ? "QUELT_SIM_CM4" : "QUELT_SIM_CM3") && !HasFailure();
    }

    bool HaltAndUnwind(U64 address)
    {
        m_halt = address;
        Halt(address);
        return UnwindCallStack();
    }

    // The value cell of the row the path names, its parents expanded as a
    // user expands them.
    static QModelIndex ValueCell(CSymbolsWindow* window, const QStringList& path)
    {
        const CSymbolsDataModel* model = window->GetSymbolsModel();
        QModelIndex parent;
        QModelIndex found;
        for (qsizetype level = 0; level < path.size(); ++level) {
            found = {};
            QStringList names;
            for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r) {
                const QModelIndex name = model->index(r, M::COLUMN_NAME, parent);
                names << name.data().toString();
                if (name.data().toString() == path[level])
                    found = name;
            }
            EXPECT_TRUE(found.isValid()) << path.join(QLatin1Char('/')).toStdString() << " among "
                                         << names.join(QLatin1Char(' ')).toStdString();
            if (!found.isValid())
                return {};
            if (level + 1 < path.size()) {
                QModelIndex shown = found;
                if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(window->GetView()->model()))
                    shown = proxy->mapFromSource(found);
                window->GetView()->expand(shown);
                SettleSymbolsWindow(window);
            }
            parent = found;
        }
        return found.sibling(found.row(), M::COLUMN_VALUE);
    }

    // Types the text into the row's value cell and lets the write reach the
    // target; true when the window took it.
    bool Type(CSymbolsWindow* window, const QStringList& path, const QString& text)
    {
        SettleSymbolsWindow(window);
        const QModelIndex cell = ValueCell(window, path);
        if (!cell.isValid())
            return false;
        const bool taken = window->GetSymbolsModel()->setData(cell, text, Qt::EditRole);
        EXPECT_EQ(WaitForPostedJobs(device, false, qtest_support::WaitLimitMs(60000)), 0);
        DrainDeviceEvents(INT_MAX);
        window->GetSymbolsModel()->ClearValueCache();
        CDeviceDataManager::Instance()->InvalidateCaches();
        return taken;
    }

    // The register's value as the target has it now.
    U64 TargetRegister(U32 index)
    {
        U64 value = 0;
        U8 state = 0xFF;
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        EXPECT_EQ(device->ReadRegs(1, &index, &value, &state), 0);
        EXPECT_EQ(state, 0);
        return value;
    }

    // The item of size bytes at the address as the target has it now.
    U64 TargetItem(U64 address, U32 size)
    {
        U64 value = 0;
        CDeviceDataManager::Instance()->InvalidateCaches();
        EXPECT_EQ(CDeviceDataManager::Instance()->ReadMemItem(address, size, 0, &value), 0);
        return value;
    }

    // gdb's answers to the "print/x" of the readBack expression after each
    // of the edits gdb makes, in QEMU halted where the target is.
    QList<U64> GdbAfterEach(const QString& gdbPath, const QList<HeldEdit>& edits, const QString& readBack)
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        const QString board = elf.contains(QLatin1String("cm4f_")) ? QStringLiteral("mps2-an386")
                                                                    : QStringLiteral("mps2-an385");
        EXPECT_TRUE(qemu.Start(elf, why, {}, board)) << why.toStdString();
        QStringList commands{QStringLiteral("set pagination off"),
                             QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                             QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue"),
                             QStringLiteral("print/x ") + readBack};
        for (const HeldEdit& e : edits) {
            if (e.gdbExpression)
                commands << QStringLiteral("set var %1 = %2").arg(QLatin1String(e.gdbExpression), QLatin1String(e.typed));
            commands << QStringLiteral("print/x ") + readBack;
        }
        commands << QStringLiteral("kill");
        QList<U64> values;
        static const QRegularExpression answer(QStringLiteral(R"(^\$\d+ = (0x[0-9a-f]+))"));
        for (const QString& line : Gdb(gdbPath, elf, commands)) {
            if (const auto m = answer.match(line.trimmed()); m.hasMatch())
                values << m.captured(1).toULongLong(nullptr, 16);
        }
        return values;
    }

    // Each edit typed in turn: the whole register or word read back equals
    // gdb's after its own edit; a refused text leaves it as it was.
    void ExpectEditsAsGdb(const QString& gdbPath, CSymbolsWindow* window, const QList<HeldEdit>& edits,
                          const QString& readBack, const std::function<U64()>& targetValue)
    {
        const QList<U64> gdb = GdbAfterEach(gdbPath, edits, readBack);
        ASSERT_EQ(gdb.size(), edits.size() + 1) << "QEMU/gdb run failed";
        EXPECT_EQ(targetValue(), gdb[0]) << "before the edits";
        for (qsizetype i = 0; i < edits.size(); ++i) {
            const HeldEdit& e = edits[i];
            SCOPED_TRACE(e.row.join(QLatin1Char('/')).toStdString() + " <- " + e.typed);
            EXPECT_EQ(Type(window, e.row, QLatin1String(e.typed)), e.gdbExpression != nullptr);
            EXPECT_EQ(targetValue(), gdb[i + 1]) << std::hex << "gdb 0x" << gdb[i + 1];
        }
    }

    std::unique_ptr<CLocalsWindow> locals;
    std::unique_ptr<CWatchWindow> watch;
};

#define HELD_EDITS_START_OR_SKIP()                                                    \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                            \
        GTEST_SKIP() << "qemu-system-arm not installed";                              \
    if (!Start())                                                                     \
    GTEST_SKIP() << (skipReason.empty() ? std::string("probe library not built") : skipReason)

// The union returned in r0, where its location says so: each member and
// element typed into the local data window changes its own bytes of r0,
// at offset 0 as above it, as gdb's "set var" does.
TEST_P(HeldEdits, UnionMembersInARegisterKeepItsOtherBytes)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    HELD_EDITS_START_OR_SKIP();
    U64 halt = ~U64(0);
    static const QRegularExpression range(QStringLiteral(R"(^\s+([0-9a-f]{8}) [0-9a-f]{8} \(DW_OP_reg0 \(r0\); DW_OP_GNU_uninit\)$)"));
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=loc"), elf}).split('\n')) {
        if (const auto m = range.match(line); m.hasMatch())
            halt = m.captured(1).toULongLong(nullptr, 16);
    }
    ASSERT_NE(halt, ~U64(0)) << "no union in r0";
    ASSERT_TRUE(HaltAndUnwind(halt));
    locals = std::make_unique<CLocalsWindow>(nullptr);
    locals->resize(700, 400);
    locals->show();
    locals->SetUpdateScope(1);
    locals->OnCallFrameEvaluated(0, 0, nullptr, nullptr);
    SettleSymbolsWindow(locals.get());
    const QList<HeldEdit> edits{
        {{"o", "h", "[0]"}, "-3", "o.h[0]"},
        {{"o", "h", "[1]"}, "0x1234", "o.h[1]"},
        {{"o", "b", "[3]"}, "0x7f", "o.b[3]"},
        {{"o", "b", "[1]"}, "200", "o.b[1]"},
        {{"o", "b", "[0]"}, "5", "o.b[0]"},
        {{"o", "u"}, "0x600000c0", "o.u"},
    };
    ExpectEditsAsGdb(gdbPath, locals.get(), edits, QStringLiteral("$r0"), [&] { return TargetRegister(0); });
}

// Bit-fields of a word in memory and an enumeration, typed into the watch
// window: the word read back whole after each edit; texts with a unit
// letter and numbers beyond a field's bits are refused, as the same texts
// are for other integers; enumerator names are the enumeration's values.
TEST_P(HeldEdits, BitFieldsAndEnumeratorsAsGdbWritesThem)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    HELD_EDITS_START_OR_SKIP();
    ASSERT_TRUE(HaltAndUnwind(LineAddress(QStringLiteral("hc_flags"), 0)));
    watch = std::make_unique<CWatchWindow>(nullptr);
    watch->resize(700, 400);
    watch->show();
    for (const char* row : {"g_hc_flags.mode", "g_hc_flags.level", "g_hc_flags.delta", "g_hc_flags.on",
                            "g_hc_flags.rest", "g_hc_mode"})
        watch->AddItem(QLatin1String(row));
    SettleSymbolsWindow(watch.get());
    const U64 flags = Eval(QStringLiteral("&g_hc_flags")).GetUnsignedValue(nullptr, false);
    const QList<HeldEdit> fields{
        {{"g_hc_flags.level"}, "0x12G", nullptr},
        {{"g_hc_flags.level"}, "5k", nullptr},
        {{"g_hc_flags.level"}, "300", nullptr},
        {{"g_hc_flags.level"}, "255", "g_hc_flags.level"},
        {{"g_hc_flags.level"}, "-1", nullptr},
        {{"g_hc_flags.mode"}, "9", nullptr},
        {{"g_hc_flags.mode"}, "8", nullptr},
        {{"g_hc_flags.mode"}, "7", "g_hc_flags.mode"},
        {{"g_hc_flags.mode"}, "0", "g_hc_flags.mode"},
        {{"g_hc_flags.delta"}, "-16", "g_hc_flags.delta"},
        {{"g_hc_flags.delta"}, "15", "g_hc_flags.delta"},
        {{"g_hc_flags.delta"}, "16", nullptr},
        {{"g_hc_flags.delta"}, "-17", nullptr},
        {{"g_hc_flags.on"}, "2", nullptr},
        {{"g_hc_flags.on"}, "0", "g_hc_flags.on"},
        {{"g_hc_flags.rest"}, "0x7fff", "g_hc_flags.rest"},
        {{"g_hc_flags.rest"}, "0x8000", nullptr},
    };
    ExpectEditsAsGdb(gdbPath, watch.get(), fields, QStringLiteral("*(unsigned int*)&g_hc_flags"),
                     [&] { return TargetItem(flags, 4); });
    const U64 mode = Eval(QStringLiteral("&g_hc_mode")).GetUnsignedValue(nullptr, false);
    const U32 modeSize = U32(Eval(QStringLiteral("g_hc_mode")).GetByteSize());
    const QList<HeldEdit> names{
        {{"g_hc_mode"}, "MODE_STOP", "g_hc_mode"},
        {{"g_hc_mode"}, "MODE_FAULT", "g_hc_mode"},
        {{"g_hc_mode"}, "MODE_NONE", nullptr},
        {{"g_hc_mode"}, "MODE_IDLE", "g_hc_mode"},
    };
    ExpectEditsAsGdb(gdbPath, watch.get(), names, QStringLiteral("g_hc_mode"),
                     [&] { return TargetItem(mode, modeSize); });
}

INSTANTIATE_TEST_SUITE_P(Firmware, HeldEdits,
                         ::testing::Values("cm3_heldconsts_Og.elf", "cm3_heldconsts_O2.elf", "cm3_heldconsts_Os.elf",
                                           "cm4f_heldconsts_Og.elf", "cm4f_heldconsts_O2.elf", "cm4f_heldconsts_Os.elf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
