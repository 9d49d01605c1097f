#pragma once
// The cumulative time text of the database build's debug lines: whole
// milliseconds and the microseconds past them, "12:345 ms".
#include <QElapsedTimer>
#include <QString>

#include <cstdint>

// Formats an elapsed nanosecond count.
QString FormatBuildTime(std::int64_t nanoseconds);

class SymbolLayerTimer {
public:
    SymbolLayerTimer() { m_timer.start(); }
    QString Text() const { return FormatBuildTime(m_timer.nsecsElapsed()); }

private:
    QElapsedTimer m_timer;
};
