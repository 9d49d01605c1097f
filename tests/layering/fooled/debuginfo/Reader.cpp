// Reaches up into the device session through a relative path.
#include "../target/CDevice.h"
#include "foundation/Types.h"
// Qt's widget module below the window framework, by its folder, and the
// graphics module below its lowest layer (target here), by its own name.
#include <QtWidgets/QWidget>
#include <QColor>
