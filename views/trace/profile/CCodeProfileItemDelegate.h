#pragma once
// Draws the code profile tree's cells. Cells in the marker text colour
// rgb(0, 0, 1) (the source-line rows' names) are drawn in two tones: the
// leading word, when a blank follows it within the first ten characters,
// dimmed, and the rest in the normal colour.
#include "ui/CItemDelegate.h"

class QAbstractItemView;

class CCodeProfileItemDelegate : public CItemDelegate {
    Q_OBJECT
public:
    explicit CCodeProfileItemDelegate(QAbstractItemView* view);

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;
    virtual void DrawSplitText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                               const QString& text) const;

private:
    QAbstractItemView* m_view = nullptr;
};
