#pragma once
// One run of program or data bytes as the file loaders return it and the
// download writes it.
#include "foundation/Types.h"

#include <QByteArray>
#include <QList>

struct DataBlock {
    U64 loadAddress = 0;
    U64 size = 0;       // the number of data bytes once a loader has finished
    U64 runAddress = 0; // ELF: segment virtual address; record files: load address; binary: 0
    QByteArray data;
    QByteArray mask; // a second byte array the loaders leave empty
};
