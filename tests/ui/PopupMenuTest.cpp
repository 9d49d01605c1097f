// Context menus with the standard icons, titled separators and the pop-up
// that docks into its anchor's corner.
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CDockablePopup.h"
#include "ui/CMenuSeparator.h"
#include "ui/CPopupMenu.h"
#include "ui/WidgetHelpers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QtTest/qtestmouse.h>
#include <QWidgetAction>

namespace {

TEST(PopupMenu, StandardIconsGoToTheFirstCopyAndPaste)
{
    CPopupMenu menu(static_cast<QWidget*>(nullptr));
    QAction other("Select All");
    QAction lower("copy address");
    QAction copy("&Copy Value");
    QAction copy2("Copy Row");
    QAction paste("Pa&ste");
    menu.AddActions({&other, &lower, &copy, &copy2, &paste});
    EXPECT_TRUE(lower.icon().isNull()); // case matters
    EXPECT_FALSE(copy.icon().isNull()); // the mnemonic does not
    EXPECT_TRUE(copy2.icon().isNull()); // the first one only
    EXPECT_FALSE(paste.icon().isNull());
    EXPECT_EQ(copy.icon().cacheKey(), GetIcon("document-copy.png").cacheKey());
    EXPECT_EQ(paste.icon().cacheKey(), GetIcon("clipboard-paste-document-text.png").cacheKey());

    EXPECT_EQ(CPopupMenu::FindActionByTextPrefix(&menu, "Copy"), &copy);
    EXPECT_EQ(CPopupMenu::FindActionByTextPrefix(&menu, "Cut"), nullptr);
    EXPECT_EQ(CPopupMenu::FindActionByTextPrefix(nullptr, "Copy"), nullptr);
    CPopupMenu::SetStandardIcons(nullptr);

    // Built at a screen point with nothing under it: no parent.
    CPopupMenu loose(QPoint(-5000, -5000));
    EXPECT_EQ(loose.parentWidget(), nullptr);
}

TEST(PopupMenu, TitledSeparatorIsALineHighAndCarriesItsCaption)
{
    QMenu menu;
    menu.addAction("Before");
    AddMenuSeparator(&menu, "Display Format");
    menu.addAction("After");
    auto* action = qobject_cast<QWidgetAction*>(menu.actions()[1]);
    ASSERT_NE(action, nullptr);
    auto* separator = qobject_cast<CMenuSeparator*>(action->defaultWidget());
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->height(), GetLineHeight(FONT_APP) + 4);
    EXPECT_EQ(separator->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    separator->resize(200, separator->height());
    QImage image(separator->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    separator->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The bar leaves the outer pixel free; the caption starts 11 pixels in.
    EXPECT_EQ(image.pixelColor(0, image.height() / 2).alpha(), 0);
    const QRgb bar = separator->palette().color(QPalette::Mid).rgb();
    EXPECT_EQ(image.pixel(5, image.height() / 2), bar);
    // Caption ink is lighter than the bar.
    bool captionBefore11 = false;
    bool caption = false;
    for (int x = 0; x < 60; ++x) {
        for (int y = 2; y < image.height() - 2; ++y) {
            if (qGray(image.pixel(x, y)) > qGray(bar) + 20 && qAlpha(image.pixel(x, y)) == 255) {
                caption = true;
                captionBefore11 |= x < 11;
            }
        }
    }
    EXPECT_TRUE(caption);
    EXPECT_FALSE(captionBefore11);
}

TEST(PopupMenu, DockablePopupSnapsIntoTheAnchorCorner)
{
    QWidget anchor;
    anchor.resize(400, 300);
    anchor.move(100, 100);
    anchor.show();
    CDockablePopup popup(&anchor);
    popup.resize(100, 30);
    const int right = anchor.rect().right();
    // Right edge 10 pixels from the anchor's right edge, top 10 below its top.
    popup.MoveTo(anchor.mapToGlobal(QPoint(right - 10 - 100, 10)));
    EXPECT_EQ(popup.pos(), QPoint(right - 100 - 4, 2));
    EXPECT_EQ(popup.geometry().right(), right - 5);
    // 20 pixels away on either axis: placed where dropped.
    popup.MoveTo(anchor.mapToGlobal(QPoint(right - 20 - 100, 5)));
    EXPECT_EQ(popup.pos(), QPoint(right - 120, 5));
    popup.MoveTo(anchor.mapToGlobal(QPoint(right - 100, 20)));
    EXPECT_EQ(popup.pos(), QPoint(right - 100, 20));

    // Dragging with the left button moves it by the pointer's way.
    popup.move(50, 50);
    popup.show();
    QTest::mousePress(&popup, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), popup.mapToGlobal(QPointF(25, 15)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&popup, &move);
    EXPECT_EQ(popup.pos(), QPoint(70, 60));

    // Without parent and anchor presses and drags do nothing.
    CDockablePopup loose;
    loose.move(10, 10);
    EXPECT_EQ(loose.GetAnchorWidget(), nullptr);
    QTest::mousePress(&loose, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QMouseEvent looseMove(QEvent::MouseMove, QPointF(25, 15), QPointF(25, 15), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(&loose, &looseMove);
    EXPECT_EQ(loose.pos(), QPoint(10, 10));
    loose.MoveTo(QPoint(300, 300));
    EXPECT_EQ(loose.pos(), QPoint(10, 10));
}

} // namespace
