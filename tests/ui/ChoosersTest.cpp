// The colour and font boxes of the preferences pages, the spin box's digit
// groups and the combo box's popup flag.
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/Screenshot.h"

#include "commands/CommandDispatch.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/Appearance.h"
#include "ui/CColorBox.h"
#include "ui/CComboBox.h"
#include "ui/CFontBox.h"
#include "ui/CSpinBox.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Ids under which EditCommands registers its handlers. The tests read the recorded arguments back
// by the same numbers, so these must match the ids that the two boxes run.
constexpr int kEditColor = 24;
constexpr int kEditFont = 25;

// Colours and fonts are kept process-wide, so the fixture clears the settings and then the
// appearance, both before and after each test. A colour applied in one test can't show up as a
// changed entry in the next.
class Choosers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        ResetAppearance();
    }
    void TearDown() override
    {
        ClearAppSettings();
        ResetAppearance();
    }
};

// Records the arguments of the Edit.Color and Edit.Font runs.
struct EditCommands {
    EditCommands()
    {
        // Arguments are fetched inside the handler, while the command runs, and each run
        // overwrites the last, so the lists hold just the latest run. The handlers capture this,
        // so the object has to stay where it was built.
        window.add(kEditColor, [this] { colour = GetCommandArguments(kEditColor); });
        window.add(kEditFont, [this] { font = GetCommandArguments(kEditFont); });
        window.link();
        SetCommandScriptEnabled(kEditColor, true);
        SetCommandScriptEnabled(kEditFont, true);
    }
    // Declared before the window, so the capture starts first and ends last.
    command_test::ConsoleCapture console;
    command_test::CommandWindow window;
    QStringList colour;
    QStringList font;
};

TEST_F(Choosers, ColorBoxListsByLabelAndMarksChangedColours)
{
    CColorBox box;
    // The children are looked up by their object names in the form. Renaming one there yields null
    // here, and the assertion below stops the test before a null pointer is used.
    auto* combo = box.findChild<QComboBox*>("comboBoxColor");
    auto* reset = box.findChild<QToolButton*>("buttonResetColor");
    auto* edit = box.findChild<QLineEdit*>("editBoxColor");
    ASSERT_TRUE(combo && reset && edit);
    EXPECT_EQ(ComboBoxItemTexts(combo).size(), 4); // the form's placeholders

    box.SetColors({COLOR_PC_ACTIVE, COLOR_ASM_BACKG, COLOR_SYNTAX_KEYWORD});
    // The items are sorted by label, not kept in the order passed: COLOR_PC_ACTIVE was given first
    // but lands at index 1. The first sorted item becomes the current one, which is why the id
    // below is COLOR_ASM_BACKG.
    EXPECT_EQ(ComboBoxItemTexts(combo), (QStringList{"Background", "PC Line", "Syntax Keyword"}));
    EXPECT_EQ(box.GetCurrentId(), COLOR_ASM_BACKG);
    EXPECT_EQ(combo->toolTip(), "Disassembly window background color");
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(edit->styleSheet(), "QWidget {background:#f8ffff}");

    EditCommands commands;
    // ApplyColor works on the current item, so the selection has to move first. Index 1 is "PC
    // Line" after sorting.
    combo->setCurrentIndex(1);
    box.ApplyColor(QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(GetApplicationColor(COLOR_PC_ACTIVE), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(commands.colour, (QStringList{"COLOR_PC_ACTIVE", "#102030"}));
    EXPECT_TRUE(reset->isEnabled());
    // A bold item font marks a colour that differs from its default; the untouched item 0 stays
    // normal.
    EXPECT_TRUE(combo->itemData(1, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(combo->itemData(0, Qt::FontRole).value<QFont>().bold());

    // Choosing the default colour again takes the mark and the reset away.
    box.ApplyColor(GetDefaultApplicationColor(COLOR_PC_ACTIVE));
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_FALSE(combo->itemData(1, Qt::FontRole).value<QFont>().bold());

    // The reset button is enabled only while the colour differs from the default, and a disabled
    // button ignores clicks, so a different colour is applied first.
    box.ApplyColor(Qt::red);
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(GetApplicationColor(COLOR_PC_ACTIVE), GetDefaultApplicationColor(COLOR_PC_ACTIVE));
    // Resetting runs the command too, with the default colour written out as its argument.
    EXPECT_EQ(commands.colour, (QStringList{"COLOR_PC_ACTIVE", "#77ff6d"}));

    // A later id with the same label replaces the earlier one; an id past the
    // table makes an empty item without tool tip.
    box.SetColors({COLOR_SYNTAX_TEXT, COLOR_SYNTAX_TEXT, 99});
    // Three ids give two items: the repeated id is merged, and the empty label of id 99 sorts to
    // index 0.
    EXPECT_EQ(ComboBoxItemTexts(combo), (QStringList{"", "Syntax Text"}));
    combo->setCurrentIndex(0);
    EXPECT_EQ(box.GetCurrentId(), 99);
    EXPECT_FALSE(reset->isEnabled());
    // An empty list disables the combo box, and -1 stands for no current id.
    box.SetColors({});
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(box.GetCurrentId(), -1);
}

TEST_F(Choosers, FontBoxKeepsTheOrderAndShowsTheFontText)
{
    CFontBox box;
    auto* combo = box.findChild<QComboBox*>("comboBoxFont");
    auto* reset = box.findChild<QToolButton*>("buttonResetFont");
    auto* edit = box.findChild<QLineEdit*>("editBoxFont");
    ASSERT_TRUE(combo && reset && edit);
    // Unlike the colours, fonts are neither sorted nor merged by label: both " Text" entries stay,
    // so an index here is simply the position in this list.
    box.SetFonts({FONT_SRC_CODE, FONT_APP, FONT_LINE_NUMBERS});
    EXPECT_EQ(ComboBoxItemTexts(combo), (QStringList{" Text", " Text", " Line Numbers"}));
    EXPECT_EQ(box.GetCurrentId(), FONT_SRC_CODE);
    EXPECT_EQ(edit->text(), " " + FontToText(FONT_SRC_CODE));
    EXPECT_EQ(combo->toolTip(), "Source code font as used by the source viewer");
    EXPECT_FALSE(reset->isEnabled());

    EditCommands commands;
    box.ApplyFont(QFont("DejaVu Sans Mono", 13, QFont::Bold));
    // The edit box pads the text with a leading space and double spaces after the commas. The
    // command below gets the single-spaced form, so the two strings are not interchangeable.
    EXPECT_EQ(edit->text(), " DejaVu Sans Mono,  13pt,  Bold");
    // Passed quoted; the dispatcher hands the handler the text inside.
    EXPECT_EQ(commands.font, (QStringList{"FONT_SRC_CODE", "DejaVu Sans Mono, 13pt, Bold"}));
    // The font text itself contains commas, so the quotes keep it together as one argument.
    EXPECT_EQ(commands.console.lines().last(), "Edit.Font (FONT_SRC_CODE, \"DejaVu Sans Mono, 13pt, Bold\");");
    EXPECT_TRUE(reset->isEnabled());
    // Bold marks the entry that has a user font. Index 1 is FONT_APP, which shares the label but
    // not the font, and stays normal.
    EXPECT_EQ(combo->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(combo->itemData(1, Qt::FontRole).value<QFont>().weight(), QFont::Normal);
    // The line numbers follow the source font but have none of their own.
    EXPECT_EQ(combo->itemData(2, Qt::FontRole).value<QFont>().weight(), QFont::Normal);

    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_FALSE(HasUserFont(FONT_SRC_CODE));
    EXPECT_FALSE(reset->isEnabled());
    box.SetFonts({});
    EXPECT_FALSE(combo->isEnabled());
}

TEST_F(Choosers, SpinBoxGroupsWithTheDecimalSeparator)
{
    SysVarEntry* separator = SysVarAt(PREF_DEC_BLOCK_SEPARATOR);
    // The separator is a global preference, so its value is put back at the end. The checks in
    // between are all EXPECT, which lets a failing one still reach that line.
    const U64 old = SysVarValue(separator);
    CSpinBox spin;
    // A fixed locale keeps the result independent of the machine. Its own group separator would be
    // a comma; the expected text has U+2008 between the groups, which shows that the preference
    // decides.
    spin.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    spin.setRange(0, 2000000000);
    spin.setValue(1234567);
    EXPECT_EQ(spin.text(), QString("1") + QChar(0x2008) + "234" + QChar(0x2008) + "567");
    // The box reads back what it shows.
    QString shown = spin.text();
    int pos = 0;
    // QSpinBox makes validate protected while QAbstractSpinBox has it public, so the call goes
    // through the base. It is virtual, so the box's own override still runs.
    EXPECT_EQ(static_cast<QAbstractSpinBox&>(spin).validate(shown, pos), QValidator::Acceptable);
    SysVarSetValue(separator, 5, false); // underscore
    // The value is set after the separator, so that the text is built anew with it.
    spin.setValue(7654321);
    EXPECT_EQ(spin.text(), "7_654_321");
    SysVarSetValue(separator, 0, false); // none
    spin.setValue(1000);
    EXPECT_EQ(spin.text(), "1000");
    SysVarSetValue(separator, old, false);
}

TEST_F(Choosers, ClosingAComboPopupRaisesTheEscapeFlag)
{
    CComboBox combo;
    combo.addItems({"a", "b"});
    combo.show();
    // The flag is static, shared by all combo boxes, so anything left by earlier code is discarded
    // before the checks.
    CComboBox::TakePopupClosedFlag();
    combo.hidePopup();
    EXPECT_FALSE(CComboBox::TakePopupClosedFlag()); // never shown
    combo.showPopup();
    EXPECT_TRUE(combo.IsPopupShown());
    combo.hidePopup();
    // Hiding a popup that was open raises the flag, and reading it clears it, so one closing is
    // reported once.
    EXPECT_TRUE(CComboBox::TakePopupClosedFlag());
    EXPECT_FALSE(CComboBox::TakePopupClosedFlag()); // taken
    EXPECT_TRUE(ComboBoxItemTexts(nullptr).isEmpty());
}

TEST_F(Choosers, Screenshots)
{
    // The page lives on the stack and is the parent of both boxes, so they are deleted with it.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* colours = new CColorBox(&page);
    colours->SetColors({COLOR_PC_ACTIVE, COLOR_PC_INACTIVE, COLOR_CALL_SITE_ACTIVE});
    auto* fonts = new CFontBox(&page);
    fonts->SetFonts({FONT_SRC_CODE, FONT_LINE_NUMBERS});
    layout->addWidget(colours);
    layout->addWidget(fonts);
    page.resize(520, 200);
    page.show();
    // The widgets are captured only once the window is on the screen. The checks below ask that an
    // image was saved, not what it shows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(qtest_support::saveScreenshot(colours, "ui", "color_box").isEmpty());
    EXPECT_FALSE(qtest_support::saveScreenshot(fonts, "ui", "font_box").isEmpty());
}

} // namespace
