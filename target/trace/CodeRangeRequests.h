#pragma once
// The code ranges that windows ask the code profile to count: each window
// (the source window for its active document) keeps one list, replaced on
// every request and dropped when the window goes. The code profile lives
// above the windows that ask, so it reads the table and follows its
// changes. User-interface thread only.
#include "foundation/CAddrRange.h"

#include <QObject>

class CodeRangeRequests : public QObject {
    Q_OBJECT
public:
    static CodeRangeRequests& Instance();

    // Replaces the window's list (an empty list removes it) and announces
    // the change.
    void Set(QObject* window, const QAddrRanges& ranges);
    // Every window's list, in no particular order.
    QList<QAddrRanges> All() const;

signals:
    void Changed();

private:
    QHash<QObject*, QAddrRanges> m_ranges;
};
