#include "CDevice.h"
#include "target/CoreModule.h"
#include "../debuginfo/../foundation/Types.h"
// Qt's widget module below the window framework, by its own name.
#include <QApplication>
// The graphics module at its lowest layer.
#include <QColor>
