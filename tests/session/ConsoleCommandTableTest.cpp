// The edit, tools, program-file, file, help and show commands, each run from
// the console with good and bad arguments while the Cortex-M3 test firmware
// stands at main on the simulated target: none crashes, each gives its
// result, its error text or echo, and asks the question it should (answered
// "no" or cancelled here).
#include "tests/session/SessionWorld.h"
#include "tests/support/WaitLimit.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "session/DesktopOpen.h"
#include "target/TraxoApi.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/CDialog.h"
#include "ui/CMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kConsoleTableLimitMs = qtest_support::WaitLimitMs(60000);
// Marks a row whose result is not compared, for values such as addresses that depend on the
// firmware image. A command expected to return exactly this number could not be checked.
constexpr I64 kAnyResult = I64(0x7EEEEEEEEEEEEEEE);

// Holds the session and the two logs that its callbacks write. The callbacks are installed
// application-wide and capture this, so they must be removed before the fixture object goes away.
class ConsoleCommandTable : public ::testing::Test {
protected:
    // The order matters: the opener, the dialog hook and the closing timer are in place before the
    // window is shown and the project opened, so a dialog raised during start-up cannot block the
    // run.
    void SetUp() override
    {
        // An empty message means the firmware is there and elf has been filled in. Otherwise the
        // skip returns from here with session still null, which TearDown relies on.
        if (const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_O0.elf"), &elf);
            !missing.empty())
            GTEST_SKIP() << missing;
        session_test::SetUpSessionWorld(device, main, session);
        // A fatal assertion inside the helper returns from the helper alone, so the failure has to
        // be looked up here to stop the set-up before its pointers are used.
        ASSERT_FALSE(HasFatalFailure());
        // Logs the path and reports success, so no external program is started by the rows that
        // open files.
        SetDesktopOpener([this](DesktopRequest, const QString& path) {
            opened.append(path);
            return true;
        });
        // Every question is declined, every dialog left unanswered (a cancel).
        SetDialogAnswerHook([this](CDialog& dialog) {
            // The class name is logged before a button is clicked, so the question is on record
            // however the box is answered.
            asked.append(QString::fromLatin1(dialog.metaObject()->className()));
            if (auto* box = qobject_cast<CMessageBox*>(&dialog)) {
                // No is tried before Cancel, and button() gives null for a button the box lacks. A
                // box offering Yes, No and Cancel is therefore answered No, one offering OK and
                // Cancel is cancelled, and one with neither is left unanswered.
                for (const auto button : {QDialogButtonBox::No, QDialogButtonBox::Cancel}) {
                    if (QAbstractButton* b = box->ui.buttonBox ? box->ui.buttonBox->button(button) : nullptr) {
                        b->click();
                        return;
                    }
                }
            }
        });
        // Plain modal dialogs (the about box) are closed as they appear.
        QObject::connect(&modalCloser, &QTimer::timeout, [this] {
            // CDialog types are left out because the answer hook already deals with them; closing
            // them here as well would log them a second time.
            if (QWidget* modal = QApplication::activeModalWidget(); modal && !qobject_cast<CDialog*>(modal)) {
                asked.append(QString::fromLatin1(modal->metaObject()->className()));
                modal->close();
            }
        });
        // The timer keeps firing inside the nested event loop of a modal dialog, which is what
        // lets it close a window while the command that opened it is still waiting.
        modalCloser.start(20);
        ASSERT_TRUE(session_test::ShowMainWindow(main));
        const QString project = dir.filePath(QStringLiteral("table.tqproj"));
        ASSERT_TRUE(session_test::WriteSimulatedProject(project, elf));
        session->OpenProjectAsync(project);
        // Opening is asynchronous, so both conditions are polled: the project's program file must
        // be the test firmware, and the core plugin must be loaded before the target is started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                    kConsoleTableLimitMs));
        ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kConsoleTableLimitMs));
    }
    void TearDown() override
    {
        // The timer and both callbacks go first, so that nothing logs into the fixture while the
        // session is being shut down.
        modalCloser.stop();
        SetDialogAnswerHook({});
        SetDesktopOpener({});
        // The Edit.Color and Edit.Font rows change settings of the whole application, which would
        // otherwise carry over into other tests in the same process.
        ResetApplicationColors();
        ResetApplicationFonts();
        // Null when SetUp skipped before creating the world; there is then nothing to stop or tear
        // down.
        if (session) {
            if (device->IsConnected())
                ExecuteCommand(CommandId::DebugStop);
            session_test::TearDownSessionWorld(device, session);
        }
    }

    // The error line the console printed for the command, empty when none.
    static QString ErrorLineOf(const QString& output, const QString& command)
    {
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            // The "): " after the argument list tells an error line from an echo. An echo such as
            // "Edit.Preference (PREF_SHOW_ASM_SOURCE, 1);" has a semicolon after the parenthesis
            // and does not match.
            if (line.startsWith(command) && line.contains(QLatin1String("): ")))
                return line;
        }
        return {};
    }

    QString elf;
    QTemporaryDir dir;
    // Class names of the dialogs seen during the current row, in order of appearance; cleared
    // before each row.
    QStringList asked;
    // Paths handed to the desktop opener over the whole test. It is not cleared between rows, as
    // it is checked once after the loop.
    QStringList opened;
    QTimer modalCloser;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    // Doubles as the sign that the session world was set up.
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(ConsoleCommandTable, EveryCommandGivesItsResultAndText)
{
    const QString shown = dir.filePath(QStringLiteral("shown.txt"));
    {
        // The enclosing block closes the file at its end, so the byte is on disk before the file
        // is copied.
        QFile file(shown);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // This file has to exist: File.Load without an address must fail on the address and not on a
    // missing file. The none.bin row covers the reverse, a good address with no file.
    const QString bin = dir.filePath(QStringLiteral("data.bin"));
    QFile::copy(shown, bin);

    struct Row {
        // The command without its closing semicolon, which the loop appends. A space must separate
        // the name from the parenthesis, as the loop cuts the name there.
        QString line;
        I64 result;    // kAnyResult: any
        QString error; // the error line's text; empty: no error line
        QString text;  // more that the console shows (an echo); empty: nothing asked
        QString asked; // the dialog class asked; empty: none
        // Runs just before the command, for rows that need a certain state; left empty, it is
        // skipped.
        std::function<void()> before = {};
    };
    // Save All is offered only while something is unsaved.
    const auto modifyProject = [this] {
        CProject::Instance()->SetModified(true);
        // Setting the flag alone does not refresh the actions, so they are updated here before the
        // command is sent.
        main->UpdateActions();
    };
    const auto q = [](const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    const QString wrongCount = QStringLiteral("Wrong parameter count");
    // Row order is part of the test. File.SaveProjectAs first refuses notes.txt and then moves the
    // project to a new name, and File.SaveAll afterwards clears the modified flag set for it. A
    // row added later that modifies the project would break the checks at the end.
    const QList<Row> rows = {
        // Edit.
        {QStringLiteral("Edit.Copy (\"copied text\")"), 0, {}, {}, {}},
        {QStringLiteral("Edit.Preference (PREF_SHOW_ASM_SOURCE, 1)"), 0, {},
         QStringLiteral("Edit.Preference (PREF_SHOW_ASM_SOURCE, 1);"), {}},
        {QStringLiteral("Edit.Preference (PREF_NO_SUCH_THING, 1)"), -1, QStringLiteral("Unknown preference"), {}, {}},
        {QStringLiteral("Edit.Preference (PREF_SHOW_ASM_SOURCE)"), -1, wrongCount, {}, {}},
        {QStringLiteral("Edit.Preference (PREF_CALLSTACK_DEPTH_LIMIT, 4294967295)"), -1,
         QStringLiteral("Invalid parameter"), {}, {}},
        {QStringLiteral("Edit.SysVar (VAR_ALLOW_BMA_EMULATION, 1)"), 0, {}, {}, {}},
        {QStringLiteral("Edit.SysVar (VAR_NO_SUCH_THING, 1)"), -1, QStringLiteral("Unknown system variable"), {}, {}},
        {QStringLiteral("Edit.Color (3, \"red\")"), 0, {},
         QStringLiteral("Edit.Color (COLOR_CALL_SITE_INACTIVE, \"0xFFFF0000\");"), {}},
        {QStringLiteral("Edit.Color (COLOR_NOTHING, \"red\")"), -1, QStringLiteral("Unknown color"), {}, {}},
        {QStringLiteral("Edit.Color (3)"), -1, wrongCount, {}, {}},
        {QStringLiteral("Edit.Font (FONT_CONSOLE, \"Monospace, 11pt, Bold\")"), 0, {},
         QStringLiteral("Edit.Font (FONT_CONSOLE, \"Monospace, 11pt, Bold\");"), {}},
        {QStringLiteral("Edit.Font (FONT_NOTHING, \"Sans, 9pt, Normal\")"), -1, QStringLiteral("Unknown font"), {}, {}},
        {QStringLiteral("Edit.DisplayFormat (\"Watched Data\", 16)"), 0, {}, {}, {}},
        {QStringLiteral("Edit.DisplayFormat (\"no_such_thing\", 16)"), -1, QStringLiteral("Unknown symbol"), {}, {}},
        {QStringLiteral("Edit.DisplayFormat (\"Watched Data\", 7)"), -1, QStringLiteral("Invalid parameter"), {}, {}},
        // Find: the popups open; a text in files runs at once.
        {QStringLiteral("Find.Text (\"g_counter\")"), 0, {}, {}, {}},
        {QStringLiteral("Find.SourceFile (\"main.c\")"), 0, {}, {}, {}},
        {QStringLiteral("Find.Function (\"fact\")"), 0, {}, {}, {}},
        {QStringLiteral("Find.GlobalData (\"g_array\")"), 0, {}, {}, {}},
        {QStringLiteral("Find.TextInFiles (\"g_counter\")"), 0, {}, {}, {}},
        {QStringLiteral("Find.TextInFiles (\"a\", \"b\")"), -1, wrongCount, {}, {}},
        // Tools: each dialog asked, left unanswered.
        {QStringLiteral("Tools.TraxoSettings ()"), 0, {}, {}, QStringLiteral("CTraxoSettingsDialog")},
        {QStringLiteral("Tools.TraceSettings ()"), 0, {}, {}, QStringLiteral("CTraceSettingsDialog")},
        {QStringLiteral("Tools.SemihostingSettings ()"), 0, {}, {}, QStringLiteral("CSemihostSettingsDialog")},
        {QStringLiteral("Tools.Preferences ()"), 0, {}, {}, QStringLiteral("CPreferencesDialog")},
        {QStringLiteral("Tools.SysVars ()"), 0, {}, {}, QStringLiteral("CSysVarsDialog")},
        {QStringLiteral("Tools.SysVars (1)"), -1, wrongCount, {}, {}},
        // Program-file queries.
        {QStringLiteral("Elf.GetBaseAddr ()"), kAnyResult, {}, {}, {}},
        {QStringLiteral("Elf.GetBaseAddr (1)"), -1, wrongCount, {}, {}},
        {QStringLiteral("Elf.GetEntryPointPC ()"), kAnyResult, {}, {}, {}},
        {QStringLiteral("Elf.GetEntryFuncPC ()"), kAnyResult, {}, {}, {}},
        {QStringLiteral("Elf.GetEndianess ()"), 0, {}, {}, {}},
        {QStringLiteral("Elf.GetExprValue (\"6*7\")"), 42, {}, QStringLiteral("value as dec int: 42"), {}},
        {QStringLiteral("Elf.GetExprValue (\"(((\")"), -1, QStringLiteral("Error evaluating expression."), {}, {}},
        {QStringLiteral("Elf.SetConfig (0)"), 0, {}, {}, {}},
        {QStringLiteral("Elf.SetConfig ()"), -1, wrongCount, {}, {}},
        // File: the session stays; questions declined, dialogs cancelled.
        {QStringLiteral("File.NewProject ()"), 0, {}, {}, QStringLiteral("CMessageBox")},
        {QStringLiteral("File.NewProjectWizard ()"), 0, {}, {}, QStringLiteral("CMessageBox")},
        {QStringLiteral("File.Open ()"), 0, {}, {}, QStringLiteral("CFileNameQuestion")},
        {QStringLiteral("File.Open (%1)").arg(q(dir.filePath(QStringLiteral("missing.c")))), -1,
         QStringLiteral("File not found"), {}, {}},
        // A path of a million characters names no file: said so.
        {QStringLiteral("File.Open (%1)").arg(q(QLatin1Char('/') + QString(1000000, QLatin1Char('a')))), -1,
         QStringLiteral("Path too long"), {}, {}},
        {QStringLiteral("File.OpenProjectInEditor ()"), 0, {}, {}, {}},
        {QStringLiteral("File.OpenRecent (7)"), 0, {}, {}, {}},
        {QStringLiteral("File.Load ()"), 0, {}, {}, QStringLiteral("CFileNameQuestion")},
        {QStringLiteral("File.Load (%1)").arg(q(bin)), -1, QStringLiteral("Invalid Address Parameter"), {}, {}},
        {QStringLiteral("File.Load (%1, 0x20000000)").arg(q(dir.filePath(QStringLiteral("none.bin")))), -1,
         QStringLiteral("File not found"), {}, {}},
        {QStringLiteral("File.Close (%1)").arg(q(shown)), -1, QStringLiteral("File is not open"), {}, {}},
        {QStringLiteral("File.CloseAll ()"), 0, {}, {}, {}},
        {QStringLiteral("File.CloseAllButThis ()"), 0, {}, {}, {}},
        {QStringLiteral("File.CloseAllUnedited ()"), 0, {}, {}, {}},
        {QStringLiteral("File.CloseAll (1)"), -1, wrongCount, {}, {}},
        {QStringLiteral("File.SelectInExplorer (%1)").arg(q(shown)), 0, {}, {}, {}},
        {QStringLiteral("File.SelectInExplorer (%1)").arg(q(dir.path())), -1, QStringLiteral("Invalid parameter"), {},
         {}},
        {QStringLiteral("File.Locate (\"\")"), 0, {}, {}, {}},
        {QStringLiteral("File.Locate (\"elsewhere.c\")"), 0, {}, {}, QStringLiteral("CFileNameQuestion")},
        {QStringLiteral("File.SaveProjectAs (%1)").arg(q(dir.filePath(QStringLiteral("notes.txt")))), 2,
         QStringLiteral("Invalid project filename"), {}, {}},
        {QStringLiteral("File.SaveProjectAs (%1)").arg(q(dir.filePath(QStringLiteral("renamed")))), 1, {}, {}, {}},
        {QStringLiteral("File.SaveAll ()"), 0, {}, {}, {}, modifyProject},
        {QStringLiteral("File.ExportDisassembly (%1, \"main\", \"x\")").arg(q(dir.filePath(QStringLiteral("d.txt")))),
         -1, QStringLiteral("Invalid parameter"), {}, {}},
        {QStringLiteral("File.ExportDisassembly (%1, \"main\", 0)").arg(q(dir.filePath(QStringLiteral("d.txt")))), 0,
         {}, {}, {}},
        {QStringLiteral("File.ExportDataGraphs (%1)").arg(q(dir.filePath(QStringLiteral("data.csv")))), 0, {}, {}, {}},
        {QStringLiteral("File.ExportPowerGraphs (%1)").arg(q(dir.filePath(QStringLiteral("power.csv")))), 0, {}, {},
         {}},
        {QStringLiteral("File.Exit ()"), 0, {}, {}, QStringLiteral("CMessageBox")},
        // Help.
        {QStringLiteral("Help.About ()"), 0, {}, {}, QStringLiteral("CAboutDialog")},
        // The guide ships in Doc/.
        {QStringLiteral("Help.UserGuide ()"), 0, {}, {}, {}},
        {QStringLiteral("Help.UserGuide (1)"), -1, wrongCount, {}, {}},
        {QStringLiteral("Help.Commands ()"), 0, {}, QStringLiteral("Show.PCLine"), {}},
        // Show.
        {QStringLiteral("Show.Data (\"g_array\")"), 0, {}, {}, {}},
        {QStringLiteral("Show.Data (\"no_such_thing\")"), -1, QStringLiteral("Could not resolve the data location"), {},
         {}},
        {QStringLiteral("Show.MemoryMap (\"g_array\")"), 0, {}, {}, {}},
        {QStringLiteral("Show.MemoryMap (\"no_such_thing\")"), -1,
         QStringLiteral("Could not resolve the memory location"), {}, {}},
        {QStringLiteral("Show.Source (\"fact\")"), 0, {}, {}, {}},
        {QStringLiteral("Show.Source (\"no_such_thing\")"), -1, QStringLiteral("No source info"), {}, {}},
        {QStringLiteral("Show.Definition (\"main\")"), 0, {}, {}, {}},
        {QStringLiteral("Show.Definition (\"no_such_thing\")"), -1,
         QStringLiteral("No source code definition information"), {}, {}},
        {QStringLiteral("Show.Declaration (\"g_counter\")"), 0, {}, {}, {}},
        {QStringLiteral("Show.Declaration (\"no_such_thing\")"), -1,
         QStringLiteral("No source code declaration information"), {}, {}},
        {QStringLiteral("Show.Disassembly (\"fact\")"), 0, {}, {}, {}},
        {QStringLiteral("Show.Disassembly (\"no_such_thing\")"), -1, QStringLiteral("Invalid parameter"), {}, {}},
        {QStringLiteral("Show.CallGraph (\"main\")"), 0, {}, {}, {}},
        {QStringLiteral("Show.CallGraph (\"no_such_thing\")"), -1, QStringLiteral("Invalid parameter"), {}, {}},
        {QStringLiteral("Show.InstTrace (0)"), 0, {}, {}, {}},
        {QStringLiteral("Show.InstTrace (\"abc\")"), -1, QStringLiteral("Not a number"), {}, {}},
        {QStringLiteral("Show.Memory (\"g_array\", 0x10)"), 0, {}, {}, {}},
        {QStringLiteral("Show.Memory (\"no_such_thing\")"), -1, QStringLiteral("Invalid parameter"), {}, {}},
        {QStringLiteral("Show.Line (3)"), 0, {}, {}, {}},
        {QStringLiteral("Show.Line (\"abc\")"), -1, QStringLiteral("Not a number"), {}, {}},
        {QStringLiteral("Show.PC ()"), 0, {}, {}, {}},
        {QStringLiteral("Show.PC (1)"), -1, wrongCount, {}, {}},
        {QStringLiteral("Show.PCLine ()"), 0, {}, {}, {}},
        {QStringLiteral("Show.NextResult ()"), 0, {}, {}, {}},
        {QStringLiteral("Show.PrevResult ()"), 0, {}, {}, {}},
    };

    for (const Row& row : rows) {
        // Names the failing row in every message below. The checks in the loop are non-fatal, so
        // one bad row does not hide the others.
        SCOPED_TRACE(row.line.toStdString());
        asked.clear();
        if (row.before)
            row.before();
        // Takes the text up to the first space: "Show.Line (3)" gives "Show.Line", used both to
        // find the error line and to look up the result.
        const QString command = row.line.left(row.line.indexOf(QLatin1Char(' ')));
        const QString output = session_test::ConsoleOutputOf(main, row.line + QLatin1Char(';'));
        // Checked apart from the error text, so that a row expecting -1 cannot pass merely because
        // the command was disabled or unsupported.
        EXPECT_FALSE(output.contains(QLatin1String("Command disabled"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QLatin1String("not supported"))) << output.toStdString();
        const QString error = ErrorLineOf(output, command);
        // The empty case needs its own branch: every string contains the empty string, so an
        // unexpected error would slip through the contains check.
        if (row.error.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << output.toStdString();
        } else {
            EXPECT_TRUE(error.contains(row.error)) << output.toStdString();
        }
        if (!row.text.isEmpty()) {
            EXPECT_TRUE(output.contains(row.text)) << output.toStdString();
        }
        if (row.result != kAnyResult) {
            // The console yields text, so the number is fetched separately through the command's
            // id.
            EXPECT_EQ(GetCommandResult(FindCommandIdByName(command)), row.result);
        }
        // value(0) gives an empty string for an empty list, so one comparison covers both "no
        // dialog" and "this dialog first". Further dialogs do not fail the row but appear in the
        // message.
        EXPECT_EQ(asked.value(0), row.asked) << asked.join(", ").toStdString();
        // The session survives every row.
        EXPECT_TRUE(device->IsConnected());
    }
    // Set by the first row, so this also shows that no later command replaced the clipboard text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));
    // The shown file, and the user guide that Help.UserGuide opened.
    QStringList others = opened;
    // Matched by its ending, since the folder above Doc differs between installations. The count
    // of 1 requires exactly one opening, so the rejected Help.UserGuide (1) must not have opened
    // it again.
    EXPECT_EQ(others.removeIf([](const QString& path) { return path.endsWith(QLatin1String("/Doc/QueltUserGuide.pdf")); }),
              1);
    // What remains must be the one accepted File.SelectInExplorer; the call refused for naming a
    // folder must not have reached the opener.
    EXPECT_EQ(others, QStringList{shown});
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(CProject::Instance()->IsModified());
    // The row passed "renamed" without an extension, so this checks that .tqproj was added, and
    // that neither the refused notes.txt nor the declined new-project questions changed the path.
    EXPECT_EQ(CProject::Instance()->GetProjectFilePath(), dir.filePath(QStringLiteral("renamed.tqproj")));
}
