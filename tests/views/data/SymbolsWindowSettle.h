#pragma once
// Drives a symbol tree window on the simulated target until every item it
// shows holds its value.
#include "tests/symbols/TargetSession.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CSymbolsWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <climits>

// Requests and answers until no shown item waits for its value.
inline void SettleSymbolsWindow(CSymbolsWindow* window)
{
    for (int i = 0; i < 400; ++i) {
        QCoreApplication::processEvents();
        DrainDeviceEvents(INT_MAX);
        window->UpdateVisibleItems();
        DrainDeviceEvents(INT_MAX);
        bool pending = false;
        for (const QModelIndex& row : window->GetVisibleItems())
            pending = pending || (window->GetSymbolsModel()->SymbolOf(row) && row.data(UpdateStateRole).toInt() != 1);
        if (!pending)
            return;
    }
    ADD_FAILURE() << "values still pending";
}
