#include "foundation/ConsoleHooks.h"

#include "foundation/FoundationServices.h"

#include <QGuiApplication>
#include <QPalette>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

std::mutex& ConsoleMutex()
{
    static std::mutex m;
    return m;
}

QColor g_textColour(Qt::black);           // under ConsoleMutex
std::atomic<bool> g_consoleExists{false};

bool OnGuiThread()
{
    return qGuiApp && QThread::currentThread() == qGuiApp->thread();
}

} // namespace

void ConsolePrint(const QString& text, const QColor& colour, int flag)
{
    if (text.isEmpty())
        return;
    // The receiver has its own lock, and may be reached from inside the
    // message sink.
    Foundation().ConsoleLine(text, colour, flag);
}

void ConsolePrintText(const QString& text, const QColor& colour, int flag)
{
    if (text.isEmpty())
        return;
    QColor c = colour;
    if (!c.isValid() || c.alpha() == 0) {
        // The palette may only be read on the GUI thread; other threads use
        // the copy taken there last.
        if (OnGuiThread()) {
            const QColor fresh = QGuiApplication::palette().color(QPalette::Text);
            std::lock_guard<std::mutex> lock(ConsoleMutex());
            g_textColour = fresh;
        }
        std::lock_guard<std::mutex> lock(ConsoleMutex());
        c = g_textColour;
    }
    ConsolePrint(text, c, flag);
}

void SetConsoleWindowExists()
{
    if (OnGuiThread()) {
        const QColor fresh = QGuiApplication::palette().color(QPalette::Text);
        std::lock_guard<std::mutex> lock(ConsoleMutex());
        g_textColour = fresh;
    }
    g_consoleExists.store(true, std::memory_order_release);
}

bool ConsoleWindowExists()
{
    return g_consoleExists.load(std::memory_order_acquire);
}
