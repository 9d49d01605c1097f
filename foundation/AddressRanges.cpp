#include "foundation/AddressRanges.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

U64 SaturatingAdd(U64 a, U64 b)
{
    return a + b < a ? ~0ull : a + b;
}

} // namespace

void MergeAddressRanges(QAddrRanges& ranges, U64 gap)
{
    if (ranges.size() < 2)
        return;
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CAddrRange& x, const CAddrRange& y) { return x.start < y.start; });
    QAddrRanges merged;
    for (qsizetype i = 0; i < ranges.size();) {
        const U64 start = ranges[i].start;
        U64 end = ranges[i].End();
        for (++i; i < ranges.size() && ranges[i].start <= SaturatingAdd(end, gap); ++i)
            end = std::max(end, ranges[i].End());
        merged.append({start, end - start});
    }
    ranges = std::move(merged);
}

// One sweep over the sorted end points of both lists. Exhausted lists are
// tracked by index rather than by a sentinel value, so a range ending at the
// saturated top of the address space still closes there.
void SubtractAddressRanges(QAddrRanges& out, const QAddrRanges& a, const QAddrRanges& b)
{
    std::vector<U64> points[4]; // starts of a, ends of a, starts of b, ends of b
    for (const CAddrRange& r : a) {
        points[0].push_back(r.start);
        points[1].push_back(r.End());
    }
    for (const CAddrRange& r : b) {
        points[2].push_back(r.start);
        points[3].push_back(r.End());
    }
    for (auto& p : points)
        std::sort(p.begin(), p.end());

    out.clear();
    size_t next[4] = {};
    I64 depthA = 0;
    I64 depthB = 0;
    bool open = false;
    U64 openStart = 0;
    for (;;) {
        int pick = -1;
        for (int k = 0; k < 4; ++k) // on equal values the lower list goes first
            if (next[k] < points[k].size() && (pick < 0 || points[k][next[k]] < points[pick][next[pick]]))
                pick = k;
        if (pick < 0)
            break;
        const U64 position = points[pick][next[pick]++];
        switch (pick) {
        case 0: ++depthA; break;
        case 1: --depthA; break;
        case 2: ++depthB; break;
        default: --depthB; break;
        }
        const bool inside = depthA > 0 && depthB == 0;
        if (inside && !open) {
            open = true;
            openStart = position;
        } else if (!inside && open) {
            open = false;
            if (position > openStart)
                out.append({openStart, position - openStart});
        }
    }
}

void MergeDataBlocks(QList<DataBlock>& blocks)
{
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const DataBlock& x, const DataBlock& y) { return x.loadAddress < y.loadAddress; });
    QList<DataBlock> merged;
    for (qsizetype i = 0; i < blocks.size();) {
        const qsizetype first = i;
        const U64 start = blocks[i].loadAddress;
        // Each group keeps the load-to-run offset of its own first block.
        const U64 runOffset = blocks[i].loadAddress - blocks[i].runAddress;
        U64 end = SaturatingAdd(start, U64(blocks[i].data.size()));
        for (++i; i < blocks.size() && blocks[i].loadAddress <= end; ++i)
            end = std::max(end, SaturatingAdd(blocks[i].loadAddress, U64(blocks[i].data.size())));

        QByteArray bytes(qsizetype(end - start), '\0');
        for (qsizetype j = first; j < i; ++j) {
            const QByteArray& data = blocks[j].data;
            const U64 offset = blocks[j].loadAddress - start;
            const U64 n = std::min(U64(data.size()), U64(bytes.size()) - offset);
            if (n)
                std::memcpy(bytes.data() + offset, data.constData(), n);
        }
        DataBlock block;
        block.loadAddress = start;
        block.size = end - start;
        block.runAddress = start - runOffset;
        block.data = std::move(bytes);
        merged.append(std::move(block));
    }
    blocks = std::move(merged);
}
