// The centred address range tree and the symbol database's function range
// tree over it.
#include "debuginfo/symbollayer/AddrRangeTree.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

#include <algorithm>


namespace {
void sortByStart(AddressRangeRecords& records)
{
    std::sort(records.begin(), records.end(),
              [](const AddressRangeRecord& a, const AddressRangeRecord& b) { return a.start < b.start; });
}

void buildNode(AddressRangeTree& node, AddressRangeRecords records, int depth, int bucket)
{
    --depth;
    sortByStart(records);
    if (depth <= 0 || records.size() < bucket) {
        node.records = std::move(records);
        return;
    }
    node.center = records.at(records.size() / 2).start;
    AddressRangeRecords below;
    AddressRangeRecords above;
    AddressRangeRecords here;
    for (const AddressRangeRecord& r : std::as_const(records)) {
        if (r.last < node.center)
            below.append(r);
        else if (r.start > node.center)
            above.append(r);
        else
            here.append(r);
    }
    records = AddressRangeRecords();
    node.records = std::move(here);
    if (!below.isEmpty()) {
        node.left = std::make_unique<AddressRangeTree>();
        buildNode(*node.left, std::move(below), depth, bucket);
    }
    if (!above.isEmpty()) {
        node.right = std::make_unique<AddressRangeTree>();
        buildNode(*node.right, std::move(above), depth, bucket);
    }
}
} // namespace

AddressRangeTree BuildAddressRangeTree(AddressRangeRecords records, int depth, int bucket)
{
    AddressRangeTree root;
    buildNode(root, std::move(records), depth, bucket);
    return root;
}

void FindAddressRanges(const AddressRangeTree& root, U64 from, U64 to, AddressRangeRecords& out)
{
    const AddressRangeTree* node = &root;
    while (node) {
        if (!node->records.isEmpty() && to >= node->records.first().start) {
            for (const AddressRangeRecord& r : node->records) {
                if (r.last >= from && r.start <= to)
                    out.append(r);
            }
        }
        if (node->left && from <= node->center)
            FindAddressRanges(*node->left, from, to, out);
        node = node->right && to >= node->center ? node->right.get() : nullptr;
    }
}

void FreeAddressRangeTree(AddressRangeTree& node)
{
    if (node.left) {
        FreeAddressRangeTree(*node.left);
        node.left.reset();
    }
    if (node.right) {
        FreeAddressRangeTree(*node.right);
        node.right.reset();
    }
    node.records = AddressRangeRecords();
    node.center = 0;
}

void AddFunctionRangeRecord(U64 start, U64 last, ELF_SYM_HANDLE handle)
{
    Db().FunctionRangeRecords.append(AddressRangeRecord{start, last, handle});
}

void BuildFunctionRangeTree()
{
    AddressRangeTree tree = BuildAddressRangeTree(std::move(Db().FunctionRangeRecords));
    Db().FunctionRangeRecords = AddressRangeRecords();
    FreeAddressRangeTree(Db().FunctionRangeTree);
    Db().FunctionRangeTree = std::move(tree);
    Db().FunctionsAtAddrCache.clear();
}

void ClearFunctionRangeTables()
{
    Db().FunctionRangeRecords = AddressRangeRecords();
    FreeAddressRangeTree(Db().FunctionRangeTree);
    Db().FunctionsAtAddrCache.clear();
}

void DeferFunctionRangeTree()
{
    FreeAddressRangeTree(Db().FunctionRangeTree);
    Db().FunctionsAtAddrCache.clear();
}

SymbolHandleList FindFunctionsAtAddr(U64 address)
{
    if (!Db().FunctionRangeRecords.isEmpty())
        BuildFunctionRangeTree();
    if (!Db().FunctionsAtAddrCache.contains(address)) {
        AddressRangeRecords found;
        FindAddressRanges(Db().FunctionRangeTree, address, address, found);
        // Outermost first. The covering entries nest, and a nested entry
        // comes after its parent in the debug information, so entry order
        // is nesting order; symbol-table functions (bit 51 set) carry no
        // nesting and go before them. A function split in pieces has one
        // record per piece, but only one piece can cover the address.
        found.removeIf([](const AddressRangeRecord& r) { return !IsFunctionSym(r.handle); });
        const auto nestingKey = [](ELF_SYM_HANDLE h) { return ELF_IsElfSymHandle(h) ? U64(0) : h; };
        std::stable_sort(found.begin(), found.end(), [&](const AddressRangeRecord& a, const AddressRangeRecord& b) {
            return nestingKey(a.handle) < nestingKey(b.handle);
        });
        found.erase(std::unique(found.begin(), found.end(),
                                [](const AddressRangeRecord& a, const AddressRangeRecord& b) {
                                    return a.handle == b.handle;
                                }),
                    found.end());
        // Functions do not nest in one another, only inline expansions do.
        // Where several functions cover the address (assembler-made entries
        // whose sizes run into the next function), the one starting nearest
        // below it is the function there, of equal starts the smaller.
        qsizetype function = -1;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const AddressRangeRecord& r = found.at(i);
            if (ELF_GetSymTag(r.handle) == DW_TAG_inlined_subroutine)
                continue;
            const AddressRangeRecord* best = function < 0 ? nullptr : &found.at(function);
            if (!best || r.start > best->start || (r.start == best->start && r.last < best->last))
                function = i;
        }
        if (function >= 0) {
            const AddressRangeRecord outer = found.at(function);
            found.removeIf([](const AddressRangeRecord& r) { return ELF_GetSymTag(r.handle) != DW_TAG_inlined_subroutine; });
            found.prepend(outer);
        }
        // The cache hands back the most recently inserted value first, so
        // inserting from the innermost record keeps query order.
        for (qsizetype i = found.size() - 1; i >= 0; --i)
            Db().FunctionsAtAddrCache.insert(address, found.at(i).handle);
        if (found.isEmpty())
            Db().FunctionsAtAddrCache.insert(address, 0);
    }
    return Db().FunctionsAtAddrCache.values(address);
}
