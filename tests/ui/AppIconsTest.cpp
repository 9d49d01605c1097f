// The icon set: every name the code asks for resolves, each has a 2x
// drawing, and the pixmap cache and recolouring work as the views need.
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/AppColors.h"
#include "ui/AppIcons.h"
#include "ui/Appearance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

namespace {

// Every icon name used in the code: ":/Resources/Icons/<name>" texts and the
// names handed to GetIcon, GetPixmap and the side bar's icon table.
QSet<QString> IconNamesInSources()
{
    // A set, because the same icon is named in many places and by more than one pattern.
    QSet<QString> names;
    const QRegularExpression resource(R"(:/Resources/(?:Icons|Logos)/([A-Za-z0-9_.@+-]+\.png))");
    // The literal may be bare or wrapped in QStringLiteral or QLatin1String. Slashes are excluded,
    // so only plain names match and full resource paths are left to the pattern above.
    const QRegularExpression call(R"(Get(?:Icon|Pixmap)\(\s*(?:QStringLiteral|QLatin1String)?\(?\s*"([^"/\\]+\.png)\")");
    // Catches quoted names in tables, but only those ending in a dash and a size, such as
    // "arrow-pc-12.png". A name put together at run time is found by none of the patterns.
    const QRegularExpression table(R"("([a-z0-9-]+-\d+\.png)\")");
    const QString root = qtest_support::sourceDir();
    // Only these folders are scanned, so a new source folder has to be added here. The tests are
    // left out, which keeps their made-up names such as "no-such-icon.png" from counting as used.
    for (const char* folder : {"app", "ui", "mainwindow", "commands", "views", "dialogs", "session", "scripting"}) {
        QDirIterator it(root + "/" + folder, {"*.cpp", "*.h", "*.qss", "*.ui"}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const auto& re : {resource, call, table}) {
                auto matches = re.globalMatch(text);
                while (matches.hasNext())
                    names.insert(matches.next().captured(1));
            }
        }
    }
    return names;
}

QStringList AllIconNames()
{
    QStringList names;
    for (const QString& folder : {QStringLiteral(":/Resources/Icons"), QStringLiteral(":/Resources/Logos")}) {
        for (const QString& name : QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name)) {
            // The double-size drawings are left out, because the tests derive their paths from the
            // plain name.
            if (!name.contains("@2x"))
                names.append(name);
        }
    }
    return names;
}

TEST(AppIcons, EveryIconNameUsedInTheCodeResolves)
{
    // A scan that finds nothing would let the loop over the names pass without checking anything,
    // so a few known names are required first.
    const QSet<QString> used = IconNamesInSources();
    // The scan finds the names of the choosers, popup menus and side bar.
    for (const char* name : {"paint-tube-13.png", "document-copy.png", "arrow-pc-12.png", "reset-11.png"})
        EXPECT_TRUE(used.contains(name)) << name;
    for (const QString& name : used)
        EXPECT_TRUE(HasResourceImage(name)) << name.toStdString();
}

TEST(AppIcons, TheWindowsNamesAreDrawnAtOneAndTwoTimes)
{
    // A sample of the names the windows, dialogs and main window ask for.
    const char* const names[] = {"breakpoint-11.png", "breakpoint-17.png", "breakpoint-clear-11.png",
        "breakpoint-disabled-17.png", "tracepoint-12.png", "tracepoint-disabled-12.png", "tracepoint-17.png",
        "tracepoint-disabled-16.png", "grey-dot-17.png", "arrow-pc-yellow-12.png", "arrow-pc-12.png", "play-12.png",
        "stop-12.png", "arrow-pc.png", "arrow-pc-yellow.png", "cursor-rect-sel.png", "question-48.png",
        "warning-48.png", "info-48.png", "broom.png", "wand.png", "funnel-small.png", "clock-frame.png",
        "clock-select.png", "magnifier-medium-left.png", "menu-indicator-small.png", "document.png",
        "folder-open-document-text.png", "drive-download.png", "pencil.png", "paint-can-medium.png",
        "titlebar-close-icon-red.png", "toggle-small-expand-all.png", "toggle-small-all.png",
        "clipboard-paste-document-text.png", "window-memory.png", "window-registers.png", "control-pause.png",
        "morvik-logo-small.png"};
    for (const char* name : names)
        EXPECT_TRUE(HasResourceImage(name)) << name;
    const QStringList all = AllIconNames();
    // A lower bound, so that an empty or shortened resource set cannot pass by giving the loop
    // below little to check.
    EXPECT_GE(all.size(), 140);
    for (const QString& name : all) {
        // The list holds names without their folder, so the icons are tried first and the logos
        // after them.
        QString path = ":/Resources/Icons/" + name;
        if (!QFile::exists(path))
            path = ":/Resources/Logos/" + name;
        const QImage one(path);
        QString twoPath = path;
        twoPath.replace(".png", "@2x.png");
        const QImage two(twoPath);
        // Both images must have loaded before the sizes are compared: two null images are 0 by 0
        // and would satisfy the doubling.
        ASSERT_FALSE(one.isNull()) << name.toStdString();
        ASSERT_FALSE(two.isNull()) << name.toStdString();
        EXPECT_EQ(two.size(), one.size() * 2) << name.toStdString();
        EXPECT_TRUE(one.hasAlphaChannel()) << name.toStdString();
    }
}

TEST(AppIcons, PixmapsAreCachedByNameAndVariant)
{
    EXPECT_TRUE(GetPixmap("", 1).isNull());
    EXPECT_TRUE(GetPixmap("no-such-icon.png", 1).isNull());
    // Asked again because the first failure is cached too, and the cached entry must still come
    // back as null.
    EXPECT_TRUE(GetPixmap("no-such-icon.png", 1).isNull()); // cached null
    EXPECT_TRUE(GetIcon("no-such-icon.png").isNull());
    const QPixmap logo = GetPixmap("morvik-logo-small.png", 1); // from the logos
    EXPECT_FALSE(logo.isNull());
    EXPECT_EQ(GetPixmap("breakpoint-11.png", 0).size(), QSize(11, 11));

    // The key: the name's hash rotated by 16 bits, exclusive-or the variant.
    EXPECT_EQ(PixmapCacheKey("", 0), (5381u << 16 | 5381u >> 16));
    // The empty name hashes to 5381, or 0x1505, which the rotation turns into 0x15050000. Variant
    // 1 changes only the lowest bit and gives 0x15050001, so the variants of one name have
    // separate entries.
    EXPECT_EQ(PixmapCacheKey("", 1), (5381u << 16 | 5381u >> 16) ^ 1u);

    // The two program counter arrows are recoloured in the active and
    // inactive PC colour.
    ResetAppearance();
    // This suite has no fixture, so the reset above is what removes colours set by earlier tests.
    // Variant 1 is the active arrow and variant 0 the inactive one.
    const QImage active = GetPixmap("arrow-pc.png", 1).toImage();
    const QImage inactive = GetPixmap("arrow-pc.png", 0).toImage();
    EXPECT_NE(active.pixelColor(8, 8), inactive.pixelColor(8, 8));
    // Hues within the rounding of eight-bit channels.
    EXPECT_NEAR(active.pixelColor(8, 8).hsvHue(), GetPcColor(true).hsvHue(), 2);
    EXPECT_NEAR(GetPixmap("arrow-pc-yellow-12.png", 1).toImage().pixelColor(6, 6).hsvHue(),
        GetCallSiteColor(true).hsvHue(), 2);

    const QIcon icon = GetIcon("document-copy.png");
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().size(), 2);
}

TEST(AppIcons, GeneratedPixmaps)
{
    const QImage rect = MakeRoundedRectPixmap(Qt::red).toImage();
    EXPECT_EQ(rect.size(), QSize(16, 16));
    // The corner lies outside the rounded shape and stays transparent, while the middle takes the
    // full colour.
    EXPECT_EQ(rect.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(rect.pixelColor(8, 8), QColor(Qt::red));
    const QImage triangle = MakeTrianglePixmap(Qt::blue).toImage();
    EXPECT_EQ(triangle.pixelColor(5, 8), QColor(Qt::blue));
    EXPECT_EQ(triangle.pixelColor(13, 3).alpha(), 0);

    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::green);
    FillImageBackground(image, Qt::white);
    // The image is changed in place and grows from 4 to 14 columns. The ten new ones are on the
    // left in the background colour, so the old first column is now at x = 10.
    EXPECT_EQ(image.size(), QSize(14, 3));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::green));

    const QCursor cursor = GetRectSelectionCursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(4, 11));

    // Hue and saturation of the colour, the pixel's own value and alpha.
    QPixmap grey(1, 1);
    grey.fill(QColor(100, 100, 100, 255));
    // Grey has no hue or saturation of its own, so both values in the result must come from the
    // blue.
    const QColor recoloured = RecolorPixmap(grey, QColor(0, 0, 255)).toImage().pixelColor(0, 0);
    EXPECT_EQ(recoloured.hsvHue(), 240);
    // The grey of value 100 comes back as 115, so the recoloured pixel is slightly brighter than
    // the source.
    EXPECT_EQ(recoloured.value(), 115);
    EXPECT_EQ(recoloured.hsvSaturation(), 255);
}

TEST(AppIcons, IconSheet)
{
    // Every icon at 1x and 2x, on a light and on a dark field, for looking.
    const QStringList names = AllIconNames();
    // The sheet is on the stack and is the parent of the cells, which in turn own their labels, so
    // all of them are deleted with it.
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    grid->setSpacing(2);
    const int columns = 8;
    for (int i = 0; i < names.size(); ++i) {
        QString path = ":/Resources/Icons/" + names[i];
        if (!QFile::exists(path))
            path = ":/Resources/Logos/" + names[i];
        QString twoPath = path;
        twoPath.replace(".png", "@2x.png");
        QPixmap one(path);
        QPixmap two(twoPath);
        two.setDevicePixelRatio(1.0); // its own pixels, side by side with the 1x drawing
        // Wide drawings such as logos are reduced to 48 and 96 pixels, which keeps the two at one
        // to two and the columns narrow.
        if (one.width() > 48) {
            one = one.scaledToWidth(48, Qt::SmoothTransformation);
            two = two.scaledToWidth(96, Qt::SmoothTransformation);
        }
        auto* cell = new QWidget(&sheet);
        auto* row = new QGridLayout(cell);
        row->setContentsMargins(2, 2, 2, 2);
        auto* light = new QLabel(cell);
        light->setPixmap(one);
        auto* big = new QLabel(cell);
        big->setPixmap(two);
        auto* dark = new QLabel(cell);
        dark->setPixmap(one);
        // The label's own style sheet wins over the light background given to the whole sheet
        // further down.
        dark->setStyleSheet("background: #303438");
        // Four pixels more than the drawing leave a dark rim of two on each side.
        dark->setFixedSize(one.size() + QSize(4, 4));
        dark->setAlignment(Qt::AlignCenter);
        // Drops the four characters of ".png".
        auto* caption = new QLabel(names[i].chopped(4), cell);
        QFont small = caption->font();
        small.setPointSize(6);
        caption->setFont(small);
        row->addWidget(light, 0, 0);
        row->addWidget(dark, 0, 1);
        row->addWidget(big, 0, 2);
        row->addWidget(caption, 1, 0, 1, 3);
        // Fills the rows from the left: with 8 columns, number 10 goes to row 1, column 2.
        grid->addWidget(cell, i / columns, i % columns);
    }
    sheet.setStyleSheet("QWidget { background: #f4f4f4; }");
    // The sheet is never shown here, so it is sized to its contents explicitly before the picture
    // is taken.
    sheet.adjustSize();
    EXPECT_FALSE(qtest_support::saveScreenshot(&sheet, "ui", "icon_sheet").isEmpty());
}

} // namespace
