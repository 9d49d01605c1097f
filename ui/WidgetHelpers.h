#pragma once
// Widget helpers every window and dialog uses: dialog style, fonts and
// backgrounds, centring, tool-bar buttons, file dialogs that hand the focus
// back, titled menu separators, key texts, wheel forwarding, the
// session-save preference and the shared backtrace selection.
#include "foundation/Types.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QAction;
class QDialog;
class QFont;
class QMenu;
class QPoint;
class QToolBar;
class QWheelEvent;
class QWidget;

// The first top-level widget named "MainWindow", or null.
QWidget* GetMainWindowWidget();

// Dialog flags with a close button only, FONT_APP throughout, and grid
// lines in the darkened grid-line colour.
void InitDialogStyle(QWidget* dialog);
void SetWidgetFontRecursive(QWidget* widget, const QFont& font);
void SetWidgetBackgroundColor(QWidget* widget, const QColor& colour);
void SetWidgetBackgroundRole(QWidget* widget, QPalette::ColorRole role);
void CenterWidgetOnParent(QWidget* widget);
// Where a dialog's top-left corner goes: centred on the active window (on
// the mouse cursor when there is none), raised by the title bar's height.
QPoint PositionOverActiveWindow(const QWidget* dialog);
void CenterWidgetOnWidget(QWidget* widget, QWidget* other);
// Height 26; the buttons of actions with a menu pop it up at once.
void SetupToolBarButtons(QToolBar* toolBar);
QDialog* FindParentDialog(QWidget* widget);
// Deltas of 120 and more pass unchanged; smaller ones add up until they
// reach +-120 and then send one event of delta +-1.
void ForwardWheelEvent(QWheelEvent* event, QWidget* target);
// Forgets the wheel deltas added so far.
void ResetWheelAccumulator();

// File dialogs; empty when cancelled. Afterwards the caller's window is
// active again when it is not the parent.
QString AskOpenFileName(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
    const QString& filter);
QString AskSaveFileName(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
    const QString& filter, bool noOverwriteQuestion);

// With a text a titled separator, else a plain one.
void AddMenuSeparator(QMenu* menu, const QString& text);
// A titled separator before the action (appended without one).
void InsertMenuSeparator(QWidget* widget, QAction* before, const QString& text);

// "Ctrl+", "Shift+", "Alt+" (in this order, as held) and the key's portable
// text; empty when the key has no text.
QString KeySequenceToText(int key, Qt::KeyboardModifiers modifiers);

// Whether session information of the kinds in mask is not to be saved: the
// preference is -1 or has a bit of mask set. Bit 1 is the window layout.
enum : U32 { DISABLE_SAVE_WINDOW_LAYOUT = 1, DISABLE_SAVE_TABLE_LAYOUT = 2 };
bool TestSessionSaveFlag(U32 mask);

// The position selected in the instruction trace history (negative none, 0
// the current program counter, n trace item n - 1) and its program counter.
struct BacktraceSelection {
    I64 position = -1;
    U64 pc = ~U64(0);
    bool valid = false;
};
void SetBacktraceSelection(I64 position);
const BacktraceSelection& GetBacktraceSelection();
// True while a position of 0 or more is announced; the views that follow
// the trace history read it.
void SetBacktraceModeActive(bool on);
bool IsBacktraceModeActive();

// An action of a window: object name, text, the tip as tool and status tip,
// an optional shortcut that works within the window and its children.
QAction* MakeWindowAction(QWidget* window, const char* name, const QString& text, const QString& tip,
                          const QString& shortcut, bool checkable);
