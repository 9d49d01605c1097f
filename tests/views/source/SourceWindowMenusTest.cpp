// The source window's context menus and the questions about its documents:
// what each menu offers for the row or tab under the point, document texts
// with expanded lines, the saved and unsaved states, the header and
// implementation counterparts, and the navigation history at its ends.
#include "tests/views/source/SourceViewTestSupport.h"
#include "tests/views/source/SourceWindowCommandsTestSupport.h"

#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"
#include "ui/CPopupMenu.h"
#include "ui/CSideBar.h"
#include "ui/WindowDeviceState.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

using source_view_test::CatalogueActionsScope;
using source_view_test::FirmwareProgram;
using source_view_test::SourceWindowCatalogueRows;
using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

namespace {

// Checks what the source window offers for a place in the editor, side bar or tab bar, and what it
// answers about its documents. The menus are built by the window's Create functions and mostly
// read as lists of action names without being shown. The catalogue actions come from the fixture
// and exist before any window does, so menus can pick them up and triggers can be counted. Tests
// about code rows need a firmware program opened before the window and skip without it; the others
// work on plain files in a temporary directory.
QString MenuFirmwareMain()
{
    return qtest_support::sourceDir() + QStringLiteral("/firmware/src/main.c");
}

// Separators become "-", so a comparison of lists checks the grouping as well as the order.
QStringList MenuActionNames(QMenu* menu)
{
    QStringList names;
    for (QAction* a : menu->actions())
        names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names;
}

// Holds no window: a test makes its own once its program, preferences or device state are in
// place. As a local of the test body, that window is destroyed before the catalogue actions kept
// here.
class SourceWindowMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SysVarSetValue(SysVarAt(PREF_SHOW_EXP_INDICATORS), 1, false);
    }
    // Runs after a failed assertion too, so the device state set by one test does not carry over
    // into the next.
    void TearDown() override { SetWindowDeviceStateOverride(nullptr); }
    QString File(const QString& name, const QByteArray& bytes) { return WriteBytes(dir.filePath(name), bytes); }
    QTemporaryDir dir;
    CatalogueActionsScope catalogue{SourceWindowCatalogueRows()};
};

} // namespace

TEST_F(SourceWindowMenus, EditorMenuFollowsTheRowUnderTheCursor)
{
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    SourceWindowScope scope;
    scope.window->Open(MenuFirmwareMain());
    CSourceEditor* editor = scope.Editor();
    // Rows count from 0 and move when lines are expanded, while source line numbers stay fixed, so
    // the row is looked up and not computed.
    const int row = editor->GetRowOfSourceLine(13);
    editor->SetCursorTextPos(QPoint(0, row));

    std::unique_ptr<CPopupMenu> menu(scope.window->CreateEditorContextMenu());
    QStringList names = MenuActionNames(menu.get());
    EXPECT_TRUE(names.contains(QStringLiteral("actionSrcSetNextStmnt")));
    EXPECT_FALSE(names.contains(QStringLiteral("actionSrcSetNextPC")));
    EXPECT_TRUE(names.contains(QStringLiteral("actionSrcExpandLine")));
    EXPECT_TRUE(names.contains(QStringLiteral("actionSrcExpandAllLines")));
    EXPECT_FALSE(names.contains(QStringLiteral("actionSrcCollapseAllLines")));
    // The order of the first groups.
    EXPECT_EQ(names.mid(0, 11),
              (QStringList{QStringLiteral("actionSrcOpenIncludeFile"), QStringLiteral("-"), QStringLiteral("actionBPClear"),
                           QStringLiteral("actionBPClearStartTP"), QStringLiteral("actionBPClearStopTP"),
                           QStringLiteral("actionBPSet"), QStringLiteral("actionBPEditDialog"),
                           QStringLiteral("actionSrcBreakOnChange"), QStringLiteral("actionBPSetStartTP"),
                           QStringLiteral("actionBPSetStopTP"), QStringLiteral("-")}));

    // An instruction row of the expanded line: Set Next PC, and the entry
    // follows the owning line.
    editor->RequestLineExpansion(CSrcLoc{editor->GetDocumentNumber(), 13, 0, 0});
    editor->SetCursorTextPos(QPoint(0, row + 1));
    // A menu reflects the caret and the expansion at the time it is built, so it is made anew
    // after each change.
    menu.reset(scope.window->CreateEditorContextMenu());
    names = MenuActionNames(menu.get());
    EXPECT_TRUE(names.contains(QStringLiteral("actionSrcSetNextPC")));
    EXPECT_FALSE(names.contains(QStringLiteral("actionSrcSetNextStmnt")));
    EXPECT_TRUE(names.contains(QStringLiteral("actionSrcCollapseLine")));
    EXPECT_TRUE(names.contains(QStringLiteral("actionSrcCollapseAllLines")));

    // Everything expanded: collapse all, but no expand all.
    editor->ExpandAllLines();
    menu.reset(scope.window->CreateEditorContextMenu());
    names = MenuActionNames(menu.get());
    EXPECT_TRUE(names.contains(QStringLiteral("actionSrcCollapseAllLines")));
    EXPECT_FALSE(names.contains(QStringLiteral("actionSrcExpandAllLines")));
}

TEST_F(SourceWindowMenus, DocumentWithoutCodeOffersNoExpansion)
{
    SourceWindowScope scope;
    // No program is opened in this test, so no row of the document has code behind it.
    scope.window->Open(File(QStringLiteral("notes.txt"), "one\ntwo\n"));
    std::unique_ptr<CPopupMenu> menu(scope.window->CreateEditorContextMenu());
    const QStringList names = MenuActionNames(menu.get());
    for (const char* name : {"actionSrcExpandLine", "actionSrcCollapseLine", "actionSrcExpandAllLines",
                             "actionSrcCollapseAllLines"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(name))) << name;
}

TEST_F(SourceWindowMenus, SideBarRowWithoutCodeShowsOnlyTheCounters)
{
    SourceWindowScope scope;
    scope.window->Open(File(QStringLiteral("plain.c"), "int a;\nint b;\n"));
    // The point lies near the top left corner of the side bar, on the first row.
    std::unique_ptr<CPopupMenu> menu(scope.window->CreateSideBarContextMenu(QPoint(2, 1)));
    // The whole list is compared, so a breakpoint entry or a stray separator would fail the test
    // too.
    EXPECT_EQ(MenuActionNames(menu.get()),
              (QStringList{QStringLiteral("actionSrcShowCodeProfile"), QStringLiteral("actionSrcResetCodeProfile")}));
}

TEST_F(SourceWindowMenus, TabMenuRevealsExistingFilesAndLocatesMissingOnes)
{
    SourceWindowScope scope;
    const QString here = File(QStringLiteral("here.c"), "int a;\n");
    const QString gone = File(QStringLiteral("gone.c"), "int b;\n");
    scope.window->Open(gone);
    scope.window->Open(here);
    // Deleted after it was opened, so its tab stays while the path no longer exists. Deleting it
    // earlier would give the file-not-found page instead.
    QFile::remove(gone);
    // The tab bar has to be laid out before its rectangles can be used to aim at a tab.
    scope.window->show();
    QTabBar* bar = scope.window->GetTabBar();
    ASSERT_EQ(bar->count(), 2);
    // Returns names and not the menu, which is deleted at the end of each call.
    const auto namesAt = [&](int tab) {
        std::unique_ptr<CPopupMenu> menu(scope.window->CreateTabBarContextMenu(bar->tabRect(tab).center()));
        return MenuActionNames(menu.get());
    };
    // Indexes are read from the records, so the test does not depend on which side new tabs are
    // added to.
    const int hereTab = scope.window->GetFile(here).tabIndex;
    const int goneTab = scope.window->GetFile(gone).tabIndex;
    EXPECT_EQ(namesAt(hereTab), (QStringList{QStringLiteral("actionFileClose"), QStringLiteral("actionFileCloseAllButThis"),
                                             QStringLiteral("actionFileSelectInExplorer"), QStringLiteral("-"),
                                             QStringLiteral("actionFileCloseAllUnedited")}));
    // The third entry is the one that depends on the disk: select the file if it exists, locate it
    // if not.
    EXPECT_EQ(namesAt(goneTab).at(2), QStringLiteral("actionFileLocateOnDisk"));
    // Outside every tab counts as missing.
    std::unique_ptr<CPopupMenu> outside(scope.window->CreateTabBarContextMenu(QPoint(-50, -50)));
    EXPECT_EQ(MenuActionNames(outside.get()).at(2), QStringLiteral("actionFileLocateOnDisk"));

    // A tab's close button runs File.Close with the tab's path.
    scope.window->OnTabCloseRequested(hereTab);
    // The test's action for row 6 just counts, so this shows that the command was requested once;
    // closing the document is not part of the check.
    EXPECT_EQ(catalogue.triggered.value(6), 1);
    EXPECT_EQ(catalogue.triggered.value(3), 0);
    // The path goes along as the command's single argument, so the command can tell which tab was
    // meant.
    EXPECT_EQ(GetCommandArguments(6), QStringList{here});
}

TEST_F(SourceWindowMenus, DocTextLinesExpandTabsAndExpandedLines)
{
    // Set before the window is made, so the window starts out with this spacing.
    SysVarSetValue(SysVarAt(PREF_TAB_SPACING), 4, false);
    {
        // The block ends the first window's life before a program is opened and a second window is
        // made.
        SourceWindowScope scope;
        const QString path = File(QStringLiteral("tabs.txt"), "a\tb\n\tc\n");
        scope.window->Open(path);
        // A tab becomes four blanks wherever it stands, not the distance to the next tab stop:
        // "a\tb" gets four blanks, not three. The last entry is the empty text after the final
        // line feed.
        EXPECT_EQ(scope.window->GetDocTextLines(path, false),
                  (QStringList{QStringLiteral("a    b"), QStringLiteral("    c"), QString()}));
    }
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    SourceWindowScope scope;
    scope.window->Open(MenuFirmwareMain());
    CSourceEditor* editor = scope.Editor();
    const CSrcLoc line13{editor->GetDocumentNumber(), 13, 0, 0};
    const qsizetype instructions = GetSourceLineAllInstAddrs(line13).size();
    // With no instructions the size checks below would hold even if nothing had been expanded.
    ASSERT_GT(instructions, 0);
    // Taken before the expansion, as the base that the instruction rows are added to.
    const qsizetype plain = scope.window->GetDocTextLines(MenuFirmwareMain(), true).size();
    editor->RequestLineExpansion(line13);
    // The flag decides whether instruction rows carry their text or stay blank. They are counted
    // either way, so both lists have the same length.
    const QStringList empty = scope.window->GetDocTextLines(MenuFirmwareMain(), false);
    const QStringList texts = scope.window->GetDocTextLines(MenuFirmwareMain(), true);
    ASSERT_EQ(empty.size(), plain + instructions);
    ASSERT_EQ(texts.size(), plain + instructions);
    EXPECT_TRUE(empty.at(13).isEmpty());
    EXPECT_EQ(texts.at(13), editor->GetRawLineText(editor->GetRowOfSourceLine(13) + 1));
    EXPECT_EQ(texts.at(13 + int(instructions)), empty.at(13 + int(instructions)));
}

TEST_F(SourceWindowMenus, SavedAndUnsavedDocumentQueries)
{
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
    SourceWindowScope scope;
    const QString text = File(QStringLiteral("readme.txt"), "x\n");
    const QString upper = File(QStringLiteral("boot.S"), "nop\n");
    scope.window->Open(text);
    EXPECT_FALSE(scope.window->HasModifiedDocument());
    EXPECT_FALSE(scope.window->HasDocumentWithUnsavedChanges());
    // One event object serves both documents, as it is passed straight to the editor's handler.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    scope.Editor()->OnKeyPressed(&key);
    EXPECT_TRUE(scope.window->HasDocumentWithUnsavedChanges());
    // With true the query narrows to source files: the changed readme.txt does not count, while
    // boot.S below does, despite its upper-case extension.
    EXPECT_FALSE(scope.window->HasDocumentWithUnsavedChanges(true));
    ASSERT_TRUE(scope.window->SaveDocument(scope.window->GetFile(text).fileNo));
    // Saving ends the unsaved state but not the modified one, so the two queries now differ.
    EXPECT_TRUE(scope.window->HasModifiedDocument());
    EXPECT_FALSE(scope.window->HasModifiedDocument(true));

    scope.window->Open(upper);
    scope.Editor()->OnKeyPressed(&key);
    EXPECT_TRUE(scope.window->HasDocumentWithUnsavedChanges(true));
    ASSERT_TRUE(scope.window->SaveDocument(scope.window->GetFile(upper).fileNo));
    EXPECT_TRUE(scope.window->HasModifiedDocument(true));
    EXPECT_FALSE(scope.window->IsExpandedInstAddr(0));
}

TEST_F(SourceWindowMenus, HeaderAndImplementationCounterparts)
{
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_expr.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    const U32 header = GetSourceFileIndex(QStringLiteral("expr_data.h"));
    const U32 impl = GetSourceFileIndex(QStringLiteral("expr_data.c"));
    // The value the lookup returns for a name it does not find. Without both files there is no
    // pair to test.
    if (header == 0xFFFFFFFFu || impl == 0xFFFFFFFFu)
        GTEST_SKIP() << "the program does not name both files";
    SourceWindowScope scope;
    scope.window->Open(GetSourceFilePath(impl));
    EXPECT_EQ(scope.window->GetHeaderFilePath(), GetSourceFilePath(header));
    // Asked while the implementation file itself is shown, the query gives that same file.
    EXPECT_TRUE(scope.window->GetImplFilePath().endsWith(QStringLiteral("expr_data.c")));
    EXPECT_EQ(scope.window->ui.actionSrcGotoHeaderFile->text(), QStringLiteral("Go To &Header File"));
    // One action serves both directions: it opens the counterpart, and its text then names the way
    // back.
    scope.window->ui.actionSrcGotoHeaderFile->trigger();
    EXPECT_EQ(scope.window->GetActiveFile().path, GetSourceFilePath(header));
    EXPECT_EQ(scope.window->ui.actionSrcGotoHeaderFile->text(), QStringLiteral("Go To &Implementation File"));
    // A file the program does not name has no counterpart.
    scope.window->Open(File(QStringLiteral("lonely.c"), "int q;\n"));
    EXPECT_TRUE(scope.window->GetHeaderFilePath().isEmpty());
}

TEST_F(SourceWindowMenus, HistoryStepsStopAtTheEnds)
{
    SourceWindowScope scope;
    CSourceWindow* w = scope.window;
    // With no points recorded, both steps must leave the index at 0.
    w->SelectPrevObsvPoint();
    w->SelectNextObsvPoint();
    EXPECT_EQ(w->GetObsvPointIndex(), 0);
    const QString path = File(QStringLiteral("hist.c"), QByteArray("int a;\n").repeated(200));
    w->Open(path);
    const U32 doc = U32(w->GetActiveDocumentNumber());
    w->SetObsvPoints({{CSrcLoc{doc, 10, 0, 0}, 0, 0}, {CSrcLoc{doc, 150, 0, 0}, 0, 120}}, 0);
    w->SelectPrevObsvPoint();
    EXPECT_EQ(w->GetObsvPointIndex(), 0);
    w->SelectNextObsvPoint();
    EXPECT_EQ(w->GetObsvPointIndex(), 1);
    EXPECT_EQ(w->ui.verticalScrollBar->value(), 120);
    EXPECT_EQ(scope.Editor()->GetCursorTextPos().y(), 149);
    w->SelectNextObsvPoint();
    // A step past the last point keeps the index and does not wrap round to 0.
    EXPECT_EQ(w->GetObsvPointIndex(), 1);
    w->SelectPrevObsvPoint();
    EXPECT_EQ(w->GetObsvPointIndex(), 0);
    EXPECT_EQ(scope.Editor()->GetCursorTextPos().y(), 9);
}

TEST_F(SourceWindowMenus, ScreenshotWithHeaderBarAndEditorMenu)
{
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    WindowDeviceState halted;
    halted.connected = true;
    halted.halted = true;
    // Set before the window is made, so that the window sees a connected and halted device from
    // the start.
    SetWindowDeviceStateOverride(&halted);
    SourceWindowScope scope;
    CSourceWindow* w = scope.window;
    w->resize(820, 820);
    w->SetPreference(PREF_LOCK_HEADER_BAR, 1);
    w->show();
    w->Open(MenuFirmwareMain());
    CSourceEditor* editor = scope.Editor();
    w->Update(editor->GetLineAddress(editor->GetRowOfSourceLine(18)), 0);
    editor->SetCursorTextPos(QPoint(12, editor->GetRowOfSourceLine(13)));
    // Handles the pending layout and paint events, on which the visibility check and the position
    // mapping below depend.
    QApplication::processEvents();
    EXPECT_TRUE(w->ui.frameHeaderBar->isVisible());

    std::unique_ptr<CPopupMenu> menu(w->CreateEditorContextMenu());
    // One point in window coordinates serves twice: mapped to the screen for the popup, and
    // unchanged for painting the menu into the picture.
    const QPoint at = editor->GetCanvas()->mapTo(w, QPoint(160, 4 * editor->GetLineHeight()));
    menu->popup(w->mapToGlobal(at));
    QApplication::processEvents();
    QPixmap shot = w->grab();
    {
        // A popup is a window of its own and is missing from the grab of the main one, so it is
        // painted in. The block ends the painter before the pixmap is used again.
        QPainter painter(&shot);
        painter.drawPixmap(at, menu->grab());
    }
    // The screenshot helper takes a widget, so the combined picture is wrapped in a label of its
    // own size.
    QLabel label;
    label.setPixmap(shot);
    label.resize(shot.size());
    EXPECT_FALSE(qtest_support::saveScreenshot(&label, QStringLiteral("SourceWindowMenus"),
                                               QStringLiteral("header_bar_and_editor_menu"))
                     .isEmpty());
    // Taken off the screen before the menu and then the window are destroyed.
    menu->hide();
}
