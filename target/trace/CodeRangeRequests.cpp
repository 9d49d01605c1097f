/*
 * Holds one range list per window in a single shared table and emits Changed when an entry is set
 * or removed.
 */
#include "target/trace/CodeRangeRequests.h"

CodeRangeRequests& CodeRangeRequests::Instance()
{
    static CodeRangeRequests requests;
    return requests;
}

void CodeRangeRequests::Set(QObject* window, const QAddrRanges& ranges)
{
    if (!window)
        return;
    if (ranges.isEmpty()) {
        // Clearing a window that has no list stays silent.
        if (m_ranges.remove(window) == 0)
            return;
        // Without this, a later request would connect a second destroyed handler.
        disconnect(window, nullptr, this, nullptr);
    } else {
        if (!m_ranges.contains(window)) {
            // A window that goes takes its ranges with it.
            connect(window, &QObject::destroyed, this, [this, window] {
                if (m_ranges.remove(window) != 0)
                    emit Changed();
            });
        }
        m_ranges.insert(window, ranges);
    }
    emit Changed();
}

QList<QAddrRanges> CodeRangeRequests::All() const
{
    return m_ranges.values();
}
