/*
 * Turns search texts into regular expressions, finds their matches in rows of text, and searches
 * many documents on a worker thread. FindInRow is the single matching step under both the
 * step-by-step search and the search for all results. In CFindAllSearch, Start launches Run on the
 * worker, Run passes progress and results to Deliver, and DrainDeliveries takes them over on the
 * object's own thread and emits the signals. The two threads meet at the delivery queue, guarded
 * by its lock, and at the cancel flag.
 */
#include "views/data/FindInFilesSearch.h"

#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

#include <QMetaObject>

#include <utility>

// Translates a wildcard one character at a time: "file[!0-9]?.c" becomes "file[^0-9].\.c". A set
// that is never closed makes the wildcard invalid and the result empty. The caller may pass null
// for valid if it does not need to tell this from an empty wildcard.
QString WildcardToRegExpText(const QString& wildcard, bool* valid)
{
    QString out;
    bool ok = true;
    const qsizetype n = wildcard.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = wildcard.at(i);
        if (c == QLatin1Char('*')) {
            out += QStringLiteral(".*");
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('.');
        } else if (c == QLatin1Char('\\')) {
            // A backslash makes the next character literal, so "\*" finds an asterisk. At the very
            // end, with nothing to protect, it stands for itself.
            if (i + 1 < n)
                out += QRegularExpression::escape(QString(wildcard.at(++i)));
            else
                out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('[')) {
            qsizetype j = i + 1;
            QString set = QStringLiteral("[");
            if (j < n && (wildcard.at(j) == QLatin1Char('!') || wildcard.at(j) == QLatin1Char('^'))) {
                set += QLatin1Char('^');
                ++j;
            }
            // A "]" first in the set is one of its characters.
            if (j < n && wildcard.at(j) == QLatin1Char(']')) {
                set += QStringLiteral("\\]");
                ++j;
            }
            while (j < n && wildcard.at(j) != QLatin1Char(']')) {
                const QChar m = wildcard.at(j);
                // These would have a meaning of their own inside a regular expression's set and
                // are made literal. The hyphen is left alone so that ranges such as "a-z" work.
                if (m == QLatin1Char('\\') || m == QLatin1Char('[') || m == QLatin1Char('^'))
                    set += QLatin1Char('\\');
                set += m;
                ++j;
            }
            // The text ended before a closing bracket, as in "[abc" or in "[]", where the bracket
            // was taken as a member of the set.
            if (j >= n) {
                ok = false;
                break;
            }
            out += set + QLatin1Char(']');
            i = j;
        } else {
            out += QRegularExpression::escape(QString(c));
        }
    }
    if (valid)
        *valid = ok;
    return ok ? out : QString();
}

QString FindPatternText(const QString& text, const FindOptions& options)
{
    if (options.wildcard)
        return WildcardToRegExpText(text, nullptr);
    const QString literal = QRegularExpression::escape(text);
    // The whole word "foo" becomes "\b(foo)\b", which matches in "a foo;" but not in "food". An
    // empty text stays empty, as the boundaries alone would match with no length. The option has
    // no effect on wildcards.
    return options.wholeWord && !literal.isEmpty() ? QStringLiteral("\\b(") + literal + QStringLiteral(")\\b")
                                                   : literal;
}

QRegularExpression BuildFindPattern(const QString& text, const FindOptions& options)
{
    bool valid = true;
    QString expression;
    if (options.wildcard) {
        expression = WildcardToRegExpText(text, &valid);
        // Each star then takes as little as it can: "a*b" finds "axb" in "axbxb" instead of the
        // whole text.
        if (options.minimal)
            expression.replace(QStringLiteral(".*"), QStringLiteral(".*?"));
    } else {
        expression = FindPatternText(text, options);
    }
    // The unbalanced parenthesis gives a pattern that is invalid by design, which the search
    // functions test for and answer with no match. An empty pattern would be valid and match
    // everywhere.
    if (!valid)
        return QRegularExpression(QStringLiteral("("));
    // Word boundaries then know letters beyond ASCII: the whole word "caf" is not found in "café".
    QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
    if (!options.matchCase)
        flags |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression pattern(expression, flags);
    pattern.optimize();
    return pattern;
}

// Returns the start of the first match at or after from, or -1, and writes the length only on a
// match. The whole row is passed with an offset, so a word boundary still sees the character
// before from.
int FindInRow(const QRegularExpression& pattern, const QString& row, int from, int* length)
{
    if (!pattern.isValid() || from < 0 || from > row.size())
        return -1;
    const QRegularExpressionMatch match = pattern.match(row, from);
    if (!match.hasMatch())
        return -1;
    if (length)
        *length = int(match.capturedLength());
    return int(match.capturedStart());
}

// Searches row by row from the position, x being the column and y the row, without wrapping round.
// A forward search includes the given column, so a caller must step past a hit to find the next; a
// backward one takes only matches that start before it. Returns the length, or 0 and an unchanged
// position.
int FindInRows(const QStringList& rows, const QRegularExpression& pattern, QPoint* position, bool backward)
{
    const int count = int(rows.size());
    if (count == 0 || !position)
        return 0;
    int row = std::clamp(position->y(), 0, count - 1);
    int column = position->x();
    while (row >= 0 && row < count) {
        const QString& text = rows.at(row);
        int start = -1;
        int length = 0;
        if (!backward) {
            start = FindInRow(pattern, text, std::max(column, 0), &length);
        } else {
            // The last match that starts before the column, found by walking
            // the overlapping matches from the row's start.
            int from = 0;
            int len = 0;
            // With "aa" in "aaa" and column 2 the walk finds starts 0 and 1 and keeps 1. Only the
            // start must lie before the column; the match may reach past it.
            for (int s; (s = FindInRow(pattern, text, from, &len)) >= 0; from = s + 1) {
                if (column >= 0 && s >= column)
                    break;
                start = s;
                length = len;
                if (s >= text.size())
                    break;
            }
        }
        if (start >= 0) {
            if (length <= 0)
                return 0;
            *position = QPoint(start, row);
            return length;
        }
        row += backward ? -1 : 1;
        // Later rows are searched whole: forward from column 0, backward with -1, which stands for
        // no limit.
        column = backward ? -1 : 0;
    }
    return 0;
}

void FindAllInRows(const QString& path, const QStringList& rows, const QList<int>& lineNumbers,
                   const QRegularExpression& pattern, QList<FindResult>* results)
{
    if (!pattern.isValid() || !results)
        return;
    for (int r = 0; r < rows.size(); ++r) {
        const QString& text = rows.at(r);
        int from = 0;
        int length = 0;
        // Stepping on by one character also finds overlapping matches: "aa" in "aaaa" gives starts
        // 0, 1 and 2. Matches without length are skipped. A row with no entry in lineNumbers gets
        // its index plus one as its line number.
        for (int start; (start = FindInRow(pattern, text, from, &length)) >= 0; from = start + 1) {
            if (length > 0)
                results->append({path, text, QPoint(start, r), length, r < lineNumbers.size() ? lineNumbers.at(r) : r + 1});
            if (start >= text.size())
                break;
        }
    }
}

// Empty rows are kept so that a row's index still gives its line number. Tabs are expanded before
// the search, so the columns of results count the expanded text.
QStringList ReadFileRows(const QString& path, int tabSpacing)
{
    const QString text = ConvertLineEndings(ReadTextFile(path), 1);
    QStringList rows = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (QString& row : rows)
        row = ExpandTabs(row, tabSpacing);
    return rows;
}

// ---------------------------------------------------------------- CFindAllSearch

CFindAllSearch::CFindAllSearch(QList<Document> documents, QRegularExpression pattern, int tabSpacing, QObject* parent)
    : QObject(parent), m_documents(std::move(documents)), m_pattern(std::move(pattern)), m_tabSpacing(tabSpacing)
{
}

// The worker uses this object's members, so it must have ended before they go, and destroying a
// thread that is still joinable would terminate the program. The wait lasts until the document in
// hand is finished.
CFindAllSearch::~CFindAllSearch()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

// Does nothing while a run is on or its thread has not been joined. DrainDeliveries resets both at
// the end of a run.
void CFindAllSearch::Start()
{
    if (m_running || m_worker.joinable())
        return;
    m_running = true;
    m_worker = std::thread([this] { Run(); });
}

// Returns at once. The worker looks at the flag before each document, and Finished still follows,
// carrying the flag.
void CFindAllSearch::Cancel()
{
    m_cancel = true;
}

void CFindAllSearch::Run()
{
    const int total = int(m_documents.size());
    // The worker keeps the results until the end and hands them over whole:
    // growing a list of hundreds of thousands of results is its work, not
    // the user-interface thread's.
    QList<FindResult> results;
    int done = 0;
    // Progress goes out about a hundred times per run at most, so a large
    // run does not flood the event queue.
    const int step = std::max(1, total / 100);
    // The const view keeps the loop from detaching the shared list, which would copy it on the
    // worker.
    for (const Document& document : std::as_const(m_documents)) {
        if (m_cancel)
            break;
        if (document.hasRows)
            FindAllInRows(document.path, document.rows, document.lineNumbers, m_pattern, &results);
        else
            FindAllInRows(document.path, ReadFileRows(document.path, m_tabSpacing), {}, m_pattern, &results);
        ++done;
        // The last document is left out here because the final delivery reports the same count.
        if (done % step == 0 && done < total)
            Deliver({}, done, false);
    }
    // Reached after a cancel too, with what was found so far. The last delivery is what gets the
    // thread joined and Finished emitted.
    Deliver(std::move(results), done, true);
}

void CFindAllSearch::Deliver(QList<FindResult> batch, int done, bool last)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_deliveryLock);
        // A call already on its way takes this delivery too.
        wake = m_deliveries.isEmpty();
        m_deliveries.append({std::move(batch), done, last});
    }
    if (wake) {
        // By name: a functor would be built here and read there, unseen.
        const bool queued = QMetaObject::invokeMethod(this, "DrainDeliveries", Qt::QueuedConnection);
        Q_ASSERT(queued);
        Q_UNUSED(queued);
    }
}

// Runs on the object's thread. Swapping the queue out keeps the lock short, and leaves it empty so
// that the next Deliver queues a new call.
void CFindAllSearch::DrainDeliveries()
{
    QList<Delivery> deliveries;
    {
        const std::lock_guard<std::mutex> lock(m_deliveryLock);
        deliveries.swap(m_deliveries);
    }
    const int total = int(m_documents.size());
    for (Delivery& delivery : deliveries) {
        if (!delivery.batch.isEmpty())
            m_results = std::move(delivery.batch);
        emit Progress(delivery.done, total);
        if (delivery.last) {
            // The worker has nothing left to do after its last delivery, so the join is short.
            // Both steps come before Finished, so its receivers find the run ended.
            m_running = false;
            if (m_worker.joinable())
                m_worker.join();
            emit Finished(m_cancel);
            return; // nothing follows the last delivery
        }
    }
}
