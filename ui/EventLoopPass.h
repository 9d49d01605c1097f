#pragma once
// The user-interface thread's event loop serves its events in passes: all
// that is ready (a paint, a halt's delivery, every timer that is due) is
// handled before it looks for more, so handlers that meet in one pass hold
// the windows for their sum. Work that can wait a turn asks here whether the
// current pass has already used its share of the thread's processor time,
// and comes back in a later pass if so.
#include <QtGlobal>

#include <functional>

namespace EventLoopPass {

// The share of a pass after which work that can wait does: with a paint and
// a halt's delivery beside it, a pass stays well under 50 ms.
constexpr double kDeferrableShareMs = 20;

// Processor time, in milliseconds, the user-interface thread has spent since
// its event loop last looked for events; 0 before it first does, and on any
// other thread.
double BusyMs();

// Tests: where the thread's processor time is read from (nanoseconds); the
// real clock again when empty.
void SetClockForTest(std::function<qint64()> clock);

} // namespace EventLoopPass

// Work that waits while the current pass has used more than its share, but
// never more than a few passes in a row: in a loop that is always busy it
// still gets done.
class CPassDeferral {
public:
    CPassDeferral(double shareMs, int mostInARow) : m_shareMs(shareMs), m_mostInARow(mostInARow) {}

    // Whether to wait now: the pass has used its share, or more work is
    // already due in it (moreDue: e.g. a halt's delivery waiting). A call
    // that answers no starts the count again.
    bool Defer(bool moreDue = false);

private:
    double m_shareMs;
    int m_mostInARow;
    int m_inARow = 0;
};
