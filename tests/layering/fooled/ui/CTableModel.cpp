// Reaches up into the main window through the angle-bracket form.
#include "CTableModel.h"
#include <mainwindow/CMainWindow.h>
#include <QString>
// The window framework may use the widgets.
#include <QWidget>
#include <QtWidgets>
