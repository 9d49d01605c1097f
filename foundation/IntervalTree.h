#pragma once
// AVL-balanced interval tree of closed 64-bit ranges [start, end], keyed by
// start; every node keeps the largest end of its subtree so that overlap
// queries skip subtrees that cannot match. Ranges with the same start share
// one node: its interval is the one with the largest end, the others wait in
// a list ordered by end, largest first.
#include "foundation/Types.h"

#include <cstdint>

struct Interval {
    U64 start = 0;
    U64 end = 0;
    std::uintptr_t payload = 0;
};

struct IntervalArray {
    U64 count = 0;
    U64 capacity = 0;
    Interval* items = nullptr;
};

struct IntervalNode {
    I32 balance = 0; // -1 left-heavy, 0, +1 right-heavy
    U64 maxEnd = 0;  // largest end in this subtree
    Interval interval;
    IntervalArray* list = nullptr; // other ranges of this start
    IntervalNode* left = nullptr;
    IntervalNode* right = nullptr;
};

struct IntervalTree {
    U64 count = 0; // ranges inserted
    IntervalNode* root = nullptr;
};

// Inserts {start, end, 1}; 0, or -1 for a null tree.
int IntervalTreeInsert(IntervalTree* tree, U64 start, U64 end);
// Appends every stored range that overlaps [start, end] to the result; 0.
int IntervalTreeQuery(const IntervalNode* node, U64 start, U64 end, IntervalArray* result);
// Frees the node, its subtrees and their lists.
void IntervalTreeFreeNode(IntervalNode* node);
// Frees every node; the tree is empty again.
void IntervalTreeClear(IntervalTree* tree);

// Inserts a copy at index (clamped to the count); later items move up.
void IntervalArrayInsert(IntervalArray* array, const Interval& interval, U64 index);
// Frees the items; the array is empty again.
void IntervalArrayClear(IntervalArray* array);
