// The source window with a generated 100,000-line C file: the time to open
// it (read, split, show), to paint one full page, and the slowest and mean
// page paint while scrolling through the whole file.
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kLines = 100000;

// Each run of eight lines is one complete function, and 100,000 divides evenly by eight, so the
// last one is closed too.
QByteArray GeneratedSource()
{
    QByteArray text;
    // The longest generated line is about 40 bytes with a five-digit number, so 48 per line means
    // the text never reallocates while it grows.
    text.reserve(kLines * 48);
    for (int i = 0; i < kLines; ++i) {
        switch (i % 8) {
        case 0:
            text += "/* block " + QByteArray::number(i) + " of the generated file */\n";
            break;
        case 1:
            text += "static int value_" + QByteArray::number(i) + "(int a, int b)\n";
            break;
        case 2:
            text += "{\n";
            break;
        case 3:
            text += "\tint sum = a + b * " + QByteArray::number(i) + "; // the sum\n";
            break;
        case 4:
            text += "\tif (sum > 0x7FFF)\n";
            break;
        case 5:
            text += "\t\treturn sum - \"text\"[0];\n";
            break;
        case 6:
            text += "\treturn sum;\n";
            break;
        default:
            text += "}\n";
            break;
        }
    }
    return text;
}

// The clock covers setting up the painter and drawing; it is read before the painter is destroyed,
// so ending the painter is not counted.
double PaintPage(CSourceEditor* editor, QImage& image)
{
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    editor->PaintCanvas(painter);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // This must come before QApplication, which picks its platform plugin when constructed; a
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("generated.c"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(GeneratedSource()) < 0)
        return 1;
    // Closing flushes what is still buffered, so the window reads the whole file by its path.
    file.close();

    CSourceWindow* window = CSourceWindow::Instance(nullptr);
    window->resize(1000, 900);
    window->show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    // No events are processed within this span, so work that is merely queued for the event loop
    // is not counted.
    window->Open(path);
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    CSourceEditor* editor = window->ui.textEditor;
    QImage image(editor->GetCanvas()->size(), QImage::Format_ARGB32_Premultiplied);
    const double firstPaintMs = PaintPage(editor, image);

    // Scroll through the file a page at a time, painting each page.
    QScrollBar* bar = window->ui.verticalScrollBar;
    double worst = 0;
    double total = 0;
    int pages = 0;
    // A page step of 0 would loop forever, hence at least 1. The last top may fall short of the
    // maximum: with maximum 95 and step 40, the pages start at 0, 40 and 80.
    for (int top = 0; top <= bar->maximum(); top += std::max(bar->pageStep(), 1)) {
        // Moving the bar happens outside the timed paint.
        bar->setValue(top);
        const double ms = PaintPage(editor, image);
        worst = std::max(worst, ms);
        total += ms;
        ++pages;
    }
    std::printf("source view, %d-line file (%d rows, %d visible)\n", kLines, editor->GetRowCount(),
                editor->GetVisibleRows());
    std::printf("  open:                 %8.2f ms\n", openMs);
    std::printf("  full-page paint:      %8.2f ms\n", firstPaintMs);
    std::printf("  scrolling, %5d pages: mean %6.2f ms, slowest %6.2f ms\n", pages, pages ? total / pages : 0.0,
                worst);
    // The window has to go while the QApplication still exists.
    delete window;
    return 0;
}
