// The new-project wizard: its first look, page navigation, the device and
// register-set choices, the generated lines, the remembered answers, and the
// walk from the wizard to a project file that opens with the chosen
// settings.
#include "WizardTestSupport.h"

#include "commands/EventHandlerTable.h"
#include "commands/NewProjectFile.h"
#include "ui/CComboBox.h"
#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QTimer>

namespace {

using namespace wizard_test;

// The queued device answers carry this core, and the big-endian test expects the same value back
// in the recorded plug-in set-up.
const U32 kCoreCM4 = TRAXOARM_CORE_CORTEX_M4;
const QString kCM4 = QStringLiteral("QUELT_SIM_CM4");

class ProjectWizard : public WizardFixture {
protected:
    // Register set files come from the source tree. Tests that use this folder directly expect
    // whole paths in the Project.AddSvdFile lines, while the $(InstallDir) test copies the files
    // into the installation first.
    static QString CpuDataDir() { return qtest_support::sourceDir() + QStringLiteral("/data/cpu"); }
    // The timer is looked up by its object name, so renaming it in the wizard makes this return
    // null; callers have to check before using it.
    static QTimer* UpdateTimer(CProjectWizard& w) { return w.findChild<QTimer*>(QStringLiteral("updateTimer")); }
};

// Relies on the fixture's SetUp having cleared the application settings. A remembered device would
// fill the edit box and enable Next.
TEST_F(ProjectWizard, FirstOpenShowsDefaults)
{
    CProjectWizard wizard;
    // Checked before show(), because showing a QDialog that has no default button can make one the
    // default on its own, which would hide a missing setting.
    EXPECT_TRUE(wizard.ui.buttonNext->isDefault());
    wizard.show();
    EXPECT_EQ(wizard.objectName(), "ProjectWizard");
    EXPECT_EQ(wizard.windowTitle(), "New Project Wizard");
    EXPECT_EQ(wizard.ui.labelTitle->text(), "Target Device");
    EXPECT_EQ(wizard.ui.labelSubTitle->text(), "Choose a Target Device");
    EXPECT_TRUE(wizard.ui.labelTitle->font().bold());
    EXPECT_TRUE(wizard.ui.editBoxTargetDevice->text().isEmpty());
    EXPECT_TRUE(wizard.ui.editBoxTargetDevice->isReadOnly());
    EXPECT_FALSE(wizard.ui.buttonNext->isEnabled());
    EXPECT_FALSE(wizard.ui.buttonBack->isEnabled());
    EXPECT_EQ(wizard.ui.comboBoxTargetInterface->currentText(), "JTAG");
    EXPECT_EQ(wizard.ui.comboBoxTIFSpeed->currentText(), "1 MHz");
    EXPECT_EQ(wizard.ui.comboBoxTIFSpeed->count(), 21);
    EXPECT_EQ(wizard.ui.comboBoxHostInterface->currentText(), "USB");
    // Back, Next and Cancel from left to right.
    EXPECT_LT(wizard.ui.buttonBack->x(), wizard.ui.buttonNext->x());
    EXPECT_LT(wizard.ui.buttonNext->x(), wizard.ui.buttonCancel->x());
    // The shown wizard lists the simulated probe at once.
    ASSERT_EQ(wizard.ui.tableWidgetUSB->rowCount(), 1);
    // The row count is asserted first because QTableWidget::item returns null for a missing row.
    EXPECT_EQ(wizard.ui.tableWidgetUSB->item(0, 0)->text(), "Traxo Sim");
    EXPECT_EQ(wizard.ui.tableWidgetUSB->item(0, 1)->text(), "600000042");
}

TEST_F(ProjectWizard, PagesTitlesButtonsAndTimer)
{
    // Queued before the click on the select button: the fixture's chooseDevice service takes the
    // first entry and falls back to a default-constructed DeviceChoice when the queue is empty.
    Answers().devices << Device(kCM4, kCoreCM4);
    CProjectWizard wizard;
    wizard.show();
    QTimer* timer = UpdateTimer(wizard);
    ASSERT_NE(timer, nullptr);
    Click(wizard.ui.buttonBack); // nothing on the first page
    EXPECT_EQ(wizard.ui.stackedWidget->currentIndex(), 0);
    Click(wizard.ui.buttonSelectDevice);
    // Asserted rather than expected, since the walk below depends on Next reacting to clicks.
    ASSERT_TRUE(wizard.ui.buttonNext->isEnabled());

    // The state expected after one press of Next. The last two fields tell whether Back is enabled
    // and whether the update timer runs on that page.
    struct Step {
        int page;
        const char* title;
        const char* subtitle;
        const char* next;
        bool back;
        bool timer;
    };
    // Rows must stay in page order, as the loop presses Next once per row: the first press leads
    // from page 0 to page 1, the second to page 2. The timer runs on the connection page and has
    // to stop again when the program page opens.
    const Step steps[] = {
        {1, "Connection Settings", "Choose a Target and Host Interface", "&Next >", true, true},
        {2, "Program File", "Choose the Program to be debugged", "&Finish", true, false},
    };
    for (const Step& s : steps) {
        Click(wizard.ui.buttonNext);
        EXPECT_EQ(wizard.ui.stackedWidget->currentIndex(), s.page);
        EXPECT_EQ(wizard.ui.labelTitle->text(), s.title);
        EXPECT_EQ(wizard.ui.labelSubTitle->text(), s.subtitle);
        EXPECT_EQ(wizard.ui.buttonNext->text(), s.next);
        EXPECT_EQ(wizard.ui.buttonBack->isEnabled(), s.back);
        EXPECT_EQ(timer->isActive(), s.timer);
    }
    // Two presses lead from page 2 over page 1 to page 0, so this also covers leaving the
    // connection page backwards, after which the timer must be idle.
    Click(wizard.ui.buttonBack);
    Click(wizard.ui.buttonBack);
    EXPECT_EQ(wizard.ui.labelTitle->text(), "Target Device");
    EXPECT_FALSE(wizard.ui.buttonBack->isEnabled());
    EXPECT_FALSE(timer->isActive());
    // Cancel rejects.
    Click(wizard.ui.buttonCancel);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

TEST_F(ProjectWizard, BigEndianDeviceShowsMarkButFinishesWithName)
{
    Answers().devices << Device(kCM4, kCoreCM4, true);
    CProjectWizard wizard;
    wizard.show();
    Click(wizard.ui.buttonSelectDevice);
    // The byte-order mark belongs to the shown text only. GetDeviceName and the generated
    // Project.SetDevice line have to yield the bare name, or the project would ask for a device
    // called "QUELT_SIM_CM4 (Big Endian)".
    EXPECT_EQ(wizard.ui.editBoxTargetDevice->text(), "QUELT_SIM_CM4 (Big Endian)");
    EXPECT_EQ(wizard.GetDeviceName(), kCM4);
    ASSERT_EQ(Answers().reloads.size(), 1);
    // The second value is the interactive argument that the fixture's reloadCorePlugin records,
    // not the big-endian flag given to Device above.
    EXPECT_EQ(Answers().reloads[0], (QPair<U32, bool>{kCoreCM4, true}));
    const QStringList lines = Finish(wizard);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "Project.SetDevice (\"QUELT_SIM_CM4\");");
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

TEST_F(ProjectWizard, UnknownDeviceStillFinishes)
{
    // A restored name the device table does not know: the query answers
    // without a core, so no plug-in is set up, and the lines carry the name.
    SetAppSetting({"AppData", "ProjectWizard"}, "Device", "NO_SUCH_DEVICE");
    CProjectWizard wizard;
    wizard.show();
    EXPECT_TRUE(wizard.ui.buttonNext->isEnabled());
    // Finish pressed twice posts two queries; only one project results.
    struct Answered : CDeviceEventListener {
        // Counts the answers to device queries apart from the Finished signal, so the test can
        // tell when both queries have been answered even if the second causes no signal.
        int count = 0;
        void OnDeviceGetDeviceInfoDone(const char*, U32) override { ++count; }
    } answered;
    int emitted = 0;
    // A separate connection that lives as long as the wizard. The one inside Finish is dropped
    // once the first lines have arrived and would miss a second emission.
    QObject::connect(&wizard, &CProjectWizard::Finished, [&emitted](QStringList&) { ++emitted; });
    // First press. Finish below makes the second one and then delivers the device events, so both
    // queries are pending before an answer is handled here.
    wizard.OnButtonFinishPressed();
    const QStringList lines = Finish(wizard);
    // Four lines are the minimum: device, host interface, target interface and speed. The size is
    // asserted before the list is indexed.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Project.SetDevice (\"NO_SUCH_DEVICE\");");
    EXPECT_TRUE(Answers().reloads.isEmpty());
    // Finish returns with the first lines, when the second answer may still be queued. Checking
    // the emission count before both answers are in could pass too early.
    ASSERT_TRUE(DeliverUntil([&answered] { return answered.count == 2; }));
    EXPECT_EQ(emitted, 1);
}

TEST_F(ProjectWizard, GeneratedLines)
{
    QTemporaryDir dir;
    // The file is never created. The wizard is expected to pass the peripherals path on as text,
    // without requiring that it exists.
    const QString svd = dir.filePath("periph.svd");
    // Inputs and result of one run: an empty corePlugin means no Project.SetCorePlugin line, and
    // files decides whether the register set, peripherals and program are filled in.
    struct Case {
        const char* name;
        QString corePlugin;
        bool files;
        QStringList expected;
    };
    // Normalised because this string is used both to find the list item and to build the expected
    // line, and the two have to match exactly.
    const QString cpu = NormalizePath(CpuDataDir() + "/Cortex-M.xml");
    // The lists are compared whole, so they also fix the order: core plug-in, device, host
    // interface, target interface, speed, CPU register set, peripherals, program. The optional
    // lines are left out, not written empty.
    const Case cases[] = {
        {"nothing optional", QString(), false,
         {"Project.SetDevice (\"QUELT_SIM_CM4\");", "Project.SetHostIF (\"USB\", \"\");",
          "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"1 MHz\");"}},
        {"all files", QString(), true,
         {"Project.SetDevice (\"QUELT_SIM_CM4\");", "Project.SetHostIF (\"USB\", \"\");",
          "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"1 MHz\");",
          "Project.AddSvdFile (\"" + cpu + "\");", "Project.AddSvdFile (\"" + svd + "\");",
          "File.Open (\"/work/app.elf\");"}},
        {"core plug-in of the open project", QStringLiteral("/opt/Core/plugin.so"), false,
         {"Project.SetCorePlugin (\"/opt/Core/plugin.so\");", "Project.SetDevice (\"QUELT_SIM_CM4\");",
          "Project.SetHostIF (\"USB\", \"\");", "Project.SetTargetIF (\"JTAG\");",
          "Project.SetTIFSpeed (\"1 MHz\");"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers are remembered from one wizard to the next. Without clearing, the files entered
        // in the second case could turn up in the third, which expects none.
        ClearAppSettings();
        project()->SetCorePluginPath(c.corePlugin);
        // One answer per round, because the click on the select button takes it out of the queue.
        Answers().devices << Device(kCM4, kCoreCM4);
        CProjectWizard wizard;
        wizard.show();
        Click(wizard.ui.buttonSelectDevice);
        if (c.files) {
            // The list has to be filled before an item can be selected. This comes after the
            // device click, so a register set chosen with the device cannot replace the one picked
            // here.
            wizard.FillCpuSvdFileList(CpuDataDir());
            ASSERT_TRUE(wizard.SelectCpuSvdFileItem(cpu));
            wizard.ui.editBoxTargetPeripherals->setText(svd);
            // Backslashes and doubled slashes are normalised.
            wizard.ui.editBoxProgramFile->setText("\\work//app.elf");
        }
        // Finish calls the wizard's handler directly, so the pages need not be walked through
        // first. The program path typed as \work//app.elf has to come out as /work/app.elf.
        EXPECT_EQ(Finish(wizard), c.expected);
        // The commands' actions keep no arguments afterwards.
        EXPECT_TRUE(GetCommandArguments(project_test::Id("Project.SetDevice")).isEmpty());
    }
    // The project belongs to the fixture and outlives the loop, so the path of the last case is
    // taken out again.
    project()->SetCorePluginPath(QString());
}

// Register files of the program's installation are named through
// $(InstallDir), as the project made from the command line names them, so
// the project opens with another installation; files elsewhere stay whole.
TEST_F(ProjectWizard, RegisterFilesOfTheInstallationAreNamedThroughInstallDir)
{
    // QTemporaryDir replaces the trailing XXXXXX with random characters and removes the folder at
    // the end, so the files really lie below the installation but under a name known only at run
    // time.
    QTemporaryDir installed(GetInstallDir() + QStringLiteral("/wizard-XXXXXX"));
    ASSERT_TRUE(installed.isValid());
    const QString cpu = installed.filePath(QStringLiteral("Cortex-M.xml"));
    const QString peripherals = installed.filePath(QStringLiteral("board.svd"));
    ASSERT_TRUE(QFile::copy(CpuDataDir() + QStringLiteral("/Cortex-M.xml"), cpu));
    ASSERT_TRUE(QFile::copy(CpuDataDir() + QStringLiteral("/Cortex-M.xml"), peripherals));
    // Built from the folder's actual name: a folder wizard-Ab12Cd in the installation is expected
    // as $(InstallDir)/wizard-Ab12Cd.
    const QString named = QStringLiteral("$(InstallDir)/") + QDir(installed.path()).dirName();
    Answers().devices << Device(kCM4, kCoreCM4);
    CProjectWizard wizard;
    wizard.show();
    Click(wizard.ui.buttonSelectDevice);
    // The copy lies outside the folders listed so far, so it is added as an item before it can be
    // selected.
    ASSERT_TRUE(wizard.AddCpuSvdFileItem(cpu));
    ASSERT_TRUE(wizard.SelectCpuSvdFileItem(cpu));
    wizard.ui.editBoxTargetPeripherals->setText(peripherals);
    const QStringList lines = Finish(wizard);
    EXPECT_TRUE(lines.contains("Project.AddSvdFile (\"" + named + "/Cortex-M.xml\");")) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains("Project.AddSvdFile (\"" + named + "/board.svd\");")) << lines.join(u'|').toStdString();
}

TEST_F(ProjectWizard, RegisterSetList)
{
    QTemporaryDir dir;
    // Creates a file in the temporary folder and returns its path. The QFile closes when the
    // lambda returns, so the text is on disk before the list is filled.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return dir.filePath(name);
    };
    // The display name stands before the groups, so this file is listed as "Zeta" and not by its
    // base name "b".
    const QString zeta = write("b.xml", "<cpu><DisplayName>Zeta</DisplayName><Groups/></cpu>");
    // Has no DisplayName element, so the list falls back to the base name "a".
    write("a.svd", "<device><name>a</name></device>");
    write("m.xml", "<cpu><Groups></Groups><DisplayName>Late</DisplayName></cpu>"); // after the groups: none
    write("notes.txt", "<DisplayName>Text</DisplayName>");
    CProjectWizard wizard;
    // Removes whatever the constructor listed, so that the comparison below sees only the files of
    // this folder.
    wizard.ui.comboBoxCpuSvdFile->clear();
    wizard.FillCpuSvdFileList(dir.path());
    // Shown texts sorted case-sensitively; the text file is left out.
    EXPECT_EQ(ComboBoxItemTexts(wizard.ui.comboBoxCpuSvdFile), (QStringList{"Zeta", "a", "m"}));

    // A chosen file with a listed base name selects the listed item.
    Answers().files << QStringLiteral("/elsewhere/b.svd") << dir.filePath("notes.txt")
                    << QStringLiteral("/elsewhere/new.svd");
    // Starts on "a", so that "Zeta" becoming current can only come from the click. The chosen
    // /elsewhere/b.svd matches the listed b.xml by base name although folder and extension differ,
    // and the listed path stays in use.
    wizard.ui.comboBoxCpuSvdFile->setCurrentIndex(1);
    Click(wizard.ui.buttonSelectCpuSvdFile);
    EXPECT_EQ(wizard.ui.comboBoxCpuSvdFile->currentText(), "Zeta");
    EXPECT_EQ(wizard.GetCpuSvdFile(), zeta);
    EXPECT_EQ(Answers().fileDialogFolders.value(0), NormalizePath(dir.path()));
    // Neither SVD nor XML: not added, not selected.
    Click(wizard.ui.buttonSelectCpuSvdFile);
    EXPECT_EQ(wizard.ui.comboBoxCpuSvdFile->count(), 3);
    EXPECT_EQ(wizard.ui.comboBoxCpuSvdFile->currentText(), "Zeta");
    // A new file is added in order and selected.
    Click(wizard.ui.buttonSelectCpuSvdFile);
    EXPECT_EQ(ComboBoxItemTexts(wizard.ui.comboBoxCpuSvdFile), (QStringList{"Zeta", "a", "m", "new"}));
    EXPECT_EQ(wizard.GetCpuSvdFile(), "/elsewhere/new.svd");

    // Our own register set files give their display names.
    EXPECT_EQ(GetRegisterFileDisplayName(CpuDataDir() + "/Cortex-M.xml"), "Arm Cortex-M Core Registers");
    // A file that cannot be read gives an empty name rather than an error.
    EXPECT_EQ(GetRegisterFileDisplayName(dir.filePath("missing.xml")), "");
}

TEST_F(ProjectWizard, AnswersAreRememberedEvenWhenCancelled)
{
    {
        // The inner block destroys the first wizard before the settings are read, so the second
        // one can learn the answers only from them.
        Answers().devices << Device(kCM4, kCoreCM4, true);
        CProjectWizard wizard;
        wizard.show();
        Click(wizard.ui.buttonSelectDevice);
        wizard.ui.comboBoxTargetInterface->setCurrentText("SWD");
        wizard.ui.comboBoxHostInterface->setCurrentText("IP");
        wizard.ui.editBoxHostOption->setText("127.0.0.1:3333");
        wizard.ui.editBoxTargetPeripherals->setText("periph.svd");
        wizard.ui.editBoxProgramFile->setText("C:\\fw\\app.elf");
        wizard.ui.comboBoxTIFSpeed->setEditText("3500 kHz"); // typed, not an item
        Click(wizard.ui.buttonCancel);
    }
    EXPECT_EQ(Setting("Device"), kCM4); // without the byte-order mark
    EXPECT_EQ(Setting("TifSpeed"), "3500 kHz");
    // The backslashes typed in the edit box are stored as forward slashes, so the restored path
    // already has the normalised form.
    EXPECT_EQ(Setting("ProgramFile"), "C:/fw/app.elf");

    // No device answer is left in the queue, so the device name and the enabled Next button here
    // come from the settings alone.
    CProjectWizard again;
    again.show();
    EXPECT_EQ(again.ui.editBoxTargetDevice->text(), kCM4);
    EXPECT_TRUE(again.ui.buttonNext->isEnabled());
    EXPECT_EQ(again.ui.comboBoxTargetInterface->currentText(), "SWD");
    EXPECT_EQ(again.ui.comboBoxHostInterface->currentText(), "IP");
    // The caption follows the host interface, so restoring "IP" has to update this label as well
    // as the combo box.
    EXPECT_EQ(again.ui.labelHostOption->text(), "IP Address");
    EXPECT_EQ(again.ui.editBoxHostOption->text(), "127.0.0.1:3333");
    EXPECT_EQ(again.ui.editBoxTargetPeripherals->text(), "periph.svd");
    EXPECT_EQ(again.ui.editBoxProgramFile->text(), "C:/fw/app.elf");
    // A typed speed is no item: the combo shows nothing and the line is empty.
    EXPECT_EQ(again.ui.comboBoxTIFSpeed->currentIndex(), -1);
    const QStringList lines = Finish(again);
    EXPECT_TRUE(lines.contains("Project.SetTIFSpeed (\"\");")) << lines.join('\n').toStdString();
}

// The walk a user makes: the simulated Cortex-M4, its register set, SWD at
// 4 MHz through the simulated probe, and the test firmware. The lines become
// a new project, saved as the new-project layout, which opens again and runs
// the chosen settings.
TEST_F(ProjectWizard, WalkCreatesProjectFileThatOpens)
{
    QUELT_REQUIRE_FIRMWARE(firmware, "cm4_O0.elf");
    // Shares the base name Cortex-M with the file listed from the source tree but not its folder.
    // The generated line is expected to carry the listed path.
    Target().registerFile = QStringLiteral("$(InstallDir)/Config/CPU/Cortex-M.xml");
    Answers().devices << Device(kCM4, kCoreCM4);
    Answers().files << firmware;

    CProjectWizard wizard;
    // Filled before the device is chosen, so that the matching register set is already in the list
    // when the wizard looks for it.
    wizard.FillCpuSvdFileList(CpuDataDir());
    wizard.show();
    Click(wizard.ui.buttonSelectDevice);
    EXPECT_EQ(wizard.ui.editBoxTargetDevice->text(), kCM4);
    EXPECT_EQ(wizard.ui.comboBoxCpuSvdFile->currentText(), "Arm Cortex-M Core Registers");
    EXPECT_FALSE(qtest_support::saveScreenshot(&wizard, "wizard", "page0_target_device").isEmpty());

    Click(wizard.ui.buttonNext);
    wizard.ui.comboBoxTargetInterface->setCurrentText("SWD");
    wizard.ui.comboBoxTIFSpeed->setCurrentText("4 MHz");
    ASSERT_EQ(wizard.ui.tableWidgetUSB->rowCount(), 1);
    QTableWidget* usb = wizard.ui.tableWidgetUSB;
    // The click goes to the viewport because visualItemRect is in viewport coordinates. Clicking
    // the probe's row has to copy its serial number into the host option, from where it reaches
    // Project.SetHostIF.
    QTest::mouseClick(usb->viewport(), Qt::LeftButton, {}, usb->visualItemRect(usb->item(0, 0)).center());
    EXPECT_EQ(wizard.ui.editBoxHostOption->text(), "600000042");
    EXPECT_FALSE(qtest_support::saveScreenshot(&wizard, "wizard", "page1_connection").isEmpty());

    Click(wizard.ui.buttonNext);
    Click(wizard.ui.buttonSelectProgramFile);
    EXPECT_EQ(wizard.ui.editBoxProgramFile->text(), firmware);
    EXPECT_FALSE(qtest_support::saveScreenshot(&wizard, "wizard", "page2_program_file").isEmpty());

    QStringList lines;
    // Connected before the button is pressed. The signal hands over a reference, so the lines are
    // copied for use after the handler returns.
    QObject::connect(&wizard, &CProjectWizard::Finished, [&lines](QStringList& l) { lines = l; });
    Click(wizard.ui.buttonNext); // "&Finish"
    ASSERT_TRUE(DeliverUntil([&] { return !lines.isEmpty(); }));
    const QString cpu = NormalizePath(CpuDataDir() + "/Cortex-M.xml");
    EXPECT_EQ(lines, (QStringList{"Project.SetDevice (\"QUELT_SIM_CM4\");",
                                  "Project.SetHostIF (\"USB\", \"600000042\");", "Project.SetTargetIF (\"SWD\");",
                                  "Project.SetTIFSpeed (\"4 MHz\");", "Project.AddSvdFile (\"" + cpu + "\");",
                                  "File.Open (\"" + firmware + "\");"}));
    EXPECT_EQ(wizard.result(), QDialog::Accepted);

    // What the main window does with the lines, then File > Save Project As.
    ASSERT_EQ(project()->LoadNewProject(lines), 0);
    const QString path = m_dir.filePath("wizard.tqproj");
    ASSERT_TRUE(project()->Save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The header names the file it was saved as.
    QString expected = ComposeNewProjectFile(lines, path);
    // The composed text uses bare line feeds while the saved file has CR LF. The file is opened
    // without QIODevice::Text, so the carriage returns are still there to compare.
    expected.replace(u'\n', QLatin1String("\r\n"));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).toStdString(), expected.toStdString());

    project()->Close();
    // Drops the commands recorded so far, so the list checked below holds only what the reopened
    // project runs.
    project_test::Ran().clear();
    project()->OpenProjectFile(path);
    EXPECT_TRUE(project()->IsLoadOk());
    // The project's commands sit in its load handler. The comparison after this expects each of
    // them once, so opening the file and running the handler must not execute them twice.
    ASSERT_EQ(RunScriptEventHandler(EVENT_ON_PROJECT_LOAD), 0) << GetLastScriptError().toStdString();
    EXPECT_EQ(project_test::Ran(),
              (QStringList{"Project.SetDevice QUELT_SIM_CM4", "Project.SetHostIF USB|600000042",
                           "Project.SetTargetIF SWD", "Project.SetTIFSpeed 4 MHz", "Project.AddSvdFile " + cpu,
                           "File.Open " + firmware}));
}

} // namespace
