#pragma once
// A tool bar of the main window whose placement (floating or docked at the
// top, row and column or screen position) is saved per user in the project's
// user file. Closing it runs the Toolbar.Close command.
#include <QList>
#include <QString>
#include <QToolBar>

#include <algorithm>
#include <iterator>

class CToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CToolBar(QWidget* parent = nullptr);

    static void GetPlacementStr(QToolBar* toolBar, QString& out);
    bool ApplyPlacementStr(QString line);
    static QString PlacementKeyName(int index);
    static QString PlacementValueText(QToolBar* toolBar, int index, int value);
    static bool ParsePlacementItem(const QString& item, int& index, int& value);

    // The stored placement values: 0 hash of the title, 1 floating (22) or
    // docked at the top (4), 2 x, 3 y.
    int GetPlacementValue(int index) const { return index >= 0 && index < 4 ? m_placement[index] : 0; }
    // Forgets the stored placement (before a user file is applied).
    void ResetPlacement() { std::fill(std::begin(m_placement), std::end(m_placement), 0); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int m_placement[4] = {};
};

// Cuts the line at its first "//", or when there is none at its first "#".
void StripLineComment(QString& line);

// The main window's tool bars and the rows and columns of the visible ones.
QList<CToolBar*> FindToolBars();
QList<int> ToolBarRowPositions();
int ToolBarRowIndex(int y);
QList<int> ToolBarColumnPositions(int y);
int ToolBarColumnIndex(int x, int y);
