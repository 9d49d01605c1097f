#pragma once
// The graphics module below its lowest layer, through the module's folder.
#include <QtGui/QImage>
