#pragma once
// The register model's loads: the one under way, read on a thread of its
// own, and what loads keep between them. Only the model's sources see it.
#include "symbols/registers/CRegisterTree.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

class CStatusBar;

// A file's size and time, so that a file changed on disk is read again.
struct RegisterFileStamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const RegisterFileStamp&) const = default;
};
RegisterFileStamp StampOf(const QString& path);

// One load: the files asked for, those read, the tree read on a thread of
// its own and how far that thread is.
struct CRegistersDataModel::LoadJob {
    QStringList files;
    QStringList read;
    std::unique_ptr<CRegisterTree> tree;
    // A tree no longer wanted, freed by the reading thread: freeing a large
    // one takes as long as a good part of its read.
    std::unique_ptr<CRegisterTree> discard;
    std::thread thread;
    U64 serial = 0;
    std::atomic<int> permille{0};
    std::atomic<bool> cancel{false};
    // The model was cleared while the files were read: the tree is put
    // aside when read instead of shown.
    bool setAsideWhenRead = false;
    QElapsedTimer clock;
    QTimer progressTimer;
    CStatusBar* bar = nullptr;
};

// What loads keep between them: the files that could not be read (not read
// again until they change) and the tree the last Clear put aside with its
// files, taken up again when the same files come back.
struct CRegistersDataModel::LoadMemory {
    QHash<QString, RegisterFileStamp> failed;
    // Each file's stamp when it was last read.
    QHash<QString, RegisterFileStamp> readStamps;
    std::unique_ptr<CRegisterTree> setAside;
    QStringList setAsideFiles;
    QList<RegisterFileStamp> setAsideStamps;
    U32 setAsideCoreBits = 0;
    // How far the last load read, in thousandths.
    int lastPermille = -1;
};
