// The data-file loaders on arbitrary bytes through their public entry
// (LoadDataFileByType picks the loader by suffix): the input as an S-record,
// an Intel HEX and a raw binary file, then, for one kind chosen by the first
// byte, the same input placed behind a few valid records and blank lines so
// that it straddles the loaders' 1,000,000-byte read boundary (inputs
// themselves stay far smaller). The record parsers also see the input as
// one line.
#include "FuzzInputFile.h"

#include "debuginfo/FileWorker.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::string hexByte(unsigned v)
{
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

// Valid records of 16 zero bytes at rising addresses, then blank lines, to
// exactly `length` bytes.
std::string recordPadding(bool srec, size_t length)
{
    std::string out;
    out.reserve(length);
    unsigned address = 0;
    for (;;) {
        std::string line;
        if (srec) {
            // S3: count, 32-bit address, data, checksum.
            unsigned sum = 21;
            line = "S315";
            for (int s = 24; s >= 0; s -= 8) {
                line += hexByte(address >> s);
                sum += (address >> s) & 0xFF;
            }
            line += std::string(32, '0');
            line += hexByte(~sum);
        } else {
            // Extended linear address at every 64 KiB, then data records.
            if ((address & 0xFFFF) == 0) {
                const unsigned upper = address >> 16;
                const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
                std::string ext = ":02000004" + hexByte(upper >> 8) + hexByte(upper) + hexByte(0x100 - (sum & 0xFF)) + "\n";
                if (out.size() + ext.size() > length)
                    break;
                out += ext;
            }
            const unsigned low = address & 0xFFFF;
            const unsigned sum = 16 + (low >> 8) + (low & 0xFF);
            line = ":10" + hexByte(low >> 8) + hexByte(low) + "00" + std::string(32, '0') + hexByte(0x100 - (sum & 0xFF));
        }
        line += "\n";
        if (out.size() + line.size() > length)
            break;
        out += line;
        address += 16;
    }
    out.append(length - out.size(), '\n');
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    static const std::string srec = FuzzInputPath(".srec");
    static const std::string hex = FuzzInputPath(".hex");
    static const std::string bin = FuzzInputPath(".bin");
    static FuzzInputCleanup cleanSrec{srec};
    static FuzzInputCleanup cleanHex{hex};
    static FuzzInputCleanup cleanBin{bin};

    const int length = size > 4096 ? 4096 : static_cast<int>(size);
    const char* line = reinterpret_cast<const char*>(data);
    YFile::ParseMotFileRecord(line, length);
    YFile::CheckMotRecord(line, length);
    U32 base = 0;
    YFile::ParseHexFileRecord(line, length, &base);
    YFile::CheckHexRecord(line, length);

    for (const std::string* path : {&srec, &hex, &bin}) {
        if (WriteFuzzInput(*path, data, size))
            YFile::LoadDataFileByType(QString::fromStdString(*path));
    }

    // Across the read boundary: the input starts 1 to 256 bytes before it,
    // behind valid records and blank lines.
    if (size == 0)
        return 0;
    const unsigned kind = data[0] % 4;
    if (kind == 0)
        return 0;
    const size_t before = static_cast<size_t>(YFile::ReadChunkSize) - 1 - data[size > 1 ? 1 : 0];
    // A few valid records, then blank lines (cheap to skip) up to the start.
    const size_t recordBytes = 4096;
    static const std::string srecPad = recordPadding(true, recordBytes);
    static const std::string hexPad = recordPadding(false, recordBytes);
    const std::string& path = kind == 1 ? srec : kind == 2 ? hex : bin;
    const std::string prefix = kind == 3 ? std::string(before, '\0')
                                         : (kind == 1 ? srecPad : hexPad) + std::string(before - recordBytes, '\n');
    if (WriteFuzzInput(path, prefix, data, size))
        YFile::LoadDataFileByType(QString::fromStdString(path));
    return 0;
}
