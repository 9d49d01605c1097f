// The source window's commands over the test firmware: which actions the
// cursor and the target state make available, the arguments they carry, and
// what the handlers run.
#include "tests/views/source/SourceViewTestSupport.h"
#include "tests/views/source/SourceWindowCommandsTestSupport.h"

#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/FileServices.h"
#include "foundation/SysVars.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/WindowDeviceState.h"
#include "tests/support/TestSymbolLayerServices.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

using source_view_test::CatalogueActionsScope;
using source_view_test::FirmwareProgram;
using source_view_test::SourceWindowCatalogueRows;
using source_view_test::SourceWindowScope;

namespace {

// Checks the source window's commands with the firmware's main.c open: when the caret and the
// target state show or hide an action, which hot key and arguments it gets, and what triggering it
// runs. No live target is needed, because SetState puts a made-up device state in place of the
// real one. A test sets the state, places the caret, lets the window's rules run, and then reads
// the actions. Commands that run are counted by number in the catalogue scope, and their arguments
// are read back with GetCommandArguments.
class SourceWindowCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves scope null. The test body does not run then, but TearDown still does, so
        // it must not touch scope.
        if (!program.Open(QStringLiteral("cm3_O0.elf")))
            GTEST_SKIP() << "firmware or Arm core support not built";
        SysVarSetValue(SysVarAt(PREF_SHOW_EXP_INDICATORS), 1, false);
        scope = std::make_unique<SourceWindowScope>();
        scope->window->Open(qtest_support::sourceDir() + QStringLiteral("/firmware/src/main.c"));
    }
    // The override points at this fixture's state member and has to go before the fixture does.
    void TearDown() override { SetWindowDeviceStateOverride(nullptr); }
    // Running is derived: connected and not halted, so a disconnected target never runs. The rules
    // are not run here; call CaretAt or UpdateActions afterwards.
    void SetState(bool connected, bool halted)
    {
        state.connected = connected;
        state.halted = halted;
        state.running = connected && !halted;
        SetWindowDeviceStateOverride(&state);
    }
    // Caret at (column, source line) and the rules run.
    void CaretAt(int column, int line)
    {
        CSourceEditor* editor = scope->Editor();
        // Takes a source line, counted from 1, and converts it, since row numbers shift when a
        // line above is expanded.
        editor->SetCursorTextPos(QPoint(column, editor->GetRowOfSourceLine(line)));
        scope->window->UpdateActions();
    }
    static QAction* Action(int id) { return GetCommandAction(id); }

    // The order of these members matters. They are destroyed in reverse, so the window goes first,
    // while the catalogue and the program's symbols still exist.
    FirmwareProgram program;
    CatalogueActionsScope catalogue{SourceWindowCatalogueRows()};
    std::unique_ptr<SourceWindowScope> scope;
    WindowDeviceState state;
};

} // namespace

TEST_F(SourceWindowCommands, ExecutionActionsFollowTheLineAndTheTarget)
{
    CSourceWindow* w = scope->window;
    SetState(true, true);
    CaretAt(8, 13); // g_counter++;
    for (QAction* a : {w->ui.actionSrcSetNextStmnt, w->ui.actionSrcSetNextPC, w->ui.actionSrcRunToCursor}) {
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
        EXPECT_TRUE(a->isEnabled());
    }
    // On a source row the statement action holds the hot key.
    EXPECT_EQ(w->ui.actionSrcSetNextStmnt->shortcut(), QKeySequence(QStringLiteral("Shift+F10")));
    // Two enabled actions with the same key in one context are ambiguous to Qt, which then
    // triggers neither, so only one of the pair holds the key at a time.
    EXPECT_TRUE(w->ui.actionSrcSetNextPC->shortcut().isEmpty());

    CaretAt(0, 14); // a blank line
    for (QAction* a : {w->ui.actionSrcSetNextStmnt, w->ui.actionSrcSetNextPC, w->ui.actionSrcRunToCursor}) {
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
        EXPECT_FALSE(a->isEnabled());
    }
    SetState(true, false);
    CaretAt(8, 13);
    EXPECT_FALSE(w->ui.actionSrcRunToCursor->isVisible());

    // The PC action: only with a PC line and a stopped target.
    w->Update(w->ui.textEditor->GetLineAddress(w->ui.textEditor->GetRowOfSourceLine(13)), 0);
    // The window now has a PC line, but the target still counts as running, so the action stays
    // hidden. Halting it is the only change before the second check.
    w->UpdateActions();
    EXPECT_FALSE(w->ui.actionSrcShowPC->isVisible());
    SetState(true, true);
    w->UpdateActions();
    EXPECT_TRUE(w->ui.actionSrcShowPC->isVisible());
}

TEST_F(SourceWindowCommands, InstructionRowsTakeTheSetNextPcHotKey)
{
    CSourceWindow* w = scope->window;
    CSourceEditor* editor = scope->Editor();
    SetState(true, true);
    const int row = editor->GetRowOfSourceLine(13);
    editor->RequestLineExpansion(CSrcLoc{editor->GetDocumentNumber(), 13, 0, 0});
    ASSERT_TRUE(editor->GetLine(row).isExpanded);
    editor->SetCursorTextPos(QPoint(0, row + 1));
    w->UpdateActions();
    // The catalogue gives Set Next PC no hot key of its own.
    EXPECT_TRUE(w->ui.actionSrcSetNextStmnt->shortcut().isEmpty());
    // The expected key is read from catalogue entry 272, so an entry without a key expects an
    // empty shortcut here.
    EXPECT_EQ(w->ui.actionSrcSetNextPC->shortcut(), QKeySequence(GetCommandDefinition(272).hotKey));
    // The expansion keys follow the owning source line: it is expanded.
    EXPECT_TRUE(w->ui.actionSrcExpandLine->shortcut().isEmpty());
    EXPECT_EQ(w->ui.actionSrcCollapseLine->shortcut(), QKeySequence(QStringLiteral("Ctrl+-")));

    // Set next PC runs with the row's address.
    w->ui.actionSrcSetNextPC->trigger();
    // Stops the test if the command did not run exactly once, before its arguments are read.
    ASSERT_EQ(catalogue.triggered.value(50), 1);
    const QStringList arguments = GetCommandArguments(50);
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_TRUE(arguments.first().startsWith(QStringLiteral("0x")));
    // The address must be that of the instruction row under the caret; base 16 parsing accepts the
    // 0x prefix.
    EXPECT_EQ(arguments.first().toULongLong(nullptr, 16), editor->GetLine(row + 1).address);
}

TEST_F(SourceWindowCommands, SymbolCommandsCarryTheWordUnderTheCaret)
{
    // The shared commands are armed for the window in use, here through
    // its context menu.
    const auto armFromMenu = [this] { std::unique_ptr<CPopupMenu>(scope->window->CreateEditorContextMenu()); };
    CaretAt(10, 13); // inside g_counter
    // The menu is built and deleted at once; only its side effect on the shared actions is wanted.
    // The caret has to be placed first, as the arguments depend on it.
    armFromMenu();
    EXPECT_TRUE(Action(248)->isVisible());
    EXPECT_EQ(GetCommandArguments(248), QStringList{QStringLiteral("g_counter")});
    EXPECT_EQ(GetCommandArguments(284), QStringList{QStringLiteral("g_counter")});
    // The disassembly command carries the row's address with eight digits.
    const QStringList disassembly = GetCommandArguments(160);
    ASSERT_EQ(disassembly.size(), 1);
    EXPECT_TRUE(disassembly.first().startsWith(QStringLiteral("0x")));
    // Two characters for "0x" and eight digits, so small addresses are padded with zeros.
    EXPECT_EQ(disassembly.first().size(), 10);

    CaretAt(0, 14); // nothing under the caret
    armFromMenu();
    EXPECT_FALSE(Action(248)->isVisible());
    // The command held g_counter a moment ago, so this also shows that old arguments are cleared
    // and not left behind.
    EXPECT_TRUE(GetCommandArguments(248).isEmpty());
    EXPECT_FALSE(Action(160)->isVisible());
}

TEST_F(SourceWindowCommands, IncludeFileActionNamesOnlyFilesTheProgramKnows)
{
    CSourceWindow* w = scope->window;
    // Column 12 falls inside the file name, which starts at column 10 after the quote.
    CaretAt(12, 3); // #include "firmware.h"
    EXPECT_TRUE(w->ui.actionSrcOpenIncludeFile->isVisible());
    EXPECT_EQ(w->ui.actionSrcOpenIncludeFile->text(), QStringLiteral("Open firmware.h"));
    w->ui.actionSrcOpenIncludeFile->trigger();
    EXPECT_EQ(FileNameOfPath(w->GetActiveFile().path), QStringLiteral("firmware.h"));
    w->Open(qtest_support::sourceDir() + QStringLiteral("/firmware/src/main.c"));
    CaretAt(12, 3);
    // Running the command directly bypasses the action's visibility, so the handler itself must
    // refuse an unknown name.
    EXPECT_EQ(ExecuteCommand(CSourceWindow::COMMAND_SRC_OPEN_INCLUDE_FILE, QStringLiteral("nowhere.h")), -1);
    EXPECT_TRUE(GetCommandErrorText(CSourceWindow::COMMAND_SRC_OPEN_INCLUDE_FILE).startsWith(QStringLiteral("Invalid parameter")));

    // A name the program does not know: hidden, with the plain text; run
    // from a script it fails.
    const QString other = QDir::temp().filePath(QStringLiteral("s42b_include_%1.c").arg(QCoreApplication::applicationPid()));
    // The file exists on disk but is not part of the program. The process id in its name keeps
    // parallel test runs apart.
    source_view_test::WriteBytes(other, "#include \"nowhere.h\"\nint x;\n");
    w->Open(other);
    CaretAt(12, 1);
    EXPECT_FALSE(w->ui.actionSrcOpenIncludeFile->isVisible());
    // The ampersand marks Qt's keyboard mnemonic and is not displayed.
    EXPECT_EQ(w->ui.actionSrcOpenIncludeFile->text(), QStringLiteral("Open Incl&ude File"));
    QFile::remove(other);
}

TEST_F(SourceWindowCommands, BreakOnChangeNeedsAMemoryLocation)
{
    // An unknown symbol and an empty name must fail alike, and before command 185 is run.
    for (const char* name : {"no_such_symbol_here", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ExecuteCommand(CSourceWindow::COMMAND_BREAK_ON_CHANGE, QString::fromLatin1(name)), -1);
        EXPECT_TRUE(GetCommandErrorText(CSourceWindow::COMMAND_BREAK_ON_CHANGE)
                        .startsWith(QStringLiteral("Could not resolve the memory location of this symbol")));
        EXPECT_EQ(catalogue.triggered.value(185), 0);
    }
    ExecuteCommand(CSourceWindow::COMMAND_BREAK_ON_CHANGE, QStringLiteral("g_counter"));
    ASSERT_EQ(catalogue.triggered.value(185), 1);
    // The caller gives only the symbol; the handler adds the other four arguments.
    EXPECT_EQ(GetCommandArguments(185), (QStringList{QStringLiteral("g_counter"), QStringLiteral("AT_WRITE_ONLY"),
                                                     QStringLiteral("AW_ANY"), QStringLiteral("0x0"),
                                                     QStringLiteral("0xFFFFFFFF")}));
}

TEST_F(SourceWindowCommands, JumpToLineRunsShowLineUnlessCancelled)
{
    QString title;
    QString group;
    bool accept = false;
    // Answers the dialog from code, so the trigger returns without a user. The hook reads accept
    // by reference, so one hook serves both runs: the first cancels, the second confirms. 27 is
    // typed each time, which shows that a cancelled entry is dropped.
    SetDialogAnswerHook([&](CDialog& dialog) {
        auto* input = qobject_cast<CInputDialog*>(&dialog);
        ASSERT_NE(input, nullptr);
        title = input->windowTitle();
        group = input->ui.groupBox->title();
        input->ui.lineEdit->setText(QStringLiteral("27"));
        input->ui.buttonBox->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    scope->window->ui.actionSrcShowLine->trigger();
    EXPECT_EQ(catalogue.triggered.value(164), 0);
    EXPECT_EQ(title, QStringLiteral("Go To Line"));
    EXPECT_EQ(group, QStringLiteral("Line"));
    accept = true;
    scope->window->ui.actionSrcShowLine->trigger();
    // Removed before title, group and accept go out of scope, since the hook refers to them.
    SetDialogAnswerHook({});
    // One run in total, so the cancelled dialog added none.
    EXPECT_EQ(catalogue.triggered.value(164), 1);
    EXPECT_EQ(GetCommandArguments(164), QStringList{QStringLiteral("27")});
}

TEST_F(SourceWindowCommands, RunToCursorGivesTheLineAsNumbers)
{
    // The reader the program installs takes the numeric form back.
    TestSymbolLayerServices services;
    services.parseLocation = [](const QString& text) {
        const QStringList parts = text.split(QLatin1Char(':'));
        return parts.size() == 3 ? CSrcLoc{parts[0].trimmed().toUInt(), parts[1].trimmed().toUInt(),
                                           parts[2].trimmed().toUInt(), 0}
                                 : CSrcLoc{};
    };
    SetSymbolLayerServices(&services);
    SetState(true, true);
    CaretAt(4, 19);
    scope->window->ui.actionSrcRunToCursor->trigger();
    // The services object is local, so it is taken out before the ASSERT below, which could leave
    // the test early.
    SetSymbolLayerServices(nullptr);
    ASSERT_EQ(catalogue.triggered.value(52), 1);
    // The caret stands in column 4, yet the command carries column 0: the target is the line, not
    // the position in it.
    EXPECT_EQ(GetCommandArguments(52),
              QStringList{QStringLiteral("%1: 19: 0").arg(U32(scope->window->GetActiveDocumentNumber()))});
}
