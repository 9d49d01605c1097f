/*
 * Gives dialogs a shared look through independent helpers that keep no state and read font and
 * colours at each call. StyleDialog and BackgroundFromPaletteRole both replace the widget's whole
 * style sheet, so on one widget the later call wins. Sizes should be settled before
 * CentreOnParent, which reads the widget's current width and height.
 */
#include "ui/DialogLook.h"

#include "foundation/ColorFontTables.h"
#include "ui/Appearance.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void StyleDialog(QWidget* dialog)
{
    if (!dialog)
        return;
    // Changing window flags hides a widget that is already visible, so this belongs before show().
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QFont font = GetApplicationFont(FONT_APP);
    dialog->setFont(font);
    for (QWidget* child : dialog->findChildren<QWidget*>())
        child->setFont(font);
    const QColor grid = QColor::fromRgba(ColorPreferenceDefaults[COLOR_TABLE_GRID_LINES].defaultArgb).darker(120);
    dialog->setStyleSheet(QStringLiteral("gridline-color:") + grid.name());
}

int AppFontLineHeight()
{
    const QFontMetrics metrics(GetApplicationFont(FONT_APP));
    return std::max(metrics.height(), metrics.lineSpacing());
}

int AppFontTextWidth(const QString& text)
{
    return QFontMetrics(GetApplicationFont(FONT_APP)).horizontalAdvance(text);
}

void CentreOnParent(QWidget* widget)
{
    if (!widget)
        return;
    QRect area;
    if (const QWidget* parent = widget->parentWidget())
        area = QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // move() takes screen coordinates only for a window. A parent at (100, 100) sized 800x600 has
    // its centre at (499, 399); a 200x100 widget then goes to (399, 349).
    if (area.isValid())
        widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
}

void BackgroundFromPaletteRole(QWidget* widget, QPalette::ColorRole role)
{
    if (!widget)
        return;
    widget->setStyleSheet(QStringLiteral("background:") + widget->palette().color(role).name());
}
