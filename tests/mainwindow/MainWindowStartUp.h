#pragma once
// Shows the main window and waits until its start-up has completed (the
// window-to-window wiring is made then), as a first start does.
#include "mainwindow/CMainWindow.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QSignalSpy>

namespace mainwindow_test {

inline void ShowAndCompleteStartUp(CMainWindow* main)
{
    QSignalSpy complete(main, &CMainWindow::InitComplete);
    main->resize(1200, 800);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(complete.count() > 0 || complete.wait(10000));
}

} // namespace mainwindow_test
