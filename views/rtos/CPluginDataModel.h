#pragma once
// The model of one table of the plug-in window: a flat list of rows of text
// cells, each with an optional icon, under one row of header texts. The
// plug-in decides every header, row and text.
#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QStringList>

class CWindow;
class QAbstractItemView;
class QFont;

struct PluginCell {
    QString text;
    QPixmap icon;
};

// Row height of every plug-in table's cells.
extern int PluginRowHeight;

class CPluginDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CPluginDataModel(QAbstractItemView* view);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The first column whose header equals the text ignoring case; -1.
    virtual int FindColumn(const QString& header) const;
    virtual QString GetText(int row, int column) const;
    virtual QPixmap GetIcon(int row, int column) const;
    virtual QFont GetColumnFont(int column) const;
    virtual QFont GetHeaderFont() const;
    virtual int AddRow();
    virtual int AddColumn(const QString& header);
    virtual void ClearRows();
    virtual int RemoveColumn(int column);
    virtual int RemoveAllColumns();
    virtual int RemoveRow(int row);
    virtual void SetColumnSortByNumber(int column, bool on);
    virtual int SetValue(int row, int column, const QString& text);
    virtual int SetIcon(int row, int column, const QString& fileName);
    virtual void Repaint();

    QStringList Headers() const { return m_headers; }
    QAbstractItemView* View() const { return m_view; }
    CWindow* Window() const { return m_window; }

protected:
    static const QPixmap& EmptyPixmap();

private:
    QList<PluginCell> MakeEmptyRow() const;
    bool IsCell(int row, int column) const;

    QStringList m_headers;
    QMap<int, bool> m_sortByNumber;
    QList<QList<PluginCell>> m_rows;
    QAbstractItemView* m_view = nullptr;
    CWindow* m_window = nullptr;
};
