// The register window of the main window's default layout in a debug
// session on the simulated Cortex-M3 with the test firmware: the CPU
// registers it shows at the first halt and after a step equal the simulated
// CPU's, the board's SVD file added by command brings its peripherals, the
// register commands resolve names through it, its filter and refresh rate
// come back from the project's user file, and "Auto" registers are polled
// while the target runs only while a rate is chosen. A selected caller frame
// names the title and gives the registers shown.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "tests/support/CommandLayerOverrides.h"
#include "session/ProjectHintServices.h"
#include "symbols/CCallFrame.h"
#include "symbols/CCallStack.h"
#include "tests/support/SymbolLayerOverrides.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/ManyPeripheralsSvd.h"
#include "tests/support/Screenshot.h"
#include "target/CDeviceDataManager.h"
#include "target/TraxoApi.h"
#include "ui/CComboBox.h"
#include "ui/CDockWindow.h"
#include "ui/CTreeView.h"
#include "ui/ItemDataRoles.h"
#include "views/memory/registers/CRegisterProxyModel.h"
#include "views/memory/registers/CRegisterSelectionDialog.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"
#include "views/timeline/CSnapshotDialog.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QFile>
#include <QSignalSpy>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

constexpr int kRegisterSessionLimitMs = qtest_support::WaitLimitMs(60000);

class RegisterWindowSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_O0.elf"), &elf);
            !missing.empty())
            GTEST_SKIP() << missing;
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        // What the program installs for the register windows.
        SetProjectServices(session_test::ProgramProjectAnswers(*device));
        SetExpressionRegisterLocationSource(&FirstRegisterWindowLocation);
        QObject::connect(session, &CSessionHandlers::StatusTextShown, [this](const QString& t) { texts.append(t); });
        window = qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0));
        ASSERT_NE(window, nullptr) << "the main window's first register window";
        model = window->GetRegisterModel();
    }

    void TearDown() override
    {
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kRegisterSessionLimitMs)) << "the session did not end";
        SetExpressionRegisterLocationSource(nullptr);
        SetProjectServices({});
        if (session)
            session_test::TearDownSessionWorld(device, session);
    }

    static int Command(const char* name) { return FindCommandIdByName(QString::fromLatin1(name)); }
    I64 Run(const char* name, const QStringList& arguments)
    {
        const int id = Command(name);
        ExecuteCommandWithList(id, arguments);
        return GetCommandResult(id);
    }

    QString UserFileText() const
    {
        QFile file(CProject::MakeUserFilePath(project));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(no user file)");
    }

    bool OpenProject()
    {
        if (!session_test::ShowMainWindow(main))
            return false;
        main->ActivateDebugWindow(window, false);
        project = dir.filePath(QStringLiteral("regs.tqproj"));
        if (!session_test::WriteSimulatedProject(project, elf))
            return false;
        session->OpenProjectAsync(project);
        return QTest::qWaitFor(
            [&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded() && model->HasGroup(QString()); },
            kRegisterSessionLimitMs);
    }

    bool StartAtMain()
    {
        main->show();
        main->ActivateDebugWindow(window, false);
        if (ExecuteCommand(Command("Debug.Start")) != 0)
            return false;
        return QTest::qWaitFor(
            [&] { return device->IsSessionReady() && device->IsTargetHaltedCopy() && texts.contains("CPU halted"); },
            kRegisterSessionLimitMs);
    }

    bool Halted() { return device->IsTargetHaltedCopy() && !device->IsSourceStepActive(); }

    // The registers of the CPU's first group whose shown value differs from
    // the simulated CPU's, as "name shown/actual"; empty when all agree.
    QStringList CoreRegistersThatDiffer()
    {
        QStringList differ;
        const QModelIndex group = model->index(0, 0, model->index(0, 0));
        for (int row = 0; row < model->rowCount(group); ++row) {
            const QModelIndex name = model->index(row, 0, group);
            const CRegister* reg = AsRegister(CRegistersDataModel::ItemOf(name));
            if (!reg || reg->index < 0)
                continue;
            U64 actual = 0;
            const QVariant shown = name.siblingAtColumn(CRegistersDataModel::COL_VALUE).data(ValueRole);
            if (device->ReadReg(U32(reg->index), &actual) != 0 || !shown.isValid()
                || shown.toULongLong() != actual)
                differ << reg->name + QLatin1Char(' ') + shown.toString() + QLatin1Char('/') + QString::number(actual);
        }
        return differ;
    }

    // A peripheral of our own over the firmware's loop counter in RAM.
    QString WriteCounterSvd()
    {
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        U64 address = 0;
        for (const QString& line : qtest_support::runTool(nm, {elf}).split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() == 3 && parts[2] == QLatin1String("g_counter"))
                address = parts[0].toULongLong(nullptr, 16);
        }
        if (address == 0)
            return {};
        const QString path = dir.filePath(QStringLiteral("counter.svd"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        QTextStream(&file) << "<device><size>32</size><peripherals><peripheral><name>FW</name><baseAddress>0x"
                           << QString::number(address, 16)
                           << "</baseAddress><registers><register><name>COUNTER</name></register></registers>"
                              "</peripheral></peripherals></device>";
        return path;
    }

    // A project of the simulated board whose register file describes
    // 65,536 registers (one per peripheral), the register window shown: its
    // open starts reading the file. The file's path.
    QString OpenManyRegistersProject(const QString& userFileLines)
    {
        if (!session_test::ShowMainWindow(main))
            return {};
        main->ActivateDebugWindow(window, false);
        const QString svd = dir.filePath(QStringLiteral("many.svd"));
        project = dir.filePath(QStringLiteral("many.tqproj"));
        if (!qtest_support::WriteManyPeripheralsSvd(svd, kManyRegisters)
            || !session_test::WriteSimulatedProject(project, elf,
                                                    QStringLiteral("  Project.AddSvdFile (\"%1\");\r\n").arg(svd)))
            return {};
        QFile user(CProject::MakeUserFilePath(project));
        if (!userFileLines.isEmpty() && (!user.open(QIODevice::WriteOnly) || user.write(userFileLines.toUtf8()) < 0))
            return {};
        user.close();
        session->OpenProjectAsync(project);
        return svd;
    }
    static constexpr int kManyRegisters = 65536;

    QTemporaryDir dir;
    QString elf;
    QString project;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    CRegisterWindow* window = nullptr;
    CRegistersDataModel* model = nullptr;
    QStringList texts;
};

} // namespace

TEST_F(RegisterWindowSession, CpuRegistersAtHaltAndStepAndTheBoardPeripherals)
{
    ASSERT_TRUE(OpenProject());
    // The project named no register file: the core's own came by default.
    const QStringList files = CProject::Instance()->GetSvdFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith(QLatin1String(".xml"))) << files[0].toStdString();
    ASSERT_TRUE(StartAtMain());
    ASSERT_TRUE(window->GetDock() && window->GetDock()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return CoreRegistersThatDiffer().isEmpty(); }, kRegisterSessionLimitMs))
        << CoreRegistersThatDiffer().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(window->GetDisplayName(), "Registers 1 (CPU)");

    // A step: the values follow, and the PC's row is marked as changed.
    const U64 pcBefore = U64(device->GetCurrentPC());
    ASSERT_EQ(ExecuteCommand(Command("Debug.StepInto")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Halted() && U64(device->GetCurrentPC()) != pcBefore; },
                                kRegisterSessionLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CoreRegistersThatDiffer().isEmpty(); }, kRegisterSessionLimitMs))
        << CoreRegistersThatDiffer().join(QStringLiteral(", ")).toStdString();
    const QModelIndex pc = model->FindItemIndex(QStringLiteral("PC"), false).siblingAtColumn(CRegistersDataModel::COL_VALUE);
    ASSERT_TRUE(pc.isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pc.data(ChangeMarkRole).toInt() == 1; }, kRegisterSessionLimitMs))
        << "change mark " << pc.data(ChangeMarkRole).toInt();

    // The board's SVD file by command: its peripherals join the tree.
    const QString board = qtest_support::sourceDir() + QStringLiteral("/data/svd/MPS2_AN385.svd");
    ASSERT_EQ(ExecuteCommandWithList(Command("Project.AddSvdFile"), {board}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->HasGroup(QStringLiteral("Peripherals")); }, kRegisterSessionLimitMs));
    EXPECT_EQ(window->GetDisplayName(), "Registers 1 (CPU, Peripherals)");
    EXPECT_EQ(Run("Register.Addr", {QStringLiteral("UART0")}), 0x40004000);
    EXPECT_EQ(Run("Register.Addr", {QStringLiteral("R0")}), -1);

    // The register commands name registers as the window does.
    U64 r0 = 0;
    ASSERT_EQ(device->ReadReg(0, &r0), 0);
    EXPECT_EQ(U64(Run("Target.GetReg", {QStringLiteral("R0")})), r0);
    EXPECT_EQ(Run("Target.SetReg", {QStringLiteral("R0"), QStringLiteral("0x1234")}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->ReadReg(0, &r0) == 0 && r0 == 0x1234; }, kRegisterSessionLimitMs));
    EXPECT_EQ(Run("Target.GetReg", {QStringLiteral("NOSUCH")}), -1);
    // Memory-mapped registers by their paths read what the memory holds,
    // also one in a cluster (whose name is part of its path).
    const struct {
        const char* path;
        const char* address;
    } mapped[] = {{"Peripherals.UART.UART0.CTRL", "0x40004008"}, {"Peripherals.DUALTIMER.TIMER[1].LOAD", "0x40002020"}};
    for (const auto& m : mapped) {
        const I64 memory = Run("Target.ReadU32", {QLatin1String(m.address)});
        EXPECT_EQ(Run("Target.GetReg", {QLatin1String(m.path)}), memory)
            << m.path << ": " << GetCommandErrorText(Command("Target.GetReg")).toStdString();
    }

    // The snapshot dialog selects from the same tree: core registers after
    // the open, and memory-mapped ones by name.
    CRegisterSelectionDialog* selection = CSnapshotDialog::Instance()->registerDialog;
    selection->UnselectAll();
    selection->ResetSelection();
    EXPECT_GE(CSnapshotDialog::Instance()->GetSelectedRegisters().size(), 16);
    selection->SetSelection({QStringLiteral("Peripherals.UART.UART0")});
    EXPECT_FALSE(CSnapshotDialog::Instance()->GetSelectedRegisterAddresses().isEmpty());

    // The picture: the CPU group and a UART with its control register open.
    CTreeView* view = window->GetView();
    for (const char* name : {"Peripherals", "Peripherals.UART", "UART0", "CTRL"}) {
        const QModelIndex item = window->MapFromSource(model->FindItemIndex(QString::fromLatin1(name), false));
        ASSERT_TRUE(item.isValid()) << name;
        view->expand(item);
    }
    view->scrollTo(window->MapFromSource(model->FindItemIndex(QStringLiteral("CTRL"), false)));
    window->ResizeColumnToContents(CRegistersDataModel::COL_NAME);
    QCoreApplication::processEvents();
    window->GetDock()->resize(520, 700);
    qtest_support::saveScreenshot(window->GetDock(), QStringLiteral("RegisterWindowSession"),
                                  QStringLiteral("halted-cpu-and-uart"));
}

TEST_F(RegisterWindowSession, FilterAndRateComeBackAndAutoRegistersArePolledOnlyAtARate)
{
    ASSERT_TRUE(OpenProject());
    const QString counterSvd = WriteCounterSvd();
    ASSERT_FALSE(counterSvd.isEmpty()) << "g_counter not found by nm";
    ASSERT_EQ(ExecuteCommandWithList(Command("Project.AddSvdFile"), {counterSvd}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->FindItemIndex(QStringLiteral("COUNTER"), false).isValid(); },
                                kRegisterSessionLimitMs));

    // The filter and the rate are stored in the user file and read back on
    // the next open.
    window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[CPU.Core]"));
    window->SetRefreshRate(5);
    main->OnProjectAboutToClose(project);
    EXPECT_TRUE(UserFileText().contains(QStringLiteral("FilteredItems=[CPU.Core], RefreshRate=5")))
        << UserFileText().toStdString();
    window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[]"));
    window->SetRefreshRate(1);
    ASSERT_TRUE(main->LoadProjectUserFile(CProject::MakeUserFilePath(project)));
    EXPECT_EQ(window->GetRegisterProxy()->GetFilteredItems(), QStringList({"CPU.Core"}));
    EXPECT_EQ(window->GetRefreshRate(), 5);
    window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->FindItemIndex(QStringLiteral("COUNTER"), false).isValid(); },
                                kRegisterSessionLimitMs));

    // At the halt the counter can be marked "Auto"; the column is there with
    // background memory access.
    ASSERT_TRUE(StartAtMain());
    ASSERT_TRUE(device->HasBMACapability());
    const QModelIndex counter = model->FindItemIndex(QStringLiteral("COUNTER"), false);
    ASSERT_TRUE(counter.isValid());
    model->setData(counter.siblingAtColumn(CRegistersDataModel::COL_AUTO), int(Qt::Checked), Qt::CheckStateRole);
    CTreeView* view = window->GetView();
    for (QModelIndex item = window->MapFromSource(counter); item.isValid(); item = item.parent())
        view->expand(item.parent().isValid() ? item.parent() : item);
    view->scrollTo(window->MapFromSource(counter));
    const QModelIndex value = counter.siblingAtColumn(CRegistersDataModel::COL_VALUE);

    // Running at 5 Hz the counter's value keeps changing.
    ASSERT_EQ(ExecuteCommand(Command("Debug.Continue")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsTargetHaltedCopy(); }, kRegisterSessionLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->GetRefreshTimer()->interval() == 200; }, kRegisterSessionLimitMs));
    QList<U64> seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const U64 v = value.data(ValueRole).toULongLong();
            if (seen.isEmpty() || seen.last() != v)
                seen << v;
            return seen.size() >= 3;
        },
        kRegisterSessionLimitMs))
        << "values seen: " << seen.size();

    // " Off": the timer still ticks once a second but reads nothing, so the
    // value shown stays for longer than two ticks.
    window->GetRefreshRateBox()->setCurrentIndex(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->GetRefreshTimer()->interval() == 1000; }, kRegisterSessionLimitMs));
    // A read requested before the switch may still land: one tick at the
    // new interval first.
    QSignalSpy tick(window->GetRefreshTimer(), &QTimer::timeout);
    ASSERT_TRUE(tick.wait(kRegisterSessionLimitMs));
    const U64 frozen = value.data(ValueRole).toULongLong();
    // Two more ticks read nothing: a read asked for at the first would have
    // landed long before the second.
    for (int more = 0; more < 2; ++more)
        ASSERT_TRUE(tick.wait(kRegisterSessionLimitMs));
    EXPECT_EQ(value.data(ValueRole).toULongLong(), frozen);
    // A rate chosen now takes effect at the next tick.
    window->GetRefreshRateBox()->setCurrentIndex(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return value.data(ValueRole).toULongLong() != frozen; }, 5000));
    ExecuteCommand(Command("Debug.Halt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->IsTargetHaltedCopy(); }, kRegisterSessionLimitMs));
}

TEST_F(RegisterWindowSession, ACallerFrameNamesTheTitleAndGivesItsRegisters)
{
    ASSERT_TRUE(OpenProject());
    ASSERT_TRUE(StartAtMain());
    const U64 level3 =
        GetSymbolAddress(FindSymbolsByName(QStringLiteral("level3"), true, false, false, true, false).value(0), true);
    ASSERT_NE(level3, 0u);
    ASSERT_EQ(device->RunToAsync(level3), 0);
    CCallStack* stack = CCallStack::Instance();
    // The program connects its windows to the visible call stack when they
    // are made; the session world makes them without that source.
    QObject::connect(stack, &CCallStack::EvalFrameDone, window, &CRegisterWindow::OnCallFrameEvaluated,
                     Qt::UniqueConnection);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Halted() && U64(device->GetCurrentPC()) == level3 && stack->GetFrames().size() >= 3; },
        kRegisterSessionLimitMs));
    const QString shownName = window->GetDisplayName();
    EXPECT_EQ(shownName, "Registers 1 (CPU)");

    // level3 <- level2 <- level1: frame 2 is level1's.
    const CCallFrame caller = stack->GetFrames()[2];
    ASSERT_EQ(caller.GetFunctionName(), QStringLiteral("level1"));
    stack->SelectFrame(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->GetWindowTitle() == "Registers 1 @ level1"; },
                                kRegisterSessionLimitMs))
        << window->GetWindowTitle().toStdString();
    const QModelIndex pc = model->FindItemIndex(QStringLiteral("PC"), false).siblingAtColumn(CRegistersDataModel::COL_VALUE);
    ASSERT_TRUE(pc.isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pc.data(ValueRole).toULongLong() == caller.pc; }, kRegisterSessionLimitMs))
        << std::hex << pc.data(ValueRole).toULongLong() << " shown, frame PC " << caller.pc;

    // Frame 0 again: the display name and the CPU's own PC.
    stack->SelectFrame(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->GetWindowTitle() == shownName; }, kRegisterSessionLimitMs))
        << window->GetWindowTitle().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pc.data(ValueRole).toULongLong() == level3; }, kRegisterSessionLimitMs));
}

// Closing the program while a large register file is read stops the read
// there: the close neither waits for the rest of the file nor shows it.
TEST_F(RegisterWindowSession, ClosingWhileALargeFileIsReadStopsTheRead)
{
    const QString svd = OpenManyRegistersProject(QString());
    ASSERT_FALSE(svd.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CRegisterTree::FileReadCount(svd) == 1 && model->IsLoading() && model->LoadPermille() > 0; },
        kRegisterSessionLimitMs))
        << "the read of the large file never got under way";
    int shown = 0;
    QObject::connect(model, &CRegistersDataModel::RegisterFilesLoaded, [&shown] { ++shown; });

    EXPECT_TRUE(main->close());
    EXPECT_FALSE(model->IsLoading()) << "the close left the read running";
    EXPECT_LT(model->LoadPermille(), 500) << "the read went on after the close";
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0) << "the stopped read's tree was shown";
    EXPECT_FALSE(model->CRegisterTree::FindItem(QStringLiteral("P65535"), true));
    EXPECT_EQ(CRegisterTree::FileReadCount(svd), 1) << "a list that was to follow was read after the close";
}

// A project open does not wait for a large register file: the open ends
// while it is read, and the snapshot dialog's register selection (the core
// registers and, from the user file, one register of the file) is made on
// the tree once it is shown.
TEST_F(RegisterWindowSession, ProjectOpenLeavesALargeFileToBeReadAndSelectsFromItOnceShown)
{
    bool readingWhenOpened = false;
    QObject::connect(CProject::Instance(), &CProject::Opened,
                     [&] { readingWhenOpened = readingWhenOpened || model->IsLoading(); });
    const QString svd =
        OpenManyRegistersProject(QStringLiteral("SnapshotRegister=\"Peripherals.P7.R\"\r\n"
                                                "SnapshotRegister=\"Peripherals.P65535\"\r\n"));
    ASSERT_FALSE(svd.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return session->ProgramFilePath() == elf && IsCorePluginLoaded() && !model->IsLoading()
                   && model->CRegisterTree::FindItem(QStringLiteral("P65535"), true);
        },
        kRegisterSessionLimitMs));
    EXPECT_TRUE(readingWhenOpened) << "the project open waited for the register file";
    EXPECT_EQ(CRegisterTree::FileReadCount(svd), 1);

    CSnapshotDialog* snapshot = CSnapshotDialog::Instance();
    // P7's one register selected is P7 selected; peripherals stand in name
    // order.
    EXPECT_EQ(snapshot->registerDialog->GetSelectedNames(), QStringList({"Peripherals.P65535", "Peripherals.P7"}));
    EXPECT_EQ(snapshot->GetSelectedRegisterAddresses(), QAddrRanges({{0x40FFFF00, 4}, {0x40000700, 4}}));
    EXPECT_TRUE(snapshot->IsRegisterSelectionChosen());
}
