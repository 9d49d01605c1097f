#pragma once
// The editors of the device table's filter row: a combo box of the values
// shown for "Manufacturer" and "Core", a line edit for the other columns.
// Typing filters the rows a moment after the last keystroke.
#include <QItemDelegate>
#include <QString>
#include <QStringList>

class CTimer;
class QAbstractItemView;

class CDeviceItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    // Delay between the last change of a filter editor and the filtering.
    static constexpr int FILTER_DELAY_MS = 5;

    explicit CDeviceItemDelegate(QAbstractItemView* view);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The choices a filter editor of the column offers; none for a line edit.
    QStringList GetFilterChoices(int column) const;
    // The column whose editor was filled last; -1 before the first.
    static int GetFilterColumn() { return s_filterColumn; }
    QString GetLastFilterText() const { return m_lastFilterText; }

public slots:
    void OnFilterTextChanged();
    void UpdateFilter();

private:
    CTimer* m_updateTimer = nullptr;
    QAbstractItemView* m_view = nullptr;
    QString m_lastFilterText = QStringLiteral("*");

    static int s_filterColumn;
};
