// The S-record and Intel HEX loaders on arbitrary bytes, as one file of each
// kind and line by line.
#include "FuzzInputFile.h"

#include "debuginfo/FileWorker.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string srec = FuzzInputPath(".srec");
    static const std::string hex = FuzzInputPath(".hex");
    static FuzzInputCleanup cleanSrec{srec};
    static FuzzInputCleanup cleanHex{hex};
    const int length = size > 4096 ? 4096 : static_cast<int>(size);
    const char* line = reinterpret_cast<const char*>(data);
    YFile::ParseMotFileRecord(line, length);
    U32 base = 0;
    YFile::ParseHexFileRecord(line, length, &base);
    for (const std::string& path : {srec, hex}) {
        if (!WriteFuzzInput(path, data, size))
            continue;
        int corrupt = -1;
        YFile::LoadRecordDataFile(QString::fromStdString(path), &corrupt);
    }
    return 0;
}
