#pragma once
// The item model of the register tree: a "CPU" root with the groups of the
// CPU register set file and a "Peripherals" root with the peripherals of
// the SVD files, over five columns (Name, Auto, Value, Address,
// Description). Values are never kept here: cells are drawn from the target
// access layer's caches, which the model asks the data manager to fill;
// edited values are written through the catalogue's register and memory
// write commands so that they are echoed like typed commands.
#include "ui/CTableModel.h"
#include "symbols/registers/CRegisterTree.h"

#include <QFont>
#include <QStringList>

#include <functional>

#include <memory>

class CDeviceEventListener;

class CRegistersDataModel : public CTableModel, public CRegisterTree {
    Q_OBJECT
public:
    enum Column : int { COL_NAME = 0, COL_AUTO = 1, COL_VALUE = 2, COL_ADDRESS = 3, COL_DESCRIPTION = 4, COL_COUNT = 5 };
    // Catalogue rows the writes run.
    static constexpr int kCommandSetReg = 203;
    static constexpr int kCommandWriteU64 = 205;
    static constexpr int kCommandWriteU32 = 206;
    static constexpr int kCommandWriteU16 = 207;
    static constexpr int kCommandWriteU8 = 208;
    // A core register group is read with one request of at most this many
    // registers.
    static constexpr int kMaxRegisterRequest = 999;

    explicit CRegistersDataModel(QObject* owner);
    ~CRegistersDataModel() override;

    // --- Qt item model
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // --- Loading
    // Reads only the files added to the list since the last load (or since
    // the Clear that put the same files aside); a list that lost a file is
    // read again from scratch. A file that could not be read is not read
    // again until it changes on disk.
    // Start... reads on a thread of its own, so the window stays live, and
    // shows the new tree when it is read (RegisterFilesLoaded); a list
    // asked for meanwhile follows it. LoadRegisterFiles reads and waits.
    void LoadRegisterFiles(const QStringList& files);
    void StartLoadRegisterFiles(const QStringList& files);
    // A load under way, or a list that follows the one just shown.
    bool IsLoading() const;
    // Shows the tree of the load under way (and of a list that follows it)
    // once it is read; at once when none is under way.
    void WaitForLoad();
    // Drops the load under way (and a list that was to follow it) unread:
    // its thread stops at the next item. The shown tree stays.
    void StopLoad();
    // How far the load under way has read, in thousandths; once none is,
    // how far the last one read (1000 when it was shown, less when it was
    // stopped); -1 before the first.
    int LoadPermille() const;
    void Clear() override;
    // Whether a top-level or CPU group of that name is loaded; an empty name
    // asks whether any group is.
    bool HasGroup(const QString& name) const;
    // The look-ups others make answer from the files asked for: they wait
    // for a load under way.
    CRegItem* FindItem(const QString& name, bool exact) const
    {
        SettleLoad();
        return CRegisterTree::FindItem(name, exact);
    }
    CRegister* FindRegister(const QString& name, bool exact) const
    {
        SettleLoad();
        return CRegisterTree::FindRegister(name, exact);
    }
    bool HasCpuRegisterFile(const QString& path) const
    {
        SettleLoad();
        return CRegisterTree::HasCpuRegisterFile(path);
    }
    bool HasPeripheralFile(const QString& path) const
    {
        SettleLoad();
        return CRegisterTree::HasPeripheralFile(path);
    }
    QStringList GetRegisterNames(U32 number) const
    {
        SettleLoad();
        return CRegisterTree::GetRegisterNames(number);
    }
    const QStringList& RegisterFiles() const { return registerFiles; }

    // --- Items and indexes
    static CRegItem* ItemOf(const QModelIndex& index);
    QModelIndex IndexOf(const CRegItem* item, int column = 0) const;
    QModelIndex FindItemIndex(const QString& name, bool exact) const;
    QModelIndex FindItemIndexBelow(const QModelIndex& parent, const CRegItem* item, int depth) const;

    // --- Values (reading)
    void RequestItemValue(const QModelIndex& index);
    void UpdateItem(const QModelIndex& index) override { RequestItemValue(index); }
    void InvalidateItem(const QModelIndex& index) override;
    void OnMemoryValueArrived(U64 address, U32 size, const U8* data);
    void OnRegisterValuesArrived(U32 count, const U32* numbers);
    void OnSystemRegisterArrived(const QString& name);
    bool IsLiveRegisterContext() const;
    bool GetItemValue(const CRegItem* item, U64* value) const;
    bool GetCachedRegisterValue(const CRegister* reg, U64* value) const;
    bool ReadRegisterValueNow(const CRegister* reg, U64* value) const;
    QString GetValueText(const QModelIndex& index) const;
    QString GetFlagLetters(const CRegister* reg) const;
    QString GetToolTipText(const QModelIndex& index) const;
    QString GetRegisterToolTip(const CRegItem* item) const;
    QString GetFieldToolTip(const CRegItem* item) const;
    QString GetPeripheralToolTip(const CRegItem* item) const;
    bool GetInaccessibleRole(const QModelIndex& index) const;
    // Where requests are answered: the register window; the model's own
    // forwarder while none is set.
    void SetValueListener(CDeviceEventListener* listener) { valueListener = listener; }
    // What the register window tells the model about its view; without a
    // window every row counts as shown and the display format as default.
    class View {
    public:
        // Every row the tree shows, in the column, as indexes of this model.
        virtual QList<QModelIndex> DisplayedRows(int column) = 0;
        // The item's display format (0 default).
        virtual U8 DisplayFormat(const QModelIndex& index) = 0;
        // Whether the row directly above the index's row is in the viewport.
        virtual bool RowAboveVisible(const QModelIndex& index) = 0;

    protected:
        ~View() = default;
    };
    // The window's view while it shows the model; null: none.
    void SetView(View* shown) { view = shown; }

    // --- Check column and writing
    bool IsCheckable(const QModelIndex& index) const;
    QVariant GetCheckState(const QModelIndex& index) const;
    void SetCheckedRecursive(const QModelIndex& index, bool checked);
    bool CheckWriteConstraint(const CRegItem* item, U64 newValue, U64 oldValue) const;
    bool SetValueFromText(const QModelIndex& index, const QString& text);
    bool WriteRegisterValue(const QModelIndex& registerIndex, U64 value, U64 mask, U32 shift, U64 current,
                            U32 rule);
    static U64 ComputeWriteValue(U64 value, U64 mask, U32 shift, U64 current, U32 rule);

    bool selectionMode = false;
    // 0 default, 2 binary, 8 character, 10 decimal, 16 hexadecimal.
    U8 fieldDisplayFormat = 2;

signals:
    // A load's tree is shown.
    void RegisterFilesLoaded();

private:
    struct LoadJob;
    struct LoadMemory;
    void FinishLoad();
    // Puts a tree (the shown one, or one read) aside as the tree of these
    // files, leaving it empty.
    void SetAside(CRegisterTree& tree, const QStringList& files);
    void SettleLoad() const;
    std::unique_ptr<LoadJob> job;
    std::unique_ptr<LoadMemory> memory;
    QStringList pendingFiles;
    bool loadPending = false;
    U64 loadSerial = 0;

    class ValueForwarder;
    CDeviceEventListener* Listener();
    // The display format of the item's value: 0 resolved to its default.
    int ValueFormatOf(const QModelIndex& index, const CRegItem* item) const;
    bool ParseEditText(const QModelIndex& index, const CRegItem* item, QString text, U64* value) const;
    void RequestRegisterValue(const CRegister* reg);
    void RequestGroupRegisters(CRegItem* group);
    // Every row the window shows (all rows of the tree without a window).
    QList<QModelIndex> DisplayedRows(int column) const;
    bool IsValueMissing(const QModelIndex& index) const;
    bool WriteRegisterById(const CRegister* reg, U64 value);
    bool WriteRegisterByName(const CRegister* reg, U64 value);
    bool WriteMemoryMappedRegister(const CRegister* reg, U64 value);
    static QFont ValueGroupFont();

    QStringList registerFiles;
    CDeviceEventListener* valueListener = nullptr;
    View* view = nullptr;
    std::unique_ptr<ValueForwarder> forwarder;
};
