/*
 * Lets a long export share the user-interface thread with its events by pausing in Step about
 * every 40 ms. Begin claims the one global slot, Step follows each unit of work, and the
 * destructor frees the slot and undoes the status bar and cursor changes. Cancel requests arrive
 * through a global flag or the status bar, and Step reads both only after it has processed events.
 */
#include "ui/ExportSlices.h"

#include "foundation/MessageLog.h"
#include "ui/CStatusBar.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>

namespace {

// Long enough that the file work dominates, short enough that input is
// answered at once.
constexpr qint64 kExportSliceMs = 40;

ExportSlices* g_runningExport = nullptr;
bool g_exportCancelRequested = false;

// Null without a QApplication, as in a console program, where widgets and override cursors can't
// be used.
CStatusBar* ExportStatusBar()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? CStatusBar::Instance() : nullptr;
}

} // namespace

ExportSlices::~ExportSlices()
{
    // An object whose Begin was refused must not release the slot of the export that is running.
    if (!m_begun)
        return;
    g_runningExport = nullptr;
    g_exportCancelRequested = false;
    if (CStatusBar* bar = ExportStatusBar())
        bar->EndProgress();
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
}

bool ExportSlices::Begin(const QString& text, U64 total)
{
    if (g_runningExport) {
        WriteLogError(QStringLiteral("An export is running already; try again when it has ended"));
        return false;
    }
    g_runningExport = this;
    g_exportCancelRequested = false;
    m_begun = true;
    m_total = total;
    if (CStatusBar* bar = ExportStatusBar()) {
        bar->SetProgressMessage(text);
        bar->StartProgress(0, 100, true);
        bar->SetCancellable(true);
        bar->SetProgressValue(0);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_cursorSet = true;
    }
    m_slice.start();
    return true;
}

bool ExportSlices::Step(U64 done)
{
    if (m_cancelled)
        return false;
    if (!m_slice.hasExpired(kExportSliceMs))
        return true;
    CStatusBar* bar = ExportStatusBar();
    // 150 of 400 units gives 37, rounded down; a total of 0 stays at 0.
    const int percent = m_total ? int(std::min<U64>(100, done * 100 / m_total)) : 0;
    if (bar && percent != m_shown) {
        m_shown = percent;
        bar->SetProgressValue(percent);
    }
    // Handlers run inside this call and may try to start another export, which Begin refuses. The
    // slice restarts afterwards, so their time is not charged to the next one.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_slice.restart();
    if (g_exportCancelRequested || (bar && bar->WasCanceled())) {
        m_cancelled = true;
        WriteLogInfo(QStringLiteral("Export cancelled"));
    }
    return !m_cancelled;
}

bool ExportSlices::Running()
{
    return g_runningExport != nullptr;
}

void ExportSlices::CancelRunning()
{
    if (g_runningExport)
        g_exportCancelRequested = true;
}
