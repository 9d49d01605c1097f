#pragma once
// A table of any number of rows that creates no view rows: an empty
// QTableWidget lends its column header, horizontal scroll bar and viewport,
// a separate vertical scroll bar holds the first visible row, and only the
// rows on screen are painted. One current row, kept as an offset from the
// first visible row, so that a list that grows while it follows its end
// keeps its highlight on the same place of the page. The sampling windows
// show their sample lists in it; it jumps to a time and exports all rows as
// comma-separated text.
#include "foundation/Types.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractItemModel;
class QAction;
class QContextMenuEvent;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QMouseEvent;
class QScrollBar;
class QTableWidget;
class QVBoxLayout;
class QWheelEvent;

// What a model of many rows offers for Go To Time: the row that holds a
// time given in microseconds. A model without it is asked through the item
// at (time, TimeRowRole) under TimeRowRole, which only reaches times that
// fit a row number.
class TimeRowLookup {
public:
    virtual ~TimeRowLookup() = default;
    virtual U64 GetRowOfTime(U64 timeUs) const = 0;
};

class CTableWidget : public QWidget {
    Q_OBJECT
public:
    struct Ui {
        QAction* actionGotoTime = nullptr;
        QAction* actionExport = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QTableWidget* table = nullptr;
        QFrame* frameScrollbar = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QScrollBar* verticalScrollBar = nullptr;
    };

    explicit CTableWidget(QWidget* parent = nullptr);

    void SetModel(QAbstractItemModel* model);
    QAbstractItemModel* GetModel() const { return model; }
    void SetFont(const QFont& font);
    void UpdateHeaderFont();
    // Clamped to the rows; -1 when there are none.
    void SetCurrentRow(I64 row, bool notify);
    I64 GetCurrentRow() const;
    I64 GetFirstVisibleRow() const;
    // Centres the row without moving the current row number or notifying.
    void ScrollToRow(I64 row);
    int GetPageRowCount() const;
    int GetRowHeight() const { return rowHeight; }
    // With an empty name asks for one (and hands it back); false without a
    // model, when cancelled or when the file cannot be written. The window
    // stays usable while it runs; Esc in the table cancels it, and then no
    // file is written.
    bool ExportRows(QString& fileName, const QString& title);
    bool IsExporting() const { return m_exporting; }

    Ui ui;
    QString exportPath;
    QString progressText;
    std::function<void(int first, int total, const QString& text)> onExportBegin;
    std::function<void()> onExportEnd;
    std::function<void(int done)> onExportProgress;

signals:
    void RowSelected(U64 row);

public slots:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnMouseButtonPressed(QMouseEvent* event);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void OnKeyPressed(QKeyEvent* event);
    void OnRowSelected(U64 row);
    void OnScrollbarValueChanged();
    void OnContextMenuRequested(QContextMenuEvent* event);
    void OnViewportRowClicked(int pageRow);
    void OnActionGotoTimeTriggered();
    void OnActionExportTriggered();
    void OnDataChanged();
    void OnPaint();

private:
    bool m_exporting = false;
    bool m_exportCancelled = false;

    int RowCount() const;
    void UpdateScrollRange();
    void MoveCurrentRow(I64 delta);
    void RebuildColumns();
    void ResetColumnWidths();
    QRect GetCellRect(int pageRow, int column) const;
    bool HasFocusHere() const;
    void SetScrollValueQuietly(int value);

    QAbstractItemModel* model = nullptr;
    int rowHeight = 0;
    I64 currentRowOffset = -1;
};
