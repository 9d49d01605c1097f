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

RgbaColor g_textColour(0, 0, 0);           // under ConsoleMutex
std::atomic<bool> g_consoleExists{false};

// The palette may only be read on the user-interface thread, and only the
// window framework knows it (an invalid answer without it); other threads,
// and every thread without it, use the copy taken there last.
void TakePaletteTextColour()
{
    if (!IsUiThread())
        return;
    const RgbaColor fresh = Foundation().PaletteTextColor();
    if (!fresh.IsValid())
        return;
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    g_textColour = fresh;
}

} // namespace

void ConsolePrint(const QString& text, RgbaColor colour, int flag)
{
    if (text.isEmpty())
        return;
    // The receiver has its own lock, and may be reached from inside the
    // message sink.
    Foundation().ConsoleLine(text, colour, flag);
}

void ConsolePrintText(const QString& text, RgbaColor colour, int flag)
{
    if (text.isEmpty())
        return;
    RgbaColor c = colour;
    if (!c.IsValid() || c.Alpha() == 0) {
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
