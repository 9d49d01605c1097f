#pragma once
// The layout constants of debug snapshot files and the state the writer and
// reader share: the message of the last operation and the size estimates.
#include "foundation/CompressedFile.h"
#include "foundation/Types.h"

#include <QDateTime>
#include <QString>

namespace snapshot {

constexpr U64 kFileMagic = 0xC6F2A1254ABCDBCDull;
constexpr U64 kTraceMagic = 0xCB43CDDD93231053ull;
constexpr U64 kCounterMagic = 0xCBC123CDA32102ABull;
constexpr U64 kPowerMagic = 0xCFE6345ABC34556Cull;
constexpr U64 kKvbMagic = 0xC4745ABF29951334ull;
constexpr U64 kLogMagic = 0xCFBD1254CABC62ADull;
constexpr U64 kTargetDataMagic = 0xCFABCD125462ABCDull;

constexpr U32 kInfoMax = 1000;           // the writer's info text, with its end
constexpr U32 kInfoLoadLimit = 100000;   // what a load accepts
constexpr U32 kInfoCheckLimit = 9999;    // what the check accepts
constexpr U32 kMaxItems = 100000;
constexpr U64 kMaxItemSize = 1000000000;
constexpr U64 kItemDescriptorSize = 24;
constexpr int kMessageMax = 511;

// The message of the last save, load or check.
QString& Message();
void SetMessage(const QString& text);
// Appends ": " and the compressed-file layer's error text when that layer
// failed during the operation (within the message's size).
void AppendFileError();

// Why a load or check refused the file, said after its message in
// parentheses: not a snapshot, damaged at a place, too large. The readers
// name the place they read ("item 3 of 10 of the target data") before each
// part, and mark a failure with its kind.
void ClearRefusal();
void SetReadPlace(const QString& place);
void MarkDamaged();
void MarkTooLarge(const QString& what);
void MarkNotSnapshot();
// The reason marked (with a damaged part's place), or empty.
QString RefusalReason();
// Appends " (" and the reason ")" when one was marked.
void AppendRefusal();

// The Producer and Created values of the information text.
QString FormatProducer(U32 version);
QString FormatCreated(const QDateTime& time);

// Section readers' results.
enum : int { kRead = 0, kAbsent = -2, kFailed = -1 };

// Little-endian fields through the file layer: 0 or -1.
int WriteU32(int slot, U32 value);
int WriteU64(int slot, U64 value);
int ReadU32(CompressedFile file, U32& value);
int ReadU64(CompressedFile file, U64& value);

// The store sections. Writers: 0 or -1 (message set); readers: kRead,
// kAbsent or kFailed (message set where there is a text).
int SaveTraceSection(CompressedFile file);
int LoadTraceSection(CompressedFile file);
int SavePowerSection(CompressedFile file);
int LoadPowerSection(CompressedFile file);
int SaveKvbSection(CompressedFile file);
int LoadKvbSection(CompressedFile file);
int SaveLogSection(CompressedFile file, bool terminal);
int LoadLogSection(CompressedFile file, bool terminal);
int SaveTargetData(CompressedFile file);
int LoadTargetData(CompressedFile file);

// Estimated sizes of the stores' sections (progress weights).
U64 EstimateTraceSize();
U64 EstimatePowerSize();
U64 EstimateKvbSize();

} // namespace snapshot
