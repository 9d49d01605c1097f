// The source window's documents: opening, showing, editing, saving with the
// line-ending choice, closing, and the texts the system reads through it.
#include "tests/views/source/SourceViewTestSupport.h"

#include "foundation/SysVars.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/CInputDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

using source_view_test::ReadBytes;
using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

namespace {

// Exercises document handling on real files in a temporary directory. A test writes its files with
// File, opens them by path, edits through the key presses that Type sends to the editor, and then
// compares the window's record, the tab text and the bytes on disk. Documents opened in one test
// share that test's window, tab widget and editor, so what is typed goes to the document shown
// last. Message boxes and the line-ending dialog are answered by helper objects, which must exist
// before the call that raises the question.
class SourceWindowDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test writes
        // into a directory that could not be made.
        ASSERT_TRUE(dir.isValid());
        // The setting is reached through a free function and not through the window, so a value
        // left by an earlier test would still hold here.
        SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
        CMessageBox::ClearMessageTimeouts();
    }
    QString File(const QString& name, const QByteArray& bytes) { return WriteBytes(dir.filePath(name), bytes); }
    // Types text at the caret of the shown document.
    static void Type(CSourceEditor* editor, const QString& text)
    {
        // Key codes for letters are the upper-case ones, so 'x' is sent as Key_X with the text
        // "x". The text carries the case, and no Shift modifier is set. A line feed becomes
        // Key_Return with empty text.
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, c == QLatin1Char('\n') ? int(Qt::Key_Return) : int(c.toUpper().unicode()),
                          Qt::NoModifier, c == QLatin1Char('\n') ? QString() : QString(c));
            // The handler is called directly, so typing needs neither keyboard focus nor a running
            // event loop.
            editor->OnKeyPressed(&key);
        }
    }
    // Declared before scope, so it is destroyed after it: the files still exist while the window
    // is torn down.
    QTemporaryDir dir;
    SourceWindowScope scope;
};

// Answers the line-ending question: the entry to choose, or -1 to cancel.
class SourceLineEndingAnswer {
public:
    explicit SourceLineEndingAnswer(int choice)
    {
        // The hook captures this, so the object must stay in place for as long as the hook is
        // installed. Other kinds of dialog are left unanswered and uncounted.
        SetDialogAnswerHook([this, choice](CDialog& dialog) {
            auto* input = qobject_cast<CInputDialog*>(&dialog);
            if (!input)
                return;
            ++asked;
            // Overwritten by each input dialog, so items and text describe the last one while
            // asked counts them all.
            items = input->ui.comboBox->count();
            text = input->ui.label->text();
            if (choice < 0) {
                input->ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
            } else {
                // The entry must be chosen before OK is clicked, because the click is what hands
                // the current entry to the dialog's caller.
                input->ui.comboBox->setCurrentIndex(choice);
                input->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
            }
        });
    }
    // Installs an empty hook, so no later dialog calls into the destroyed object.
    ~SourceLineEndingAnswer() { SetDialogAnswerHook({}); }
    int asked = 0;
    int items = 0;
    QString text;
};

} // namespace

TEST_F(SourceWindowDocuments, OpenShowsAndAppendsTabs)
{
    const QString a = File(QStringLiteral("alpha.c"), "int a;\r\nint b;\r\n");
    const QString b = File(QStringLiteral("beta.c"), "int c;\n");
    // Attached before the first Open, so that the changes made by both shown documents are
    // counted.
    QSignalSpy content(scope.window, &CWindow::ContentChanged);
    scope.window->Open(a);
    EXPECT_EQ(scope.window->GetActiveFile().path, a);
    // The loaded text has LF line endings; the tab is the file name.
    EXPECT_EQ(scope.window->GetFile(a).text, QStringLiteral("int a;\nint b;\n"));
    EXPECT_EQ(scope.window->ui.tabWidget->tabText(0), QStringLiteral("alpha.c"));
    EXPECT_EQ(scope.window->ui.tabWidget->tabToolTip(0), a);
    EXPECT_EQ(scope.Editor()->GetDocumentText(), QStringLiteral("int a;\nint b;\n"));

    // Appending neither moves nor selects.
    scope.window->Open(b, DOC_OPEN_APPEND);
    EXPECT_EQ(scope.window->ui.tabWidget->count(), 2);
    EXPECT_EQ(scope.window->GetActiveFile().path, a);
    EXPECT_EQ(scope.window->GetFile(b).tabIndex, 1);
    // Appending a file that already has a tab must neither add a second one nor move the first:
    // the index stays 1.
    scope.window->Open(b, DOC_OPEN_APPEND);
    EXPECT_EQ(scope.window->GetFile(b).tabIndex, 1);
    EXPECT_EQ(scope.window->GetActiveFile().path, a);
    scope.window->Open(b, DOC_OPEN_SHOW);
    EXPECT_EQ(scope.window->GetActiveFile().path, b);
    // A lower bound: two documents were shown, and further signals do not fail the test.
    EXPECT_GE(content.count(), 2);

    // Load-only documents have a record and text but no tab.
    const QString c = File(QStringLiteral("gamma.h"), "#define G 1");
    scope.window->Open(c, DOC_OPEN_LOAD_ONLY);
    EXPECT_EQ(scope.window->ui.tabWidget->count(), 2);
    EXPECT_EQ(scope.window->GetFile(c).tabIndex, -1);
    // Being open means having a tab here. The record and its text exist all the same, which is why
    // the file count below is 3 with two tabs.
    EXPECT_FALSE(scope.window->IsDocumentOpen(c));
    EXPECT_EQ(scope.window->GetDocText(c), QStringLiteral("#define G 1"));
    EXPECT_EQ(scope.window->GetFileCount(), 3u);
}

TEST_F(SourceWindowDocuments, MissingFileShowsTheFileNotFoundPage)
{
    const QString missing = dir.filePath(QStringLiteral("gone.c"));
    scope.window->Open(missing);
    EXPECT_EQ(scope.window->ui.tabWidget->count(), 1);
    EXPECT_TRUE(scope.Editor()->GetDocumentText().startsWith(QStringLiteral("File not found:\n\n") + missing));
    // The page takes up a tab and has text like a document, so this query is what tells the two
    // apart.
    EXPECT_FALSE(scope.Editor()->ShowsDocument());
}

TEST_F(SourceWindowDocuments, FileTextLinesIncludeTheLastLineWithoutLineFeed)
{
    const QString path = File(QStringLiteral("lines.c"), "first\n\nthird");
    scope.window->Open(path, DOC_OPEN_LOAD_ONLY);
    const U32 number = CSourceWindow::GetFileNo(path);
    EXPECT_EQ(scope.window->GetFileTextLine(CSrcLoc{number, 1, 0, 0}), QStringLiteral("first"));
    EXPECT_EQ(scope.window->GetFileTextLine(CSrcLoc{number, 2, 0, 0}), QString());
    EXPECT_EQ(scope.window->GetFileTextLine(CSrcLoc{number, 3, 0, 0}), QStringLiteral("third"));
    EXPECT_EQ(scope.window->GetFileTextLine(CSrcLoc{number, 4, 0, 0}), QString());
    EXPECT_EQ(scope.window->GetFileTextLine(CSrcLoc{number + 1, 1, 0, 0}), QString());
}

TEST_F(SourceWindowDocuments, EditSaveAndCloseKeepTheTabMarkInStep)
{
    const QString path = File(QStringLiteral("edit.c"), "int a;\nint b;\n");
    scope.window->Open(path);
    const U32 number = CSourceWindow::GetFileNo(path);
    // Column and row count from 0: row 1 is "int b;", and column 6 is just behind its semicolon,
    // so typing xy gives "int b;xy".
    scope.Editor()->SetCursorTextPos(QPoint(6, 1));
    Type(scope.Editor(), QStringLiteral("xy"));
    EXPECT_TRUE(scope.window->GetFile(number).unsavedChanges);
    EXPECT_TRUE(scope.window->IsDocumentModified(number));
    EXPECT_EQ(scope.window->ui.tabWidget->tabText(0), QStringLiteral("edit.c*"));
    Type(scope.Editor(), QStringLiteral("z"));
    // A further edit of a document that is already marked must not add a second star.
    EXPECT_EQ(scope.window->ui.tabWidget->tabText(0), QStringLiteral("edit.c*"));

    ASSERT_TRUE(scope.window->SaveDocument(number));
    EXPECT_EQ(ReadBytes(path), QByteArray("int a;\nint b;xyz\n"));
    EXPECT_FALSE(scope.window->GetFile(number).unsavedChanges);
    EXPECT_EQ(scope.window->ui.tabWidget->tabText(0), QStringLiteral("edit.c"));
    // Saved since the program was opened still counts as modified.
    EXPECT_TRUE(scope.window->IsDocumentModified(number));
    scope.window->ResetFileSaveStates();
    // Two states are kept: unsavedChanges ends with the save, while IsDocumentModified stays true
    // until ResetFileSaveStates.
    EXPECT_FALSE(scope.window->IsDocumentModified(number));

    // Undo after the save: modified again.
    scope.Editor()->SendKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(scope.window->GetFile(number).unsavedChanges);
    EXPECT_EQ(scope.window->ui.tabWidget->tabText(0), QStringLiteral("edit.c*"));

    // Closing a document without changes asks nothing.
    ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::No));
    const QString other = File(QStringLiteral("other.c"), "x");
    scope.window->Open(other);
    // The result 0 goes with a closed document; the failed save in the next test gives 2 and
    // leaves it open.
    EXPECT_EQ(scope.window->NotifyUserClose(other), 0);
    EXPECT_TRUE(answerer.asked.isEmpty());
    // A modified one is asked about; No closes it unsaved.
    EXPECT_EQ(scope.window->NotifyUserClose(path), 0);
    ASSERT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(answerer.asked.first().text, QStringLiteral("edit.c is modified. Save changes?"));
    // The undone text is dropped, so the file keeps the bytes of the save above.
    EXPECT_EQ(ReadBytes(path), QByteArray("int a;\nint b;xyz\n"));
    EXPECT_TRUE(scope.window->IsEmpty());
    EXPECT_EQ(scope.window->GetActiveDocumentNumber(), -1);
}

TEST_F(SourceWindowDocuments, FailedSaveIsReportedAndTheDocumentStaysModified)
{
    QTemporaryDir sub;
    // The file lies in a subdirectory that is removed after opening. With its parent gone the path
    // cannot be written, whereas a file that was merely deleted could be created again.
    const QString path = WriteBytes(sub.filePath(QStringLiteral("doomed/save.c")), "int a;\n");
    scope.window->Open(path);
    const U32 number = CSourceWindow::GetFileNo(path);
    scope.Editor()->SetCursorTextPos(QPoint(0, 0));
    Type(scope.Editor(), QStringLiteral("q"));
    ASSERT_TRUE(QDir(sub.filePath(QStringLiteral("doomed"))).removeRecursively());

    ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::Ok));
    EXPECT_FALSE(scope.window->SaveDocument(number));
    ASSERT_EQ(answerer.asked.size(), 1);
    EXPECT_TRUE(answerer.asked.first().text.contains(path));
    EXPECT_TRUE(scope.window->GetFile(number).unsavedChanges);
    EXPECT_EQ(scope.window->ui.tabWidget->tabText(0), QStringLiteral("save.c*"));
    // Closing with Yes does not close a document that could not be written.
    answerer.Set(ui_test::Click(QDialogButtonBox::Yes));
    EXPECT_EQ(scope.window->NotifyUserClose(path), 2);
    EXPECT_TRUE(scope.window->IsDocumentOpen(path));
}

TEST_F(SourceWindowDocuments, MixedLineEndingsAskForTheFormat)
{
    struct Case {
        int choice;
        QByteArray written; // empty: nothing written
    };
    const QByteArray original = "a\r\nb\nc\r\n";
    // The choice is the index in the dialog's list: 0 writes CR LF, 1 LF and 2 CR. Entry 3 also
    // gives LF for this text, which has two CR LF breaks and one LF.
    for (const Case& c : {Case{-1, {}}, Case{0, "a\r\nb\r\nc\r\nx"}, Case{1, "a\nb\nc\nx"}, Case{2, "a\rb\rc\rx"},
                          Case{3, "a\nb\nc\nx"}}) {
        SCOPED_TRACE(c.choice);
        // Written anew for each case, since a successful save leaves uniform line endings that
        // would raise no question.
        const QString path = File(QStringLiteral("mixed.c"), original);
        // Drops the previous case's document, which after the cancelled first case still holds an
        // unsaved x.
        scope.window->CloseAll();
        scope.window->Open(path);
        const U32 number = CSourceWindow::GetFileNo(path);
        EXPECT_EQ(scope.window->GetFile(number).lineEnding, 3);
        // Row 3 is the empty row after the last line break, so the x ends up without a break
        // behind it.
        scope.Editor()->SetCursorTextPos(QPoint(0, 3));
        Type(scope.Editor(), QStringLiteral("x"));
        // Lives for one pass of the loop, so asked starts from 0 for each case.
        SourceLineEndingAnswer answer(c.choice);
        const bool saved = scope.window->SaveDocument(number);
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(answer.items, 4);
        EXPECT_TRUE(answer.text.startsWith(QStringLiteral("The document to be saved contains inconsistent")));
        EXPECT_EQ(saved, !c.written.isEmpty());
        EXPECT_EQ(ReadBytes(path), c.written.isEmpty() ? original : c.written);
        EXPECT_EQ(scope.window->GetFile(number).unsavedChanges, c.written.isEmpty());
    }
}

TEST_F(SourceWindowDocuments, SaveAllWritesEachDocumentItsOwnText)
{
    const QString a = File(QStringLiteral("one.c"), "1\n");
    const QString b = File(QStringLiteral("two.c"), "2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n");
    scope.window->Open(a);
    scope.Editor()->SetCursorTextPos(QPoint(1, 0));
    Type(scope.Editor(), QStringLiteral("a"));
    scope.window->Open(b);
    scope.Editor()->SetCursorTextPos(QPoint(1, 0));
    Type(scope.Editor(), QStringLiteral("b"));
    // The second document is on show at this point, so the first must be written from its own kept
    // text and not from what the editor displays.
    EXPECT_TRUE(scope.window->SaveAll());
    EXPECT_EQ(ReadBytes(a), QByteArray("1a\n"));
    // Ten CR LF line breaks: written with CR LF.
    EXPECT_EQ(ReadBytes(b), QByteArray("2b\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n"));

    // Closing the other document keeps its edits in the editor.
    scope.window->Open(a);
    Type(scope.Editor(), QStringLiteral("c"));
    scope.window->Open(b);
    scope.window->Close(a);
    scope.window->Open(a);
    // The disk still holds "1a", so "1ac" must come from the kept text. That c follows a also
    // shows that the caret came back to column 2 when the document was shown again.
    EXPECT_EQ(scope.Editor()->GetDocumentText(), QStringLiteral("1ac\n"));
}

TEST_F(SourceWindowDocuments, RestoreStateGivesBackTabsCurrentTabAndCursors)
{
    const QString a = File(QStringLiteral("ra.c"), "a\na\na\n");
    const QString b = File(QStringLiteral("rb.c"), "b\nb\nb\nb\n");
    const QString c = File(QStringLiteral("rc.c"), "c\n");
    scope.window->Open(c);
    scope.window->Open(b);
    scope.Editor()->SetCursorTextPos(QPoint(1, 2));
    scope.window->Open(a);
    // The file opened second has the middle one of three tabs, whether new tabs go to the front or
    // to the back.
    scope.window->SetCurrentTab(1);
    const QStringList before = scope.window->GetTabListTexts();
    scope.window->SaveDocumentTabs();
    scope.window->RestoreDocumentTabs();
    EXPECT_EQ(scope.window->GetTabListTexts(), before);
    EXPECT_EQ(scope.window->ui.tabWidget->currentIndex(), 1);
    EXPECT_EQ(scope.window->GetActiveFile().path, b);
    EXPECT_EQ(scope.Editor()->GetCursorTextPos(), QPoint(1, 2));

    // Reopening the same program keeps the documents; another closes them.
    scope.window->OnProgramFileOpened(QStringLiteral("/p/one.elf"));
    // Opened after the first notice, so the check below does not depend on what that notice did to
    // the earlier documents.
    scope.window->Open(a);
    scope.window->OnProgramFileOpened(QStringLiteral("/p/one.elf"));
    EXPECT_FALSE(scope.window->IsEmpty());
    scope.window->OnProgramFileOpened(QStringLiteral("/p/two.elf"));
    EXPECT_TRUE(scope.window->IsEmpty());
}
