// Reaches up into the device session through a relative path.
#include "../target/CDevice.h"
#include "foundation/Types.h"
// Qt's widget module below the window framework, by its folder, and a value
// type of the graphics module, which is allowed.
#include <QtWidgets/QWidget>
#include <QColor>
