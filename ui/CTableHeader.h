#pragma once
// The horizontal header of the tree and table views: movable sections, a
// sort indicator, and a column layout (sort column and order, the visible
// columns in their order, their widths) carried across program runs as one
// state line of the project's user file. The header texts of all columns
// are kept per window in the application settings, so that a column added
// later is shown even though an older layout does not list it.
#include <QHeaderView>
#include <QString>

class CTableHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kMaxColumns = 32;

    explicit CTableHeader(QWidget* parent);

    // The state line; stores the column names as a side effect.
    QString GetStateStr();
    // Reads a state line into the stored layout; true when it names this
    // header's window and leaves a valid layout.
    bool SetStateStr(const QString& text);
    bool IsStateValid() const;
    // Shows, hides, sizes and orders the sections as the stored layout says.
    void ApplyColumnLayout();
    void HideSection(int section, bool hide);
    // Position among the visible sections; and back.
    int GetVisiblePosition(int section) const;
    int GetLogicalIndexOfVisible(int position) const;

    QString GetStateKey() const;
    QString GetColumnName(int section) const;

    // Plug-in windows switch this off: the layout then lists all sections in
    // logical order.
    bool restoreVisibleColumns = true;
    // Headers of their own name (dialogs, sampling windows) key their state
    // by their object name.
    bool keyFromObjectName = false;

signals:
    void SectionVisibilityChanged(int section, bool visible);

private:
    struct Layout {
        int stateKeyHash = 0;
        int sortColumn = 0;
        int sortOrder = 0;
        int visibleColumnCount = 0;
        int visibleColumns[kMaxColumns] = {};
        int columnWidths[kMaxColumns] = {};
    };
    int FindSectionByName(const QString& name) const;
    void StoreColumnNames();
    void PlaceVisibleSections();

    Layout m_layout;
};
