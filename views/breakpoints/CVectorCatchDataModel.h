#pragma once
// The vector-catch pane of the breakpoint window: one row per exception
// vector the connected core can catch, with a check box that says whether
// a halt on it is armed. The list belongs to the core support plug-in and
// is asked for on every query; the model keeps only the row count. Ticking
// a row runs Break.SetVectorCatch with the new mask. User-interface thread
// only.
#include "foundation/Types.h"
#include "ui/CTableModel.h"

#include <QPointer>

#include <QAbstractItemView>

class CVectorCatchDataModel : public CTableModel {
    Q_OBJECT
public:
    explicit CVectorCatchDataModel(QObject* parent = nullptr);
    ~CVectorCatchDataModel() override;

    // Posts the mask to the target, then asks for the row count again.
    void SetIndexMask(U32 mask);
    // Asks the plug-in for the row count; a changed count resets the model.
    void UpdateVectorCatches();
    void SetView(QAbstractItemView* view) { m_view = view; }
    // The plug-in's number of vector catches; 0 without one.
    static int PluginVectorCatchCount();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVariant RowColour(int row, bool foreground) const;

    int m_count = 0;
    QPointer<QAbstractItemView> m_view;
};
