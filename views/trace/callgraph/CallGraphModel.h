#pragma once
// The call graph as a lazily built tree: a node stands for one call of a
// function from its parent node, so a function appears under every caller.
// The top level and its children are built in one pass; the children of a
// node's children when the node is expanded. The tree is module-level state
// shared by the model and the call graph window. User-interface thread only.
#include "debuginfo/ElfCallGraph.h"
#include "foundation/SrcLoc.h"
#include "ui/CTableModel.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct CallGraphNode {
    int row = 0;
    QList<CSrcLoc> callSiteLocations;
    CSrcLoc entryLocation;
    QString name;
    QList<U64> callSiteAddresses;
    ELF_CALL_GRAPH_FUNC function;
    std::vector<std::unique_ptr<CallGraphNode>> children;
    CallGraphNode* parent = nullptr;

    CallGraphNode() { function.symbolIndex = ELF_CG_UNKNOWN; }
};

class CCallGraphDataModel;

std::vector<std::unique_ptr<CallGraphNode>>& CallGraphTopLevel();
bool CallGraphGroupCallees();
void SetCallGraphGroupCallees(bool on);

// The call-graph row of a node's function; all ones when none.
U32 CallGraphFunctionRow(const CallGraphNode& node);
std::unique_ptr<CallGraphNode> CallGraphNewNode(U32 symbolIndex);
std::unique_ptr<CallGraphNode> CallGraphNewRecursionNode(const CallGraphNode& node);
bool CallGraphBuildChildren(CallGraphNode* node);
void CallGraphBuildGrandchildren(CallGraphNode* node);
void CallGraphRebuild(CCallGraphDataModel* model);
int CallGraphFindTopLevel(U32 row);
void CallGraphPreparePath(const QList<U32>& rows);
QString CallGraphNodeName(U32 row);

class CCallGraphDataModel : public CTableModel {
    Q_OBJECT
public:
    enum : int {
        COL_NAME = 0,
        COL_STACK_TOTAL = 1,
        COL_STACK_LOCAL = 2,
        COL_CODE_TOTAL = 3,
        COL_CODE_LOCAL = 4,
        COL_DEPTH = 5,
        COL_CALLED_FROM = 6,
        COL_CALL_SITE_PC = 7,
        COL_COUNT = 8,
    };

    explicit CCallGraphDataModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Clear() override;

    static CallGraphNode* NodeOf(const QModelIndex& index);
    QModelIndex IndexOf(CallGraphNode* node, int column = 0) const;

    // CallGraphBuildGrandchildren with the new rows announced.
    void BuildGrandchildren(CallGraphNode* node);
    // Around a rebuild of the module-level tree.
    void BeginRebuild();
    void EndRebuild();
};
