#pragma once
// The colours, line heights and the expand box the item views paint with:
// application colours from their defaults (palette placeholders resolved
// from the widget palette), the selection colours and the change-level
// colours.
#include <QColor>
#include <QRect>

class QPainter;

namespace itemview {

QColor ApplicationColor(int id);
QColor BaseColor();
// The selection colours: the application colour when active, else the
// palette's inactive highlight colours.
QColor HighlightColor(bool active);
QColor HighlightedTextColor(bool active);
// Level 1-3: the text or fill colour of the change level; any other level:
// the enabled text colour (text) or transparent (fill).
QColor ChangeLevelColor(int level, bool text);
// The larger of the font's height and line spacing; 0 for an id above 10.
int LineHeight(int fontId);
// White box with a grey border, a minus bar, and a plus bar when collapsed.
void PaintBoxFrame(const QRect& box, QPainter* painter, bool expanded);

} // namespace itemview
