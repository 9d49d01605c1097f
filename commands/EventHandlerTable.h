#pragma once
// The event functions of project scripts: their ids, prototypes and the
// comment block and stub that a new project file shows for each. Row 0 is
// empty; rows 1 to 18 are the event functions.
#include <QString>
#include <QStringList>

struct EventHandlerEntry {
    int id = 0;
    QString prototype;    // "void OnProjectLoad (void);"
    QString commentBlock; // padded lines, each ended by a line break
    QString stub;         // the commented-out template
};

constexpr int EVENT_HANDLER_COUNT = 19;
constexpr int LAST_EVENT_HANDLER_ID = 18;

enum EventHandlerId : int {
    EVENT_ON_PROJECT_LOAD = 1,
    EVENT_ON_SNAPSHOT_LOAD = 2,
    EVENT_ON_SNAPSHOT_SAVE = 3,
    EVENT_ON_ERROR = 4,
    EVENT_TARGET_RESET = 5,
    EVENT_BEFORE_TARGET_RESET = 6,
    EVENT_AFTER_TARGET_RESET = 7,
    EVENT_DEBUG_START = 8,
    EVENT_TARGET_CONNECT = 9,
    EVENT_BEFORE_TARGET_CONNECT = 10,
    EVENT_AFTER_TARGET_CONNECT = 11,
    EVENT_TARGET_DOWNLOAD = 12,
    EVENT_BEFORE_TARGET_DOWNLOAD = 13,
    EVENT_AFTER_TARGET_DOWNLOAD = 14,
    EVENT_BEFORE_TARGET_DISCONNECT = 15,
    EVENT_AFTER_TARGET_DISCONNECT = 16,
    EVENT_AFTER_TARGET_HALT = 17,
    EVENT_BEFORE_TARGET_RESUME = 18,
};

// The first row with that id; null above 18 or without a row.
const EventHandlerEntry* GetEventHandlerEntry(int id);
// The function name of the row's prototype; empty without a row (row 0 too).
QString GetEventHandlerName(int id);
QString EventHandlerName(int id);

// A line padded with blanks at its end to the width (longer lines stay).
QString PadTemplateLine(const QString& line, int width = 70);
