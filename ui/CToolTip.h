#pragma once
// The one tool tip window of the application: a title, an optional
// description and optional name/value rows, shown near the pointer after a
// delay, turned away from the screen's right and bottom edges, and hidden
// when the pointer leaves the application.
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QWidget>

class CTimer;

class CToolTip : public QWidget {
    Q_OBJECT
public:
    static CToolTip* Instance();

    void Reset();
    void SetText(const QString& text);
    void SetRows(const QStringList& names, const QStringList& values);
    QString GetTitle() const { return title; }
    void RequestShow(const QPoint& globalPos, int delayMs);
    void Cancel();
    void HideFor(int ms);

    QSize sizeHint() const override { return m_size; }

    // The header line and the body of a title and a description: the title,
    // " - " and the description's first sentence when that is shorter than
    // 50 characters, else the title over the whole description.
    static void SplitHeader(const QString& title, const QString& text, QString* header, QString* body);
    // Where a tool tip of the size goes for the pointer at anchor on a screen.
    static QPoint Placement(const QPoint& anchor, const QSize& size, const QRect& screen);

    // State, read by tests.
    bool IsShowPending() const { return m_requestPending && m_requestShow; }
    bool IsHidePending() const { return m_requestPending && !m_requestShow; }
    QPoint AnchorPos() const { return m_anchorPos; }
    QString Text() const { return m_text; }
    QStringList RowNames() const { return m_names; }
    QStringList RowValues() const { return m_values; }
    int ShowTimerInterval() const;

    QString title;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void OnShowTimerTimeout();
    void OnWatchdogTimerTimeout();

private:
    CToolTip();
    void MeasureRows();
    void Layout();
    QRect TextRect(const QString& text) const;

    CTimer* m_showTimer = nullptr;
    CTimer* m_watchdogTimer = nullptr;
    bool m_requestPending = false;
    bool m_requestShow = false;
    QPoint m_requestPos;
    QSize m_size;
    qint64 m_suppressUntil = 0;
    int m_nameWidth = 0;
    int m_valueWidth = 0;
    int m_lineSpacing = 0;
    QPoint m_anchorPos;
    QStringList m_names;
    QStringList m_values;
    QString m_text;
};
