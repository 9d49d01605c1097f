/*
 * Keeps each application colour in three parallel tables indexed by id: the default, the one
 * painting reads and the one to be stored. The first access fills them, turning defaults that
 * stand for a palette role into real colours. A reset copies the defaults over the other two and a
 * load lays the stored colours on top, so a reset after a load undoes it. Setting a colour can
 * reach further, into the Qt application palette for the selection colours and into the pixmap
 * cache for the arrow colours. Colours computed straight from the palette sit in a separate cache
 * until it is dropped.
 */
#include "ui/AppColors.h"

#include "foundation/AppSettings.h"
#include "foundation/NumberParse.h"
#include "ui/AppIcons.h"

#include <QApplication>
#include <QPalette>

#include <array>

namespace {

// Three ARGB values per id. Saving compares current with defaults but writes saved; current and
// saved differ only after a colour was set with alsoSaved false.
struct ColorTables {
    std::array<U32, COLOR_COUNT> defaults{};
    std::array<U32, COLOR_COUNT> current{};
    std::array<U32, COLOR_COUNT> saved{};
    bool initialised = false;
};

bool ResolvePaletteValue(U32 value, QColor* out);

ColorTables& Tables()
{
    static ColorTables t;
    if (!t.initialised) {
        t.initialised = true;
        // Colours that follow the palette hold its colour from the first use,
        // not the marker value, so windows built before the appearance is
        // loaded do not paint them black.
        for (int i = 0; i < COLOR_COUNT; ++i) {
            U32 value = ColorPreferenceDefaults[i].defaultArgb;
            QColor resolved;
            if (ResolvePaletteValue(value, &resolved))
                value = resolved.rgba();
            t.defaults[size_t(i)] = t.current[size_t(i)] = t.saved[size_t(i)] = value;
        }
    }
    return t;
}

bool ValidId(int id)
{
    return id >= 0 && id < COLOR_COUNT;
}

const QStringList& ColorGroup()
{
    static const QStringList group{QStringLiteral("AppData/Preferences/Colors")};
    return group;
}

// Special default values stand for palette colours of the moment.
bool ResolvePaletteValue(U32 value, QColor* out)
{
    // Read anew at each call, so the same marker can give another colour after a palette change.
    // Callers store the result to keep it fixed.
    const QPalette palette = QApplication::palette();
    switch (value) {
    case COLOR_FROM_PALETTE_BASE:
        *out = palette.color(QPalette::Base);
        return true;
    case COLOR_FROM_PALETTE_TEXT:
        *out = palette.color(QPalette::Text);
        return true;
    case COLOR_FROM_PALETTE_HIGHLIGHT:
        *out = palette.color(QPalette::Highlight);
        return true;
    case COLOR_FROM_PALETTE_HIGHLIGHTED_TEXT:
        *out = palette.color(QPalette::HighlightedText);
        return true;
    case COLOR_FROM_PALETTE_BASE_SHADED:
        *out = ShiftColorLightness(palette.color(QPalette::Base), 40);
        return true;
    default:
        return false;
    }
}

// Each slot starts out transparent, which Cached takes as empty. A new slot has to start the same
// way, or its colour would never be computed.
struct PaletteCache {
    QColor base = Qt::transparent;
    QColor window = Qt::transparent;
    QColor text = Qt::transparent;
    QColor textDisabled = Qt::transparent;
    QColor mix = Qt::transparent;
    std::array<QColor, 3> shade{QColor(Qt::transparent), QColor(Qt::transparent), QColor(Qt::transparent)};
};

PaletteCache& Cache()
{
    static PaletteCache cache;
    return cache;
}

// An entry still transparent counts as not yet computed.
template <typename F>
QColor Cached(QColor& slot, F compute)
{
    // compute may itself fill other slots, as the mix colour does with base and window. The
    // reference stays valid meanwhile because the cache is one static object.
    if (slot == QColor(Qt::transparent))
        slot = compute();
    return slot;
}

// The program counter arrows are recoloured when loaded: a change of their
// colour drops them from the cache, the 12-pixel side-bar arrows included,
// so the next request recolours them.
void DropRecolouredArrows(int id)
{
    const bool active = id == COLOR_PC_ACTIVE || id == COLOR_CALL_SITE_ACTIVE;
    const char* const* names = nullptr;
    // These names have to match the ones GetPixmap recolours, and the variants too: 1 is active, 0
    // inactive. COLOR_PC_INACTIVE, for example, drops both pc entries under variant 0 and leaves
    // variant 1 alone.
    static const char* const pc[] = {"arrow-pc.png", "arrow-pc-12.png"};
    static const char* const callSite[] = {"arrow-pc-yellow.png", "arrow-pc-yellow-12.png"};
    if (id == COLOR_PC_ACTIVE || id == COLOR_PC_INACTIVE)
        names = pc;
    else if (id == COLOR_CALL_SITE_ACTIVE || id == COLOR_CALL_SITE_INACTIVE)
        names = callSite;
    if (!names)
        return;
    for (int i = 0; i < 2; ++i)
        DropCachedPixmap(QLatin1String(names[i]), active ? 1 : 0);
}

} // namespace

void SetApplicationColor(int id, const QColor& colour, bool alsoSaved)
{
    if (!ValidId(id))
        return;
    if (id == COLOR_SELECTION_HIGHLIGHT || id == COLOR_SELECTION_HIGHLIGHT_TEXT) {
        QPalette palette = QApplication::palette();
        // Only the Active group changes, so GetHighlightColor(false), which reads the Inactive
        // group, still returns the platform's own colour.
        palette.setBrush(QPalette::Active,
            id == COLOR_SELECTION_HIGHLIGHT ? QPalette::Highlight : QPalette::HighlightedText, QBrush(colour));
        QApplication::setPalette(palette);
    }
    DropRecolouredArrows(id);
    // Rebuilding the colour from its three channels discards alpha: 0x80102030 is stored as
    // 0xFF102030.
    const U32 rgb = QColor(colour.red(), colour.green(), colour.blue()).rgba();
    Tables().current[size_t(id)] = rgb;
    if (alsoSaved)
        Tables().saved[size_t(id)] = rgb;
}

void ResetApplicationColor(int id)
{
    if (!ValidId(id))
        return;
    ColorTables& t = Tables();
    const U32 value = t.defaults[size_t(id)];
    t.current[size_t(id)] = t.saved[size_t(id)] = value;
    DropRecolouredArrows(id);
    // The default is still a marker here only when ResetApplicationColors has just put it back; it
    // is then replaced by the palette's colour of the moment. A default resolved earlier is an
    // ordinary value and stays, even if the palette has changed since.
    QColor resolved;
    if (ResolvePaletteValue(value, &resolved))
        t.defaults[size_t(id)] = t.current[size_t(id)] = t.saved[size_t(id)] = resolved.rgba();
}

QColor GetApplicationColor(int id)
{
    return ValidId(id) ? QColor::fromRgba(Tables().current[size_t(id)]) : QColor(Qt::black);
}

QColor GetDefaultApplicationColor(int id)
{
    return ValidId(id) ? QColor::fromRgba(Tables().defaults[size_t(id)]) : QColor(Qt::black);
}

QColor GetSavedApplicationColor(int id)
{
    return ValidId(id) ? QColor::fromRgba(Tables().saved[size_t(id)]) : QColor(Qt::black);
}

AppColorEntry GetApplicationColorEntry(int id)
{
    if (!ValidId(id))
        return {-1, 0xFF000000u, {}, {}, {}};
    const ColorPreference& row = ColorPreferenceDefaults[id];
    return {id, Tables().current[size_t(id)], QString::fromLatin1(row.key), QString::fromLatin1(row.label),
        QString::fromLatin1(row.description)};
}

int ParseColorId(const QString& text)
{
    bool ok = false;
    const qlonglong number = ToInt64CRules(text.trimmed(), &ok);
    // Text that reads as a number is settled here: with 41 ids, "41" gives -1 and is not tried as
    // a key or label.
    if (ok)
        return number >= 0 && number < COLOR_COUNT ? int(number) : -1;
    for (int i = 0; i < COLOR_COUNT; ++i) {
        if (text.compare(QLatin1String(ColorPreferenceDefaults[i].key), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String(ColorPreferenceDefaults[i].label), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QColor GetPcColor(bool active)
{
    return GetApplicationColor(active ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
}

QColor GetCallSiteColor(bool active)
{
    return GetApplicationColor(active ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
}

QColor GetChangeLevelColor(int level, bool foreground)
{
    // Relies on consecutive ids for the three levels: level 3 in the foreground reads
    // COLOR_CHANGE_LEVEL_1_FG + 2.
    if (level >= 1 && level <= 3)
        return GetApplicationColor((foreground ? COLOR_CHANGE_LEVEL_1_FG : COLOR_CHANGE_LEVEL_1_BG) + level - 1);
    return foreground ? GetTextColor(true) : QColor(Qt::transparent);
}

QColor GetHighlightColor(bool useApplicationColor)
{
    if (useApplicationColor)
        return GetApplicationColor(COLOR_SELECTION_HIGHLIGHT);
    return QApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
}

QColor GetHighlightedTextColor(bool useApplicationColor)
{
    if (useApplicationColor)
        return GetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT);
    return QApplication::palette().color(QPalette::Inactive, QPalette::HighlightedText);
}

QColor GetBaseColor()
{
    return Cached(Cache().base, [] { return QApplication::palette().color(QPalette::Base); });
}

QColor GetWindowColor()
{
    return Cached(Cache().window, [] { return QApplication::palette().color(QPalette::Window); });
}

QColor GetTextColor(bool enabled)
{
    if (enabled)
        return Cached(Cache().text, [] { return QApplication::palette().color(QPalette::Text); });
    return Cached(Cache().textDisabled,
        [] { return ShiftColorLightness(QApplication::palette().color(QPalette::Text), 120); });
}

// Averages each channel with integer division, so a base of 255 and a window of 240 give 495 / 2 =
// 247.
QColor GetBaseWindowMixColor()
{
    return Cached(Cache().mix, [] {
        const QColor b = GetBaseColor();
        const QColor w = GetWindowColor();
        return QColor((b.red() + w.red()) / 2, (b.green() + w.green()) / 2, (b.blue() + w.blue()) / 2);
    });
}

QColor GetBaseShadeColor(int variant)
{
    const size_t slot = variant == 0 ? 0 : variant == 1 ? 1 : 2;
    return Cached(Cache().shade[slot], [slot] {
        if (slot == 0)
            return ShiftColorLightness(GetBaseColor(), 20);
        if (slot == 1)
            return ShiftColorLightness(GetBaseColor(), 30);
        // Only the brightness of the shifted base is used. Hue (0.14, about 50 degrees) and
        // saturation (5 percent) are fixed, so a dark base gives a dark tint.
        const QColor shifted = ShiftColorLightness(GetBaseColor(), 5);
        QColor tinted = QColor::fromHsvF(0.14f, 0.05f, shifted.valueF());
        tinted.setAlpha(255);
        return tinted.toRgb();
    });
}

void ResetApplicationColors()
{
    ColorTables& t = Tables();
    // The raw table values go back first, markers included, so that ResetApplicationColor resolves
    // them against the present palette instead of keeping the colours found earlier.
    for (int i = 0; i < COLOR_COUNT; ++i)
        t.defaults[size_t(i)] = ColorPreferenceDefaults[i].defaultArgb;
    for (int i = 0; i < COLOR_COUNT; ++i)
        ResetApplicationColor(i);
}

void LoadApplicationColors()
{
    for (int i = 0; i < COLOR_COUNT; ++i) {
        const QString name = GetAppSetting(ColorGroup(), QLatin1String(ColorPreferenceDefaults[i].key),
            GetDefaultApplicationColor(i).name())
                                 .toString();
        QColor colour(name);
        if (!colour.isValid())
            colour = Qt::black;
        SetApplicationColor(i, colour, true);
    }
}

void SaveApplicationColors()
{
    for (int i = 0; i < COLOR_COUNT; ++i) {
        const QString key = QLatin1String(ColorPreferenceDefaults[i].key);
        // A colour equal to its default loses its entry instead of being written, so the id goes
        // on following the default, even one taken from the palette.
        if (Tables().current[size_t(i)] == Tables().defaults[size_t(i)])
            RemoveAppSetting(MakeAppSettingKey(ColorGroup(), key));
        else
            SetAppSetting(ColorGroup(), key, GetSavedApplicationColor(i).name());
    }
}

// A fresh cache makes the slots transparent and so empty again. The colour tables, with the
// defaults already resolved from the palette, keep their values.
void DropPaletteColorCache()
{
    Cache() = PaletteCache();
}

// The inner call does not recurse: its argument is an RgbaColor, which selects the foundation's
// overload.
QColor ShiftColorLightness(const QColor& colour, int amount)
{
    return ToQColor(ShiftColorLightness(ToRgbaColor(colour), amount));
}

QColor ToQColor(RgbaColor colour)
{
    return colour.IsValid() ? QColor::fromRgba(colour.Argb()) : QColor();
}

RgbaColor ToRgbaColor(const QColor& colour)
{
    return colour.isValid() ? RgbaColor::FromArgb(colour.rgba()) : RgbaColor();
}
