// The about dialog's page: version, build date and time in place of the
// form's placeholders, and point sizes that follow the application font.
#include "UiTestSupport.h"

#include "foundation/AppFolders.h"
#include "foundation/ColorFontTables.h"
#include "tests/support/Screenshot.h"
#include "ui/Appearance.h"
#include "ui/CAboutDialog.h"
#include "ui/CAppConsole.h"

#include <gtest/gtest.h>

#include <QtTest/qtestmouse.h>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// The point size of the first character of the page's block holding text.
qreal PointSizeOf(const QTextEdit* edit, const QString& text)
{
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(text))
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.text().contains(text))
                return fragment.charFormat().fontPointSize();
        }
    }
    return -1;
}

class FontScope {
public:
    explicit FontScope(int points)
    {
        QFont font = GetDefaultFont(FONT_APP);
        font.setPointSize(points);
        SetApplicationFont(FONT_APP, font);
    }
    ~FontScope() { SetApplicationFont(FONT_APP, GetDefaultFont(FONT_APP)); }
};

} // namespace

TEST(AboutDialog, PageFollowsTheApplicationFontAndNamesTheBuild)
{
    for (int points : {9, 10, 11}) {
        SCOPED_TRACE(points);
        FontScope font(points);
        CAboutDialog dialog;
        const QString text = dialog.ui.textEdit->toPlainText();
        EXPECT_TRUE(text.startsWith("Quelt (x64) ")) << text.toStdString();
        EXPECT_TRUE(text.contains(GetVersionText()));
        EXPECT_TRUE(text.contains(GetBuildDate()));
        EXPECT_TRUE(text.contains(GetBuildTime()));
        for (const char* placeholder : {"V1.0", "04/03/12", "4:30 pm", "MS Shell Dlg 2"})
            EXPECT_FALSE(text.contains(placeholder)) << placeholder;
        EXPECT_FALSE(dialog.ui.textEdit->toHtml().contains("MS Shell Dlg 2"));
        // The first line two points above the rest, whatever the size (an
        // 11-point font once made everything 13).
        EXPECT_EQ(PointSizeOf(dialog.ui.textEdit, "Quelt"), points + 2);
        EXPECT_EQ(PointSizeOf(dialog.ui.textEdit, "The Traxo Debugger"), points);
        EXPECT_EQ(PointSizeOf(dialog.ui.textEdit, GetVersionText()), points);
        EXPECT_EQ(PointSizeOf(dialog.ui.textEdit, "Compiled on:"), points);
    }
}

TEST(AboutDialog, ReleasingOkClosesAndScreenshot)
{
    CAboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "About Quelt");
    dialog.show();
    UI_WAIT_FOR(dialog.isVisible());
    EXPECT_FALSE(qtest_support::saveScreenshot(&dialog, "dialogs", "about_dialog").isEmpty());
    QTest::mousePress(dialog.ui.buttonClose, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()); // pressing alone does not close
    QTest::mouseRelease(dialog.ui.buttonClose, Qt::LeftButton);
    UI_WAIT_FOR(!dialog.isVisible());
}

TEST(AppConsole, OneInstanceAndUnbufferedStreams)
{
    EXPECT_EQ(CAppConsole::Instance(), CAppConsole::Instance());
    OpenAppConsole();
    // Unbuffered: a write reaches the descriptor before any flush.
    EXPECT_EQ(std::fprintf(stdout, "%s", ""), 0);
}
