#pragma once
// The rows the memory dialogs are made of: a sunken frame holding a label,
// a vertical line and a borderless line edit (or a value and a file
// button), so that the dialogs look alike.
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QString;
class QWidget;

namespace MemoryDialogRows {
QFrame* MakeFrame(QWidget* parent, const char* name);
QHBoxLayout* MakeLayout(QFrame* frame, const char* name);
QLabel* MakeLabel(QFrame* frame, const char* name, const QString& text);
QFrame* MakeLine(QFrame* frame, const char* name);
// number: an address or size field (minimum height 17).
QLineEdit* MakeEdit(QFrame* frame, const char* name, bool number);
// One minimum width for the labels (the widest text plus 10 pixels) and one
// height for the frames (the first one pixel higher), so the columns line up.
void AlignRows(QLabel* const* labels, int labelCount, QFrame* const* frames, int frameCount);
} // namespace MemoryDialogRows
