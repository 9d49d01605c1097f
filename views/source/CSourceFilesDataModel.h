#pragma once
// The rows of the source files window: one CSrcFile per source file of the
// program, with its kind, code size and instruction count, and an index from
// file number to row.
#include "ui/CTableModel.h"
#include "symbols/SrcFile.h"

#include <QHash>
#include <QList>

class CSourceFilesDataModel : public CTableModel {
    Q_OBJECT
public:
    enum Column : int { COL_FILE = 0, COL_STATUS = 1, COL_SIZE = 2, COL_INSTS = 3, COL_PATH = 4, COL_COUNT = 5 };
    // The catalogue row that records a file path alias.
    static constexpr int COMMAND_PROJECT_ADD_FILE_ALIAS = 140;

    explicit CSourceFilesDataModel(QObject* owner);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Fills the rows from the program's source files.
    void Init();
    void Clear() override;
    // Gives missing files the paths the file finder resolves now.
    void Update();
    // Every row whose path is oldPath gets newPath.
    void SetResolvedPath(const QString& oldPath, const QString& newPath);

    // The row of the file number, else the shared default record.
    const CSrcFile& FindItem(U32 fileNo) const;
    // The row's record, else the shared default record.
    const CSrcFile& GetItem(int row) const;
    const QList<CSrcFile>& GetItems() const { return m_rows; }
    QString GetItemToolTipText(const CSrcFile& file) const;

    // The cell texts.
    static QString StatusText(const CSrcFile& file);

private:
    QList<CSrcFile> m_rows;
    QHash<U32, int> m_rowIndex;
};
