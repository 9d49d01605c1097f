#pragma once
// The model of the functions window: one top-level row per function of the
// program with its address, size, instruction count, class and source
// location, and below a function the places where it was inlined, each with
// its own address range and call site. Rows are built on the
// user-interface thread (instruction counts are only worked out there).
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/SrcLoc.h"
#include "ui/CTableModel.h"

#include <memory>
#include <vector>

class CFunctionsWindow;

struct FUNCTION_ROW {
    QString name;
    QString className;
    QString sourceFile;
    U64 start = 0;
    U64 size = 0;
    CSrcLoc location;
    ELF_SYM_HANDLE handle = 0;
    std::vector<std::unique_ptr<FUNCTION_ROW>> instances;
    FUNCTION_ROW* parent = nullptr;
    // Worked out when first shown or sorted on (InstructionCountOf): decoding
    // every function of a large program would hold the window up.
    mutable U32 instructionCount = 0;
    mutable bool instructionCountKnown = false;
    U32 index = 0;
    bool hasBreakpoint = false;
    bool inlined = false;

    FUNCTION_ROW() = default;
    FUNCTION_ROW(const FUNCTION_ROW& other);
    FUNCTION_ROW& operator=(const FUNCTION_ROW& other);
    bool IsEmpty() const { return handle == 0; }
    // Keeps only the file name of the path.
    void SetSourceFile(const QString& path);
};

class CFunctionsDataModel : public CTableModel {
    Q_OBJECT
public:
    enum Columns : int {
        COLUMN_NAME = 0,
        COLUMN_ADDRESS = 1,
        COLUMN_SIZE = 2,
        COLUMN_INSTS = 3,
        COLUMN_CLASS = 4,
        COLUMN_SOURCE = 5,
        COLUMN_COUNT = 6,
    };

    explicit CFunctionsDataModel(QObject* parent);
    ~CFunctionsDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Clear() override;

    // The rows of the program's functions, rebuilt.
    void BuildRows();
    static FUNCTION_ROW BuildRow(ELF_SYM_HANDLE handle);
    // The instructions in the row's range (for a function with inlined
    // copies: in its first copy); 0 off the user-interface thread.
    static U32 InstructionCountOf(const FUNCTION_ROW& row);
    // Marks the rows that hold a code breakpoint in state ON.
    void MarkBreakpoints();

    const FUNCTION_ROW* RowOf(const QModelIndex& index) const;
    int TopLevelCount() const { return int(m_rows.size()); }
    const FUNCTION_ROW* TopLevelRow(int row) const;
    void SetClassPrefix(bool on) { m_classPrefix = on; }
    bool HasClassPrefix() const { return m_classPrefix; }

private:
    QString NameText(const FUNCTION_ROW& row) const;

    std::vector<std::unique_ptr<FUNCTION_ROW>> m_rows;
    bool m_classPrefix = false;
};
