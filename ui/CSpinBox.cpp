/*
 * Shows the value with the digit-group separator from the preferences and strips it again before
 * the base class parses or validates the text; the preference is read anew on every call, so no
 * state is kept.
 */
#include "ui/CSpinBox.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"

#include <algorithm>

namespace {
char16_t Separator()
{
    return BlockSeparatorForPreference(I64(SysVarValue(SysVarAt(PREF_DEC_BLOCK_SEPARATOR))));
}

QString WithoutSeparator(QString text)
{
    const char16_t separator = Separator();
    if (separator != 0 && separator != u',')
        text.remove(QChar(separator));
    return text;
}
} // namespace

CSpinBox::CSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
}

QString CSpinBox::textFromValue(int value) const
{
    QString text = locale().toString(value);
    const char16_t separator = Separator();
    // With the separator None the groups run together.
    if (separator == 0)
        text.remove(QLatin1Char(','));
    else
        text.replace(QLatin1Char(','), QChar(separator));
    return text;
}

int CSpinBox::valueFromText(const QString& text) const
{
    return QSpinBox::valueFromText(WithoutSeparator(text));
}

QValidator::State CSpinBox::validate(QString& input, int& pos) const
{
    // Checks copies, so input and pos stay as typed. Stripping shortens the text: with a dot
    // separator, "1.234" at position 5 becomes "1234" at position 4.
    QString plain = WithoutSeparator(input);
    int plainPos = std::min(pos, int(plain.size()));
    return QSpinBox::validate(plain, plainPos);
}
