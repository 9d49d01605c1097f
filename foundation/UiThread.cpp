/*
 * Remembers the user-interface thread's identifier in one atomic and, until it is recorded, judges
 * by the thread the QCoreApplication object belongs to.
 */
#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {
std::atomic<Qt::HANDLE> g_uiThread{nullptr};
}

void RecordUiThread()
{
    g_uiThread.store(QThread::currentThreadId());
}

bool IsUiThread()
{
    const Qt::HANDLE ui = g_uiThread.load();
    if (ui)
        return ui == QThread::currentThreadId();
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}
