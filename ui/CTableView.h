#pragma once
// The table of the device selection dialog: an I-beam over the cells that
// can be edited, and the editor of the first row's value kept open while
// the table has the focus.
#include <QTableView>

class CTableView : public QTableView {
    Q_OBJECT
public:
    explicit CTableView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};
