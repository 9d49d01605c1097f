#pragma once
// The "Source Files" window: every source file the program's debug
// information names, with its kind, code size and instruction count. Opens
// a file in the source window, locates a missing one and records a new
// path for it as a file path alias of the project. One per process.
#include "ui/CModelViewWindow.h"
#include "views/source/CSourceFilesDataModel.h"

class CSourceFilesWindow : public CModelViewWindow {
    Q_OBJECT
public:
    // Catalogue rows the window arms and runs.
    static constexpr int COMMAND_FILE_OPEN = 2;
    static constexpr int COMMAND_FILE_SELECT_IN_EXPLORER = 10;
    static constexpr int COMMAND_FILE_LOCATE = 11;
    static constexpr int COMMAND_SRC_FILES_OPEN = 382;

    // Created on first use with the parent of that first call.
    static CSourceFilesWindow* Instance(QWidget* parent = nullptr);
    static CSourceFilesWindow* ExistingInstance();
    ~CSourceFilesWindow() override;

    QAction* actionSrcFilesOpen = nullptr;

    CSourceFilesDataModel* GetDataModel() const { return m_model; }
    QStringList GetFilePaths() const;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void OnDeviceDisconnectDone() override;

public slots:
    void Init() override;
    void UpdateFileList();
    bool IsFlat() override;
    void OnActionOpenTriggered();
    void OnItemClicked(const QModelIndex& sourceIndex) override;
    void OnItemActivated(const QModelIndex& sourceIndex) override;
    void OnContextMenuRequested(QPoint pos) override;

protected:
    explicit CSourceFilesWindow(QWidget* parent);

private:
    const CSrcFile& CurrentRecord();
    CSourceFilesDataModel* m_model = nullptr;
};
