#pragma once
// The item delegate of the call stack window: frames are painted as every
// table paints its cells; the last row, which says why the stack ends, is
// one line of text across the whole width of the view.
#include "ui/CItemDelegate.h"

class CCallStackItemDelegate : public CItemDelegate {
    Q_OBJECT
public:
    explicit CCallStackItemDelegate(QObject* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
