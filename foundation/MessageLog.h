#pragma once
// The process-wide message sink and its front doors.
#include "foundation/Types.h"

#include <QString>

using MSG_FLAGS = U32;

enum : MSG_FLAGS {
    MSG_INFO = 0x0001,
    MSG_WARNING = 0x0002,
    MSG_ERROR = 0x0004,
    MSG_TO_STDOUT = 0x0008,
    MSG_TO_LOGFILE = 0x0010,
    MSG_TO_CONSOLE = 0x0020,
    MSG_TO_ALL = 0x0040,
    MSG_FROM_QT = 0x0080,
    MSG_FROM_DEBUGINFO = 0x0100,
    MSG_PROBE = 0x0200,
    MSG_SCRIPT = 0x0400,
    MSG_FROM_QSTRING = 0x0800,
    MSG_FROM_DEVICE = 0x1000,
    MSG_FROM_CORE_HOST = 0x2000,
};

// The sink: 0, or -1 for a null or empty text.
int WriteLogMessage(const char* text, MSG_FLAGS flags);

int WriteLogVerbose(QString text);
int WriteLogInfo(QString text);
int WriteLogWarning(QString text);
int WriteLogError(QString text);

// The message function handed to procedural modules: -1 without output when
// no destination is available for the flags.
int LogCallback(const char* text, MSG_FLAGS flags);
