// A widget program with a data race in its own code, on purpose. Both sides
// run under Qt's frames (the event loop, the pool's thread), as the
// program's own code does. The tests start it with the suppressions of the
// test executables: the thread sanitizer must still report the race (and
// end the program with its exit code), and nothing else.
//
// Without an argument a timer of the user-interface thread and a task of
// Qt's thread pool both bump one counter without a lock. With "image" the
// pool's task fills a buffer of ours while the timer has QtGui copy that
// buffer (QImage::copy): the copy is Qt's (a memcpy called from QtGui), the
// write is ours. With "bytes" QtCore makes the copy (a QByteArray of the
// buffer). Each tick also paints a gradient large enough for the
// raster engine to split the fill over Qt's thread pool, which must not be
// reported.
#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>

#include <cstring>

// Outside an anonymous namespace so that the names reach the report.
int g_unguardedTicks = 0;
alignas(8) char g_unguardedBuffer[32 * 32 * 4];

[[gnu::noinline]] void BumpUnguardedTicks()
{
    g_unguardedTicks = g_unguardedTicks + 1;
}

[[gnu::noinline]] void FillUnguardedBuffer(int round)
{
    for (char& c : g_unguardedBuffer)
        c = char(round);
}

namespace {

// Qt's own pooled work: the rows of a large gradient fill.
void PaintGradient(QImage& canvas, int tick)
{
    QLinearGradient gradient(0, 0, canvas.width(), canvas.height());
    gradient.setColorAt(0, QColor::fromHsv(tick % 360, 200, 200, 128));
    gradient.setColorAt(1, QColor::fromHsv((tick + 180) % 360, 200, 200, 200));
    QPainter painter(&canvas);
    painter.fillRect(canvas.rect(), gradient);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool image = argc > 1 && std::strcmp(argv[1], "image") == 0;
    const bool bytes = argc > 1 && std::strcmp(argv[1], "bytes") == 0;
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("ticks"));
    label.show();
    QImage canvas(512, 512, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QThreadPool::globalInstance()->start([image, bytes] {
        for (int i = 0; i < 1000; ++i) {
            if (image || bytes)
                FillUnguardedBuffer(i);
            else
                BumpUnguardedTicks();
        }
    });
    int tick = 0;
    QTimer timer;
    // The racy access comes first: the painting's wait for the pool's rows
    // would order every later access after the task, if the same pooled
    // thread served both.
    QObject::connect(&timer, &QTimer::timeout, &label, [&label, &canvas, &tick, image, bytes] {
        if (bytes) {
            const QByteArray taken(g_unguardedBuffer, qsizetype(sizeof g_unguardedBuffer));
            label.setText(QString::number(taken.count(char(1))));
        } else if (image) {
            const QImage taken =
                QImage(reinterpret_cast<const uchar*>(g_unguardedBuffer), 32, 32, QImage::Format_ARGB32).copy();
            label.setText(QString::number(taken.pixel(0, 0)));
        } else {
            BumpUnguardedTicks();
            label.setText(QString::number(g_unguardedTicks));
        }
        PaintGradient(canvas, ++tick);
    });
    timer.start(1);
    QTimer::singleShot(300, &app, &QApplication::quit);
    const int result = app.exec();
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
