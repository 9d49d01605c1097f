// The main window is no lower than this library: neither links the other.
#include "ui/CTableModel.h"
#   include   "mainwindow/CMainWindow.h"
