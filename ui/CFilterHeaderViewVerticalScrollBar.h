#pragma once
// The vertical scroll bar the filter bar gives its tree view: it asks for
// no width, so the view reserves no room for it while the filter bar shows
// it beside header, filter row and view.
#include <QScrollBar>

class CFilterHeaderViewVerticalScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    QSize sizeHint() const override { return {0, QScrollBar::sizeHint().height()}; }
};
