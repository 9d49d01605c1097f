// The first start of a new user without a project: the program is started
// without arguments, so the new-project wizard comes up by itself; the
// device is chosen in the device dialog, the connection page is left as it
// is, the program file typed, Finish pressed. The project the wizard made
// opens the program (no warnings about it), the Start button halts at main,
// and the project saved with Save Project As opens again in a fresh start.
#include "tests/app/AppRoadFixture.h"

#include "commands/CProject.h"
#include "commands/ScriptHost.h"
#include "views/wizard/CProjectWizard.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "foundation/FileServices.h"
#include "ui/CTableView.h"

#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QAbstractItemView>
#include <QTemporaryDir>

namespace {

using namespace app_road;

class WholeRoadWizard : public AppRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("WholeRoadWizard"); }
    // Started as a new user starts it: no options at all.
    QStringList ProgramArguments() const override { return {QStringLiteral("quelt")}; }

    // The device dialog: the device's row clicked, then OK.
    void ChooseDeviceInTheDialog(CDialog& dialog, const QString& device)
    {
        auto& selection = dynamic_cast<CDeviceSelectionDialog&>(dialog);
        selection.show();
        QAbstractItemView* table = selection.ui.tableView;
        QModelIndex row;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int column = 0; column < table->model()->columnCount() && !row.isValid(); ++column) {
                    const QModelIndexList hits = table->model()->match(table->model()->index(0, column),
                                                                       Qt::DisplayRole, device, 1, Qt::MatchExactly);
                    if (!hits.isEmpty())
                        row = hits.first();
                }
                return row.isValid();
            },
            kRoadLimitMs))
            << "no row of " << device.toStdString();
        table->scrollTo(row);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(row).center());
        Shot(QStringLiteral("02-device-dialog"), &selection);
        QTest::mouseClick(selection.ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }

    // The wizard as a user clicks it: the device by its dialog, Next, Next,
    // the program file typed, Finish; back once the wizard has closed.
    void ClickThroughTheWizard(CDialog& dialog, const QString& device, const QString& program)
    {
        auto& wizard = dynamic_cast<CProjectWizard&>(dialog);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        Shot(QStringLiteral("01-wizard-opens"), &wizard);
        answer = [this, device](CDialog& chooser) { ChooseDeviceInTheDialog(chooser, device); };
        QTest::mouseClick(wizard.ui.buttonSelectDevice, Qt::LeftButton);
        ASSERT_FALSE(answer) << "no device dialog came";
        ASSERT_EQ(wizard.ui.editBoxTargetDevice->text(), device);
        ASSERT_TRUE(wizard.ui.buttonNext->isEnabled());
        QTest::mouseClick(wizard.ui.buttonNext, Qt::LeftButton);
        ASSERT_EQ(wizard.ui.stackedWidget->currentIndex(), 1);
        Shot(QStringLiteral("03-connection-page"), &wizard);
        QTest::mouseClick(wizard.ui.buttonNext, Qt::LeftButton);
        ASSERT_EQ(wizard.ui.stackedWidget->currentIndex(), 2);
        EXPECT_EQ(wizard.ui.buttonNext->text(), QStringLiteral("&Finish"));
        QTest::mouseClick(wizard.ui.editBoxProgramFile, Qt::LeftButton);
        QTest::keyClicks(wizard.ui.editBoxProgramFile, program);
        Shot(QStringLiteral("04-program-page"), &wizard);
        QTest::mouseClick(wizard.ui.buttonNext, Qt::LeftButton);
        // Finish asks the device table first; the wizard closes with its
        // answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.result() == QDialog::Accepted; }, kRoadLimitMs))
            << "the wizard did not finish";
    }
};

TEST_F(WholeRoadWizard, NewProjectFromTheWizardStartsAndReopensAfterSaveAs)
{
    const QString deviceName = QStringLiteral("QUELT_SIM_CM3");
    answer = [&](CDialog& dialog) { ClickThroughTheWizard(dialog, deviceName, facts.elf); };
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer; }, kRoadLimitMs)) << "the wizard did not come by itself";
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(questions.value(0), QStringLiteral("New Project Wizard"));

    // The project the wizard made runs: the device is set, the program
    // opens, and no warning about the project is shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo(session->ProgramFilePath()).canonicalFilePath() == QFileInfo(facts.elf).canonicalFilePath()
                && IsCorePluginLoaded();
        },
        kRoadLimitMs))
        << session->ProgramFilePath().toStdString() << "\n"
        << Console()->GetText().toStdString();
    EXPECT_EQ(QString::fromLatin1(device->GetSettings().DeviceName), deviceName);
    EXPECT_TRUE(questions.filter(QStringLiteral("Warning")).isEmpty()) << questions.join(" | ").toStdString();
    EXPECT_FALSE(Console()->GetText().contains(QStringLiteral("has not been specified")))
        << Console()->GetText().toStdString();
    Shot(QStringLiteral("05-project-open"));

    // Start: connect, download, halt at main.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    ExpectCodeViewsAtPc("halt at main");
    Shot(QStringLiteral("06-halted-at-main"));
    QTest::keyClick(main, Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));

    // Save Project As: the program lies outside the project's folder, so
    // its path is written whole; the project reopens from it.
    // A folder spelt with capitals: one path-substitute line all the same.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Saved")));
    const QString projectPath = folder.filePath(QStringLiteral("Saved/wizard.tqproj"));
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.SaveProjectAs (\"") + projectPath
                                                + QStringLiteral("\")"),
                                            QStringLiteral("File.SaveProjectAs")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(projectPath); }, kRoadLimitMs));
    const QString text = ReadTextFile(projectPath);
    EXPECT_TRUE(text.contains(QStringLiteral("Project.SetDevice (\"QUELT_SIM_CM3\")"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("File.Open (\"") + QFileInfo(facts.elf).absoluteFilePath()))
        << text.toStdString();
    // As the project made from the command line writes them: one
    // substitute line, the file's name in the header.
    EXPECT_EQ(text.count(QStringLiteral("Project.AddPathSubstitute")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("File          : ") + projectPath + u' ')) << text.left(800).toStdString();
    EXPECT_TRUE(main->ui.actionFileOpenProjectInEditor->isEnabled());

    // Saved as again, into another folder: the saved folder's substitute is
    // not written as that folder replaced by itself, the header names the
    // new file, and the project opens from there and starts.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Elsewhere")));
    const QString movedPath = folder.filePath(QStringLiteral("Elsewhere/moved.tqproj"));
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.SaveProjectAs (\"") + movedPath + QStringLiteral("\")"),
                                            QStringLiteral("File.SaveProjectAs (\"") + movedPath));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(movedPath); }, kRoadLimitMs));
    const QString moved = ReadTextFile(movedPath);
    const QString savedFolder = QFileInfo(projectPath).absolutePath();
    EXPECT_FALSE(moved.contains(QStringLiteral("Project.AddPathSubstitute (\"%1\", \"%1\")").arg(savedFolder)))
        << moved.toStdString();
    EXPECT_EQ(moved.count(QStringLiteral("Project.AddPathSubstitute")), 0) << moved.toStdString();
    EXPECT_TRUE(moved.contains(QStringLiteral("File.Open (\"") + QFileInfo(facts.elf).absoluteFilePath()))
        << moved.toStdString();
    EXPECT_TRUE(moved.contains(QStringLiteral("File          : ") + movedPath + u' ')) << moved.left(800).toStdString();
    EXPECT_FALSE(moved.contains(projectPath)) << moved.left(800).toStdString();
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.NewProject ()"), QStringLiteral("File.NewProject")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath().isEmpty(); }, kRoadLimitMs));
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.Open (\"") + movedPath + QStringLiteral("\")"),
                                            QStringLiteral("File.Open (\"") + movedPath));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return CurrentProjectFilePath() == movedPath
                && QFileInfo(session->ProgramFilePath()).canonicalFilePath() == QFileInfo(facts.elf).canonicalFilePath()
                && IsCorePluginLoaded();
        },
        kRoadLimitMs))
        << Console()->GetText().right(1500).toStdString();
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    ExpectCodeViewsAtPc("halt at main, moved project");
    Shot(QStringLiteral("07-moved-project-halted-at-main"));
}

} // namespace
