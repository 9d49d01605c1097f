#pragma once
// Icons and pixmaps from the compiled-in resources (":/Resources/Icons/",
// then ":/Resources/Logos/"), cached by name and variant, with the program
// counter arrows recoloured in the application colours; and small generated
// pixmaps. User-interface thread only.
#include "foundation/Types.h"

#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// A name with a slash or backslash is a file path; an empty or unknown name
// gives a null pixmap (cached like any other). On a high-DPI screen the
// name's "@2x" drawing is taken when there is one.
QPixmap GetPixmap(const QString& name, int variant = 1);
// Both drawings of the name (1x and 2x), so icons stay sharp at any scale.
QIcon GetIcon(const QString& name);
// Whether the name resolves under the icon or logo resources.
bool HasResourceImage(const QString& name);
// The cache key of a name and variant: the name's hash rotated by 16 bits,
// exclusive-or the variant.
U32 PixmapCacheKey(const QString& name, int variant);
// Drops one cache entry, so the next request loads (and recolours) again.
void DropCachedPixmap(const QString& name, int variant);

// Every pixel gets the colour's hue, its saturation times 1.05 and its own
// value times 1.15 (both at most 255), keeping its alpha.
QPixmap RecolorPixmap(const QPixmap& pixmap, const QColor& colour);
// 16 x 16, transparent, grey outline: a rounded square or a right-pointing
// triangle filled with the colour.
QPixmap MakeRoundedRectPixmap(const QColor& colour);
QPixmap MakeTrianglePixmap(const QColor& colour);
QCursor GetRectSelectionCursor();
// Widens the image by 10 pixels of the colour on its left.
void FillImageBackground(QImage& image, const QColor& colour);
