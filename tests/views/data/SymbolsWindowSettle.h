#pragma once
// Drives a symbol tree window on the simulated target until every item it
// shows holds its value.
#include "tests/symbols/TargetSession.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CSymbolsWindow.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <climits>

// Requests and answers until no shown item waits for its value. Bounded by
// time, not passes: on a loaded machine the device thread answers late.
inline void SettleSymbolsWindow(CSymbolsWindow* window)
{
    for (QDeadlineTimer deadline(qtest_support::WaitLimitMs(60000)); !deadline.hasExpired();) {
        QCoreApplication::processEvents();
        DrainDeviceEvents(INT_MAX);
        window->UpdateVisibleItems();
        DrainDeviceEvents(INT_MAX);
        bool pending = false;
        for (const QModelIndex& row : window->GetVisibleItems())
            pending = pending || (window->GetSymbolsModel()->SymbolOf(row) && row.data(UpdateStateRole).toInt() != 1);
        if (!pending)
            return;
        QThread::msleep(1);
    }
    ADD_FAILURE() << "values still pending";
}
