// Dragging selected text out of the source editor: a press on the selected
// word arms the drag and a move of the start-drag distance from the press,
// with the left button held, starts it with the word as text, even when the
// first move after the press already goes that far.
#include "tests/views/source/SourceViewTestSupport.h"

#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

namespace {

struct TextDragCase {
    const char* what;
    QPoint press;       // in characters and rows of the text
    QList<QPoint> moves; // pixels from the press, left button held
    bool starts;
};

// Whether a drag started and what it carried; a release ends the drag's
// own event loop when it runs one.
struct TextDragSeen {
    bool started = false;
    QString text;
};

TextDragSeen PressAndMove(CSourceWindow* window, QWidget* canvas, QPoint press, const QList<QPoint>& moves)
{
    const int before = window->GetTextDragCount();
    QTest::mousePress(canvas, Qt::LeftButton, {}, press);
    QTimer::singleShot(0, window, [&] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, press + moves.last()); });
    for (const QPoint& move : moves) {
        QMouseEvent event(QEvent::MouseMove, QPointF(press + move), QPointF(canvas->mapToGlobal(press + move)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        if (window->GetTextDragCount() != before)
            break;
    }
    QTest::qWait(0);
    TextDragSeen seen;
    seen.started = window->GetTextDragCount() != before;
    seen.text = window->GetLastTextDragText();
    return seen;
}

} // namespace

TEST(SourceWindowTextDrag, PressOnTheSelectedWordStartsADragAtTheDistance)
{
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.filePath(QStringLiteral("drag.c")), "int counter;\nint other = counter + 1;\n");
    SourceWindowScope scope;
    CSourceWindow* window = scope.window;
    window->resize(600, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->Open(path);
    CSourceEditor* editor = scope.Editor();
    QWidget* canvas = editor->GetCanvas();
    const int h = editor->GetLineHeight();
    const int w = editor->GetCharWidth();
    const auto at = [&](QPoint text) { return QPoint(editor->GetTextLeft() + text.x() * w + w / 2, text.y() * h + h / 2); };
    // The program sets 30 pixels at start-up.
    const int startDrag = QApplication::startDragDistance();
    QApplication::setStartDragDistance(30);
    const int far = 34;

    const TextDragCase cases[] = {
        {"one move past the distance", QPoint(14, 1), {QPoint(0, far)}, true},
        {"small steps past the distance", QPoint(14, 1), {QPoint(2, 0), QPoint(4, 2), QPoint(4, far / 2), QPoint(4, far)}, true},
        // Across other columns, so that the selection grows, but within 30
        // pixels of the press.
        {"steps short of the distance", QPoint(14, 1), {QPoint(w, 0), QPoint(2 * w, 1), QPoint(20, 4)}, false},
        {"press on another word", QPoint(5, 1), {QPoint(0, far)}, false},
    };
    for (const TextDragCase& c : cases) {
        SCOPED_TRACE(c.what);
        // "counter" on the second row, selected by a double click.
        QTest::mouseDClick(canvas, Qt::LeftButton, {}, at(QPoint(14, 1)));
        ASSERT_EQ(editor->GetSelectedText().toStdString(), "counter");
        const TextDragSeen seen = PressAndMove(window, canvas, at(c.press), c.moves);
        EXPECT_EQ(seen.started, c.starts);
        if (c.starts) {
            EXPECT_EQ(seen.text.toStdString(), "counter");
        }
    }
    QApplication::setStartDragDistance(startDrag);
}

