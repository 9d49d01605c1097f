/*
 * Keeps ranges in a balanced search tree and collects those that overlap a query. Insertion
 * recurses down by start, then repairs balance factors and subtree maxima on the way back up.
 * Queries depend on those maxima and on the descending order of the same-start lists to stop
 * early. The array functions at the end serve both these lists and the query results.
 */
#include "foundation/IntervalTree.h"

#include <algorithm>

namespace {

// Needs correct maxima in both children. The node's own list can be ignored, since no range in it
// ends later than the node's interval.
void UpdateMax(IntervalNode* n)
{
    U64 m = n->interval.end;
    if (n->left)
        m = std::max(m, n->left->maxEnd);
    if (n->right)
        m = std::max(m, n->right->maxEnd);
    n->maxEnd = m;
}

IntervalNode* RotateLeft(IntervalNode* n)
{
    IntervalNode* r = n->right;
    n->right = r->left;
    r->left = n;
    // n is now below r, so its maximum must be computed first. Balance factors are left to the
    // caller.
    UpdateMax(n);
    UpdateMax(r);
    return r;
}

IntervalNode* RotateRight(IntervalNode* n)
{
    IntervalNode* l = n->left;
    n->left = l->right;
    l->right = n;
    UpdateMax(n);
    UpdateMax(l);
    return l;
}

// n is right-heavy by two after its right subtree grew.
IntervalNode* RebalanceRight(IntervalNode* n)
{
    IntervalNode* r = n->right;
    if (r->balance > 0) {
        n->balance = 0;
        r->balance = 0;
        return RotateLeft(n);
    }
    IntervalNode* rl = r->left;
    // The middle node rl becomes the root and hands its left subtree to n and its right one to r.
    // If rl leaned right, n receives the shorter subtree and ends at -1, while r ends at 0.
    n->balance = rl->balance > 0 ? -1 : 0;
    r->balance = rl->balance < 0 ? 1 : 0;
    rl->balance = 0;
    n->right = RotateRight(r);
    return RotateLeft(n);
}

// Mirror image of RebalanceRight, for a node left-heavy by two.
IntervalNode* RebalanceLeft(IntervalNode* n)
{
    IntervalNode* l = n->left;
    if (l->balance < 0) {
        n->balance = 0;
        l->balance = 0;
        return RotateRight(n);
    }
    IntervalNode* lr = l->right;
    n->balance = lr->balance < 0 ? 1 : 0;
    l->balance = lr->balance > 0 ? -1 : 0;
    lr->balance = 0;
    n->left = RotateLeft(l);
    return RotateRight(n);
}

void AddSameStart(IntervalNode* n, const Interval& iv)
{
    if (!n->list)
        n->list = new IntervalArray();
    if (iv.end > n->interval.end) {
        // The displaced interval had the largest end so far, so it belongs at the front of the
        // list.
        IntervalArrayInsert(n->list, n->interval, 0);
        n->interval = iv;
        return;
    }
    U64 at = 0;
    // With ends 40 and 20 in the list, a new end of 30 goes to index 1. Equal ends are kept as
    // separate entries.
    while (at < n->list->count && n->list->items[at].end > iv.end)
        ++at;
    IntervalArrayInsert(n->list, iv, at);
}

// Returns the subtree's new root; grew tells the caller that its height rose.
IntervalNode* Insert(IntervalNode* n, const Interval& iv, bool& grew)
{
    if (!n) {
        IntervalNode* leaf = new IntervalNode();
        leaf->interval = iv;
        leaf->maxEnd = iv.end;
        grew = true;
        return leaf;
    }
    if (iv.start == n->interval.start) {
        AddSameStart(n, iv);
        n->maxEnd = std::max(n->maxEnd, iv.end);
        grew = false;
        return n;
    }
    if (iv.start < n->interval.start) {
        n->left = Insert(n->left, iv, grew);
        if (grew) {
            // Reaching 0 means the shorter side caught up, so the height is unchanged. Reaching -1
            // leaves grew set for the parent, and a rotation at -2 restores the old height.
            if (--n->balance == 0)
                grew = false;
            else if (n->balance == -2) {
                n = RebalanceLeft(n);
                grew = false;
            }
        }
    } else {
        n->right = Insert(n->right, iv, grew);
        if (grew) {
            if (++n->balance == 0)
                grew = false;
            else if (n->balance == 2) {
                n = RebalanceRight(n);
                grew = false;
            }
        }
    }
    // Needed even when the height did not change, because the new range may raise the maximum of
    // each ancestor.
    UpdateMax(n);
    return n;
}

} // namespace

int IntervalTreeInsert(IntervalTree* tree, U64 start, U64 end)
{
    if (!tree)
        return -1;
    bool grew = false;
    tree->root = Insert(tree->root, Interval{start, end, 1}, grew);
    ++tree->count;
    return 0;
}

// Results are appended in ascending order of start, and within one start by descending end. What
// the array already holds is kept.
int IntervalTreeQuery(const IntervalNode* node, U64 start, U64 end, IntervalArray* result)
{
    if (!node || !result)
        return 0;
    if (node->left && start <= node->left->maxEnd)
        IntervalTreeQuery(node->left, start, end, result);
    if (node->interval.end >= start && node->interval.start <= end) {
        IntervalArrayInsert(result, node->interval, result->count);
        if (node->list)
            for (U64 i = 0; i < node->list->count && node->list->items[i].end >= start; ++i)
                IntervalArrayInsert(result, node->list->items[i], result->count);
    }
    // Starts on the right are strictly greater than this one, so when this start equals end
    // nothing there can overlap.
    if (node->right && node->interval.start < end)
        IntervalTreeQuery(node->right, start, end, result);
    return 0;
}

void IntervalTreeFreeNode(IntervalNode* node)
{
    if (!node)
        return;
    IntervalTreeFreeNode(node->left);
    IntervalTreeFreeNode(node->right);
    if (node->list) {
        IntervalArrayClear(node->list);
        delete node->list;
    }
    delete node;
}

void IntervalTreeClear(IntervalTree* tree)
{
    if (!tree)
        return;
    IntervalTreeFreeNode(tree->root);
    tree->root = nullptr;
    tree->count = 0;
}

void IntervalArrayInsert(IntervalArray* array, const Interval& interval, U64 index)
{
    if (!array)
        return;
    // One slot always stays spare: a capacity of 4 holds three items, and the fourth insertion
    // grows it to 8. The interval must not refer to an item of this same array, whose block is
    // deleted here.
    if (array->count + 1 >= array->capacity) {
        const U64 capacity = array->capacity ? array->capacity * 2 : 4;
        Interval* items = new Interval[capacity];
        std::copy(array->items, array->items + array->count, items);
        delete[] array->items;
        array->items = items;
        array->capacity = capacity;
    }
    index = std::min(index, array->count);
    std::copy_backward(array->items + index, array->items + array->count, array->items + array->count + 1);
    array->items[index] = interval;
    ++array->count;
}

void IntervalArrayClear(IntervalArray* array)
{
    if (!array)
        return;
    delete[] array->items;
    array->items = nullptr;
    array->count = 0;
    array->capacity = 0;
}
