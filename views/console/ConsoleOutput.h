#pragma once
// The console's output path: a fixed ring of message records that any
// thread fills through ConsolePrint (the receiver below is what the console
// window installs behind it) and the user-interface thread drains into the
// window. A full ring drops further messages until it is drained; the drain
// then says how many.
#include "foundation/RgbaColor.h"
#include "foundation/Types.h"

#include <QColor>
#include <QString>
#include <QStringList>

class QObject;

constexpr int CONSOLE_RING_SIZE = 1000;
constexpr int CONSOLE_MESSAGE_MAX = 1000;
// The console window keeps the last this many lines, so that output that
// never stops (a script polling in a loop) holds bounded memory; the log
// file keeps everything.
constexpr int CONSOLE_LINE_LIMIT = 20000;
// The console log file keeps the first 999 characters of each message.
constexpr int CONSOLE_LOG_LINE_MAX = 999;

// One queued message.
struct ConsoleMessage {
    U8 fixedPitch = 0;
    U32 argb = 0;
    // Newlines in the text plus one.
    U32 lineCount = 1;
    // Single-byte characters, zero-terminated.
    char text[CONSOLE_MESSAGE_MAX + 1] = {};
    // Microseconds since the console's clock was started.
    U64 timestamp = 0;
};

// The record of a text: Latin-1 ("?" for other characters), cut to its
// first 1000 characters, stamped now.
ConsoleMessage MakeConsoleMessage(const QString& text, const QColor& colour, bool fixedPitch);

// Queues the record; false when the ring is full (the record is dropped and
// counted). Any thread; producers are serialised among themselves.
bool ConsoleRingPush(const ConsoleMessage& message);
// True when the next push finds a free slot.
bool ConsoleRingHasRoom();
// The records dropped since the last call, and the count back to 0: output
// faster than the window draws it becomes one line saying how much.
U32 ConsoleRingTakeDropped();
// Takes the oldest queued record; false when there is none. The drain's
// side: one thread at a time.
bool ConsoleRingTake(ConsoleMessage* message);
// Frees every slot and sets both indices to 0; queued records are dropped.
void ConsoleRingReset();

// Restarts the clock the time stamps count from.
void StartConsoleClock();
U64 ConsoleClockMicroseconds();

// The receiver installed behind ConsolePrint (flag: fixed pitch): writes
// the line to the console log file (when one is open), queues it and has the target's slot "Update" invoked, queued from other
// threads and directly on the user-interface thread.
void ReceiveConsoleLine(const QString& text, RgbaColor colour, int flag);
// The object whose "Update" is invoked; null stops the calls. Setting it
// waits for a producer that is about to post to the previous one.
void SetConsoleUpdateTarget(QObject* target);

// Each text of the list, in order, fixed-pitch; a transparent colour stands
// for the default text colour. Any thread.
void ConsolePrintLines(const QStringList& lines, const QColor& colour);
