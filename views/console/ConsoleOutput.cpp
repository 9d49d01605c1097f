#include "views/console/ConsoleOutput.h"

#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/UiThread.h"
#include "ui/AppColors.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// A slot belongs to the producer until `occupied` is set and to the drain
// until the drain clears it; the release/acquire pair on the mark hands the
// record over. Producers can meet on the same slot (the message log lets
// one caller through at a time, but others print directly from their own
// threads), so they claim and fill slots under one lock.
struct RingSlot {
    std::atomic<U8> occupied{0};
    ConsoleMessage message;
};

struct Ring {
    std::mutex producers;
    unsigned writeIndex = 0; // under `producers`
    std::atomic<U32> dropped{0};
    unsigned readIndex = 0;  // the drain's
    RingSlot cells[CONSOLE_RING_SIZE];
};

Ring& TheRing()
{
    static Ring* ring = new Ring;
    return *ring;
}

std::atomic<std::int64_t> g_clockStart{std::chrono::steady_clock::now().time_since_epoch().count()};

std::mutex g_targetMutex;
QObject* g_target = nullptr; // under g_targetMutex

} // namespace

ConsoleMessage MakeConsoleMessage(const QString& text, const QColor& colour, bool fixedPitch)
{
    ConsoleMessage m;
    const QByteArray bytes = text.left(CONSOLE_MESSAGE_MAX).toLatin1();
    const int n = std::min<int>(int(bytes.size()), CONSOLE_MESSAGE_MAX);
    std::memcpy(m.text, bytes.constData(), size_t(n));
    m.text[n] = '\0';
    m.fixedPitch = fixedPitch ? 1 : 0;
    m.argb = colour.rgba();
    m.lineCount = 1 + U32(std::count(m.text, m.text + n, '\n'));
    m.timestamp = ConsoleClockMicroseconds();
    return m;
}

bool ConsoleRingPush(const ConsoleMessage& message)
{
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.producers);
    RingSlot& slot = ring.cells[ring.writeIndex];
    if (slot.occupied.load(std::memory_order_acquire)) {
        ring.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    slot.message = message;
    slot.occupied.store(1, std::memory_order_release);
    ring.writeIndex = (ring.writeIndex + 1) % CONSOLE_RING_SIZE;
    return true;
}

bool ConsoleRingHasRoom()
{
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.producers);
    return !ring.cells[ring.writeIndex].occupied.load(std::memory_order_acquire);
}

bool ConsoleRingTake(ConsoleMessage* message)
{
    Ring& ring = TheRing();
    RingSlot& slot = ring.cells[ring.readIndex % CONSOLE_RING_SIZE];
    if (!slot.occupied.load(std::memory_order_acquire))
        return false;
    if (message)
        *message = slot.message;
    slot.occupied.store(0, std::memory_order_release);
    ring.readIndex = (ring.readIndex + 1) % CONSOLE_RING_SIZE;
    return true;
}

U32 ConsoleRingTakeDropped()
{
    return TheRing().dropped.exchange(0, std::memory_order_acq_rel);
}

void ConsoleRingReset()
{
    Ring& ring = TheRing();
    std::lock_guard<std::mutex> lock(ring.producers);
    ring.dropped.store(0, std::memory_order_relaxed);
    for (RingSlot& slot : ring.cells)
        slot.occupied.store(0, std::memory_order_release);
    ring.writeIndex = 0;
    ring.readIndex = 0;
}

void StartConsoleClock()
{
    g_clockStart.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

U64 ConsoleClockMicroseconds()
{
    const std::chrono::steady_clock::duration elapsed =
        std::chrono::steady_clock::now().time_since_epoch()
        - std::chrono::steady_clock::duration(g_clockStart.load());
    return U64(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000;
}

namespace {

// A ring filled faster than the window's timer drains it (each line starts
// the timer anew) would drop the lines that come last, such as the error a
// tight script loop ends with: on this thread it is drained at once.
void DrainConsoleNow()
{
    QObject* target;
    {
        std::lock_guard<std::mutex> lock(g_targetMutex);
        target = g_target;
    }
    if (target)
        QMetaObject::invokeMethod(target, "OnUpdateTimerTimeout", Qt::DirectConnection);
}

} // namespace

void ReceiveConsoleLine(const QString& text, RgbaColor colour, int flag)
{
    if (text.isEmpty())
        return;
    const ConsoleMessage message = MakeConsoleMessage(text, ToQColor(colour), flag != 0);
    // The console log file gets the line now, not when the window draws it:
    // a program that ends (or is killed) right after printing keeps it.
    QByteArray line(message.text, int(::strnlen(message.text, CONSOLE_LOG_LINE_MAX)));
    line.append('\n');
    WriteLogFile(LOG_SLOT_CONSOLE, line);
    // Drained before the push, so that a line this thread keeps is not
    // counted among those left out.
    if (IsUiThread() && !ConsoleRingHasRoom())
        DrainConsoleNow();
    if (!ConsoleRingPush(message))
        return;
    if (IsUiThread()) {
        QObject* target;
        {
            std::lock_guard<std::mutex> lock(g_targetMutex);
            target = g_target;
        }
        // Only this thread destroys the target, so it is still there.
        if (target)
            QMetaObject::invokeMethod(target, "Update", Qt::DirectConnection);
        return;
    }
    // Posted under the lock, so that the target cannot go away in between.
    std::lock_guard<std::mutex> lock(g_targetMutex);
    if (g_target)
        QMetaObject::invokeMethod(g_target, "Update", Qt::QueuedConnection);
}

void SetConsoleUpdateTarget(QObject* target)
{
    std::lock_guard<std::mutex> lock(g_targetMutex);
    g_target = target;
}

void ConsolePrintLines(const QStringList& lines, const QColor& colour)
{
    for (const QString& line : lines)
        ConsolePrintText(line, ToRgbaColor(colour), 1);
}
