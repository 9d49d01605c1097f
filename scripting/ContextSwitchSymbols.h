#pragma once
// The symbols, labels or addresses at which the RTOS completes a task
// switch, as the project named them; the timeline marks task switches
// there. The list only grows while the program runs.
#include <QStringList>

void AddContextSwitchSymbol(const QString& symbol);
QStringList GetContextSwitchSymbols();
