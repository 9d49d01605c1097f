#pragma once
// A memory window: a debug window whose whole content is one hex editor.
// It is the editor's host: it binds the editor to the target through the
// device data manager, forwards the device events that concern memory,
// runs the periodic refresh while the target runs (where the probe can read
// memory then), and keeps the shown address in the project's user file.
#include "ui/CWindow.h"

class CHexEditor;
struct HexEditorHostCallbacks;

class CMemoryWindow : public CWindow {
    Q_OBJECT
public:
    enum : int { USER_SETTING_EDITOR_ADDRESS = 10 };

    CMemoryWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMemoryWindow() override;

    CHexEditor* Editor() const { return m_editor; }
    // The callback table every memory window's editor gets.
    static const HexEditorHostCallbacks& HostCallbacks();
    static int LiveCount();
    // True when the user-file line opens a memory window.
    static bool IsMemoryWindowLine(CWindow* window, const QString& line);

    void CancelOperation() override;
    QString GetDisplayName() override;
    QString GetWindowTitle() override;
    bool IsMatched(const QString& name) override;
    bool IsEscapeKeyOpActive() override;
    bool IsBackgrMemAccRequired() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void SetActive(bool active) override;
    void SetName(const QString& name) override;
    void Update(U64 pc, U8 running) override;
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void OnSysVarChanged(int id, I64 value) override;
    void OnPluginLoaded(QString name, int type) override;
    void OnPluginReconfigured(QString name, int type) override;

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U64 pc) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceEndDownloadDone(const char* text, DOWNLOAD_MODES mode) override;
    void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) override;
    void OnDeviceWriteMemDone(U64 address, U32 count, U8* data) override;
    void OnDeviceConfigParamChanged(int id, int value) override;
    void OnDeviceWriteAccess(bool registers) override;

    void StartAutoRefresh();
    void SwitchOffAutoRefresh();
    void FollowAddressExpression();

private:
    void StopAutoRefresh();
    void RefreshEditor();
    void RefreshEditorAfterWrite();

    CHexEditor* m_editor = nullptr;
};
