#pragma once
// What the user-interface thread spent its processor time on, by the
// receiver and kind of each event it delivered: for finding out which window
// or timer made a stall. An application-wide event filter notes each event's
// start; the time up to the next event's start is counted to it. Notices a
// handler sends about its own changes (a child added, a property set) leave
// the count with the handler's event; after any other event a handler sends
// itself (a paint), the rest of the handler is counted to that event.
// Turned on by QUELT_BENCH_HOLDS=<ms>: each gap of the stall monitor
// longer than that many milliseconds of processor time is printed with the
// events that filled it, and the whole measure's totals at the end.
#include "bench/ThreadCpuTime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

class EventHoldLog : public QObject {
public:
    explicit EventHoldLog(double thresholdMs) : m_thresholdMs(thresholdMs) {}

    void Start()
    {
        m_total.clear();
        m_gap.clear();
        m_label.clear();
        m_start = ThreadCpuNs();
        QCoreApplication::instance()->installEventFilter(this);
    }

    void Stop()
    {
        Note(QString());
        QCoreApplication::instance()->removeEventFilter(this);
    }

    // The monitor's tick: a gap of gapMs processor time has just ended.
    void Gap(double gapMs, double endSeconds)
    {
        Note(QStringLiteral("(monitor)"));
        if (gapMs > m_thresholdMs) {
            std::printf("hold %.1f ms of processor time, ended at %.6f s:\n", gapMs, endSeconds);
            PrintTop(m_gap, 10);
        }
        m_gap.clear();
    }

    void PrintTotals(int top) const
    {
        std::printf("processor time by event, the whole measure:\n");
        PrintTop(m_total, top);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Notices a handler sends about its own changes run inside it: the
        // time goes on to the event being handled.
        if (!IsNotice(event->type()))
            Note(Label(receiver, event));
        return false;
    }

private:
    struct Spent {
        qint64 ns = 0;
        qint64 count = 0;
    };

    static bool IsNotice(QEvent::Type type)
    {
        switch (type) {
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::ChildPolished:
        case QEvent::DynamicPropertyChange:
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
        case QEvent::ActionRemoved:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Polish:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
        case QEvent::ParentChange:
        case QEvent::ParentAboutToChange:
        case QEvent::WindowTitleChange:
        case QEvent::ZOrderChange:
        case QEvent::CursorChange:
        case QEvent::ToolTipChange:
        case QEvent::ContentsRectChange:
        case QEvent::ModifiedChange:
        case QEvent::ReadOnlyChange:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
        case QEvent::StatusTip:
        case QEvent::Create:
        case QEvent::Destroy:
        case QEvent::WinIdChange:
        case QEvent::MouseTrackingChange:
        case QEvent::LayoutDirectionChange:
            return true;
        default:
            return false;
        }
    }

    static QString Name(const QObject* object)
    {
        if (!object)
            return QStringLiteral("-");
        QString name = QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty())
            name += QLatin1Char('"') + object->objectName() + QLatin1Char('"');
        return name;
    }

    static QString Label(const QObject* receiver, const QEvent* event)
    {
        static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        const char* type = types.valueToKey(int(event->type()));
        QString label = type ? QString::fromLatin1(type) : QString::number(int(event->type()));
        label += QLatin1Char(' ') + Name(receiver);
        if (const auto* timer = qobject_cast<const QTimer*>(receiver))
            label += QStringLiteral("(%1 ms%2)").arg(timer->interval()).arg(timer->isSingleShot() ? ", once" : "");
        // A timer or a queued call says little by itself: name its owner too.
        if (receiver && receiver->parent()
            && (qobject_cast<const QTimer*>(receiver) || event->type() == QEvent::MetaCall))
            label += QStringLiteral(" in ") + Name(receiver->parent());
        return label;
    }

    void Note(QString label)
    {
        const qint64 now = ThreadCpuNs();
        if (!m_label.isEmpty()) {
            const qint64 spent = now - m_start;
            Spent& total = m_total[m_label];
            total.ns += spent;
            ++total.count;
            Spent& gap = m_gap[m_label];
            gap.ns += spent;
            ++gap.count;
        }
        m_label = std::move(label);
        m_start = now;
    }

    static void PrintTop(const QHash<QString, Spent>& spent, int top)
    {
        std::vector<std::pair<QString, Spent>> rows;
        for (auto it = spent.begin(); it != spent.end(); ++it)
            rows.emplace_back(it.key(), it.value());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
        for (size_t i = 0; i < rows.size() && int(i) < top; ++i)
            std::printf("  %9.2f ms %7lld x  %s\n", double(rows[i].second.ns) / 1e6,
                        static_cast<long long>(rows[i].second.count), qPrintable(rows[i].first));
    }

    double m_thresholdMs;
    QHash<QString, Spent> m_total;
    QHash<QString, Spent> m_gap;
    QString m_label;
    qint64 m_start = 0;
};
