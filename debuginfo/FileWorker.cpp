/*
 * Turns a data file, or program sections already in memory, into a list of data blocks that each
 * carry a load address, a run address and bytes. Loading from a path picks a reader by file type,
 * then optionally moves the blocks to a requested load address, and last cuts off what lies beyond
 * the target's address space. ELF input goes through the ELF reader's current-file state, which a
 * completed load puts back as it was. Unusable input gives an empty list.
 */
#include "debuginfo/FileWorker.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/DebugInfoServices.h"
#include "foundation/AllOnes.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace YFile {

namespace {

} // namespace

DataBlockList LoadDataFile(const QString& path, U64 loadAddress, U32 addressBytes)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return {};
    DataBlockList blocks = LoadDataFileByType(path);
    if (loadAddress != KeepFileAddresses)
        RebaseDataBlocks(blocks, loadAddress);
    // Clipping comes after the rebase because it has to judge the final load addresses, not those
    // stored in the file.
    ClipDataBlocksToAddressSpace(blocks, addressBytes, path);
    return blocks;
}

bool ClipDataBlocksToAddressSpace(DataBlockList& blocks, U32 addressBytes, const QString& path)
{
    // Unknown (no core described): the four bytes of every record format's
    // addresses and of the targets supported.
    if (addressBytes == 0)
        addressBytes = 4;
    // With eight bytes the whole U64 range is addressable, and the shift below would be by 64
    // bits, which is undefined.
    if (addressBytes >= 8)
        return false;
    const U64 limit = U64(1) << (8 * addressBytes);
    bool clipped = false;
    for (qsizetype i = 0; i < blocks.size();) {
        DataBlock& b = blocks[i];
        // The higher of the two addresses decides, so that neither the load range nor the run
        // range passes the limit.
        const U64 start = std::max(b.loadAddress, b.runAddress);
        const U64 size = static_cast<U64>(b.data.size());
        if (start >= limit) {
            // The next block slides into index i, so the loop continues without advancing.
            blocks.removeAt(i);
            clipped = true;
            continue;
        }
        // Comparing with the room left avoids the overflow that start + size could have. With 4
        // address bytes, a block of 0x20 bytes at 0xFFFFFFF0 has room for 0x10 and is cut to that.
        if (size > limit - start) {
            b.data.truncate(static_cast<qsizetype>(limit - start));
            b.size = static_cast<U64>(b.data.size());
            clipped = true;
        }
        ++i;
    }
    if (clipped)
        WriteLogWarning(QStringLiteral("Data file %1 reaches past the %2-bit address space of the target: "
                                       "the bytes from 0x%3 on are dropped")
                            .arg(path)
                            .arg(8 * addressBytes)
                            .arg(limit, 0, 16));
    return clipped;
}

DataBlockList LoadDataBlocksFromMemory(U32 count, const ProgramSection* regions)
{
    DataBlockList blocks;
    if (!regions)
        return blocks;
    for (U32 i = 0; i < count; ++i) {
        const ProgramSection& r = regions[i];
        DataBlock block;
        block.loadAddress = r.loadAddress;
        block.runAddress = r.runAddress;
        block.size = r.size;
        // The block borrows the region's bytes without copying, so they must outlive it. A region
        // without bytes still yields a block with its addresses and size, but empty data.
        if (r.bytes && r.size)
            block.data = QByteArray::fromRawData(reinterpret_cast<const char*>(r.bytes),
                                                 static_cast<qsizetype>(r.size));
        blocks.append(block);
    }
    return blocks;
}

DataBlockList LoadDataFileByType(const QString& path)
{
    // The suffix decides before any other test, so a file with a binary suffix is taken as raw
    // bytes whatever it contains.
    if (IsBinaryFileSuffix(path))
        return LoadBinaryDataFile(path);
    if (IsElfFile(path))
        return LoadElfDataFile(path);
    if (IsSRecordFile(path) || IsIntelHexFile(path)) {
        int corruptLine = -1;
        DataBlockList blocks = LoadRecordDataFile(path, &corruptLine);
        // One corrupt line discards the blocks of the whole file, so no partial image is returned.
        if (ReportCorruptRecordLine(path, corruptLine))
            blocks.clear();
        return blocks;
    }
    WriteLogError(QStringLiteral("not a supported data file type: ") + path);
    return {};
}

DataBlockList LoadBinaryDataFile(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const qint64 fileSize = in.size();
    char text[64];
    DebugInfo().SetProgressMessage(QString::fromLatin1(DiagPlainMessageFormat(DIAG_READING_FILE, text, sizeof text)));
    DebugInfo().StartProgress(0, fileSize, true);

    DataBlock block;
    QByteArray chunk(ReadChunkSize, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        if (!in.seek(offset))
            break;
        const qint64 n = in.read(chunk.data(), ReadChunkSize);
        if (n > 0) {
            block.data.append(chunk.constData(), n);
            offset += n;
        }
        DebugInfo().SetProgressValue(offset);
        // A short read ends the loop. A file that is an exact multiple of ReadChunkSize takes one
        // more read, which returns 0.
        if (n < ReadChunkSize)
            break;
    }
    // Raw bytes carry no address, so the block starts at 0 until LoadDataFile rebases it.
    block.loadAddress = 0;
    block.runAddress = 0;
    block.size = static_cast<U64>(block.data.size());

    DebugInfo().SetProgressValue(fileSize);
    DebugInfo().EndProgress();
    return {block};
}

// Makes one block per PT_LOAD segment that has data. With borrowBytes the blocks point into the
// segment data and are valid only as long as it is; otherwise each holds its own copy.
DataBlockList ElfSegmentsToBlocks(const ElfFile* file, bool borrowBytes)
{
    DataBlockList blocks;
    const U32 count = ELF_GetNumSegments(file);
    for (U32 i = 0; i < count; ++i) {
        if (ELF_GetSegmentType(file, i) != PT_LOAD)
            continue;
        const U8* data = ELF_GetSegmentData(file, i);
        if (!data)
            continue;
        U64 p = ELF_GetSegmentPhysAddr(file, i);
        U64 v = ELF_GetSegmentVirtAddr(file, i);
        U64 s = ELF_GetSegmentFileSize(file, i);
        const U64 k = ELF_GetSegmentDataOffset(file, i);
        if (p == U64_ALL_ONES || v == U64_ALL_ONES) {
            WriteLogWarning(QStringLiteral("Skipping program segment with indeterminable address range at segment index ")
                            + QString::number(i));
            continue;
        }
        if (p != v) {
            const U64 difference = p > v ? p - v : v - p;
            WriteLogVerbose(QStringLiteral("Virtual segment address differs from physical address by ")
                            + QString::number(difference) + QStringLiteral(" bytes"));
        }
        // Skips the first k bytes and moves both addresses along with them: p 0x1000, s 0x100 and
        // k 0x20 give 0xE0 bytes at 0x1020. When k equals s nothing remains and the segment is
        // dropped below.
        if (s >= k) {
            data += k;
            p += k;
            v += k;
            s -= k;
        }
        if (s == 0)
            continue;
        DataBlock block;
        block.loadAddress = p;
        block.size = s;
        block.runAddress = v;
        const auto* bytes = reinterpret_cast<const char*>(data);
        block.data = borrowBytes ? QByteArray::fromRawData(bytes, static_cast<qsizetype>(s)) : QByteArray(bytes, static_cast<qsizetype>(s));
        blocks.append(block);
    }
    return blocks;
}

DataBlockList LoadElfDataFile(const QString& path)
{
    // Opening a file here changes the reader's current file, so the load is refused while another
    // open or close is under way.
    if (ELF_IsOpenOrCloseInProgress())
        return {};
    ElfFile* const previous = ELF_GetCurrentFile();
    ElfFile* file = ELF_Open(path.toUtf8().constData(), false);
    if (!file)
        return {};
    DataBlockList blocks = ElfSegmentsToBlocks(file);
    ELF_Close(file);
    ELF_SetCurrentFile(previous);
    return blocks;
}

void RebaseDataBlocks(DataBlockList& blocks, U64 loadAddress)
{
    if (blocks.isEmpty())
        return;
    U64 lowest = U64_ALL_ONES;
    for (const DataBlock& b : blocks)
        lowest = b.loadAddress < lowest ? b.loadAddress : lowest;
    if (lowest == loadAddress)
        return;
    // The difference may wrap, and the unsigned addition wraps back: moving a lowest address of
    // 0x8000 to 0x1000 takes a block at 0x9000 to 0x2000. Gaps between blocks are kept, and run
    // addresses stay unchanged.
    const U64 delta = loadAddress - lowest;
    for (DataBlock& b : blocks)
        b.loadAddress += delta;
}

bool ReportCorruptRecordLine(const QString& path, int lineNumber)
{
    // -1 means that no corrupt line was found; any other number is logged, and true tells the
    // caller to reject the file.
    if (lineNumber == -1)
        return false;
    const QByteArray path8 = path.toUtf8();
    char text[DIAG_TEXT_SIZE];
    WriteLogError(QString::fromUtf8(
        DiagMessageFormat(DIAG_CORRUPT_RECORD_LINE, text, static_cast<int>(sizeof text), path8.constData(),
                          lineNumber)));
    return true;
}

} // namespace YFile
