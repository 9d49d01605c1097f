/*
 * Serves a tree of text nodes through the Qt model interface and puts a view on top of it. A test
 * edits the nodes under root directly, which sends no signals, and then calls Reset so that the
 * view reads the new rows. From then on NodeOf and IndexOf translate between indexes and nodes,
 * and index, parent, rowCount and data all rest on that mapping. Indexes hold raw node pointers,
 * so those taken before a rebuild must not be used after it.
 */
#pragma once
// Small models and windows for the model-view tests: a tree model whose
// indexes carry their node, a flat table model that keeps the table
// model's own indexes (internal id 0 for every cell), and a window that
// hosts a tree view over a model.
#include "ui/CModelViewWindow.h"
#include "ui/CSortFilter.h"
#include "ui/CTableModel.h"
#include "ui/CTreeView.h"

#include <QHash>
#include <QHeaderView>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace mv_test {

struct Node {
    QStringList texts;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool checkable = false;
    int check = 0;
    // Searches the parent's children, so the result follows insertions and removals but costs time
    // linear in the number of siblings. The root has no parent and gives 0.
    int row() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i) {
            if (parent->children[i].get() == this)
                return int(i);
        }
        return 0;
    }
    // The new node stays owned by this one. The returned pointer survives later growth of the
    // vector, since only the unique_ptr moves, and allows chained calls that build a branch
    // downwards.
    Node* Add(const QStringList& t)
    {
        auto node = std::make_unique<Node>();
        node->texts = t;
        node->parent = this;
        children.push_back(std::move(node));
        return children.back().get();
    }
};

class TreeModel : public CTableModel {
public:
    TreeModel(QObject* owner, QStringList headers)
        : CTableModel(owner)
        , m_headers(std::move(headers))
    {
    }
    Node root;

    // An invalid index stands for the root, which lets top-level rows take the same path as nested
    // ones. Pass only this model's own indexes: a proxy index carries a different internal pointer
    // and must be mapped to the source first.
    Node* NodeOf(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&root);
    }
    QModelIndex IndexOf(Node* node, int column = 0) const
    {
        return node == &root ? QModelIndex() : createIndex(node->row(), column, node);
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        // Only column 0 has children, as in rowCount; otherwise each cell of a row would carry its
        // own copy of the subtree.
        if (parent.isValid() && parent.column() != 0)
            return {};
        Node* p = NodeOf(parent);
        if (row < 0 || column < 0 || row >= int(p->children.size()) || column >= m_headers.size())
            return {};
        return createIndex(row, column, p->children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return {};
        Node* p = NodeOf(child)->parent;
        // The root is never exposed, so a top-level row has an invalid parent. Other parents are
        // given in column 0, matching index: for a cell in column 1 below the third top-level row,
        // the result is row 2, column 0.
        return p == &root || !p ? QModelIndex() : createIndex(p->row(), 0, p);
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return int(NodeOf(parent)->children.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return int(m_headers.size()); }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return rowCount(parent) > 0; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid())
            return {};
        Node* node = NodeOf(index);
        ++dataCalls;
        if (role == Qt::DisplayRole)
            return index.column() < node->texts.size() ? node->texts[index.column()] : QString();
        if (role == Qt::CheckStateRole && node->checkable && index.column() == checkColumn)
            return node->check;
        // Text that is not a decimal number yields 0. With valueColumn at -1 this branch never
        // matches.
        if (role == ValueRole && index.column() == valueColumn && index.column() < node->texts.size())
            return node->texts[index.column()].toLongLong();
        // The key has no column, so an entry answers for the whole row. It is consulted before the
        // base class, so even a stored 0 replaces the base's answer.
        const auto it = extraRoles.constFind(qMakePair(node, role));
        if (it != extraRoles.constEnd())
            return *it;
        return CTableModel::data(index, role);
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        if (role == Qt::CheckStateRole && index.isValid()) {
            NodeOf(index)->check = value.toInt();
            ++checkWrites;
            emit dataChanged(index, index);
            return true;
        }
        return CTableModel::setData(index, value, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = CTableModel::flags(index);
        if (index.isValid() && NodeOf(index)->checkable && index.column() == checkColumn)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
            return m_headers[section];
        return CTableModel::headerData(section, orientation, role);
    }
    // Called inside the reset of Clear: drops the rows without signals.
    bool removeRows(int, int, const QModelIndex& parent = QModelIndex()) override
    {
        // The row and count are ignored: all children of the parent are destroyed with their
        // subtrees.
        NodeOf(parent)->children.clear();
        return true;
    }
    // As a real model does: the item counts as requested until its answer.
    void UpdateItem(const QModelIndex& index) override
    {
        // Recorded on every call, including repeats, so tests clear the list before the phase they
        // check.
        updated.append(index);
        setData(index, ITEM_DATA_REQUESTED, UpdateStateRole);
    }

    QStringList m_headers;
    // Keyed by node address and not emptied when nodes are destroyed; clear it when the tree is
    // rebuilt.
    QHash<QPair<Node*, int>, QVariant> extraRoles;
    int checkColumn = 0;
    int valueColumn = -1;
    int checkWrites = 0;
    mutable long dataCalls = 0;
    QList<QModelIndex> updated;
};

// A window of the given name with a tree view (sorting as asked) over a
// tree model of the given columns, the view as its central widget.
class TestWindow : public CModelViewWindow {
public:
    TestWindow(QWidget* parent, const QString& name, const QStringList& headers, bool sorting = true)
        : CModelViewWindow(parent, name)
    {
        auto* tree = new CTreeView(this, sorting);
        setCentralWidget(tree);
        SetView(tree, false);
        treeModel = new TreeModel(this, headers);
        SetDataModel(treeModel, nullptr);
    }
    bool IsFlat() override { return flat; }
    bool IsOpen() override { return open; }
    TreeModel* treeModel = nullptr;
    bool flat = false;
    // Independent of show and hide, so a test can have a window that is open but not visible.
    bool open = true;
};

} // namespace mv_test
