#pragma once
// The text search behind find in files and quick find: the pattern made from
// the search text and its options, one step through the rows of a document,
// every match of a document, and the find-all run over many files, which
// reads and searches the files on a worker thread and hands its results,
// progress and end back to the user-interface thread.
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

// One match: where it is and the row it is on.
struct FindResult {
    QString path;
    QString rowText;
    QPoint position; // (column, row), both from 0
    int length = 0;
    int lineNumber = 0; // the source line the row belongs to, from 1
};
// Lists of hundreds of thousands of results grow by moving bytes.
Q_DECLARE_TYPEINFO(FindResult, Q_RELOCATABLE_TYPE);

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
    // The text is a shell wildcard ("*", "?", "[set]", "\" quoting), not a
    // literal; whole word does not apply then.
    bool wildcard = false;
    // Wildcard stars match as short a run as they can (quick find).
    bool minimal = false;
};

// The expression of a search text. An unusable wildcard (an unclosed "[")
// gives an invalid expression, which matches nothing.
QRegularExpression BuildFindPattern(const QString& text, const FindOptions& options);
// The expression text alone, before case and greed are applied.
QString FindPatternText(const QString& text, const FindOptions& options);
QString WildcardToRegExpText(const QString& wildcard, bool* valid);

// The first match in the row at or after `from`; its start, or -1. A match of
// length 0 is still a match here; the length goes to *length.
int FindInRow(const QRegularExpression& pattern, const QString& row, int from, int* length);

// One attempt in one document: forward, the first match at or after the
// position, else in the rows below; backward, the last match starting before
// the column (column -1: anywhere in the row), else in the rows above. No
// wrap. Returns the match length and moves *position to its start; 0 when
// nothing matched (a first match of length 0 counts as none).
int FindInRows(const QStringList& rows, const QRegularExpression& pattern, QPoint* position, bool backward);

// Every match of every row, each search going on from the last start + 1,
// so matches may overlap. Empty matches are not results.
void FindAllInRows(const QString& path, const QStringList& rows, const QList<int>& lineNumbers,
                   const QRegularExpression& pattern, QList<FindResult>* results);

// The rows of a file as the search sees them when no window holds it: its
// lines with tabs expanded; one empty row when it cannot be read.
QStringList ReadFileRows(const QString& path, int tabSpacing);

// A find-all run over a list of documents. Documents given with their rows
// (those a window holds) are searched as given; the others are read from
// disk on the worker. Results come in document order.
class CFindAllSearch : public QObject {
    Q_OBJECT
public:
    struct Document {
        QString path;
        bool hasRows = false;
        QStringList rows;
        QList<int> lineNumbers; // per row; empty: row r is line r + 1
    };

    CFindAllSearch(QList<Document> documents, QRegularExpression pattern, int tabSpacing, QObject* parent = nullptr);
    ~CFindAllSearch() override;

    void Start();
    // Asks the worker to stop after the document it is on; Finished follows.
    void Cancel();
    bool IsRunning() const { return m_running; }
    bool WasCancelled() const { return m_cancel; }
    const QList<FindResult>& Results() const { return m_results; }
    // Hands the results over without copying them (they leave the search).
    QList<FindResult> TakeResults() { return std::exchange(m_results, {}); }
    int DocumentCount() const { return int(m_documents.size()); }

signals:
    // Documents searched so far, on the user-interface thread.
    void Progress(int done, int total);
    void Finished(bool cancelled);

private:
    // Progress from the worker; the last delivery brings every result.
    struct Delivery {
        QList<FindResult> batch;
        int done = 0;
        bool last = false;
    };

    void Run();
    void Deliver(QList<FindResult> batch, int done, bool last);
    // On the user-interface thread: takes what the worker queued.
    Q_INVOKABLE void DrainDeliveries();

    QList<Document> m_documents;
    QRegularExpression m_pattern;
    int m_tabSpacing = 4;
    QList<FindResult> m_results;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    // The worker's deliveries travel through this queue under our own lock,
    // and the queued call that wakes the user-interface thread carries
    // nothing: Qt's event queue orders its events with locks a thread
    // checker cannot see, so data handed over inside an event would look
    // unsynchronised to it.
    std::mutex m_deliveryLock;
    QList<Delivery> m_deliveries;
    // Joined by the destructor; deliveries still queued then die with the
    // object.
    std::thread m_worker;
};
