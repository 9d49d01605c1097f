#pragma once
// The common look of the framework's dialogs: title bar with a close button
// only, the application font, the grid-line colour, line heights, centring
// and palette backgrounds.
#include <QPalette>

class QWidget;

// Title bar and close button only; the widget and its children get the
// application font; grid lines in the table grid colour, darkened.
void StyleDialog(QWidget* dialog);
// The larger of the application font's height and line spacing.
int AppFontLineHeight();
// The width of text in the application font.
int AppFontTextWidth(const QString& text);
// Moves the widget to the centre of its parent (of the screen without one).
void CentreOnParent(QWidget* widget);
// The widget's background, by style sheet, from its palette's role.
void BackgroundFromPaletteRole(QWidget* widget, QPalette::ColorRole role);
