#pragma once
// The common base of the windows that show symbol trees (watched, local and
// global data): a tree view over a CSymbolsDataModel behind its proxy, the
// column set-up, the remove, auto-mode and member-function actions, the
// question before a large array is expanded, per-item display formats, the
// rules that decide when values may be read, and the device-event callbacks
// that deliver the values the model requested. Subclasses add their
// contents. User-interface thread only.
#include "foundation/Types.h"
#include "ui/CModelViewWindow.h"

#include <QByteArray>
#include <QMultiHash>
#include <QPersistentModelIndex>

#include <functional>

class CSymbol;
class CSymbolsDataModel;
class CSymbolsDataProxyModel;

class CSymbolsWindow : public CModelViewWindow {
    Q_OBJECT
public:
    using ModelFactory = std::function<CSymbolsDataModel*(CSymbolsWindow*)>;

    CSymbolsWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags(), const ModelFactory& factory = {});
    ~CSymbolsWindow() override;

    QAction* actionSymRemove = nullptr;
    QAction* actionSymAutoMode = nullptr;
    QAction* actionSymShowMemberFuncs = nullptr;

    CSymbolsDataModel* GetSymbolsModel() const { return m_symbols; }
    // The items whose values are shown now (source indexes, top to bottom).
    virtual QList<QModelIndex> GetVisibleItems();
    // Whether values may be requested now.
    virtual bool IsValueUpdateAllowed();
    void SetMemberLimitQuestionEnabled(bool on) { m_askMemberLimit = on; }
    bool IsMemberLimitQuestionEnabled() const { return m_askMemberLimit; }

    // Stores delivered bytes (or none, for a failed read) into the matching
    // visible symbols.
    void DeliverSymData(const ELF_SYM_LOC* location, U32 size, const char* zone, const U8* data);

    // Window operations.
    bool IsFlat() override;
    void SetPreference(int id, I64 value) override;
    void SetSrcLanguage(int language) override;
    void UpdateActions() override;
    QModelIndex FindItem(const QString& text, Qt::CaseSensitivity cs) override;
    U8 GetItemDisplayFormat(const QModelIndex& index) override;
    QDrag* CreateDrag(const QModelIndex& index) override;

    void OnSymDataReadDone(const ELF_SYM_LOC* location, U32 length, const char* zone, const U8* data) override;
    void OnSymDataReadFailed(const ELF_SYM_LOC* location, U32 length, const char* zone) override;
    void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) override;

public slots:
    void OnGuiInitComplete() override;
    void OnUpdateTimerTimeout() override;
    void OnDisplayFormatChanged(int format) override;
    void OnItemAboutToExpand(const QModelIndex& index, bool& allow) override;
    void OnItemClicked(const QModelIndex& sourceIndex) override;
    void OnItemActivated(const QModelIndex& sourceIndex) override;
    virtual void OnActionRemoveTriggered();
    virtual void OnActionShowMemberFuncs();

protected:
    void ConnectSymbolsSignals();
    // The context menu of the local and global data windows: the data
    // breakpoint, watch and show commands for a valid item (Show.MemoryMap
    // too when asked), display formats, expand and collapse, then the
    // member-function switch, the extra action when given, and the filter
    // bar switch. Shown at the view point when not empty.
    void ExecSymbolItemMenu(QPoint pos, bool withMemoryMap, QAction* extra);
    // The visible items followed by the pointer ancestors of the first.
    QList<QModelIndex> DeliveryCandidates();
    // The candidates whose symbol may lie at the location: looked up in an
    // index of the candidates by their first piece, built once for a burst
    // of answers (an expanded array's thousands of elements) and dropped
    // when control returns to the event loop.
    QList<QModelIndex> DeliveryCandidatesAt(const ELF_SYM_LOC& location);

    CSymbolsDataModel* m_symbols = nullptr;
    CSymbolsDataProxyModel* m_proxy = nullptr;
    bool m_askMemberLimit = true;
    U32 m_pendingMemberLimit = 0;
    QMultiHash<QByteArray, QPersistentModelIndex> m_deliveryIndex;
    bool m_deliveryIndexBuilt = false;
};
