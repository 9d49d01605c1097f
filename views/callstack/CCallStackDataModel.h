#pragma once
// The rows of the call stack window: one per frame of the visible call
// stack and a last one that says why the stack ends. Texts are computed
// from the call stack whenever the view asks; only the parameter texts of
// the frames' functions, which take target reads, are kept.
#include "foundation/Types.h"
#include "ui/CTableModel.h"

#include <QPixmap>
#include <QStringList>

class CCallStackDataModel : public CTableModel {
    Q_OBJECT
public:
    enum : int {
        COLUMN_FUNCTION = 0,
        COLUMN_STACK_FRAME = 1,
        COLUMN_SOURCE = 2,
        COLUMN_PC = 3,
        COLUMN_RETURN_ADDRESS = 4,
        COLUMN_STACK_USED = 5,
        COLUMN_COUNT = 6,
    };

    explicit CCallStackDataModel(QObject* owner);
    ~CCallStackDataModel() override;

    // Empties the visible call stack as well: a cleared window clears the
    // call stack itself.
    void Clear() override;
    void LoadIcons();
    // All frames' parameter texts, or with firstOnly frame 0's alone.
    // emitChange: announce the whole table as changed afterwards (not
    // inside a reset).
    void UpdateParameterTexts(bool firstOnly, bool emitChange = true);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QString GetParameterText(int frame) const { return m_parameterTexts.value(frame); }
    bool IsStopReasonRow(int row) const;

    // What the previous refresh saw, for telling a new pass from a repeat.
    // The frame count is also the one the rows follow (changed only inside
    // a reset).
    int rememberedFrameCount = 0;
    // No frames because the chosen task's context cannot be read: the one
    // row says so.
    bool rememberedContextUnreadable = false;
    U64 rememberedFunction = 0;
    int rememberedTask = 0;

private:
    QString DisplayText(int row, int column) const;
    QString FunctionText(int frame) const;

    QPixmap m_currentArrow;
    QPixmap m_outerArrow;
    QStringList m_parameterTexts;
};

// The digits the Stack Frame and Stack Used columns pad to: enough for
// the value, at most four.
int CallStackColumnWidth(U64 value);
