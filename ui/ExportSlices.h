#pragma once
// A long export on the user-interface thread, written in slices: between
// slices every pending event is processed, the user's input too, so the
// windows answer clicks and menus while the file is written. The status
// bar shows the progress with a Cancel button. One export runs at a time.
// The caller writes into a QSaveFile and commits it only when Step never
// said stop, so a cancelled export leaves no file and no part of one.
#include "foundation/Types.h"

#include <QElapsedTimer>
#include <QString>

class ExportSlices {
public:
    ExportSlices() = default;
    ~ExportSlices();
    ExportSlices(const ExportSlices&) = delete;
    ExportSlices& operator=(const ExportSlices&) = delete;

    // Shows the progress text for total units of work; false (and a logged
    // error) when another export is running.
    bool Begin(const QString& text, U64 total);
    // After each unit of work, with the number done: the progress and, once
    // a slice's time is used up, the pending events. False when the export
    // is to stop.
    bool Step(U64 done);
    bool Cancelled() const { return m_cancelled; }

    static bool Running();
    // Stops the running export at its next step.
    static void CancelRunning();

private:
    QElapsedTimer m_slice;
    U64 m_total = 0;
    int m_shown = -1;
    bool m_begun = false;
    bool m_cancelled = false;
    bool m_cursorSet = false;
};
