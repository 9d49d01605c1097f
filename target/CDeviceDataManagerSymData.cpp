// Program variables given by their data location: one or two pieces in
// memory or registers (or a constant), up to 8 bytes in all, read from the
// caches or the target and written through device jobs.
#include "target/CDeviceDataManager.h"

#include "target/ActiveTask.h"

#include "debuginfo/ElfSymLoc.h"
#include "foundation/MemoryImage.h"
#include "foundation/MessageLog.h"
#include "foundation/RegisterCache.h"
#include "platform/core/CorePluginApi.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"

#include <algorithm>
#include <cstring>

using namespace DataManagerDetail;

namespace {

constexpr U32 kMaxBytes = CDeviceDataManager::kMaxSymDataSize;

bool IsRegisterPiece(const ELF_SYM_LOC_PIECE& piece)
{
    return piece.kind == ELF_LOC_REG || piece.kind == ELF_LOC_REG_OFFSET;
}

bool IsItemSize(U64 size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

U32 PieceCount(const ELF_SYM_LOC& location)
{
    return std::min<U32>(location.count, 2);
}

// The location as it is read: a single piece, or a first piece without a
// size, takes the size asked for.
ELF_SYM_LOC Prepared(const ELF_SYM_LOC& location, U32 size)
{
    ELF_SYM_LOC prepared = location;
    if (prepared.count == 1 || prepared.pieces[0].size == 0)
        prepared.pieces[0].size = size;
    return prepared;
}

// Pieces in the order their bytes follow each other in the value.
const ELF_SYM_LOC_PIECE& PieceAt(const ELF_SYM_LOC& location, U32 position, bool reversed)
{
    const U32 count = PieceCount(location);
    return location.pieces[reversed ? count - 1 - position : position];
}

// What a visitor of WalkValuePieces asks for next.
enum class PieceStep { Next, Skip, Stop };

// Walks the pieces of a prepared location in the order their bytes follow
// each other in the value, handing each to visit with the offset of its bytes
// and how many of them count: together at most size bytes, and never past
// the largest value. A visitor answers Next (the bytes are taken), Skip (they
// are not) or Stop. A piece over 8 bytes ends the walk with tooLargeLog as a
// verbose log line. False when the walk was ended early that way or by Stop.
template <typename Visit>
bool WalkValuePieces(const ELF_SYM_LOC& loc, U32 size, const char* tooLargeLog, Visit&& visit)
{
    const bool reversed = IsProgramBigEndian();
    U32 done = 0;
    for (U32 k = 0; k < PieceCount(loc); ++k) {
        const ELF_SYM_LOC_PIECE& piece = PieceAt(loc, k, reversed);
        if (piece.size > 8) {
            WriteLogVerbose(QLatin1String(tooLargeLog));
            return false;
        }
        const U32 n = std::min(U32(piece.size), size - std::min(size, done));
        if (n < 1 || done + n > kMaxBytes)
            break;
        const PieceStep step = visit(k, piece, done, n);
        if (step == PieceStep::Stop)
            return false;
        if (step == PieceStep::Next)
            done += n;
    }
    return true;
}

U64 ZeroExtended(const U8* bytes, U32 count)
{
    U64 value = 0;
    for (U32 i = 0; i < count && i < 8; ++i)
        value |= U64(bytes[i]) << (8 * i);
    return value;
}

void CopyValueBytes(U64 value, U8* out, U32 count)
{
    for (U32 i = 0; i < count && i < 8; ++i)
        out[i] = U8(value >> (8 * i));
}

// A register of a location: from the selected call frame's table when a
// frame other than the innermost is selected, else from the register cache.
int ReadRegisterPiece(const ELF_SYM_LOC_PIECE& piece, U64* value)
{
    *value = 0;
    const U32 frame = SelectedFrame();
    // A task's context reads its registers from the frame tables too. What
    // they lack is final: the target's registers are the processor's own,
    // so no read could ever fill in a caller's or a task's register (a
    // request left waiting for one stalled its reader for good).
    if (frame != 0 || GetActiveTaskId() != 0) {
        const CoreRegTable* tables = Core::GetFrameRegTables(1);
        if (!tables || frame >= Core::GetFrameRegCacheFrames())
            return CS_FAILED;
        const CoreRegTable& table = tables[frame];
        if (piece.reg >= table.RegCount || !table.Values || !table.States)
            return CS_FAILED;
        *value = table.Values[piece.reg];
        return table.States[piece.reg] == 0 ? CS_VALID : CS_FAILED;
    }
    const int index = MapRegister(piece.reg);
    // A register the core cannot name will never be read.
    if (index < 0)
        return CS_FAILED;
    if (!RegCacheIsInitialized() || U32(index) >= RegCacheCount())
        return CS_NOT_CACHED;
    const U32 id = U32(index);
    const U64* values = nullptr;
    const U8* states = nullptr;
    const int state = RegCacheRead(1, &id, &values, &states);
    if (values)
        *value = values[0];
    return state;
}

const char* kNotEvaluatedUpdate = "CDeviceDataManager::_UpdateCache: not all data location parts have been evaluated";

} // namespace

// ----------------------------------------------------------- from the caches

int CDeviceDataManager::ReadConstLocation(const ELF_SYM_LOC& location, U32 size, U8* out,
                                          CDeviceEventListener* listener)
{
    if (location.count == 0 || !ELF_IsLocsConstant(location))
        return CS_FAILED;
    U8 value[kMaxBytes] = {};
    std::memcpy(value, location.pieces[0].value, std::min(size, kMaxBytes));
    if (out)
        std::memcpy(out, value, std::min(size, kMaxBytes));
    if (listener)
        listener->OnSymDataReadDone(&location, size, nullptr, value);
    return CS_VALID;
}

int CDeviceDataManager::ReadSymDataFromCacheImpl(const ELF_SYM_LOC& location, U32 size, const char* zone, U8* out)
{
    if (location.count == 0)
        return CS_FAILED;
    const ELF_SYM_LOC loc = Prepared(location, size);
    const bool inMemory = ELF_IsLocsResolved(loc) && ELF_IsLocsInMemory(loc);
    const MemoryImageApi& image = GetMemoryImageApi();
    int result = CS_VALID;
    const auto visit = [&](U32 k, const ELF_SYM_LOC_PIECE& piece, U32 done, U32 n) {
        int state;
        U64 value = 0;
        if (inMemory) {
            state = IsItemSize(piece.size) ? image.ReadValue(zone, piece.address, U32(piece.size), &value)
                                           : int(CS_NOT_CACHED);
        } else if (ELF_IsLocsResolved(loc) && ELF_IsLocsInRegister(loc)) {
            if (IsRegisterPiece(piece)) {
                state = ReadRegisterPiece(piece, &value);
            } else if (piece.kind == ELF_LOC_CONST) {
                value = ELF_PieceValue(piece);
                state = CS_VALID;
            } else {
                state = CS_FAILED;
            }
        } else {
            WriteLogVerbose(
                QStringLiteral("CDeviceDataManager::_ReadSymDataFromCache: data location piece could not be evaluated."));
            return PieceStep::Stop;
        }
        if (state == CS_VALID && out)
            CopyValueBytes(value, out + done, n);
        result = k == 0 ? state : MergeCacheState(U8(result), U8(state));
        return PieceStep::Next;
    };
    if (!WalkValuePieces(loc, size,
                         "CDeviceDataManager::_ReadSymDataFromCache: data location pieces of size > 8 bytes are not "
                         "yet supported.",
                         visit))
        return CS_FAILED;
    return result;
}

int CDeviceDataManager::ReadSymDataCached(const ELF_SYM_LOC& location, U32 size, const char* zone, U8* out,
                                          CDeviceEventListener* listener)
{
    if (size > kMaxBytes)
        return CS_FAILED;
    if (ReadConstLocation(location, size, out, listener) == CS_VALID)
        return CS_VALID;
    U8 value[kMaxBytes] = {};
    const int result = ReadSymDataFromCacheImpl(location, size, zone, value);
    if (!IsCacheResultFinal(result))
        return result;
    if (result != CS_VALID)
        std::memset(value, 0, sizeof value);
    if (out)
        std::memcpy(out, value, size);
    if (listener) {
        if (result == CS_VALID)
            listener->OnSymDataReadDone(&location, size, zone, value);
        else
            listener->OnSymDataReadFailed(&location, size, zone);
    }
    return result;
}

void CDeviceDataManager::InvalidateLocation(const ELF_SYM_LOC& location, U32 size, const char* zone)
{
    const ELF_SYM_LOC loc = Prepared(location, size);
    if (!ELF_IsLocsResolved(loc)) {
        WriteLogVerbose(
            QStringLiteral("CDeviceDataManager::_InvalidateCache: not all data location parts have been evaluated"));
        return;
    }
    for (U32 k = 0; k < PieceCount(loc); ++k) {
        const ELF_SYM_LOC_PIECE& piece = loc.pieces[k];
        // Larger pieces are never read into the caches.
        if (ELF_IsLocInMemory(piece) && piece.size <= kMaxBytes) {
            GetMemoryImageApi().SetStates(zone, piece.address, piece.size, CS_NOT_CACHED);
        } else if (IsRegisterPiece(piece)) {
            const int index = MapRegister(piece.reg);
            if (index >= 0)
                RegCacheSetState(U32(index), CS_NOT_CACHED);
        }
    }
}

// ------------------------------------------------------- asking the target

void CDeviceDataManager::ReadInvalidatedSymDataAsync(const ELF_SYM_LOC& location, U32 size, const char* zone,
                                                     U32 flags)
{
    const ELF_SYM_LOC loc = Prepared(location, size);
    if (!ELF_IsLocsResolved(loc)) {
        WriteLogVerbose(QLatin1String(kNotEvaluatedUpdate));
        return;
    }
    std::vector<U32> registers;
    for (U32 k = 0; k < PieceCount(loc); ++k) {
        const ELF_SYM_LOC_PIECE& piece = loc.pieces[k];
        if (ELF_IsLocInMemory(piece)) {
            // A piece over 8 bytes is refused when the answer is read; it is
            // not fetched, however large the debug information says it is.
            if (piece.size <= kMaxBytes)
                RequestMissingMem(piece.address, U32(piece.size), zone, 0, AccessWidth(), flags);
        } else if (IsRegisterPiece(piece)) {
            const int index = MapRegister(piece.reg);
            if (index >= 0)
                registers.push_back(U32(index));
        } else if (!ELF_IsLocResolved(piece)) {
            WriteLogVerbose(QStringLiteral(
                "CDeviceDataManager::ReadInvalidatedSymDataAsync: unsupported data piece encountered"));
            return;
        }
    }
    if (!registers.empty() && registers.size() <= CoreRegisterCount())
        RequestRegValues(U32(registers.size()), registers.data());
}

int CDeviceDataManager::ReadPieceFromTarget(const ELF_SYM_LOC_PIECE& piece, U32 size, const char* zone, U8* out)
{
    if (IsRegisterPiece(piece) && (piece.reg == ELF_REG_UNDEFINED || piece.reg == ELF_REG_SAME_VALUE))
        return CS_FAILED;
    if (piece.kind < ELF_LOC_CONST || piece.kind > ELF_LOC_REG_OFFSET)
        return CS_FAILED;
    std::memset(out, 0, kMaxBytes);
    const U32 n = std::min(size, kMaxBytes);
    if (piece.kind == ELF_LOC_CONST) {
        std::memcpy(out, piece.value, n);
        return CS_VALID;
    }
    CDevice* device = CDevice::Current();
    if (piece.kind == ELF_LOC_ADDR || piece.kind == ELF_LOC_ADDR_OFFSET) {
        if (!device || size == 0 || size > kMaxBytes)
            return CS_FAILED;
        // Per call: the symbol evaluator and semihosting may read at once.
        U8 status[kMaxBytes] = {};
        if (device->ReadMemDirect(piece.address, zone, size, 0, AccessWidth(), 0, out, status) != int(size)) {
            std::memset(out, 0, kMaxBytes);
            return CS_FAILED;
        }
        if (IsTargetBigEndian())
            Reverse(out, size);
        return CS_VALID;
    }
    const int index = MapRegister(piece.reg);
    if (index < 0)
        return CS_FAILED;
    const U32 id = U32(index);
    const U64* cached = nullptr;
    if (RegCacheRead(1, &id, &cached, nullptr) == CS_VALID && cached) {
        CopyValueBytes(*cached, out, n);
        return CS_VALID;
    }
    if (!device)
        return CS_FAILED;
    // The device's register read gives the messages and the PC alignment.
    U64 value = 0;
    U8 state = CS_FAILED;
    if (device->ReadRegs(1, &id, &value, &state) != 0 || state != 0)
        return CS_FAILED;
    RegCacheSet(&id, &value);
    CopyValueBytes(value, out, n);
    return CS_VALID;
}

int CDeviceDataManager::ReadSymDataFromTarget(const ELF_SYM_LOC& location, U32 size, const char* zone, U8* out)
{
    const ELF_SYM_LOC loc = Prepared(location, size);
    if (PieceCount(loc) == 1)
        return ReadPieceFromTarget(loc.pieces[0], size, zone, out);
    std::memset(out, 0, kMaxBytes);
    int result = CS_VALID;
    const auto visit = [&](U32 k, const ELF_SYM_LOC_PIECE& piece, U32 done, U32 n) {
        U8 bytes[kMaxBytes] = {};
        const int state = ReadPieceFromTarget(piece, U32(piece.size), zone, bytes);
        if (state == CS_VALID)
            std::memcpy(out + done, bytes, n);
        result = k == 0 ? state : MergeCacheState(U8(result), U8(state));
        return PieceStep::Next;
    };
    if (!WalkValuePieces(loc, size,
                         "CDeviceDataManager::_ReadSymDataFromTarget: data location pieces of size > 8 bytes are not "
                         "yet supported.",
                         visit))
        return CS_FAILED;
    return result;
}

void CDeviceDataManager::UpdateCache(bool failed, const ELF_SYM_LOC& location, U32 size, const char* zone,
                                     const U8* data)
{
    ELF_SYM_LOC loc = location;
    if (loc.count == 1)
        loc.pieces[0].size = size;
    if (!ELF_IsLocsResolved(loc)) {
        WriteLogVerbose(QLatin1String(kNotEvaluatedUpdate));
        return;
    }
    const MemoryImageApi& image = GetMemoryImageApi();
    const auto visit = [&](U32, const ELF_SYM_LOC_PIECE& piece, U32 done, U32 n) {
        if (ELF_IsLocInMemory(piece)) {
            if (failed) {
                image.SetStates(zone, piece.address, piece.size, CS_FAILED);
            } else if (IsItemSize(n)) {
                const U64 value = ZeroExtended(data + done, n);
                image.WriteValue(zone, piece.address, n, &value);
            } else {
                // Host order back to the target's, as the image holds bytes.
                U8 bytes[kMaxBytes] = {};
                std::memcpy(bytes, data + done, n);
                if (IsTargetBigEndian())
                    Reverse(bytes, n);
                image.WriteBytes(zone, piece.address, n, bytes, nullptr);
            }
        } else if (IsRegisterPiece(piece)) {
            const int index = MapRegister(piece.reg);
            if (index >= 0) {
                const U32 id = U32(index);
                if (failed) {
                    RegCacheSetState(id, CS_FAILED);
                } else {
                    const U64 value = ZeroExtended(data + done, n);
                    RegCacheSet(&id, &value);
                }
            }
        } else {
            return PieceStep::Skip;
        }
        return PieceStep::Next;
    };
    WalkValuePieces(loc, size,
                    "CDeviceDataManager::_UpdateCache: data location pieces of size > 8 bytes are not yet supported.",
                    visit);
}

// -------------------------------------------------------- synchronous read

int CDeviceDataManager::ReadSymData(const ELF_SYM_LOC* location, U32 size, U8* value, const char* requestedZone)
{
    if (!location || !value || size > kMaxBytes || location->count == 0 || location->count > 2)
        return -1;
    const QByteArray z = ResolveZone(requestedZone);
    const char* zone = ZoneArg(z);
    if (location->count == 1 && ELF_IsLocsConstant(*location)) {
        std::memcpy(value, location->pieces[0].value, size);
        return 0;
    }
    if (!IsConnected())
        return ReadSymDataCached(*location, size, zone, value, nullptr) == CS_VALID ? 0 : -1;
    if (IsRunning()) {
        if (ELF_IsLocsInMemory(*location))
            InvalidateLocation(*location, size, zone);
        else if (!ELF_IsLocsInRegister(*location))
            return -1;
    } else if (ReadSymDataCached(*location, size, zone, value, nullptr) == CS_VALID) {
        return 0;
    }
    U8 bytes[kMaxBytes] = {};
    const int result = ReadSymDataFromTarget(*location, size, zone, bytes);
    UpdateCache(result != CS_VALID, *location, size, zone, bytes);
    std::memcpy(value, bytes, size);
    return result == CS_VALID ? 0 : -1;
}

// ------------------------------------------------------------------ write

int CDeviceDataManager::WriteSymDataAsync(const ELF_SYM_LOC* location, U32 size, const char* zone, U32 flags,
                                          const U8* data)
{
    CDevice* device = CDevice::Current();
    if (!location || !data || !device || size > kMaxBytes)
        return -1;
    const QByteArray z = ResolveZone(zone);
    const ELF_SYM_LOC loc = Prepared(*location, size);
    if (!ELF_IsLocsResolved(loc)) {
        WriteLogVerbose(
            QStringLiteral("CDeviceDataManager::WriteSymDataAsync: not all data location parts have been evaluated"));
        return -1;
    }
    U32 written = 0;
    const auto visit = [&](U32, const ELF_SYM_LOC_PIECE& piece, U32 done, U32 n) {
        if (ELF_IsLocInMemory(piece)) {
            U8 bytes[kMaxBytes] = {};
            std::memcpy(bytes, data + done, n);
            if (IsTargetBigEndian())
                Reverse(bytes, n);
            if (device->WriteMemAsync(piece.address, n, bytes, 0, AccessWidth(), flags, ZoneArg(z)) < 0)
                return PieceStep::Stop;
            NoteValueWrite(piece.address, n);
        } else if (IsRegisterPiece(piece)) {
            const int index = MapRegister(piece.reg);
            if (index < 0)
                return PieceStep::Stop;
            const U32 id = U32(index);
            const U64 value = ZeroExtended(data + done, n);
            if (device->WriteRegsAsync(&id, &value) < 0)
                return PieceStep::Stop;
            NoteValueWrite(id, 0);
        } else {
            return PieceStep::Stop;
        }
        written = done + n;
        return PieceStep::Next;
    };
    if (!WalkValuePieces(loc, size,
                         "WriteSymDataAsync::WriteSymDataAsync: data location pieces of size > 8 bytes are not yet "
                         "supported.",
                         visit))
        return -1;
    return written == size ? 0 : -1;
}

// A variable's write the target did not take is said, as its edit was: the
// window would otherwise show the old value again without a word.
void CDeviceDataManager::NoteValueWrite(U64 where, U32 count)
{
    // Answers that never come (a lost connection) leave no more than a few.
    if (m_valueWrites.size() >= 64)
        m_valueWrites.removeFirst();
    m_valueWrites.append({where, count});
}

bool CDeviceDataManager::TakeValueWrite(U64 where, U32 count)
{
    for (qsizetype i = 0; i < m_valueWrites.size(); ++i) {
        if (m_valueWrites[i].where == where && m_valueWrites[i].count == count) {
            m_valueWrites.removeAt(i);
            return true;
        }
    }
    return false;
}

void CDeviceDataManager::OnDeviceWriteMemDone(U64 address, U32 count, U8*)
{
    TakeValueWrite(address, count);
}

void CDeviceDataManager::OnDeviceWriteMemFailed(U64 address, U32 count, U8*)
{
    if (TakeValueWrite(address, count))
        WriteLogWarning(QStringLiteral("The target did not take the %1 bytes written at 0x%2: the variable keeps its value")
                            .arg(count)
                            .arg(address, 0, 16));
}

void CDeviceDataManager::OnDeviceWriteRegsDone(U32 count, U32* indexes, U64*)
{
    if (count == 1 && indexes)
        TakeValueWrite(indexes[0], 0);
}

void CDeviceDataManager::OnDeviceWriteRegsFailed(U32 count, U32* indexes, U64*)
{
    if (count == 1 && indexes && TakeValueWrite(indexes[0], 0))
        WriteLogWarning(
            QStringLiteral("The target did not take the value written to a variable's register: the variable keeps its "
                           "value"));
}
