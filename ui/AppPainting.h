#pragma once
// Painting helpers shared by the windows: progress gradients, tree expand
// boxes, grouped counts, selection rectangles and view transforms.
#include "foundation/Types.h"

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTransform>

class QPainter;

// A bar from pixel start over width: the fraction of the rest in the
// progress colour, fading from the remaining colour into the background.
// An invalid colour stands for COLOR_PROGRESS_BAR_PROGRESS,
// COLOR_PROGRESS_BAR_REMAINING and the palette's base colour.
QBrush CreateBaseGradientBrush(int start, int width, double fraction, QColor progress = QColor(),
    QColor remaining = QColor(), QColor background = QColor());
// The expand (plus) or collapse (minus) box of a tree row.
void PaintBoxFrame(const QRect& box, QPainter* painter, bool expanded);
// The count's digit groups from the most significant: "1", "234", "567";
// all but the first zero-padded to three digits.
QStringList LabelTextGroups(U64 value);
// The count right-aligned into the rectangle in groups of three digits half
// a digit width apart; the painter's font made bold as asked, then restored.
void PaintLabelText(U64 value, QPainter* painter, const QRect& rect, int digitWidth, bool bold);
// A translucent grey rectangle, framed in the selection colour when asked;
// nothing for an empty rectangle.
void PaintSelectionRect(QPainter* painter, const QRect& rect, bool framed);
// The inverse of the matrix's scale-and-translate part; identity for a
// scale of (nearly) zero.
QTransform MakeTransform(const QTransform& m);
