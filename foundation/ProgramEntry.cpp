/*
 * Starts Qt, shows one main window and returns the event loop's exit code.
 */
#include "foundation/ProgramEntry.h"

#include <QApplication>
#include <QMainWindow>

int ProgramMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setObjectName(QStringLiteral("MainWindow"));
    w.setWindowTitle(QStringLiteral("Quelt"));
    w.show();
    return app.exec();
}
