// Interim sink: writes to standard error until the full message log lands.
#include "foundation/MessageLog.h"

#include <cstdio>
#include <mutex>

int WriteLogMessage(const char* text, MSG_FLAGS flags)
{
    if (!text || !*text)
        return -1;
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    const char* prefix = (flags & MSG_INFO) ? " i  " : (flags & MSG_WARNING) ? "[W] " : (flags & MSG_ERROR) ? "[E] " : "";
    std::fprintf(stderr, "%s%s\n", prefix, text);
    return 0;
}

int WriteLogVerbose(QString text) { return WriteLogMessage(text.toLatin1().constData(), 0x811); }
int WriteLogInfo(QString text) { return WriteLogMessage(text.toLatin1().constData(), 0x841); }
int WriteLogWarning(QString text) { return WriteLogMessage(text.toLatin1().constData(), 0x842); }
int WriteLogError(QString text) { return WriteLogMessage(text.toLatin1().constData(), 0x844); }
int LogCallback(const char* text, MSG_FLAGS flags) { return WriteLogMessage(text, flags); }
