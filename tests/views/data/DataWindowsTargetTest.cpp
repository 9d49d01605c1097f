// The local data, global data and functions windows on the test firmware
// halted on the simulated Cortex-M3. The locals of each frame of the call
// stack (the selected caller frames included) and the frame parameters are
// those gdb's "info locals" and "info args" give in the same frame of the
// program halted at the same place in QEMU; the globals are the data
// symbols of the symbol table, one row per address; the functions are its
// function symbols with their addresses, sizes and the instructions
// objdump lists in each.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "symbols/CCallStack.h"
#include "symbols/CSymbol.h"
#include "symbols/FrameParameters.h"
#include "target/CoreModule.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/Screenshot.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/views/data/SymbolsWindowSettle.h"
#include "ui/CTreeView.h"
#include "ui/CWindow.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/data/CFunctionsDataModel.h"
#include "views/data/CFunctionsWindow.h"
#include "views/data/CGlobalsWindow.h"
#include "views/data/CLocalsWindow.h"
#include "views/data/CSymbolsDataModel.h"

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QMap>
#include <QRegularExpression>

#include <climits>
#include <memory>

using namespace symbols_test;

namespace {

using M = CSymbolsDataModel;

// One frame as gdb shows it: "name = value" lines of info locals and of
// info args.
struct GdbFrameVariables {
    QMap<QString, QString> locals;
    QMap<QString, QString> args;
};

// gdb's locals and arguments of the first frames at the hits-th arrival at
// the address in QEMU.
QList<GdbFrameVariables> DataWindowsGdbFrames(const QString& gdbPath, const QString& elf, U64 address, int hits,
                                              int frames)
{
    QList<GdbFrameVariables> result;
    qtest_support::QemuGdbServer qemu;
    QString why;
    if (!qemu.Start(elf, why))
        return result;
    QStringList commands{QStringLiteral("set pagination off"), QStringLiteral("set width 0"),
                         QStringLiteral("set print entry-values no"),
                         QStringLiteral("target remote %1").arg(QString::fromStdString(qemu.HostPort())),
                         QStringLiteral("break *0x%1").arg(address, 0, 16)};
    for (int i = 0; i < hits; ++i)
        commands << QStringLiteral("continue");
    for (int i = 0; i < frames; ++i) {
        commands << QStringLiteral("frame %1").arg(i) << QStringLiteral("echo @@locals\\n")
                 << QStringLiteral("info locals") << QStringLiteral("echo @@args\\n") << QStringLiteral("info args")
                 << QStringLiteral("echo @@end\\n");
    }
    static const QRegularExpression pair(QStringLiteral(R"(^(\w+) = (.*)$)"));
    GdbFrameVariables current;
    int part = 0;
    for (const QString& raw : Gdb(gdbPath, elf, commands)) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("@@locals")) {
            current = {};
            part = 1;
        } else if (line == QLatin1String("@@args")) {
            part = 2;
        } else if (line == QLatin1String("@@end")) {
            result.append(current);
            part = 0;
        } else if (const auto m = pair.match(line); m.hasMatch() && part != 0) {
            (part == 1 ? current.locals : current.args).insert(m.captured(1), m.captured(2));
        }
    }
    return result;
}

// The number a value text starts with, in either base; a value gdb calls
// optimized out is one we show empty. A pointer's or a reference's address
// (gdb's "0x…" and "@0x…: value") is the hexadecimal number we show; a
// structure is compared by its name only (its members are rows of their
// own).
bool DataWindowsSameNumber(const QString& ours, const QString& gdb)
{
    if (gdb == QLatin1String("<optimized out>"))
        return ours.isEmpty();
    if (gdb.startsWith(QLatin1Char('{')))
        return true;
    if (gdb.startsWith(QLatin1String("0x")) || gdb.startsWith(QLatin1String("@0x"))) {
        static const QRegularExpression address(QStringLiteral(R"(^@?0x([0-9a-f]+))"));
        QString hex = ours;
        hex.remove(QChar(0x2008)).remove(QLatin1Char(' '));
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            hex.remove(0, 2);
        bool a = false;
        bool b = false;
        const U64 x = hex.toULongLong(&a, 16);
        const U64 y = address.match(gdb).captured(1).toULongLong(&b, 16);
        return a && b && x == y;
    }
    const auto read = [](QString t, bool* ok) {
        static const QRegularExpression number(QStringLiteral(R"(^(-?)(0x[0-9a-fA-F]+|[0-9]+))"));
        t = t.trimmed().remove(QChar(0x2008)).remove(QLatin1Char(' '));
        const auto m = number.match(t);
        if (!m.hasMatch()) {
            *ok = false;
            return U64(0);
        }
        const QString digits = m.captured(2);
        U64 v = digits.startsWith(QLatin1String("0x")) ? digits.mid(2).toULongLong(ok, 16) : digits.toULongLong(ok, 10);
        return m.captured(1).isEmpty() ? v : U64(0) - v;
    };
    bool a = false;
    bool b = false;
    const U64 x = read(ours, &a);
    const U64 y = read(gdb, &b);
    return a && b && (x & 0xFFFFFFFFu) == (y & 0xFFFFFFFFu);
}

class DataWindowsTarget : public HaltedExpressions {
protected:
    void TearDown() override
    {
        testers.clear();
        locals.reset();
        globals.reset();
        functions.reset();
        StopTarget();
        SetSelectedFrameSource({});
        CCallStack::Instance()->Clear();
        Core::FreeDataItems();
        HaltedExpressions::TearDown();
    }

    bool Start(const char* name)
    {
        if (!Open(name))
            return false;
        Core::BuildDataItems();
        SetSelectedFrameSource(CallStackFrameSource());
        if (!StartTarget())
            return false;
        return !HasFailure();
    }

    // Runs to the hits-th arrival at the address and unwinds the stack.
    void HaltAt(U64 address, int hits)
    {
        for (int i = 0; i < hits && !HasFatalFailure(); ++i)
            Halt(address);
        CCallStack* stack = CCallStack::Instance();
        bool done = false;
        const auto connection = QObject::connect(stack, &CCallStack::UnwindComplete, [&] { done = true; });
        stack->UnwindAll();
        EXPECT_TRUE(DrainUntil([&] { return done || !stack->IsPassActive(); }));
        QObject::disconnect(connection);
    }

    void Settle(CSymbolsWindow* window) { SettleSymbolsWindow(window); }

    // The members of the top-level row named as gdb shows them ("{a = 1,
    // b = <optimized out>}", one level): each member row, expanded as a
    // user would, shows gdb's value.
    void ExpectMembers(CSymbolsWindow* window, const QString& name, const QString& gdb)
    {
        const CSymbolsDataModel* model = window->GetSymbolsModel();
        QModelIndex row;
        for (int r = 0; r < model->rowCount() && !row.isValid(); ++r) {
            if (model->index(r, M::COLUMN_NAME).data().toString() == name)
                row = model->index(r, M::COLUMN_NAME);
        }
        ASSERT_TRUE(row.isValid()) << name.toStdString();
        QModelIndex shown = row;
        if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(window->GetView()->model()))
            shown = proxy->mapFromSource(row);
        window->GetView()->expand(shown);
        Settle(window);
        QMap<QString, QString> members;
        for (int r = 0; r < model->rowCount(row); ++r)
            members.insert(model->index(r, M::COLUMN_NAME, row).data().toString(),
                           model->index(r, M::COLUMN_VALUE, row).data().toString());
        static const QRegularExpression member(QStringLiteral(R"((\w+) = ([^,}]+))"));
        int compared = 0;
        for (auto it = member.globalMatch(gdb.mid(gdb.indexOf(QLatin1Char('{')) + 1)); it.hasNext(); ++compared) {
            const auto m = it.next();
            ASSERT_TRUE(members.contains(m.captured(1))) << name.toStdString() << "." << m.captured(1).toStdString();
            EXPECT_TRUE(DataWindowsSameNumber(members.value(m.captured(1)), m.captured(2).trimmed()))
                << name.toStdString() << "." << m.captured(1).toStdString() << ": ours "
                << members.value(m.captured(1)).toStdString() << ", gdb " << m.captured(2).toStdString();
        }
        EXPECT_EQ(compared, members.size()) << name.toStdString();
    }

    // name -> value text of the window's top-level rows.
    static QMap<QString, QString> Rows(CSymbolsWindow* window)
    {
        QMap<QString, QString> rows;
        const CSymbolsDataModel* model = window->GetSymbolsModel();
        for (int r = 0; r < model->rowCount(); ++r)
            rows.insert(model->index(r, M::COLUMN_NAME).data().toString(),
                        model->index(r, M::COLUMN_VALUE).data().toString());
        return rows;
    }

    void MakeLocals()
    {
        locals = std::make_unique<CLocalsWindow>(nullptr);
        locals->resize(700, 400);
        locals->show();
        locals->SetUpdateScope(1);
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            locals->GetSymbolsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

    std::unique_ptr<CLocalsWindow> locals;
    std::unique_ptr<CGlobalsWindow> globals;
    std::unique_ptr<CFunctionsWindow> functions;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

#define DATA_WINDOWS_START_OR_SKIP(elfName)                                                     \
    if (!Start(elfName))                                                                       \
    GTEST_SKIP() << (skipReason.empty() ? std::string("probe library not built") : skipReason)

struct DataWindowsStop {
    const char* elf;
    const char* function;
    int linesBelow; // -1: the first line after the prologue
    int hits;
    int frames; // frames compared, innermost first
    // Values gdb computes with arithmetic on registers (keep = v * 11 in a
    // register's place): compared by name only.
    QStringList computed = {};
    // Rows gdb's "info locals" leaves out: a constant array the compiler
    // folded away (gdb prints it, but lists only locals with a place).
    QStringList shownBeside = {};
};

// At halts in the leaf of the call chain, deep in the recursion, in a
// function called from inlined code, and before and inside a loop's nested
// blocks, each of the first frames selected in turn shows gdb's locals of
// that frame with their values (a block's only while the PC is inside it),
// and its parameters are gdb's arguments; the title names a selected
// caller frame.
TEST_F(DataWindowsTarget, LocalsAndParametersOfEveryFrameMatchGdb)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    const QList<DataWindowsStop> stops{
        {"cm3_frames_O0.elf", "level3", -1, 1, 3},
        {"cm3_frames_O0.elf", "fact", -1, 4, 3},
        {"cm3_frames_O0.elf", "frames_leaf", -1, 1, 3},
        {"cm3_values_O0.elf", "calc::sum_squares", 2, 1, 1},
        {"cm3_values_O0.elf", "calc::sum_squares", 5, 2, 1},
        {"cm3_frames_O2.elf", "frames_inlined", 3, 2, 2, {QStringLiteral("keep")}},
        // Captures of a lambda, values computed from registers and entry
        // values, an argument the call site records beside one nothing
        // records, a function's static at -O2.
        {"cm3_locations_O0.elf", "Counter::Run", 7, 1, 2},
        {"cm3_locations_O2.elf", "tenth", 6, 1, 1},
        {"cm3_locations_O2.elf", "entry", 4, 1, 1},
        {"cm3_locations_O2.elf", "pick", -1, 1, 1, {}, {QStringLiteral("k_local")}},
        // Structures in computed and dropped pieces, a "&&" parameter.
        {"cm3_valueforms_O2.elf", "forms_consume", 6, 1, 1},
        {"cm3_valueforms_O2.elf", "forms_built", 4, 1, 1},
        {"cm3_valueforms_O2.elf", "take_meter", -1, 1, 1},
    };
    for (const DataWindowsStop& s : stops) {
        SCOPED_TRACE(s.function);
        DATA_WINDOWS_START_OR_SKIP(s.elf);
        U64 address = LineAddress(QLatin1String(s.function), s.linesBelow);
        if (address == ~U64(0) && s.linesBelow > 0) {
            // A function that exists only inlined: the line's code in its
            // expansions.
            for (ELF_SYM_HANDLE h : FindSymbolsByName(QLatin1String(s.function), true, false, false, false, true)) {
                CSrcLoc line = GetSymbolDeclLoc(h);
                line.line += U32(s.linesBelow);
                line.column = 0;
                if (line.IsValid() && (address = GetSourceLineAddr(line)) != ~U64(0))
                    break;
            }
        }
        ASSERT_NE(address, ~U64(0));
        HaltAt(address, s.hits);
        MakeLocals();
        const QList<GdbFrameVariables> gdb = DataWindowsGdbFrames(gdbPath, elf, address, s.hits, s.frames);
        ASSERT_EQ(gdb.size(), s.frames) << "QEMU/gdb run failed";
        ASSERT_GE(CCallStack::Instance()->GetFrames().size(), s.frames);
        for (int frame = 0; frame < s.frames; ++frame) {
            SCOPED_TRACE(frame);
            CCallStack::Instance()->SelectFrame(frame);
            locals->OnCallFrameEvaluated(frame, 0, nullptr, nullptr);
            Settle(locals.get());
            QMap<QString, QString> rows = Rows(locals.get());
            for (const QString& name : s.shownBeside)
                EXPECT_EQ(rows.remove(name), 1) << name.toStdString();
            QMap<QString, QString> expected = gdb[frame].locals;
            // Parameters are rows of the window too, as locals of the frame.
            for (auto it = gdb[frame].args.cbegin(); it != gdb[frame].args.cend(); ++it)
                expected.insert(it.key(), it.value());
            EXPECT_EQ(rows.keys(), expected.keys());
            EXPECT_FALSE(expected.isEmpty());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                if (s.computed.contains(it.key()))
                    continue;
                EXPECT_TRUE(DataWindowsSameNumber(rows.value(it.key()), it.value()))
                    << it.key().toStdString() << ": ours " << rows.value(it.key()).toStdString() << ", gdb "
                    << it.value().toStdString();
                const qsizetype open = it.value().indexOf(QLatin1Char('{'));
                if (open >= 0 && it.value().indexOf(QLatin1Char('{'), open + 1) < 0)
                    ExpectMembers(locals.get(), it.key(), it.value());
            }

            QList<CSymbol> parameters;
            const int count = EvaluateFrameParameters(frame, parameters);
            ASSERT_EQ(count, gdb[frame].args.size());
            for (const CSymbol& p : parameters) {
                ASSERT_TRUE(gdb[frame].args.contains(p.GetName())) << p.GetName().toStdString();
                // A pointer (and a reference's address) in hexadecimal, as
                // gdb prints it.
                const bool address = p.GetTypeTag() == DW_TAG_pointer_type || p.GetTypeTag() == DW_TAG_reference_type;
                const int base = address ? DISPLAY_FORMAT_HEX : DISPLAY_FORMAT_DEC;
                EXPECT_TRUE(DataWindowsSameNumber(p.FormatValue(base, false), gdb[frame].args.value(p.GetName())))
                    << p.GetName().toStdString();
            }
            if (frame == 0)
                EXPECT_EQ(locals->windowTitle(), QStringLiteral("Local Data"));
            else
                EXPECT_TRUE(locals->windowTitle().startsWith(QStringLiteral("Local Data @ ")))
                    << locals->windowTitle().toStdString();
            if (frame == 1 && QByteArray(s.function) == "fact")
                qtest_support::saveScreenshot(locals.get(), QStringLiteral("LocalsWindow"), QStringLiteral("fact_caller"));
            if (QByteArray(s.function) == "forms_consume")
                qtest_support::saveScreenshot(locals.get(), QStringLiteral("LocalsWindow"), QStringLiteral("pieces"));
        }
        TearDown();
    }
}

// Auto mode adds the globals the function names after its locals; the
// same frame again rebuilds nothing.
TEST_F(DataWindowsTarget, AutoModeAddsTheGlobalsTheFunctionNames)
{
    DATA_WINDOWS_START_OR_SKIP("cm3_frames_O0.elf");
    HaltAt(LineAddress(QStringLiteral("level2"), -1), 1);
    MakeLocals();
    locals->OnCallFrameEvaluated(0, 0, nullptr, nullptr);
    const QStringList plain = Rows(locals.get()).keys();
    EXPECT_EQ(plain, (QStringList{QStringLiteral("r"), QStringLiteral("v")}));
    locals->actionSymAutoMode->setChecked(true);
    locals->OnActionAutoModeTriggered();
    const CSymbolsDataModel* model = locals->GetSymbolsModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("g_state"));
    Settle(locals.get());
    qtest_support::saveScreenshot(locals.get(), QStringLiteral("LocalsWindow"), QStringLiteral("auto_mode"));
    CSymbol* before = model->RootAt(0);
    locals->OnCallFrameEvaluated(0, 0, nullptr, nullptr);
    EXPECT_EQ(model->RootAt(0), before);
}

// The rows are nm's data symbols and the symbol table's objects (constant
// data linked into the code section reads as code to nm), one per address,
// each at its symbol's address. A variable at address 0 is left out: that is where the linker
// puts the debug information of variables it dropped.
TEST_F(DataWindowsTarget, GlobalsAreTheDataSymbolsOnePerAddress)
{
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    DATA_WINDOWS_START_OR_SKIP("cm3_O0.elf");
    HaltAt(LineAddress(QStringLiteral("fact"), -1), 1);
    globals = std::make_unique<CGlobalsWindow>(nullptr);
    globals->resize(800, 900);
    globals->show();
    globals->Init();
    QMap<U64, QString> objects;
    static const QRegularExpression row(QStringLiteral(R"(^([0-9a-f]+) ([0-9a-f]+) [dDbBrR] (\S+)$)"));
    for (const QString& line :
         qtest_support::runTool(nm, {QStringLiteral("-S"), QStringLiteral("--defined-only"), elf}).split(QLatin1Char('\n'))) {
        const auto m = row.match(line.trimmed());
        const U64 address = m.captured(1).toULongLong(nullptr, 16);
        if (m.hasMatch() && address != 0 && m.captured(2).toULongLong(nullptr, 16) > 0)
            objects.insert(address, m.captured(3));
    }
    static const QRegularExpression object(
        QStringLiteral(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+OBJECT\s+\w+\s+\w+\s+\d+\s+(\S+))"));
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("-sW"), elf}).split(QLatin1Char('\n'))) {
        const auto m = object.match(line);
        const U64 address = m.captured(1).toULongLong(nullptr, 16);
        if (m.hasMatch() && address != 0 && m.captured(2).toULongLong() > 0)
            objects.insert(address, m.captured(3));
    }
    ASSERT_GT(objects.size(), 10);
    const CSymbolsDataModel* model = globals->GetSymbolsModel();
    QMap<U64, QString> shown;
    for (int r = 0; r < model->RootCount(); ++r) {
        const CSymbol* symbol = model->RootAt(r);
        const U64 address = GetSymbolAddress(symbol->GetHandle(), true);
        ASSERT_NE(address, ~U64(0)) << symbol->GetName().toStdString();
        EXPECT_FALSE(shown.contains(address)) << "two rows at " << std::hex << address;
        shown.insert(address, symbol->GetName());
    }
    EXPECT_EQ(shown.keys(), objects.keys());
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        EXPECT_TRUE(objects.value(it.key()).startsWith(it.value())) << it.value().toStdString();
    Settle(globals.get());
    qtest_support::saveScreenshot(globals.get(), QStringLiteral("GlobalsWindow"), QStringLiteral("halted"));
}

// A function of 20,000 locals and a structure of 20,000 members (machine-
// generated code has both): the locals window lists every local in
// declaration order, with the values the function set, and the globals
// window unfolds the structure into every member. Both are built in time
// linear in their number; were it quadratic this would not end within the
// suite's time-out.
TEST_F(DataWindowsTarget, TwentyThousandLocalsAndMembersAreShown)
{
    constexpr int kWide = 20000;
    DATA_WINDOWS_START_OR_SKIP("cm3_wide.elf");
    // The line after the first and the last local were set.
    HaltAt(LineAddress(QStringLiteral("wide_locals"), 5), 1);
    // Without the model tester, whose checks of every row after each change
    // are quadratic themselves; the rows in view are read, as for a user.
    locals = std::make_unique<CLocalsWindow>(nullptr);
    locals->resize(700, 400);
    locals->show();
    locals->OnCallFrameEvaluated(0, 0, nullptr, nullptr);
    Settle(locals.get());
    const CSymbolsDataModel* model = locals->GetSymbolsModel();
    ASSERT_EQ(model->RootCount(), kWide);
    for (int r = 0; r < kWide; ++r)
        ASSERT_EQ(model->RootAt(r)->GetName(), QStringLiteral("wide_local%1").arg(10000 + r)) << r;
    const auto valueOf = [model](int row) { return model->index(row, M::COLUMN_VALUE).data().toString(); };
    EXPECT_TRUE(DataWindowsSameNumber(valueOf(0), QStringLiteral("90"))) << valueOf(0).toStdString();
    locals->GetView()->scrollToBottom();
    Settle(locals.get());
    EXPECT_TRUE(DataWindowsSameNumber(valueOf(kWide - 1), QStringLiteral("165"))) << valueOf(kWide - 1).toStdString();
    qtest_support::saveScreenshot(locals.get(), QStringLiteral("LocalsWindow"), QStringLiteral("wide_locals"));

    globals = std::make_unique<CGlobalsWindow>(nullptr);
    globals->resize(700, 400);
    globals->show();
    globals->Init();
    const CSymbolsDataModel* globalsModel = globals->GetSymbolsModel();
    int record = -1;
    for (int r = 0; r < globalsModel->RootCount() && record < 0; ++r) {
        if (globalsModel->RootAt(r)->GetName() == QLatin1String("g_wide_record"))
            record = r;
    }
    ASSERT_GE(record, 0);
    const QModelIndex recordRow = globalsModel->index(record, 0);
    globals->GetView()->expand(globals->MapFromSource(recordRow));
    Settle(globals.get());
    ASSERT_EQ(globalsModel->rowCount(recordRow), kWide);
    for (int r = 0; r < kWide; ++r)
        ASSERT_EQ(globalsModel->index(r, 0, recordRow).data().toString(), QStringLiteral("m%1").arg(10000 + r)) << r;
    qtest_support::saveScreenshot(globals.get(), QStringLiteral("GlobalsWindow"), QStringLiteral("wide_record"));
}

// Names found in a function's text: whole words only, comments count, and
// names that are not identifiers are matched as written, not as patterns.
TEST(DataWindowsNames, WholeWordsAsWritten)
{
    const QStringList names{QStringLiteral("count"), QStringLiteral("operator[]"),
                            QStringLiteral("(anonymous namespace)::x"), QStringLiteral("a+b"),
                            QStringLiteral("g_flag")};
    const struct {
        const char* text;
        QList<int> found;
    } cases[] = {
        {"counter++; recount = 0;", {}},
        {"count++;", {0}},
        {"/* uses count */", {0}},
        {"v.operator[](1)", {1}},
        {"operatorX[]", {}},
        {"(anonymous namespace)::x = 1;", {2}},
        {"(anonymous namespace)::xy = 1;", {}},
        {"aab", {}},
        {"a+b", {3}},
        {"g_flag_2 = g_flag;", {4}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CGlobalsWindow::FindNamesInText(QLatin1String(c.text), names), c.found) << c.text;
}

// Every function symbol is a row at its address (Thumb bit cleared) with
// its size and the instructions objdump lists in it.
TEST_F(DataWindowsTarget, FunctionsAreTheFunctionSymbols)
{
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    DATA_WINDOWS_START_OR_SKIP("cm3_O2.elf");
    functions = std::make_unique<CFunctionsWindow>(nullptr);
    functions->resize(900, 700);
    functions->show();
    functions->SetSrcLanguage(1);
    functions->Init();
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        functions->GetFunctionsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));

    // Aliases share an address: any of their names will do.
    struct Symbol {
        QStringList names;
        U64 size = 0;
    };
    QMap<U64, Symbol> symbols;
    static const QRegularExpression row(
        QStringLiteral(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+FUNC\s+\w+\s+\w+\s+\d+\s+(\S+))"));
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("-sW"), elf}).split(QLatin1Char('\n'))) {
        if (const auto m = row.match(line); m.hasMatch() && m.captured(2).toULongLong() > 0) {
            Symbol& symbol = symbols[m.captured(1).toULongLong(nullptr, 16) & ~U64(1)];
            symbol.names.append(m.captured(3));
            symbol.size = m.captured(2).toULongLong();
        }
    }
    ASSERT_GT(symbols.size(), 10);
    // Instruction lines of objdump: address, encoding, mnemonic (data
    // words of literal pools left out).
    QList<U64> instructions;
    static const QRegularExpression inst(QStringLiteral(R"(^\s*([0-9a-f]+):\s+[0-9a-f]{4}(?: [0-9a-f]{4})?\s+([a-z]\S*))"));
    for (const QString& line : qtest_support::runTool(objdump, {QStringLiteral("-d"), elf}).split(QLatin1Char('\n'))) {
        if (const auto m = inst.match(line); m.hasMatch())
            instructions.append(m.captured(1).toULongLong(nullptr, 16));
    }
    const CFunctionsDataModel* model = functions->GetFunctionsModel();
    QMap<U64, const FUNCTION_ROW*> rows;
    for (int r = 0; r < model->TopLevelCount(); ++r) {
        const FUNCTION_ROW* f = model->TopLevelRow(r);
        if (f->size != 0)
            rows.insert(f->start, f);
    }
    EXPECT_EQ(rows.keys(), symbols.keys());
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        SCOPED_TRACE(it->names.join(QLatin1Char(' ')).toStdString());
        const FUNCTION_ROW* f = rows.value(it.key());
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(it->names.contains(f->name)) << f->name.toStdString();
        EXPECT_EQ(f->size, it->size);
        if (!f->instances.empty())
            continue;
        const auto count = std::count_if(instructions.cbegin(), instructions.cend(),
                                         [&](U64 a) { return a >= it.key() && a < it.key() + it->size; });
        EXPECT_EQ(qsizetype(CFunctionsDataModel::InstructionCountOf(*f)), count);
        EXPECT_EQ(model->index(int(f->index), CFunctionsDataModel::COLUMN_INSTS).data().toString(),
                  QString::number(count));
    }
    // The always-inline mix of main: its expansions are its rows, each
    // with its call line.
    const FUNCTION_ROW* mix = nullptr;
    for (int r = 0; r < model->TopLevelCount(); ++r) {
        if (model->TopLevelRow(r)->name == QLatin1String("mix"))
            mix = model->TopLevelRow(r);
    }
    ASSERT_NE(mix, nullptr);
    ASSERT_FALSE(mix->instances.empty());
    const QModelIndex mixIndex = model->index(int(mix->index), 0);
    for (const auto& instance : mix->instances) {
        EXPECT_EQ(instance->name, QStringLiteral("main"));
        EXPECT_TRUE(instance->location.IsValid());
        EXPECT_EQ(GetSourceLocAtAddr(instance->start).fileId, instance->location.fileId);
        const QModelIndex child = model->index(int(instance->index), 0, mixIndex);
        EXPECT_EQ(child.data().toString(), QStringLiteral("inlined in:  main"));
    }

    // A breakpoint in an inlined copy marks the copy and its function; a
    // disabled one marks nothing.
    const FUNCTION_ROW* copy = mix->instances.front().get();
    CBreakpointManager* manager = CBreakpointManager::Instance();
    const auto settle = [&](BP_STATES state) {
        return DrainUntil([&] { return !manager->IsUpdating() && manager->GetBreakpoint(copy->start).State == state; });
    };
    manager->SetBreakpoint(copy->start, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(settle(BP_STATE_ON));
    functions->OnDeviceBPStateChanged();
    EXPECT_TRUE(copy->hasBreakpoint);
    EXPECT_TRUE(mix->hasBreakpoint);
    EXPECT_EQ(std::count_if(rows.cbegin(), rows.cend(), [](const FUNCTION_ROW* f) { return f->hasBreakpoint; }), 0);
    manager->SetBreakpoint(copy->start, BP_STATE_DISABLED, BP_TYPE_ANY);
    ASSERT_TRUE(settle(BP_STATE_DISABLED));
    functions->OnDeviceBPStateChanged();
    EXPECT_FALSE(copy->hasBreakpoint);
    EXPECT_FALSE(mix->hasBreakpoint);
    manager->ClearAllBreakpoints();
    EXPECT_TRUE(DrainUntil([&] { return !manager->IsUpdating(); }));
    functions->GetView()->expandAll();
    qtest_support::saveScreenshot(functions.get(), QStringLiteral("FunctionsWindow"), QStringLiteral("cm3_O2"));
}

} // namespace
