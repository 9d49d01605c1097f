#pragma once
// The file worker: turns a program or data file (raw binary, ELF loadable
// segments, Motorola S-record, Intel HEX) into a list of data blocks, each a
// run of bytes with its target address.
#include "debuginfo/ElfFile.h"
#include "debuginfo/ProgramSection.h"
#include "foundation/AllOnes.h"
#include "foundation/DataBlock.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>

namespace YFile {

using DataBlockList = QList<DataBlock>;

struct RecordParseResult {
    DataBlock block;
    U32 type = 0;
    bool ok = false;
};

constexpr U64 KeepFileAddresses = U64_ALL_ONES;
constexpr qint64 ReadChunkSize = 1000000;

// Empty when the path names no existing regular file; otherwise the loader
// of LoadDataFileByType, moved to loadAddress unless it is all-ones.
DataBlockList LoadDataFile(const QString& path, U64 loadAddress);
// One block per region referring to the region's bytes (not copied: they
// must outlive the list).
DataBlockList LoadDataBlocksFromMemory(U32 count, const ProgramSection* regions);
DataBlockList LoadDataFileByType(const QString& path);

DataBlockList LoadBinaryDataFile(const QString& path);
// Opens the file for its segments and closes it again; whoever has the file
// open already hands it to ElfSegmentsToBlocks instead.
DataBlockList LoadElfDataFile(const QString& path);
// With borrowBytes the blocks refer to the file's own bytes (not copied:
// the file must outlive the list).
DataBlockList ElfSegmentsToBlocks(const ElfFile* file, bool borrowBytes = false);
// corruptLine receives the zero-based number of the first rejected line
// (the file's last line excepted), or -1.
DataBlockList LoadRecordDataFile(const QString& path, int* corruptLine);

RecordParseResult ParseMotFileRecord(const char* line, int length);
RecordParseResult ParseHexFileRecord(const char* line, int length, U32* addressBase);
bool CheckMotRecord(const char* line, int length);
bool CheckHexRecord(const char* line, int length);

void RebaseDataBlocks(DataBlockList& blocks, U64 loadAddress);
// False for line -1; otherwise logs the corrupt-record error and returns true.
bool ReportCorruptRecordLine(const QString& path, int lineNumber);

} // namespace YFile
