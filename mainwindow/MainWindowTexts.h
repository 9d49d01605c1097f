#pragma once
// The main window's command handlers' texts.
#include <QString>

// The plain message of diagnostic-catalogue record n (no kind prefix).
QString MainWindowMessageText(int message);
