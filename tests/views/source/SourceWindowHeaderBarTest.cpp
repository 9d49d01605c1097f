// The source window's header bar and appearance: locking, the show-and-hide
// timer, the scope and symbol boxes over the firmware, and the fonts and
// preferences the window follows.
#include "tests/views/source/SourceViewTestSupport.h"

#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"
#include "ui/CTimer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QTabWidget>

using source_view_test::FirmwareProgram;
using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

namespace {

// Checks when the header bar is shown and how soon its visibility is looked at again, what its two
// boxes hold, and how fonts and preferences reach the editor. Each test has its own window. Tests
// that need symbols open a firmware program before making the window, so the window finds the
// symbols and is destroyed first, and they skip when the program cannot be opened. Selections are
// made in the box and then reported by calling the window's handler directly.
QString HeaderBarFirmwareMain()
{
    return qtest_support::sourceDir() + QStringLiteral("/firmware/src/main.c");
}

// Keeps the order and any repeated names, since the tests check both; an empty box gives an empty
// list.
QStringList BoxTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

} // namespace

TEST(SourceWindowHeaderBar, LockingShowsTheBarAndDropsTheSpacer)
{
    SourceWindowScope scope;
    CSourceWindow* w = scope.window;
    w->show();
    w->SetPreference(PREF_LOCK_HEADER_BAR, 1);
    EXPECT_FALSE(w->ui.frameHeaderBar->isHidden());
    // A maximum width of 0 takes the spacer out of the layout without removing the widget.
    EXPECT_EQ(w->ui.spacerWidget->maximumWidth(), 0);
    EXPECT_FALSE(w->GetHeaderBarUpdateTimer()->isActive());
    // Mouse moves do nothing while locked.
    w->RestartHeaderBarUpdateTimer();
    EXPECT_FALSE(w->GetHeaderBarUpdateTimer()->isActive());

    w->SetPreference(PREF_LOCK_HEADER_BAR, 0);
    EXPECT_TRUE(w->ui.frameHeaderBar->isHidden());
    // The width follows the editor's line height: a height of 16 gives 17.
    EXPECT_EQ(w->ui.spacerWidget->maximumWidth(), scope.Editor()->GetLineHeight() + 1);
    // Hidden: the next check comes after 150 ms; shown: after 10 ms.
    w->RestartHeaderBarUpdateTimer();
    EXPECT_TRUE(w->GetHeaderBarUpdateTimer()->isActive());
    EXPECT_EQ(w->GetHeaderBarUpdateTimer()->interval(), 150);
    // Unlocking left the bar hidden, so it is shown by hand to reach the short interval.
    w->SetHeaderBarVisible(true);
    w->RestartHeaderBarUpdateTimer();
    EXPECT_EQ(w->GetHeaderBarUpdateTimer()->interval(), 10);
    // The hot zone starts at the tab bar and reaches below the header bar.
    const QRect zone = w->GetHeaderBarHotZone();
    // The zone is in screen coordinates, so the tab widget's corner is mapped to them before the
    // two are compared.
    const QPoint tabs = w->ui.tabWidget->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(zone.left(), tabs.x() - 2);
    EXPECT_EQ(zone.top(), tabs.y() + 2);
    EXPECT_GE(zone.bottom(), tabs.y() + w->ui.frameHeaderBar->height());
}

TEST(SourceWindowHeaderBar, BoxesListTheFileAndJumpToAFunction)
{
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    SourceWindowScope scope;
    CSourceWindow* w = scope.window;
    w->Open(HeaderBarFirmwareMain());
    // C has no scopes: only the file scope, and the box is off.
    EXPECT_EQ(BoxTexts(w->ui.comboBoxScope), QStringList{QStringLiteral("File Scope")});
    EXPECT_FALSE(w->ui.comboBoxScope->isEnabled());
    const QStringList symbols = BoxTexts(w->ui.comboBoxSymbols);
    // Fatal, because without this entry findText below would return -1 and clear the selection.
    ASSERT_TRUE(symbols.contains(QStringLiteral("main")));
    QStringList sorted = symbols;
    // The box orders names without regard to case, so "Zeta" comes after "alpha", which a plain
    // comparison would reverse.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(symbols, sorted);

    // Choosing main jumps to its line and is remembered for the document.
    const int index = w->ui.comboBoxSymbols->findText(QStringLiteral("main"));
    w->ui.comboBoxSymbols->setCurrentIndex(index);
    w->OnComboBoxSymbolsIndexChanged();
    EXPECT_EQ(scope.Editor()->GetCursorTextPos().y(), 9);
    EXPECT_EQ(w->GetActiveFile().headerBarSymbol, QStringLiteral("main"));

    // The process number in the name keeps test runs that share the temporary directory from using
    // the same file.
    const QString other = WriteBytes(QDir::temp().filePath(QStringLiteral("s42b_hb_%1.c").arg(QCoreApplication::applicationPid())), "int z;\n");
    w->Open(other);
    w->Open(HeaderBarFirmwareMain());
    // Another document was shown in between, so the box has to get main back from the symbol
    // remembered for this file.
    EXPECT_EQ(w->ui.comboBoxSymbols->currentText(), QStringLiteral("main"));
    QFile::remove(other);

    // A function selected elsewhere is shown in the box.
    const SymbolHandleList found = FindSymbolsByName(QStringLiteral("main"), true, false, false, false, false);
    ASSERT_FALSE(found.isEmpty());
    // Puts the box on its first entry, so that the choice made earlier is not simply left
    // standing.
    w->ui.comboBoxSymbols->setCurrentIndex(0);
    w->SetHeaderBarSelection(found.first());
    EXPECT_EQ(w->ui.comboBoxSymbols->currentText(), QStringLiteral("main"));
}

TEST(SourceWindowHeaderBar, FillKeepsOrDropsEqualNames)
{
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    const SymbolHandleList main = FindSymbolsByName(QStringLiteral("main"), true, false, false, false, false);
    const SymbolHandleList fact = FindSymbolsByName(QStringLiteral("fact"), true, false, false, false, false);
    ASSERT_FALSE(main.isEmpty());
    ASSERT_FALSE(fact.isEmpty());
    QComboBox box;
    CSourceWindow::FillSymbolComboBox(&box, {main.first(), fact.first(), main.first()}, true);
    // With true, the name that is passed twice stays twice, and the entries are sorted rather than
    // kept in the order given.
    EXPECT_EQ(BoxTexts(&box), (QStringList{QStringLiteral("fact"), QStringLiteral("main"), QStringLiteral("main")}));
    // The symbol handle travels as the item's data, which is how an entry leads back to its symbol
    // when names repeat.
    EXPECT_EQ(box.itemData(0).toULongLong(), fact.first());
    EXPECT_FALSE(box.itemIcon(0).isNull());
    CSourceWindow::FillSymbolComboBox(&box, {main.first(), fact.first(), main.first()}, false);
    // Two entries and not five: filling starts from an empty box, and false folds equal names into
    // one.
    EXPECT_EQ(BoxTexts(&box), (QStringList{QStringLiteral("fact"), QStringLiteral("main")}));
    EXPECT_EQ(box.minimumWidth(), 20);
}

TEST(SourceWindowHeaderBar, FontsAndPreferencesReachEditorAndSideBar)
{
    SourceWindowScope scope;
    CSourceWindow* w = scope.window;
    QFont small(QStringLiteral("DejaVu Sans Mono"));
    small.setPointSize(5);
    w->SetFont(FONT_SRC_CODE, small);
    // SetFont changes the caller's font object: at 5 points it comes back with antialiasing off,
    // at 10 points without that flag.
    EXPECT_EQ(small.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    EXPECT_EQ(scope.Editor()->font().pointSize(), 5);
    QFont normal(QStringLiteral("DejaVu Sans Mono"));
    normal.setPointSize(10);
    w->SetFont(FONT_SRC_CODE, normal);
    EXPECT_EQ(normal.styleStrategy() & QFont::NoAntialias, 0);

    const QString path = WriteBytes(QDir::temp().filePath(QStringLiteral("s42b_tab_%1.c").arg(QCoreApplication::applicationPid())), "\tx\n");
    w->Open(path);
    w->SetPreference(PREF_TAB_SPACING, 8);
    EXPECT_EQ(scope.Editor()->GetTabSpacing(), 8);
    // The file was loaded before the spacing changed, so its text must be expanded again: the tab
    // in column 0 becomes eight blanks before x.
    EXPECT_EQ(scope.Editor()->GetLineText(0), QStringLiteral("        x"));
    QFile::remove(path);
}
