#pragma once
// The delegate of the filter row: dark grid lines, an editor that never
// grows past its cell, and no context menu in a cell editor.
#include "ui/CItemDelegate.h"

class CFilterHeaderItemDelegate : public CItemDelegate {
    Q_OBJECT
public:
    explicit CFilterHeaderItemDelegate(QObject* view);

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool ShowEditorContextMenu(QLineEdit* edit, const QPoint& pos) override;
};
