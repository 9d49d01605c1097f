/*
 * Most of the functions here are plain conversions that return a new value, while those taking a
 * non-const reference change their argument in place. Two things outlive a call: a per-thread ring
 * of byte arrays behind QStringToCString, and a letter table built on first use. Larger helpers
 * rest on smaller ones: wrapping starts from SplitWords, RemoveEnclosedText loops over
 * IndexOfAnyChar, and hashing a non-empty QString goes through the ring, so it shortens the life
 * of pointers handed out earlier on that thread.
 */
#include "foundation/TextHelpers.h"

#include "foundation/SrcLoc.h"

#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

QByteArray& NextTextRingSlot()
{
    // Per thread: the message log converts on the device thread too.
    thread_local QByteArray ring[16];
    thread_local int index = 0;
    // The index moves before use, so a thread's first call returns slot 1 and slot 0 comes up on
    // the sixteenth.
    index = (index + 1) % 16;
    return ring[index];
}

const char* QStringToCString(const QString& text, bool nullForEmpty)
{
    // An empty text takes no slot, so it does not age earlier pointers.
    if (text.isEmpty())
        return nullForEmpty ? nullptr : "";
    // Written in place, so a slot keeps its storage while texts fit it: the
    // pointer of a slot stays the same across uses.
    QByteArray& slot = NextTextRingSlot();
    // The extra byte is for the terminator; starting at 256 spares short texts repeated
    // reallocation.
    if (slot.capacity() < text.size() + 1)
        slot.reserve(std::max<qsizetype>(256, text.size() + 1));
    // The resize also sets the terminating zero, so the loop writes only the characters. It must
    // come before data(), since it may move the storage.
    slot.resize(text.size());
    char* out = slot.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The loop runs over UTF-16 units, so a character stored as a surrogate pair becomes two
        // question marks.
        const char16_t c = text.at(i).unicode();
        out[i] = c < 256 ? static_cast<char>(c) : '?';
    }
    return slot.constData();
}

// At most one quote is taken off each end before both are added, so a quoted text comes back
// unchanged and a half-quoted one is completed.
QString QuoteString(const QString& text)
{
    QString inner = text;
    if (inner.startsWith(QLatin1Char('"')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char('"')))
        inner.chop(1);
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString QuoteIfNeeded(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Only a space asks for quotes; a tab does not.
    const bool quoted = text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'));
    if (text.contains(QLatin1Char(' ')) && !quoted)
        return QuoteString(text);
    return text;
}

// Each end is handled by itself: a quote on one side only is removed too, and of doubled quotes
// just the outer one goes.
QString UnquoteString(const QString& text)
{
    QString result = text;
    if (result.startsWith(QLatin1Char('"')))
        result.remove(0, 1);
    if (result.endsWith(QLatin1Char('"')))
        result.chop(1);
    return result;
}

QString Parenthesize(const QString& text)
{
    return text.isEmpty() ? QString() : QLatin1Char('(') + text + QLatin1Char(')');
}

QString ByteArrayToText(const QByteArray& bytes)
{
    QTextStream stream(bytes);
    return stream.readAll();
}

// The filter works on bytes after the Latin-1 conversion, so accented letters such as 0xE9 are
// dropped along with the control characters.
QByteArray StripControlChars(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    QByteArray result;
    result.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 0x20 && u <= 0x7E) || u == '\t' || u == '\n' || u == '\r')
            result.append(c);
    }
    return result;
}

QString StripNonAscii(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() < 128)
            result.append(c);
    return result;
}

QString FirstWord(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    // Any white space is skipped in front, but only a space ends the word.
    qsizetype end = text.indexOf(QLatin1Char(' '), start);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

QString ElidedText(const QString& text, qsizetype length)
{
    return text.size() <= length ? text : text.left(length) + QStringLiteral("...");
}

QStringList SplitWords(const QString& text)
{
    // simplified() turns tabs and line breaks into single spaces, so splitting at spaces finds
    // every word.
    return text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList WrapTextLines(const QString& text)
{
    const QStringList words = SplitWords(text);
    QStringList lines;
    if (words.isEmpty())
        return lines;
    QString line = words.first();
    qsizetype spaceLeft = WRAP_LINE_LENGTH - line.size();
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& word = words.at(i);
        // The 1 is the joining space. A line of 40 characters leaves 6, so a five-letter word
        // still fits and a six-letter one starts a new line. After an overlong word spaceLeft is
        // negative, which forces a new line as well.
        if (spaceLeft < word.size() + 1) {
            lines.append(line);
            line = word;
            spaceLeft = WRAP_LINE_LENGTH - word.size();
        } else {
            line += QLatin1Char(' ') + word;
            spaceLeft -= word.size() + 1;
        }
    }
    lines.append(line);
    return lines;
}

QString ExpandTabs(const QString& text, int count)
{
    QString result = text;
    // Each tab becomes the same number of spaces wherever it stands, without alignment to tab
    // stops; a count of 0 or less deletes it.
    return result.replace(QLatin1Char('\t'), count > 0 ? QString(count, QLatin1Char(' ')) : QString());
}

// Gives how many characters it takes to reach the column. With a tab width of 4, a tab followed by
// "ab" gives 1 for columns 1 to 4 and 2 for column 5; a column past the end gives the line's
// length.
int TabColumnToIndex(const QString& line, int column, int tabWidth)
{
    if (column <= 0)
        return 0;
    qint64 sum = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        sum += line.at(i) == QLatin1Char('\t') ? tabWidth : 1;
        if (sum >= column)
            return static_cast<int>(i + 1);
    }
    return static_cast<int>(line.size());
}

int IndexOfAnyChar(const QString& text, const QString& characters, int start)
{
    for (qsizetype i = std::max(start, 0); i < text.size(); ++i)
        if (characters.contains(text.at(i)))
            return static_cast<int>(i);
    return -1;
}

QString RemoveEnclosedText(const QString& text, const QString& pair)
{
    QString result = text;
    qsizetype a = IndexOfAnyChar(result, pair, 0);
    qsizetype b = a < 0 ? -1 : IndexOfAnyChar(result, pair, static_cast<int>(a + 1));
    // A missing second hit leaves b at -1, and a missing first hit makes both -1, so either ends
    // the loop and a lone delimiter stays in the text.
    while (b > a) {
        result.remove(a, b - a + 1);
        a = IndexOfAnyChar(result, pair, 0);
        b = a < 0 ? -1 : IndexOfAnyChar(result, pair, static_cast<int>(a + 1));
    }
    return result;
}

LineEndingKind DetectLineEnding(const QString& text)
{
    int kind = -1;
    // Starting at 1 keeps at - 1 a valid index below.
    qsizetype from = 1; // a line feed at index 0 is not looked at
    for (int n = 0; n < 10; ++n) {
        const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
        if (at < 0)
            return LINE_ENDING_UNDETERMINED;
        const int found = text.at(at - 1) == QLatin1Char('\r') ? LINE_ENDING_CRLF : LINE_ENDING_LF;
        if (kind >= 0 && found != kind)
            return LINE_ENDING_MIXED;
        kind = found;
        from = at + 1;
    }
    // Reached only after ten line feeds of the same kind.
    return static_cast<LineEndingKind>(kind);
}

QList<int> GetLineOffsets(const QString& text)
{
    QList<int> offsets;
    if (text.isEmpty())
        return offsets;
    // With the leading -1, line n (from 0) starts at offsets[n] + 1: "a\nb" gives -1 and 1, so its
    // lines start at 0 and 2.
    offsets.append(-1);
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('\n'))
            offsets.append(static_cast<int>(i));
    return offsets;
}

QString ConvertLineEndings(const QString& text, int kind)
{
    if (kind == LINE_ENDING_CRLF) {
        QString result;
        result.reserve(text.size() + text.size() / 8);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('\r')) {
                result += QLatin1String("\r\n");
                // A CR with its LF counts as one line end, so existing pairs are not doubled.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
            } else if (c == QLatin1Char('\n')) {
                result += QLatin1String("\r\n");
            } else {
                result += c;
            }
        }
        return result;
    }
    if (kind == LINE_ENDING_LF || kind == LINE_ENDING_UNDETERMINED) {
        QString result = text;
        // Pairs go first; replacing single CRs first would turn each pair into two line feeds.
        result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return result;
    }
    return text;
}

void SortStringListNoCase(QStringList& list)
{
    // Equal keys keep the later input item first.
    std::reverse(list.begin(), list.end());
    // Stability keeps the reversed order among equal keys: b, A, a becomes a, A, b.
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
}

void RemoveMatchingLines(QStringList& list, const QStringList& patterns)
{
    QList<QRegularExpression> expressions;
    for (const QString& pattern : patterns)
        expressions.append(QRegularExpression(pattern));
    QStringList kept;
    for (const QString& item : list) {
        // Patterns see the trimmed text and may match anywhere in it, while the kept item retains
        // its own white space. An invalid pattern matches nothing.
        const QString trimmed = item.trimmed();
        const bool matches = std::any_of(expressions.begin(), expressions.end(), [&](const QRegularExpression& e) {
            return e.isValid() && e.match(trimmed).hasMatch();
        });
        if (!matches)
            kept.append(item);
    }
    list = kept;
}

void IndentLines(QStringList& list)
{
    // Trimming first keeps the indent at two spaces however often this runs.
    for (QString& item : list)
        if (!item.isEmpty())
            item = QLatin1String("  ") + item.trimmed();
}

void PrependStringList(QStringList& list, const QStringList& front)
{
    list = front + list;
}

QList<U64> VariantListToULongLong(const QList<QVariant>& values)
{
    QList<U64> result;
    result.reserve(values.size());
    for (const QVariant& value : values)
        result.append(value.toULongLong());
    return result;
}

void AddToByteArrayValue(QByteArray& bytes, U64 addend, int size)
{
    if (size < 1 || size > 8) {
        bytes.clear();
        return;
    }
    U64 value = 0;
    // Runs from the highest byte down, with bytes beyond the array's end read as 0. A carry out of
    // the top byte is lost: FF 00 plus 1 in size 2 gives 00 01, but FF plus 1 in size 1 gives 00.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (i < bytes.size() ? static_cast<U8>(bytes.at(i)) : 0);
    value += addend;
    bytes.resize(size);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
}

void IncrementHashCounts(QHash<U64, U8>& counts)
{
    // A count of 255 wraps to 0.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        it.value() = static_cast<U8>(it.value() + 1);
}

const QHash<QChar, double>& LetterFrequencyTable()
{
    // Built once; a thread that arrives during the build waits for it.
    static const QHash<QChar, double> table = [] {
        static const double percent[26] = {8.167, 1.492, 2.782, 4.253, 12.702, 2.282, 2.015, 6.094, 6.966,
                                           0.153, 0.772, 4.025, 2.406, 6.749,  7.507, 1.929, 0.095, 5.987,
                                           6.327, 9.056, 2.758, 0.978, 2.361,  0.150, 1.974, 0.074};
        QHash<QChar, double> built;
        // Keys are lower case only, so a capital must be folded before the lookup.
        for (int i = 0; i < 26; ++i)
            built.insert(QChar(u'a' + i), percent[i]);
        return built;
    }();
    return table;
}

U32 StringHash(const char* text)
{
    if (!text)
        return 0;
    U32 hash = 5381;
    // The signed char step sign-extends bytes from 0x80 up, which gives the same hash on platforms
    // where char is unsigned. "a" gives 5381 * 33 + 97 = 177670.
    for (const char* p = text; *p; ++p)
        hash = hash * 33 + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
    return hash;
}

U32 StringHash(const QString& text)
{
    if (text.isEmpty())
        return 5381;
    return StringHash(QStringToCString(text));
}

QString TextBetweenPositions(const CSrcLoc& first, const CSrcLoc& second)
{
    const QString& text = first.GetFileText(false);
    const int from = first.GetTextOffset();
    const int to = second.GetTextOffset();
    // The end offset is exclusive, and both offsets index the first location's text.
    if (from < 0 || to < from)
        return QString();
    return text.mid(from, to - from);
}
