#pragma once
// The proxy between a symbol tree model and its view: beside the filter
// bar's rules it hides C++ member functions (when the preference asks) and
// child rows beyond the member display limit.
#include "ui/CSortFilter.h"

class CSymbolsDataModel;

class CSymbolsDataProxyModel : public CSortFilter {
    Q_OBJECT
public:
    CSymbolsDataProxyModel(QTreeView* view, CSymbolsDataModel* model);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    CSymbolsDataModel* m_symbols = nullptr;
};
