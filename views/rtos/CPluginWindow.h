#pragma once
// A debug window whose whole content comes from an RTOS awareness plug-in:
// named tables stacked in a splitter, each a tree view over a
// CPluginDataModel. The plug-in decides tables, columns, rows and texts; the
// window asks it to refill, lays the tables out, reports activated rows and
// remembers which tables are shown. Only ever built as the RTOS window's
// base. User-interface thread only.
#include "ui/CWindow.h"

#include <QMap>
#include <QModelIndex>
#include <QPixmap>
#include <QVariant>

class CPluginDataModel;
class CTreeView;
class QKeyEvent;
class QLabel;
class QSplitter;

constexpr int USER_SETTING_SHOWING = 30;

class CPluginWindow : public CWindow {
    Q_OBJECT
public:
    CPluginWindow(QWidget* parent, const QString& name, int flags = 0);
    ~CPluginWindow() override;

    virtual bool IsViewVisible(const QString& name);
    virtual int GetUpdateArgument();
    virtual QPixmap GetCellIcon(int row, int column, CPluginDataModel* model);
    virtual QString GetCellText(int row, int column);
    virtual int FindColumn(const QString& header);
    // The handle plug-in libraries pass back: the hash of the name.
    virtual U32 GetWindowId();
    virtual int GetColumnCount();
    virtual int GetRowCount();
    virtual int GetViewCount();
    virtual QStringList GetVisibleViews();
    virtual CTreeView* GetView(const QString& name);
    virtual CTreeView* GetMainView();
    virtual CTreeView* GetCurrentView();
    virtual int AddView(const QString& name, CTreeView* view, CPluginDataModel* model);
    virtual int CreateView(const QString& name);
    virtual int AddRow();
    virtual int AddColumn(const QString& header);
    // The by-name entry of plug-in libraries; drops calls from other threads.
    virtual void InvokePluginWindowMethod(const QString& name, const QVariant& a1, const QVariant& a2,
                                          const QVariant& a3);
    virtual void RemoveAllViews();
    virtual int RemoveAllColumns();
    virtual int RemoveColumn(int column);
    virtual int RemoveRow(int row);
    virtual void ShowView(const QString& name, bool show);
    virtual void ShowViews(const QStringList& names);
    virtual void SetCurrentView(const QString& name);
    virtual int SetValue(int row, int column, const QString& text);
    virtual int SetIcon(int row, int column, const QString& fileName);
    virtual void SetSelectedRow(int row);
    virtual int SetColumnWidth(int column, int width);
    virtual void SetSortByNumber(const QString& header, bool on);
    virtual void SetUpdateArgument(int argument);
    virtual void Refresh(bool force);

    void Clear() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void ShowContextMenu(QPoint pos) override;
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;

    // Header sections of 27 pixels or less become 110 pixels wide.
    void WidenNarrowColumns();
    QString CurrentViewName() const { return m_currentName; }
    CPluginDataModel* GetModel(const QString& name) const { return m_models.value(name, nullptr); }
    CPluginDataModel* GetCurrentModel() const { return m_models.value(m_currentName, nullptr); }
    // The line above the tables that says a plug-in call was stopped.
    QLabel* TimeOutNotice() const { return m_timeOutNotice; }

public slots:
    void OnDebugSnapshotLoaded() override;
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(QPoint pos) override;
    virtual void OnItemDoubleClicked(const QModelIndex& index);
    virtual void OnItemActivated(QObject* source, const QModelIndex& index);
    virtual void OnKeyPressed(QObject* source, QKeyEvent* event);

public:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    QSplitter* Splitter() const { return m_splitter; }

private:
    void CreateLayout();

    QSplitter* m_splitter = nullptr;
    QLabel* m_timeOutNotice = nullptr;
    QMap<QString, CTreeView*> m_views;
    QMap<QString, CPluginDataModel*> m_models;
    QString m_currentName;
    int m_updateArgument = 0;
};
