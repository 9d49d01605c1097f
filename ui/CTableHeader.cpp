/*
 * Saves a table header's sort column, sort order, visible columns and widths as one text line and
 * restores them from it. GetStateStr writes the line; SetStateStr parses it into m_layout without
 * touching the display, and ApplyColumnLayout then carries m_layout out. Columns are identified by
 * name in the line and by section number in m_layout, so the model must be attached before a line
 * is read. A separate setting holds the names of all columns known at the last save, which reveals
 * columns added since.
 */
#include "ui/CTableHeader.h"

#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "foundation/TextHelpers.h"
#include "ui/Appearance.h"
#include "ui/CModelViewWindow.h"
#include "ui/Appearance.h"


#include <algorithm>

namespace {

const char* const kStateKeys[] = {"TableHeader", "SortCol", "SortOrder", "VisibleCols", "ColWidths"};
// Indexes into kStateKeys; both lists must keep the same order.
enum { KEY_TABLE_HEADER, KEY_SORT_COL, KEY_SORT_ORDER, KEY_VISIBLE_COLS, KEY_COL_WIDTHS };
constexpr int kMinStoredWidth = 27;
// Used for a visible column whose layout entry has width 0.
constexpr int kDefaultAppliedWidth = 100;

CModelViewWindow* OwningWindow(const QWidget* widget)
{
    // Starts at the parent and climbs; null when no ancestor is such a window.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* window = qobject_cast<CModelViewWindow*>(w))
            return window;
    }
    return nullptr;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The entries of a list value: brackets removed, split at ";", at most the
// given number, each unquoted.
QStringList ListEntries(const QString& value, int limit)
{
    QString text = value;
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() > limit)
        parts = parts.mid(0, limit);
    for (QString& part : parts)
        part = UnquoteString(part);
    return parts;
}

} // namespace

CTableHeader::CTableHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setFont(GetApplicationFont(FONT_TABLE_HEADER));
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setDefaultSectionSize(26);
    setSortIndicatorShown(true);
    setSortIndicator(0, Qt::AscendingOrder);
    setStretchLastSection(true);
    setFixedHeight(GetLineHeight(FONT_TABLE_HEADER) + 7);
}

// The key names the settings group and opens the state line. A line saved under one key is refused
// under another, so the name and keyFromObjectName must be the same when saving and loading.
QString CTableHeader::GetStateKey() const
{
    if (!keyFromObjectName) {
        if (CModelViewWindow* window = OwningWindow(this))
            return window->GetName();
    }
    return objectName();
}

QString CTableHeader::GetColumnName(int section) const
{
    if (!model())
        return {};
    const QString text = model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    // Both writing the line and looking names up go through this method, so the replaced name
    // matches on both sides.
    if (GetStateKey() == QLatin1String("Code Profile") && text == QLatin1String("Function"))
        return QStringLiteral("File / Function");
    return text;
}

int CTableHeader::FindSectionByName(const QString& name) const
{
    for (int section = 0; section < count(); ++section) {
        // With duplicate names the first section wins.
        if (GetColumnName(section) == name)
            return section;
    }
    return -1;
}

// ---------------------------------------------------------------- Positions

int CTableHeader::GetVisiblePosition(int section) const
{
    // Counts the hidden sections up to this one and subtracts them. With the visual order A, B
    // (hidden), C, section C has visual index 2 and one hidden before it, giving 1. A hidden
    // section counts itself and so yields the position of the visible one before it, or -1 if
    // there is none. A section out of range gives a negative result.
    const int visual = section >= 0 && section < count() ? visualIndex(section) : -1;
    int hidden = 0;
    for (int v = 0; v < count(); ++v) {
        if ((visual < 0 || v <= visual) && isSectionHidden(logicalIndex(v)))
            ++hidden;
    }
    return visual - hidden;
}

int CTableHeader::GetLogicalIndexOfVisible(int position) const
{
    // The inverse for visible sections. In the order A, B (hidden), C, position 1 is reached at C
    // with one hidden section passed, so visual index 1 + 1 is looked up. A position past the last
    // visible section leads beyond the count and yields -1; position must not be negative.
    int hidden = 0;
    int visible = 0;
    for (int v = 0; v < count(); ++v) {
        if (isSectionHidden(logicalIndex(v))) {
            ++hidden;
        } else if (visible++ == position) {
            return logicalIndex(position + hidden);
        }
    }
    return logicalIndex(position + hidden);
}

void CTableHeader::HideSection(int section, bool hide)
{
    setSectionHidden(section, hide);
    // Sent on every call, even if the visibility was already as asked. Calling setSectionHidden
    // directly would bypass listeners.
    emit SectionVisibilityChanged(section, !hide);
}

// ---------------------------------------------------------------- State line

void CTableHeader::StoreColumnNames()
{
    // Includes hidden columns, so that a column the user has hidden is not taken for a new one
    // later.
    QStringList names;
    for (int section = 0; section < count(); ++section)
        names.append(GetColumnName(section));
    SetAppSetting({QStringLiteral("AppData"), GetStateKey()}, QStringLiteral("ColNames"), names);
}

QString CTableHeader::GetStateStr()
{
    QStringList visible;
    QStringList widths;
    if (restoreVisibleColumns) {
        // Names and widths are listed in the same visual order, so entries pair up by position: A
        // at 120 and C at 80 give ["A";"C"] and [120;80].
        const int shown = count() - hiddenSectionCount();
        for (int position = 0; position < shown && position < kMaxColumns; ++position) {
            const int section = GetLogicalIndexOfVisible(position);
            visible.append(Quoted(GetColumnName(section)));
            widths.append(QString::number(sectionSize(section)));
        }
    } else {
        for (int section = 0; section < count() && section < kMaxColumns; ++section)
            visible.append(Quoted(GetColumnName(section)));
        const int shown = count() - hiddenSectionCount();
        for (int position = 0; position < shown && position < kMaxColumns; ++position)
            widths.append(QString::number(sectionSize(GetLogicalIndexOfVisible(position))));
    }
    QString sortName = GetColumnName(sortIndicatorSection());
    // No sort column is written as "None". Unless a column has that name, reading it back leaves
    // the default sort column.
    if (sortName.isEmpty())
        sortName = QStringLiteral("None");
    const QString text = QStringLiteral("TableHeader=") + Quoted(GetStateKey()) + QStringLiteral(", SortCol=")
        + Quoted(sortName) + QStringLiteral(", SortOrder=")
        + Quoted(sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("ASCENDING")
                                                            : QStringLiteral("DESCENDING"))
        + QStringLiteral(", VisibleCols=[") + visible.join(QLatin1Char(';')) + QStringLiteral("], ColWidths=[")
        + widths.join(QLatin1Char(';')) + QLatin1Char(']');
    // Producing the line also updates the stored names. ApplyColumnLayout should run before the
    // next save, or columns added to the model will already count as known.
    StoreColumnNames();
    return text;
}

bool CTableHeader::SetStateStr(const QString& line)
{
    QString text = line;
    // Drops a trailing remark; "$$" is looked for only when there is no "//".
    qsizetype cut = text.indexOf(QLatin1String("//"));
    if (cut < 0)
        cut = text.indexOf(QLatin1String("$$"));
    if (cut >= 0)
        text.truncate(cut);
    // Lists use semicolons inside, so each one stays whole in this split.
    QStringList parts = text.split(QLatin1Char(','));
    for (QString& part : parts)
        part = part.trimmed();

    const auto keyOf = [](const QString& part) {
        for (int k = 0; k < int(std::size(kStateKeys)); ++k) {
            if (part.startsWith(QLatin1String(kStateKeys[k])))
                return k;
        }
        return -1;
    };
    const auto valueOf = [](const QString& part) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        return eq < 0 ? QString() : UnquoteString(part.mid(eq + 1));
    };

    // The line must open with this header's own key. A line for another header is refused before
    // m_layout is touched, so an earlier layout survives; a line that fails the check at the end
    // clears it.
    if (parts.isEmpty() || keyOf(parts.first()) != KEY_TABLE_HEADER
        || StringHash(valueOf(parts.first())) != StringHash(UnquoteString(GetStateKey())))
        return false;

    m_layout = Layout();
    for (const QString& part : parts) {
        const QString value = valueOf(part);
        switch (keyOf(part)) {
        case KEY_TABLE_HEADER:
            m_layout.stateKeyHash = int(StringHash(value));
            break;
        case KEY_SORT_COL: {
            const int section = FindSectionByName(value);
            if (section >= 0)
                m_layout.sortColumn = section;
            break;
        }
        case KEY_SORT_ORDER:
            // 0 is ascending; any other text counts as descending.
            m_layout.sortOrder = value.contains(QLatin1String("ASCENDING"), Qt::CaseInsensitive) ? 0 : 1;
            break;
        case KEY_VISIBLE_COLS: {
            int n = 0;
            if (restoreVisibleColumns) {
                for (const QString& name : ListEntries(value, kMaxColumns)) {
                    const int section = FindSectionByName(name);
                    // Columns the model no longer has are skipped.
                    if (section >= 0)
                        m_layout.visibleColumns[n++] = section;
                }
            } else {
                // The listed names are ignored here: every column, up to kMaxColumns, counts as
                // visible in model order.
                for (; n < count() && n < kMaxColumns; ++n)
                    m_layout.visibleColumns[n] = n;
            }
            m_layout.visibleColumnCount = n;
            break;
        }
        case KEY_COL_WIDTHS: {
            int n = 0;
            for (const QString& entry : ListEntries(value, kMaxColumns)) {
                bool ok = false;
                const int width = entry.toInt(&ok, 10);
                // Text that is not a number is dropped, and small widths are raised: 5 becomes 27.
                // A stored width therefore never ends up as 0, the mark for no width.
                if (ok)
                    m_layout.columnWidths[n++] = std::max(width, kMinStoredWidth);
            }
            break;
        }
        default:
            break;
        }
    }
    if (IsStateValid())
        return true;
    m_layout = Layout();
    return false;
}

bool CTableHeader::IsStateValid() const
{
    if (m_layout.visibleColumnCount <= 0)
        return false;
    for (int i = 0; i < m_layout.visibleColumnCount; ++i) {
        if (m_layout.visibleColumns[i] < 0 || m_layout.visibleColumns[i] >= count())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- Applying

void CTableHeader::ApplyColumnLayout()
{
    // Checked again because the model's column count may have changed since the line was read.
    if (!IsStateValid())
        return;
    const QStringList groups{QStringLiteral("AppData"), GetStateKey()};
    const bool namesStored = HasAppSetting(groups, QStringLiteral("ColNames"));
    const QStringList storedNames = GetAppSetting(groups, QStringLiteral("ColNames")).toStringList();
    QList<int> newColumns;
    for (int section = 0; section < count(); ++section) {
        const QString name = GetColumnName(section);
        // Finds columns the user has had no chance to hide. If the stored names are A, B, C, the
        // layout shows only A and the model now also has D, then B and C stay hidden while D
        // appears. Without stored names only "Auto" is treated as new.
        if (namesStored ? !storedNames.contains(name) : name == QLatin1String("Auto"))
            newColumns.append(section);
    }

    for (int section = 0; section < count(); ++section)
        HideSection(section, true);
    for (int i = 0; i < m_layout.visibleColumnCount; ++i)
        HideSection(m_layout.visibleColumns[i], false);
    for (int section : newColumns)
        HideSection(section, false);

    setSectionsMovable(true);
    for (int i = 0; i < m_layout.visibleColumnCount; ++i)
        resizeSection(m_layout.visibleColumns[i],
                      m_layout.columnWidths[i] ? m_layout.columnWidths[i] : kDefaultAppliedWidth);

    // Has to follow the visibility changes, since it arranges only sections that are visible now.
    PlaceVisibleSections();

    if (CModelViewWindow* window = OwningWindow(this))
        setSortIndicatorShown(window->IsSortingEnabled());
    // Left until last: a change of the indicator emits sortIndicatorChanged, on which a view with
    // sorting enabled sorts its rows.
    if (isSortIndicatorShown())
        setSortIndicator(m_layout.sortColumn, m_layout.sortOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The visible sections take the stored order (sections the layout does not
// list go first, in their current order); hidden sections keep their
// positions. Each section is put in its place directly, so any number of
// columns reaches the stored order.
void CTableHeader::PlaceVisibleSections()
{
    const auto placeOf = [this](int section) {
        for (int i = 0; i < m_layout.visibleColumnCount; ++i) {
            if (m_layout.visibleColumns[i] == section)
                return i;
        }
        return -1;
    };
    QList<int> places;   // visual indexes of the visible sections, ascending
    QList<int> wanted;   // the sections in their stored order
    for (int v = 0; v < count(); ++v) {
        const int section = logicalIndex(v);
        if (!isSectionHidden(section)) {
            places.append(v);
            wanted.append(section);
        }
    }
    // Unlisted sections share place -1 and so come first; the stable sort keeps their current
    // order.
    std::stable_sort(wanted.begin(), wanted.end(), [&](int a, int b) { return placeOf(a) < placeOf(b); });
    // Each swap fills place k and disturbs only a later one. With A, H (hidden), B, C and the
    // stored order C, A, B, the places are 0, 2, 3: swapping 3 and 0 gives C, H, B, A, then
    // swapping 3 and 2 gives C, H, A, B. H never moves.
    for (int k = 0; k < places.size(); ++k) {
        const int from = visualIndex(wanted[k]);
        if (from != places[k])
            swapSections(from, places[k]);
    }
}
