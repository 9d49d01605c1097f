// The find commands through the main window on the test firmware's
// program: a quick find for a function ranks the names and, accepted,
// shows the function in the source window; find in files with a text lists
// the project's matches without showing the dialog, and the results are
// stepped through into the source window.
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/CMainWindow.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/TestSupport.h"
#include "ui/WidgetHelpers.h"
#include "ui/WindowDeviceState.h"
#include "views/data/CFindReplaceDialog.h"
#include "views/data/CFindResultsWindow.h"
#include "views/data/CQuickFindWidget.h"
#include "views/source/CSourceWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

namespace {

class FindCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        SetActionStateInputsOverride(&inputs);
        elf = qtest_support::firmwarePath("cm3_O0.elf");
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware not built";
        ASSERT_EQ(OpenProgramSymbols(elf, ElfReaderSettings{{2, 13, 15}}), 0);
        main = CMainWindow::Instance();
        main->ConnectAllWindowSignals();
        main->OnProgramFileOpened(elf);
    }
    void TearDown() override
    {
        delete CQuickFindWidget::LiveInstance();
        CloseProgramSymbols();
        CMainWindow::DeleteInstance();
        SetActionStateInputsOverride(nullptr);
        ClearAppSettings();
    }

    ActionStateInputs inputs;
    QString elf;
    CMainWindow* main = nullptr;
};

TEST_F(FindCommands, AQuickFindForAFunctionRanksNamesAndShowsTheAcceptedOne)
{
    ExecuteCommand(CommandId::FindFunc, QStringLiteral("le"));
    CQuickFindWidget* popup = CQuickFindWidget::LiveInstance();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->ui.labelTitle->text(), QStringLiteral("Find Function"));
    const QStringList shown = popup->GetMatchTexts();
    ASSERT_GE(shown.size(), 3);
    // The names starting with the text first, alphabetically; later
    // occurrences after them.
    EXPECT_EQ(shown.mid(0, 3), QStringList({QStringLiteral("level1"), QStringLiteral("level2"), QStringLiteral("level3")}));
    for (const QString& name : shown)
        EXPECT_TRUE(name.contains(QStringLiteral("le"), Qt::CaseInsensitive)) << name.toStdString();
    if (shown.contains(QStringLiteral("Reset_Handler")) && shown.contains(QStringLiteral("Default_Handler"))) {
        EXPECT_LT(shown.indexOf(QStringLiteral("Reset_Handler")), shown.indexOf(QStringLiteral("Default_Handler")));
    }

    popup->ui.lineEdit->setText(QStringLiteral("level2"));
    ASSERT_EQ(popup->GetMatchTexts(), QStringList({QStringLiteral("level2")}));
    QTest::keyClick(popup->ui.lineEdit, Qt::Key_Return);
    CSourceWindow* source = CSourceWindow::Instance();
    const SymbolHandleList handles = FindSymbolsByName(QStringLiteral("level2"), true, false, false, false, false);
    ASSERT_FALSE(handles.isEmpty());
    const CSrcLoc loc = GetSymbolSourceLoc(handles.first());
    ASSERT_TRUE(loc.IsValid());
    QTRY_COMPARE(QFileInfo(source->GetActiveFile().path).fileName(), QFileInfo(CSourceWindow::PathOfSrcLoc(loc)).fileName());
    // Where Show.Source puts a function: at or just below its declaration.
    const QPoint accepted = source->GetCursorTextPos();
    EXPECT_GE(accepted.y() + 1, int(loc.line));
    EXPECT_LE(accepted.y() + 1, int(loc.line) + 2);
    QTRY_VERIFY(CQuickFindWidget::LiveInstance() == nullptr);
    source->SetCursorTextPos(QPoint(0, 0));
    ExecuteCommand(CommandId::ShowSource, QStringLiteral("level2"));
    EXPECT_EQ(source->GetCursorTextPos(), accepted);

    // The function box follows the shown function, also within one file.
    EXPECT_EQ(source->ui.comboBoxSymbols->currentText(), QStringLiteral("level2"));
    ExecuteCommand(CommandId::ShowSource, QStringLiteral("level1"));
    EXPECT_EQ(source->ui.comboBoxSymbols->currentText(), QStringLiteral("level1"));
    ExecuteCommand(CommandId::ShowSource, QStringLiteral("fact"));
    EXPECT_EQ(source->ui.comboBoxSymbols->currentText(), QStringLiteral("fact"));
}

TEST_F(FindCommands, FindInFilesWithATextListsTheProjectsMatches)
{
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    ASSERT_FALSE(dialog->GetProjectFilePaths().isEmpty()) << "the project files follow the opened program";
    QSignalSpy finished(dialog, &CFindReplaceDialog::FindAllFinished);
    ExecuteCommand(CommandId::FindTextInFiles, QStringLiteral("g_counter"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->GetLookIn(), CFindReplaceDialog::LOOK_IN_PROJECT);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));
    const int count = finished.at(0).at(0).toInt();
    ASSERT_GT(count, 0);
    CFindResultsWindow* results = CFindResultsWindow::Instance();
    EXPECT_EQ(results, main->findResultsWindow);
    for (const FindResult& r : results->GetResults())
        EXPECT_TRUE(r.rowText.mid(r.position.x(), r.length).compare(QStringLiteral("g_counter"), Qt::CaseInsensitive) == 0);

    // Show.NextResult from the first result shows the second in the source
    // window; Show.PrevResult with an argument is refused.
    const FindResult target = results->GetResults().value(std::min(1, count - 1));
    ExecuteCommand(CommandId::ShowNextResult);
    CSourceWindow* source = CSourceWindow::Instance();
    EXPECT_EQ(source->GetActiveFile().path, target.path);
    EXPECT_EQ(source->GetCursorTextPos(), QPoint(target.position.x() + target.length, target.position.y()));
    EXPECT_EQ(ExecuteCommand(CommandId::ShowPrevResult, QStringLiteral("x")), -1);
}

TEST_F(FindCommands, ATraceRowShowsItsInstructionsSourceLine)
{
    // Instructions in the middle of functions of two files, their lines as
    // addr2line gives them; the trace selection shows each in the source
    // window (the cursor row the highlight is painted on) and the function
    // box names the function.
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-nm"));
    const QString addr2line = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-addr2line"));
    ASSERT_FALSE(nm.isEmpty() || addr2line.isEmpty()) << "the Arm cross binutils are not installed";
    QMap<QString, U64> symbols;
    for (const QString& line : qtest_support::runTool(nm, {elf}).split(u'\n')) {
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() == 3)
            symbols.insert(parts[2], parts[0].toULongLong(nullptr, 16));
    }
    CSourceWindow* source = CSourceWindow::Instance();
    WindowDeviceState state;
    state.connected = state.halted = true;
    for (const char* function : {"fact", "main", "level1"}) {
        ASSERT_TRUE(symbols.contains(QLatin1String(function))) << function;
        state.haltPc = (symbols.value(QLatin1String(function)) & ~U64(1)) + 8;
        SetWindowDeviceStateOverride(&state);
        const QStringList place =
            qtest_support::runTool(addr2line, {QStringLiteral("-e"), elf, QStringLiteral("0x%1").arg(state.haltPc, 0, 16)})
                .trimmed()
                .split(u':');
        ASSERT_EQ(place.size(), 2) << function;
        SetBacktraceSelection(0);
        SetBacktraceModeActive(true);
        source->OnBacktraceSelectionChanged(0);
        EXPECT_EQ(QFileInfo(source->GetActiveFile().path).fileName(), QFileInfo(place[0]).fileName()) << function;
        EXPECT_EQ(source->GetCursorTextPos().y() + 1, place[1].toInt()) << function;
        EXPECT_EQ(source->ui.comboBoxSymbols->currentText(), QLatin1String(function));
    }
    SetBacktraceSelection(-1);
    SetBacktraceModeActive(false);
    SetWindowDeviceStateOverride(nullptr);
}

TEST_F(FindCommands, TheConsoleEchoesWhatWasSearchedNotWhatTheSearchOpenedWith)
{
    static QStringList lines;
    lines.clear();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { lines << text; });
    // The source window offers a word under its cursor as the suggestion.
    ExecuteCommand(CommandId::ShowSource, QStringLiteral("level2"));
    CSourceWindow* source = CSourceWindow::Instance();
    ASSERT_FALSE(source->GetSelectedTextOrWordUnderCursor().isEmpty());
    lines.clear();

    // Find in Files from the menu: the dialog asks, the user types and
    // clicks Find All.
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    QSignalSpy finished(dialog, &CFindReplaceDialog::FindAllFinished);
    TriggerCommandAction(CommandId::FindTextInFiles);
    ASSERT_TRUE(dialog->isVisible());
    QLineEdit* findWhat = dialog->ui.comboBoxFindWhat->lineEdit();
    ASSERT_NE(findWhat, nullptr);
    findWhat->clear();
    QTest::keyClicks(findWhat, QStringLiteral("g_counter"));
    dialog->ui.buttonFindAll->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));

    // Find Source File from the menu, its suggestion replaced by the typed
    // name, accepted with Return.
    TriggerCommandAction(CommandId::FindSrcFile);
    CQuickFindWidget* popup = CQuickFindWidget::LiveInstance();
    ASSERT_NE(popup, nullptr);
    const QString suggested = popup->ui.lineEdit->text();
    popup->ui.lineEdit->clear();
    QTest::keyClicks(popup->ui.lineEdit, QStringLiteral("work"));
    QTest::keyClick(popup->ui.lineEdit, Qt::Key_Return);
    SetConsoleLineReceiver(nullptr);

    const QStringList echoes = lines.filter(QRegularExpression(QStringLiteral("^Find\\.")));
    EXPECT_EQ(echoes, QStringList({QStringLiteral("Find.TextInFiles (\"g_counter\");"),
                                   QStringLiteral("Find.SourceFile (\"work\");")}))
        << lines.join(u'|').toStdString() << " suggested: " << suggested.toStdString();
}

} // namespace
