#pragma once
// The context menu of the debug windows: opened over the widget under a
// screen point, with the standard icons for its "Copy" and "Paste" entries.
#include <QList>
#include <QMenu>

class CPopupMenu : public QMenu {
public:
    // Parented to the widget under the global point, or to none.
    explicit CPopupMenu(const QPoint& globalPos);
    explicit CPopupMenu(QWidget* parent);

    // The first action whose text without "&" starts with the prefix (case
    // matters), or null.
    static QAction* FindActionByTextPrefix(QWidget* widget, const QString& prefix);
    // "Copy" and "Paste" get their icons (the first action of each only).
    static void SetStandardIcons(QWidget* menu);

    void AddActions(const QList<QAction*>& actions);
    void ExecMenu(const QPoint& globalPos);
};
