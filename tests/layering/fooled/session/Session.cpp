// Every form, pointing down: none of these may be reported.
#include "Session.h"
#include "../mainwindow/CMainWindow.h"
#include <ui/CTableModel.h>
#include "views/memory/../../target/CDevice.h"
#include "ui_Session.h"
#include <QString>
