/*
 * Loads SVD files into a tree of register items and keeps hash tables beside it for finding items
 * by kind, number and name. The child lists under the top groups own the items and the tables only
 * point into them, except for the device defaults, which only their table holds. ReadFiles runs
 * the loaders on each path, and LinkAndIndex then sets parents and rows and builds the name index
 * from the resulting paths. Look-ups by name, peripheral or address rely on those links, so a
 * change to the child lists calls for linking again. Items that leave the tree must leave the
 * tables before they are destroyed.
 */
#include "symbols/registers/CRegisterTree.h"

#include "foundation/TextHelpers.h"
#include "symbols/registers/RegisterFileReaders.h"

#include <QSet>

#include <algorithm>
#include <mutex>

CRegisterTree::~CRegisterTree()
{
    ResetTree();
}

// Leaves an empty tree that can be filled again. The tables are emptied before the items of the
// child lists are destroyed, so at that point no table leads to freed memory.
void CRegisterTree::ResetTree()
{
    QList<CRegItem*> former;
    former.swap(groups);
    // The device defaults stand in no child list: the table owns them.
    for (CRegItem* device : itemsByKind.value(RIK_DEVICE))
        DestroyRegItem(device);
    itemsByKind.clear();
    loadedFileKinds.clear();
    registersByIndex.clear();
    itemsByNameKey.clear();
    for (CRegItem* item : std::as_const(former))
        DestroyRegItem(item);
}

namespace {

// Held in a function so that it is constructed on first use, which C++ makes thread-safe. The
// counts are shared by all trees of the process, hence the lock.
std::mutex& FileReadCountsMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, int>& FileReadCounts()
{
    static QHash<QString, int> counts;
    return counts;
}

} // namespace

// Gives 0 for a path never read, without adding an entry. The path counts as written, letter case
// included, unlike in HasFileOfKind.
int CRegisterTree::FileReadCount(const QString& path)
{
    const std::lock_guard<std::mutex> lock(FileReadCountsMutex());
    return FileReadCounts().value(path);
}

// Adds to whatever the tree already holds; it does not reset it first. Cancelling takes effect
// between files here, and the files already read stay in the tree without links or name index.
void CRegisterTree::ReadFiles(const QStringList& files)
{
    failedFiles.clear();
    readingFileCount = files.size();
    for (readingFile = 0; readingFile < files.size(); ++readingFile) {
        // Relaxed order is enough: the flag only says stop, and no other data is read on the
        // strength of it.
        if (cancelRead && cancelRead->load(std::memory_order_relaxed))
            break;
        const QString& path = files[readingFile];
        {
            // The inner block releases the lock before the loaders run, so that trees read on
            // other threads don't wait for a whole file.
            const std::lock_guard<std::mutex> lock(FileReadCountsMutex());
            ++FileReadCounts()[path];
        }
        ReportFileProgress(0, 1);
        LoadSvdCpuRegisterFile(*this, path);
        LoadSvdPeripheralFile(*this, path);
        // Success is judged by what is recorded in loadedFileKinds: a path with neither kind 0 nor
        // kind 1 is reported as failed.
        if (!HasFileOfKind(path, 0) && !HasFileOfKind(path, 1))
            failedFiles.append(path);
    }
    // A count of zero makes ReportFileProgress silent outside a read.
    readingFileCount = 0;
    // A cancelled read's tree is dropped unseen: it is not indexed.
    if (!cancelRead || !cancelRead->load(std::memory_order_relaxed))
        LinkAndIndex();
}

// Reports progress over all files in thousandths, giving each file an equal share whatever its
// size. Half way through the second of four files: (1 + 0.5) / 4 = 0.375, reported as 375. A done
// above total is cut to total, so a file can't run into the share of the next.
void CRegisterTree::ReportFileProgress(qsizetype done, qsizetype total)
{
    if (!readProgress || readingFileCount <= 0 || total <= 0)
        return;
    const double share = (double(readingFile) + double(std::min(done, total)) / double(total)) / double(readingFileCount);
    readProgress(int(share * 1000));
}

// Moves the items without copying them, so pointers to them stay valid and other is left with
// empty containers. The two trees must be different objects, because this one is emptied first.
void CRegisterTree::TakeTree(CRegisterTree& other)
{
    ResetTree();
    groups.swap(other.groups);
    itemsByKind.swap(other.itemsByKind);
    registersByIndex.swap(other.registersByIndex);
    itemsByNameKey.swap(other.itemsByNameKey);
    loadedFileKinds.swap(other.loadedFileKinds);
}

namespace {

// Each item of original beside its copy, which has the same shape.
void MapCopiedItems(const CRegItem* original, CRegItem* copy, QHash<const CRegItem*, CRegItem*>& map)
{
    map.insert(original, copy);
    // Children are paired by position. The double bound stops at the shorter list, so an item
    // without a counterpart stays out of the map.
    for (qsizetype i = 0; i < original->children.size() && i < copy->children.size(); ++i)
        MapCopiedItems(original->children[i], copy->children[i], map);
}

// A table of other's items with this tree's copies in their place, the
// entries of each key in the same order (the one added last found first).
template <typename K, typename V>
QMultiHash<K, V*> TranslateTable(const QMultiHash<K, V*>& table, const QHash<const CRegItem*, CRegItem*>& map)
{
    QMultiHash<K, V*> copy;
    for (const K& key : table.uniqueKeys()) {
        const QList<V*> values = table.values(key);
        // values() gives the latest insertion first, so inserting has to start from the back. With
        // A added before B it gives B, A; inserting the copy of A and then that of B makes value()
        // find the copy of B, as in the original.
        for (qsizetype i = values.size() - 1; i >= 0; --i) {
            // An item that has no copy in the map is left out, so the new table never points into
            // the other tree.
            if (CRegItem* item = map.value(values[i]))
                copy.insert(key, static_cast<V*>(item));
        }
    }
    return copy;
}

} // namespace

// Copies the items first and then rebuilds the tables through a map from original to copy. The
// name index is not copied: it is empty after the reset, and look-ups by name find nothing until
// the names are indexed again.
void CRegisterTree::CopyTree(const CRegisterTree& other)
{
    ResetTree();
    QHash<const CRegItem*, CRegItem*> map;
    for (const CRegItem* top : other.groups) {
        CRegItem* copy = CopyRegItem(top);
        MapCopiedItems(top, copy, map);
        groups.append(copy);
    }
    // The device defaults stand in no child list.
    for (const CRegItem* device : other.itemsByKind.value(RIK_DEVICE))
        map.insert(device, CopyRegItem(device));
    // Has to wait until the device copies are in the map too: this table is the only place that
    // holds them.
    for (auto kind = other.itemsByKind.cbegin(); kind != other.itemsByKind.cend(); ++kind)
        itemsByKind.insert(kind.key(), TranslateTable(kind.value(), map));
    registersByIndex = TranslateTable(other.registersByIndex, map);
    loadedFileKinds = other.loadedFileKinds;
    coreRegisterBytes = other.coreRegisterBytes;
}

// Links everything before indexing anything, since the index holds full paths, which are built by
// climbing the parents. The top items are set here because LinkTree leaves the row and parent of
// the item it is given alone.
void CRegisterTree::LinkAndIndex()
{
    for (int i = 0; i < groups.size(); ++i) {
        groups[i]->row = U32(i);
        groups[i]->parent = nullptr;
    }
    for (CRegItem* top : std::as_const(groups))
        LinkTree(top);
    for (CRegItem* top : std::as_const(groups))
        IndexTreeNames(*this, top);
}

// ------------------------------------------------------------ tree services

void CRegisterTree::ForgetSubtree(const CRegItem* item)
{
    ForgetSubtrees({item});
}

// Changes only the tables: the items stay allocated and in their child lists. Call it while the
// items still exist, because their children are walked to find what else to forget.
void CRegisterTree::ForgetSubtrees(const QList<const CRegItem*>& items)
{
    // One pass over the tables for all of them: a pass for each of many
    // peripherals of a file that failed (or a cancelled read) took the
    // square of their number.
    QSet<const CRegItem*> doomed;
    // An explicit stack in place of recursion; the order of the visits doesn't matter, as the
    // result is a set.
    QList<const CRegItem*> pending = items;
    while (!pending.isEmpty()) {
        const CRegItem* next = pending.takeLast();
        if (!next)
            continue;
        doomed.insert(next);
        for (const CRegItem* child : next->children)
            pending.append(child);
    }
    for (auto kind = itemsByKind.begin(); kind != itemsByKind.end(); ++kind) {
        // erase() already returns the next entry, so the loop header must not advance as well.
        for (auto it = kind->begin(); it != kind->end();)
            it = doomed.contains(it.value()) ? kind->erase(it) : std::next(it);
    }
    for (auto it = registersByIndex.begin(); it != registersByIndex.end();)
        it = doomed.contains(it.value()) ? registersByIndex.erase(it) : std::next(it);
    for (auto it = itemsByNameKey.begin(); it != itemsByNameKey.end();)
        it = doomed.contains(it.value()) ? itemsByNameKey.erase(it) : std::next(it);
}

// Takes over the peripheral: it ends up in the group of its groupName, in a new group under root,
// or destroyed when there is no such group and no root to put one in. Peripherals with an empty
// groupName share one group under the empty key.
void CRegisterTree::AddPeripheralToGroup(CRegPeripheral* peripheral, CRegGroup* root)
{
    if (!peripheral)
        return;
    // Adding a new kind to itemsByKind can invalidate this reference. The branch without a root
    // may do so, but returns without using it again.
    QMultiHash<QString, CRegItem*>& groupsByName = itemsByKind[RIK_PERIPHERAL_GROUP];
    if (CRegItem* group = groupsByName.value(peripheral->groupName)) {
        group->children.append(peripheral);
        return;
    }
    if (!root) {
        itemsByKind[RIK_PERIPHERAL].remove(peripheral->name, peripheral);
        DestroyRegItem(peripheral);
        return;
    }
    CRegGroup* group = NewRegGroup(RIK_PERIPHERAL_GROUP, peripheral->groupName, CoreRegisterBits());
    groupsByName.insert(group->name, group);
    group->children.append(peripheral);
    root->children.append(group);
}

namespace {

void CollectSubtree(CRegItem* item, QSet<CRegItem*>& out)
{
    out.insert(item);
    for (CRegItem* child : std::as_const(item->children))
        CollectSubtree(child, out);
}

// Removes every table entry that points into the dropped items.
void ForgetItems(CRegisterTree& tree, const QSet<CRegItem*>& dropped)
{
    if (dropped.isEmpty())
        return;
    for (auto kind = tree.itemsByKind.begin(); kind != tree.itemsByKind.end(); ++kind)
        kind->removeIf([&](const auto& entry) { return dropped.contains(entry.value()); });
    tree.registersByIndex.removeIf([&](const auto& entry) { return dropped.contains(entry.value()); });
    tree.itemsByNameKey.removeIf([&](const auto& entry) { return dropped.contains(entry.value()); });
}

// SortItemsByName with the items it leaves out handed back.
QList<CRegItem*> SortByNameKeepingDropped(QList<CRegItem*>& list)
{
    QList<CRegItem*> dropped;
    QList<CRegItem*> named;
    named.reserve(list.size());
    for (CRegItem* item : std::as_const(list)) {
        if (item->name.isEmpty())
            dropped.append(item);
        else
            named.append(item);
    }
    // Stable: of equal names the last one in the list ends up last.
    std::stable_sort(named.begin(), named.end(),
                     [](const CRegItem* a, const CRegItem* b) { return a->name < b->name; });
    list.clear();
    // Equal names now stand side by side, so a look at the next item suffices. B1, A, B2, where
    // both B items have the same name, sorts to A, B1, B2; B1 is handed back and A, B2 remain.
    // Names that differ in letter case count as different.
    for (qsizetype i = 0; i < named.size(); ++i) {
        if (i + 1 < named.size() && named[i + 1]->name == named[i]->name)
            dropped.append(named[i]);
        else
            list.append(named[i]);
    }
    return dropped;
}

// Of the items of one name in a list the last stays, where it stands; the
// others are handed back.
QList<CRegItem*> KeepLastOfEachName(QList<CRegItem*>& list)
{
    QSet<QString> names;
    QList<CRegItem*> kept;
    QList<CRegItem*> dropped;
    // Walking from the back meets the last item of a name first. For A1, B, A2 it keeps A2 and B
    // and drops A1; the reversal below restores the order to B, A2. Items without a name are all
    // kept here.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        CRegItem* item = list[i];
        if (!item->name.isEmpty() && names.contains(item->name)) {
            dropped.append(item);
            continue;
        }
        names.insert(item->name);
        kept.append(item);
    }
    std::reverse(kept.begin(), kept.end());
    list = kept;
    return dropped;
}

} // namespace

// Shortens only the list: items left out are neither destroyed nor removed from a table. A list
// that owns its items needs the form that hands them back, as RegroupPeripherals uses it.
void SortItemsByName(QList<CRegItem*>& list)
{
    SortByNameKeepingDropped(list);
}

// Rebuilds the children of root as other items in their old order, then groups by name, then loose
// peripherals by name. A group that holds a single peripheral, or has no name, is dissolved into
// the loose ones. Rows and parents are not updated here, so linking has to follow.
void CRegisterTree::RegroupPeripherals(CRegGroup* root)
{
    if (!root)
        return;
    QList<CRegItem*> others;
    QList<CRegItem*> loose;
    QList<CRegItem*> groupList;
    QList<CRegItem*> emptied;
    QList<CRegItem*> dropped;
    QMultiHash<QString, CRegItem*>& groupsByName = itemsByKind[RIK_PERIPHERAL_GROUP];
    for (CRegItem* child : std::as_const(root->children)) {
        if (child->kind == RIK_PERIPHERAL) {
            // A peripheral without a name is dropped by the sort below.
            loose.append(child);
        } else if (child->kind == RIK_PERIPHERAL_GROUP) {
            // In a group too the later peripheral of a name replaces the
            // earlier one, as among the loose ones.
            dropped += KeepLastOfEachName(child->children);
            // Tested after the duplicates are gone: a group with two peripherals of one name
            // counts as a group of one and is dissolved.
            if (child->children.size() == 1 || child->name.isEmpty()) {
                groupsByName.remove(child->name, child);
                loose.append(child->children);
                // The peripherals now belong to the loose list; emptying the group keeps them from
                // being destroyed along with it.
                child->children.clear();
                emptied.append(child);
            } else {
                groupList.append(child);
            }
        } else {
            // Registers of a CPU group that also receives peripherals stay in
            // front of them.
            others.append(child);
        }
    }
    for (CRegItem* group : std::as_const(emptied))
        DestroyRegItem(group);
    dropped += SortByNameKeepingDropped(groupList);
    // Peripherals from dissolved groups compete here with those that stood directly under root: of
    // equal names, the one met last in root's order stays.
    dropped += SortByNameKeepingDropped(loose);
    root->children = others + groupList + loose;
    if (!dropped.isEmpty()) {
        // All subtrees are gathered while their child lists can still be read, the tables are
        // cleared in one pass, and only then are the items destroyed.
        QSet<CRegItem*> items;
        for (CRegItem* item : std::as_const(dropped))
            CollectSubtree(item, items);
        ForgetItems(*this, items);
        for (CRegItem* item : std::as_const(dropped))
            DestroyRegItem(item);
    }
}

// On false nothing has been stored and the register still belongs to the caller; on true the tree
// owns it. A register with a groupName goes into the sub-group of that exact name directly under
// parent, which is created when absent.
bool CRegisterTree::AddRegister(CRegister* reg, CRegItem* parent, bool numbered)
{
    if (!reg || !parent)
        return false;
    CRegItem* target = parent;
    if (!reg->groupName.isEmpty()) {
        target = nullptr;
        for (CRegItem* child : std::as_const(parent->children)) {
            if (child->kind == RIK_REG_GROUP && child->name == reg->groupName) {
                target = child;
                break;
            }
        }
        if (!target) {
            target = NewRegGroup(RIK_REG_GROUP, reg->groupName, CoreRegisterBits());
            parent->children.append(target);
        }
    }
    target->children.append(reg);
    itemsByKind[RIK_REGISTER].insert(reg->name, reg);
    // A register is added once, so it is not yet under its number: no
    // search among the registers of that number (all unnumbered ones share
    // one).
    if (numbered && (target->kind == RIK_CPU_GROUP || target->kind == RIK_REG_GROUP) && reg->id.isEmpty())
        registersByIndex.insert(U32(reg->index), reg);
    return true;
}

// Sets parent and row for everything below item and returns the number of registers in it, item
// included. Run it again after child lists change, or rows and paths go stale.
int LinkTree(CRegItem* item)
{
    if (!item)
        return 0;
    int count = 0;
    for (qsizetype i = 0; i < item->children.size(); ++i) {
        CRegItem* child = item->children[i];
        child->parent = item;
        child->row = U32(i);
        count += LinkTree(child);
    }
    // The fields were linked above, but a register counts as one whatever it contains: a group of
    // two registers with three fields each gets 2.
    if (item->kind == RIK_REGISTER) {
        item->registerCount = 1;
        return 1;
    }
    item->registerCount = U32(count);
    return count;
}

// ------------------------------------------------------------ names

QString GetItemDisplayName(const CRegItem* item)
{
    if (!item)
        return {};
    if (const CRegister* reg = AsRegister(item); reg && !reg->displayName.isEmpty())
        return reg->displayName;
    return item->name;
}

// Joins the display names from the top down with dots, so the result depends on the parents being
// linked. An empty path above adds no leading dot, while an unnamed item below a named one leaves
// a trailing dot.
QString GetItemPath(const CRegItem* item)
{
    if (!item)
        return {};
    const QString parentPath = GetItemPath(item->parent);
    const QString own = GetItemDisplayName(item);
    return parentPath.isEmpty() ? own : parentPath + QLatin1Char('.') + own;
}

// These are the names an item can be found by. Indexing and comparing both use this list, so a key
// added here works in both, once the tree is indexed again. Entries may repeat: for a top item
// without a separate display name, the path equals the name.
QStringList GetItemSearchKeys(const CRegItem* item)
{
    if (!item)
        return {};
    QStringList keys{item->name, GetItemPath(item)};
    if (const CRegister* reg = AsRegister(item)) {
        for (const QString* extra : {&reg->displayName, &reg->aliasName, &reg->id}) {
            if (!extra->isEmpty())
                keys << *extra;
        }
    }
    return keys;
}

namespace {

// The (key, item) pairs of the name index, so that a pair is found in
// constant time: many items of one name (arrays of one cluster) share a
// key, and searching its entries for each would take the square of them.
using NameKeyPairs = QSet<QPair<U32, const CRegItem*>>;

NameKeyPairs PresentNameKeys(const CRegisterTree& tree)
{
    NameKeyPairs present;
    present.reserve(tree.itemsByNameKey.size());
    for (auto it = tree.itemsByNameKey.cbegin(); it != tree.itemsByNameKey.cend(); ++it)
        present.insert(qMakePair(it.key(), static_cast<const CRegItem*>(it.value())));
    return present;
}

void IndexItemNamesOnce(CRegisterTree& tree, CRegItem* item, NameKeyPairs& present)
{
    // Fields are left out of the index, so FindItem doesn't return them.
    if (!item || item->kind == RIK_FIELD)
        return;
    for (const QString& key : GetItemSearchKeys(item)) {
        // Each key is stored twice, in lower case for look-ups that ignore case and as written for
        // exact ones: R0 goes under the hashes of r0 and R0. For a key already in lower case both
        // are the same, and the pair set drops the second.
        for (const U32 hash : {StringHash(key.toLower()), StringHash(key)}) {
            if (!present.contains(qMakePair(hash, static_cast<const CRegItem*>(item)))) {
                present.insert(qMakePair(hash, static_cast<const CRegItem*>(item)));
                tree.itemsByNameKey.insert(hash, item);
            }
        }
    }
}

void IndexSubtreeNames(CRegisterTree& tree, CRegItem* item, NameKeyPairs& present)
{
    if (!item)
        return;
    // Children go in before their parent. As a multi-hash gives the latest entry first, a newly
    // indexed group is found before a register of the same name inside it.
    for (CRegItem* child : std::as_const(item->children))
        IndexSubtreeNames(tree, child, present);
    IndexItemNamesOnce(tree, item, present);
}

} // namespace

// Each call passes over the whole index to collect its pairs. For many items, IndexTreeNames does
// that once for the entire subtree.
void IndexItemNames(CRegisterTree& tree, CRegItem* item)
{
    NameKeyPairs present = PresentNameKeys(tree);
    IndexItemNamesOnce(tree, item, present);
}

void IndexTreeNames(CRegisterTree& tree, CRegItem* item)
{
    NameKeyPairs present = PresentNameKeys(tree);
    IndexSubtreeNames(tree, item, present);
}

// ------------------------------------------------------------ look-ups

namespace {

bool SearchKeysContain(const CRegItem* item, const QString& name, bool exact)
{
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QStringList keys = GetItemSearchKeys(item);
    return std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return k.compare(name, cs) == 0; });
}

// Must match the two hashes IndexItemNamesOnce stores, or look-ups would search under the wrong
// key.
U32 LookupKey(const QString& name, bool exact)
{
    return exact ? StringHash(name) : StringHash(name.toLower());
}

} // namespace

// Every candidate's names are compared, also a single one's: a hash
// collision or a letter-case difference under an exact look-up is no match.
CRegItem* CRegisterTree::FindItem(const QString& name, bool exact) const
{
    const QList<CRegItem*> candidates = itemsByNameKey.values(LookupKey(name, exact));
    for (CRegItem* item : candidates) {
        if (SearchKeysContain(item, name, exact))
            return item;
    }
    return nullptr;
}

// Passes over groups and peripherals that share the name, so it can find a register where FindItem
// returns another item.
CRegister* CRegisterTree::FindRegister(const QString& name, bool exact) const
{
    const QList<CRegItem*> candidates = itemsByNameKey.values(LookupKey(name, exact));
    for (CRegItem* item : candidates) {
        if (CRegister* reg = AsRegister(item); reg && SearchKeysContain(reg, name, exact))
            return reg;
    }
    return nullptr;
}

// An empty path asks whether any loaded file has this kind. Otherwise the path is looked up by the
// hash of its lower-case form, so letter case makes no difference.
bool CRegisterTree::HasFileOfKind(const QString& path, int kind) const
{
    if (path.isEmpty())
        return std::any_of(loadedFileKinds.cbegin(), loadedFileKinds.cend(), [kind](int k) { return k == kind; });
    const auto it = loadedFileKinds.constFind(StringHash(path.toLower()));
    return it != loadedFileKinds.cend() && *it == kind;
}

// Of several registers with one number, the one added last is used. The name comes before the
// alias, empty ones are omitted, and an unknown number gives an empty list.
QStringList CRegisterTree::GetRegisterNames(U32 number) const
{
    const CRegister* reg = registersByIndex.value(number);
    if (!reg)
        return {};
    QStringList names;
    if (!reg->name.isEmpty())
        names << reg->name;
    if (!reg->aliasName.isEmpty())
        names << reg->aliasName;
    return names;
}

// With all set, gathers the registers at every depth in tree order. Without it, only the direct
// registers of a CPU or register group are given, and a peripheral yields none. A register yields
// itself either way.
QList<CRegItem*> CRegisterTree::CollectRegisters(CRegItem* item, bool all) const
{
    QList<CRegItem*> out;
    if (!item)
        return out;
    if (item->kind == RIK_REGISTER) {
        out << item;
        return out;
    }
    if (!all && item->kind != RIK_CPU_GROUP && item->kind != RIK_REG_GROUP)
        return out;
    for (CRegItem* child : std::as_const(item->children)) {
        if (child->kind == RIK_REGISTER)
            out << child;
        else if (all)
            out += CollectRegisters(child, true);
    }
    return out;
}

// ------------------------------------------------------------ categories

namespace {

// The peripheral above a register, through the sub-groups of clusters and
// group names; null for a register of a CPU group.
const CRegPeripheral* OwningPeripheral(const CRegItem* reg)
{
    // Climbs the parent links, so before LinkTree has run a register seems to have no peripheral.
    const CRegItem* up = reg ? reg->parent : nullptr;
    while (up && up->kind == RIK_REG_GROUP)
        up = up->parent;
    return up && up->kind == RIK_PERIPHERAL ? AsPeripheral(up) : nullptr;
}

} // namespace

bool IsMemoryMappedRegister(const CRegItem* item)
{
    return AsRegister(item) && OwningPeripheral(item);
}

// A register with an id is neither core nor memory mapped unless it stands under a peripheral, so
// the two tests don't cover every register between them.
bool IsCoreRegister(const CRegItem* item)
{
    const CRegister* reg = AsRegister(item);
    return reg && !IsMemoryMappedRegister(reg) && reg->id.isEmpty();
}

// Accepts a register or a field of one. A peripheral itself gives null, which is why
// GetItemAddress tests for that case first.
const CRegPeripheral* PeripheralOf(const CRegItem* item)
{
    if (const CRegField* field = AsField(item))
        item = field->parent;
    if (!IsMemoryMappedRegister(item))
        return nullptr;
    return OwningPeripheral(item);
}

// Returns false and leaves address untouched for items without an address, such as groups and core
// registers. A null address merely asks whether there is one.
bool GetItemAddress(const CRegItem* item, U64* address)
{
    U64 a = 0;
    bool valid = false;
    if (const CRegPeripheral* peripheral = AsPeripheral(item)) {
        a = peripheral->baseAddress;
        valid = true;
    } else if (const CRegPeripheral* owner = PeripheralOf(item)) {
        const CRegister* reg = AsRegister(AsField(item) ? item->parent : item);
        // A field gets the address of its register. Only the peripheral's base is added, so
        // addressOffset must already include the offsets of any clusters between: base 0x40000000
        // and offset 0x14 give 0x40000014.
        a = owner->baseAddress + reg->addressOffset;
        valid = true;
    }
    if (valid && address)
        *address = a;
    return valid;
}

// Registers and fields answer with their own constraint; the core width matters only for other
// items, which get the default for a full-width value.
REG_WRITE_CONSTRAINT GetWriteConstraint(const CRegItem* item, U32 coreRegisterBits)
{
    if (const CRegister* reg = AsRegister(item))
        return reg->writeConstraint;
    if (const CRegField* field = AsField(item))
        return field->writeConstraint;
    return DefaultWriteConstraint(coreRegisterBits, coreRegisterBits);
}
