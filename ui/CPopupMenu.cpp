/*
 * Builds a context menu from the caller's actions, gives the copy and paste entries icons found by
 * their text, and runs it at a screen point.
 */
#include "ui/CPopupMenu.h"

#include "ui/AppIcons.h"

#include <QApplication>

CPopupMenu::CPopupMenu(const QPoint& globalPos)
    : QMenu(QApplication::widgetAt(globalPos))
{
}

CPopupMenu::CPopupMenu(QWidget* parent)
    : QMenu(parent)
{
}

QAction* CPopupMenu::FindActionByTextPrefix(QWidget* widget, const QString& prefix)
{
    if (!widget)
        return nullptr;
    for (QAction* action : widget->actions()) {
        if (!action)
            continue;
        QString text = action->text();
        // "&Copy" has to match the prefix "Copy", so the mnemonic mark goes first.
        text.remove(QLatin1Char('&'));
        if (text.startsWith(prefix, Qt::CaseSensitive))
            return action;
    }
    return nullptr;
}

void CPopupMenu::SetStandardIcons(QWidget* menu)
{
    if (QAction* copy = FindActionByTextPrefix(menu, QStringLiteral("Copy")))
        copy->setIcon(GetIcon(QStringLiteral("document-copy.png")));
    if (QAction* paste = FindActionByTextPrefix(menu, QStringLiteral("Paste")))
        paste->setIcon(GetIcon(QStringLiteral("clipboard-paste-document-text.png")));
}

void CPopupMenu::AddActions(const QList<QAction*>& actions)
{
    for (QAction* action : actions)
        addAction(action);
    // The icon lookup walks the menu's own actions, so they must be added before it.
    SetStandardIcons(this);
}

void CPopupMenu::ExecMenu(const QPoint& globalPos)
{
    // Blocks until the menu closes.
    exec(globalPos);
}
