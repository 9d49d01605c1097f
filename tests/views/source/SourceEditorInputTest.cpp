// The source editor's keys and mouse on plain texts: caret moves at row
// ends, word boundaries, Shift selections, an edit's line delta, and the
// expansion indicator.
#include "tests/views/source/SourceViewTestSupport.h"

#include "foundation/SysVars.h"
#include "views/source/CSourceEditor.h"

#include <QtTest/qtestmouse.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

bool PressKey(CSourceEditor& editor, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = QString())
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return editor.OnKeyPressed(&event);
}

struct InputWordCase {
    QPoint from;
    int key;
    QPoint to;
};

} // namespace

TEST(SourceEditorInput, ArrowKeysWrapAtRowEndsAndKeepTheDesiredColumn)
{
    CSourceEditor editor;
    editor.SetDocument(QStringLiteral("first line here\nab\nthird row text\nx"), QStringLiteral("/tmp/keys.c"));
    editor.SetCursorTextPos(QPoint(0, 2));
    PressKey(editor, Qt::Key_Left);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(2, 1));
    editor.SetCursorTextPos(QPoint(0, 0));
    PressKey(editor, Qt::Key_Left);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(0, 0));
    editor.SetCursorTextPos(QPoint(2, 1));
    PressKey(editor, Qt::Key_Right);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(0, 2));
    editor.SetCursorTextPos(QPoint(1, 3));
    PressKey(editor, Qt::Key_Right);
    PressKey(editor, Qt::Key_Right);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(1, 3));

    // Down over a short row and on to a long one returns to column 10.
    editor.SetCursorTextPos(QPoint(10, 0));
    PressKey(editor, Qt::Key_Down);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(2, 1));
    PressKey(editor, Qt::Key_Down);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(10, 2));
    // Ctrl+Up does nothing.
    PressKey(editor, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(10, 2));

    // Shift+Down twice selects from the caret to the desired column two rows on.
    editor.SetCursorTextPos(QPoint(5, 0));
    QSignalSpy selection(&editor, &CSourceEditor::TextSelectionChanged);
    PressKey(editor, Qt::Key_Down, Qt::ShiftModifier);
    PressKey(editor, Qt::Key_Down, Qt::ShiftModifier);
    const EditorSelection& s = editor.GetSelection();
    EXPECT_EQ(QPoint(s.startColumn, s.startRow), QPoint(5, 0));
    EXPECT_EQ(QPoint(s.endColumn, s.endRow), QPoint(5, 2));
    EXPECT_FALSE(s.blockMode);
    EXPECT_GE(selection.size(), 2);
    // A move without Shift drops the selection.
    PressKey(editor, Qt::Key_Right);
    EXPECT_TRUE(editor.GetSelection().IsEmpty());

    // Ctrl+A selects all in view mode and counts as handled; Ctrl+End goes
    // to the end of the last row, Ctrl+Home to the start.
    EXPECT_TRUE(PressKey(editor, Qt::Key_A, Qt::ControlModifier));
    EXPECT_FALSE(editor.GetSelection().IsEmpty());
    PressKey(editor, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(1, 3));
    PressKey(editor, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(0, 0));
}

TEST(SourceEditorInput, CtrlArrowsStopAtWordBoundariesAndRowEnds)
{
    CSourceEditor editor;
    editor.SetTabSpacing(4);
    editor.SetDocument(QStringLiteral("int value = 42;\n\tcount++;\nend"), QStringLiteral("/tmp/words.c"));
    const InputWordCase cases[] = {
        {{0, 0}, Qt::Key_Right, {3, 0}},   // end of "int"
        {{3, 0}, Qt::Key_Right, {4, 0}},   // start of "value"
        {{4, 0}, Qt::Key_Right, {9, 0}},   // end of "value"
        {{14, 0}, Qt::Key_Right, {15, 0}}, // the row's end
        {{15, 0}, Qt::Key_Right, {0, 1}},  // at the line end: the next row
        {{0, 1}, Qt::Key_Right, {4, 1}},   // over the tab: start of "count"
        {{4, 1}, Qt::Key_Right, {9, 1}},   // end of "count"
        {{3, 2}, Qt::Key_Right, {3, 2}},   // the last row's end stays
        {{9, 0}, Qt::Key_Left, {4, 0}},    // start of "value"
        {{4, 0}, Qt::Key_Left, {3, 0}},    // end of "int"
        {{2, 0}, Qt::Key_Left, {0, 0}},    // no boundary before: (0, 0)
        {{0, 1}, Qt::Key_Left, {15, 0}},   // column 0: end of the row above
        {{4, 1}, Qt::Key_Left, {0, 1}},    // boundary only on an earlier row
        {{9, 1}, Qt::Key_Left, {4, 1}},    // tab columns count back
    };
    for (const InputWordCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("(%1,%2) key %3").arg(c.from.x()).arg(c.from.y()).arg(c.key).toStdString());
        editor.SetCursorTextPos(c.from);
        PressKey(editor, c.key, Qt::ControlModifier);
        EXPECT_EQ(editor.GetCursorTextPos(), c.to);
    }
}

TEST(SourceEditorInput, EnterInARowReportsTheInsertedLine)
{
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
    CSourceEditor editor;
    editor.LoadDocument(QStringLiteral("a\nb\nc\nd\nfour five\nf"), QStringLiteral("/tmp/enter.c"));
    QSignalSpy edited(&editor, &CSourceEditor::DocumentEdited);
    QSignalSpy state(&editor, &CSourceEditor::DocumentStateChanged);
    editor.SetCursorTextPos(QPoint(4, 4));
    EXPECT_TRUE(PressKey(editor, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    ASSERT_EQ(edited.size(), 1);
    const EDIT_EVENT e = edited.first().at(0).value<EDIT_EVENT>();
    EXPECT_EQ(e.type, EDIT_EVENT::EDIT_LINES_INSERTED);
    EXPECT_EQ(e.delta, 1);
    EXPECT_EQ(e.row, 4);
    EXPECT_EQ(editor.GetRawLineText(4), QStringLiteral("four"));
    EXPECT_EQ(editor.GetRawLineText(5), QStringLiteral(" five"));
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(0, 5));
    ASSERT_FALSE(state.isEmpty());
    EXPECT_TRUE(state.last().at(1).toBool());

    // A plain letter is an editing key: it goes into the buffer.
    EXPECT_TRUE(PressKey(editor, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    EXPECT_EQ(editor.GetRawLineText(5), QStringLiteral("a five"));
}

TEST(SourceEditorInput, ShiftClickWithoutSelectionSelectsFromTheTop)
{
    CSourceEditor editor;
    editor.resize(400, 200);
    editor.SetDocument(QStringLiteral("alpha\nbeta\ngamma"), QStringLiteral("/tmp/click.c"));
    const int y = editor.GetLineHeight() * 2 + 1;
    const int x = editor.GetTextLeft() + 3 * editor.GetCharWidth();
    QTest::mousePress(editor.GetCanvas(), Qt::LeftButton, Qt::ShiftModifier, QPoint(x, y));
    const EditorSelection& s = editor.GetSelection();
    EXPECT_EQ(QPoint(s.startColumn, s.startRow), QPoint(0, 0));
    EXPECT_EQ(QPoint(s.endColumn, s.endRow), QPoint(3, 2));
    // Alt starts a block selection at the press.
    QTest::mousePress(editor.GetCanvas(), Qt::LeftButton, Qt::AltModifier, QPoint(x, 1));
    EXPECT_TRUE(editor.GetSelection().blockMode);
    EXPECT_EQ(editor.GetCursorTextPos(), QPoint(3, 0));
}
