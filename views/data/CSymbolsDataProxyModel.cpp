/*
 * Decides which rows of a symbol tree the view gets to see. Root rows go straight to the base
 * filter, while a child row must first pass the member-function preference and the display limit.
 * Preferences are read anew for each child row, so a changed one shows only once the proxy is
 * invalidated.
 */
#include "views/data/CSymbolsDataProxyModel.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/SysVars.h"
#include "symbols/CSymbol.h"
#include "views/data/CSymbolsDataModel.h"

CSymbolsDataProxyModel::CSymbolsDataProxyModel(QTreeView* view, CSymbolsDataModel* model)
    : CSortFilter(view, model), m_symbols(model)
{
}

bool CSymbolsDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid())
        return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
    if (SysVarValue(SysVarAt(PREF_HIDE_MEMBER_FUNCS)) != 0) {
        if (CSymbol* parent = m_symbols->SymbolOf(sourceParent)) {
            if (parent->GetHandle() && IsFunctionSym(parent->GetHandle()))
                return false;
            // A member function among the members (through a pointer, of
            // the pointee) is no data.
            CSymbol* holder = parent;
            // Child 0 of a pointer is its pointee, whose members are the rows listed here, so the
            // row must index the pointee.
            if (parent->GetTypeTag() == DW_TAG_pointer_type && parent->GetChildCount() > 0)
                holder = &parent->GetChild(0);
            if (U32(sourceRow) < holder->GetChildCount() && CSymbolsDataModel::IsStructured(*holder)) {
                const CSymbol& member = holder->GetChild(U32(sourceRow));
                if (member.GetHandle() && IsFunctionSym(member.GetHandle()))
                    return false;
            }
        }
    }
    // With a limit of 100, rows 0 to 99 go on.
    if (U64(sourceRow) >= SysVarValue(SysVarAt(PREF_MAX_SYMBOL_MEMBERS)))
        return false;
    return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}
