// The standard questions: their titles, texts, icons, buttons and periods,
// the answers they map to, and values that must not change what a question
// says.
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/AppFolders.h"
#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"
#include "ui/StandardQuestions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QUrl>
#include <functional>
#include <memory>

using ui_test::Click;
using ui_test::MessageBoxAnswerer;
using ui_test::Reply;

namespace {

// Each test makes the program ask its questions while a MessageBoxAnswerer gives a preset reply
// and records every box that opens. The checks then compare the returned number (1 for yes, 0 for
// no, 2 for cancel) and the recorded title, text, icon and buttons with what the user should see.
// Answers can be stored and returned later without a box, so the number of recorded boxes shows
// whether a question was really asked. The stored answers are shared by all tests and are
// therefore cleared around each one. The last two tests build a box without asking it, show it and
// take a screenshot.
class StandardQuestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An answer stored earlier would be returned without opening a box, and the checks on the
        // recorded boxes would then fail.
        CMessageBox::ClearMessageTimeouts();
        // Set for each test, so that no result depends on a value left in this variable by earlier
        // code. TearDown does not put the former value back.
        SysVarSetValue(SysVarAt(PREF_DIALOG_SHOW_DNSA), 1, false);
    }
    // Cleared a second time so that answers stored by the last test do not silence questions in
    // other suites of the same process.
    void TearDown() override { CMessageBox::ClearMessageTimeouts(); }
};

// These button sets serve both as expected values in the table and as arguments for the boxes the
// tests create themselves.
constexpr auto kYesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
constexpr auto kYesNoCancel = QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;
constexpr auto kOk = QDialogButtonBox::Ok;

// The three leading blanks are part of the title: a box created with "Stop Debugging" has the
// window title "   Stop Debugging". Titles are compared exactly, so the blanks matter.
const QString kAppTitle = "   Quelt - The Traxo Debugger";

} // namespace

TEST_F(StandardQuestions, TitlesTextsIconsButtonsAndPeriods)
{
    struct Case {
        // Questions without parameters are stored directly; the others are wrapped in a lambda
        // that supplies their values.
        std::function<int()> ask;
        QString title;
        QString text;
        QString icon;
        QDialogButtonBox::StandardButtons buttons;
        bool checkBox; // a period that is not 0
    };
    // "open a file" is the operation passed to AskSemihostingFileOperation in both rows that use
    // this text, so the two must be changed together.
    const QString semihostIntro = "The target application tries to open a file.\nThis is potentially insecure and "
                                  "could harm your host system.\n\nDo you want to perform this operation?\n\n";
    // Some rows pin down how values are shaped. "/home/u/src/image.xyz" is shown as "image.xyz"
    // only. "Clear &All" with "Breakpoints" loses its ampersand in the title and gives "Clear all
    // Breakpoints? " with a trailing blank, while an empty postfix gives "Clear?" without one. For
    // semihosting, an empty second name gives one "Filename:" line; otherwise the second argument
    // is shown as "From" and the first as "To".
    const Case cases[] = {
        {AskResetExecCounters, "   Reset Code Profile", "Reset Execution Counters and Profiling Data?",
         "question-48.png", kYesNo, true},
        {ShowInstCacheNotInitializedWarning, "   Instruction Cache not Initialized",
         "The Traxo firmware reports that its instruction cache is not initialized.\nThis is probably due to the "
         "fact that no program file was specified.\n\nAn uninitialized cache will lead to inaccuarate instruction "
         "trace data.\n\nPlease use command \"Debug.ReadIntoInstCache\" to initialize the cache manually.",
         "warning-48.png", kOk, true},
        {[] { return ShowSettingLockedInfo("Target Interface"); }, "   Target Interface",
         "This setting cannot be edited while debugging", "info-48.png", kOk, false},
        {AskReloadProgramFile, "   Reload Program File",
         "The program file has been modified by another application.<br>Do you want to reload it?",
         "question-48.png", kYesNo, true},
        {AskStopDebugging, "   Stop Debugging", "Close this Session?", "control-power-red.png", kYesNo, false},
        {ShowSourceFileChangedInfo, kAppTitle,
         "This source file has changed. It no longer matches the version of\n the file used to build the "
         "application beeing debugged.",
         "info-48.png", kOk, false},
        {AskDownloadProgramFile, kAppTitle, "Program file opened. Download to target?", "question-48.png", kYesNo,
         false},
        {AskStartWithModifiedSources, kAppTitle,
         "Source files have been modified and might not match the files used to build the application.\nStart "
         "debugging?",
         "question-48.png", kYesNoDoNotShowAgain, false},
        {AskEditDocument, kAppTitle,
         "You are about to edit this document. Note that edited documents might not match\nthe debug information "
         "until the application is recompiled and programmed.\nContinue editing?",
         "document-pencil-32.png", kYesNoDoNotShowAgain, false},
        {AskAbortOnConnectionLost, "   Target Connection Lost", "Failed to read target status. Abort Debug Session?",
         "control-power-red.png", kYesNo, false},
        {AskSaveProject, "   Save Project Changes?", "The current project was modified. Save changes?",
         "document-pencil-32.png", kYesNoCancel, false},
        {[] { return AskSaveDocument("main.c"); }, "   Save Document Changes?", "main.c is modified. Save changes?",
         "document-pencil-32.png", kYesNoCancel, false},
        {[] { return AskSaveModifiedDocuments({"a.c", "b.h"}); }, "   Save Document Changes?",
         "The following documents are modified:\n\na.c\nb.h\n\nSave all changes before closing?",
         "document-pencil-32.png", kYesNoCancel, false},
        {[] { return AskConfirmOverwrite("trace.csv"); }, "   Confirm Overwrite",
         "trace.csv already exists.\nDo you want to replace it?", "warning-48.png", kYesNo, false},
        {[] { return ShowProjectSaveWarning("disk full"); }, "   Project Warning",
         "Project settings could not be saved: disk full", "document--exclamation.png", kOk, false},
        {[] { return ShowBreakSymbolUnknownInfo("start"); }, "   Break at Symbol",
         "Symbol start is unknown. Program halts at first instruction.", "info-48.png", kOk, true},
        {[] { return AskOpenFileAs("/home/u/src/image.xyz"); }, "   File type unknown",
         "Open \"image.xyz\" as source or executable/binary file?", "question-48.png", kYesNoCancel, false},
        {[] { return AskConfirmClear("Clear &All", "Breakpoints"); }, "   Clear All", "Clear all Breakpoints? ",
         "broom.png", kYesNo, true},
        {[] { return AskConfirmClear("Clear", ""); }, "   Clear", "Clear?", "broom.png", kYesNo, true},
        {[] { return ConfirmClearAction(nullptr); }, "   Clear", "Clear?", "broom.png", kYesNo, true},
        {[] { return AskSemihostingHaltAction("Halted on a trap."); }, "   Application halt on semihosting trap",
         "Halted on a trap.", "warning-48.png", kYesNo, true},
        {[] { return AskSemihostingFileOperation("log.txt", "", "open a file", nullptr); },
         "   Unsafe semihosting request", semihostIntro + "Filename: log.txt", "warning-48.png", kYesNo, true},
        {[] { return AskSemihostingFileOperation("new.txt", "old.txt", "open a file", nullptr); },
         "   Unsafe semihosting request", semihostIntro + "From:\told.txt\nTo:  \tnew.txt", "warning-48.png", kYesNo,
         true},
    };
    // This reply must not store anything: two rows produce the same "Clear?" question, and a
    // stored answer to the first would keep the second from being asked.
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::Yes));
    for (const Case& c : cases) {
        // Names the row in a failure message. The two semihosting rows share their title and the
        // first 40 characters, so they look alike here.
        SCOPED_TRACE(c.title.toStdString() + " / " + c.text.left(40).toStdString());
        // Emptied for each row, so that entry 0 is the box of this row.
        answerer.asked.clear();
        // The boxes that have just an Ok button must return 1 as well.
        EXPECT_EQ(c.ask(), 1);
        // Has to be an ASSERT, because the next line reads entry 0. A failure ends the test, and
        // the remaining rows are not checked.
        ASSERT_EQ(answerer.asked.size(), 1);
        const ui_test::AskedBox& a = answerer.asked[0];
        EXPECT_EQ(a.title, c.title);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.icon, c.icon);
        EXPECT_EQ(a.buttons, c.buttons);
        EXPECT_EQ(a.checkBoxShown, c.checkBox);
        if (c.checkBox) {
            EXPECT_EQ(a.checkBoxText, "Do not show again");
        }
    }
}

// Where buttons carry their own captions, the caller still gets the plain numbers: for an unknown
// file type, 0 means binary and 2 means cancel. The captions are compared including their padding
// blanks.
TEST_F(StandardQuestions, CaptionsOfTheQuestionBoxes)
{
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::No));
    EXPECT_EQ(AskOpenFileAs("firmware.xyz"), 0); // binary file
    EXPECT_EQ(answerer.asked[0].buttonTexts.size(), 3);
    EXPECT_TRUE(answerer.asked[0].buttonTexts.contains(" Source File "));
    EXPECT_TRUE(answerer.asked[0].buttonTexts.contains(" Binary File "));
    EXPECT_TRUE(answerer.asked[0].centred);
    // Set changes the reply but keeps the boxes recorded so far, which is why later checks use
    // last() instead of entry 0.
    answerer.Set(Click(QDialogButtonBox::Cancel));
    EXPECT_EQ(AskOpenFileAs("firmware.xyz"), 2); // cancel is not "binary"

    answerer.Set(Click(QDialogButtonBox::No));
    EXPECT_EQ(AskSemihostingHaltAction("Trap"), 0); // continue
    EXPECT_TRUE(answerer.asked.last().buttonTexts.contains("Disable Semihosting"));
    EXPECT_TRUE(answerer.asked.last().buttonTexts.contains("Continue"));

    EXPECT_EQ(AskStartWithModifiedSources(), 0);
    EXPECT_TRUE(answerer.asked.last().buttonTexts.contains("    Yes and do not show again    "));
    EXPECT_TRUE(answerer.asked.last().centred);
}

TEST_F(StandardQuestions, YesAndDoNotShowAgainStoresYesForGood)
{
    // RestoreDefaults is the button behind "Yes and do not show again". It stores a yes even
    // though the question has period 0 and no check box.
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::RestoreDefaults));
    EXPECT_EQ(AskEditDocument(), 1);
    EXPECT_FALSE(answerer.asked[0].checkBoxShown); // period 0
    // With the reply now No, a box that opened would return 0. The 1 below can therefore come only
    // from the stored answer, and the count stays at 1.
    answerer.Set(Click(QDialogButtonBox::No));
    EXPECT_EQ(AskEditDocument(), 1);
    EXPECT_EQ(answerer.asked.size(), 1);
    // A period-0 question answered plainly stores nothing.
    EXPECT_EQ(AskStartWithModifiedSources(), 0);
    // Asked a second time to show that the first No was not kept: the count goes from 1 to 3.
    EXPECT_EQ(AskStartWithModifiedSources(), 0);
    EXPECT_EQ(answerer.asked.size(), 3);
}

// The period decides what a ticked check box means: -2 stores the answer for good and sets
// permanent, while 24 stores it too but reports it as not permanent.
TEST_F(StandardQuestions, DoNotShowAgainIsStoredAndReportedAsPermanent)
{
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::No, true));
    bool permanent = false;
    EXPECT_EQ(ShowStandardMessageBox("T", "Forget it?", -2, "question-48.png", kYesNo, &permanent), 0);
    EXPECT_TRUE(permanent);
    // The reply differs from the stored No, so the 0 below proves that the stored answer wins over
    // a new one.
    answerer.Set(Click(QDialogButtonBox::Yes));
    EXPECT_EQ(ShowStandardMessageBox("T", "Forget it?", -2, "question-48.png", kYesNo, &permanent), 0);
    EXPECT_TRUE(permanent);
    EXPECT_EQ(answerer.asked.size(), 1);

    answerer.Set(Click(QDialogButtonBox::Yes, true));
    // permanent is still true from the calls before, so this also checks that the function writes
    // false and does not just leave the variable alone.
    EXPECT_EQ(ShowStandardMessageBox("T", "For a day?", 24, "question-48.png", kYesNo, &permanent), 1);
    EXPECT_FALSE(permanent);
    // The reply is still Yes and would give 1 either way; the count of 2 is what shows that no box
    // opened.
    EXPECT_EQ(ShowStandardMessageBox("T", "For a day?", 24, "question-48.png", kYesNo, &permanent), 1);
    EXPECT_EQ(answerer.asked.size(), 2);

    // The questions the program asks (here the semihosting permission and
    // the emulation question) report it the same way.
    answerer.Set(Click(QDialogButtonBox::Yes, true));
    EXPECT_EQ(AskSemihostingFileOperation("a.bin", "", "write a file", &permanent), 1);
    EXPECT_TRUE(permanent);
    EXPECT_EQ(AskSemihostingFileOperation("a.bin", "", "write a file", &permanent), 1);
    EXPECT_EQ(AskSemihostingFileOperation("b.bin", "", "write a file", &permanent), 1);
    // Two boxes came before; "a.bin" opened one and was then answered from the store, and "b.bin"
    // opened one more. A permission given for one file must not carry over to another.
    EXPECT_EQ(answerer.asked.size(), 4); // another file asks again
    answerer.Set(Click(QDialogButtonBox::No, false));
    EXPECT_EQ(AskEnableBackgroundMemoryAccessEmulation(&permanent), 0);
    // An answer without the tick has to reset the flag, which was true after the semihosting
    // question above.
    EXPECT_FALSE(permanent);
}

// Closing by the title bar gives 2 when the box has a Cancel button but 0 for a plain Yes/No box,
// whereas Escape gives 2 for both. Callers must compare with 1 to detect a yes, since 2 is not
// zero either.
TEST_F(StandardQuestions, TitleBarButtonOfASaveQuestionMeansCancel)
{
    MessageBoxAnswerer answerer(Reply{Reply::TitleBarClose});
    EXPECT_EQ(AskSaveProject(), 2);
    EXPECT_EQ(AskSaveDocument("main.c"), 2);
    EXPECT_EQ(AskSaveModifiedDocuments({"a.c"}), 2);
    EXPECT_EQ(AskOpenFileAs("x.xyz"), 2);
    EXPECT_EQ(AskStopDebugging(), 0);
    answerer.Set(Reply{Reply::Escape});
    EXPECT_EQ(AskStopDebugging(), 2);
    EXPECT_EQ(AskSaveProject(), 2);
}

TEST_F(StandardQuestions, ValuesCannotRewriteAQuestion)
{
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::No));
    // Markup in a file name is shown as it is, never as rich text.
    const QString link = "<a href=\"file:///etc\">Click</a><br><b>x</b>.c";
    // The returned answers do not matter here; the calls serve to record one box each.
    AskSaveDocument(link);
    AskConfirmOverwrite(link);
    AskOpenFileAs("/tmp/" + link);
    AskSemihostingFileOperation(link, "", "open a file", nullptr);
    AskSemihostingHaltAction("<a href=\"http://x\">trap</a>");
    ShowBreakSymbolUnknownInfo("<i>main</i>");
    // The exact count comes first, because the loop below would pass without a word if a question
    // had not opened its box.
    ASSERT_EQ(answerer.asked.size(), 6);
    for (const ui_test::AskedBox& a : answerer.asked) {
        SCOPED_TRACE(a.text.toStdString());
        EXPECT_EQ(a.format, Qt::PlainText);
    }
    EXPECT_EQ(answerer.asked[0].text, link + " is modified. Save changes?");

    // A value that looks like a placeholder stays as it is.
    AskSemihostingFileOperation("<fileop>", "<to_filename>", "delete a file", nullptr);
    EXPECT_TRUE(answerer.asked.last().text.startsWith("The target application tries to delete a file.\n"));
    // Values must be filled in without being searched again. Otherwise the file name "<fileop>"
    // could itself be replaced by "delete a file".
    EXPECT_TRUE(answerer.asked.last().text.endsWith("From:\t<to_filename>\nTo:  \t<fileop>"));

    // The deliberately rich texts keep their markup; a value in a rich text
    // is escaped.
    AskReloadProgramFile();
    EXPECT_EQ(answerer.asked.last().format, Qt::RichText);
    EXPECT_TRUE(answerer.asked.last().text.contains("<br>"));
    AskEnableBackgroundMemoryAccessEmulation(nullptr);
    EXPECT_EQ(answerer.asked.last().format, Qt::RichText);
    // The link names the user guide the program installs.
    const QString guide = QUrl::fromLocalFile(GetDocDir() + QStringLiteral("QueltUserGuide.pdf")).toString();
    EXPECT_TRUE(answerer.asked.last().text.contains(QStringLiteral("<a href=\"%1\">%1</a>").arg(guide)))
        << answerer.asked.last().text.toStdString();
    // The template keeps its own <b> tags, and just the inserted value is escaped: "<" becomes
    // "&lt;", ">" becomes "&gt;" and "&" becomes "&amp;".
    EXPECT_EQ(FillMessageText("Reload <b>%f</b>?", {{"%f", "<a href=x>y</a>&"}}),
              "Reload <b>&lt;a href=x&gt;y&lt;/a&gt;&amp;</b>?");
    EXPECT_EQ(MessageTextFormat("Reload <b>%f</b>?"), Qt::RichText);
    // Angle brackets alone do not make a text rich: "<b>" does, but the placeholder "<filename>"
    // is no markup tag.
    EXPECT_EQ(MessageTextFormat("<filename> is modified."), Qt::PlainText);
}

TEST_F(StandardQuestions, ConfirmClearActionAsksWithItsWindowsPostfix)
{
    ui_test::TestWindow window(nullptr, "Breakpoints");
    // The window is the parent of the action and deletes it, so the action needs no delete of its
    // own.
    auto* action = new QAction("Clear &All", &window);
    MessageBoxAnswerer answerer(Click(QDialogButtonBox::Yes));
    EXPECT_EQ(ConfirmClearAction(action), 1);
    ASSERT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(answerer.asked[0].title, "   Clear All");
    EXPECT_TRUE(answerer.asked[0].text.startsWith("Clear all "));
    // Only the start and the end are compared; the text between them, which comes from the window,
    // is left open.
    EXPECT_TRUE(answerer.asked[0].text.endsWith("? "));
    answerer.Set(Reply{Reply::Escape});
    // Escape counts as no here, unlike in AskStopDebugging, where it returns 2.
    EXPECT_EQ(ConfirmClearAction(action), 0);
}

TEST_F(StandardQuestions, ScreenshotOfABoxWithDoNotShowAgain)
{
    // The box is created but not asked, so the test owns it and has to show and close it itself.
    std::unique_ptr<CMessageBox> box(
        CreateStandardMessageBox("Reload Program File",
                                 "The program file has been modified by another application.<br>Do you want to "
                                 "reload it?",
                                 -2, "question-48.png", kYesNo));
    ASSERT_TRUE(box);
    box->show();
    // A child widget is visible only once its window is, so the check box can be tested only after
    // this wait.
    UI_WAIT_FOR(box->isVisible());
    EXPECT_TRUE(box->ui.checkBoxDoNotShowAgain->isVisible());
    EXPECT_FALSE(qtest_support::saveScreenshot(box.get(), "dialogs", "message_box_do_not_show_again").isEmpty());
    box->close();
}

// A short question under a longer title: the box is wide enough for the
// whole title, which the window manager would otherwise cut in its middle.
TEST_F(StandardQuestions, TheStopQuestionIsWideEnoughForItsTitle)
{
    std::unique_ptr<CMessageBox> box(
        CreateStandardMessageBox("Stop Debugging", "Close this Session?", 0, "control-power-red.png", kYesNo));
    ASSERT_TRUE(box);
    box->show();
    UI_WAIT_FOR(box->isVisible());
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    // Measured in bold, which usually runs wider, so that the title also fits when the title bar
    // is drawn that way.
    font.setBold(true);
    // Measures the window title as set on the box, including its leading blanks.
    const int title = QFontMetrics(font).horizontalAdvance(box->windowTitle());
    // Room for the title bar's icon and buttons as well: four squares of the
    // title bar's height.
    const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box.get());
    // With a title 150 pixels wide and a bar 24 pixels high, for example, the box must be at least
    // 150 + 4 * 24 = 246 pixels wide. The short question alone would not guarantee that.
    EXPECT_GE(box->width(), title + 4 * bar) << "title " << title << ", bar " << bar;
    EXPECT_EQ(box->windowTitle(), "   Stop Debugging");
    EXPECT_FALSE(qtest_support::saveScreenshot(box.get(), "dialogs", "message_box_stop_debugging").isEmpty());
    box->close();
}
