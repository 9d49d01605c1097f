#pragma once
// A list view whose size hint follows its content: the height of at most
// ten rows.
#include <QListView>
#include <QSize>

class CListView : public QListView {
    Q_OBJECT
public:
    explicit CListView(QWidget* parent);

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel* model) override;

    int maxVisibleRows = 10;

public slots:
    void OnLayoutChanged();
    void UpdateSizeHint();

private:
    QSize sizeHintValue{0, 0};
};
