#pragma once
// Placing a floating window by a reference point of the window it belongs
// to: the four corners (0 top-left, 1 top-right, 2 bottom-right, 3
// bottom-left) and the centre (4), remembered as the nearest of them and
// the offset from it as fractions of the owner's size.
#include <QPointF>
#include <QRect>

// A rectangle's point of the kind (right and bottom as QRect gives them;
// the centre the integer halves); (0, 0) for any other kind.
inline QPoint AnchorPointOf(const QRect& r, int kind)
{
    switch (kind) {
    case 0:
        return r.topLeft();
    case 1:
        return r.topRight();
    case 2:
        return r.bottomRight();
    case 3:
        return r.bottomLeft();
    case 4:
        return QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    default:
        return QPoint(0, 0);
    }
}

// The kind whose points of the two rectangles (same coordinates) are
// nearest by Manhattan length; ties go to the lower kind.
inline int NearestAnchorKind(const QRect& frame, const QRect& area)
{
    int best = 0;
    float bestDistance = 0;
    for (int kind = 0; kind < 5; ++kind) {
        const float distance = float((AnchorPointOf(frame, kind) - AnchorPointOf(area, kind)).manhattanLength());
        if (kind == 0 || distance < bestDistance) {
            best = kind;
            bestDistance = distance;
        }
    }
    return best;
}
