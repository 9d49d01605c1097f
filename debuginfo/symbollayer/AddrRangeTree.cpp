// The centred address range tree and the symbol database's function range
// tree over it.
#include "debuginfo/symbollayer/AddrRangeTree.h"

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

SymbolHandleList FindFunctionsAtAddr(U64 address)
{
    if (!Db().FunctionsAtAddrCache.contains(address)) {
        AddressRangeRecords found;
        FindAddressRanges(Db().FunctionRangeTree, address, address, found);
        // The cache hands back the most recently inserted value first, so
        // inserting from the innermost record keeps query order.
        for (qsizetype i = found.size() - 1; i >= 0; --i) {
            if (IsFunctionSym(found.at(i).handle))
                Db().FunctionsAtAddrCache.insert(address, found.at(i).handle);
        }
        if (found.isEmpty())
            Db().FunctionsAtAddrCache.insert(address, 0);
    }
    return Db().FunctionsAtAddrCache.values(address);
}
