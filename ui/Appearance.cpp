#include "ui/Appearance.h"

#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <array>
#include <optional>

namespace {

std::array<std::optional<QFont>, FONT_COUNT>& UserFonts()
{
    static std::array<std::optional<QFont>, FONT_COUNT> fonts;
    return fonts;
}

bool IsFixedPitchFont(int id)
{
    switch (id) {
    case FONT_APP_MONO:
    case FONT_ASM_CODE:
    case FONT_CONSOLE:
    case FONT_EXEC_CNT_ASM:
    case FONT_EXEC_CNT_SRC:
    case FONT_ITEM_VALUE:
    case FONT_LINE_NUMBERS:
    case FONT_SRC_CODE:
        return true;
    default:
        return false;
    }
}

} // namespace

QFont GetDefaultFont(int id)
{
    if (IsFixedPitchFont(id))
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return QApplication::font();
}

QFont GetApplicationFont(int id)
{
    if (id >= 0 && id < FONT_COUNT && UserFonts()[size_t(id)])
        return *UserFonts()[size_t(id)];
    return GetDefaultFont(id);
}

void SetApplicationFont(int id, const QFont& font)
{
    if (id < 0 || id >= FONT_COUNT)
        return;
    if (font == GetDefaultFont(id))
        UserFonts()[size_t(id)].reset();
    else
        UserFonts()[size_t(id)] = font;
}

QColor ShiftColorLightness(const QColor& colour, int amount)
{
    const bool dark = colour.lightness() <= 128;
    const auto shift = [dark, amount](int c) { return dark ? std::min(255, c + amount) : std::max(0, c - amount); };
    return QColor(shift(colour.red()), shift(colour.green()), shift(colour.blue()), 255);
}

QColor GetTextColor(bool enabled)
{
    const QColor text = QApplication::palette().color(QPalette::Text);
    return enabled ? text : ShiftColorLightness(text, 120);
}

QWidget* GetMainWindowWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainWindow"))
            return w;
    }
    return nullptr;
}

QString KeySequenceToText(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
        || key == Qt::Key_Meta)
        return {};
    QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    if (text.isEmpty())
        return {};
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
    const I64 flags = I64(SysVarValue(SysVarAt(PREF_SESSION_SAVE_FLAGS)));
    return flags == -1 || I32(flags) == -1 || (U64(flags) & mask) != 0;
}

void AddMenuSeparator(QMenu* menu, const QString& text)
{
    if (!menu)
        return;
    QAction* separator = menu->addSeparator();
    separator->setText(text);
}
