#pragma once
// The item model behind every symbol tree window: a list of root symbols,
// each shown with its members, array elements, base-class parts and
// pointees as a lazily built tree of eight columns. A child index carries
// the symbol of its parent item; its own symbol is built only once the
// parent has been expanded (children enabled), so collapsed subtrees cost
// nothing. Values are requested per visible item and delivered through the
// owner window's device-event callbacks; an edit of the value column writes
// the target. User-interface thread only.
#include "foundation/Types.h"
#include "ui/CTableModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class CSymbol;
class CSymbolsWindow;
struct ELF_SYM_LOC;

class CSymbolsDataModel : public CTableModel {
    Q_OBJECT
public:
    enum Columns : int {
        COLUMN_NAME = 0,
        COLUMN_VALUE = 1,
        COLUMN_LOCATION = 2,
        COLUMN_SIZE = 3,
        COLUMN_REFRESH = 4,
        COLUMN_TYPE = 5,
        COLUMN_ACCESS = 6,
        COLUMN_SCOPE = 7,
        COLUMN_COUNT = 8,
    };

    // The most a text typed for a pointer writes where it points.
    static constexpr U64 kMaxPointedTextWrite = 256;

    explicit CSymbolsDataModel(CSymbolsWindow* owner);
    ~CSymbolsDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // ---- root list
    void SetRoots(const QList<CSymbol>& symbols);
    bool InsertRoot(const CSymbol& symbol, int row);
    void RemoveRoot(const QModelIndex& index);
    int RootCount() const { return int(m_roots.size()); }
    CSymbol* RootAt(int row) const;
    // Moves a root inside a reset; the caller renumbers nothing.
    void MoveRoot(int from, int to);
    CSymbol* FindSymbolById(U32 serial) const;
    bool HaveRootLocationsChanged(const QList<CSymbol>& symbols) const;
    void Clear() override;
    void ClearValueCache() override;

    // ---- values
    void UpdateItem(const QModelIndex& index) override { RequestItemValue(index); }
    void RequestItemValue(const QModelIndex& index);
    void RequestChildValues(const QModelIndex& index);

    // The symbol an item shows; null for the entry row, for an invalid
    // index and for the children of an item that was never expanded.
    CSymbol* SymbolOf(const QModelIndex& index) const;
    bool IsEntryRow(const QModelIndex& index) const;
    QList<QModelIndex> GetPointerAncestors(const QModelIndex& index) const;
    CSymbolsWindow* Owner() const { return m_owner; }

    // The bytes a value text stands for: empty when it says nothing; text
    // is set for character data, which is written where the symbol points.
    static QByteArray ValueTextToBytes(const CSymbol& symbol, const QString& text, int displayFormat, bool* isText,
                                       QString* why = nullptr);

    // A structure, union or class: members, no value of its own.
    static bool IsStructured(const CSymbol& symbol);
    // Two data locations are the same place (piece count and every piece).
    static bool SameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b);

protected:
    // The column text of a symbol item; the watch model adds its own.
    virtual QString ColumnText(const QModelIndex& index, CSymbol& symbol) const;
    void RenumberRoots();
    // Whether the owner window shows the new-expression row.
    bool HasEntryRow() const;
    bool WriteValue(const QModelIndex& index, CSymbol& symbol, const QString& text);

    CSymbolsWindow* m_owner = nullptr;
    std::vector<std::unique_ptr<CSymbol>> m_roots;

private:
    // An element of a large array asks, before its own value, for the bytes
    // of the elements after it in one read: the next elements' requests find
    // them on their way instead of each posting a read of its own.
    void ReadAheadInArray(const QModelIndex& item, const ELF_SYM_LOC& location, const char* zone);

    // The symbol whose children are listed under an item's symbol: the
    // pointee for a pointer or reference to something with members.
    static CSymbol* ChildContainer(CSymbol* itemSymbol);
    // The symbol of the item that lists this symbol as a child row.
    static const CSymbol* ItemParentOf(const CSymbol* symbol);
    static bool IsRootSymbol(const CSymbol* symbol);
    void SetState(const QModelIndex& index, unsigned state);
    unsigned StateOf(const QModelIndex& index) const;
    QString ZoneOf(const QModelIndex& index) const;
};
