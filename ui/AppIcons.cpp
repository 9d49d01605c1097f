/*
 * Loads images from the program's resources and keeps them in two caches, one for pixmaps and one
 * for the icons built from them. A plain name is looked up in the cache, then among the icons and
 * then among the logos, with a double-size drawing preferred on high-DPI screens. The program
 * counter and call site arrows are recoloured as they are loaded, so their pixmaps have to be
 * dropped when those colours change. The remaining functions draw small shapes or prepare images
 * for their callers.
 */
#include "ui/AppIcons.h"

#include "foundation/TextHelpers.h"
#include "ui/AppColors.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QHash<U32, QPixmap>& PixmapCache()
{
    static QHash<U32, QPixmap> cache;
    return cache;
}

QHash<U32, QIcon>& IconCache()
{
    static QHash<U32, QIcon> cache;
    return cache;
}

QString IconPath(const QString& name)
{
    return QStringLiteral(":/Resources/Icons/") + name;
}

QString LogoPath(const QString& name)
{
    return QStringLiteral(":/Resources/Logos/") + name;
}

QString HighDpiPath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= path.lastIndexOf(QLatin1Char('/')))
        return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QPixmap LoadPath(const QString& path)
{
    if (qApp && qGuiApp->devicePixelRatio() > 1.0) {
        const QString hi = HighDpiPath(path);
        if (QFile::exists(hi)) {
            QPixmap pixmap(hi);
            // Two image pixels now count as one unit, so a 32-pixel drawing is laid out at 16.
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    return QPixmap(path);
}

// The resolved resource path of a plain name, empty when there is none.
QString ResolveName(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return name;
    if (QFile::exists(IconPath(name)))
        return IconPath(name);
    if (QFile::exists(LogoPath(name)))
        return LogoPath(name);
    return {};
}

} // namespace

// Swaps the halves of the hash and mixes in the variant: 0x12345678 with variant 1 gives
// 0x56781234 ^ 1 = 0x56781235. Storing and dropping must build the key alike, or a drop would miss
// its entry.
U32 PixmapCacheKey(const QString& name, int variant)
{
    const U32 hash = StringHash(name);
    return ((hash << 16) | (hash >> 16)) ^ U32(variant);
}

void DropCachedPixmap(const QString& name, int variant)
{
    PixmapCache().remove(PixmapCacheKey(name, variant));
}

bool HasResourceImage(const QString& name)
{
    return !name.isEmpty() && (QFile::exists(IconPath(name)) || QFile::exists(LogoPath(name)));
}

QPixmap GetPixmap(const QString& name, int variant)
{
    const U32 key = PixmapCacheKey(name, variant);
    auto& cache = PixmapCache();
    const auto hit = cache.constFind(key);
    if (hit != cache.cend())
        return hit.value();
    QPixmap pixmap;
    if (!name.isEmpty()) {
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
            pixmap = QPixmap(name);
        } else {
            pixmap = LoadPath(IconPath(name));
            if (pixmap.isNull())
                pixmap = LoadPath(LogoPath(name));
        }
    }
    if (!pixmap.isNull()) {
        if (name == QLatin1String("arrow-pc.png") || name == QLatin1String("arrow-pc-12.png"))
            pixmap = RecolorPixmap(pixmap, GetPcColor(variant != 0));
        else if (name == QLatin1String("arrow-pc-yellow.png") || name == QLatin1String("arrow-pc-yellow-12.png"))
            pixmap = RecolorPixmap(pixmap, GetCallSiteColor(variant != 0));
    }
    // A null pixmap is stored too, so a missing image is not searched for again at each request.
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon GetIcon(const QString& name)
{
    const U32 key = StringHash(name);
    auto& cache = IconCache();
    const auto hit = cache.constFind(key);
    if (hit != cache.cend())
        return hit.value();
    QIcon icon;
    const QPixmap pixmap = GetPixmap(name, 1);
    if (!pixmap.isNull()) {
        // The 1x drawing as loaded, plus the 2x drawing for high-DPI screens.
        QPixmap one = pixmap;
        if (one.devicePixelRatio() > 1.0)
            one = QPixmap(ResolveName(name));
        icon.addPixmap(one);
        const QString path = ResolveName(name);
        const QString hi = HighDpiPath(path);
        if (!path.isEmpty() && QFile::exists(hi)) {
            QPixmap two(hi);
            two.setDevicePixelRatio(2.0);
            icon.addPixmap(two);
        }
    }
    cache.insert(key, icon);
    return icon;
}

// Takes hue and saturation from the colour but brightness and alpha from each pixel, so the
// drawing's shading survives and the colour's own brightness has no effect. A pixel value of 200
// becomes 230; 240 would become 276 and is cut to 255.
QPixmap RecolorPixmap(const QPixmap& pixmap, const QColor& colour)
{
    // This format holds one unpremultiplied QRgb per pixel, which the cast of the scan line below
    // depends on.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const int hue = colour.hsvHue();
    const int saturation = std::min(255, colour.hsvSaturation() * 105 / 100);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(line[x]);
            const int value = std::min(255, pixel.value() * 115 / 100);
            // A grey colour has hue -1, which fromHsv does not accept. Using 0 instead changes
            // nothing visible, since its saturation is 0.
            line[x] = QColor::fromHsv(std::max(hue, 0), saturation, value, pixel.alpha()).rgba();
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    return result;
}

QPixmap MakeRoundedRectPixmap(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0xFF777777));
    painter.setBrush(colour);
    painter.drawRoundedRect(QRect(2, 2, 12, 12), 1, 1);
    return pixmap;
}

QPixmap MakeTrianglePixmap(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0xFF777777));
    painter.setBrush(colour);
    const QPoint points[] = {QPoint(2, 2), QPoint(14, 8), QPoint(2, 14)};
    painter.drawPolygon(points, 3);
    return pixmap;
}

QCursor GetRectSelectionCursor()
{
    return QCursor(GetPixmap(QStringLiteral("cursor-rect-sel.png"), 1), 4, 11);
}

// Widens the image by 10 pixels and moves the drawing right: 16 by 16 becomes 26 by 16. The colour
// fills the new left strip and shows through transparent pixels. Each further call adds another
// 10.
void FillImageBackground(QImage& image, const QColor& colour)
{
    if (image.isNull())
        return;
    QImage widened(image.width() + 10, image.height(), image.format());
    widened.fill(colour);
    {
        QPainter painter(&widened);
        painter.drawImage(10, 0, image);
    }
    image = widened;
}
