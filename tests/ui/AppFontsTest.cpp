// The application fonts: ids, font texts, defaults that follow other fonts,
// persistence and the measuring functions.
#include "foundation/AppSettings.h"
#include "ui/AppFonts.h"
#include "ui/Appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

namespace {

// The settings group of the font keys. A value is a font text such as "DejaVu Sans Mono,  17pt,
// Normal".
const QStringList kFontGroup{"AppData/Preferences/Fonts"};

// Font table, settings and the application font are shared by the whole process, so both ends of a
// test clear the store and reset the table.
class AppFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept before anything is reset, because setting FONT_APP also changes the application
        // font.
        m_font = QApplication::font();
        ClearAppSettings();
        ResetAppearance();
    }
    void TearDown() override
    {
        ClearAppSettings();
        ResetAppearance();
        // Restored last, so that the original font holds whatever the reset before it has set.
        QApplication::setFont(m_font);
    }
    QFont m_font;
};

TEST_F(AppFonts, ParseFontIdTakesNumbersKeysAndTheFirstLabel)
{
    // Keys and labels match in any case, and numbers may be hexadecimal: 0xA is 10, the last id.
    // 11 is past the end, and "Bold" is a style rather than a font, so both give -1.
    const struct {
        const char* text;
        int id;
    } cases[] = {
        {"Text", 0}, {"Value", 1}, {"value", 1}, {"FONT_TABLE_HEADER", 10}, {"font_src_code", 9},
        {"Line Numbers", 8}, {"Execution Counters", 4}, {"10", 10}, {"0xA", 10}, {"11", -1}, {"Bold", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseFontId(QString::fromLatin1(c.text)), c.id) << c.text;
}

TEST_F(AppFonts, FontTexts)
{
    // A text needs exactly three parts: family, size and style. Sizes from 1 to 59 pass, while 0
    // and 60 fail. Medium becomes DemiBold, Black becomes Bold, and Oblique counts as italic. In
    // rows marked invalid the last three columns are not read.
    const struct {
        const char* text;
        bool valid;
        int size;
        QFont::Weight weight;
        bool italic;
    } cases[] = {
        {"Arial,  9pt,  Bold", true, 9, QFont::Bold, false},
        {"\"DejaVu Sans\", 12pt, Bold Italic", true, 12, QFont::Bold, true},
        {"Mono, 1pt, Light Oblique", true, 1, QFont::Light, true},
        {"Mono, 59pt, Medium", true, 59, QFont::DemiBold, false},
        {"Mono, 10pt, Black", true, 10, QFont::Bold, false},
        {"Mono, 10pt, Normal", true, 10, QFont::Normal, false},
        {"Mono, 0pt, Normal", false, 0, QFont::Normal, false},
        {"Mono, 60pt, Normal", false, 60, QFont::Normal, false},
        {"Mono, -3pt, Normal", false, 0, QFont::Normal, false},
        {"Mono, 10pt", false, 0, QFont::Normal, false},
        {"Mono, 10pt, Bold, x", false, 0, QFont::Normal, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what a bad text must give, so a parser that left the flag
        // untouched would fail on the invalid rows.
        bool valid = true;
        const QFont font = ParseFontText(QString::fromLatin1(c.text), &valid);
        EXPECT_EQ(valid, c.valid) << c.text;
        if (!c.valid)
            continue;
        EXPECT_EQ(font.pointSize(), c.size) << c.text;
        EXPECT_EQ(font.weight(), c.weight) << c.text;
        EXPECT_EQ(font.italic(), c.italic) << c.text;
    }
    // The flag is optional, and the quotes round a family are not part of its name.
    EXPECT_EQ(ParseFontText("\"DejaVu Sans\", 12pt, Bold", nullptr).family(), "DejaVu Sans");

    // Written back as family, ",  ", size, "pt,  ", style word.
    QFont bold("DejaVu Sans", 11, QFont::Bold, true);
    SetApplicationFont(FONT_CONSOLE, bold, false);
    EXPECT_EQ(FontToText(FONT_CONSOLE), "DejaVu Sans,  11pt,  Bold Italic");
    SetApplicationFont(FONT_CONSOLE, QFont("DejaVu Sans", 7), false);
    EXPECT_EQ(FontToText(FONT_CONSOLE), "DejaVu Sans,  7pt,  Normal");
    // Starts false here because this text must be accepted; the round trip has to set it.
    bool valid = false;
    const QFont back = ParseFontText(FontToText(FONT_CONSOLE), &valid);
    EXPECT_TRUE(valid);
    EXPECT_FALSE(FontsDiffer(back, GetApplicationFont(FONT_CONSOLE)));
}

TEST_F(AppFonts, DefaultsFollowTheFontsTheyFallBackTo)
{
    // QFontInfo describes the font the system really picked, not just the one requested.
    EXPECT_TRUE(QFontInfo(GetApplicationFont(FONT_APP_MONO)).fixedPitch());
    const QFont mono("DejaVu Sans Mono", 15);
    SetApplicationFont(FONT_APP_MONO, mono, true);
    for (int id : {FONT_ASM_CODE, FONT_SRC_CODE, FONT_ITEM_VALUE, FONT_EXEC_CNT_ASM, FONT_EXEC_CNT_SRC, FONT_LINE_NUMBERS})
        EXPECT_EQ(GetApplicationFont(id).pointSize(), 15) << id;
    // The console font does not follow the monospace font, unlike the six above.
    EXPECT_NE(GetApplicationFont(FONT_CONSOLE).pointSize(), 15);
    // A font of its own stops the carry-over.
    SetApplicationFont(FONT_SRC_CODE, QFont("DejaVu Sans Mono", 13), true);
    SetApplicationFont(FONT_APP_MONO, QFont("DejaVu Sans Mono", 16), true);
    EXPECT_EQ(GetApplicationFont(FONT_SRC_CODE).pointSize(), 13);
    // The line numbers follow the source code font: they stay at 13 with it, while the assembly
    // font moves on to 16.
    EXPECT_EQ(GetApplicationFont(FONT_LINE_NUMBERS).pointSize(), 13);
    EXPECT_EQ(GetApplicationFont(FONT_ASM_CODE).pointSize(), 16);
    // Font 0 carries over to the text fonts and becomes the application's.
    SetApplicationFont(FONT_APP, QFont("DejaVu Serif", 14), true);
    EXPECT_EQ(GetApplicationFont(FONT_TABLE_HEADER).family(), "DejaVu Serif");
    EXPECT_EQ(QApplication::font().family(), "DejaVu Serif");
    // Ids end at 10, and one beyond gives a default-constructed font.
    EXPECT_EQ(GetDefaultFont(11), QFont());
}

TEST_F(AppFonts, OnlyPersistedUserFontsAreSaved)
{
    // Equal to its default: no user font, no key.
    SetApplicationFont(FONT_APP, GetDefaultFont(FONT_APP), true);
    EXPECT_FALSE(HasUserFont(FONT_APP));
    SetApplicationFont(FONT_CONSOLE, QFont("DejaVu Sans Mono", 17), true);
    SetApplicationFont(FONT_ITEM_NAME, QFont("DejaVu Sans", 17), false); // not persisted
    // FONT_ITEM_VALUE has no user font, so saving must delete this key and not merely skip it.
    SetAppSetting(kFontGroup, "FONT_ITEM_VALUE", "left over, 9pt, Bold");
    SaveAppearance();
    // The list is compared whole, so any further key fails the test. The keys come back with a
    // leading slash.
    EXPECT_EQ(GetAppSettingKeys(kFontGroup), QStringList{"/FONT_CONSOLE"});
    EXPECT_EQ(GetAppSetting(kFontGroup, "FONT_CONSOLE").toString(), "DejaVu Sans Mono,  17pt,  Normal");

    // 80 is over the limit of 59 points, so loading leaves this font without a user font.
    SetAppSetting(kFontGroup, "FONT_SRC_CODE", "DejaVu Sans Mono, 80pt, Normal"); // invalid: skipped
    // Only the table is reset. The store keeps its keys, which the load below needs.
    ResetAppearance();
    EXPECT_FALSE(HasUserFont(FONT_CONSOLE));
    LoadAppearance();
    EXPECT_EQ(GetApplicationFont(FONT_CONSOLE).pointSize(), 17);
    EXPECT_FALSE(HasUserFont(FONT_SRC_CODE));
    // Reset drops the user font.
    ResetApplicationFont(FONT_CONSOLE);
    EXPECT_FALSE(HasUserFont(FONT_CONSOLE));
}

TEST_F(AppFonts, MetricsFollowTheFontInEffect)
{
    // An id outside the table measures 0 instead of reading past its end.
    EXPECT_EQ(GetLineHeight(11), 0);
    EXPECT_EQ(GetTextWidth(11, "abc"), 0);
    EXPECT_EQ(GetTextWidth(-1, "abc"), 0);
    // Measured before the fonts change, so that old metrics are there for the setter to drop.
    const int small = GetLineHeight(FONT_CONSOLE);
    EXPECT_GT(small, 0);
    const int charWidth = GetCharWidth();
    EXPECT_GT(charWidth, 0);
    SetApplicationFont(FONT_CONSOLE, QFont("DejaVu Sans", 30), false);
    SetApplicationFont(FONT_ITEM_NAME, QFont("DejaVu Sans", 30), false);
    // The setter drops the cached metrics.
    EXPECT_GT(GetLineHeight(FONT_CONSOLE), small);
    // FONT_APP was not touched, so the same text must come out wider at 30 points.
    EXPECT_GT(GetTextWidth(FONT_CONSOLE, "WWW"), GetTextWidth(FONT_APP, "WWW"));
    EXPECT_GT(GetCharWidth(), charWidth);

    EXPECT_GE(MeasureFontGlyphBox(QFont("DejaVu Sans Mono", 10)), 1);
    EXPECT_GT(MeasureFontGlyphBox(QFont("DejaVu Sans Mono", 40, QFont::Bold)),
        MeasureFontGlyphBox(QFont("DejaVu Sans Mono", 10)));
}

TEST_F(AppFonts, MonospaceFonts)
{
    const QFont courier("Courier New", 9);
    // A font already known as monospaced comes back unchanged; the lower-case family below shows
    // that case does not matter.
    EXPECT_EQ(GetMonospaceFont(courier), courier);
    const QFont dejavu("dejavu sans mono", 9);
    EXPECT_EQ(GetMonospaceFont(dejavu), dejavu);
    // A proportional font is replaced by a monospaced one that keeps the point size. The weight is
    // not checked.
    const QFont mono = GetMonospaceFont(QFont("DejaVu Sans", 11, QFont::Bold));
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
    EXPECT_EQ(mono.pointSize(), 11);
}

} // namespace
