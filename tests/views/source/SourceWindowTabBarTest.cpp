// The document tab bar: the modified mark, bringing a far tab to the front,
// the next-document action and the close button's command.
#include "tests/views/source/SourceViewTestSupport.h"

#include "foundation/SysVars.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

// The state change is reported directly, without an edit. The second true in the sequence finds
// the tab already marked and must not make it "mark.c**", and the mark has to come back after it
// was removed.
TEST(SourceWindowTabBar, ModifiedMarkAppearsOnceAndGoes)
{
    QTemporaryDir dir;
    SourceWindowScope scope;
    const QString path = WriteBytes(dir.filePath(QStringLiteral("mark.c")), "x\n");
    scope.window->Open(path);
    // Documents are reported by file number, not by tab position.
    const U32 number = CSourceWindow::GetFileNo(path);
    for (bool modified : {true, true, false, true, false}) {
        scope.window->OnDocumentStateChanged(number, modified);
        EXPECT_EQ(scope.window->ui.tabWidget->tabText(0), modified ? QStringLiteral("mark.c*") : QStringLiteral("mark.c"));
    }
}

TEST(SourceWindowTabBar, FarTabIsSwappedToTheFrontAndNextDocumentCycles)
{
    QTemporaryDir dir;
    SourceWindowScope scope;
    // Too narrow for eight long names, so the last tab is out of sight once the window is shown.
    scope.window->resize(300, 300);
    scope.window->show();
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        paths.append(WriteBytes(dir.filePath(QStringLiteral("document_with_long_name_%1.c").arg(i)), "x\n"));
        // Appending makes the tab index equal the index in paths, which the checks below rely on.
        scope.window->Open(paths.last(), DOC_OPEN_APPEND);
    }
    scope.window->SetCurrentTab(0);
    // The last tab lies beyond the visible width: it comes to position 0 and
    // the former first tab takes its place.
    scope.window->SetCurrentTab(7);
    EXPECT_EQ(scope.window->ui.tabWidget->currentIndex(), 0);
    // The swap has to carry the file entries, the lookup by path and the tooltips along with the
    // tabs.
    EXPECT_EQ(scope.window->GetFile(0).path, paths.at(7));
    EXPECT_EQ(scope.window->GetFile(7).path, paths.at(0));
    EXPECT_EQ(scope.window->GetFile(paths.at(7)).tabIndex, 0);
    EXPECT_EQ(scope.window->ui.tabWidget->tabToolTip(7), paths.at(0));

    // In the hidden window tab 6 stays at its place, so the action goes from 6 to 7 and then wraps
    // to 0.
    scope.window->hide();
    scope.window->SetCurrentTab(6);
    scope.window->OnActionShowNextDocumentTriggered();
    EXPECT_EQ(scope.window->ui.tabWidget->currentIndex(), 7);
    scope.window->OnActionShowNextDocumentTriggered();
    EXPECT_EQ(scope.window->ui.tabWidget->currentIndex(), 0);
}

TEST(SourceWindowTabBar, UnfocusedWindowDrawsNoHighlightedTab)
{
    QTemporaryDir dir;
    SourceWindowScope scope;
    // The window is never shown, so it can't have the focus.
    scope.window->Open(WriteBytes(dir.filePath(QStringLiteral("focus.c")), "x\n"));
    scope.window->UpdateDocTabBarHighlights();
    const QString style = scope.window->ui.tabWidget->styleSheet();
    EXPECT_TRUE(style.contains(QStringLiteral("titlebar-close-icon.png")));
    EXPECT_FALSE(style.contains(QStringLiteral("highlighted-text")));
    EXPECT_EQ(scope.window->GetTabBar()->palette().color(QPalette::Active, QPalette::Base),
              QApplication::palette().color(QPalette::Active, QPalette::Base));
}
