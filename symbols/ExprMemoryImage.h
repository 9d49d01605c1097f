#pragma once
// Memory blocks taken earlier, against which an expression is evaluated
// instead of the target: the blocks' bytes lie one after another in one
// buffer, in block order.
#include "foundation/Types.h"

#include <QByteArray>
#include <QList>

struct ExprMemRange {
    U64 address = 0;
    U64 size = 0;
    friend bool operator==(const ExprMemRange&, const ExprMemRange&) = default;
};

struct ExprMemoryImage {
    QList<ExprMemRange> blocks;
    // The most bytes one value takes from the image.
    U64 readLimit = 8;
    QByteArray buffer;
};
