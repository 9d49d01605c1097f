#pragma once
// Helpers of the debug snapshot tests: the decompressed bytes of a file, a
// walk over its layout, and a builder of decompressed contents for files the
// writer would never produce.
#include "foundation/CompressedFile.h"
#include "target/snapshot/DebugSnapshot.h"

#include <QByteArray>
#include <QStringList>
#include <QtEndian>

namespace snapshot_test {

// The whole decompressed content; empty when it cannot be read.
inline QByteArray Decompressed(const QString& path)
{
    const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    if (f == COMPRESSED_FILE_NONE)
        return {};
    QByteArray bytes(qsizetype(CompressedFileByteCount(CompressedFileSlotOf(f))), '\0');
    const bool ok = CompressedFileReadByHandle(f, bytes.data(), U64(bytes.size())) == 0;
    CompressedFileClose(f);
    return ok ? bytes : QByteArray();
}

// The sections of a decompressed snapshot in file order ("trace",
// "counters", "power", "kvb", "log", "target"), the target data items, and
// an error text when a length field or the end mark is wrong.
struct Layout {
    QString info;
    QStringList sections;
    QList<SnapshotMemoryItem> items;
    QList<QByteArray> itemData;
    QList<QByteArray> logs;
    // The section length field of each counter record.
    QList<U64> counterLengths;
    QString error;
};

inline Layout Walk(const QByteArray& b)
{
    Layout out;
    qsizetype at = 0;
    auto need = [&](qsizetype n) { return at + n <= b.size(); };
    auto u64 = [&] {
        const U64 v = qFromLittleEndian<U64>(b.constData() + at);
        at += 8;
        return v;
    };
    auto u32 = [&] {
        const U32 v = qFromLittleEndian<U32>(b.constData() + at);
        at += 4;
        return v;
    };
    if (!need(12) || u64() != 0xC6F2A1254ABCDBCDull) {
        out.error = "file magic";
        return out;
    }
    const U32 infoLength = u32();
    if (!need(infoLength)) {
        out.error = "info text";
        return out;
    }
    out.info = QString::fromUtf8(b.mid(at, infoLength));
    at += infoLength;
    while (need(8)) {
        const U64 magic = u64();
        if (magic == 0) {
            if (at != b.size())
                out.error = "bytes behind the end mark";
            return out;
        }
        if (magic == 0xCFBD1254CABC62ADull) {
            if (!need(4))
                break;
            const U32 n = u32();
            if (!need(n))
                break;
            out.sections << "log";
            out.logs << b.mid(at, n);
            at += n;
            continue;
        }
        if (!need(8))
            break;
        const U64 length = u64();
        if (!need(qsizetype(length)))
            break;
        const qsizetype end = at + qsizetype(length);
        switch (magic) {
        case 0xCB43CDDD93231053ull: out.sections << "trace"; break;
        case 0xCBC123CDA32102ABull:
            out.sections << "counters";
            out.counterLengths << length;
            break;
        case 0xCFE6345ABC34556Cull: out.sections << "power"; break;
        case 0xC4745ABF29951334ull: out.sections << "kvb"; break;
        case 0xCFABCD125462ABCDull: {
            out.sections << "target";
            const U32 count = u32();
            for (U32 i = 0; i < count && need(24); ++i) {
                SnapshotMemoryItem item;
                item.flags = u64();
                item.address = u64();
                item.size = u64();
                out.items << item;
                out.itemData << b.mid(at, qsizetype(item.size));
                at += qsizetype(item.size);
            }
            if (at != end)
                out.error = "target data length";
            break;
        }
        default:
            out.error = QStringLiteral("unknown magic %1").arg(magic, 0, 16);
            return out;
        }
        at = end;
    }
    out.error = "no end mark";
    return out;
}

// Little-endian fields in a row.
struct Content {
    QByteArray bytes;
    Content& U64v(U64 v)
    {
        char b[8];
        qToLittleEndian(v, b);
        bytes.append(b, 8);
        return *this;
    }
    Content& U32v(U32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
        return *this;
    }
    Content& Raw(const QByteArray& raw)
    {
        bytes += raw;
        return *this;
    }
    // File magic and a short info text.
    Content& Head()
    {
        return U64v(0xC6F2A1254ABCDBCDull).U32v(4).Raw("info");
    }
};

// Writes decompressed content as a compressed file: true on success.
inline bool WriteContent(const QString& path, const QByteArray& content)
{
    const CompressedFile f =
        CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_TRUNCATE);
    if (f == COMPRESSED_FILE_NONE)
        return false;
    if (CompressedFileWrite(CompressedFileSlotOf(f), content.constData(), U64(content.size())) != 0) {
        CompressedFileDiscard(f);
        return false;
    }
    return CompressedFileClose(f) == 0;
}

} // namespace snapshot_test
