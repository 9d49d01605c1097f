// The snapshot item list: what a save writes, and the script items a load
// keeps, each with its bytes.
#include "target/snapshot/DebugSnapshot.h"

#include "foundation/AddressRanges.h"
#include "target/snapshot/SnapshotHost.h"

#include <QList>

namespace {

// The two lists run in parallel: data[i] holds the bytes of items[i]. Whatever adds, removes or
// reorders entries must change both lists alike, or ReadSnapshotMemory would pair an item with
// another item's bytes.
struct ItemList {
    QList<SnapshotMemoryItem> items;
    QList<QByteArray> data;
};

ItemList& List()
{
    static ItemList list;
    return list;
}

} // namespace

void AddSnapshotMemoryItem(const SnapshotMemoryItem& item, const QByteArray& data)
{
    List().items.append(item);
    List().data.append(data);
}

QList<SnapshotMemoryItem> SnapshotMemoryItems()
{
    return List().items;
}

void ClearSnapshotItems()
{
    List().items.clear();
    List().data.clear();
}

// Copies the bytes of the first stored item that can serve the request. When none can, the result
// is false and bytes keeps what it held.
bool ReadSnapshotMemory(const SnapshotMemoryItem& item, QByteArray& bytes)
{
    const ItemList& list = List();
    const bool wantRegister = (item.flags & SNAPSHOT_ITEM_CPU_REGISTER) != 0;
    for (qsizetype i = 0; i < list.items.size(); ++i) {
        const SnapshotMemoryItem& stored = list.items[i];
        const bool storedRegister = (stored.flags & SNAPSHOT_ITEM_CPU_REGISTER) != 0;
        U64 offset = 0;
        if (wantRegister || storedRegister) {
            // Registers are found by index only, never inside a memory range.
            if (!(wantRegister && storedRegister) || stored.address != item.address)
                continue;
        } else {
            if (item.address < stored.address)
                continue;
            offset = item.address - stored.address;
            // Comparing with the rest after the offset avoids adding address and size, which could
            // wrap. With 0x100 bytes stored at 0x1000, a request at 0x10F0 has offset 0xF0, so
            // 0x10 bytes fit and 0x11 do not.
            if (offset > stored.size || item.size > stored.size - offset)
                continue;
        }
        const QByteArray& data = list.data[i];
        // A stored item may carry fewer bytes than its size states. It is then passed over, and a
        // later entry may still answer.
        if (U64(data.size()) < offset || U64(data.size()) - offset < item.size)
            continue;
        bytes = data.mid(qsizetype(offset), qsizetype(item.size));
        return true;
    }
    return false;
}

void AddSnapshotSelectionItems(const SnapshotSelection& selection, U32 excludeMask)
{
    if (!(excludeMask & SNAPSHOT_EXCLUDE_REGISTERS)) {
        for (U32 index : selection.registers)
            AddSnapshotMemoryItem({SNAPSHOT_ITEM_CPU_REGISTER, index, 8});
        for (const CAddrRange& range : selection.registerRanges)
            AddSnapshotMemoryItem({SNAPSHOT_ITEM_REGISTER_RANGE, range.start, range.size});
    }
    if (!(excludeMask & SNAPSHOT_EXCLUDE_MEMORY)) {
        // Merging changes the list, so it works on a copy and leaves the caller's selection as it
        // was.
        QAddrRanges regions = selection.memoryRegions;
        MergeAddressRanges(regions, 0);
        for (const CAddrRange& range : regions)
            AddSnapshotMemoryItem({SNAPSHOT_ITEM_MEMORY, range.start, range.size});
    }
}
