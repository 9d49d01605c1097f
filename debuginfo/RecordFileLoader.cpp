// Motorola S-record and Intel HEX files: the line loop of the record loader
// and the parsers of one record line. Lines are parsed in place in the read
// buffer; every field is taken through hexField(), which refuses characters
// that are not hexadecimal digits and fields that run past the line.
#include "debuginfo/FileWorker.h"
#include "debuginfo/DebugInfoServices.h"
#include "foundation/AddressRanges.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "platform/HexDigit.h"

#include <QFile>

namespace YFile {

namespace {

// The value of digits hex characters at line + at; false when they do not
// all lie inside the line or one is not a hexadecimal digit.
bool hexField(const char* line, int length, int at, int digits, U64* value)
{
    if (at < 0 || digits <= 0 || digits > 16 || at + digits > length)
        return false;
    U64 v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigitValue(line[at + i]);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<U64>(d);
    }
    *value = v;
    return true;
}

// The 8-bit sum of the byte pairs in [from, to), or -1 for a bad digit.
int byteSum(const char* line, int length, int from, int to)
{
    unsigned sum = 0;
    for (int at = from; at < to; at += 2) {
        U64 byte = 0;
        if (!hexField(line, length, at, 2, &byte))
            return -1;
        sum += static_cast<unsigned>(byte);
    }
    return static_cast<int>(sum & 0xFF);
}

bool hexBytes(const char* line, int length, int from, int to, QByteArray* out)
{
    if (from > to || ((to - from) & 1))
        return false;
    out->resize((to - from) / 2);
    for (int i = 0; i < out->size(); ++i) {
        U64 byte = 0;
        if (!hexField(line, length, from + 2 * i, 2, &byte))
            return false;
        (*out)[i] = static_cast<char>(byte);
    }
    return true;
}

RecordParseResult rejected()
{
    char text[DIAG_TEXT_SIZE];
    WriteLogError(QString::fromLatin1(DiagMessageFormat(DIAG_DISCARDED_RECORD, text, static_cast<int>(sizeof text))));
    return {};
}

RecordParseResult accepted(U64 address, const QByteArray& data, U32 type)
{
    RecordParseResult r;
    r.block.loadAddress = address;
    r.block.runAddress = address;
    r.block.size = static_cast<U64>(data.size());
    r.block.data = data;
    r.type = type;
    r.ok = true;
    return r;
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isSpace(char c)
{
    return c == '\r' || c == '\n' || c == ' ';
}

qint64 findLineEnd(const char* chunk, qint64 from, qint64 size)
{
    for (qint64 i = from; i < size; ++i) {
        if (isLineEnd(chunk[i]))
            return i;
    }
    return -1;
}
} // namespace

bool CheckMotRecord(const char* line, int length)
{
    U64 count = 0;
    if (!line || !hexField(line, length, 2, 2, &count) || length != static_cast<int>(2 * count + 4))
        return false;
    U64 checksum = 0;
    if (!hexField(line, length, length - 2, 2, &checksum))
        return false;
    const int sum = byteSum(line, length, 2, length - 2);
    return sum >= 0 && static_cast<U64>(~sum & 0xFF) == checksum;
}

bool CheckHexRecord(const char* line, int length)
{
    U64 count = 0;
    if (!line || !hexField(line, length, 1, 2, &count) || length != static_cast<int>(2 * count + 11))
        return false;
    U64 checksum = 0;
    if (!hexField(line, length, length - 2, 2, &checksum))
        return false;
    const int sum = byteSum(line, length, 1, length - 2);
    return sum >= 0 && static_cast<U64>((0x100 - sum) & 0xFF) == checksum;
}

RecordParseResult ParseMotFileRecord(const char* line, int length)
{
    if (!line || length <= 9 || line[0] != 'S')
        return rejected();
    if (!CheckMotRecord(line, length)) {
        WriteLogWarning(QStringLiteral("ParseMotFileRecord: invalid record"));
        return rejected();
    }
    const char typeChar = line[1];
    int width = 0;
    switch (typeChar) {
    case '0': case '1': case '5': case '9': width = 4; break;
    case '2': case '8': width = 6; break;
    case '3': case '7': width = 8; break;
    default:
        WriteLogWarning(QStringLiteral("ParseMotFileRecord: unsupported record type"));
        return rejected();
    }
    U64 address = 0;
    QByteArray data;
    // The count check fixes the length; a count too small for the address
    // field leaves no room for it and the record is invalid.
    if (!hexField(line, length, 4, width, &address) || !hexBytes(line, length, 4 + width, length - 2, &data)) {
        WriteLogWarning(QStringLiteral("ParseMotFileRecord: invalid record"));
        return rejected();
    }
    return accepted(address, data, static_cast<U32>(typeChar - '0'));
}

RecordParseResult ParseHexFileRecord(const char* line, int length, U32* addressBase)
{
    if (!line || length <= 10 || line[0] != ':' || line[7] != '0')
        return rejected();
    if (!CheckHexRecord(line, length)) {
        WriteLogWarning(QStringLiteral("ParseHexFileRecord: invalid record"));
        return rejected();
    }
    const char typeChar = line[8];
    if (typeChar < '0' || typeChar > '9') {
        WriteLogWarning(QStringLiteral("ParseHexFileRecord: unsupported record type"));
        return rejected();
    }
    const U32 type = static_cast<U32>(typeChar - '0');
    U64 offset = 0;
    hexField(line, length, 3, 4, &offset); // checked digits above
    QByteArray data;
    switch (type) {
    case 0: {
        const U32 base = addressBase ? *addressBase : 0;
        const U32 address = static_cast<U32>(offset) + base;
        if (!hexBytes(line, length, 9, length - 2, &data))
            return rejected();
        return accepted(address, data, type);
    }
    case 1:
        if (length != 11)
            return rejected();
        return accepted(0, data, type);
    case 2:
    case 4: {
        U64 value = 0;
        if (length != 15 || offset != 0 || !hexField(line, length, 9, 4, &value))
            return rejected();
        if (addressBase)
            *addressBase = static_cast<U32>(value << (type == 2 ? 4 : 16));
        hexBytes(line, length, 9, 13, &data);
        return accepted(0, data, type);
    }
    case 3:
    case 5:
        if (length != 19 || offset != 0 || !hexBytes(line, length, 9, 17, &data))
            return rejected();
        return accepted(0, data, type);
    default:
        WriteLogWarning(QStringLiteral("ParseHexFileRecord: unsupported record type"));
        return rejected();
    }
}

DataBlockList LoadRecordDataFile(const QString& path, int* corruptLine)
{
    if (corruptLine)
        *corruptLine = -1;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const bool srec = IsSRecordFile(path);
    const qint64 fileSize = in.size();
    char text[64];
    DebugInfo().SetProgressMessage(QString::fromLatin1(DiagPlainMessageFormat(DIAG_READING_FILE, text, sizeof text)));
    DebugInfo().StartProgress(0, fileSize, true);

    DataBlockList blocks;
    U32 addressBase = 0;
    int lineNumber = 0;
    int corrupt = -1;
    // One reusable buffer, no larger than the file needs.
    QByteArray buffer(std::min<qint64>(ReadChunkSize, std::max<qint64>(fileSize, 1)), Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        if (!in.seek(offset))
            break;
        const qint64 size = in.read(buffer.data(), buffer.size());
        if (size <= 0)
            break;
        const char* chunk = buffer.constData();
        qint64 start = 0;
        // Blank lines before the first record are not a record.
        if (offset == 0) {
            while (start < size && isSpace(chunk[start]))
                ++start;
        }
        qint64 end = findLineEnd(chunk, start, size);
        if (end < 0)
            end = size;
        for (;;) {
            const int length = static_cast<int>(end - start);
            const RecordParseResult r = srec ? ParseMotFileRecord(chunk + start, length)
                                             : ParseHexFileRecord(chunk + start, length, &addressBase);
            const bool dataRecord = srec ? (r.type >= 1 && r.type <= 3) : r.type == 0;
            if (r.ok && dataRecord && !r.block.data.isEmpty())
                blocks.append(r.block);
            DebugInfo().SetProgressValue(offset + end);
            start = end;
            while (start < size && isSpace(chunk[start]))
                ++start;
            end = findLineEnd(chunk, start, size);
            if (end < 0)
                break;
            if (!r.ok && corrupt < 0)
                corrupt = lineNumber;
            ++lineNumber;
        }
        // The next chunk starts at the line that did not end in this one, so
        // a line cut by the chunk boundary is read again whole. Every pass
        // consumes at least the chunk's first line.
        offset += start > 0 ? start : size;
        if (size < ReadChunkSize)
            break;
    }

    if (blocks.size() > 1)
        MergeDataBlocks(blocks);
    for (DataBlock& b : blocks)
        b.size = static_cast<U64>(b.data.size());

    DebugInfo().SetProgressValue(fileSize);
    DebugInfo().EndProgress();
    if (corruptLine)
        *corruptLine = corrupt;
    return blocks;
}

} // namespace YFile
