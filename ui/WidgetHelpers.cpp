/*
 * Small stateless helpers for styling, placing and wiring widgets stand here beside three pieces
 * of state shared by the whole program. The wheel sum collects small deltas across calls of
 * ForwardWheelEvent until one step is due. The backtrace selection is resolved to an address once,
 * when it is set, from the device state or the installed UI services; readers then get the stored
 * result. The backtrace mode flag is separate: setting a selection does not change it, so the
 * caller keeps the two in step. None of this state is locked.
 */
#include "ui/WidgetHelpers.h"

#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/CFileNameQuestion.h"
#include "ui/CMenuSeparator.h"
#include "ui/UiServices.h"
#include "ui/WindowDeviceState.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidgetAction>

#include <memory>

namespace {
// One sum serves all targets, so a remainder left by one widget counts towards the next unless
// ResetWheelAccumulator runs between them.
int g_wheelAccumulator = 0;
BacktraceSelection g_backtrace;
bool g_backtraceModeActive = false;

// Hands the focus back after a file dialog. Nothing is done when the caller is the dialog's
// parent.
void Reactivate(QWidget* caller, QWidget* parent)
{
    if (caller && caller != parent)
        caller->window()->activateWindow();
}
} // namespace

QWidget* GetMainWindowWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainWindow"))
            return w;
    }
    return nullptr;
}

void InitDialogStyle(QWidget* dialog)
{
    if (!dialog)
        return;
    // This replaces all window flags, and Qt hides a visible widget when they change, so the style
    // belongs before the dialog is shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    SetWidgetFontRecursive(dialog, GetApplicationFont(FONT_APP));
    // Replaces any style sheet set on the dialog earlier.
    dialog->setStyleSheet(
        QStringLiteral("gridline-color:") + GetApplicationColor(COLOR_TABLE_GRID_LINES).darker(120).name());
}

void SetWidgetFontRecursive(QWidget* widget, const QFont& font)
{
    if (!widget)
        return;
    widget->setFont(font);
    // The search covers all descendants, not just direct children. Widgets created later are not
    // reached.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setFont(font);
}

void SetWidgetBackgroundColor(QWidget* widget, const QColor& colour)
{
    // The QWidget selector also matches the descendants, so they take the background too. An
    // earlier style sheet of the widget is lost.
    if (widget)
        widget->setStyleSheet(QStringLiteral("QWidget {background:") + colour.name() + QLatin1Char('}'));
}

void SetWidgetBackgroundRole(QWidget* widget, QPalette::ColorRole role)
{
    if (widget)
        SetWidgetBackgroundColor(widget, widget->palette().color(role));
}

void CenterWidgetOnWidget(QWidget* widget, QWidget* other)
{
    if (!widget || !other)
        return;
    const QRect g = other->geometry();
    const QPoint centre = g.center();
    widget->move(centre.x() - widget->width() / 2, centre.y() - widget->height() / 2);
}

void CenterWidgetOnParent(QWidget* widget)
{
    if (widget)
        CenterWidgetOnWidget(widget, widget->parentWidget());
}

QPoint PositionOverActiveWindow(const QWidget* dialog)
{
    QPoint centre = QCursor::pos();
    if (const QWidget* active = QApplication::activeWindow()) {
        const QRect r = active->rect();
        // The rectangle is in the window's own coordinates, so its middle has to be mapped to the
        // screen.
        centre = active->mapToGlobal(QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2));
    }
    if (!dialog)
        return centre;
    const int titleBar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
    // With the centre at (500, 400), a 300 x 200 dialog and a title bar of 24, the corner is (350,
    // 276). The dialog's current size counts, so it should have its final size by now.
    return QPoint(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2 - titleBar);
}

void SetupToolBarButtons(QToolBar* toolBar)
{
    if (!toolBar)
        return;
    toolBar->setFixedHeight(26);
    for (QAction* action : toolBar->actions()) {
        if (!action->menu())
            continue;
        // An action may be shown by something other than a tool button; the cast then gives null
        // and the action is skipped.
        if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action)))
            button->setPopupMode(QToolButton::InstantPopup);
    }
}

QDialog* FindParentDialog(QWidget* widget)
{
    // The search starts at the widget itself, so a dialog passed in is its own answer.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            return dialog;
    }
    return nullptr;
}

void ResetWheelAccumulator()
{
    g_wheelAccumulator = 0;
}

void ForwardWheelEvent(QWheelEvent* event, QWidget* target)
{
    if (!event || !target)
        return;
    const QPoint angle = event->angleDelta();
    // An event counts as horizontal only when it has no vertical part; in a diagonal one the x
    // delta is dropped.
    const bool horizontal = angle.y() == 0 && angle.x() != 0;
    const int delta = horizontal ? angle.x() : angle.y();
    if (delta >= 120) {
        // The target gets a copy, which sendEvent does not take over; the pointer frees it
        // afterwards.
        std::unique_ptr<QWheelEvent> copy(event->clone());
        QCoreApplication::sendEvent(target, copy.get());
        return;
    }
    // Three deltas of 50 give 50, 100 and 150: the third sends a step of 1 and the surplus 30 is
    // dropped by the reset. Movement the other way is subtracted from the sum.
    g_wheelAccumulator += delta;
    int step = 0;
    if (g_wheelAccumulator >= 120)
        step = 1;
    else if (g_wheelAccumulator <= -120)
        step = -1;
    if (step == 0)
        return;
    g_wheelAccumulator = 0;
    // The pixel delta is left empty, so a receiver must read the direction from the angle delta.
    QWheelEvent forwarded(event->position(), event->globalPosition(), QPoint(),
        horizontal ? QPoint(step, 0) : QPoint(0, step), event->buttons(), event->modifiers(), Qt::NoScrollPhase,
        false);
    QCoreApplication::sendEvent(target, &forwarded);
}

QString AskOpenFileName(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
    const QString& filter)
{
    // When a hook answers, no file dialog opens, so there is no focus to hand back.
    if (CFileNameQuestion::IsAnsweredByHook())
        return CFileNameQuestion(parent, CFileNameQuestion::OPEN_FILE, title, directory, filter).Ask();
    const QString path = QFileDialog::getOpenFileName(parent, title, directory, filter);
    Reactivate(caller, parent);
    return path;
}

QString AskSaveFileName(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
    const QString& filter, bool noOverwriteQuestion)
{
    if (CFileNameQuestion::IsAnsweredByHook())
        return CFileNameQuestion(parent, CFileNameQuestion::SAVE_FILE, title, directory, filter).Ask();
    const QString path = QFileDialog::getSaveFileName(parent, title, directory, filter, nullptr,
        noOverwriteQuestion ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    Reactivate(caller, parent);
    return path;
}

void AddMenuSeparator(QMenu* menu, const QString& text)
{
    if (!menu)
        return;
    if (text.isEmpty()) {
        menu->addSeparator();
        return;
    }
    auto* separator = new CMenuSeparator(menu);
    separator->title = text;
    menu->addAction(separator->CreateWidgetAction(menu));
}

void InsertMenuSeparator(QWidget* widget, QAction* before, const QString& text)
{
    if (!widget)
        return;
    auto* separator = new CMenuSeparator(widget);
    separator->title = text;
    widget->insertAction(before, separator->CreateWidgetAction(widget));
}

QString KeySequenceToText(int key, Qt::KeyboardModifiers modifiers)
{
    // A modifier pressed alone is not a key combination yet and gives no text.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
        || key == Qt::Key_Meta)
        return {};
    QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    if (text.isEmpty())
        return {};
    // Prefixes are prepended, so the last one added stands first: S becomes Shift+S, then
    // Ctrl+Shift+S.
    if (modifiers & Qt::AltModifier)
        text.prepend(QLatin1String("Alt+"));
    if (modifiers & Qt::ShiftModifier)
        text.prepend(QLatin1String("Shift+"));
    if (modifiers & Qt::ControlModifier)
        text.prepend(QLatin1String("Ctrl+"));
    return text;
}

bool TestSessionSaveFlag(U32 mask)
{
    // The second test catches a -1 held as an unsigned 32-bit value, 4294967295. Otherwise one
    // shared bit is enough: flags 3 with mask 2 gives true.
    const I64 flags = I64(SysVarValue(SysVarAt(PREF_SESSION_SAVE_FLAGS)));
    return flags == -1 || I32(flags) == -1 || (U64(flags) & mask) != 0;
}

void SetBacktraceSelection(I64 position)
{
    // The old address is cleared first, so a negative position or a failed read never leaves it
    // behind as valid.
    g_backtrace.position = position;
    g_backtrace.pc = ~U64(0);
    g_backtrace.valid = false;
    if (position < 0)
        return;
    if (position == 0) {
        // The halt PC is copied now; a later halt does not update it until the selection is set
        // again.
        g_backtrace.pc = ReadWindowDeviceState().haltPc;
        g_backtrace.valid = true;
        return;
    }
    // Position 0 is taken by the program counter, so position 5 reads item 4.
    U64 address = 0;
    // Larger values in the store are markers, not addresses.
    if (UiLayer().ReadTraceItemAddress(U64(position - 1), &address) && address <= 0xFFFFFFEFull) {
        g_backtrace.pc = address;
        g_backtrace.valid = true;
    }
}

// The reference is to the shared selection, so its contents change with the next
// SetBacktraceSelection.
const BacktraceSelection& GetBacktraceSelection()
{
    return g_backtrace;
}

void SetBacktraceModeActive(bool on)
{
    g_backtraceModeActive = on;
}

bool IsBacktraceModeActive()
{
    return g_backtraceModeActive;
}

QAction* MakeWindowAction(QWidget* window, const char* name, const QString& text, const QString& tip,
                          const QString& shortcut, bool checkable)
{
    // The window owns the action, but it is not added to any widget here. The caller must do that
    // before the shortcut can work.
    auto* action = new QAction(window);
    action->setObjectName(QLatin1String(name));
    action->setText(text);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setCheckable(checkable);
    return action;
}
