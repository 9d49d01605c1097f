#pragma once
// One block of the instruction trace list: a run of consecutive trace
// positions whose instructions belong to one function. Row 0 is the block's
// newest instruction; row i holds position first + i.
#include "debuginfo/SymbolHandle.h"
#include "foundation/Types.h"

#include <QList>

struct InstTraceBlock {
    ELF_SYM_HANDLE function = 0;
    bool expanded = true;
    int first = 0;
    I64 offset = 0; // pixels from the content's bottom to the block's bottom
    QList<U64> addresses;
};
// Moved as bytes when the list of blocks grows: a list of a million blocks
// grows in one copy instead of a constructor call per block.
Q_DECLARE_TYPEINFO(InstTraceBlock, Q_RELOCATABLE_TYPE);

// Blocks are handed to the export as an implicitly shared copy.
using InstTraceBlockList = QList<InstTraceBlock>;

// A (block, row) pair: row -1 is the header; (-1, -1) is none.
struct InstTraceRow {
    int block = -1;
    int row = -1;
    friend bool operator==(const InstTraceRow&, const InstTraceRow&) = default;
};
