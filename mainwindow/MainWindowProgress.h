#pragma once
// The progress indicator of the main window's status bar, for long reads and
// opens: counts in 64 bits, scaled to the bar's int range. Nothing happens
// while there is no main window.
#include <QString>

void MainWindowStartProgress(qint64 minimum, qint64 maximum, bool delayed);
void MainWindowSetProgressValue(qint64 value);
void MainWindowSetProgressMessage(const QString& text);
void MainWindowEndProgress();
