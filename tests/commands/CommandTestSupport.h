#pragma once
// A window that builds catalogue actions the way every window does (object
// names of rows, linked through LinkWidgetActions, each trigger running the
// console receivers around a handler), and a capture of console lines.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/ConsoleInterpreter.h"
#include "foundation/ConsoleHooks.h"
#include "tests/support/FoundationOverrides.h"

#include <QAction>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure output for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (const QString& text : list) {
        PrintTo(text, os);
        *os << ", ";
    }
    *os << '}';
}

namespace command_test {

// Lines printed to the console while a capture exists.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        Lines().clear();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { Lines().append(text); });
    }
    ~ConsoleCapture() { SetConsoleLineReceiver(nullptr); }
    QStringList lines() const { return Lines(); }
    void clear() { Lines().clear(); }

private:
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
};

class CommandWindow {
public:
    CommandWindow() : m_widget(std::make_unique<QWidget>()) {}

    // An action named after the row, linked and wired to the handler; the
    // handler defaults to doing nothing.
    QAction* add(int id, std::function<void()> handler = {})
    {
        auto* action = new QAction(m_widget.get());
        action->setObjectName(GetCommandDefinition(id).actionName);
        m_handlers.insert(id, handler);
        ConnectCommandHandler(action, m_widget.get(), [this, id] {
            if (const auto h = m_handlers.value(id))
                h();
        });
        return action;
    }
    QAction* addNamed(const QString& objectName)
    {
        auto* action = new QAction(m_widget.get());
        action->setObjectName(objectName);
        return action;
    }
    void link() { LinkWidgetActions(m_widget.get()); }
    void setHandler(int id, std::function<void()> handler) { m_handlers.insert(id, std::move(handler)); }
    QWidget* widget() const { return m_widget.get(); }

private:
    std::unique_ptr<QWidget> m_widget;
    QHash<int, std::function<void()>> m_handlers;
};

} // namespace command_test
