/*
 * Keeps 64-bit items by key in sparse trees, one per slot of a global array. Reads and writes go
 * through Transfer, which cuts a key range at leaf bounds and asks FindLeaf for each leaf; writes
 * build the missing nodes, reads do not. The address functions halve the address into a key and
 * pass it on. A slot has to be claimed with ValueStoreCreate first, since calls on an unclaimed
 * one change nothing.
 */
#include "foundation/ValueStore.h"

#include "foundation/LazyZeroedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Items per page of a leaf as the system backs it.
constexpr U64 kItemsPerPage = 4096 / sizeof(U64);

// A node covering more keys than the fan-out holds child pointers, else it
// is a leaf of items. The arrays are large (16 MiB at the full fan-out) and
// mostly empty, so they are mapped lazily zeroed, and each node remembers
// the span of indexes ever used so freeing and merging skip the rest.
struct Node {
    // First key the node covers; item i of a leaf belongs to key base + i.
    U64 base = 0;
    U64 span = 0;
    // A finished node has exactly one of the two arrays, and the walks tell inner nodes from
    // leaves by which one is set.
    void** children = nullptr; // inner nodes
    U64* items = nullptr;      // leaves
    // Starts above highest, so a loop from lowest to highest does not run for an unused node.
    U64 lowest = ~0ull;        // first used index
    U64 highest = 0;           // last used index
    // Leaves: per page of items, whether a write has reached it. A page no
    // write reached holds zeros and is answered without being read: a first
    // read would have the system back it with memory, and a profile's reads
    // sweep megabytes of such pages at once.
    std::unique_ptr<U64[]> written;

    // Has to follow each store into the arrays, because freeing, merging and reading go by these
    // marks. With 512 items per page, items 500 to 600 set the bits of pages 0 and 1.
    void Touch(U64 first, U64 last)
    {
        lowest = std::min(lowest, first);
        highest = std::max(highest, last);
        if (written) {
            for (U64 page = first / kItemsPerPage; page <= last / kItemsPerPage; ++page)
                written[page / 64] |= U64(1) << (page % 64);
        }
    }

    // For leaves only; inner nodes have no page bits.
    bool PageWritten(U64 index) const
    {
        const U64 page = index / kItemsPerPage;
        return (written[page / 64] >> (page % 64)) & 1;
    }
};

struct ValueStoreTree {
    U64 range = 0; // 0 marks a free slot
    U64 fanOut = 0;
    U64 itemSize = 0;
    // Counts writes rather than distinct keys: storing twice at one key adds 2.
    U64 itemsStored = 0;
    bool freeItems = false;
    Node* root = nullptr;
    U8 direction = 0; // 0 write, 1 read
};

ValueStoreTree g_stores[kValueStoreSlots];
U32 g_claimed = 0;
U32 g_lastClaimed = kValueStoreNone;

ValueStoreTree* Claimed(U32 slot)
{
    if (slot >= kValueStoreSlots || g_stores[slot].range == 0)
        return nullptr;
    return &g_stores[slot];
}

// With a range of 2^63 and a fan-out of 2^21 the spans are 2^63, 2^42 and 2^21, so the third level
// holds the leaves.
bool IsLeafSpan(const ValueStoreTree& s, U64 span)
{
    return span <= s.fanOut;
}

// Gives null when memory runs out, with whatever was already allocated released again.
Node* NewNode(const ValueStoreTree& s, U64 base, U64 span)
{
    Node* node = new (std::nothrow) Node();
    if (!node)
        return nullptr;
    node->base = base;
    node->span = span;
    if (IsLeafSpan(s, span)) {
        // A fan-out of 0x200000 makes 4096 pages, whose bits fill 64 words.
        const U64 pages = (s.fanOut + kItemsPerPage - 1) / kItemsPerPage;
        node->written.reset(new (std::nothrow) U64[(pages + 63) / 64]());
        if (!node->written) {
            delete node;
            return nullptr;
        }
        node->items = static_cast<U64*>(MapZeroed(s.fanOut * sizeof(U64)));
    } else
        node->children = static_cast<void**>(MapZeroed(s.fanOut * sizeof(void*)));
    if (!node->items && !node->children) {
        delete node;
        return nullptr;
    }
    return node;
}

// Frees the children before the array that points to them. The sizes given to UnmapZeroed have to
// match those mapped in NewNode.
void FreeNode(const ValueStoreTree& s, Node* node)
{
    if (!node)
        return;
    if (node->children) {
        for (U64 i = node->lowest; i <= node->highest && i < s.fanOut; ++i)
            FreeNode(s, static_cast<Node*>(node->children[i]));
        UnmapZeroed(node->children, s.fanOut * sizeof(void*));
    }
    if (node->items) {
        // Items never set inside the span are zero and become null pointers, which std::free
        // ignores.
        if (s.freeItems)
            for (U64 i = node->lowest; i <= node->highest && i < s.fanOut; ++i)
                std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(node->items[i])));
        UnmapZeroed(node->items, s.fanOut * sizeof(U64));
    }
    delete node;
}

// The leaf holding a key, made on the way when asked to.
Node* FindLeaf(ValueStoreTree& s, U64 key, bool create)
{
    // The first write makes the root, so a new or cleared store has no nodes.
    if (!s.root) {
        if (!create || !(s.root = NewNode(s, 0, s.range)))
            return nullptr;
    }
    Node* node = s.root;
    while (node->children) {
        // Key 0x600005 takes child 0 of the root (child span 2^42), then child 3 (child span
        // 2^21), and ends in the leaf with base 0x600000 as item 5.
        const U64 childSpan = node->span / s.fanOut;
        const U64 index = (key - node->base) / childSpan;
        void*& child = node->children[index];
        if (!child) {
            if (!create)
                return nullptr;
            child = NewNode(s, node->base + index * childSpan, childSpan);
            if (!child)
                return nullptr;
            // Without this mark FreeNode and MergeNode would pass over the new child.
            node->Touch(index, index);
        }
        node = static_cast<Node*>(child);
    }
    return node;
}

U64 Transfer(U32 slot, U64 key, U64 count, U64* items, bool write)
{
    ValueStoreTree* s = Claimed(slot);
    // The range is tested by subtraction because key + count could wrap around 64 bits.
    if (!s || !items || count == 0 || key >= s->range || count > s->range - key)
        return 0;
    s->direction = write ? 0 : 1;
    U64 transferred = 0;
    for (U64 done = 0; done < count;) {
        const U64 k = key + done;
        // A piece ends at the leaf's end: 3 items from key 0x1FFFFF go as 1 item into the first
        // leaf and 2 into the next.
        const U64 piece = std::min(s->fanOut - k % s->fanOut, count - done);
        if (Node* leaf = FindLeaf(*s, k, write)) {
            U64* at = leaf->items + (k - leaf->base);
            if (write) {
                std::copy(items + done, items + done + piece, at);
                leaf->Touch(k - leaf->base, k - leaf->base + piece - 1);
            } else {
                const U64 first = k - leaf->base;
                for (U64 i = 0; i < piece;) {
                    // Each run stays within one page, so a single page bit decides between copying
                    // and filling with zeros.
                    const U64 run = std::min(piece - i, kItemsPerPage - (first + i) % kItemsPerPage);
                    if (leaf->PageWritten(first + i))
                        std::copy(at + i, at + i + run, items + done + i);
                    else
                        std::fill_n(items + done + i, run, 0);
                    i += run;
                }
            }
            transferred += piece;
        } else if (write) {
            break; // out of memory: report what was stored
        }
        done += piece;
    }
    if (write)
        s->itemsStored += transferred;
    return transferred;
}

// Walks the source and adds leaf by leaf. Item indexes carry over unchanged because
// ValueStoreCreate gives every store the same range and fan-out.
void MergeNode(ValueStoreTree& dst, const ValueStoreTree& src, const Node* node)
{
    if (!node)
        return;
    if (node->children) {
        for (U64 i = node->lowest; i <= node->highest && i < src.fanOut; ++i)
            MergeNode(dst, src, static_cast<const Node*>(node->children[i]));
        return;
    }
    if (node->lowest > node->highest)
        return; // a leaf nothing was written to
    Node* leaf = FindLeaf(dst, node->base, true);
    if (!leaf)
        return;
    for (U64 i = node->lowest; i <= node->highest; ++i) {
        if (!node->PageWritten(i)) {
            // Moves to the last item of the page, and the loop's increment then enters the next
            // one: from 600 to 1023, then 1024.
            i = (i / kItemsPerPage + 1) * kItemsPerPage - 1;
            continue;
        }
        // Zero items add nothing, so skipping them leaves the destination's pages unmarked.
        if (node->items[i]) {
            leaf->items[i] += node->items[i];
            leaf->Touch(i, i);
            ++dst.itemsStored;
        }
    }
}

} // namespace

// Takes the lowest free slot; setting the range is what claims it.
U32 ValueStoreCreate(bool freeItems)
{
    for (U32 slot = 0; slot < kValueStoreSlots; ++slot) {
        ValueStoreTree& s = g_stores[slot];
        if (s.range != 0)
            continue;
        s = ValueStoreTree();
        s.range = kValueStoreKeyRange;
        s.fanOut = kValueStoreFanOut;
        s.itemSize = sizeof(U64);
        s.freeItems = freeItems;
        ++g_claimed;
        g_lastClaimed = slot;
        return slot;
    }
    return kValueStoreNone;
}

void ValueStoreDestroy(U32 slot)
{
    ValueStoreTree* s = Claimed(slot);
    if (!s)
        return;
    // The tree goes first, since freeing needs the fan-out and the freeItems flag that the reset
    // wipes.
    FreeNode(*s, s->root);
    *s = ValueStoreTree();
    --g_claimed;
}

void ValueStoreClear(U32 slot)
{
    ValueStoreTree* s = Claimed(slot);
    if (!s)
        return;
    // Range, fan-out and freeItems stay, so the slot remains claimed and can be written again.
    FreeNode(*s, s->root);
    s->root = nullptr;
    s->itemsStored = 0;
}

bool ValueStoreIsClaimed(U32 slot)
{
    return Claimed(slot) != nullptr;
}

U64 ValueStoreItemsStored(U32 slot)
{
    const ValueStoreTree* s = Claimed(slot);
    return s ? s->itemsStored : 0;
}

U64 ValueStoreWriteKeys(U32 slot, U64 key, U64 count, const U64* items)
{
    // The cast is sound because Transfer only reads from items when writing.
    return Transfer(slot, key, count, const_cast<U64*>(items), true);
}

U64 ValueStoreReadKeys(U32 slot, U64 key, U64 count, U64* items)
{
    return Transfer(slot, key, count, items, false);
}

// Addresses 0x1000 and 0x1001 share key 0x800, so the second set replaces the first.
void ValueStoreSet(U32 slot, U64 address, U64 value)
{
    ValueStoreWriteKeys(slot, address >> 1, 1, &value);
}

void ValueStoreAdd(U32 slot, U64 address, U64 amount)
{
    U64 value = 0;
    // A read gives 1 wherever the leaf exists, even if the item is still zero; without a leaf
    // nothing is added and none is made.
    if (ValueStoreReadKeys(slot, address >> 1, 1, &value) == 1) {
        value += amount;
        ValueStoreWriteKeys(slot, address >> 1, 1, &value);
    }
}

void ValueStoreIncrement(U32 slot, U64 address)
{
    ValueStoreAdd(slot, address, 1);
}

U64 ValueStoreGet(U32 slot, U64 address)
{
    // Stays 0 when the read transfers nothing, so a missing item and a stored zero look alike.
    U64 value = 0;
    ValueStoreReadKeys(slot, address >> 1, 1, &value);
    return value;
}

U64 ValueStoreWrite(U32 slot, U64 address, U64 count, const U64* values)
{
    // The count is in items, one per two bytes of address space.
    return ValueStoreWriteKeys(slot, address >> 1, count, values);
}

U64 ValueStoreRead(U32 slot, U64 address, U64 count, U64* buffer)
{
    return ValueStoreReadKeys(slot, address >> 1, count, buffer);
}

void ValueStoreMerge(U32 destination, U32 source)
{
    ValueStoreTree* dst = Claimed(destination);
    const ValueStoreTree* src = Claimed(source);
    // Adding pointers together would give addresses that cannot be freed.
    if (!dst || !src || dst->freeItems || src->freeItems)
        return;
    MergeNode(*dst, *src, src->root);
}
