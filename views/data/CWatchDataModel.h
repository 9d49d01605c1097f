#pragma once
// The watch window's model: the symbols data model with the compiled
// expressions beside the roots (row i shows the result of expression i),
// a backup of them for rebuilds, the Refresh column and the memory zone in
// the Type column, and item flags that follow the window's access to the
// target.
#include "symbols/CExpression.h"
#include "views/data/CSymbolsDataModel.h"

#include <QList>

class CWatchDataModel : public CSymbolsDataModel {
    Q_OBJECT
public:
    explicit CWatchDataModel(CSymbolsWindow* owner);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Clear() override;

    // Moves an entry of the expressions, the backup and the roots, where
    // both positions lie in the list, inside a reset.
    void MoveItem(int from, int to);

    QList<CExpression> expressions;
    QList<CExpression> backup;

protected:
    QString ColumnText(const QModelIndex& index, CSymbol& symbol) const override;
};
