#include "foundation/ConsoleHooks.h"

#include "foundation/HookRegistry.h"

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

ConsoleLineReceiver g_receiver = nullptr; // under ConsoleMutex
QColor g_textColour(Qt::black);           // under ConsoleMutex
std::atomic<bool> g_consoleExists{false};

[[maybe_unused]] const bool kConsoleHooksRegistered = RegisterHook("SetConsoleLineReceiver", [] {
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    return g_receiver != nullptr;
});

bool OnGuiThread()
{
    return qGuiApp && QThread::currentThread() == qGuiApp->thread();
}

} // namespace

void SetConsoleLineReceiver(ConsoleLineReceiver receiver)
{
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    g_receiver = receiver;
}

void ConsolePrint(const QString& text, const QColor& colour, int flag)
{
    if (text.isEmpty())
        return;
    // Called outside the lock: the receiver has its own, and may be reached
    // from inside the message sink.
    ConsoleLineReceiver receiver;
    {
        std::lock_guard<std::mutex> lock(ConsoleMutex());
        receiver = g_receiver;
    }
    if (receiver)
        receiver(text, colour, flag);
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
