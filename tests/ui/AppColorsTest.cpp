// The application colours: ids, defaults from the palette, persistence and
// the derived colours.
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"
#include "ui/AppIcons.h"
#include "ui/Appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

namespace {

// The settings group the tests look in directly. Each colour has one key here, named like its
// identifier, with a text such as "#112233" as the value.
const QStringList kColorGroup{"AppData/Preferences/Colors"};

// Windows built before the appearance is loaded (dialogs, tests, the first
// paint) read the palette's colours, not the markers that stand for them.
TEST(AppColorsFirstUse, PaletteColoursAreResolvedBeforeAnyReset)
{
    // This is a plain TEST on purpose of order: the fixture below calls ResetAppearance in SetUp,
    // and then a first read without any reset could no longer be observed.
    EXPECT_EQ(GetApplicationColor(COLOR_SELECTION_HIGHLIGHT), QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(GetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT),
        QApplication::palette().color(QPalette::HighlightedText));
}

// Settings, palette and colour table belong to the whole process, so each test starts from an
// empty store and default colours and leaves the same behind. The palette is kept as well, because
// setting a selection colour writes to it.
class AppColors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        m_palette = QApplication::palette();
        ResetAppearance();
    }
    void TearDown() override
    {
        // The palette goes back before ResetAppearance, so that the defaults taken from it are
        // worked out from the original colours and not from those a test has set.
        QApplication::setPalette(m_palette);
        ClearAppSettings();
        ResetAppearance();
    }
    QPalette m_palette;
};

TEST_F(AppColors, ParseColorIdTakesNumbersKeysAndLabels)
{
    // The number forms all mean 22: 0x16 is 16 + 6 and 026 is 2 * 8 + 6. Ids end at 40, so 41
    // gives -1 like an unknown name. "Background" is 0 although "selection background" also
    // contains the word, so a label has to match as a whole.
    const struct {
        const char* text;
        int id;
    } cases[] = {
        {"22", 22},
        {"0x16", 22},
        {"026", 22}, // octal
        {"COLOR_SELECTION_HIGHLIGHT", 22},
        {"color_selection_highlight", 22},
        {"selection background", 22},
        {"0", 0},
        {"40", 40},
        {"41", -1},
        {"-1", -1},
        {"Background", 0},
        {"no such colour", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseColorId(QString::fromLatin1(c.text)), c.id) << c.text;
}

TEST_F(AppColors, ShiftColorLightnessTowardsTheMiddle)
{
    // The amount is taken off a light colour and added to a dark one, in each channel alike: 255 -
    // 20 = 235 and 0 + 20 = 20.
    EXPECT_EQ(ShiftColorLightness(Qt::white, 20), QColor(235, 235, 235));
    EXPECT_EQ(ShiftColorLightness(Qt::black, 20), QColor(20, 20, 20));
    // Capped at both ends, always opaque.
    EXPECT_EQ(ShiftColorLightness(QColor(200, 10, 10, 100), 300), QColor(255, 255, 255));
    // The largest and smallest channels give a lightness of (250 + 200) / 2 = 225, so the shift
    // goes down: 250 - 220 = 30 twice, and 200 - 220 stops at 0.
    EXPECT_EQ(ShiftColorLightness(QColor(250, 250, 200), 220), QColor(30, 30, 0));
}

// The layers below the window framework hold colours without QColor; their
// lightness, which decides the way of a shift, is QColor's for every pair of
// largest and smallest channel, and no colour, Qt's transparent colour and
// opaque colours cross to QColor and back unchanged.
TEST_F(AppColors, FoundationColoursAreQColors)
{
    // The loops cover 256 * 257 / 2 = 32896 pairs. Mismatches are counted and checked once, so
    // that a wrong formula gives one failure and not thousands.
    int differing = 0;
    for (int high = 0; high < 256; ++high) {
        for (int low = 0; low <= high; ++low) {
            const int mid = (low + high) / 2;
            const QColor reference(low, high, mid);
            const RgbaColor colour(low, high, mid);
            if (colour.Lightness() != reference.lightness() || ToRgbaColor(reference) != colour
                || ToQColor(colour) != reference)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(ToQColor(RgbaColor()).isValid());
    EXPECT_FALSE(ToRgbaColor(QColor()).IsValid());
    EXPECT_EQ(ToQColor(RgbaColor::Transparent()), QColor(Qt::transparent));
    EXPECT_EQ(ToRgbaColor(QColor(Qt::transparent)), RgbaColor::Transparent());
    // Alpha sits in the top byte, followed by red, green and blue.
    EXPECT_EQ(ToRgbaColor(QColor(1, 2, 3, 4)).Argb(), 0x04010203u);
}

TEST_F(AppColors, SpecialDefaultsComeFromThePaletteAndUnchangedColoursAreNotSaved)
{
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(GetApplicationColor(COLOR_SELECTION_HIGHLIGHT), palette.color(QPalette::Highlight));
    EXPECT_EQ(GetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT), palette.color(QPalette::HighlightedText));
    // With a white base, for example, the grid lines would be 255 - 40 = 215 in each channel.
    EXPECT_EQ(GetApplicationColor(COLOR_TABLE_GRID_LINES), ShiftColorLightness(palette.color(QPalette::Base), 40));
    EXPECT_EQ(GetApplicationColor(COLOR_LOGGING_INFO), palette.color(QPalette::Text));
    EXPECT_EQ(GetApplicationColor(COLOR_CHANGE_LEVEL_1_BG), palette.color(QPalette::Base));
    EXPECT_EQ(GetApplicationColor(COLOR_PC_ACTIVE), QColor(0x77, 0xFF, 0x6D));
    // The default table keeps the resolved value.
    EXPECT_EQ(GetDefaultApplicationColor(COLOR_TABLE_GRID_LINES), GetApplicationColor(COLOR_TABLE_GRID_LINES));

    // This writes to the store only, and the table still holds the default. SaveAppearance
    // therefore has to remove a key left from before, not just refrain from writing one.
    SetAppSetting(kColorGroup, "COLOR_PC_ACTIVE", "#123456");
    SaveAppearance();
    EXPECT_TRUE(GetAppSettingKeys(kColorGroup).isEmpty());
}

TEST_F(AppColors, UserColoursRoundTripThroughTheStore)
{
    SetApplicationColor(COLOR_PC_ACTIVE, QColor(0x11, 0x22, 0x33, 0x44), true);
    // In effect only: saved as the colour to persist stays the default.
    SetApplicationColor(COLOR_SYNTAX_KEYWORD, QColor(0xAA, 0xBB, 0xCC), false);
    // The alpha of 0x44 given above is dropped, so the colour compares equal to one built without
    // alpha.
    EXPECT_EQ(GetApplicationColor(COLOR_PC_ACTIVE), QColor(0x11, 0x22, 0x33)); // opaque
    SaveAppearance();
    EXPECT_EQ(GetAppSetting(kColorGroup, "COLOR_PC_ACTIVE").toString(), "#112233");
    // The key is written even though its value is the default: the colour set with false is in
    // effect, but it does not reach the store.
    EXPECT_EQ(GetAppSetting(kColorGroup, "COLOR_SYNTAX_KEYWORD").toString(), "#0000fa");
    EXPECT_EQ(GetAppSettingKeys(kColorGroup).size(), 2);

    SetAppSetting(kColorGroup, "COLOR_SYNTAX_STRING", "not a colour");
    // The reset returns the table to its defaults and leaves the store alone; otherwise the load
    // below would have nothing to bring back.
    ResetAppearance();
    EXPECT_EQ(GetApplicationColor(COLOR_PC_ACTIVE), QColor(0x77, 0xFF, 0x6D));
    LoadAppearance();
    EXPECT_EQ(GetApplicationColor(COLOR_PC_ACTIVE), QColor(0x11, 0x22, 0x33));
    // A text that is no colour is passed over on loading, and the default stays.
    EXPECT_EQ(GetApplicationColor(COLOR_SYNTAX_STRING), QColor(Qt::black));
    EXPECT_EQ(GetApplicationColor(COLOR_SYNTAX_COMMENT), QColor(0x00, 0x80, 0x00));

    // Reset restores the default in effect and to persist.
    ResetApplicationColor(COLOR_PC_ACTIVE);
    EXPECT_EQ(GetSavedApplicationColor(COLOR_PC_ACTIVE), QColor(0x77, 0xFF, 0x6D));
    // Ids outside the table are ignored.
    SetApplicationColor(41, Qt::red, true);
    // Valid ids run from 0 to 40, so 41 and -1 lie just beyond either end. Nothing is compared
    // afterwards; the calls only have to return.
    SetApplicationColor(-1, Qt::red, true);
    ResetApplicationColor(41);
}

TEST_F(AppColors, SelectionColoursSetTheApplicationPalette)
{
    SetApplicationColor(COLOR_SELECTION_HIGHLIGHT, QColor(1, 2, 3), true);
    SetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT, QColor(4, 5, 6), true);
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Highlight), QColor(1, 2, 3));
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::HighlightedText), QColor(4, 5, 6));
    EXPECT_EQ(GetHighlightColor(true), QColor(1, 2, 3));
    EXPECT_EQ(GetHighlightedTextColor(true), QColor(4, 5, 6));
    // The inactive colour is compared with the palette's inactive group, since the test sets no
    // literal value for it.
    EXPECT_EQ(GetHighlightColor(false), QApplication::palette().color(QPalette::Inactive, QPalette::Highlight));
}

TEST_F(AppColors, DerivedColours)
{
    EXPECT_EQ(GetPcColor(true), GetApplicationColor(COLOR_PC_ACTIVE));
    EXPECT_EQ(GetPcColor(false), GetApplicationColor(COLOR_PC_INACTIVE));
    EXPECT_EQ(GetCallSiteColor(false), GetApplicationColor(COLOR_CALL_SITE_INACTIVE));
    for (int level = 1; level <= 3; ++level) {
        // The ids of the three levels must stay consecutive, in the foreground and background rows
        // alike: level 3 is read at the first id plus 2.
        EXPECT_EQ(GetChangeLevelColor(level, true), GetApplicationColor(COLOR_CHANGE_LEVEL_1_FG + level - 1));
        EXPECT_EQ(GetChangeLevelColor(level, false), GetApplicationColor(COLOR_CHANGE_LEVEL_1_BG + level - 1));
    }
    // Outside levels 1 to 3 there is no colour of its own: the background is transparent and the
    // text takes the normal text colour.
    EXPECT_EQ(GetChangeLevelColor(0, false), QColor(Qt::transparent));
    EXPECT_EQ(GetChangeLevelColor(4, true), GetTextColor(true));

    const QColor base = QApplication::palette().color(QPalette::Base);
    const QColor window = QApplication::palette().color(QPalette::Window);
    EXPECT_EQ(GetBaseWindowMixColor(),
        QColor((base.red() + window.red()) / 2, (base.green() + window.green()) / 2, (base.blue() + window.blue()) / 2));
    EXPECT_EQ(GetBaseShadeColor(0), ShiftColorLightness(base, 20));
    EXPECT_EQ(GetBaseShadeColor(1), ShiftColorLightness(base, 30));
    const QColor tinted = GetBaseShadeColor(7);
    // A hue of 0.14 of the circle is about 50 degrees, a yellow. The tolerance allows for the
    // rounding of eight-bit channels.
    EXPECT_NEAR(tinted.hsvHueF(), 0.14, 0.01);
    EXPECT_EQ(tinted.value(), ShiftColorLightness(base, 5).value());
    EXPECT_EQ(GetTextColor(false), ShiftColorLightness(QApplication::palette().color(QPalette::Text), 120));
}

TEST_F(AppColors, ChangingThePcColourRecoloursTheArrowOnNextUse)
{
    // Reading the arrow first puts it in the pixmap cache, so the second read shows whether the
    // colour change discarded the cached copy.
    const QColor before = GetPixmap("arrow-pc.png", 1).toImage().pixelColor(8, 8);
    SetApplicationColor(COLOR_PC_ACTIVE, QColor(255, 0, 0), true);
    const QColor after = GetPixmap("arrow-pc.png", 1).toImage().pixelColor(8, 8);
    EXPECT_NE(before.hsvHue(), after.hsvHue());
    EXPECT_EQ(after.hsvHue(), 0);
}

} // namespace

namespace {

TEST_F(AppColors, SideBarArrowsFollowTheirColours)
{
    // The 12-pixel arrows of the side bar are recoloured on a change too,
    // and on a reset back to the default.
    const int defaultHue = GetPixmap("arrow-pc-12.png", 0).toImage().pixelColor(6, 6).hsvHue();
    // Variant 0 of this arrow takes the inactive colour. Pure blue has hue 240, and the tolerance
    // of 2 covers channel rounding.
    SetApplicationColor(COLOR_PC_INACTIVE, QColor(0, 0, 255), true);
    EXPECT_NEAR(GetPixmap("arrow-pc-12.png", 0).toImage().pixelColor(6, 6).hsvHue(), 240, 2);
    SetApplicationColor(COLOR_CALL_SITE_ACTIVE, QColor(255, 0, 0), true);
    EXPECT_NEAR(GetPixmap("arrow-pc-yellow-12.png", 1).toImage().pixelColor(6, 6).hsvHue(), 0, 2);
    ResetApplicationColor(COLOR_PC_INACTIVE);
    // The same pixel recoloured with the same default must give exactly the same hue, so no
    // tolerance is needed.
    EXPECT_EQ(GetPixmap("arrow-pc-12.png", 0).toImage().pixelColor(6, 6).hsvHue(), defaultHue);
}

} // namespace
