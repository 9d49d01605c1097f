#pragma once
// The register tree built from register description files and its
// bookkeeping: the top-level groups, items by kind and name, CPU registers
// by number, the name index and the kinds of the files read. The readers
// fill it; the register tree model holds one and shows it. No Qt model
// here, so the readers stand below the windows.
#include "symbols/registers/RegItems.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class CRegisterTree {
public:
    CRegisterTree() = default;
    ~CRegisterTree();
    CRegisterTree(const CRegisterTree&) = delete;
    CRegisterTree& operator=(const CRegisterTree&) = delete;

    // Core register size in bits for the defaults of new items: the core
    // support plug-in's register size; 32 while no plug-in has told it.
    U32 CoreRegisterBits() const { return coreRegisterBytes ? coreRegisterBytes * 8 : 32; }
    void SetCoreRegisterBytes(U32 bytes) { coreRegisterBytes = bytes <= 8 ? bytes : 0; }

    // Empties every table and destroys the items.
    void ResetTree();
    // Reads the files in order, each offered to the CPU register set
    // reader and then to the peripheral reader, then links and indexes the
    // whole tree.
    void ReadFiles(const QStringList& files);
    // Rows, parents and counts of the whole tree, then its name index.
    void LinkAndIndex();
    // Moves the items and tables of other into this tree, whose former
    // items are destroyed; other is left empty.
    void TakeTree(CRegisterTree& other);
    // Makes this tree a copy of other, items (check flags included) and
    // tables; the name index is left to LinkAndIndex.
    void CopyTree(const CRegisterTree& other);
    // The files of the last ReadFiles that neither reader took (not found,
    // too small, not parsed, another root, more than any device has).
    QStringList failedFiles;
    // How often ReadFiles has read the file at that path in this process.
    static int FileReadCount(const QString& path);

    // Told, while ReadFiles runs, how much of the files is read (0 to 1000).
    std::function<void(int)> readProgress;
    // When set (from another thread), ReadFiles stops soon; what it read
    // is then of no use.
    const std::atomic<bool>* cancelRead = nullptr;
    // The readers tell how far into the current file they are.
    void ReportFileProgress(qsizetype done, qsizetype total);

    // Tree services shared by the readers.
    void AddPeripheralToGroup(CRegPeripheral* peripheral, CRegGroup* root);
    void RegroupPeripherals(CRegGroup* root);
    // numbered: whether a register of a CPU group or sub-group enters the
    // register numbers (registers of peripherals never do).
    bool AddRegister(CRegister* reg, CRegItem* parent, bool numbered = true);

    // Look-ups; borrowed pointers, null when nothing matches.
    CRegItem* FindItem(const QString& name, bool exact) const;
    CRegister* FindRegister(const QString& name, bool exact) const;
    CRegItem* ItemOfKind(U32 kind, const QString& name) const { return itemsByKind.value(kind).value(name); }
    bool HasCpuRegisterFile(const QString& path) const { return HasFileOfKind(path, 0); }
    bool HasPeripheralFile(const QString& path) const { return HasFileOfKind(path, 1); }
    QStringList GetRegisterNames(U32 number) const;
    QList<CRegItem*> CollectRegisters(CRegItem* item, bool all) const;

    // Every item of the tree, depth first, parents before children.
    template <typename F>
    void ForEachItem(F&& visit) const
    {
        for (CRegItem* top : groups)
            VisitSubtree(top, visit);
    }

    // The tables (see the readers for what enters them).
    QHash<int, QMultiHash<QString, CRegItem*>> itemsByKind;
    QList<CRegItem*> groups;
    QMultiHash<U32, CRegister*> registersByIndex;
    QMultiHash<U32, CRegItem*> itemsByNameKey;
    QHash<U32, int> loadedFileKinds;

    // The last file the CPU register set reader found malformed (and
    // reported), so the peripheral reader does not report it again.
    QString malformedFile;
    // Takes every table entry that points into the item's subtree (or the
    // items' subtrees) out of the tables (before a failed file's items are
    // destroyed).
    void ForgetSubtree(const CRegItem* item);
    void ForgetSubtrees(const QList<const CRegItem*>& items);

private:
    bool HasFileOfKind(const QString& path, int kind) const;
    template <typename F>
    static void VisitSubtree(CRegItem* item, F& visit)
    {
        visit(item);
        for (CRegItem* child : item->children)
            VisitSubtree(child, visit);
    }

    U32 coreRegisterBytes = 0;
    qsizetype readingFile = 0;
    qsizetype readingFileCount = 0;
};

// Free tree services (the model calls them for its own items too).
bool IsCoreRegister(const CRegItem* item);
bool IsMemoryMappedRegister(const CRegItem* item);
// The peripheral a memory-mapped register or its field belongs to.
const CRegPeripheral* PeripheralOf(const CRegItem* item);
bool GetItemAddress(const CRegItem* item, U64* address);
QString GetItemDisplayName(const CRegItem* item);
QString GetItemPath(const CRegItem* item);
QStringList GetItemSearchKeys(const CRegItem* item);
int LinkTree(CRegItem* item);
// Enter an item's (or a subtree's) search keys into the name index, each
// (key, item) pair once; each call first takes in the index as it stands,
// so index a subtree with one IndexTreeNames call.
void IndexItemNames(CRegisterTree& tree, CRegItem* item);
void IndexTreeNames(CRegisterTree& tree, CRegItem* item);
void SortItemsByName(QList<CRegItem*>& list);
REG_WRITE_CONSTRAINT GetWriteConstraint(const CRegItem* item, U32 coreRegisterBits);
