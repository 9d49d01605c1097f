// The dialog base and the message box: result codes, Escape, the title-bar
// button, the form's buttons and check box, and stored "do not show again"
// answers with their periods.
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/CMessageBox.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QDateTime>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using ui_test::Click;
using ui_test::MessageBoxAnswerer;
using ui_test::Reply;

namespace {

// Stored answers and the preference outlive a test, as they sit in application-wide settings. Both
// are put back before and after each test, so a leftover answer cannot suppress a later box.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMessageBox::ClearMessageTimeouts();
        SysVarSetValue(SysVarAt(PREF_DIALOG_SHOW_DNSA), 1, false);
    }
    void TearDown() override
    {
        CMessageBox::ClearMessageTimeouts();
        SysVarSetValue(SysVarAt(PREF_DIALOG_SHOW_DNSA), 1, false);
    }

    // A box as the standard functions build it; the answer comes from the
    // hook.
    static std::unique_ptr<CMessageBox> Box(const QString& text, QDialogButtonBox::StandardButtons buttons,
                                            int hours)
    {
        // hours sets how long a ticked answer is kept: a positive number is a period in hours, -1
        // and -2 both mean for good, and 0 sets no period.
        auto box = std::make_unique<CMessageBox>();
        box->SetTitle("Question");
        box->ui.labelMessage->setText(text);
        box->SetButtons(buttons);
        box->SetSuppressHours(hours);
        return box;
    }

    // The key is the hash of the text alone; title and buttons play no part. A result of 0 means
    // that nothing is stored.
    static quint64 Stored(const QString& text)
    {
        return GetAppSetting(MessageTimeoutGroup(), QString::number(StringHash(text)), 0).toULongLong();
    }
};

constexpr auto kBoxYesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
constexpr auto kBoxYesNoCancel = QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;

} // namespace

TEST(DialogBase, ResultCodeEscapeAndReturnInALineEdit)
{
    CDialog dialog;
    EXPECT_EQ(dialog.GetResult(), QDialog::Rejected); // unset: QDialog's own
    // While CDialog has no result of its own, GetResult() passes on QDialog's; Escape below sets
    // its own code, and the two then differ.
    dialog.setResult(QDialog::Accepted);
    EXPECT_EQ(dialog.GetResult(), QDialog::Accepted);
    ui_test::PressEscape(&dialog);
    EXPECT_EQ(dialog.GetResult(), 2); // whatever QDialog::result() says
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Return in a line edit does not press the default button.
    CDialog form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    auto* button = new QPushButton("OK", &form);
    layout->addWidget(edit);
    layout->addWidget(button);
    // A plain QDialog would click the default button on Return in a line edit; CDialog must keep
    // it from doing so.
    button->setDefault(true);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    form.show();
    UI_WAIT_FOR(form.isVisible());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(form.isVisible());
    form.close();
}

TEST(DialogBase, RunModalGoesThroughTheAnswerHook)
{
    CDialog dialog;
    int calls = 0;
    SetDialogAnswerHook([&calls](CDialog& d) {
        ++calls;
        d.SetResult(7);
    });
    EXPECT_TRUE(HasDialogAnswerHook());
    EXPECT_EQ(dialog.RunModal(), 7);
    EXPECT_EQ(calls, 1);
    // The hook refers to the local counter, so it must be gone before the test returns.
    SetDialogAnswerHook({});
    EXPECT_FALSE(HasDialogAnswerHook());
    // Without a hook on a screen nobody sees, it returns unanswered.
    if (QGuiApplication::platformName() == "offscreen") {
        // The 7 is left over from the first run. The check is limited to this platform because on
        // a real screen RunModal would wait for a user.
        EXPECT_EQ(dialog.RunModal(), 7);
    }
}

TEST_F(MessageBoxTest, FormTitleButtonsAndCheckBox)
{
    CMessageBox box;
    EXPECT_EQ(box.GetResult(), 0);
    EXPECT_EQ(box.ui.buttonBox->standardButtons(), QDialogButtonBox::Ok);
    EXPECT_TRUE(box.ui.checkBoxDoNotShowAgain->isHidden());
    box.SetTitle("  &Clear All  ");
    // The "&" and the trailing blanks go, and the title has three leading blanks where the text
    // passed in has two.
    EXPECT_EQ(box.windowTitle(), "   Clear All");

    box.SetButtons(kBoxYesNo);
    EXPECT_TRUE(box.ui.buttonBox->centerButtons());
    QPushButton* yes = box.ui.buttonBox->button(QDialogButtonBox::Yes);
    QPushButton* no = box.ui.buttonBox->button(QDialogButtonBox::No);
    EXPECT_EQ(yes->shortcut(), QKeySequence(Qt::Key_Y));
    EXPECT_EQ(no->shortcut(), QKeySequence(Qt::Key_N));
    EXPECT_TRUE(yes->isDefault());
    EXPECT_EQ(yes->minimumWidth(), no->minimumWidth());
    EXPECT_GE(yes->minimumWidth(), 25);

    box.SetButtons(kBoxYesNoCancel);
    EXPECT_FALSE(box.ui.buttonBox->centerButtons());
    // Yes was the default button in the sets above; with Ok beside it, Ok takes over.
    box.SetButtons(QDialogButtonBox::Ok | QDialogButtonBox::Yes);
    EXPECT_TRUE(box.ui.buttonBox->button(QDialogButtonBox::Ok)->isDefault());
    EXPECT_FALSE(box.ui.buttonBox->button(QDialogButtonBox::Yes)->isDefault());

    // 24 hours has its own wording, the period of 5 names its number, and the two codes for "for
    // good" share one label.
    const struct {
        int hours;
        const char* text;
    } cases[] = {{-1, "Do not show again"},
                 {-2, "Do not show again"},
                 {24, "Do not show again today"},
                 {5, "Do not show again for 5 hours"}};
    for (const auto& c : cases) {
        box.SetSuppressHours(c.hours);
        EXPECT_FALSE(box.ui.checkBoxDoNotShowAgain->isHidden()) << c.hours;
        EXPECT_FALSE(box.ui.lineBottom->isHidden()) << c.hours;
        EXPECT_EQ(box.ui.checkBoxDoNotShowAgain->text(), c.text);
    }
    // The preference hides the check box and its line even for good.
    SysVarSetValue(SysVarAt(PREF_DIALOG_SHOW_DNSA), 0, false);
    box.SetSuppressHours(-1);
    EXPECT_TRUE(box.ui.checkBoxDoNotShowAgain->isHidden());
    EXPECT_TRUE(box.ui.lineBottom->isHidden());

    box.SetIcon("no-such-picture.png");
    EXPECT_TRUE(box.ui.labelIcon->isHidden());
}

TEST_F(MessageBoxTest, ButtonRolesGiveResultCodesAndOnlyYesOrNoAreStored)
{
    struct Case {
        Reply reply;
        int result;
        bool stored;
    };
    const QString text = "Proceed?";
    // The codes are 1 for Yes, 0 for No and 2 for Cancel or Escape. With the box ticked just Yes
    // and No are stored; the last case, Yes without the tick, stores nothing.
    for (const Case& c : {Case{Click(QDialogButtonBox::Yes, true), 1, true},
                          Case{Click(QDialogButtonBox::No, true), 0, true},
                          Case{Click(QDialogButtonBox::Cancel, true), 2, false},
                          Case{Reply{Reply::Escape, QDialogButtonBox::NoButton, true}, 2, false},
                          Case{Click(QDialogButtonBox::Yes, false), 1, false}}) {
        SCOPED_TRACE(testing::Message() << "button " << c.reply.button << " kind " << c.reply.kind);
        // All cases use one text: without clearing, the Yes stored by the first would answer the
        // second, which expects 0.
        CMessageBox::ClearMessageTimeouts();
        MessageBoxAnswerer answerer(c.reply);
        auto box = Box(text, kBoxYesNoCancel, -1);
        box->ExecUnlessSuppressed();
        EXPECT_EQ(box->GetResult(), c.result);
        EXPECT_EQ(Stored(text) != 0, c.stored);
    }
}

TEST_F(MessageBoxTest, StoredAnswersSuppressLaterBoxesWithTheSameText)
{
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::No, true));
    {
        auto box = Box("Reload?", kBoxYesNo, -2);
        EXPECT_EQ(box->ExecUnlessSuppressed(), QDialogButtonBox::No);
    }
    // The low 32 bits hold the period, -2 being 0xFFFFFFFE, and bit 32 is set for an answer of No:
    // together 0x1FFFFFFFE.
    EXPECT_EQ(Stored("Reload?"), 0x1FFFFFFFEull); // for good (-2), answer not Yes
    // Another title, other buttons and no period: the same stored answer.
    answerer.Set(Click(QDialogButtonBox::Ok));
    // This box has no No button and a different reply waits in the hook, so a No can come only
    // from the stored answer.
    auto again = Box("Reload?", QDialogButtonBox::Ok, 0);
    again->SetTitle("Another title");
    EXPECT_EQ(again->ExecUnlessSuppressed(), QDialogButtonBox::No);
    EXPECT_EQ(again->GetResult(), 0);
    // asked counts the boxes that reached the hook; a suppressed one does not.
    EXPECT_EQ(answerer.asked.size(), 1);

    // A stored Yes for good (-1).
    answerer.Set(Click(QDialogButtonBox::Yes, true));
    auto yes = Box("Erase?", kBoxYesNo, -1);
    yes->ExecUnlessSuppressed();
    // -1 in the low 32 bits is 0xFFFFFFFF, and bit 32 stays clear for Yes.
    EXPECT_EQ(Stored("Erase?"), 0xFFFFFFFFull);
    auto yesAgain = Box("Erase?", kBoxYesNo, 0);
    EXPECT_EQ(yesAgain->ExecUnlessSuppressed(), QDialogButtonBox::Yes);
    EXPECT_EQ(yesAgain->GetResult(), 1);
    EXPECT_EQ(answerer.asked.size(), 2);

    // With the check box hidden by the preference, the stored answer holds.
    SysVarSetValue(SysVarAt(PREF_DIALOG_SHOW_DNSA), 0, false);
    auto hidden = Box("Erase?", kBoxYesNo, -1);
    EXPECT_EQ(hidden->ExecUnlessSuppressed(), QDialogButtonBox::Yes);
    EXPECT_EQ(answerer.asked.size(), 2);

    // Clearing the stored answers shows every box again.
    CMessageBox::ClearMessageTimeouts();
    EXPECT_EQ(Stored("Reload?"), 0u);
    auto shown = Box("Reload?", kBoxYesNo, -2);
    // The answerer still ticks the check box with Yes, so "Reload?" is stored again and is the one
    // key found at the end.
    shown->ExecUnlessSuppressed();
    EXPECT_EQ(answerer.asked.size(), 3);

    // An empty text is never stored.
    auto empty = Box("", kBoxYesNo, -1);
    empty->ExecUnlessSuppressed();
    EXPECT_TRUE(GetAppSettingKeys(MessageTimeoutGroup()).size() == 1); // "Reload?" only
}

TEST_F(MessageBoxTest, AnAnswerForSomeHoursHoldsUntilItsTimeRunsOut)
{
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::No, true));
    // Read before the box runs and again after it, the clock gives bounds for the expiry: 24 *
    // 3600 = 86400 seconds later, however long the run took.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Box("Sample again?", kBoxYesNo, 24)->ExecUnlessSuppressed();
    const quint64 stored = Stored("Sample again?");
    EXPECT_TRUE(stored & (quint64(1) << 32));
    // Here the low 32 bits hold the time of expiry in seconds since the epoch, not one of the
    // negative codes.
    const qint64 expiry = qint64(stored & 0xFFFFFFFFu);
    EXPECT_GE(expiry, before + 24 * 3600);
    EXPECT_LE(expiry, QDateTime::currentSecsSinceEpoch() + 24 * 3600);

    // Within the period the answer holds.
    EXPECT_EQ(Box("Sample again?", kBoxYesNo, 24)->ExecUnlessSuppressed(), QDialogButtonBox::No);
    EXPECT_EQ(answerer.asked.size(), 1);
    // Once it has passed, the box asks again.
    SetAppSetting(MessageTimeoutGroup(), QString::number(StringHash("Sample again?")),
                  QVariant::fromValue<quint64>((quint64(1) << 32) | quint64(before - 1)));
    // The stored No has now expired. The new reply is Yes, so the result shows that the box really
    // ran.
    answerer.Set(Click(QDialogButtonBox::Yes));
    auto box = Box("Sample again?", kBoxYesNo, 24);
    EXPECT_EQ(box->ExecUnlessSuppressed(), QDialogButtonBox::Yes);
    EXPECT_EQ(answerer.asked.size(), 2);
}

TEST_F(MessageBoxTest, TitleBarButtonIsCancelWhereTheBoxOffersCancel)
{
    MessageBoxAnswerer answerer(Reply{Reply::TitleBarClose});
    auto save = Box("Save changes?", kBoxYesNoCancel, 0);
    save->ExecUnlessSuppressed();
    EXPECT_EQ(save->GetResult(), 2);
    auto yesNo = Box("Close this Session?", kBoxYesNo, 0);
    yesNo->ExecUnlessSuppressed();
    // Without a Cancel button the title-bar button gives 0, the code of No.
    EXPECT_EQ(yesNo->GetResult(), 0);

    // The same with a shown box and a spontaneous close.
    SetDialogAnswerHook({});
    auto shown = Box("Save changes?", kBoxYesNoCancel, 0);
    // Shown without RunModal and without a hook, so close() by itself must leave the Cancel code.
    shown->show();
    UI_WAIT_FOR(shown->isVisible());
    shown->close();
    EXPECT_EQ(shown->GetResult(), 2);
}
