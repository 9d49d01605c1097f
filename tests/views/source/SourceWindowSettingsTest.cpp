// The source window's per-user lines: documents that reopen, paths with
// commas, the kept lines of a session that must not save its documents,
// and the window's own setting.
#include "tests/views/source/SourceViewTestSupport.h"

#include "commands/CUserFile.h"
#include "foundation/FileServices.h"
#include "foundation/SysVars.h"

#include <QTabWidget>

using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

namespace {

// Each test works in its own temporary folder with its own source window. Documents written there
// are opened, the lines the window gives for them go into a user file, and that file is handed
// back to a window. The session save flags are the one piece of state outside the fixture.
class SourceWindowSettings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The flags outlive the fixture. Without this reset, the 4 that one test stores would still
    // apply in the tests after it.
    void TearDown() override { SysVarSetValue(SysVarAt(PREF_SESSION_SAVE_FLAGS), 0, false); }
    QString File(const QString& name, const QByteArray& bytes) { return WriteBytes(dir.filePath(name), bytes); }
    // Joins the lines with CRLF, with none after the last, under one fixed name, so a test has one
    // user file at a time.
    CUserFile UserFile(const QStringList& lines)
    {
        const QString path = dir.filePath(QStringLiteral("p.tqproj.user"));
        WriteBytes(path, lines.join(QStringLiteral("\r\n")).toUtf8());
        return CUserFile(path);
    }
    // Declared before the scope and therefore destroyed after it: the window is gone before the
    // folder is deleted.
    QTemporaryDir dir;
    SourceWindowScope scope;
};

} // namespace

TEST(SourceDocumentLine, PathsWithCommasSurviveTheRoundTrip)
{
    // The third path has commas with and without spaces, which look like field separators. The
    // last holds a quote followed by a comma, the very pair that otherwise ends a quoted value.
    const struct {
        const char* path;
        int line;
    } cases[] = {
        {"/src/main.c", 42},
        {"/src/a,b/util.c", 7},
        {"/work/x, y ,z/dir,/c,.c", 0},
        {"/q/with \"quote\", and comma.c", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CSrcFile written;
        written.path = QString::fromUtf8(c.path);
        written.fileName = FileNameOfPath(written.path);
        written.line = c.line;
        // A new object for each case, so a field the parser skipped can't pass with the previous
        // case's value.
        CSrcFile read;
        EXPECT_EQ(read.ApplyUserConfigStr(written.GetUserConfigStr()), 2);
        EXPECT_EQ(read.path, written.path);
        EXPECT_EQ(read.line, c.line);
    }
}

TEST(SourceDocumentLine, OlderLinesStillRead)
{
    // Unquoted values and odd spacing, as hand-edited or older files hold them.
    CSrcFile a;
    EXPECT_EQ(a.ApplyUserConfigStr(QStringLiteral("OpenDocument=main.c, FilePath=/src/main.c, Line=12")), 2);
    EXPECT_EQ(a.path, QStringLiteral("/src/main.c"));
    EXPECT_EQ(a.line, 12);
    CSrcFile b;
    // The empty field and the spaces around the equals sign and before the comma do no harm.
    // Line=x ends as 0, and the unknown key Zz leaves the result at 2.
    EXPECT_EQ(b.ApplyUserConfigStr(QStringLiteral("OpenDocument=\"m.c\",,FilePath = \"/s/m.c\" ,Line=x, Zz=1")), 2);
    EXPECT_EQ(b.path, QStringLiteral("/s/m.c"));
    EXPECT_EQ(b.line, 0);
    // A quote that does not end the value keeps the comma split.
    CSrcFile c;
    // The second quote is followed by x, not by a comma. Had the quoted value swallowed the rest
    // of the text, Line=5 would be lost.
    EXPECT_EQ(c.ApplyUserConfigStr(QStringLiteral("OpenDocument=\"m.c\", FilePath=\"/s/m\"x.c, Line=5")), 2);
    EXPECT_EQ(c.line, 5);
}

TEST_F(SourceWindowSettings, OpenDocumentsAreWrittenAndReopened)
{
    const QString a = File(QStringLiteral("dir,with,commas/alpha.c"), "int a;\n");
    const QString b = File(QStringLiteral("beta.c"), "int b;\nint c;\n");
    scope.window->Open(a);
    scope.window->Open(b);
    const QStringList lines = scope.window->GetOpenDocumentLines();
    ASSERT_EQ(lines.size(), 2);
    // The window's own lines are followed by one for a file that was never written.
    const CUserFile saved = UserFile(lines + QStringList{QStringLiteral("OpenDocument=\"gone.c\", FilePath=\"")
                                                         + dir.filePath(QStringLiteral("gone.c")) + QStringLiteral("\"")});

    // A second window with only beta.c open, at tab 0. Restoring then has to add alpha.c at tab 1
    // and leave beta.c active.
    SourceWindowScope fresh;
    fresh.window->Open(b);
    fresh.window->ConfigureUser(saved);
    // The open one gets no second tab; the missing file opens nothing; the
    // document under the comma path is appended.
    EXPECT_EQ(fresh.window->ui.tabWidget->count(), 2);
    EXPECT_TRUE(fresh.window->IsDocumentOpen(a));
    EXPECT_EQ(fresh.window->GetActiveFile().path, b);
    EXPECT_EQ(fresh.window->GetFile(a).tabIndex, 1);
}

TEST_F(SourceWindowSettings, SessionFlagKeepsThePreviousDocumentLines)
{
    const QString a = File(QStringLiteral("alpha.c"), "int a;\n");
    scope.window->Open(a);
    const QString old = QStringLiteral("OpenDocument=\"old.c\", FilePath=\"/old/old.c\", Line=4");
    const CUserFile file = UserFile({old, QStringLiteral("Other=1")});

    // With the flags at 0 the open document is written and the file's old line does not come
    // first.
    EXPECT_TRUE(scope.window->GetUserConfigStr(file).startsWith(QStringLiteral("OpenDocument=\"alpha.c\"")));
    SysVarSetValue(SysVarAt(PREF_SESSION_SAVE_FLAGS), 4, false);
    // Compared in full after a split at the line feed, so a carriage return left over from the
    // CRLF file would fail here.
    EXPECT_EQ(scope.window->GetUserConfigStr(file).split(QLatin1Char('\n')).first(), old);
}

TEST_F(SourceWindowSettings, ExecCountersSettingIsTheWindowsOwn)
{
    CSourceWindow* w = scope.window;
    // The order counts too: 19 stands before 7.
    EXPECT_EQ(w->GetUserSettings(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 19, 7}));
    EXPECT_EQ(w->GetUserSetting(QStringLiteral("ExecCountersShown")), 7);
    // Names are matched with case, and a name that isn't found gives -1.
    EXPECT_EQ(w->GetUserSetting(QStringLiteral("execCountersShown")), -1);
    EXPECT_EQ(w->GetUserSettingName(7), QStringLiteral("ExecCountersShown"));
    // The text follows the stored variable at each call, with no copy kept in the window.
    SysVarSetValue(SysVarAt(PREF_SHOW_EXEC_COUNTERS_SRC), 1, false);
    EXPECT_EQ(w->GetUserSettingValueStr(7), QStringLiteral("1"));
    SysVarSetValue(SysVarAt(PREF_SHOW_EXEC_COUNTERS_SRC), 0, false);
    EXPECT_EQ(w->GetUserSettingValueStr(7), QStringLiteral("0"));
}
