// The input dialog's five inputs, answered through the dialog answer hook,
// and the application's key-input watcher.
#include "UiTestSupport.h"

#include "tests/support/Screenshot.h"
#include "ui/CInput.h"
#include "ui/CInputDialog.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWheelEvent>

#include <functional>

namespace {

// Installs a hook that hands the running input dialog to answer.
class InputAnswer {
public:
    // The lambda holds its own copy of answer, so a temporary may be passed. Locals that the
    // answer captures by reference must outlive this object, since the hook stays installed until
    // the destructor.
    explicit InputAnswer(std::function<void(CInputDialog&)> answer)
    {
        SetDialogAnswerHook([answer](CDialog& dialog) {
            if (auto* input = qobject_cast<CInputDialog*>(&dialog))
                answer(*input);
        });
    }
    // Clears whatever hook is installed at that moment, so the lifetimes of two InputAnswer
    // objects must not overlap.
    ~InputAnswer() { SetDialogAnswerHook({}); }
};

// Takes the same path as a user's click. QPushButton ignores click() while disabled, so the dialog
// must be in a state that enables Ok.
void Ok(CInputDialog& d)
{
    d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
}

} // namespace

TEST(InputDialog, NumbersTakeTheirBaseFromTheirPrefix)
{
    // okEnabled is needed beside value because a refused text also gives 0: "0" and "12abc" both
    // return 0, and the button state tells them apart.
    struct Case {
        const char* text;
        quint64 value;
        bool okEnabled;
    };
    // 0x1F is 1 * 16 + 15 = 31, and the leading 0 of 017 makes it 1 * 8 + 7 = 15. The upper limit
    // is 2^32 - 1: 4294967295 passes and the next number is refused. A minus sign, a 0b prefix,
    // trailing letters or a bare 0x are refused too.
    for (const Case& c : {Case{"0x1F", 31, true}, Case{"017", 15, true}, Case{"4294967295", 4294967295u, true},
                          Case{"4294967296", 0, false}, Case{"0", 0, true}, Case{"0b101", 0, false},
                          Case{"12abc", 0, false}, Case{"-1", 0, false}, Case{"0x", 0, false}, Case{"", 0, false}}) {
        SCOPED_TRACE(c.text);
        CInputDialog dialog;
        bool okEnabled = false;
        InputAnswer answer([&](CInputDialog& d) {
            EXPECT_FALSE(d.ui.lineEdit->isHidden());
            EXPECT_TRUE(d.ui.comboBox->isHidden());
            // Starts from a valid number, so the next line is a real change of text even for the
            // empty case. On a line that was already empty, setText("") would emit no textChanged.
            d.ui.lineEdit->setText("1");
            d.ui.lineEdit->setText(QString::fromLatin1(c.text));
            okEnabled = d.ui.buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
            // Called directly because a click on a disabled Ok button would do nothing; this way
            // refused texts reach the accept code too.
            d.OnAcceptButtonClicked();
        });
        // GetNumber runs the dialog and with it the hook, so okEnabled has its value only after
        // this call.
        EXPECT_EQ(dialog.GetNumber(), c.value);
        EXPECT_EQ(okEnabled, c.okEnabled);
    }
    // Cancel, Escape and the title-bar button are not accepted.
    for (const std::function<void(CInputDialog&)>& reply :
         {std::function<void(CInputDialog&)>(
              [](CInputDialog& d) { d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click(); }),
          std::function<void(CInputDialog&)>([](CInputDialog& d) {
              QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
              QCoreApplication::sendEvent(&d, &escape);
          }),
          std::function<void(CInputDialog&)>([](CInputDialog& d) { d.close(); })}) {
        CInputDialog dialog;
        // A valid number is preset, so NOT_ACCEPTED must come from the way the dialog was closed.
        dialog.ui.lineEdit->setText("5");
        InputAnswer answer(reply);
        EXPECT_EQ(dialog.GetNumber(), CInputDialog::NOT_ACCEPTED);
        EXPECT_NE(dialog.GetResult(), 1);
    }
}

TEST(InputDialog, TextCharacterComboAndMultiLine)
{
    {
        CInputDialog dialog;
        dialog.SetTitle("&Go To Time...");
        EXPECT_EQ(dialog.windowTitle(), "Go To Time");
        dialog.ui.lineEdit->setText("main");
        InputAnswer answer([](CInputDialog& d) {
            EXPECT_EQ(d.ui.lineEdit->selectedText(), "main"); // preset text selected
            d.ui.lineEdit->setText("counter + 1");
            QTest::keyClick(d.ui.lineEdit, Qt::Key_Return); // Return accepts
        });
        EXPECT_EQ(dialog.GetText(), "counter + 1");
        EXPECT_EQ(dialog.GetResult(), 1);
    }
    {
        CInputDialog dialog;
        InputAnswer answer([](CInputDialog& d) { d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click(); });
        const QString text = dialog.GetText();
        // isNull() is stricter than isEmpty(): an empty but non-null string would fail here.
        EXPECT_TRUE(text.isNull());
    }
    {
        CInputDialog dialog;
        int maxWhileRunning = 0;
        InputAnswer answer([&maxWhileRunning](CInputDialog& d) {
            // Read while the dialog runs, because the limit of one character is in force only
            // then; the checks after the call find it lifted.
            maxWhileRunning = d.ui.lineEdit->maxLength();
            // With a limit of 1 the line edit cuts "xyz" to "x".
            d.ui.lineEdit->setText("xyz");
            Ok(d);
        });
        EXPECT_EQ(dialog.GetChar(), QChar('x'));
        EXPECT_EQ(maxWhileRunning, 1);
        EXPECT_EQ(dialog.ui.lineEdit->maxLength(), INT_MAX);
        dialog.ui.lineEdit->setText(QString(100, 'a'));
        EXPECT_EQ(dialog.ui.lineEdit->text().size(), 100);
    }
    {
        CInputDialog dialog;
        InputAnswer answer([](CInputDialog& d) { Ok(d); });
        EXPECT_EQ(dialog.GetChar(), QChar(0)); // accepted on an empty line
    }
    {
        CInputDialog dialog;
        dialog.ui.comboBox->addItems({"Windows format (CR+LF)", "Unix format (LF)"});
        InputAnswer answer([](CInputDialog& d) {
            EXPECT_TRUE(d.ui.lineEdit->isHidden());
            EXPECT_FALSE(d.ui.comboBox->isHidden());
            d.ui.comboBox->setCurrentIndex(1);
            Ok(d);
        });
        EXPECT_EQ(dialog.GetComboText(), "Unix format (LF)");
    }
    {
        // Return in the multi-line edit breaks the line; the limit cuts a
        // paste and the counter follows.
        CInputDialog dialog;
        dialog.maxLength = 80;
        QString label;
        InputAnswer answer([&label](CInputDialog& d) {
            EXPECT_TRUE(d.ui.lineEdit->isHidden());
            EXPECT_FALSE(d.ui.frameTextEdit->isHidden());
            QTest::keyClicks(d.ui.textEdit, "ab");
            QTest::keyClick(d.ui.textEdit, Qt::Key_Return);
            QTest::keyClicks(d.ui.textEdit, "c");
            EXPECT_NE(d.GetResult(), 1);
            EXPECT_EQ(d.ui.textEdit->toPlainText(), "ab\nc");
            // "ab\nc" counts as 4 characters, so 76 of the 100 inserted ones fit under the limit
            // of 80.
            d.ui.textEdit->insertPlainText(QString(100, 'x'));
            label = d.ui.label->text();
            Ok(d);
        });
        const QString text = dialog.GetMultiLineText();
        EXPECT_EQ(text.size(), 80);
        EXPECT_TRUE(text.startsWith("ab\nc"));
        EXPECT_EQ(label, "80/80 characters");
    }
}

TEST(InputDialog, Screenshot)
{
    CInputDialog dialog;
    dialog.SetTitle("&Go To Time...");
    dialog.ui.groupBox->setTitle("Time (µs)");
    dialog.ui.lineEdit->setText("1500000");
    // show() returns at once, unlike a modal run, so the test can go on to the picture without an
    // answer hook.
    dialog.show();
    UI_WAIT_FOR(dialog.isVisible());
    EXPECT_FALSE(qtest_support::saveScreenshot(&dialog, "dialogs", "input_dialog").isEmpty());
    dialog.close();
}

// Among the keys tried, those that change the text match; Copy and the arrows, which leave it
// alone, do not.
TEST(KeyInput, StandardEditingKeys)
{
    const auto matches = [](int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        return CInput::MatchStandardKey(&event);
    };
    EXPECT_TRUE(matches(Qt::Key_A, Qt::NoModifier, "a"));
    EXPECT_TRUE(matches(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_TRUE(matches(Qt::Key_Z, Qt::ControlModifier)); // Undo
    EXPECT_FALSE(matches(Qt::Key_C, Qt::ControlModifier)); // Copy
    for (int arrow : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        EXPECT_FALSE(matches(arrow, Qt::NoModifier)) << arrow;
    EXPECT_FALSE(matches(Qt::Key_A, Qt::AltModifier, "a"));
}

// The widget is a plain QWidget with no link to CInput, so the recorded kind shows that the
// instance sees events sent to other objects.
TEST(KeyInput, LastInputKind)
{
    CInput* input = CInput::Instance();
    EXPECT_EQ(CInput::Instance(), input);
    QWidget widget;
    widget.show();
    UI_WAIT_FOR(widget.isVisible());
    QTest::keyClick(&widget, Qt::Key_A);
    EXPECT_EQ(input->lastInputKind, CInput::INPUT_KEY);
    QTest::mouseClick(&widget, Qt::LeftButton);
    EXPECT_EQ(input->lastInputKind, CInput::INPUT_MOUSE_BUTTON);
    QWheelEvent wheel(QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &wheel);
    EXPECT_EQ(input->lastInputKind, CInput::INPUT_WHEEL);
}
