/*
 * Makes the separate widgets of a dialog row and evens out finished rows. A caller makes a frame,
 * installs a layout on it and creates the label, line and edit as children of that frame. These
 * children are not added to the layout here, so the caller has to do it; Qt's parent ownership
 * deletes them. AlignRows belongs at the end, because it measures the label texts and the size
 * hints of the filled frames.
 */
#include "views/memory/MemoryDialogRows.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace MemoryDialogRows {

QFrame* MakeFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setAutoFillBackground(true);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return frame;
}

QHBoxLayout* MakeLayout(QFrame* frame, const char* name)
{
    auto* layout = new QHBoxLayout(frame);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QLabel* MakeLabel(QFrame* frame, const char* name, const QString& text)
{
    auto* label = new QLabel(text, frame);
    label->setObjectName(QLatin1String(name));
    label->setIndent(4);
    label->setAutoFillBackground(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return label;
}

QFrame* MakeLine(QFrame* frame, const char* name)
{
    auto* line = new QFrame(frame);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QLineEdit* MakeEdit(QFrame* frame, const char* name, bool number)
{
    auto* edit = new QLineEdit(frame);
    edit->setObjectName(QLatin1String(name));
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (number)
        edit->setMinimumHeight(17);
    return edit;
}

void AlignRows(QLabel* const* labels, int labelCount, QFrame* const* frames, int frameCount)
{
    if (labelCount > 0) {
        // The first label's font measures every text, so the labels must share one font. Texts 40
        // and 52 pixels wide give both labels a minimum of 62.
        const QFontMetrics metrics(labels[0]->font());
        int width = 0;
        for (int i = 0; i < labelCount; ++i)
            width = std::max(width, metrics.horizontalAdvance(labels[i]->text()));
        for (int i = 0; i < labelCount; ++i)
            labels[i]->setMinimumWidth(width + 10);
    }
    int height = 0;
    for (int i = 0; i < frameCount; ++i)
        height = std::max(height, frames[i]->sizeHint().height());
    // Hints of 19 and 21 pixels give 22 for the first frame and 21 for the second. The height is
    // fixed, so a later font change needs another call.
    for (int i = 0; i < frameCount; ++i)
        frames[i]->setFixedHeight(i == 0 ? height + 1 : height);
}

} // namespace MemoryDialogRows
