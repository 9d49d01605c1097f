#pragma once
// Saves what a widget shows as <build>/screenshots/<suite>/<name>.png, for
// people to look at (never compared pixel by pixel). Returns the path, empty
// when it could not be written.
#include <QString>

class QWidget;

namespace qtest_support {
QString saveScreenshot(QWidget* widget, const QString& suite, const QString& name);
}
