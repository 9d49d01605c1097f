#pragma once
// A menu separator with a title: a rounded bar with a bold caption, shown
// in a menu through a widget action.
#include <QString>
#include <QWidget>

class QWidgetAction;

class CMenuSeparator : public QWidget {
    Q_OBJECT
public:
    explicit CMenuSeparator(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // A new action owned by parent whose default widget is this separator.
    QWidgetAction* CreateWidgetAction(QObject* parent);

    QString title;

protected:
    void paintEvent(QPaintEvent* event) override;
};
