#pragma once
// Operations on address range lists and on the data blocks of record files.
#include "foundation/CAddrRange.h"
#include "foundation/DataBlock.h"

// Sorts the list by start and joins ranges that overlap, touch or lie at
// most gap bytes apart.
void MergeAddressRanges(QAddrRanges& ranges, U64 gap);

// The parts of a that no range of b covers (ranges of a that overlap or
// touch come out joined).
void SubtractAddressRanges(QAddrRanges& out, const QAddrRanges& a, const QAddrRanges& b);

// Sorts the blocks by load address and joins blocks that overlap or touch;
// where they overlap, the later block's bytes win. A block's extent is its
// data length.
void MergeDataBlocks(QList<DataBlock>& blocks);
