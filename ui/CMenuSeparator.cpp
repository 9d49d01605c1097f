/*
 * Draws a captioned bar whose height is fixed at construction from the application font, while
 * title and palette are read again at each paint.
 */
#include "ui/CMenuSeparator.h"

#include "foundation/ColorFontTables.h"
#include "ui/AppFonts.h"

#include <QBoxLayout>
#include <QPainter>
#include <QWidgetAction>

CMenuSeparator::CMenuSeparator(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setLayout(new QBoxLayout(QBoxLayout::LeftToRight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(GetLineHeight(FONT_APP) + 4);
}

QWidgetAction* CMenuSeparator::CreateWidgetAction(QObject* parent)
{
    auto* action = new QWidgetAction(parent);
    // The action takes ownership of this widget, so the separator is destroyed with it.
    action->setDefaultWidget(this);
    return action;
}

void CMenuSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setBrush(palette().brush(QPalette::Mid));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRoundedRect(r, 4, 4, Qt::AbsoluteSize);
    painter.setPen(palette().color(QPalette::Light));
    // Starts 10 pixels inside the bar: in a 100-pixel widget r runs from 1 to 98, giving x 11 and
    // width 88.
    painter.drawText(QRect(r.left() + 10, r.top(), r.right() - (r.left() + 10) + 1, r.height()),
        Qt::AlignLeft | Qt::AlignVCenter, title);
}
