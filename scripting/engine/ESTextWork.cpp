#include "scripting/engine/ESTextWork.h"

#include "scripting/engine/ESContext.h"

#include <algorithm>

namespace {

// Code units searched between two counts: small enough that a window takes
// well under a millisecond.
constexpr qsizetype kTextSearchWindow = 64 * 1024;
// Longer search texts go by a rolling hash: Qt's search compares a long
// text again at nearly every position of a text that almost matches it.
constexpr qsizetype kTextLongNeedle = 256;
constexpr uint64_t kTextHashBase = 0x100000001B3ull; // odd, so invertible

uint64_t TextHashPower(uint64_t base, qsizetype exponent)
{
    uint64_t result = 1;
    for (; exponent > 0; exponent >>= 1, base *= base)
        if (exponent & 1)
            result *= base;
    return result;
}

// The start nearest `from` (going forward or backward, up to `end`
// inclusive) where t occurs in s, by a rolling hash over the code units;
// the positions passed and every comparison are counted.
qsizetype HashSearch(ESContext* cx, QStringView s, QStringView t, qsizetype from, qsizetype end, bool forward)
{
    const qsizetype m = t.size();
    const uint64_t high = TextHashPower(kTextHashBase, m - 1);
    uint64_t inverse = kTextHashBase; // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - kTextHashBase * inverse;
    uint64_t want = 0;
    uint64_t have = 0;
    for (qsizetype i = 0; i < m; ++i) {
        want = want * kTextHashBase + t[i].unicode();
        have = have * kTextHashBase + s[from + i].unicode();
    }
    ESCountTextWork(cx, 2 * m);
    const qsizetype stride = forward ? 1 : -1;
    for (qsizetype p = from;; p += stride) {
        if (have == want) {
            ESCountTextWork(cx, m);
            if (s.sliced(p, m) == t)
                return p;
        }
        if (p == end)
            return -1;
        if (forward)
            have = (have - s[p].unicode() * high) * kTextHashBase + s[p + m].unicode();
        else
            have = (have - s[p + m - 1].unicode()) * inverse + s[p - 1].unicode() * high;
        if (((p - from) & (kESTextUnitsPerStep - 1)) == 0)
            cx->NativeLoopStep();
    }
}

} // namespace

void ESCountTextWork(ESContext* cx, qsizetype units)
{
    cx->NativeLoopStep(1 + uint64_t(units / kESTextUnitsPerStep));
}

qsizetype ESFindText(ESContext* cx, QStringView s, QStringView t, qsizetype from)
{
    const qsizetype n = s.size();
    const qsizetype m = t.size();
    from = std::max<qsizetype>(from, 0);
    if (m == 0)
        return from <= n ? from : -1;
    if (from > n - m)
        return -1;
    if (m > kTextLongNeedle)
        return HashSearch(cx, s, t, from, n - m, true);
    // Each window holds the starts of one stretch.
    const qsizetype window = kTextSearchWindow;
    for (qsizetype at = from; at <= n - m; at += window) {
        const qsizetype span = std::min(n - at, window + m - 1);
        const qsizetype found = s.sliced(at, span).indexOf(t);
        ESCountTextWork(cx, found >= 0 ? found + m : span);
        if (found >= 0)
            return at + found;
    }
    return -1;
}

qsizetype ESFindTextBackward(ESContext* cx, QStringView s, QStringView t, qsizetype from)
{
    const qsizetype m = t.size();
    qsizetype last = std::min(from, s.size() - m);
    if (last < 0)
        return -1;
    if (m == 0)
        return last;
    if (m > kTextLongNeedle)
        return HashSearch(cx, s, t, last, 0, false);
    const qsizetype window = kTextSearchWindow;
    for (;;) {
        const qsizetype first = std::max<qsizetype>(0, last - window + 1);
        const qsizetype span = last - first + m;
        // The start is given: without it Qt 6.4 searches past the end of a
        // view that ends inside its text.
        const qsizetype found = s.sliced(first, span).lastIndexOf(t, span - m);
        ESCountTextWork(cx, found >= 0 ? span - found : span);
        if (found >= 0)
            return first + found;
        if (first == 0)
            return -1;
        last = first - 1;
    }
}

void ESAppendText(ESContext* cx, QString& out, QStringView piece)
{
    cx->CheckTextLength(qint64(out.size()) + piece.size());
    ESCountTextWork(cx, piece.size());
    out += piece;
}

QString ESReplaceText(ESContext* cx, const QString& s, const QString& t, const QString& r)
{
    const qsizetype n = s.size();
    const qsizetype m = t.size();
    qsizetype found = ESFindText(cx, s, t, 0);
    if (found < 0 || (m == 0 && r.isEmpty()))
        return s;
    QString out;
    qsizetype copied = 0;
    while (found >= 0) {
        ESAppendText(cx, out, QStringView(s).sliced(copied, found - copied));
        ESAppendText(cx, out, r);
        copied = found + m;
        // An empty t is counted once between two code units.
        found = m == 0 ? (found < n ? found + 1 : -1) : ESFindText(cx, s, t, found + m);
    }
    ESAppendText(cx, out, QStringView(s).sliced(copied));
    return out;
}
