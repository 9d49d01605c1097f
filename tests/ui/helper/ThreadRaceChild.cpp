// A widget program with a data race in its own code, on purpose: a timer of
// the user-interface thread and a task of Qt's thread pool both bump one
// counter without a lock. Both sides run under Qt's frames (the event loop,
// the pool's thread), as the program's own code does. The tests start it
// with the suppressions of the test executables: the thread sanitizer must
// still report the race (and end the program with its exit code).
#include <QApplication>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>

// Outside an anonymous namespace so that the names reach the report.
int g_unguardedTicks = 0;

[[gnu::noinline]] void BumpUnguardedTicks()
{
    g_unguardedTicks = g_unguardedTicks + 1;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("ticks"));
    label.show();
    QThreadPool::globalInstance()->start([] {
        for (int i = 0; i < 1000; ++i)
            BumpUnguardedTicks();
    });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, [&label] {
        BumpUnguardedTicks();
        label.setText(QString::number(g_unguardedTicks));
    });
    timer.start(1);
    QTimer::singleShot(300, &app, &QApplication::quit);
    const int result = app.exec();
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
