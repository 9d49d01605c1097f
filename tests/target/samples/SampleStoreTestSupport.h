#pragma once
// Snapshot sections of the sample stores as bytes: what a save writes, and a
// file of given bytes to load from.
#include "foundation/CompressedFile.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace sample_store_test {

inline QString TempPath(const QString& name)
{
    static QTemporaryDir dir;
    return dir.filePath(name);
}

// The bytes save(file) writes; empty when it fails.
template <typename Save> QByteArray SavedBytes(Save save)
{
    const QString path = TempPath("saved.bin");
    const CompressedFile w =
        CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_TRUNCATE);
    EXPECT_NE(w, COMPRESSED_FILE_NONE);
    const bool ok = save(w) == 0;
    EXPECT_EQ(CompressedFileClose(w), 0);
    if (!ok)
        return {};
    const CompressedFile r = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    QByteArray bytes(qsizetype(CompressedFileByteCount(CompressedFileSlotOf(r))), '\0');
    EXPECT_EQ(CompressedFileReadByHandle(r, bytes.data(), U64(bytes.size())), 0);
    CompressedFileClose(r);
    return bytes;
}

// load(file) on a file holding the bytes.
template <typename Load> int LoadBytes(const QByteArray& bytes, Load load)
{
    const QString path = TempPath("load.bin");
    const CompressedFile w =
        CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_TRUNCATE);
    EXPECT_EQ(CompressedFileWrite(CompressedFileSlotOf(w), bytes.constData(), U64(bytes.size())), 0);
    EXPECT_EQ(CompressedFileClose(w), 0);
    const CompressedFile r = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    const int result = load(r);
    CompressedFileClose(r);
    return result;
}

inline void PutU64(QByteArray& b, qsizetype at, U64 v)
{
    qToLittleEndian(v, b.data() + at);
}

inline void AppendU64(QByteArray& b, U64 v)
{
    b.append(8, '\0');
    PutU64(b, b.size() - 8, v);
}

inline void AppendU32(QByteArray& b, U32 v)
{
    b.append(4, '\0');
    qToLittleEndian(v, b.data() + b.size() - 4);
}

} // namespace sample_store_test
