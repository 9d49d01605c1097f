#pragma once
// The register window: the CPU registers of the core's register set file
// and the memory-mapped registers of the project's SVD files as one tree,
// with values read at each halt and, for registers marked "Auto", polled
// while the target runs when the probe can read memory meanwhile. The first
// register window is the system's register catalogue: expressions, the
// register commands, tool tips and snapshots look names up through it.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/CAddrRange.h"
#include "ui/CModelViewWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QStringList>

class CComboBox;
struct CRegItem;
class CRegisterProxyModel;
class QMenu;
class QTimer;

class CRegisterWindow : public CModelViewWindow {
    Q_OBJECT
public:
    explicit CRegisterWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRegisterWindow() override;

    // The live register windows, oldest first; the first serves the
    // system-wide look-ups. Null when there is none.
    static CRegisterWindow* First();
    static int WindowCount();
    static QList<CRegisterWindow*> All();

    QAction* actionRegShowFilterDialog = nullptr;
    QAction* actionRegAddSVDFile = nullptr;

    CRegistersDataModel* GetRegisterModel() const { return registerModel; }
    CRegisterProxyModel* GetRegisterProxy() const { return registerProxy; }
    QTimer* GetRefreshTimer() const { return refreshTimer; }
    CComboBox* GetRefreshRateBox() const { return refreshRateBox; }

    // --- Services to the rest of the system
    bool ShowRegisterToolTip(const QString& name, int delay);
    QStringList GetRegisterNames(int number) const;
    QAddrRanges GetGroupAddressRanges(const QString& name) const;
    ELF_SYM_LOC GetRegisterLocation(const QString& name) const;
    // The same from the tree shown, without waiting for a load under way:
    // for what is drawn while it is read.
    ELF_SYM_LOC GetShownRegisterLocation(const QString& name) const;
    // True when the project's register file list must become `files`: the
    // loaded peripheral files of the project, then the core's CPU register
    // set file.
    bool RegisterFilesChanged(QStringList& files) const;
    static bool IsRegisterWindowLine(CWindow* window, const QString& line);

    // --- Helpers
    int GetRefreshRate() const;
    void SetRefreshRate(int value);
    void StartPeriodicRefresh();
    void UpdateAutoColumn();
    void UpdateTitle();
    U64 GetCurrentItemValue(bool* valid);
    void ExpandFirstGroup();
    QMenu* CreateRefreshRateMenu(QWidget* parent);
    QString GetFrameContextText() const;
    QString GetFilteredItemsText() const;
    void SetFilteredItemsText(const QString& text);

    // --- Window overrides
    void Clear() override;
    QString GetDisplayName() override;
    bool IsMatched(const QString& text) override;
    void SetName(const QString& name) override;
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool IsUserSettingSaveDisabled(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states) override;
    void OnCallStackUnwinded() override;
    void OnProjectFileOpened(QString path) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void CreateToolBar() override;
    void Init() override;
    // A load of the project's files is shown: the tree collapsed but for the
    // first group.
    void OnRegisterFilesLoaded();
    void SetColumnVisible(int column, bool visible, bool refit) override;
    QModelIndex FindItem(const QString& text, Qt::CaseSensitivity cs) override;

    // --- Device events
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) override;
    void OnDeviceReadSysRegDone(const char* name, U64 value) override;
    void OnDeviceReadSysRegFailed(const char* name) override;
    void OnDeviceReadRegsDone(U32 count, U32* indexes, U64* values, U8* states) override;

public slots:
    void OnUpdateTimerTimeout() override;
    void OnContentChanged() override;
    void OnVisibilityChanged(bool visible) override;
    void OnDisplayFormatChanged(int format) override;
    void OnPeriodicRefreshTimeout();
    void OnItemExpanded(const QModelIndex& index) override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnActionRefreshItemTriggered() override;
    void OnActionRefreshAllTriggered() override;
    void OnActionFilterDialogTriggered();
    void OnActionAddSVDFileTriggered();
    void OnSamplingFreqMenuActionTriggered(QAction* action);
    void OnFilterSettingsChanged();

private:
    void BuildRegisterForm();
    void InstallActions();
    // The address ranges of the registers at and below the item.
    QAddrRanges AddressRangesOf(CRegItem* item) const;
    ELF_SYM_LOC LocationOf(CRegItem* item) const;

    CRegistersDataModel* registerModel = nullptr;
    CRegisterProxyModel* registerProxy = nullptr;
    CComboBox* refreshRateBox = nullptr;
    bool autoColumnShown = false;
    QTimer* refreshTimer = nullptr;
    // The call frame whose registers the window last showed.
    int shownFrame = 0;
    // What the model asks of the tree that shows it.
    class ModelView final : public CRegistersDataModel::View {
    public:
        explicit ModelView(CRegisterWindow* window)
            : m_window(window)
        {
        }
        QList<QModelIndex> DisplayedRows(int column) override;
        U8 DisplayFormat(const QModelIndex& index) override;
        bool RowAboveVisible(const QModelIndex& index) override;

    private:
        CRegisterWindow* m_window;
    };
    ModelView modelView{this};
};

// The CPU register set file of the connected device's core, as the
// project names it; empty when the core support plug-in names none.
QString GetCurrentCpuRegisterFileName();
// The project's register description files, resolved; those that do not
// resolve are left out.
QStringList GetProjectSvdFiles();
// The memory a register of a peripheral occupies: size 0 for a register of
// fewer than 8 bits or one that would wrap past the end of the address
// space. False for a register without an address.
bool GetRegisterAddressRange(const CRegItem* item, CAddrRange* range);

// What the project asks of the register windows: whether the first has any
// register group loaded (or files being read, which are not waited for);
// every window loads its descriptions again, or clears.
bool FirstRegisterWindowHasGroup();
void InitAllRegisterWindows();
void ClearAllRegisterWindows();
// Every window's load under way is dropped unread (the program is closing).
void StopAllRegisterLoads();
// The first register window's location of a register or group by name; the
// empty location without a register window.
ELF_SYM_LOC FirstRegisterWindowLocation(const QString& name);
// The same from the tree the window shows: a load under way is not waited
// for (the code views colour register names with it while they paint).
ELF_SYM_LOC FirstRegisterWindowShownLocation(const QString& name);
// The first register window's name and alias of a register number; empty
// without a register window.
QStringList FirstRegisterWindowNames(int number);
// The first register window's tool tip of a register name, from the tree
// it shows; false without a register window or when no register has the
// name.
bool ShowFirstRegisterWindowToolTip(const QString& name, int delayMs);
