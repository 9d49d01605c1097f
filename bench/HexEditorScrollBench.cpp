// Scrolls a hex editor over 1 GiB of memory from one end to the other: the
// scroll bar through each of its 101 positions, and ten page steps down and
// up at each, every step read and painted. Prints the median and the
// longest time of one step (read, format and paint of the whole view).
//
//   bench_hexedit_scroll [GiB of memory]
#include "views/memory/hexedit/CHexEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

U64 gMemoryEnd = 1ull << 30;

int ReadPattern(const HexMemRequest* request, U8* data, U8* states)
{
    int good = 0;
    for (U64 i = 0; i < request->count; ++i) {
        const U64 a = request->address + i;
        const bool inside = a < gMemoryEnd;
        data[i] = inside ? U8((a >> 3) ^ a) : 0;
        states[i] = inside ? BYTE_VALID : BYTE_UNREADABLE;
        good += inside;
    }
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        gMemoryEnd = U64(QString::fromLocal8Bit(argv[1]).toULongLong()) << 30;
    HexEditorHostCallbacks host;
    host.readMem = &ReadPattern;
    CHexEditor editor(nullptr, Qt::WindowFlags(), QStringLiteral("HexScrollBench"), host);
    editor.resize(900, 700);
    editor.show();
    QApplication::processEvents();

    std::vector<double> steps;
    QElapsedTimer total;
    total.start();
    const auto step = [&](auto&& action) {
        QElapsedTimer t;
        t.start();
        action();
        editor.pTextEditor->viewport()->repaint();
        steps.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    const auto key = [&](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        editor.HandleKey(&event);
    };
    for (int position = 0; position <= 100; ++position) {
        step([&] {
            editor.pScrollBar->setSliderPosition(position);
            editor.pScrollBar->triggerAction(QAbstractSlider::SliderMove);
            emit editor.pScrollBar->sliderReleased();
        });
        for (int i = 0; i < 10; ++i)
            step([&] { key(i < 5 ? Qt::Key_PageDown : Qt::Key_PageUp); });
    }
    step([&] { editor.MoveCursorToMemoryEnd(); });
    step([&] { editor.MoveCursorToMemoryStart(); });
    std::sort(steps.begin(), steps.end());
    std::printf("hex editor scroll over %llu MiB: %zu steps of %u bytes in %.0f ms\n",
                static_cast<unsigned long long>(gMemoryEnd >> 20), steps.size(), editor.BytesPerView(),
                double(total.elapsed()));
    std::printf("  one step (read and repaint): median %.2f ms, longest %.2f ms\n", steps[steps.size() / 2],
                steps.back());
    return 0;
}
