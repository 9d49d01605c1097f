/*
 * Runs the tree window between the symbol model, its filtering proxy and the device events. The
 * model asks for values of visible rows; answers come back through the device callbacks, are
 * matched to rows by location, size and memory zone, and are stored in the symbols. A delivered
 * pointer value in turn triggers requests for its text and its children, so a tree fills from the
 * top down. Rows carry an update state that keeps one answer from being stored twice. View indexes
 * belong to the proxy and must be mapped to the source before the model is asked for a symbol.
 */
#include "views/data/CSymbolsWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/DwarfConstants.h"
#include "foundation/AllOnes.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "symbols/CCallFrame.h"
#include "symbols/CSymbol.h"
#include "target/CDeviceDataManager.h"
#include "target/CDevice.h"
#include "ui/AppColors.h"
#include "ui/AppIcons.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/CTimer.h"
#include "ui/CTreeView.h"
#include "ui/WidgetHelpers.h"
#include "ui/WindowDeviceState.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CSymbolsDataProxyModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTimer>

namespace {

U64 SymbolsWindowPreference(int id)
{
    return SysVarValue(SysVarAt(id));
}

} // namespace

CSymbolsWindow::CSymbolsWindow(QWidget* parent, Qt::WindowFlags flags, const ModelFactory& factory)
    : CModelViewWindow(parent, QStringLiteral("SymbolsWindow"), flags)
{
    auto* tree = new CTreeView(this, true);
    SetView(tree, true);
    // The factory runs inside this constructor, so the window it receives has no constructed
    // subclass part yet; a factory may keep the pointer but must not rely on subclass members.
    m_symbols = factory ? factory(this) : new CSymbolsDataModel(this);
    m_proxy = new CSymbolsDataProxyModel(tree, m_symbols);
    SetDataModel(m_symbols, m_proxy);

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SymbolsWindow"));
    actionSymRemove = MakeWindowAction(this, "actionSymRemove", QStringLiteral("&Remove"),
                                       QStringLiteral("Remove Selected Item"), QStringLiteral("Del"), false);
    actionSymRemove->setIcon(GetIcon(QStringLiteral("cross.png")));
    actionSymRemove->setStatusTip(QStringLiteral("Remove Symbol from Watched Data"));
    actionSymAutoMode = MakeWindowAction(this, "actionSymAutoMode", QStringLiteral("&Auto Mode"),
                                         QStringLiteral("Auto Mode"), QStringLiteral("Shift+A"), true);
    actionSymAutoMode->setStatusTip(QStringLiteral("Auto Mode"));
    actionSymShowMemberFuncs =
        MakeWindowAction(this, "actionSymShowMemberFuncs", QStringLiteral("&Member Functions"),
                         QStringLiteral("Show C++ Class Member Functions"), QString(), true);
    actionSymShowMemberFuncs->setStatusTip(QStringLiteral("Show C++ Class Member Functions"));
    // Limits the shortcuts to focus inside this window, so Del pressed elsewhere does not remove a
    // symbol here and several symbol windows do not compete for the same key.
    for (QAction* action : {actionSymRemove, actionSymAutoMode, actionSymShowMemberFuncs})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    LinkWidgetActions(this);

    view->setContextMenuPolicy(Qt::CustomContextMenu);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    using M = CSymbolsDataModel;
    SetColumnFlags(M::COLUMN_NAME, COLUMN_TEXT);
    SetColumnFlags(M::COLUMN_VALUE, COLUMN_NUMERIC);
    SetColumnEditable(M::COLUMN_VALUE, true);
    SetColumnChangeHighlighted(M::COLUMN_VALUE, true);
    SetColumnFlags(M::COLUMN_LOCATION, COLUMN_HEX);
    SetColumnFlags(M::COLUMN_SIZE, COLUMN_DEC);
    SetColumnFlags(M::COLUMN_REFRESH, COLUMN_DEC);
    SetColumnVisible(M::COLUMN_REFRESH, false, false);
    SetColumnHideable(M::COLUMN_REFRESH, false);
    SetColumnFlags(M::COLUMN_TYPE, COLUMN_VALUE);
    SetColumnFlags(M::COLUMN_ACCESS, COLUMN_VALUE);
    SetColumnFlags(M::COLUMN_SCOPE, COLUMN_TEXT);

    addAction(actionSymShowMemberFuncs);
    addAction(actionExpandAll);
    addAction(actionCollapseAll);
    for (const int id : {CommandId::BPClearWP, CommandId::BPSetWP, CommandId::BPEditDialogWP}) {
        if (QAction* action = GetCommandAction(id))
            addAction(action);
    }
    ConnectSymbolsSignals();
    // Nothing in the framework opens the view's menu for a window.
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    Clear();
}

CSymbolsWindow::~CSymbolsWindow() = default;

void CSymbolsWindow::ConnectSymbolsSignals()
{
    connect(actionSymRemove, &QAction::triggered, this, &CSymbolsWindow::OnActionRemoveTriggered);
    connect(actionSymShowMemberFuncs, &QAction::triggered, this, &CSymbolsWindow::OnActionShowMemberFuncs);
}

// ---------------------------------------------------------------- Window operations

void CSymbolsWindow::OnGuiInitComplete()
{
    if (QAction* action = GetCommandAction(CommandId::DataGraphAdd))
        addAction(action);
    CModelViewWindow::OnGuiInitComplete();
}

void CSymbolsWindow::SetPreference(int id, I64 value)
{
    switch (id) {
    case PREF_HIDE_MEMBER_FUNCS:
        // The proxy does not watch preferences itself; without this the rows would keep the
        // verdicts of the earlier filter run.
        m_proxy->invalidate();
        UpdateActions();
        break;
    case PREF_MAX_SYMBOL_MEMBERS:
        m_proxy->invalidate();
        break;
    case PREF_RESET_DIALOG_DNSA:
        // Resetting the "do not show again" choices arms the question before large arrays again.
        SysVarSetValue(SysVarAt(PREF_ASK_MAX_SYMBOL_MEMBERS), 1, false);
        break;
    default:
        // The range test relies on the text preferences having consecutive ids; an unrelated id
        // placed between the two ends would also trigger an update.
        if (id >= PREF_SHOW_CHAR_TEXT && id <= PREF_SHOW_INT_PTR_TEXT)
            OnUpdateTimerTimeout();
        break;
    }
    CModelViewWindow::SetPreference(id, value);
}

void CSymbolsWindow::SetSrcLanguage(int language)
{
    // The access column doubles as the language mark: UpdateActions offers the member-function
    // switch only while this column is shown.
    const bool cpp = language == 2;
    SetColumnHideable(CSymbolsDataModel::COLUMN_ACCESS, cpp);
    SetColumnVisible(CSymbolsDataModel::COLUMN_ACCESS, cpp, false);
    Repaint();
    SetSortIndicator(-1, -1);
}

void CSymbolsWindow::OnUpdateTimerTimeout()
{
    // A limit typed in the expansion question is applied here, after the expand handler has
    // returned, because the change refilters the very rows the view is expanding. Zero means
    // nothing is pending.
    if (m_pendingMemberLimit != 0) {
        SetPreferenceAndRun(PREF_MAX_SYMBOL_MEMBERS, m_pendingMemberLimit, false, false);
        m_pendingMemberLimit = 0;
    }
    if (IsValueUpdateAllowed())
        UpdateVisibleItems();
    else
        updateTimer->start();
}

bool CSymbolsWindow::IsFlat()
{
    // One root with children is enough to make the window a tree; an empty list counts as flat.
    for (int row = 0; row < m_symbols->RootCount(); ++row) {
        if (m_symbols->RootAt(row)->GetChildCount() > 0)
            return false;
    }
    return true;
}

void CSymbolsWindow::UpdateActions()
{
    const bool filled = !IsEmpty();
    if (QAction* remove = GetCommandAction(CommandId::SymRemove)) {
        remove->setVisible(filled);
        remove->setEnabled(filled);
    }
    actionSymRemove->setVisible(filled);
    actionSymRemove->setEnabled(filled);
    SetCommandScriptEnabled(CommandId::SymRemove, filled);
    const bool focus = HasFocus();
    for (const int id : {CommandId::BPSet, CommandId::BPClear}) {
        if (QAction* action = GetCommandAction(id); action && focus)
            action->setVisible(false);
    }
    const bool cpp = view && !view->isColumnHidden(CSymbolsDataModel::COLUMN_ACCESS);
    actionSymShowMemberFuncs->setVisible(cpp);
    actionSymShowMemberFuncs->setEnabled(cpp);
    // The preference says hide and the action says show, so the check mark is the inverse.
    actionSymShowMemberFuncs->setChecked(SymbolsWindowPreference(PREF_HIDE_MEMBER_FUNCS) == 0);
    CModelViewWindow::UpdateActions();
}

QList<QModelIndex> CSymbolsWindow::GetVisibleItems()
{
    // The rows the update scope serves: those in the viewport, or all rows
    // of the expanded tree for a window that is updated whole.
    return GetRowsToUpdate(0);
}

QModelIndex CSymbolsWindow::FindItem(const QString& text, Qt::CaseSensitivity cs)
{
    QList<QModelIndex> items = GetVisibleItems();
    // The current item may be scrolled out of view, so it is tried too, but last: a visible row
    // with the same expression wins.
    items.append(MapToSource(GetCurrentIndex(0)));
    for (const QModelIndex& item : items) {
        CSymbol* symbol = m_symbols->SymbolOf(item);
        if (symbol && symbol->GetExpression().compare(text, cs) == 0)
            return item;
    }
    return {};
}

U8 CSymbolsWindow::GetItemDisplayFormat(const QModelIndex& index)
{
    // The first format that is set wins: the item's own, then the window's, then a default by
    // type, with 0 meaning not set. An int with neither gets 10, a pointer 16.
    const QVariant own = index.data(DisplayFormatRole);
    if (own.isValid() && own.toUInt() != 0)
        return U8(own.toUInt());
    const U8 format = GetDisplayFormat();
    if (format != 0)
        return format;
    CSymbol* symbol = m_symbols->SymbolOf(index);
    const int tag = symbol ? symbol->GetTypeTag() : 0;
    return (tag == DW_TAG_array_type || tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type) ? 16 : 10;
}

void CSymbolsWindow::OnDisplayFormatChanged(int format)
{
    CModelViewWindow::OnDisplayFormatChanged(format);
    UpdateActions();
    Repaint();
}

// A picture of the item and the symbol's expression: what is dropped is
// what the picture shows.
QDrag* CSymbolsWindow::CreateDrag(const QModelIndex& index)
{
    if (!index.isValid() || !view)
        return nullptr;
    const QModelIndex source = MapToSource(index);
    CSymbol* symbol = m_symbols->SymbolOf(source);
    // Only the name column drags the expression, which can be evaluated again elsewhere; other
    // columns drag the text they display.
    const QString text = (symbol && index.column() == 0) ? symbol->GetExpression() : index.data().toString();
    return CreateTextDrag(index, text);
}

void CSymbolsWindow::ExecSymbolItemMenu(QPoint pos, bool withMemoryMap, QAction* extra)
{
    // Must come before the menu is built, since the choice between setting and clearing a data
    // breakpoint below reads the visibility of an action.
    UpdateActions();
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    CPopupMenu menu(static_cast<QWidget*>(this));
    const auto add = [&menu](int id) {
        if (QAction* action = GetCommandAction(id))
            menu.addAction(action);
    };
    if (current.isValid()) {
        QAction* clearWp = GetCommandAction(CommandId::BPClearWP);
        // The two commands share one menu place: clear is offered when its action is visible,
        // otherwise set.
        add(clearWp && clearWp->isVisible() ? CommandId::BPClearWP : CommandId::BPSetWP);
        for (const int id : {CommandId::BPEditDialogWP, CommandId::WatchAdd, CommandId::WatchQuick,
                             CommandId::DataGraphAdd})
            add(id);
        menu.addSeparator();
        add(CommandId::ShowSource);
        add(CommandId::ShowData);
        if (withMemoryMap)
            add(CommandId::ShowMemoryMap);
    }
    if (!menu.isEmpty())
        menu.addSeparator();
    // With an item the menu can change that item's format; over empty space it falls back to the
    // plain window version.
    if (current.isValid())
        CModelViewWindow::AddDisplayFormatMenu(pos, &menu);
    else
        CWindow::AddDisplayFormatMenu(pos, &menu);
    if (!menu.isEmpty())
        menu.addSeparator();
    AddExpandActions(&menu);
    if (!menu.isEmpty())
        menu.addSeparator();
    menu.addAction(actionSymShowMemberFuncs);
    if (extra)
        menu.addAction(extra);
    if (SymbolsWindowPreference(PREF_FILTER_BARS_DISABLED) == 0)
        menu.addAction(actionToggleFilterBar);
    // The position is relative to the viewport, not to the window, and is mapped from there.
    if (!menu.isEmpty() && view)
        menu.ExecMenu(view->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------- Items

void CSymbolsWindow::OnItemAboutToExpand(const QModelIndex& index, bool& allow)
{
    const QModelIndex source = MapToSource(index);
    CSymbol* symbol = m_symbols->SymbolOf(source);
    if (symbol && symbol->GetTypeTag() == DW_TAG_array_type && m_askMemberLimit
        && SymbolsWindowPreference(PREF_ASK_MAX_SYMBOL_MEMBERS) != 0) {
        const U64 count = symbol->GetChildCount();
        const U64 limit = SymbolsWindowPreference(PREF_MAX_SYMBOL_MEMBERS);
        // An array of 5000 elements under a limit of 1000 opens the question with 5000 filled in.
        // An array that fits the limit expands without asking.
        if (count > limit) {
            CInputDialog dialog(this);
            dialog.setWindowTitle(QStringLiteral("Display ") + symbol->GetName().left(50));
            dialog.ui.groupBox->setTitle(QStringLiteral("Number of elements:"));
            dialog.ui.lineEdit->setText(QString::number(count));
            const bool offerSkip = SymbolsWindowPreference(PREF_DIALOG_SHOW_DNSA) != 0;
            dialog.ui.checkBox->setVisible(offerSkip);
            dialog.ui.checkBox->setText(QStringLiteral("Do not show again"));
            const quint64 number = dialog.GetNumber();
            // The check box counts even when the dialog is cancelled, so the question can be
            // switched off without choosing a number.
            if (offerSkip && dialog.ui.checkBox->isChecked())
                SysVarSetValue(SysVarAt(PREF_ASK_MAX_SYMBOL_MEMBERS), 0, false);
            // Cancelling vetoes the expansion. Zero or the present limit lets it go on with the
            // limit unchanged.
            if (number == CInputDialog::NOT_ACCEPTED) {
                allow = false;
            } else if (number != 0 && number != limit) {
                // The cap bounds how many rows a typed number can bring: 250000 becomes 100000. It
                // also keeps the value within 32 bits. The timer then applies it.
                m_pendingMemberLimit = U32(qMin<quint64>(number, 100000));
                updateTimer->start();
            }
        }
    }
    // Its children carry symbols from now on, also after a veto.
    SetItemRoleRecursive(source, ExpandedRole, 1, false, true);
}

void CSymbolsWindow::OnItemClicked(const QModelIndex& sourceIndex)
{
    UpdateActions();
    if (CSymbol* symbol = m_symbols->SymbolOf(sourceIndex)) {
        emit InstSelected(U64_ALL_ONES);
        emit SymbolSelected(symbol->GetSerial());
    } else {
        emit SymbolSelected(0);
    }
}

void CSymbolsWindow::OnItemActivated(const QModelIndex& sourceIndex)
{
    // Activating a value cell is left to editing, and so is activating an editable cell in another
    // column; other cells show the source.
    if (!sourceIndex.isValid() || sourceIndex.column() == CSymbolsDataModel::COLUMN_VALUE)
        return;
    if (!(m_symbols->flags(sourceIndex) & Qt::ItemIsEditable))
        TriggerCommandAction(CommandId::ShowSource);
}

void CSymbolsWindow::OnActionRemoveTriggered()
{
    CSymbol* symbol = m_symbols->SymbolOf(MapToSource(GetCurrentIndex(0)));
    // Removal goes through the command with the window and symbol names instead of calling the
    // model directly. A symbol without a name cannot be addressed that way and is skipped.
    if (symbol && !symbol->GetName().isEmpty())
        ExecuteCommand(CommandId::WindowRemove, GetName(), symbol->GetName());
}

void CSymbolsWindow::OnActionShowMemberFuncs()
{
    // The check mark has already flipped when the signal arrives, so it holds the new state, which
    // is stored inverted.
    SetPreferenceAndRun(PREF_HIDE_MEMBER_FUNCS, actionSymShowMemberFuncs->isChecked() ? 0 : 1, false, false);
}

// ---------------------------------------------------------------- Value delivery

bool CSymbolsWindow::IsValueUpdateAllowed()
{
    // An inactive window reads nothing unless it refreshes while running. With that flag the
    // device state does not matter; without it a connected device must be halted.
    if (!IsActive() && !TestFlag(WF_REFRESH_WHILE_RUNNING))
        return false;
    if (TestFlag(WF_REFRESH_WHILE_RUNNING))
        return true;
    const WindowDeviceState state = ReadWindowDeviceState();
    return !state.connected || state.halted;
}

QList<QModelIndex> CSymbolsWindow::DeliveryCandidates()
{
    QList<QModelIndex> candidates = GetVisibleItems();
    if (!candidates.isEmpty())
        candidates.append(m_symbols->GetPointerAncestors(candidates.first()));
    return candidates;
}

namespace {

constexpr qsizetype kSymbolsDeliveryIndexRows = 1024;

// Covers the piece count and the first piece only, so different locations may share a key; the
// full comparison follows at delivery. Fields are appended one by one to keep padding bytes out of
// the key.
QByteArray SymbolsDeliveryKey(const ELF_SYM_LOC& location)
{
    const ELF_SYM_LOC_PIECE& first = location.pieces[0];
    QByteArray key;
    key.append(reinterpret_cast<const char*>(&location.count), int(sizeof location.count));
    key.append(reinterpret_cast<const char*>(&first.kind), int(sizeof first.kind));
    key.append(reinterpret_cast<const char*>(&first.address), int(sizeof first.address));
    key.append(reinterpret_cast<const char*>(&first.reg), int(sizeof first.reg));
    return key;
}

} // namespace

QList<QModelIndex> CSymbolsWindow::DeliveryCandidatesAt(const ELF_SYM_LOC& location)
{
    if (!m_deliveryIndexBuilt) {
        // Set even when the list is too short to be indexed. The lookup then finds nothing and
        // DeliverSymData walks the candidates itself.
        m_deliveryIndexBuilt = true;
        m_deliveryIndex.clear();
        const QList<QModelIndex> candidates = DeliveryCandidates();
        // A few rows are walked whole: a row shown since the index was made
        // may share its location with one the index knows (a member and the
        // same member through a pointer).
        if (candidates.size() >= kSymbolsDeliveryIndexRows) {
            for (const QModelIndex& item : candidates) {
                if (const CSymbol* symbol = m_symbols->SymbolOf(item))
                    m_deliveryIndex.insert(SymbolsDeliveryKey(symbol->GetLocation()), item);
            }
        }
        // A zero timer fires once control is back in the event loop, so answers handled in one go
        // share the index. Passing the window as context cancels the call if it is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            m_deliveryIndexBuilt = false;
            m_deliveryIndex.clear();
        });
    }
    QList<QModelIndex> found;
    const QByteArray key = SymbolsDeliveryKey(location);
    for (auto it = m_deliveryIndex.constFind(key); it != m_deliveryIndex.cend() && it.key() == key; ++it) {
        if (it.value().isValid())
            found.prepend(it.value());
    }
    return found;
}

void CSymbolsWindow::DeliverSymData(const ELF_SYM_LOC* location, U32 size, const char* zone, const U8* data)
{
    if (!location || size < 1 || size > 8 || !IsValueUpdateAllowed())
        return;
    const auto deliver = [&](const QModelIndex& item) {
        // A row that is already current ignores further answers; it must be marked outdated before
        // it takes a new value.
        if (item.data(UpdateStateRole).toInt() == ITEM_DATA_CURRENT)
            return false;
        CSymbol* symbol = m_symbols->SymbolOf(item);
        if (!symbol || symbol->GetByteSize() != size)
            return false;
        if (!CSymbolsDataModel::SameLocation(symbol->GetLocation(), *location))
            return false;
        const QByteArray itemZone = item.data(MemZoneRole).toString().toUtf8();
        if (!CDeviceDataManager::IsSameMemZone(itemZone.isEmpty() ? nullptr : itemZone.constData(), zone))
            return false;
        // Null data, from a failed read, becomes an empty value, which is stored too and ends the
        // row's wait.
        QByteArray value = data ? QByteArray(reinterpret_cast<const char*>(data), int(size)) : QByteArray();
        const I64 offset = FrameValueOffset(symbol->GetLocation());
        if (!value.isEmpty() && offset != 0) {
            // The bytes are joined with the lowest first, the offset is added and the result is
            // cut back to its size. Bytes 00 10 00 20 give 0x20001000; with offset 8 they become
            // 08 10 00 20. Unsigned wrap-around makes negative offsets work as well.
            U64 v = 0;
            for (int i = 0; i < value.size(); ++i)
                v |= U64(U8(value[i])) << (8 * i);
            value = ValueBytes8(v + U64(offset)).left(value.size());
        }
        const bool changed = symbol->SetValueBytes(value);
        m_symbols->SetItemRoleRecursive(item, UpdateStateRole, ITEM_DATA_CURRENT, false, true);
        if (symbol->GetTypeTag() == DW_TAG_pointer_type) {
            // The pointed-to text is fetched only for a changed pointer or when no text is held
            // yet; a null pointer is not followed. The answer arrives in OnDeviceReadMemDone.
            if (symbol->IsTextValueShown() && (changed || symbol->GetTextBytes().isEmpty())) {
                bool ok = false;
                const U64 target = symbol->GetUnsignedValue(&ok, true);
                if (ok && target != 0)
                    CDeviceDataManager::Instance()->RequestMem(this, target, 32, zone, 0,
                                                               DataManagerDetail::AccessWidth(), 0);
            }
            // The children's addresses depend on the pointer just stored, so their values are
            // stale even if they were read before. The pointer itself stays current.
            m_symbols->SetItemRoleRecursive(item, UpdateStateRole, ITEM_DATA_OUTDATED, true, false);
            m_symbols->RequestChildValues(item);
        }
        return true;
    };
    bool delivered = false;
    for (const QModelIndex& item : DeliveryCandidatesAt(*location))
        delivered = deliver(item) || delivered;
    // A row the index does not know yet (shown since it was built) gets it
    // from the whole list.
    if (!delivered) {
        for (const QModelIndex& item : DeliveryCandidates())
            deliver(item);
    }
}

void CSymbolsWindow::OnSymDataReadDone(const ELF_SYM_LOC* location, U32 length, const char* zone, const U8* data)
{
    DeliverSymData(location, length, zone, data);
}

void CSymbolsWindow::OnSymDataReadFailed(const ELF_SYM_LOC* location, U32 length, const char* zone)
{
    DeliverSymData(location, length, zone, nullptr);
}

void CSymbolsWindow::OnDeviceReadMemDone(U64 address, U32 count, const char*, U8* data, U8* status)
{
    // Text reads ask for at most 32 bytes, so a longer block belongs to some other request.
    if (!IsValueUpdateAllowed() || count > 32)
        return;
    for (const QModelIndex& item : DeliveryCandidates()) {
        CSymbol* symbol = m_symbols->SymbolOf(item);
        if (!symbol || !symbol->IsTextValueShown())
            continue;
        const bool pointer = symbol->GetTypeTag() == DW_TAG_pointer_type;
        // The target address comes from the pointer's value, so it cannot be matched until that
        // value is current.
        if (pointer && item.data(UpdateStateRole).toInt() != ITEM_DATA_CURRENT)
            continue;
        if (address != symbol->GetReferencedAddress())
            continue;
        // An array shown as text expects its own size up to 32 bytes: 12 for a 12-byte array, 32
        // for a 100-byte one. Other lengths at the same address are not its answer.
        if (!pointer && U64(count) != qMin<U64>(symbol->GetByteSize(), 32))
            continue;
        bool readable = data != nullptr;
        // One unreadable byte discards the whole text instead of showing part of it.
        for (U32 i = 0; readable && status && i < count; ++i)
            readable = status[i] == 0;
        symbol->SetTextValue(readable ? QByteArray(reinterpret_cast<const char*>(data), int(count)) : QByteArray());
        m_symbols->SetItemRoleRecursive(item, UpdateStateRole, ITEM_DATA_CURRENT, false, true);
    }
}
