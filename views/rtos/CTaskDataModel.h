#pragma once
// The model of the RTOS window's tables: a plug-in table that draws state
// icons. The state column is found twice: by its exact header ("Status" or
// "State") for where the rectangles are drawn, and by state pattern 0 for
// where the state text is read; patterns 1-3 tell ready, running and
// waiting tasks apart. The active task row gets a triangle in column 0.
#include "views/rtos/CPluginDataModel.h"

#include <QList>
#include <QRegularExpression>

class CRTOSWindow;

class CTaskDataModel : public CPluginDataModel {
    Q_OBJECT
public:
    CTaskDataModel(QAbstractItemView* view, CRTOSWindow* window);
    ~CTaskDataModel() override;

    QPixmap GetIcon(int row, int column) const override;
    // Stores the patterns, all made case-insensitive.
    void SetStatePatterns(const QList<QRegularExpression>& patterns);
    QList<QRegularExpression> StatePatterns() const { return m_patterns; }

    // The default patterns: state column, ready, running, waiting.
    static QList<QRegularExpression> DefaultStatePatterns();

private:
    // 0 ready, 1 running, 2 waiting, 3 any other state of the row.
    int StateOfRow(int row) const;

    CRTOSWindow* m_owner = nullptr;
    QList<QRegularExpression> m_patterns;
};

// Makes the eight state icons anew (after a colour change or new patterns).
void BuildTaskStateIcons();
