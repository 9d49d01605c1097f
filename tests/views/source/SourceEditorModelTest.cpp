// The source editor's rows, caret, selection and undo-based modified state,
// on texts without a program.
#include "tests/views/source/SourceViewTestSupport.h"

#include "foundation/SysVars.h"
#include "views/source/CSourceEditor.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// Drives CSourceEditor on texts held in memory and checks how it splits them into rows, widens
// tabs, limits selections and caret moves, and judges a document modified. Each test builds its
// own editor, hands it text through SetDocument or LoadDocument, acts through setters or made-up
// key events, then reads getters and signal spies. Preferences live outside the editor, so a test
// that depends on one sets it before the editor is created.
struct SourceEditorRowsCase {
    const char* text;
    int rows;
    int lineCount;
};

} // namespace

TEST(SourceEditorModel, TextSplitsIntoRowsAtLineFeeds)
{
    // A line feed separates rows rather than ending them: "a\nb\n" gives a third, empty row, while
    // the empty text gives 0 rows, not 1.
    for (const auto& c : {SourceEditorRowsCase{"a\nb", 2, 2}, SourceEditorRowsCase{"a\nb\n", 3, 3},
                          SourceEditorRowsCase{"abc", 1, 1}, SourceEditorRowsCase{"", 0, 0},
                          SourceEditorRowsCase{"x\r\ny", 2, 2}}) {
        SCOPED_TRACE(c.text);
        CSourceEditor editor;
        editor.SetDocument(QString::fromLatin1(c.text), QStringLiteral("/tmp/rows.c"));
        EXPECT_EQ(editor.GetRowCount(), c.rows);
        EXPECT_EQ(editor.GetLineCount(), c.lineCount);
    }
    CSourceEditor editor;
    editor.SetDocument(QStringLiteral("x\r\ny"), QStringLiteral("/tmp/rows.c"));
    // A CR before the LF stays part of its line.
    EXPECT_EQ(editor.GetRawLineText(0), QStringLiteral("x\r"));
    // Rows outside the list read as the empty record.
    EXPECT_LT(editor.GetLine(5).textStart, 0);
    // A missing row still reports length 1, so a length says nothing about whether the row exists;
    // the negative textStart does.
    EXPECT_EQ(editor.GetLineLength(5), 1);
}

TEST(SourceEditorModel, TabsCountTheTabSpacingInColumns)
{
    CSourceEditor editor;
    // Set before the text arrives, so the lengths below hold for a spacing of 4 whenever the
    // editor measures them.
    editor.SetTabSpacing(4);
    editor.SetDocument(QStringLiteral("\tint x;\n\t\ty"), QStringLiteral("/tmp/tabs.c"));
    // A tab is one character but 4 columns, so each adds 3: "\tint x;" has 7 characters and one
    // tab, giving 10; "\t\ty" has 3 and two tabs, giving 9. The tabs here all lead their row, so
    // tabs after other text are not covered.
    EXPECT_EQ(editor.GetLineLength(0), 7 + 3);
    EXPECT_EQ(editor.GetLineLength(1), 3 + 2 * 3);
    EXPECT_EQ(editor.GetLineText(1), QStringLiteral("        y"));
    // A location's column counts characters; the text position counts columns.
    EXPECT_EQ(editor.GetTextPosOfSrcLoc(CSrcLoc{1, 2, 3, 0}), QPoint(3 + 2 * 3, 1));
    EXPECT_EQ(editor.GetTextPosOfSrcLoc(CSrcLoc{1, 2, 0, 0}), QPoint(0, 1));
}

TEST(SourceEditorModel, SelectAllAndSelectedText)
{
    CSourceEditor editor;
    editor.SetDocument(QStringLiteral("one\ntwo\nthree"), QStringLiteral("/tmp/sel.c"));
    // Created after SetDocument, so it counts only what SelectAll emits.
    QSignalSpy changed(&editor, &CSourceEditor::TextSelectionChanged);
    editor.SelectAll();
    const EditorSelection s = editor.GetSelection();
    EXPECT_EQ(QPoint(s.startColumn, s.startRow), QPoint(0, 0));
    // The end lies in row 3, one past the last row 2. That takes the last row whole, and the
    // copied text ends with a line feed the document itself lacks.
    EXPECT_EQ(QPoint(s.endColumn, s.endRow), QPoint(1, 3));
    EXPECT_EQ(editor.GetSelectedText(), QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_EQ(changed.count(), 1);

    // A range on one row is cut at the row's end; the caret goes to its end.
    editor.SelectTextAt(QPoint(1, 1), 10);
    // Row 1 is "two": 10 columns from column 1 would reach 11, but the row ends at 3.
    EXPECT_EQ(editor.GetSelectedText(), QStringLiteral("wo"));
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(3, 1));

    // A block: one piece per row, cut to the columns.
    EditorSelection block;
    block.blockMode = true;
    block.startColumn = 1;
    block.startRow = 0;
    block.endColumn = 3;
    block.endRow = 2;
    editor.SetSelection(block);
    // Rows 0 to 2 are both included, while end column 3 is not, so each row gives its characters 1
    // and 2. Unlike SelectAll, no line feed follows the last piece.
    EXPECT_EQ(editor.GetSelectedText(), QStringLiteral("ne\nwo\nhr"));
}

TEST(SourceEditorModel, CaretIsClampedToItsRowAndKeepsItsColumnGoingDown)
{
    CSourceEditor editor;
    QScrollBar h(Qt::Horizontal);
    QScrollBar v(Qt::Vertical);
    editor.SetScrollBars(&h, &v);
    editor.resize(400, 300);
    editor.LoadDocument(QStringLiteral("0123456789ab\nabcd\n0123456789ab"), QStringLiteral("/tmp/caret.c"));
    QSignalSpy moved(&editor, &CSourceEditor::CursorPositionChanged);
    editor.SetCursorTextPos(QPoint(10, 0));
    // Row 1 has only 4 characters, so the caret shows at column 4, but the wanted column 10 is
    // remembered and comes back in row 2, which is long enough.
    editor.SendKey(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(4, 1));
    editor.SendKey(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(10, 2));
    editor.SetCursorTextPos(QPoint(0, 2));
    // Left at column 0 wraps to the end of the row above.
    editor.SendKey(Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(4, 1));
    // The steps above move the caret five times; only a lower bound is checked, so one signal per
    // move is not promised.
    EXPECT_GE(moved.count(), 4);
}

TEST(SourceEditorModel, LineNumberAreaGrowsWithTheDigitsOfTheLineCount)
{
    SysVarSetValue(SysVarAt(PREF_SHOW_EXP_INDICATORS), 0, false);
    CSourceEditor editor;
    // Off in the preference and in the editor, so only the line numbers can change the left
    // margin.
    editor.SetExpansionIndicatorsShown(false);
    editor.SetLineNumbersShown(true);
    // Eight repeats and the final x make 9 lines, one digit; nine repeats make 10 lines, two
    // digits, and the margin grows by exactly one character.
    editor.SetDocument(QString(QStringLiteral("x\n")).repeated(8) + QStringLiteral("x"), QStringLiteral("/tmp/nine.c"));
    const int nine = editor.GetTextLeft();
    editor.SetDocument(QString(QStringLiteral("x\n")).repeated(9) + QStringLiteral("x"), QStringLiteral("/tmp/ten.c"));
    EXPECT_EQ(editor.GetTextLeft(), nine + editor.GetCharWidth());
}

// Edits go through the document's editing buffer; the document counts as
// modified while the undo steps differ from those at the last save.
TEST(SourceEditorModel, UndoAfterSaveLeavesTheDocumentModified)
{
    // 0 permits editing; the last test uses 2 to forbid it.
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
    CSourceEditor editor;
    QScrollBar h(Qt::Horizontal);
    QScrollBar v(Qt::Vertical);
    editor.SetScrollBars(&h, &v);
    editor.resize(400, 300);
    const QString path = QStringLiteral("/tmp/undo_model.c");
    editor.LoadDocument(QStringLiteral("int a;\nint b;\n"), path);
    const U32 number = editor.GetDocumentNumber();
    QSignalSpy states(&editor, &CSourceEditor::DocumentStateChanged);
    QSignalSpy edits(&editor, &CSourceEditor::DocumentEdited);

    editor.SetCursorTextPos(QPoint(6, 0));
    // Column 6 is the end of "int a;", so Return adds an empty row below and leaves the caret
    // there, where the x is typed later.
    editor.SendKey(Qt::Key_Return, Qt::NoModifier);
    ASSERT_EQ(edits.count(), 1);
    const auto inserted = edits.takeFirst().at(0).value<EDIT_EVENT>();
    EXPECT_EQ(inserted.type, EDIT_EVENT::EDIT_LINES_INSERTED);
    EXPECT_EQ(inserted.delta, 1);
    EXPECT_EQ(inserted.row, 0);
    EXPECT_EQ(editor.GetDocumentText(), QStringLiteral("int a;\n\nint b;\n"));
    EXPECT_TRUE(editor.IsDocumentModified(number));

    editor.MarkDocumentSaved(number);
    EXPECT_FALSE(editor.IsDocumentModified(number));
    ASSERT_FALSE(states.isEmpty());
    // Argument 1 of the signal is the modified flag.
    EXPECT_FALSE(states.last().at(1).toBool());

    // Typing one character and undoing it: undo steps remain, so modified.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // Sent as an event because the character travels in the event's text, and SendKey is given
    // only a key and modifiers.
    editor.OnKeyPressed(&typed);
    EXPECT_EQ(editor.GetDocumentText(), QStringLiteral("int a;\nx\nint b;\n"));
    editor.SendKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.GetDocumentText(), QStringLiteral("int a;\n\nint b;\n"));
    // The text equals the saved text again, yet the document counts as modified: undo steps are
    // compared, not contents.
    EXPECT_TRUE(editor.IsDocumentModified(number));
    EXPECT_TRUE(states.last().at(1).toBool());

    // Reloading the document keeps the unsaved edits.
    editor.LoadDocument(QStringLiteral("int a;\nint b;\n"), path);
    // The text passed in has no empty line, so the edit buffer won over the argument.
    EXPECT_EQ(editor.GetDocumentText(), QStringLiteral("int a;\n\nint b;\n"));
    editor.CloseDocument(number);
    // Closing drops the buffer even though its edits were never saved.
    EXPECT_FALSE(editor.HasEditBuffer(number));
}

TEST(SourceEditorModel, EditingIsRefusedWhenThePreferenceForbidsIt)
{
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 2, false);
    CSourceEditor editor;
    editor.LoadDocument(QStringLiteral("abc"), QStringLiteral("/tmp/locked.c"));
    editor.SetCursorTextPos(QPoint(1, 0));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // False reports the key as not handled.
    EXPECT_FALSE(editor.OnKeyPressed(&typed));
    EXPECT_EQ(editor.GetDocumentText(), QStringLiteral("abc"));
    // The preference outlives the test. The checks above are EXPECTs, so a failing one still
    // reaches this line.
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
}
