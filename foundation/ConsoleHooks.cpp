#include "foundation/ConsoleHooks.h"

#include "foundation/FoundationServices.h"
#include "foundation/UiThread.h"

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

// The palette may only be read on the user-interface thread, and only the
// window framework knows it (an invalid answer without it); other threads,
// and every thread without it, use the copy taken there last.
void TakePaletteTextColour()
{
    if (!IsUiThread())
        return;
    const QColor fresh = Foundation().PaletteTextColor();
    if (!fresh.isValid())
        return;
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    g_textColour = fresh;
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
        TakePaletteTextColour();
        std::lock_guard<std::mutex> lock(ConsoleMutex());
        c = g_textColour;
    }
    ConsolePrint(text, c, flag);
}

void SetConsoleWindowExists()
{
    TakePaletteTextColour();
    g_consoleExists.store(true, std::memory_order_release);
}

bool ConsoleWindowExists()
{
    return g_consoleExists.load(std::memory_order_acquire);
}
