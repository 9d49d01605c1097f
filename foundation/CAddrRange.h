#pragma once
// A range of target addresses {start, size}: start up to, not including,
// start + size, the end saturating at 2^64 - 1. Lists of them describe the
// code of symbols and files and the memory regions views work on.
#include "foundation/Types.h"

#include <QList>
#include <QMetaType>

struct CAddrRange {
    U64 start = 0;
    U64 size = 0;

    U64 End() const { return start + size < start ? ~0ull : start + size; }
    bool operator==(const CAddrRange&) const = default;
};

using QAddrRanges = QList<CAddrRange>;

Q_DECLARE_METATYPE(CAddrRange)
