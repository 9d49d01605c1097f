// Edit.Color and Edit.Font: one application colour or font set for this run
// (not persisted), and every debug window told. The echo names the colour or
// font by its key, whatever form the caller gave.
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowTexts.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/ColorFontTables.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"

#include <QColor>

namespace {

enum : int {
    kAppearanceInvalidParameterMessage = 32,
    kAppearanceUnknownColorMessage = 48,
    kAppearanceUnknownFontMessage = 54,
};

// A colour name, "#" and hexadecimal digits, or an ARGB number (C prefixes);
// invalid when none of them.
QColor ParseColorArgument(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Names and "#" forms are tried before numbers. The two differ in alpha: "#FF0000" is opaque
    // red, while the number 0xFF0000 has a zero top byte and gives a fully transparent red.
    if (QColor::isValidColorName(trimmed))
        return QColor::fromString(trimmed);
    bool ok = false;
    const U64 argb = ToUInt64CRules(trimmed, &ok);
    // Larger values are refused because the cast to QRgb would drop their upper bits: 0x1FF000000
    // would turn into opaque black.
    if (!ok || argb > 0xFFFFFFFFull)
        return QColor();
    return QColor::fromRgba(QRgb(argb));
}

} // namespace

void CMainWindow::OnActionEditColorTriggered()
{
    const int id = CommandId::EditColor;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    // value() yields an empty string for a missing argument, so a short list is handled by the
    // checks that follow instead of an index out of range.
    const int colorId = ParseColorId(arguments.value(0).trimmed());
    // The id later indexes ColorPreferenceDefaults, so it must be in range. Both arguments are
    // checked before anything changes, and a failed command leaves the colours as they were.
    if (colorId < 0 || colorId >= COLOR_COUNT) {
        SetCommandError(id, MainWindowMessageText(kAppearanceUnknownColorMessage), arguments.value(0));
        return;
    }
    QColor colour = ParseColorArgument(arguments.value(1));
    if (!colour.isValid()) {
        SetCommandError(id, MainWindowMessageText(kAppearanceInvalidParameterMessage), arguments.value(1));
        return;
    }
    // The application's colour is set before the windows are told, so code that looks it up during
    // a repaint finds the new one.
    SetApplicationColor(colorId, colour, false);
    for (CWindow* window : std::as_const(m_windows)) {
        window->SetColor(colorId, colour);
        window->Repaint();
    }
    // rgba() keeps alpha in the top byte: "red" is echoed from 0xFFFF0000, a number that
    // ParseColorArgument turns back into the same colour.
    FormatCommandEcho(id, QString::fromLatin1(ColorPreferenceDefaults[colorId].key),
                      FormatHexValue(colour.rgba(), 8, true, false, false));
}

void CMainWindow::OnActionEditFontTriggered()
{
    const int id = CommandId::EditFont;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    const int fontId = ParseFontId(arguments.value(0).trimmed());
    if (fontId < 0 || fontId >= FONT_COUNT) {
        SetCommandError(id, MainWindowMessageText(kAppearanceUnknownFontMessage),
                        QLatin1Char('"') + arguments.value(0) + QLatin1Char('"'));
        return;
    }
    // A QFont cannot say whether its text was understood, so the verdict comes back through this
    // flag.
    bool valid = false;
    const QFont font = ParseFontText(arguments.value(1), &valid);
    if (!valid) {
        SetCommandError(id, MainWindowMessageText(kAppearanceInvalidParameterMessage),
                        QLatin1Char('"') + arguments.value(1) + QLatin1Char('"'));
        return;
    }
    // The font must be stored first: the call that updates the windows is not passed the font or
    // its id.
    SetApplicationFont(fontId, font, false);
    ApplyGUIFontsToDebugWindows();
    FormatCommandEcho(id, QString::fromLatin1(FontPreferenceTable[fontId].key), arguments.value(1));
}
