/*
 * Walks a saved QMainWindow state byte by byte and decides whether it is well formed, without
 * handing it to Qt. One reader does the work for both public functions: it checks the header, then
 * each record, descending into nested dock areas, and collects the docks it meets on the way.
 * Every count, length and depth is checked against a bound before it is used. The first failure
 * ends the walk and leaves its reason behind.
 */
#include "mainwindow/SavedLayoutCheck.h"

#include <QDataStream>
#include <QSet>

#include <utility>

namespace {

// The layout's records as QMainWindow::saveState writes them: a version
// marker and the caller's version number, then records each opened by a
// marker byte. Dock records hold per dock area a tree of sequences and
// tab groups of docks; tool-bar records hold lines of tool bars.
constexpr qint32 kLayoutVersionMarker = 0xff;
constexpr quint8 kDockAreasMarker = 0xfd;
constexpr quint8 kFloatingTabsMarker = 0xf9;
constexpr quint8 kToolBarsMarker = 0xfe;
// The same byte opens a sequence inside a dock area; where it is read decides which is meant.
constexpr quint8 kToolBarsMarkerEx = 0xfc;
// Inside a dock area.
constexpr quint8 kDockSequenceMarker = 0xfc;
constexpr quint8 kDockTabsMarker = 0xfa;
constexpr quint8 kDockWidgetMarker = 0xfb;

// Four dock areas and four tool-bar areas (left, right, top, bottom).
constexpr qint32 kLayoutAreaCount = 4;
// Bounds far above any real layout.
constexpr int kLayoutMaxDepth = 16;
constexpr qint32 kLayoutMaxItems = 256;
constexpr qint32 kLayoutMaxToolBarLines = 64;
// Holds for the whole state, docks and tool bars together. The limit per list alone would let
// nested lists multiply.
constexpr int kLayoutMaxTotalItems = 1024;
// In bytes, at two per UTF-16 unit, so a name has at most 256 units.
constexpr quint32 kLayoutMaxNameBytes = 512;
// QWIDGETSIZE_MAX: no position or size lies beyond it.
constexpr qint32 kLayoutMaxExtent = (1 << 24) - 1;

// Good for one Read() only, since the stream position, the item count and the names seen carry on
// from it. The docks count only if Read() returned true; after a failure the list may be partly
// filled.
class LayoutReader {
public:
    explicit LayoutReader(const QByteArray& state)
        : in(state)
    {
    }

    // Dock areas and tool bars may each appear once, both tool-bar forms counting as the same
    // record, while floating tab groups may repeat. A state that holds only the header is
    // accepted.
    bool Read(int version)
    {
        qint32 marker = 0;
        qint32 stored = 0;
        in >> marker >> stored;
        if (!Good() || marker != kLayoutVersionMarker)
            return Fail(QStringLiteral("it is no window layout"));
        if (stored != version)
            return Fail(QStringLiteral("it is of another version"));
        bool docksRead = false;
        bool toolBarsRead = false;
        while (!in.atEnd()) {
            quint8 record = 0;
            in >> record;
            if (record == kDockAreasMarker && !docksRead) {
                docksRead = true;
                if (!DockAreas())
                    return false;
            } else if (record == kFloatingTabsMarker) {
                // A floating tab group is its geometry, which may lie at negative coordinates,
                // followed by the same tree a dock area has.
                if (!Extents(4, true) || !DockArea(0))
                    return false;
            } else if ((record == kToolBarsMarker || record == kToolBarsMarkerEx) && !toolBarsRead) {
                toolBarsRead = true;
                if (!ToolBars(record == kToolBarsMarkerEx))
                    return false;
            } else {
                return Fail(QStringLiteral("it holds an unknown or repeated record"));
            }
        }
        return Good() || Fail(QStringLiteral("it ends early"));
    }

    QString why;
    QList<SavedLayoutDock> docks;

private:
    bool Good() const { return in.status() == QDataStream::Ok; }
    // Keeps the first reason, which is the innermost, and returns false so that callers can fail
    // in a single statement.
    bool Fail(const QString& reason)
    {
        if (why.isEmpty())
            why = reason;
        return false;
    }
    bool Count(qint32 max, qint32* count)
    {
        in >> *count;
        if (!Good())
            return Fail(QStringLiteral("it ends early"));
        if (*count < 0 || *count > max)
            return Fail(QStringLiteral("it holds a count out of range"));
        return true;
    }
    // n positions or sizes; a floating window's position may be negative.
    bool Extents(int n, bool signedValues)
    {
        for (int i = 0; i < n; ++i) {
            qint32 value = 0;
            in >> value;
            if (!Good())
                return Fail(QStringLiteral("it ends early"));
            // Even where no negative values are expected -1 passes, because it is the width and
            // height of an unset QSize.
            if (value > kLayoutMaxExtent || value < (signedValues ? -kLayoutMaxExtent : -1))
                return Fail(QStringLiteral("it holds a size out of range"));
        }
        return true;
    }
    // Values Qt reads and drops.
    bool Skip(int n)
    {
        for (int i = 0; i < n; ++i) {
            qint32 value = 0;
            in >> value;
        }
        // One check after the loop is enough, as a QDataStream keeps its error status once a read
        // has failed.
        return Good() || Fail(QStringLiteral("it ends early"));
    }
    // Decodes a QString as QDataStream stores it: a length in bytes, then big-endian UTF-16. Doing
    // so by hand allows the length to be checked before memory is taken for it. The bytes 00 00 00
    // 04 00 41 00 42 give "AB".
    bool Name(QString* name)
    {
        quint32 bytes = 0;
        in >> bytes;
        if (!Good())
            return Fail(QStringLiteral("it ends early"));
        // The length that marks a null string; no characters follow it.
        if (bytes == 0xffffffffu) {
            name->clear();
            return true;
        }
        if (bytes > kLayoutMaxNameBytes || bytes % 2 != 0)
            return Fail(QStringLiteral("it holds a name of a bad length"));
        QByteArray raw(qsizetype(bytes), Qt::Uninitialized);
        if (in.readRawData(raw.data(), int(bytes)) != int(bytes))
            return Fail(QStringLiteral("it ends early"));
        name->resize(qsizetype(bytes / 2));
        for (quint32 i = 0; i < bytes / 2; ++i)
            (*name)[qsizetype(i)] = QChar(char16_t((quint8(raw[2 * i]) << 8) | quint8(raw[2 * i + 1])));
        return true;
    }
    bool CountItem()
    {
        // Counts first and then compares, so the 1024th item still passes and the next one fails.
        return ++items <= kLayoutMaxTotalItems || Fail(QStringLiteral("it holds too many items"));
    }

    bool DockAreas()
    {
        qint32 areas = 0;
        if (!Count(kLayoutAreaCount, &areas))
            return false;
        QSet<qint32> seen;
        for (qint32 i = 0; i < areas; ++i) {
            qint32 area = -1;
            in >> area;
            if (!Good())
                return Fail(QStringLiteral("it ends early"));
            if (area < 0 || area >= kLayoutAreaCount || seen.contains(area))
                return Fail(QStringLiteral("it names a dock area out of range"));
            // Remembered so that a second entry for the same area is refused.
            seen.insert(area);
            if (!Extents(2, false) || !DockArea(0))
                return false;
        }
        // The central widget's size, then the area each corner belongs to.
        if (!Extents(2, false))
            return false;
        for (int corner = 0; corner < 4; ++corner) {
            qint32 area = 0;
            in >> area;
            if (!Good())
                return Fail(QStringLiteral("it ends early"));
            if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea && area != Qt::TopDockWidgetArea
                && area != Qt::BottomDockWidgetArea)
                return Fail(QStringLiteral("it gives a corner to no dock area"));
        }
        return true;
    }

    bool DockArea(int depth)
    {
        // Checked on entry, which bounds the recursion: depths 0 to 16 are read, a seventeenth
        // nested level is not.
        if (depth > kLayoutMaxDepth)
            return Fail(QStringLiteral("it nests too deep"));
        quint8 marker = 0;
        in >> marker;
        if (!Good())
            return Fail(QStringLiteral("it ends early"));
        if (marker == kDockTabsMarker) {
            // The number of the current tab, which only tab groups have. It is read to move past
            // it; an early end shows at the check after the orientation.
            qint32 current = 0;
            in >> current;
        } else if (marker != kDockSequenceMarker) {
            return Fail(QStringLiteral("it holds an unknown dock record"));
        }
        quint8 orientation = 0;
        in >> orientation;
        if (!Good())
            return Fail(QStringLiteral("it ends early"));
        if (orientation != Qt::Horizontal && orientation != Qt::Vertical)
            return Fail(QStringLiteral("it holds an unknown orientation"));
        qint32 count = 0;
        if (!Count(kLayoutMaxItems, &count))
            return false;
        for (qint32 i = 0; i < count; ++i) {
            if (!CountItem())
                return false;
            quint8 item = 0;
            in >> item;
            if (!Good())
                return Fail(QStringLiteral("it ends early"));
            if (item == kDockWidgetMarker) {
                QString name;
                quint8 flags = 0;
                if (!Name(&name))
                    return false;
                in >> flags;
                if (!Good())
                    return Fail(QStringLiteral("it ends early"));
                // Shown (1) and floating (2).
                if (flags > 3)
                    return Fail(QStringLiteral("it holds unknown dock flags"));
                // A floating dock's geometry, or a docked one's position,
                // size and two values Qt drops.
                if ((flags & 2) ? !Extents(4, true) : !(Extents(2, false) && Skip(2)))
                    return false;
                // A dock without a name is accepted but neither listed nor compared with the
                // others.
                if (!name.isEmpty()) {
                    if (dockNames.contains(name))
                        return Fail(QStringLiteral("it names a dock twice"));
                    dockNames.insert(name);
                    // Only the shown bit is passed on: flags 3, shown and floating, are listed as
                    // shown, and flags 2 as not shown.
                    docks.append(SavedLayoutDock{name, (flags & 1) != 0});
                }
            } else if (item == kDockSequenceMarker) {
                if (!Extents(2, false) || !Skip(2))
                    return false;
                // The nested record opens with its own marker.
                if (!DockArea(depth + 1))
                    return false;
            } else {
                return Fail(QStringLiteral("it holds an unknown dock record"));
            }
        }
        return true;
    }

    // Tool bars are checked for form only; their names are neither kept nor compared. They draw on
    // the same total of items as the docks.
    bool ToolBars(bool extended)
    {
        qint32 lines = 0;
        if (!Count(kLayoutMaxToolBarLines, &lines))
            return false;
        for (qint32 line = 0; line < lines; ++line) {
            qint32 area = -1;
            in >> area;
            if (!Good())
                return Fail(QStringLiteral("it ends early"));
            if (area < 0 || area >= kLayoutAreaCount)
                return Fail(QStringLiteral("it names a tool-bar area out of range"));
            qint32 count = 0;
            if (!Count(kLayoutMaxItems, &count))
                return false;
            for (qint32 i = 0; i < count; ++i) {
                QString name;
                // The value itself is not judged, and an early end is caught by the next read.
                quint8 shown = 0;
                if (!CountItem() || !Name(&name))
                    return false;
                in >> shown;
                // Position, size and the packed geometry (one value in the
                // older form, two in the newer).
                if (!Extents(2, true) || !Skip(extended ? 2 : 1))
                    return false;
            }
        }
        return true;
    }

    QDataStream in;
    QSet<QString> dockNames;
    int items = 0;
};

} // namespace

// The caller may pass null for the reason; otherwise it is set in both cases, and emptied for a
// sound state.
bool IsSoundSavedLayout(const QByteArray& state, int version, QString* why)
{
    LayoutReader reader(state);
    const bool sound = reader.Read(version);
    if (why)
        *why = sound ? QString() : reader.why;
    return sound;
}

// An empty list stands both for a state that fails the check and for one without named docks;
// IsSoundSavedLayout() tells the two apart.
QList<SavedLayoutDock> SavedLayoutDocks(const QByteArray& state, int version)
{
    LayoutReader reader(state);
    if (!reader.Read(version))
        return {};
    // A member of a local object is not moved by itself on return, so without std::move the list
    // would be copied.
    return std::move(reader.docks);
}
