/*
 * Keeps an optional user font per id and works out the others: an id without one takes its
 * default, which derives from another id's font in effect and in the end from the application font
 * captured at first use. Because one font can feed several others, a change to any of them throws
 * away the derived defaults and measurements, which are rebuilt on demand. Fonts count as equal
 * when the font system resolves them alike, and a font equal to its default is not kept as a user
 * font. Loading and saving go through a readable text of family, size and style.
 */
#include "ui/AppFonts.h"

#include "foundation/AppSettings.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// user holds a font only where it differed from the default when it was set, and persist marks the
// ones to save. The other members are filled on demand, and empty means not yet computed.
struct FontState {
    std::array<std::optional<QFont>, FONT_COUNT> user;
    std::array<bool, FONT_COUNT> persist{};
    std::array<std::optional<QFont>, FONT_COUNT> defaults;
    std::array<std::unique_ptr<QFontMetrics>, FONT_COUNT> metrics;
    std::optional<int> charWidth;
    std::unique_ptr<QFont> base;
};

FontState& State()
{
    static FontState state;
    return state;
}

bool ValidId(int id)
{
    return id >= 0 && id < FONT_COUNT;
}

const QStringList& FontGroup()
{
    static const QStringList group{QStringLiteral("AppData/Preferences/Fonts")};
    return group;
}

// Clears the slots of all ids, not just the changed one, because defaults form chains: FONT_APP
// feeds FONT_APP_MONO, which feeds FONT_SRC_CODE, which feeds FONT_LINE_NUMBERS. User fonts and
// the base font stay.
void DropDependentCaches()
{
    FontState& s = State();
    for (auto& m : s.metrics)
        m.reset();
    for (auto& d : s.defaults)
        d.reset();
    s.charWidth.reset();
}

void DropId(int id)
{
    FontState& s = State();
    s.user[size_t(id)].reset();
    s.persist[size_t(id)] = false;
    s.defaults[size_t(id)].reset();
    s.metrics[size_t(id)].reset();
}

// The returned pointer belongs to the state and is invalid after the next font change, so callers
// use it at once and do not keep it.
QFontMetrics* Metrics(int id)
{
    if (!ValidId(id))
        return nullptr;
    auto& slot = State().metrics[size_t(id)];
    if (!slot)
        slot = std::make_unique<QFontMetrics>(GetApplicationFont(id));
    return slot.get();
}

// The font each id falls back to: the base font, the monospace font of the
// base, or another id's font in effect.
QFont ComputeDefault(int id)
{
    // The cases ask for the font in effect, not the default, so a user font for FONT_APP_MONO also
    // reaches the ids that derive from it. The references must not form a loop, or the lookup
    // would recurse without end.
    switch (id) {
    case FONT_APP:
        return GetBaseApplicationFont();
    case FONT_APP_MONO:
        return GetMonospaceFont(GetApplicationFont(FONT_APP));
    case FONT_ASM_CODE:
    case FONT_ITEM_VALUE:
    case FONT_SRC_CODE:
        return GetApplicationFont(FONT_APP_MONO);
    case FONT_CONSOLE:
    case FONT_ITEM_NAME:
        return GetApplicationFont(FONT_APP);
    case FONT_EXEC_CNT_ASM:
        return GetApplicationFont(FONT_ASM_CODE);
    case FONT_EXEC_CNT_SRC:
    case FONT_LINE_NUMBERS:
        return GetApplicationFont(FONT_SRC_CODE);
    case FONT_TABLE_HEADER:
        return GetApplicationFont(FONT_ITEM_NAME);
    default:
        return QFont();
    }
}

// Used twice by GetMonospaceFont: a family listed here is accepted as fixed-pitch without a check,
// and the order decides which installed family is preferred.
const char* const kMonospaceFamilies[] = {"Fixed", "Liberation Mono", "Monospace", "Nimbus Mono", "Nimbus Mono L",
    "Terminal", "Ubuntu Mono", "UM Typewriter", "Terminus", "ProFont", "Lucida Console", "Letter Gothic", "HyperFont",
    "FixedSys", "Everson Mono", "Droid Sans Mono", "Dejavu Sans Mono", "Courier", "Courier New", "Courier 10 Pitch",
    "Consolas", "Andale Mono", "FreeMono", "TlwgTypewriter", "Menlo", "Monaco"};

} // namespace

void SetApplicationFont(int id, const QFont& font, bool persist)
{
    if (!ValidId(id))
        return;
    FontState& s = State();
    // On first use, looking up the default of FONT_APP also captures the base font. That has to
    // happen before setFont below changes what QApplication::font() returns, or the user's font
    // would become its own base.
    if (FontsDiffer(font, GetDefaultFont(id))) {
        s.user[size_t(id)] = font;
        if (persist)
            s.persist[size_t(id)] = true;
    } else {
        DropId(id);
    }
    DropDependentCaches();
    if (id == FONT_APP)
        QApplication::setFont(font);
}

void ResetApplicationFont(int id)
{
    if (!ValidId(id))
        return;
    DropId(id);
    DropDependentCaches();
}

QFont GetApplicationFont(int id)
{
    if (ValidId(id) && State().user[size_t(id)])
        return *State().user[size_t(id)];
    return GetDefaultFont(id);
}

QFont GetDefaultFont(int id)
{
    if (!ValidId(id))
        return QFont();
    auto& slot = State().defaults[size_t(id)];
    if (!slot)
        slot = ComputeDefault(id);
    return *slot;
}

QFont GetBaseApplicationFont()
{
    FontState& s = State();
    if (!s.base) {
        const QFont app = QApplication::font();
        const QFontInfo info(app);
        // The desktop's own size, not a fixed one: the user's UI font is the
        // base on this platform. No style name either: in Qt 6 a style name
        // overrides the weight and italic of every font derived from it.
        s.base = std::make_unique<QFont>(info.family(), info.pointSize(), info.weight(), info.italic());
    }
    return *s.base;
}

bool HasUserFont(int id)
{
    return ValidId(id) && State().user[size_t(id)].has_value();
}

int ParseFontId(const QString& text)
{
    bool ok = false;
    const qlonglong number = ToInt64CRules(text.trimmed(), &ok);
    if (ok)
        return number >= 0 && number < FONT_COUNT ? int(number) : -1;
    for (int i = 0; i < FONT_COUNT; ++i) {
        if (text.compare(QLatin1String(FontPreferenceTable[i].key), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String(FontPreferenceTable[i].label), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString FontToText(int id)
{
    const QFontInfo info(GetApplicationFont(id));
    const bool bold = info.weight() > QFont::Normal;
    const QString style = info.italic() ? (bold ? QStringLiteral("Bold Italic") : QStringLiteral("Italic"))
                                        : (bold ? QStringLiteral("Bold") : QStringLiteral("Normal"));
    return info.family() + QStringLiteral(",  ") + QString::number(info.pointSize()) + QStringLiteral("pt,  ") + style;
}

// The text "Courier New,  10pt,  Bold Italic" splits into Courier New, 10 and Bold Italic and
// gives a bold italic 10-point font with valid true. A size of 72 still gives a 72-point font, but
// valid is false, and LoadApplicationFonts then ignores it.
QFont ParseFontText(const QString& text, bool* valid)
{
    if (valid)
        *valid = false;
    QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return QFont();
    for (QString& part : parts)
        part = part.trimmed().remove(QLatin1Char('"'));
    QString sizeText = parts[1];
    sizeText.remove(QLatin1String("pt"));
    bool ok = false;
    const uint size = sizeText.toUInt(&ok, 10);
    const QString& style = parts[2];
    const auto has = [&style](const char* word) { return style.contains(QLatin1String(word), Qt::CaseInsensitive); };
    // Qt 6 weights for the classic steps 75, 63, 25 and 50.
    QFont::Weight weight = QFont::Normal;
    // The words are searched as substrings and the first match wins, so "DemiBold" contains "Bold"
    // and gives Bold, not DemiBold.
    if (has("Bold") || has("Black") || has("Dark"))
        weight = QFont::Bold;
    else if (has("Medium"))
        weight = QFont::DemiBold;
    else if (has("Light"))
        weight = QFont::Light;
    // The style word is carried by weight and italic alone: a style name
    // the family lacks ("Bold Italic" of a family with "Bold Oblique") would
    // make the font system fall back to the regular face.
    const QFont font(parts[0], ok ? int(std::min<uint>(size, 1000)) : -1, weight, has("Italic") || has("Oblique"));
    if (valid)
        *valid = ok && size >= 1 && size <= 59;
    return font;
}

bool FontsDiffer(const QFont& a, const QFont& b)
{
    const QFontInfo ia(a);
    const QFontInfo ib(b);
    return ia.family() != ib.family() || ia.pointSize() != ib.pointSize() || ia.weight() != ib.weight()
        || ia.italic() != ib.italic();
}

QFont GetMonospaceFont(const QFont& font)
{
    for (const char* family : kMonospaceFamilies) {
        if (font.family().compare(QLatin1String(family), Qt::CaseInsensitive) == 0)
            return font;
    }
    QFont probe(font);
    // A family name that should match nothing makes the font system go by the typewriter hint,
    // while size, weight and italic still come from the original font.
    probe.setFamily(QStringLiteral("unknown"));
    probe.setStyleHint(QFont::TypeWriter);
    const QFontInfo info(probe);
    QFont result(info.family(), info.pointSize(), info.weight(), info.italic());
    result.setStyleName(info.styleName());
    // Qt 6 metrics are integral through QFontMetrics; no strategy needed.
    result.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(result).fixedPitch())
        return result;
    // The font system's choice for "monospace" need not be fixed-pitch (a
    // machine with the Noto fonts offers Noto Sans Mono, which does not say
    // so): take the system's fixed font, else a fixed-pitch family that is
    // installed, the well-known ones first.
    auto sameShape = [&font](const QString& family) {
        QFont f(family);
        // A font sized in pixels reports a point size of -1, which setPointSize does not accept;
        // such a font gets the default size here.
        if (font.pointSize() > 0)
            f.setPointSize(font.pointSize());
        f.setWeight(font.weight());
        f.setItalic(font.italic());
        f.setStyleHint(QFont::TypeWriter);
        return f;
    };
    auto fixedAndInstalled = [](const QFont& f) {
        const QFontInfo resolved(f);
        // QFontInfo describes the substitute when a family cannot be matched, so fixed pitch alone
        // does not show that the named family was used. The names have to agree as well.
        return resolved.fixedPitch() && resolved.family().compare(f.family(), Qt::CaseInsensitive) == 0;
    };
    const QFont system = sameShape(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    if (QFontInfo(system).fixedPitch())
        return system;
    const QStringList installed = QFontDatabase::families();
    for (const char* name : kMonospaceFamilies) {
        for (const QString& family : installed) {
            if (family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0 && fixedAndInstalled(sameShape(family)))
                return sameShape(family);
        }
    }
    for (const QString& family : installed) {
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)
            && fixedAndInstalled(sameShape(family)))
            return sameShape(family);
    }
    // No fixed-pitch font on the machine at all.
    return system;
}

int GetTextWidth(int id, const QString& text)
{
    QFontMetrics* m = Metrics(id);
    return m ? m->horizontalAdvance(text) : 0;
}

int GetLineHeight(int id)
{
    QFontMetrics* m = Metrics(id);
    // A font with negative leading has a lineSpacing below its height; taking the larger value
    // leaves room for the full glyphs.
    return m ? std::max(m->height(), m->lineSpacing()) : 0;
}

int GetCharWidth()
{
    FontState& s = State();
    if (!s.charWidth) {
        QFontMetrics* m = Metrics(FONT_ITEM_NAME);
        const auto& frequencies = LetterFrequencyTable();
        double sum = 0;
        double weights = 0;
        // Each letter counts once in lower and once in upper case with the same frequency, hence 2
        // * f. The average is raised by 3 percent and cut to whole pixels: 8 gives 8.24 and so 8,
        // 40 gives 41.2 and so 41.
        for (char c = 'a'; c <= 'z'; ++c) {
            const double f = frequencies.value(QLatin1Char(c));
            sum += m->horizontalAdvance(QLatin1Char(c)) * f + m->horizontalAdvance(QChar(QLatin1Char(c)).toUpper()) * f;
            weights += 2 * f;
        }
        s.charWidth = weights > 0 ? int(sum / weights * 1.03) : 0;
    }
    return *s.charWidth;
}

// Draws the glyph black on white in a square as wide as the digit 0, then counts the dark pixels
// along the middle row, where only the stem is crossed.
int MeasureFontGlyphBox(const QFont& font)
{
    const QFontMetrics m(font);
    const int size = std::max(1, m.horizontalAdvance(QLatin1Char('0')));
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("I"));
    }
    int count = 0;
    const int y = size / 2;
    for (int x = 0; x < size; ++x) {
        const QRgb p = image.pixel(x, y);
        // The weights add up to 32, so this is a grey level from 0 to 255. Below 100 counts as
        // ink; an anti-aliased edge pixel of grey 128 does not.
        if ((11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) / 32 < 100)
            ++count;
    }
    return std::max(1, count);
}

void ResetApplicationFonts()
{
    for (int i = 0; i < FONT_COUNT; ++i)
        DropId(i);
    DropDependentCaches();
}

void LoadApplicationFonts()
{
    for (int i = 0; i < FONT_COUNT; ++i) {
        const QString key = QLatin1String(FontPreferenceTable[i].key);
        if (!HasAppSetting(FontGroup(), key))
            continue;
        bool valid = false;
        const QFont font = ParseFontText(GetAppSetting(FontGroup(), key).toString(), &valid);
        // The font is compared with the default of this moment, which can depend on ids loaded
        // earlier in the loop, so the loop's order affects which fonts are kept as user fonts.
        if (valid)
            SetApplicationFont(i, font, true);
    }
}

void SaveApplicationFonts()
{
    for (int i = 0; i < FONT_COUNT; ++i) {
        const QString key = QLatin1String(FontPreferenceTable[i].key);
        // Any id without a persistent user font loses its entry, so the next load leaves it on its
        // default.
        if (State().persist[size_t(i)] && State().user[size_t(i)])
            SetAppSetting(FontGroup(), key, FontToText(i));
        else
            RemoveAppSetting(MakeAppSettingKey(FontGroup(), key));
    }
}

void FreeFontCaches()
{
    for (auto& m : State().metrics)
        m.reset();
    State().base.reset();
}
