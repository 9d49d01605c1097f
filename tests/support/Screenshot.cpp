/*
 * Renders a widget into a PNG under the build folder, giving an empty string on failure.
 */
#include "tests/support/Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace qtest_support {

QString saveScreenshot(QWidget* widget, const QString& suite, const QString& name)
{
    if (!widget)
        return {};
    const QString folder = QStringLiteral(QUELT_BUILD_DIR "/screenshots/") + suite;
    // mkpath also succeeds for an existing folder, so a suite can save repeatedly.
    if (!QDir().mkpath(folder))
        return {};
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path, "PNG") ? path : QString();
}

} // namespace qtest_support
